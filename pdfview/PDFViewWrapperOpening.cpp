// The second stage of a load: the document is opened away from the main
// thread (from its URL, or from a downloaded copy) and the outcome is brought
// back to the main queue.

#include <chrono>

#include "pdfview/MainThreadReference.h"
#include "pdfview/PDFViewWrapper.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/URLSession.h"
#include "platform/pdfkit/PDFDocument.h"
#include "platform/pdfkit/PDFPage.h"

namespace {

constexpr auto firstPageDelay = std::chrono::milliseconds(100);

// The document at `url` when it opens and has attributes; null otherwise
// (a document without attributes is let go here). Blocks: never on the
// main thread.
std::shared_ptr<pdfkit::PDFDocument> openedDocument(const foundation::URL& url) {
  std::shared_ptr<pdfkit::PDFDocument> document = pdfkit::PDFDocument::create(url);
  if (!document || !document->documentAttributes()) return nullptr;
  return document;
}

}  // namespace

void PDFViewWrapper::loadPDFInBackground(const foundation::URL& url) {
  dispatch::async(dispatch::globalQueue(dispatch::QualityOfService::UserInitiated),
                  [wrapper = Reference(sharedWrapper()), url] { wrapper->openPDF(url); });
}

void PDFViewWrapper::openPDF(const foundation::URL& url) {
  std::shared_ptr<pdfkit::PDFDocument> document = openedDocument(url);
  if (document) {
    postOutcome(Reference(sharedWrapper()), std::move(document));
    return;
  }
  // The value at this moment decides, not the one when the load began.
  if (shouldAttemptDownloadOnFailure()) {
    downloadPDF(url);
    return;
  }
  postOutcome(Reference(sharedWrapper()), nullptr);
}

void PDFViewWrapper::downloadPDF(const foundation::URL& url) {
  std::shared_ptr<foundation::URLSession> session = foundation::URLSession::shared();
  // A plain download of the URL: the platform's defaults, no time-out of
  // our own.
  auto task = session->downloadTaskWithURL(
      url, [wrapper = Reference(sharedWrapper())](std::optional<foundation::URL> location,
                                                  std::shared_ptr<const foundation::URLResponse>,
                                                  std::optional<foundation::Error> error) {
        handleDownloadedFile(location, error, wrapper);
      });
  task->resume();
}

void PDFViewWrapper::handleDownloadedFile(const std::optional<foundation::URL>& location,
                                          const std::optional<foundation::Error>& error, const Reference& wrapper) {
  if (!location || error) {
    postOutcome(wrapper, nullptr);
    return;
  }
  // The session deletes the file when this step returns: it is opened here,
  // in place, and the document keeps reading from its own descriptor.
  postOutcome(wrapper, openedDocument(*location));
}

void PDFViewWrapper::postOutcome(const Reference& wrapper, std::shared_ptr<pdfkit::PDFDocument> document) {
  if (document) {
    dispatch::async(dispatch::mainQueue(), [wrapper, document = std::move(document)] {
      wrapper->showLoadedDocument(document);
    });
  } else {
    dispatch::async(dispatch::mainQueue(), [wrapper] { wrapper->reportLoadingFailure(); });
  }
}

void PDFViewWrapper::showLoadedDocument(const std::shared_ptr<pdfkit::PDFDocument>& document) {
  VELMO_ASSERT_MAIN_THREAD();
  pdfView_->setDocument(document);
  goToFirstPage();
  if (pdfView_->document()) pdfView_->setScaleFactor(pdfView_->scaleFactorForSizeToFit());
  loadingIndicator_->stopAnimating();
  fire(&PDFViewWrapper::onPDFLoaded);
}

void PDFViewWrapper::reportLoadingFailure() {
  VELMO_ASSERT_MAIN_THREAD();
  // The document shown before, if any, stays.
  loadingIndicator_->stopAnimating();
  fire(&PDFViewWrapper::onPDFLoadingFailed);
}

void PDFViewWrapper::goToFirstPage() {
  VELMO_ASSERT_MAIN_THREAD();
  // The jump holds the wrapper, not the document: it goes to page 0 of
  // whatever the view shows when it runs.
  dispatch::after(dispatch::mainQueue(), firstPageDelay, [wrapper = sharedWrapper()] {
    std::shared_ptr<pdfkit::PDFDocument> document = wrapper->pdfView_->document();
    if (!document) return;
    std::shared_ptr<pdfkit::PDFPage> page = document->pageAtIndex(0);
    if (!page) return;
    wrapper->pdfView_->goToPage(page);
  });
}
