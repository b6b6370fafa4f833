#pragma once

// Internal to the PDF layer: one open poppler document and the lock that
// keeps it to one thread at a time. A document is opened on one thread and
// shown (drawn) on another; every poppler call on it, and on its pages, goes
// through use().

#include <mutex>
#include <utility>

#include "platform/pdfkit/Poppler.h"

namespace pdfkit::detail {

class DocumentHandle {
 public:
  explicit DocumentHandle(GObjectPtr<PopplerDocument> document) : document_(std::move(document)) {}
  DocumentHandle(const DocumentHandle&) = delete;
  DocumentHandle& operator=(const DocumentHandle&) = delete;

  // Any thread. Runs `work` with the document while holding its lock.
  template <class Work>
  decltype(auto) use(Work&& work) {
    std::lock_guard lock(mutex_);
    return std::forward<Work>(work)(document_.get());
  }

 private:
  std::mutex mutex_;
  GObjectPtr<PopplerDocument> document_;
};

}  // namespace pdfkit::detail
