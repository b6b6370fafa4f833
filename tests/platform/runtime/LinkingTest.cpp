#include <gtest/gtest.h>

#include "platform/runtime/Linking.h"
#include "platform/ui/ApplicationDelegate.h"
#include "tests/platform/runtime/RuntimeTestSupport.h"

namespace {

using namespace velmo::test;

std::shared_ptr<foundation::URL> url(const char* text) {
  // Dereferences the parse result, so `text` must be a URL that parses.
  return std::make_shared<foundation::URL>(*foundation::URL::parse(text));
}

bool recorded(const std::string& s) {
  auto strings = ProbeLog::strings();
  // True only when `s` was recorded exactly, as one of the string values in the probe log.
  return std::find(strings.begin(), strings.end(), s) != strings.end();
}

TEST(RuntimeLinkingTest, OpenedURLsAndWebActivitiesReachTheUrlListeners) {
  // The launch URL travels as an opaque object under the application's launch-options key.
  foundation::Dictionary options{{ui::ApplicationLaunchOptionsURLKey, foundation::Value::object(url("velmo://launch"))}};
  BridgeHarness harness(fixtureBundle("linking.js"), options);
  // Delivery is asynchronous, so the main loop runs until script has reported the initial URL.
  ASSERT_TRUE(runUntil([] { return recorded("initial velmo://launch"); }));

  bool restorationCalled = false;
  foundation::RestorationHandler restoration = [&](const foundation::Array&) { restorationCalled = true; };
  auto activity = [](std::string type, std::shared_ptr<foundation::URL> page) {
    return std::make_shared<const foundation::UserActivity>(foundation::UserActivity{std::move(type), std::move(page)});
  };
  EXPECT_TRUE(runtime::Linking::openURL(nullptr, url("velmo://open/1"), foundation::Dictionary{{"k", "v"}}));
  EXPECT_TRUE(runtime::Linking::openURL(nullptr, url("velmo://open/2"), std::nullopt));
  EXPECT_TRUE(runtime::Linking::continueUserActivity(
      nullptr, activity(foundation::UserActivityTypeBrowsingWeb, url("https://velmo.example/page")), restoration));
  // openURL and continueUserActivity return true even for activities that leave no trace in the
  // log, such as this one and the next.
  EXPECT_TRUE(runtime::Linking::continueUserActivity(nullptr, activity("com.example.other", url("https://velmo.example/no")),
                                                     restoration));
  EXPECT_TRUE(runtime::Linking::continueUserActivity(nullptr, activity(foundation::UserActivityTypeBrowsingWeb, nullptr),
                                                     restoration));
  EXPECT_TRUE(runtime::Linking::openURL(nullptr, url("velmo://open/stop"), std::nullopt));
  EXPECT_TRUE(runtime::Linking::openURL(nullptr, url("velmo://open/after"), std::nullopt));
  // Waits for the last expected entry, since all deliveries arrive asynchronously.
  ASSERT_TRUE(runUntil([] { return recorded("B velmo://open/after"); }));
  // The restoration handler is never called, whatever the activity.
  EXPECT_FALSE(restorationCalled);
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{
                                     "initial velmo://launch",
                                     "A velmo://open/1", "B velmo://open/1",
                                     "A velmo://open/2", "B velmo://open/2",
                                     "A https://velmo.example/page", "B https://velmo.example/page",
                                     "A velmo://open/stop", "B velmo://open/stop",
                                     "B velmo://open/after",
                                 }));
}

TEST(RuntimeLinkingTest, TheInitialURLIsNullWithoutOne) {
  // Both having no options and having options without the launch URL key must give a null initial
  // URL; each harness clears the probe log when it starts.
  for (const auto& options : {std::optional<foundation::Dictionary>(), std::optional(foundation::Dictionary{{"other", 1}})}) {
    BridgeHarness harness(fixtureBundle("linking.js"), options);
    ASSERT_TRUE(runUntil([] { return recorded("initial null"); }));
  }
}

}  // namespace
