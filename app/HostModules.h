#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/URL.h"
#include "platform/foundation/UserActivity.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/BridgeDelegate.h"

namespace ui {
class Application;
}

// The platform modules that AppDelegate hands its questions to. The
// application uses platform(); a test puts a recording stand-in in place of
// one member where the real module cannot show what it needs to see.
struct HostModules {
  // The splash screen's show: returns once the splash screen is released.
  std::function<void()> showSplashScreen;
  // The orientation lock's current mask.
  std::function<unsigned()> supportedOrientations;
  // The over-the-air updater's current bundle (its URL and, for an installed
  // bundle, the bytes it verified), decided afresh per call.
  std::function<std::optional<runtime::BundleLocation>()> currentBundle;
  // The linking service's open-URL and continue-activity operations.
  std::function<bool(const std::shared_ptr<ui::Application>&, const std::shared_ptr<foundation::URL>&,
                     const std::optional<foundation::Dictionary>&)>
      openURL;
  std::function<bool(const std::shared_ptr<ui::Application>&, const std::shared_ptr<const foundation::UserActivity>&,
                     const foundation::RestorationHandler&)>
      continueUserActivity;

  // The running program's modules: SplashScreen::shared(),
  // OrientationLock::shared(), the updater of the main application package
  // (no URL when the program has no package), and runtime::Linking.
  static HostModules platform();
};
