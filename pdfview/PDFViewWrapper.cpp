#include "pdfview/PDFViewWrapper.h"

#include <utility>

#include "platform/dispatch/Thread.h"
#include "platform/foundation/ClassRegistry.h"

namespace {
const foundation::ClassRegistration<ui::View, PDFViewWrapper> registration{"VelmoApp.PDFViewWrapper"};
}  // namespace

SharedEventCallback PDFViewWrapper::onPDFValidationFailed() const {
  VELMO_ASSERT_MAIN_THREAD();
  return onPDFValidationFailed_;
}

void PDFViewWrapper::setOnPDFValidationFailed(SharedEventCallback callback) {
  VELMO_ASSERT_MAIN_THREAD();
  // The swap stores the new callback first; the old one goes when `callback`
  // does, at the end of this write.
  onPDFValidationFailed_.swap(callback);
}

SharedEventCallback PDFViewWrapper::onPDFLoadingFailed() const {
  VELMO_ASSERT_MAIN_THREAD();
  return onPDFLoadingFailed_;
}

void PDFViewWrapper::setOnPDFLoadingFailed(SharedEventCallback callback) {
  VELMO_ASSERT_MAIN_THREAD();
  onPDFLoadingFailed_.swap(callback);
}

SharedEventCallback PDFViewWrapper::onPDFLoaded() const {
  VELMO_ASSERT_MAIN_THREAD();
  return onPDFLoaded_;
}

void PDFViewWrapper::setOnPDFLoaded(SharedEventCallback callback) {
  VELMO_ASSERT_MAIN_THREAD();
  onPDFLoaded_.swap(callback);
}

bool PDFViewWrapper::shouldAttemptDownloadOnFailure() const { return shouldAttemptDownloadOnFailure_.load(); }

void PDFViewWrapper::setShouldAttemptDownloadOnFailure(bool attempt) { shouldAttemptDownloadOnFailure_.store(attempt); }

std::shared_ptr<const std::string> PDFViewWrapper::pdfUrl() const {
  VELMO_ASSERT_MAIN_THREAD();
  return pdfUrl_;
}

void PDFViewWrapper::setPdfUrl(std::shared_ptr<const std::string> url) {
  VELMO_ASSERT_MAIN_THREAD();
  pdfUrl_.swap(url);
  url.reset();
  // Every write loads, the same string again included.
  loadPDF();
}

bool PDFViewWrapper::enableTextSelection() const {
  VELMO_ASSERT_MAIN_THREAD();
  return enableTextSelection_;
}

void PDFViewWrapper::setEnableTextSelection(bool enable) {
  VELMO_ASSERT_MAIN_THREAD();
  enableTextSelection_ = enable;
  applyTextSelectionSettings();
}

bool PDFViewWrapper::hideCopyOptionOnMenu() const {
  VELMO_ASSERT_MAIN_THREAD();
  return hideCopyOptionOnMenu_;
}

void PDFViewWrapper::setHideCopyOptionOnMenu(bool hide) {
  VELMO_ASSERT_MAIN_THREAD();
  hideCopyOptionOnMenu_ = hide;
  applyTextSelectionSettings();
}

void PDFViewWrapper::applyTextSelectionSettings() {
  VELMO_ASSERT_MAIN_THREAD();
  // Only ever towards restriction: a flag set back on the wrapper does not
  // lift what the PDF view already carries.
  if (!enableTextSelection()) pdfView_->setTextSelectionEnabled(enableTextSelection());
  if (hideCopyOptionOnMenu()) pdfView_->setCopyOptionOnMenuHid(hideCopyOptionOnMenu());
}

void PDFViewWrapper::fire(SharedEventCallback (PDFViewWrapper::*read)() const) const {
  VELMO_ASSERT_MAIN_THREAD();
  // The callback held now counts; this reference keeps it through the call
  // even if the call replaces the field.
  SharedEventCallback callback = (this->*read)();
  if (!callback) return;
  (*callback)(foundation::Dictionary{});
}

std::shared_ptr<PDFViewWrapper> PDFViewWrapper::sharedWrapper() {
  return std::static_pointer_cast<PDFViewWrapper>(shared_from_this());
}
