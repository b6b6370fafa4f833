/*
 * Builds the running program's HostModules: the splash screen and orientation lock through their
 * shared instances, the bundle through an updater made per call, and the linking service's two
 * static operations.
 */
#include "app/HostModules.h"

#include "platform/modules/BundleUpdater.h"
#include "platform/modules/OrientationLock.h"
#include "platform/modules/SplashScreen.h"
#include "platform/runtime/Linking.h"

HostModules HostModules::platform() {
  HostModules host;
  host.showSplashScreen = [] { modules::SplashScreen::shared().show(); };
  host.supportedOrientations = [] { return unsigned{modules::OrientationLock::shared().currentMask()}; };
  host.currentBundle = []() -> std::optional<runtime::BundleLocation> {
    // Made afresh, so that it reads the package and the disk at every call.
    auto updater = modules::BundleUpdater::forMainPackage();
    // Without an updater for the main package there is no bundle location.
    return updater ? updater->currentBundle() : std::nullopt;
  };
  host.openURL = &runtime::Linking::openURL;
  host.continueUserActivity = &runtime::Linking::continueUserActivity;
  return host;
}
