// native.modules.BundleUpdater: install(url, signature) → Promise, restart().

#include "platform/modules/BundleUpdater.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/ModuleRegistry.h"

namespace modules {

class BundleUpdaterModule : public runtime::Module {
 public:
  static constexpr const char* kErrorCode = "E_BUNDLE_UPDATER";

  static std::string_view moduleName() { return "BundleUpdater"; }
  static std::vector<runtime::ExportedOperation> exportedOperations() {
    return {runtime::exportOperation("install", &BundleUpdaterModule::install),
            runtime::exportOperation("restart", &BundleUpdaterModule::restart)};
  }

  // Script thread. Settles the Promise from the updater's completion.
  void install(const std::string& url, const std::string& signature, runtime::Promise promise) {
    auto updater = BundleUpdater::forMainPackage();
    if (!updater)
      return promise.reject(kErrorCode, "no application package: " + foundation::ApplicationPackage::mainLoadError());
    updater->install(url, signature, [promise](std::optional<UpdateError> error) {
      if (error) {
        promise.reject(kErrorCode, error->message);
      } else {
        promise.resolve();
      }
    });
  }

  // Script thread. The bridge reloads on the main thread and asks its
  // delegate for the bundle's URL again.
  void restart() {
    if (auto bridge = this->bridge().lock()) bridge->reload();
  }
};

}  // namespace modules

using modules::BundleUpdaterModule;
VELMO_REGISTER_MODULE(BundleUpdaterModule);
