// native.modules.SplashScreen: hide().

#include "platform/modules/SplashScreen.h"
#include "platform/runtime/ModuleRegistry.h"

namespace modules {

class SplashScreenModule : public runtime::Module {
 public:
  static std::string_view moduleName() { return "SplashScreen"; }
  static std::vector<runtime::ExportedOperation> exportedOperations() {
    return {runtime::exportOperation("hide", &SplashScreenModule::hide)};
  }

  // Script thread; the view goes on the main thread.
  void hide() { SplashScreen::shared().hide(); }
};

}  // namespace modules

using modules::SplashScreenModule;
VELMO_REGISTER_MODULE(SplashScreenModule);
