#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/FileDescriptor.h"

namespace pdfkit {

namespace detail {
class RemoteDocument;
struct PageGeometry;
}
class PDFPage;

// Keys of documentAttributes(): strings, except the two dates, which are
// numbers of seconds since 1970-01-01 00:00 UTC.
inline constexpr const char* PDFDocumentTitleAttribute = "Title";
inline constexpr const char* PDFDocumentAuthorAttribute = "Author";
inline constexpr const char* PDFDocumentSubjectAttribute = "Subject";
inline constexpr const char* PDFDocumentKeywordsAttribute = "Keywords";
inline constexpr const char* PDFDocumentCreatorAttribute = "Creator";
inline constexpr const char* PDFDocumentProducerAttribute = "Producer";
inline constexpr const char* PDFDocumentCreationDateAttribute = "CreationDate";
inline constexpr const char* PDFDocumentModificationDateAttribute = "ModDate";

// An open PDF document, shared between threads as
// std::shared_ptr<PDFDocument>: it is made on a background thread and then
// shown on the main thread. Every operation may be called from any thread.
// The document is parsed and drawn in a worker process (see WorkerPool.h):
// everything fixed at open is held here, and pages are drawn by asking the
// worker.
class PDFDocument : public std::enable_shared_from_this<PDFDocument> {
 public:
  // initWithURL: the document at `url`, or null. A file: URL (with no host
  // or "localhost") opens the file; an http: or https: URL is fetched
  // through the shared URL session into a temporary file, which is opened
  // and unlinked at once, whatever the answer's status (the body decides).
  // Other schemes, and bodies that are not a PDF, give null. Blocks the
  // calling thread while it reads and fetches: call it off the main thread,
  // and not on the URL session's callback queue (where it cannot fetch).
  static std::shared_ptr<PDFDocument> create(const foundation::URL& url);

  // The document in the file at `path`, or null when the file cannot be
  // read or is not a PDF that poppler can open. A file encrypted with a user
  // password gives a locked document. Any thread; blocks while it reads.
  static std::shared_ptr<PDFDocument> createWithFile(const std::filesystem::path& path);

  ~PDFDocument();
  PDFDocument(const PDFDocument&) = delete;
  PDFDocument& operator=(const PDFDocument&) = delete;

  // The information dictionary's entries that are present (see the keys
  // above); empty when the document has none; nothing while the document is
  // locked.
  const std::optional<foundation::Dictionary>& documentAttributes() const { return attributes_; }

  // Encrypted with a user password, which this layer does not take: no
  // attributes, no pages.
  bool isLocked() const { return !remote_; }

  std::size_t pageCount() const { return pageCount_; }

  // The page at `index`, the same object each time; null out of range or
  // when poppler cannot load that page.
  std::shared_ptr<PDFPage> pageAtIndex(std::size_t index) const;

  // The worker process holding the document now; 0 when locked or when no
  // worker holds it. For tests, which kill it.
  pid_t workerProcessID() const;
  // Whether the worker is drawing part of this document now. For tests.
  bool isRenderingInWorker() const;

 private:
  struct Private {};

 public:
  // For the factories only.
  PDFDocument(Private, std::shared_ptr<detail::RemoteDocument> remote, foundation::Dictionary attributes,
              std::vector<detail::PageGeometry> pages);
  explicit PDFDocument(Private);  // locked

 private:
  // Opens the document in `file`, which it owns from then on.
  static std::shared_ptr<PDFDocument> openFile(foundation::FileDescriptor file);

  // Null exactly when the document is locked.
  std::shared_ptr<detail::RemoteDocument> remote_;
  std::optional<foundation::Dictionary> attributes_;
  std::size_t pageCount_ = 0;
  std::vector<detail::PageGeometry> geometry_;

  mutable std::mutex pagesMutex_;
  // Made on first request; keyed rather than sized by the page count, which
  // a hostile file can make huge.
  mutable std::unordered_map<std::size_t, std::shared_ptr<PDFPage>> pages_;
};

}  // namespace pdfkit
