// The wrapper as the script runtime sees it: its seven properties by name.

#include <optional>
#include <string>

#include "pdfview/PDFViewWrapper.h"

namespace {

// A callback of the wrapper's own form that owns a reference to the
// runtime's block and releases it when it goes itself.
SharedEventCallback callbackOwning(runtime::DirectEventBlock block) {
  if (!block) return nullptr;
  return EventCallback::create(
      [block = std::move(block)](const std::optional<foundation::Dictionary>& dictionary) { (*block)(dictionary); });
}

// A block for the runtime that calls `callback`; never the block the runtime
// wrote.
runtime::DirectEventBlock blockLeadingTo(SharedEventCallback callback) {
  if (!callback) return nullptr;
  return runtime::makeDirectEventBlock([callback = std::move(callback)](
                                           const std::optional<foundation::Dictionary>& dictionary) {
    (*callback)(dictionary);
  });
}

using Event = SharedEventCallback (PDFViewWrapper::*)() const;
using SetEvent = void (PDFViewWrapper::*)(SharedEventCallback);

auto readEvent(Event read) {
  return [read](const PDFViewWrapper& wrapper) { return blockLeadingTo((wrapper.*read)()); };
}

auto writeEvent(SetEvent write) {
  return [write](PDFViewWrapper& wrapper, runtime::DirectEventBlock block) {
    (wrapper.*write)(callbackOwning(std::move(block)));
  };
}

std::optional<std::string> readPdfUrl(const PDFViewWrapper& wrapper) {
  std::shared_ptr<const std::string> url = wrapper.pdfUrl();
  if (!url) return std::nullopt;
  return *url;
}

void writePdfUrl(PDFViewWrapper& wrapper, std::optional<std::string> url) {
  wrapper.setPdfUrl(url ? std::make_shared<const std::string>(std::move(*url)) : nullptr);
}

}  // namespace

const runtime::ViewAccessors& PDFViewWrapper::runtimeAccessors() const {
  static const runtime::ViewAccessors table =
      runtime::ViewAccessors::Builder<PDFViewWrapper>()
          .directEvent("onPDFValidationFailed", readEvent(&PDFViewWrapper::onPDFValidationFailed),
                       writeEvent(&PDFViewWrapper::setOnPDFValidationFailed))
          .directEvent("onPDFLoadingFailed", readEvent(&PDFViewWrapper::onPDFLoadingFailed),
                       writeEvent(&PDFViewWrapper::setOnPDFLoadingFailed))
          .directEvent("onPDFLoaded", readEvent(&PDFViewWrapper::onPDFLoaded),
                       writeEvent(&PDFViewWrapper::setOnPDFLoaded))
          .boolean("shouldAttemptDownloadOnFailure", &PDFViewWrapper::shouldAttemptDownloadOnFailure,
                   &PDFViewWrapper::setShouldAttemptDownloadOnFailure)
          .string("pdfUrl", readPdfUrl, writePdfUrl)
          .boolean("enableTextSelection", &PDFViewWrapper::enableTextSelection,
                   &PDFViewWrapper::setEnableTextSelection)
          .boolean("hideCopyOptionOnMenu", &PDFViewWrapper::hideCopyOptionOnMenu,
                   &PDFViewWrapper::setHideCopyOptionOnMenu)
          .build();
  return table;
}
