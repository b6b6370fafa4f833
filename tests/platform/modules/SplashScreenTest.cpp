#include "platform/modules/SplashScreen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/RuntimeNotifications.h"
#include "platform/ui/Window.h"

namespace modules {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLoadFailure = runtime::JavaScriptDidFailToLoadNotification;

class SplashScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = ui::Window::create(ui::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    splash = SplashScreen::create();
  }
  void TearDown() override {
    // Let posted view removals run before the next test's window exists.
    dispatch::MainRunLoop::shared().runUntil([] { return true; }, 1s);
  }

  bool splashIsOverTheWindow() const {
    auto view = splash->view();
    return view && view->superview() == window && window->subviews().back() == view &&
           view->frame() == window->bounds();
  }

  // Runs on the main queue after a few turns of the hold, from inside show().
  void whileHeld(std::function<void()> step, int turnsFirst = 3) {
    if (turnsFirst == 0) {
      dispatch::async(dispatch::mainQueue(), std::move(step));
      return;
    }
    dispatch::async(dispatch::mainQueue(),
                    [this, step = std::move(step), turnsFirst] { whileHeld(step, turnsFirst - 1); });
  }

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<SplashScreen> splash;
};

TEST_F(SplashScreenTest, HideFromTheScriptThreadEndsTheHold) {
  auto scriptQueue = dispatch::SerialQueue::create("script");
  bool coveredWhileHeld = false;
  bool stillHeldAfterAWhile = false;
  whileHeld([&] {
    coveredWhileHeld = splashIsOverTheWindow();
    // Timers keep being served while the launch is held.
    dispatch::after(dispatch::mainQueue(), 150ms, [&] {
      stillHeldAfterAWhile = splash->view() != nullptr;
      scriptQueue->async([&] { splash->hide(); });
    });
  });
  splash->show();

  EXPECT_TRUE(coveredWhileHeld);
  EXPECT_TRUE(stillHeldAfterAWhile);
  EXPECT_EQ(splash->view(), nullptr);
  EXPECT_EQ(window->subviews().size(), 0u);
}

TEST_F(SplashScreenTest, TheLoadFailureNoticeEndsTheHold) {
  bool coveredWhileHeld = false;
  whileHeld([&] {
    coveredWhileHeld = splashIsOverTheWindow();
    foundation::NotificationCenter::defaultCenter().post(kLoadFailure);
  });
  splash->show();

  EXPECT_TRUE(coveredWhileHeld);
  EXPECT_EQ(splash->view(), nullptr);
  EXPECT_EQ(window->subviews().size(), 0u);
}

TEST_F(SplashScreenTest, AReleaseBeforeShowIsRememberedAndUsedUpByIt) {
  struct Case {
    const char* name;
    std::function<void(SplashScreen&)> release;
  } cases[] = {
      {"hide", [](SplashScreen& s) { s.hide(); }},
      {"load failure", [](SplashScreen&) { foundation::NotificationCenter::defaultCenter().post(kLoadFailure); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.release(*splash);
    // show() returns at once: it does not even serve the main queue.
    bool served = false;
    dispatch::async(dispatch::mainQueue(), [&] { served = true; });
    splash->show();
    EXPECT_FALSE(served);
    EXPECT_EQ(window->subviews().size(), 0u);

    // The release was used up: the next show() holds until a new one.
    bool heldAgain = false;
    whileHeld([&] {
      heldAgain = splashIsOverTheWindow();
      splash->hide();
    });
    splash->show();
    EXPECT_TRUE(served);
    EXPECT_TRUE(heldAgain);
    EXPECT_EQ(window->subviews().size(), 0u);
  }
}

TEST_F(SplashScreenTest, HoldsWithoutAKeyWindowToo) {
  window.reset();
  ASSERT_EQ(ui::Window::keyWindow(), nullptr);
  bool held = false;
  whileHeld([&] {
    held = true;
    splash->hide();
  });
  splash->show();
  EXPECT_TRUE(held);
  EXPECT_EQ(splash->view(), nullptr);
}

TEST_F(SplashScreenTest, AStopOfTheMainLoopEndsTheHold) {
  auto& loop = dispatch::MainRunLoop::shared();
  whileHeld([&] { loop.stop(); });
  splash->show();
  EXPECT_TRUE(loop.stopRequested());
  EXPECT_EQ(splash->view(), nullptr);
  loop.clearStop();
}

TEST_F(SplashScreenTest, TheSharedSplashObservesFromProgramLoad) {
  // Posted before anyone asked for the shared splash in this test program's
  // own code: remembered all the same.
  foundation::NotificationCenter::defaultCenter().post(kLoadFailure);
  bool served = false;
  // Should the notice have been missed, this ends the hold instead.
  whileHeld([&] {
    served = true;
    SplashScreen::shared().hide();
  });
  SplashScreen::shared().show();
  EXPECT_FALSE(served);
}

}  // namespace
}  // namespace modules
