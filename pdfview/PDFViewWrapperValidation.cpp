// The first stage of a load: the indicator starts, the string becomes a URL,
// and a HEAD request asks whether the URL serves a PDF.

#include "pdfview/MainThreadReference.h"
#include "pdfview/PDFViewWrapper.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/URLRequest.h"
#include "platform/foundation/URLSession.h"

namespace {
constexpr double validationTimeoutInterval = 60.0;
constexpr const char* pdfMIMEType = "application/pdf";
}  // namespace

void PDFViewWrapper::loadPDF() {
  VELMO_ASSERT_MAIN_THREAD();
  // Before the string is read: a string that gives no URL starts the
  // indicator and stops it again at once.
  loadingIndicator_->startAnimating();
  static const std::string empty;
  const std::string& text = pdfUrl_ ? *pdfUrl_ : empty;
  std::optional<foundation::URL> url = foundation::URL::parse(text);
  if (!url) {
    loadingIndicator_->stopAnimating();
    fire(&PDFViewWrapper::onPDFLoadingFailed);
    return;
  }
  validatePDF(*url);
}

void PDFViewWrapper::validatePDF(const foundation::URL& url) {
  VELMO_ASSERT_MAIN_THREAD();
  foundation::URLRequest request(url, foundation::URLRequestCachePolicy::UseProtocolCachePolicy,
                                 validationTimeoutInterval);
  request.setHTTPMethod("HEAD");
  std::shared_ptr<foundation::URLSession> session = foundation::URLSession::shared();
  // The handler carries the load: the wrapper and this load's URL. The
  // session keeps the running task; the wrapper keeps nothing of it.
  auto task = session->dataTaskWithRequest(
      request, [wrapper = Reference(sharedWrapper()), url](std::optional<foundation::Data>,
                                                           std::shared_ptr<const foundation::URLResponse> response,
                                                           std::optional<foundation::Error>) {
        wrapper->handleValidationResponse(response, url);
      });
  task->resume();
}

void PDFViewWrapper::handleValidationResponse(const std::shared_ptr<const foundation::URLResponse>& response,
                                              const foundation::URL& url) {
  // Only the MIME type counts, compared whole and exactly: not the status,
  // not the other headers, not the error.
  const bool isPDF = response && response->mimeType() && *response->mimeType() == pdfMIMEType;
  if (isPDF) {
    loadPDFInBackground(url);
    return;
  }
  dispatch::async(dispatch::mainQueue(), [wrapper = Reference(sharedWrapper())] { wrapper->reportValidationFailure(); });
}

void PDFViewWrapper::reportValidationFailure() {
  VELMO_ASSERT_MAIN_THREAD();
  fire(&PDFViewWrapper::onPDFValidationFailed);
  loadingIndicator_->stopAnimating();
  fire(&PDFViewWrapper::onPDFLoadingFailed);
}
