/*
 * Helpers for in-process app tests: a small bundle source that fills the root view with one
 * coloured view, installing a test package as the main one, counting the runtime's load
 * notifications, walking from the delegate's window down to the bridge, and reading a colour back.
 * chainOf and shownColour read state that the launch builds, and colourFrom turns the same
 * "#rrggbb" text that bundleShowing writes into a Color for comparison.
 */
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include "platform/runtime/RuntimeNotifications.h"

namespace app::testing {

std::string bundleShowing(const std::string& colour) {
  return "native.registerComponent('VelmoApp', (root) => {\n"
         "  root.appendChild(native.createView('View', { backgroundColor: '" +
         colour + "' }));\n});\n";
}

std::shared_ptr<const foundation::ApplicationPackage> useMainPackage(const modules::testing::PackageOptions& options) {
  auto package = modules::testing::makePackage(modules::testing::currentTestIdentifier(), options);
  foundation::ApplicationPackage::setMain(package);
  return package;
}

LoadNotices::LoadNotices() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  // Each observer captures its own shared_ptr to the counter, so the callback keeps the int alive
  // even if it runs after this object is gone.
  loadedToken_ = center.addObserver(runtime::JavaScriptDidLoadNotification,
                                    [count = loaded_](const foundation::Notification&) { ++*count; });
  failedToken_ = center.addObserver(runtime::JavaScriptDidFailToLoadNotification,
                                    [count = failed_](const foundation::Notification&) { ++*count; });
}

bool LoadNotices::waitFor(int count) {
  // Both kinds count together, so waitFor(2) is met by one load plus one failure; the answer is
  // runUntil's.
  return runUntil([&] { return loaded() + failed() >= count; });
}

LaunchChain chainOf(const AppDelegate& delegate) {
  LaunchChain chain;
  chain.window = delegate.window();
  if (!chain.window) return chain;
  chain.controller = chain.window->rootViewController();
  // Stops at the first missing link, leaving the later fields null, and reads the controller's
  // view only once it is loaded.
  if (!chain.controller || !chain.controller->isViewLoaded()) return chain;
  chain.rootView = std::dynamic_pointer_cast<runtime::RootView>(chain.controller->view());
  if (chain.rootView) chain.bridge = chain.rootView->bridge();
  return chain;
}

std::shared_ptr<const ui::Color> shownColour(const runtime::RootView& rootView) {
  const auto& subviews = rootView.subviews();
  return subviews.empty() ? nullptr : subviews.front()->backgroundColor();
}

ui::Color colourFrom(const std::string& hex) {
  // Reads two hex digits per channel after the '#': for "#ff8000", index 1 takes substr(3, 2) =
  // "80" = 128, giving 128 / 255 ≈ 0.502.
  auto component = [&](int index) { return std::stoi(hex.substr(1 + 2 * index, 2), nullptr, 16) / 255.0; };
  return ui::Color(component(0), component(1), component(2), 1.0);
}

}  // namespace app::testing
