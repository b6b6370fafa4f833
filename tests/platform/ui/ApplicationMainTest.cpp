/*
 * Runs ApplicationMain in-process against a scratch package whose Info.plist registers one URL
 * scheme. ApplicationMain creates the delegate from its registered class name, so the delegate
 * reports what it saw through the global script, which the test reads after the call returns. Each
 * run ends when the delegate sends its own process SIGTERM or SIGINT through the main queue. The
 * tests cover unknown or wrong classes, launch options from a URL argument and the open call that
 * follows, and the release of application, delegate and window. They also cover the window's
 * screen bounds and the delegate's default answers.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ApplicationPackage.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationMain.h"
#include "platform/ui/Display.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ScratchDirectory.h"

namespace ui {
namespace {

// What the delegate below saw, and how it should behave.
struct Script {
  // The value didFinishLaunching returns; false also stops the loop right after launch.
  bool answerLaunch = true;
  // Both signals end the loop; tests set SIGINT to cover the second.
  int stopSignal = SIGTERM;
  std::vector<std::string> calls;
  std::optional<foundation::Dictionary> launchOptions;
  std::shared_ptr<foundation::URL> openedURL;
  std::shared_ptr<Application> launchedApplication;
  bool keyWindowAtOpen = false;
  std::weak_ptr<Window> window;
  // Starts non-zero, so a zero rectangle recorded when there is no screen is told apart from the
  // starting value.
  Rect windowFrame{1, 1, 1, 1};
} script;

// Posted to the main queue, so it runs after the current delegate call has returned.
void stopSoon() {
  // To the process, as a user's kill does.
  dispatch::async(dispatch::mainQueue(), [] { ::kill(::getpid(), script.stopSignal); });
}

class RecordingDelegate : public Responder, public ApplicationDelegate {
 public:
  bool didFinishLaunching(const std::shared_ptr<Application>& application,
                          const std::optional<foundation::Dictionary>& options) override {
    script.calls.push_back("launch");
    script.launchOptions = options;
    script.launchedApplication = application;
    auto screen = Screen::mainScreen();
    // Falls back to a zero rectangle when there is no main screen.
    setWindow(Window::create(screen ? screen->bounds() : Rect::zero()));
    window()->setRootViewController(ViewController::create());
    window()->makeKeyAndVisible();
    script.window = window();
    script.windowFrame = window()->frame();
    // With a URL to open, the loop is stopped once it has been opened.
    if (!options || !script.answerLaunch) stopSoon();
    return script.answerLaunch;
  }
  bool openURL(const std::shared_ptr<Application>&, const std::shared_ptr<foundation::URL>& url,
               const foundation::Dictionary&) override {
    script.calls.push_back("open");
    script.openedURL = url;
    // True only if the window made key during launch is still the key window when the URL opens.
    script.keyWindowAtOpen = Window::keyWindow() == window();
    stopSoon();
    return true;
  }
  std::shared_ptr<Window> window() const override { return window_; }
  void setWindow(std::shared_ptr<Window> window) override { window_ = std::move(window); }

 private:
  std::shared_ptr<Window> window_;
};
// Registered under Responder so ApplicationMain can create it from the name passed to run.
VELMO_REGISTER_CLASS(ui::Responder, RecordingDelegate);

// Registered, but not a delegate.
class PlainResponder : public Responder {};
VELMO_REGISTER_CLASS(ui::Responder, PlainResponder);

class ApplicationMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // script is global, so each test starts from its defaults.
    script = Script{};
    dir = scratch.path();
    std::ofstream(dir / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.example.velmo</string>
  <key>CFBundleShortVersionString</key><string>1.0</string>
  <key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key><array><string>velmo</string></array></dict></array>
</dict></plist>
)";
    auto package = foundation::ApplicationPackage::load(dir);
    ASSERT_TRUE(std::holds_alternative<foundation::ApplicationPackage>(package));
    // Installed as the main package for the runs below; TearDown clears it.
    foundation::ApplicationPackage::setMain(
        std::make_shared<const foundation::ApplicationPackage>(std::get<foundation::ApplicationPackage>(package)));
  }
  void TearDown() override {
    // Drops main-queue work a run left behind, such as a queued stopSoon, so it cannot reach the
    // next test.
    dispatch::MainRunLoop::shared().discardPending();
    foundation::ApplicationPackage::setMain(nullptr);
    script = Script{};
  }

  int run(std::vector<std::string> args, std::optional<std::string> delegate,
          std::optional<std::string> principal = std::nullopt) {
    std::vector<char*> argv;
    // argv points into args, which outlives the call, and ends with nullptr as a C argv does.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Headless: these runs never open a window on the user's display.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    return ApplicationMain(static_cast<int>(args.size()), argv.data(), principal, delegate);
  }

  velmo::test::ScratchDirectory scratch{"velmo-appmain"};
  std::filesystem::path dir;
};

TEST_F(ApplicationMainTest, UnknownClassesAreAClearErrorWithStatus1) {
  struct Case {
    std::optional<std::string> principal, delegate;
    std::string expected;
  } cases[] = {
      {std::nullopt, "NoSuchDelegate", "unknown application delegate class \"NoSuchDelegate\""},
      {"NoSuchApplication", "RecordingDelegate", "unknown application class \"NoSuchApplication\""},
      {std::nullopt, "PlainResponder", "\"PlainResponder\" is not an application delegate"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    // Each case fails before launch, with status 1, no delegate call and no shared application.
    const int status = run({"app"}, c.delegate, c.principal);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(Application::shared(), nullptr);
  }
}

TEST_F(ApplicationMainTest, LaunchesWithTheRegisteredURLThenOpensItAndEndsOnSIGTERM) {
  const int status = run({"app", "velmo://doc/42?x=1"}, "RecordingDelegate");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"launch", "open"}));
  ASSERT_TRUE(script.launchOptions.has_value());
  // The URL argument reaches launch as a URL object under ApplicationLaunchOptionsURLKey.
  auto url = script.launchOptions->at(ApplicationLaunchOptionsURLKey).asObject<foundation::URL>();
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->absoluteString(), "velmo://doc/42?x=1");
  // openURL receives that same object, not a new parse.
  EXPECT_EQ(script.openedURL, url) << "the same URL object";
  EXPECT_TRUE(script.keyWindowAtOpen);
  ASSERT_NE(script.launchedApplication, nullptr);
  // The application lets go of its delegate as ApplicationMain returns.
  EXPECT_EQ(script.launchedApplication->delegate(), nullptr) << "let go on return";
  // The application, delegate and window are released once ApplicationMain returns.
  EXPECT_EQ(Application::shared(), nullptr);
  script.launchedApplication.reset();
  // Once the test's last reference to the application is gone, nothing holds the window.
  EXPECT_TRUE(script.window.expired());
}

TEST_F(ApplicationMainTest, OtherArgumentsGiveNoLaunchOptionsAndSIGINTEndsTheLoop) {
  // None of these is a URL with the registered scheme, so launch gets no options and open is never
  // called.
  const std::vector<std::vector<std::string>> argumentLists{
      {"app"},
      {"app", "https://example.com/"},  // scheme not registered
      {"app", "velmo"},                 // no scheme
      {"app", "velmo://bad host"},      // not a URL
  };
  for (const auto& args : argumentLists) {
    script = Script{};
    // Set after the reset above, so this run ends through SIGINT.
    script.stopSignal = SIGINT;
    EXPECT_EQ(run(args, "RecordingDelegate"), 0);
    EXPECT_EQ(script.calls, std::vector<std::string>{"launch"}) << args.back();
    EXPECT_FALSE(script.launchOptions.has_value()) << args.back();
  }
}

TEST_F(ApplicationMainTest, NoOpenURLWhenLaunchingAnswersFalse) {
  script.answerLaunch = false;
  // A URL with the registered scheme still fills the launch options, but open is skipped because
  // launch answers false.
  EXPECT_EQ(run({"app", "velmo://x"}, "RecordingDelegate"), 0);
  EXPECT_EQ(script.calls, std::vector<std::string>{"launch"});
  EXPECT_TRUE(script.launchOptions.has_value());
}

TEST_F(ApplicationMainTest, WindowTakesTheMainScreensBoundsOrAZeroRectangleWithoutOne) {
  struct Case {
    std::shared_ptr<const Screen> screen;
    Rect expected;
  } cases[] = {{Screen::create(Size{320, 200}), Rect(0, 0, 320, 200)}, {nullptr, Rect::zero()}};
  for (const auto& c : cases) {
    script = Script{};
    // Overrides the main screen for this run only; the nullptr case leaves no screen.
    Screen::MainScreenOverride screen(c.screen);
    EXPECT_EQ(run({"app"}, "RecordingDelegate"), 0);
    EXPECT_EQ(script.windowFrame, c.expected);
  }
}

// A delegate that overrides nothing gets every default answer.
TEST(ApplicationDelegateTest, DefaultsAnswerFalseAnd30) {
  class Bare : public Responder, public ApplicationDelegate {};
  auto delegate = std::make_shared<Bare>();
  auto application = Application::create();
  auto url = std::make_shared<foundation::URL>(*foundation::URL::parse("velmo://x"));
  EXPECT_FALSE(delegate->didFinishLaunching(application, std::nullopt));
  EXPECT_FALSE(delegate->handleOpenURL(application, url));
  EXPECT_FALSE(delegate->openURL(application, url, {}));
  EXPECT_EQ(delegate->supportedInterfaceOrientations(application, nullptr), 30u);
  auto activity = std::make_shared<const foundation::UserActivity>(
      foundation::UserActivity{foundation::UserActivityTypeBrowsingWeb, url});
  bool handlerCalled = false;
  EXPECT_FALSE(delegate->continueUserActivity(application, activity,
                                              [&](const foundation::Array&) { handlerCalled = true; }));
  // The default continueUserActivity never calls the handler.
  EXPECT_FALSE(handlerCalled);
  delegate->setWindow(Window::create(Rect::zero()));
  // The default setWindow keeps nothing, so window stays null.
  EXPECT_EQ(delegate->window(), nullptr);
}

}  // namespace
}  // namespace ui
