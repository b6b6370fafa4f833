#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/modules/SplashScreen.h"
#include "platform/runtime/RuntimeNotifications.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "tests/app/AppTestSupport.h"

namespace {

using namespace app::testing;

constexpr const char* kGreen = "#00ff00";

// What could be seen of the launch at one of the points where it calls out.
struct Step {
  std::string name;
  bool hasWindow = false;
  ui::Rect windowFrame = {};
  bool hasRootViewController = false;
  bool rootViewInWindow = false;
  bool keyWindow = false;
  // Root views of the bridge, by then, and whether the first is the white
  // "VelmoApp" one.
  size_t rootViews = 0;
  bool whiteVelmoAppRootView = false;
};

// The real delegate, noting each time the launch reads or writes its window
// or the bridge asks it for the bundle, and what was in place then.
class RecordingAppDelegate : public AppDelegate {
 public:
  RecordingAppDelegate(HostModules modules, std::vector<Step>& steps) : AppDelegate(std::move(modules)), steps_(steps) {}

  std::optional<runtime::BundleLocation> bundleLocation(runtime::Bridge& bridge) override {
    bridge_ = &bridge;
    note("bundleLocation");
    return AppDelegate::bundleLocation(bridge);
  }
  std::shared_ptr<ui::Window> window() const override {
    note("window");
    return AppDelegate::window();
  }
  void setWindow(std::shared_ptr<ui::Window> window) override {
    AppDelegate::setWindow(std::move(window));
    note("setWindow");
  }

  void note(const std::string& name) const {
    if (!recording) return;
    Step step{.name = name};
    auto window = AppDelegate::window();
    step.hasWindow = window != nullptr;
    if (window) {
      step.windowFrame = window->frame();
      auto controller = window->rootViewController();
      step.hasRootViewController = controller != nullptr;
      step.rootViewInWindow = controller && controller->isViewLoaded() && controller->view()->superview() == window;
      step.keyWindow = ui::Window::keyWindow() == window;
    }
    if (bridge_) {
      auto views = bridge_->rootViews();
      step.rootViews = views.size();
      step.whiteVelmoAppRootView = !views.empty() && views.front()->moduleName() == "VelmoApp" &&
                                   views.front()->backgroundColor() &&
                                   *views.front()->backgroundColor() == ui::Color(1.0, 1.0, 1.0, 1.0);
    }
    steps_.push_back(step);
  }

  bool recording = false;

 private:
  std::vector<Step>& steps_;
  runtime::Bridge* bridge_ = nullptr;
};

class AppDelegateLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { useMainPackage({.shippedBundle = bundleShowing(kGreen)}); }

  void TearDown() override {
    delegate.reset();
    // Let what the runtime posted while ending run before the next test.
    runUntil([] { return true; });
  }

  // The platform's modules, but a splash screen that notes the call and
  // holds the launch until the bundle has loaded or failed.
  HostModules modulesNotingTheSplash(std::vector<Step>* steps = nullptr) {
    HostModules modules = HostModules::platform();
    modules.showSplashScreen = [this, steps] {
      ++splashShown;
      if (steps) recordingDelegate()->note("showSplashScreen");
      EXPECT_TRUE(notices.waitFor(1));
    };
    return modules;
  }

  // The chain a launch left, watched without keeping it, once the runtime's
  // posted work has run.
  struct WatchedChain {
    std::weak_ptr<ui::Window> window;
    std::weak_ptr<ui::ViewController> controller;
    std::weak_ptr<runtime::RootView> rootView;
    std::weak_ptr<runtime::Bridge> bridge;
  };
  WatchedChain launchAndWatchTheChain() {
    delegate = AppDelegate::create(modulesNotingTheSplash());
    EXPECT_TRUE(launch());
    runUntil([] { return true; });
    auto chain = chainOf(*delegate);
    return {chain.window, chain.controller, chain.rootView, chain.bridge};
  }

  RecordingAppDelegate* recordingDelegate() { return static_cast<RecordingAppDelegate*>(delegate.get()); }

  bool launch(std::optional<foundation::Dictionary> options = std::nullopt) {
    return delegate->didFinishLaunching(ui::Application::create(), options);
  }

  LoadNotices notices;
  int splashShown = 0;
  std::shared_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateLaunchTest, TheLaunchTakesItsTenStepsInOrder) {
  ui::Screen::MainScreenOverride screen(ui::Screen::create({390, 844}));
  std::vector<Step> steps;
  delegate = std::make_shared<RecordingAppDelegate>(modulesNotingTheSplash(&steps), steps);

  EXPECT_EQ(delegate->window(), nullptr);
  recordingDelegate()->recording = true;
  ASSERT_TRUE(launch());
  recordingDelegate()->recording = false;

  std::vector<std::string> names;
  for (const auto& step : steps) names.push_back(step.name);
  ASSERT_EQ(names, (std::vector<std::string>{"bundleLocation", "setWindow", "window", "window", "showSplashScreen"}));

  // 1. The bridge asks for the bundle before anything else exists.
  EXPECT_FALSE(steps[0].hasWindow);
  EXPECT_EQ(steps[0].rootViews, 0u);
  // 2.-5. The white root view for "VelmoApp" exists when the window, sized
  // to the screen, is stored; nothing is in the window yet.
  EXPECT_EQ(steps[1].rootViews, 1u);
  EXPECT_TRUE(steps[1].whiteVelmoAppRootView);
  EXPECT_EQ(steps[1].windowFrame, ui::Rect(0, 0, 390, 844));
  EXPECT_FALSE(steps[1].hasRootViewController);
  // 7. The window is read back before its root view controller is set ...
  EXPECT_FALSE(steps[2].hasRootViewController);
  // 8. ... and again, with the controller's view in it, before it becomes key.
  EXPECT_TRUE(steps[3].hasRootViewController);
  EXPECT_TRUE(steps[3].rootViewInWindow);
  EXPECT_FALSE(steps[3].keyWindow);
  // 9. The splash screen is shown over a key window.
  EXPECT_TRUE(steps[4].keyWindow);
  EXPECT_EQ(splashShown, 1);
}

TEST_F(AppDelegateLaunchTest, TheBridgeGetsTheDelegateAndTheLaunchOptionsAsGiven) {
  auto url = std::make_shared<foundation::URL>(*foundation::URL::parse("velmo://open/welcome"));
  const std::vector<std::optional<foundation::Dictionary>> cases = {
      std::nullopt,
      foundation::Dictionary{},
      foundation::Dictionary{{ui::ApplicationLaunchOptionsURLKey, foundation::Value::object(url)}},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(options ? std::to_string(options->size()) + " options" : "no options");
    delegate = AppDelegate::create(modulesNotingTheSplash());
    ASSERT_TRUE(launch(options));
    auto chain = chainOf(*delegate);
    ASSERT_TRUE(chain.bridge);
    EXPECT_EQ(chain.bridge->launchOptions(), options);
    EXPECT_EQ(chain.bridge->delegate().lock(), std::dynamic_pointer_cast<runtime::BridgeDelegate>(delegate));
    delegate.reset();
    notices = LoadNotices();
  }
}

TEST_F(AppDelegateLaunchTest, TheRootViewIsWhiteFillsTheWindowAndRunsVelmoApp) {
  ui::Screen::MainScreenOverride screen(ui::Screen::create({640, 480}));
  delegate = AppDelegate::create(modulesNotingTheSplash());
  ASSERT_TRUE(launch());

  auto chain = chainOf(*delegate);
  ASSERT_TRUE(chain.rootView);
  EXPECT_EQ(chain.rootView->moduleName(), "VelmoApp");
  EXPECT_TRUE(chain.rootView->initialProperties().empty());
  ASSERT_TRUE(chain.rootView->backgroundColor());
  EXPECT_EQ(*chain.rootView->backgroundColor(), ui::Color(1.0, 1.0, 1.0, 1.0));
  EXPECT_EQ(chain.rootView->superview(), chain.window);
  EXPECT_EQ(ui::Window::keyWindow(), chain.window);
  EXPECT_TRUE(runUntil([&] { return chain.rootView->frame() == chain.window->bounds(); }));
  EXPECT_EQ(chain.window->bounds(), ui::Rect(0, 0, 640, 480));
  // The bundle ran the component in it.
  EXPECT_TRUE(runUntil([&] { return shownColour(*chain.rootView) != nullptr; }));
  EXPECT_EQ(*shownColour(*chain.rootView), colourFrom(kGreen));
}

TEST_F(AppDelegateLaunchTest, WithoutAMainScreenTheWindowHasAZeroFrameAndIsStillShown) {
  ui::Screen::MainScreenOverride noScreen(nullptr);
  delegate = AppDelegate::create(modulesNotingTheSplash());
  ASSERT_TRUE(launch());

  auto chain = chainOf(*delegate);
  ASSERT_TRUE(chain.window);
  EXPECT_EQ(chain.window->frame(), ui::Rect::zero());
  EXPECT_TRUE(chain.rootView);
  EXPECT_EQ(ui::Window::keyWindow(), chain.window);
  EXPECT_EQ(splashShown, 1);
}

TEST_F(AppDelegateLaunchTest, AfterLaunchOnlyTheWindowKeepsTheControllerTheRootViewAndTheBridge) {
  const auto chain = launchAndWatchTheChain();
  ASSERT_FALSE(chain.bridge.expired());

  // Taking the controller out of the window lets go of all three.
  delegate->window()->setRootViewController(nullptr);
  EXPECT_TRUE(chain.controller.expired());
  EXPECT_TRUE(chain.rootView.expired());
  EXPECT_TRUE(chain.bridge.expired());
}

TEST_F(AppDelegateLaunchTest, DestroyingTheDelegateReleasesTheWindowAndTheWholeChain) {
  const auto chain = launchAndWatchTheChain();
  ASSERT_FALSE(chain.bridge.expired());
  std::weak_ptr<AppDelegate> weakDelegate = delegate;

  // The bridge refers back weakly: the test's reference is the only one.
  delegate.reset();
  EXPECT_TRUE(weakDelegate.expired());
  EXPECT_TRUE(chain.window.expired());
  EXPECT_TRUE(chain.controller.expired());
  EXPECT_TRUE(chain.rootView.expired());
  EXPECT_TRUE(chain.bridge.expired());
}

// The real splash screen, hidden by the script layer a while after the
// component started: the launch waits for it, then answers true.
TEST_F(AppDelegateLaunchTest, TheScriptLayerHidingTheSplashScreenEndsTheHeldLaunch) {
  useMainPackage({.shippedBundle = "native.registerComponent('VelmoApp', (root) => {\n"
                                   "  root.appendChild(native.createView('View', { backgroundColor: '#00ff00' }));\n"
                                   "  setTimeout(() => native.modules.SplashScreen.hide(), 200);\n"
                                   "});\n"});
  bool heldOverTheWindow = false;
  // Runs inside the hold, once the bundle has loaded.
  auto token = foundation::NotificationCenter::defaultCenter().addObserver(
      runtime::JavaScriptDidLoadNotification, [&](const foundation::Notification&) {
        auto splash = modules::SplashScreen::shared().view();
        heldOverTheWindow = splash && splash->superview() == ui::Window::keyWindow();
      });
  delegate = AppDelegate::create();
  ASSERT_TRUE(launch());

  EXPECT_TRUE(heldOverTheWindow);
  EXPECT_EQ(notices.loaded(), 1);
  EXPECT_EQ(notices.failed(), 0);
  EXPECT_EQ(modules::SplashScreen::shared().view(), nullptr);
  auto chain = chainOf(*delegate);
  ASSERT_TRUE(chain.rootView);
  ASSERT_TRUE(shownColour(*chain.rootView));
  EXPECT_EQ(*shownColour(*chain.rootView), colourFrom(kGreen));
}

// The real splash screen, released from the main queue a while into the
// hold: the hold, 0.1 s slices of the main run loop with a look for the
// release after each, ends within about one slice of it, and not before.
TEST_F(AppDelegateLaunchTest, TheHoldEndsWithinASliceOfTheRelease) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point released;
  HostModules host = HostModules::platform();
  host.showSplashScreen = [&released] {
    dispatch::after(dispatch::mainQueue(), std::chrono::milliseconds(250), [&released] {
      released = Clock::now();
      modules::SplashScreen::shared().hide();
    });
    modules::SplashScreen::shared().show();
  };
  delegate = AppDelegate::create(std::move(host));
  ASSERT_TRUE(launch());
  const auto returned = Clock::now();

  ASSERT_NE(released, Clock::time_point());
  EXPECT_GE(returned, released);
  // A slice of 1 s would end the launch 0.75 s after the release.
  EXPECT_LT(returned - released, std::chrono::milliseconds(500));
  EXPECT_EQ(modules::SplashScreen::shared().view(), nullptr);
}

// The real splash screen: a bundle that fails to load releases it through
// the runtime's notice, and the launch still answers true.
TEST_F(AppDelegateLaunchTest, ABundleThatFailsToLoadReleasesTheHeldLaunch) {
  struct Case {
    const char* name;
    std::optional<std::string> bundle;
  };
  const Case cases[] = {
      {"throws", "throw new Error('no');"},
      {"does not parse", "native.registerComponent('VelmoApp', (root) => {"},
      {"registers no VelmoApp", "native.registerComponent('Other', () => {});"},
      {"no bundle at all", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useMainPackage({.shippedBundle = c.bundle});
    LoadNotices caseNotices;
    delegate = AppDelegate::create();
    ASSERT_TRUE(launch());
    EXPECT_EQ(caseNotices.failed(), 1);
    EXPECT_EQ(modules::SplashScreen::shared().view(), nullptr);
    auto chain = chainOf(*delegate);
    EXPECT_EQ(ui::Window::keyWindow(), chain.window);
    EXPECT_TRUE(chain.rootView);
    delegate.reset();
  }
}

}  // namespace
