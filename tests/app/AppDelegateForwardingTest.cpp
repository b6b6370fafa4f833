/*
 * Checks that AppDelegate passes openURL, handleOpenURL and continueUserActivity to the linking
 * functions in its HostModules unchanged and returns their answer, using fakes that record each
 * call into `calls`. With the default linking service it checks which URLs are posted as
 * OpenURLNotification, collected by an observer set up in SetUp. It also checks that
 * supportedInterfaceOrientations follows the shared OrientationLock, which TearDown unlocks so
 * each test starts unlocked.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "platform/modules/OrientationLock.h"
#include "tests/app/AppTestSupport.h"
#include "platform/runtime/Linking.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

std::shared_ptr<foundation::URL> urlFrom(const char* text) {
  // Dereferences the parse result, so every text given here must parse.
  return std::make_shared<foundation::URL>(*foundation::URL::parse(text));
}

// What reached the linking service.
struct LinkingCall {
  std::shared_ptr<ui::Application> application = {};
  std::shared_ptr<foundation::URL> url = {};
  std::optional<foundation::Dictionary> options = {};
  std::shared_ptr<const foundation::UserActivity> activity = {};
  foundation::RestorationHandler restorationHandler = {};
};

class AppDelegateForwardingTest : public ::testing::Test {
 protected:
  // The platform's modules, but a linking service that notes its calls and
  // gives `answer`.
  std::shared_ptr<AppDelegate> delegateNotingLinking(bool answer) {
    HostModules modules = HostModules::platform();
    modules.openURL = [this, answer](const auto& application, const auto& url, const auto& options) {
      // Designated initialisers leave the activity fields empty, and the open-URL fields stay
      // empty in activity calls.
      calls.push_back({.application = application, .url = url, .options = options});
      return answer;
    };
    modules.continueUserActivity = [this, answer](const auto& application, const auto& activity, const auto& handler) {
      calls.push_back({.application = application, .activity = activity, .restorationHandler = handler});
      return answer;
    };
    return AppDelegate::create(std::move(modules));
  }

  // The URLs the real linking service handed on to script.
  std::vector<std::string> urlsHandedOn() {
    std::vector<std::string> urls;
    // Each collected notice's url entry, in the order the notices were posted.
    for (const auto& notification : openURLNotices) urls.push_back(notification.userInfo.at("url").asString());
    return urls;
  }

  void SetUp() override {
    // Every OpenURLNotification posted during the test is appended to openURLNotices.
    token = foundation::NotificationCenter::defaultCenter().addObserver(
        runtime::OpenURLNotification, [this](const foundation::Notification& n) { openURLNotices.push_back(n); });
  }
  // The lock is a shared singleton; without this a lock from one test would change the answers of
  // the next.
  void TearDown() override { modules::OrientationLock::shared().unlock(); }

  std::shared_ptr<ui::Application> application = ui::Application::create();
  std::vector<LinkingCall> calls;
  std::vector<foundation::Notification> openURLNotices;
  foundation::ObservationToken token;
};

TEST_F(AppDelegateForwardingTest, HandleOpenURLPassesNoOptionsAndReturnsTheAnswer) {
  // Both answers are tried, so a constant return value would fail.
  for (bool answer : {true, false}) {
    calls.clear();
    auto url = urlFrom("velmo://open/welcome?page=2");
    EXPECT_EQ(delegateNotingLinking(answer)->handleOpenURL(application, url), answer);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].application, application);
    EXPECT_EQ(calls[0].url, url);
    // handleOpenURL passes no options at all: nullopt, unlike the empty dictionary openURL passes
    // below.
    EXPECT_EQ(calls[0].options, std::nullopt);
  }
}

TEST_F(AppDelegateForwardingTest, OpenURLPassesTheVeryOptionsAndReturnsTheAnswer) {
  // An object inside compares by identity: equal options hold the very object.
  auto source = std::make_shared<std::string>("source");
  const foundation::Dictionary options = {
      {"UIApplicationOpenURLOptionsSourceApplicationKey", "org.example.mail"},
      {"object", foundation::Value::object(source)},
  };
  for (bool answer : {true, false}) {
    calls.clear();
    auto url = urlFrom("velmo://open");
    EXPECT_EQ(delegateNotingLinking(answer)->openURL(application, url, options), answer);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].application, application);
    EXPECT_EQ(calls[0].url, url);
    // Equal only because the recorded options hold the same `source` object.
    EXPECT_EQ(calls[0].options, options);
  }
  // Empty options stay present, and empty.
  calls.clear();
  // Empty options still arrive as a present, empty dictionary, not as nullopt.
  delegateNotingLinking(true)->openURL(application, urlFrom("velmo://x"), {});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].options, foundation::Dictionary{});
}

TEST_F(AppDelegateForwardingTest, ContinueUserActivityPassesAllThreeAndNeverCallsTheHandler) {
  auto activity = std::make_shared<const foundation::UserActivity>(
      foundation::UserActivity{foundation::UserActivityTypeBrowsingWeb, urlFrom("https://velmo.app/doc/1")});
  int handlerCalls = 0;
  for (bool answer : {true, false}) {
    calls.clear();
    bool result = delegateNotingLinking(answer)->continueUserActivity(
        application, activity, [&](const foundation::Array&) { ++handlerCalls; });
    EXPECT_EQ(result, answer);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].application, application);
    EXPECT_EQ(calls[0].activity, activity);
    // Neither the delegate nor the fake calls the restoration handler.
    EXPECT_EQ(handlerCalls, 0);
    // The handler that arrived is the one given.
    ASSERT_TRUE(calls[0].restorationHandler);
    // Calling the recorded handler increments our counter, so the handler given is the one that
    // arrived.
    calls[0].restorationHandler({});
    EXPECT_EQ(handlerCalls, 1);
    handlerCalls = 0;
  }
}

TEST_F(AppDelegateForwardingTest, TheRealLinkingServiceHandsOpenedURLsOnAndAnswersTrue) {
  // Created without modules, so the delegate's own linking service answers and posts notices.
  auto delegate = AppDelegate::create();
  EXPECT_TRUE(delegate->handleOpenURL(application, urlFrom("velmo://a")));
  EXPECT_TRUE(delegate->openURL(application, urlFrom("velmo://b?c=d"), {{"key", "value"}}));
  EXPECT_EQ(urlsHandedOn(), (std::vector<std::string>{"velmo://a", "velmo://b?c=d"}));
}

TEST_F(AppDelegateForwardingTest, TheRealLinkingServiceAnswersTrueForEveryActivityAndKeepsOnlyWebPages) {
  struct Case {
    const char* name;
    std::string type;
    const char* page;
    bool handedOn;
  };
  // Only the web-browsing type with a page is handed on; the type alone, or a page alone, is not.
  const Case cases[] = {
      {"web page", foundation::UserActivityTypeBrowsingWeb, "https://velmo.app/doc", true},
      {"web activity without a page", foundation::UserActivityTypeBrowsingWeb, nullptr, false},
      {"another activity", "app.velmo.reading", "https://velmo.app/doc", false},
  };
  auto delegate = AppDelegate::create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openURLNotices.clear();
    auto activity = std::make_shared<const foundation::UserActivity>(
        foundation::UserActivity{c.type, c.page ? urlFrom(c.page) : nullptr});
    int handlerCalls = 0;
    EXPECT_TRUE(delegate->continueUserActivity(application, activity, [&](const foundation::Array&) { ++handlerCalls; }));
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(urlsHandedOn(), c.handedOn ? std::vector<std::string>{c.page} : std::vector<std::string>{});
  }
}

TEST_F(AppDelegateForwardingTest, OrientationsAreAllFourUntilLockedThenTheLockedMask) {
  auto delegate = AppDelegate::create();
  auto window = ui::Window::create(ui::Rect(0, 0, 100, 100));
  // A null window and a real one get the same answer.
  for (const auto& asked : {std::shared_ptr<ui::Window>(), window}) {
    EXPECT_EQ(delegate->supportedInterfaceOrientations(application, asked), 30u);
    // A null application does not change the answer.
    EXPECT_EQ(delegate->supportedInterfaceOrientations(nullptr, asked), 30u);
  }
  ASSERT_TRUE(modules::OrientationLock::shared().lock(modules::OrientationLock::kLandscapeLeft));
  EXPECT_EQ(delegate->supportedInterfaceOrientations(application, window), 16u);
  // Two bits locked at once are answered as that combined mask, 6 below, with or without a window.
  ASSERT_TRUE(modules::OrientationLock::shared().lock(modules::OrientationLock::kPortrait |
                                                      modules::OrientationLock::kPortraitUpsideDown));
  EXPECT_EQ(delegate->supportedInterfaceOrientations(application, nullptr), 6u);
  modules::OrientationLock::shared().unlock();
  // After unlocking, the answer is the unlocked 30 again.
  EXPECT_EQ(delegate->supportedInterfaceOrientations(application, window), 30u);
}

// A bundle's lock through the script module is what the delegate answers.
TEST_F(AppDelegateForwardingTest, AScriptsLockIsTheMaskAnswered) {
  // The shipped bundle locks with 8 before registering a component that hides the splash screen.
  app::testing::useMainPackage({.shippedBundle = "native.modules.OrientationLock.lock(8);\n"
                                                 "native.registerComponent('VelmoApp', () => {\n"
                                                 "  native.modules.SplashScreen.hide();\n"
                                                 "});\n"});
  auto delegate = AppDelegate::create();
  // Before launch the script has not run, so the lock is not yet set.
  EXPECT_EQ(delegate->supportedInterfaceOrientations(application, nullptr), 30u);
  // The launch is held until the component, which runs after the lock, hides
  // the splash screen.
  ASSERT_TRUE(delegate->didFinishLaunching(application, std::nullopt));
  EXPECT_EQ(delegate->supportedInterfaceOrientations(application, nullptr), 8u);
  // The delegate is released and runUntil is called with an always-true predicate, as the bundle
  // URL tests' TearDown also does.
  delegate.reset();
  app::testing::runUntil([] { return true; });
}

}  // namespace
