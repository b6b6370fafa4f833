#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "platform/runtime/PropDeclaration.h"
#include "platform/runtime/ViewManager.h"

// Publishes the PDF viewer to the script runtime: module "PDFViewManager",
// native component "PDFView", seven properties, one new PDFViewWrapper for
// every mounted element. Registered while the program loads (link
// velmo_pdfview whole). Holds no state; the runtime makes one per bridge
// load, on the main queue.
class PDFViewManager : public runtime::ViewManager {
 public:
  // Each property's type, in declaration order; no defaults: until the
  // script sets a property the wrapper's own initial value holds.
  static constexpr runtime::PropDeclaration declaredProps[] = {
      {"pdfUrl", runtime::PropType::String},
      {"enableTextSelection", runtime::PropType::Boolean},
      {"hideCopyOptionOnMenu", runtime::PropType::Boolean},
      {"onPDFValidationFailed", runtime::PropType::DirectEvent},
      {"onPDFLoadingFailed", runtime::PropType::DirectEvent},
      {"onPDFLoaded", runtime::PropType::DirectEvent},
      {"shouldAttemptDownloadOnFailure", runtime::PropType::Boolean},
  };

  // Constants; any thread.
  static std::span<const runtime::PropDeclaration> propDeclarations() { return declaredProps; }
  // Empty: the runtime names the module after the class.
  static std::string_view moduleName() { return {}; }
  static bool requiresMainQueueSetup() { return true; }

  // Main thread. A new wrapper with the zero frame, nothing set on it; the
  // caller owns it.
  std::shared_ptr<ui::View> view() override;
};
