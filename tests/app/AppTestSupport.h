#pragma once

// What the host's in-process tests share: the test's application package
// made the running program's, bundles that show a colour, the runtime's
// load notices, and the objects the launch chained to the window.

#include <memory>
#include <string>

#include "app/AppDelegate.h"
#include "platform/foundation/ApplicationPackage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/RootView.h"
#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/modules/ModulesTestSupport.h"
#include "tests/support/RunLoop.h"

namespace app::testing {

// A bundle whose component fills its root view with a view of `colour`
// ("#rrggbb").
std::string bundleShowing(const std::string& colour);

// Makes a package for the running test (see modules::testing::makePackage)
// and puts it in place of the program's own.
std::shared_ptr<const foundation::ApplicationPackage> useMainPackage(const modules::testing::PackageOptions& options);

using velmo::test::runUntil;

// Counts the runtime's did-load and load-failure notices from its creation.
class LoadNotices {
 public:
  LoadNotices();
  int loaded() const { return *loaded_; }
  int failed() const { return *failed_; }
  // Runs the loop until `count` notices of either kind have arrived.
  bool waitFor(int count);

 private:
  std::shared_ptr<int> loaded_ = std::make_shared<int>(0);
  std::shared_ptr<int> failed_ = std::make_shared<int>(0);
  foundation::ObservationToken loadedToken_;
  foundation::ObservationToken failedToken_;
};

// The objects chained to the delegate's window, or nulls.
struct LaunchChain {
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> controller;
  std::shared_ptr<runtime::RootView> rootView;
  std::shared_ptr<runtime::Bridge> bridge;
};
LaunchChain chainOf(const AppDelegate& delegate);

// The background colour of the first view the component put in `rootView`,
// or null.
std::shared_ptr<const ui::Color> shownColour(const runtime::RootView& rootView);

// A colour from "#rrggbb", opaque.
ui::Color colourFrom(const std::string& hex);

}  // namespace app::testing
