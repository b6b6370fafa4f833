#include "platform/pdfkit/PDFDocument.h"

#include <cmath>

#include "platform/pdfkit/DocumentFile.h"
#include "platform/pdfkit/PDFPage.h"
#include "platform/pdfkit/WorkerPool.h"

namespace pdfkit {

namespace {

// The format's own limit is 14400 points a side; a length beyond this one,
// or one that is not a positive number, comes from a broken file, and the
// page is taken as empty (nothing to show) rather than trusted.
constexpr double longestPageLength = 1e6;

bool isSanePageLength(double length) { return std::isfinite(length) && length > 0 && length <= longestPageLength; }

}  // namespace

PDFDocument::PDFDocument(Private, std::shared_ptr<detail::RemoteDocument> remote, foundation::Dictionary attributes,
                         std::vector<detail::PageGeometry> pages)
    : remote_(std::move(remote)),
      attributes_(std::move(attributes)),
      pageCount_(pages.size()),
      geometry_(std::move(pages)) {}

PDFDocument::PDFDocument(Private) {}

PDFDocument::~PDFDocument() = default;

std::shared_ptr<PDFDocument> PDFDocument::create(const foundation::URL& url) {
  if (url.isFileURL()) {
    const std::optional<std::string>& host = url.host();
    if (host && !host->empty() && *host != "localhost") return nullptr;
    return createWithFile(url.path());
  }
  if (url.isHTTPURL()) {
    // A worker starts while the body comes.
    detail::WorkerPool::shared().prepare();
    foundation::FileDescriptor file = detail::fetchToUnlinkedFile(url);
    if (!file) return nullptr;
    return openFile(std::move(file));
  }
  return nullptr;
}

std::shared_ptr<PDFDocument> PDFDocument::createWithFile(const std::filesystem::path& path) {
  foundation::FileDescriptor file = detail::openRegularFile(path);
  if (!file) return nullptr;
  return openFile(std::move(file));
}

std::shared_ptr<PDFDocument> PDFDocument::openFile(foundation::FileDescriptor file) {
  // What is plainly not a PDF never reaches a worker.
  if (!detail::startsLikePDF(file.get())) return nullptr;
  detail::OpenedContents contents;
  std::shared_ptr<detail::RemoteDocument> remote = detail::WorkerPool::shared().open(std::move(file), contents);
  if (contents.state == detail::OpenedContents::State::Locked) return std::make_shared<PDFDocument>(Private{});
  if (!remote) return nullptr;
  return std::make_shared<PDFDocument>(Private{}, std::move(remote), std::move(contents.attributes),
                                       std::move(contents.pages));
}

std::shared_ptr<PDFPage> PDFDocument::pageAtIndex(std::size_t index) const {
  if (index >= pageCount_ || !remote_) return nullptr;
  std::lock_guard lock(pagesMutex_);
  auto found = pages_.find(index);
  if (found != pages_.end()) return found->second;
  const detail::PageGeometry& geometry = geometry_[index];
  if (!geometry.loads) return nullptr;
  double width = geometry.width;
  double height = geometry.height;
  if (!isSanePageLength(width) || !isSanePageLength(height)) width = height = 0;
  auto page = std::make_shared<PDFPage>(weak_from_this(), remote_, index, width, height);
  pages_.emplace(index, page);
  return page;
}

pid_t PDFDocument::workerProcessID() const { return remote_ ? remote_->workerProcessID() : 0; }

bool PDFDocument::isRenderingInWorker() const { return remote_ && remote_->isRendering(); }

}  // namespace pdfkit
