#include "platform/pdfkit/PDFDocument.h"

#include <cmath>
#include <limits>

#include "platform/pdfkit/DocumentFile.h"
#include "platform/pdfkit/DocumentHandle.h"
#include "platform/pdfkit/PDFPage.h"
#include "platform/pdfkit/Poppler.h"

namespace pdfkit {

namespace {

using detail::GCharPtr;
using detail::GDateTimePtr;
using detail::GObjectPtr;

void addString(foundation::Dictionary& attributes, const char* key, gchar* owned) {
  GCharPtr value(owned);
  if (value) attributes.emplace(key, std::string(value.get()));
}

void addDate(foundation::Dictionary& attributes, const char* key, GDateTime* owned) {
  GDateTimePtr date(owned);
  if (date) attributes.emplace(key, static_cast<double>(g_date_time_to_unix(date.get())));
}

foundation::Dictionary readAttributes(PopplerDocument* document) {
  foundation::Dictionary attributes;
  addString(attributes, PDFDocumentTitleAttribute, poppler_document_get_title(document));
  addString(attributes, PDFDocumentAuthorAttribute, poppler_document_get_author(document));
  addString(attributes, PDFDocumentSubjectAttribute, poppler_document_get_subject(document));
  addString(attributes, PDFDocumentKeywordsAttribute, poppler_document_get_keywords(document));
  addString(attributes, PDFDocumentCreatorAttribute, poppler_document_get_creator(document));
  addString(attributes, PDFDocumentProducerAttribute, poppler_document_get_producer(document));
  addDate(attributes, PDFDocumentCreationDateAttribute, poppler_document_get_creation_date_time(document));
  addDate(attributes, PDFDocumentModificationDateAttribute, poppler_document_get_modification_date_time(document));
  return attributes;
}

bool pageLoads(PopplerDocument* document, int index) {
  return GObjectPtr<PopplerPage>(poppler_document_get_page(document, index)) != nullptr;
}

// The number of pages that can be had. poppler takes the count from the
// page tree (or the linearisation dictionary) as written, and a hostile file
// can claim billions; when the last claimed page does not load, the count is
// cut to the longest run of pages from the first that does (a binary search,
// so a few dozen page look-ups at most).
std::size_t loadablePageCount(PopplerDocument* document) {
  int claimed = poppler_document_get_n_pages(document);
  if (claimed <= 0) return 0;
  if (pageLoads(document, claimed - 1)) return static_cast<std::size_t>(claimed);
  int loads = 0;  // pages [0, loads) are taken to load
  int fails = claimed - 1;
  while (loads < fails) {
    int middle = loads + (fails - loads) / 2;
    if (pageLoads(document, middle)) {
      loads = middle + 1;
    } else {
      fails = middle;
    }
  }
  return static_cast<std::size_t>(loads);
}

// The format's own limit is 14400 points a side; a length beyond this one,
// or one that is not a positive number, comes from a broken file, and the
// page is taken as empty (nothing to show) rather than trusted.
constexpr double longestPageLength = 1e6;

bool isSanePageLength(double length) { return std::isfinite(length) && length > 0 && length <= longestPageLength; }

}  // namespace

PDFDocument::PDFDocument(Private, std::shared_ptr<detail::DocumentHandle> handle, foundation::Dictionary attributes,
                         std::size_t pageCount)
    : handle_(std::move(handle)), attributes_(std::move(attributes)), pageCount_(pageCount) {}

PDFDocument::PDFDocument(Private) {}

PDFDocument::~PDFDocument() = default;

std::shared_ptr<PDFDocument> PDFDocument::create(const foundation::URL& url) {
  if (url.isFileURL()) {
    const std::optional<std::string>& host = url.host();
    if (host && !host->empty() && *host != "localhost") return nullptr;
    return createWithFile(url.path());
  }
  if (url.isHTTPURL()) {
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
  if (!detail::startsLikePDF(file.get())) return nullptr;
  detail::quietPoppler();
  GError* rawError = nullptr;
  // poppler takes the descriptor over, on failure as on success.
  GObjectPtr<PopplerDocument> document(poppler_document_new_from_fd(file.release(), nullptr, &rawError));
  detail::GErrorPtr error(rawError);
  if (!document) {
    if (error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED) {
      return std::make_shared<PDFDocument>(Private{});
    }
    return nullptr;
  }
  foundation::Dictionary attributes = readAttributes(document.get());
  std::size_t pageCount = loadablePageCount(document.get());
  return std::make_shared<PDFDocument>(Private{}, std::make_shared<detail::DocumentHandle>(std::move(document)),
                                       std::move(attributes), pageCount);
}

std::shared_ptr<PDFPage> PDFDocument::pageAtIndex(std::size_t index) const {
  if (index >= pageCount_ || !handle_) return nullptr;
  std::lock_guard lock(pagesMutex_);
  auto found = pages_.find(index);
  if (found != pages_.end()) return found->second;

  double width = 0;
  double height = 0;
  bool loaded = handle_->use([&](PopplerDocument* document) {
    GObjectPtr<PopplerPage> page(poppler_document_get_page(document, static_cast<int>(index)));
    if (!page) return false;
    poppler_page_get_size(page.get(), &width, &height);
    return true;
  });
  if (!loaded) return nullptr;
  if (!isSanePageLength(width) || !isSanePageLength(height)) width = height = 0;
  auto page = std::make_shared<PDFPage>(weak_from_this(), handle_, index, width, height);
  pages_.emplace(index, page);
  return page;
}

}  // namespace pdfkit
