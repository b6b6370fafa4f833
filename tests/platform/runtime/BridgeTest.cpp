/*
 * Starts runtime::Bridge objects through BridgeHarness on bundles from temporary files or a local
 * HTTP server. The tests then check the loaded and failed notices, the line logged to stderr, how
 * the delegate is held and asked for URLs, reloads from other threads, byte-exact script text, and
 * delegate-supplied text. ProbeLog collects what script records, and runUntil or waitFor keeps the
 * main run loop going until a condition holds.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Bridge.h"
#include "platform/runtime/RootView.h"
#include "platform/runtime/RuntimeNotifications.h"
#include "tests/platform/runtime/RuntimeTestSupport.h"
#include "tests/support/LocalHTTPServer.h"

namespace {

using namespace velmo::test;

// Registers App so that starting it records exactly one probe string; the HTTP route and several
// file bundles serve this text.
const char* const appBundle = R"(
  native.registerComponent("App", (root, props) => native.modules.Probe.record("App started"));
)";

class RuntimeBridgeTest : public ::testing::Test {
 protected:
  RuntimeBridgeTest() {
    server_.server().Get("/bundle.js", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(appBundle, "application/javascript");
    });
    server_.server().Get("/missing.js", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("not here", "text/plain");
    });
    // One request per connection, so that stopping the server waits for no idle connection.
    server_.server().set_keep_alive_max_count(1);
    server_.start();
  }
  velmo::test::LocalHTTPServer server_;
};

TEST_F(RuntimeBridgeTest, EachKindOfLoadFailurePostsOneFailureNoticeOnTheMainThread) {
  // An empty bundle file whose path, with ".gone" appended, is the file URL for the unreadable
  // case.
  BundleFile missingDirectory("");
  struct Case {
    std::string name;
    std::optional<std::string> source;  // a bundle file with this text; none: `url` below
    std::optional<foundation::URL> url;
    // A prefix: the single error string must start with it, and stderr must contain it after
    // "runtime: the bundle failed to load: ".
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no URL", std::nullopt, std::nullopt, "the bridge's delegate gave no bundle URL"},
      {"unreadable", std::nullopt, foundation::URL::fileURLWithPath(missingDirectory.path().string() + ".gone"),
       "the bundle cannot be read: "},
      {"syntax error", "native.registerComponent('App', () => {);", std::nullopt, "the bundle does not parse: SyntaxError"},
      {"throws", "native.registerComponent('App', () => {});\nthrow new Error('boom');", std::nullopt,
       "the bundle threw while it was evaluated: Error: boom (file://"},
      // It parses: the syntax error comes from code it runs.
      {"throws a syntax error", "native.registerComponent('App', () => {});\nnew Function('(');", std::nullopt,
       "the bundle threw while it was evaluated: SyntaxError"},
      {"no component", "native.registerComponent('Other', () => {});", std::nullopt,
       "no component is registered under the name App"},
      {"component throws", "native.registerComponent('App', () => { null.x; });", std::nullopt,
       "the component App threw while it started: TypeError"},
      {"HTTP 404", std::nullopt, foundation::URL::parse(server_.url("/missing.js")),
       "the bundle cannot be downloaded from " + server_.url("/missing.js") + ": the server answered 404"},
      {"other scheme", std::nullopt, foundation::URL::parse("ftp://example.com/bundle.js"),
       "the bundle URL ftp://example.com/bundle.js is neither a file nor an http(s) URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // When a case has source text, the bundle file's URL is used and c.url is ignored.
    std::optional<BundleFile> file;
    if (c.source) file.emplace(*c.source);
    // Capture starts before the harness exists so that the failure line logged during loading is
    // caught.
    testing::internal::CaptureStderr();
    BridgeHarness harness(file ? std::optional(file->url()) : c.url);
    auto root = runtime::RootView::create(harness.bridge, "App", std::nullopt);
    // Observing from after creation returns is early enough.
    NoticeLog lateObserver;
    // The first notice of the load; without it the rest of this case is skipped.
    ASSERT_TRUE(harness.notices.waitForAny());
    // Nothing more comes for this load.
    dispatch::MainRunLoop::shared().runFor(std::chrono::milliseconds(50));
    // Ends the capture begun for this case so that the next case can start its own.
    const std::string errors = testing::internal::GetCapturedStderr();
    // Together with the 50 ms wait above, these counts show exactly one failure and no load for
    // this URL.
    EXPECT_EQ(harness.notices.failed(), 1);
    EXPECT_EQ(harness.notices.loaded(), 0);
    // An observer made only after RootView::create returned still sees the failure, so the notice
    // is posted later than that.
    EXPECT_EQ(lateObserver.failed(), 1);
    EXPECT_FALSE(harness.notices.postedOffMainThread());
    EXPECT_EQ(harness.notices.lastBridge(), harness.bridge);
    ASSERT_EQ(harness.notices.errors().size(), 1u);
    // rfind(reason, 0) == 0 is a prefix test, e.g. "the bundle does not parse: SyntaxError: ..."
    // passes for the reason "the bundle does not parse: SyntaxError".
    EXPECT_EQ(harness.notices.errors()[0].rfind(c.reason, 0), 0u) << harness.notices.errors()[0];
    EXPECT_NE(errors.find("runtime: the bundle failed to load: " + c.reason), std::string::npos) << errors;
    root.reset();
  }
}

// The HTTP path succeeds: a single load notice, the component started once, and bundleURL reports
// the URL it was given.
TEST_F(RuntimeBridgeTest, ABundleOverHTTPLoadsAndStartsItsComponent) {
  BridgeHarness harness(foundation::URL::parse(server_.url("/bundle.js")));
  auto root = runtime::RootView::create(harness.bridge, "App", std::nullopt);
  ASSERT_TRUE(harness.notices.waitForAny());
  EXPECT_EQ(harness.notices.loaded(), 1);
  EXPECT_EQ(harness.notices.failed(), 0);
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"App started"}));
  EXPECT_EQ(harness.bridge->bundleURL(), foundation::URL::parse(server_.url("/bundle.js")));
}

// Loading completes with no root view and starts nothing; each root view created afterwards starts
// App straight away, and loaded() staying at 1 shows that no second load happened.
TEST_F(RuntimeBridgeTest, ABundleWithoutRootViewsLoadsAndALateRootViewStartsAtOnce) {
  BundleFile bundle(appBundle);
  BridgeHarness harness(bundle.url());
  ASSERT_TRUE(harness.notices.waitForAny());
  EXPECT_EQ(harness.notices.loaded(), 1);
  EXPECT_EQ(ProbeLog::count(), 0u);
  auto root = runtime::RootView::create(harness.bridge, "App", std::nullopt);
  ASSERT_TRUE(ProbeLog::waitFor(1));
  auto second = runtime::RootView::create(harness.bridge, "App", std::nullopt);
  ASSERT_TRUE(ProbeLog::waitFor(2));
  EXPECT_EQ(harness.notices.loaded(), 1);
}

// The launch options are compared after the caller's dictionary changes, and the delegate expires
// once the harness drops it, so the bridge holds no strong reference to it.
TEST_F(RuntimeBridgeTest, TheBridgeKeepsItsDelegateWeaklyAndItsOwnCopyOfTheLaunchOptions) {
  BundleFile bundle(appBundle);
  foundation::Dictionary options{{"key", "value"}};
  BridgeHarness harness(bundle.url(), options);
  options["key"] = "changed";
  EXPECT_EQ(harness.bridge->launchOptions(), (foundation::Dictionary{{"key", "value"}}));
  EXPECT_EQ(harness.bridge->delegate().lock(), harness.delegate);
  ASSERT_TRUE(harness.notices.waitForAny());

  std::weak_ptr<velmo::test::TestDelegate> weak = harness.delegate;
  harness.delegate.reset();
  EXPECT_TRUE(weak.expired());
  // With the delegate gone, a reload has no URL to load.
  testing::internal::CaptureStderr();
  // The reload fails with the no-URL reason because the delegate has expired.
  harness.bridge->reload();
  ASSERT_TRUE(runUntil([&] { return harness.notices.failed() == 1; }));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(harness.notices.errors(), (std::vector<std::string>{"the bridge's delegate gave no bundle URL"}));

  // A harness given no options leaves launchOptions empty rather than an empty dictionary.
  BridgeHarness without(bundle.url());
  EXPECT_EQ(without.bridge->launchOptions(), std::nullopt);
}

// A reload made from another thread still asks the delegate on the main thread, two asks in total,
// and runs the new file's component.
TEST_F(RuntimeBridgeTest, AReloadAsksForTheURLAgainOnTheMainThreadAndLoadsTheNewBundle) {
  BundleFile first(R"(native.registerComponent("App", () => native.modules.Probe.record("first"));)");
  BundleFile second(R"(native.registerComponent("App", () => native.modules.Probe.record("second"));)");
  BridgeHarness harness(first.url());
  auto root = runtime::RootView::create(harness.bridge, "App", std::nullopt);
  ASSERT_TRUE(runUntil([&] { return harness.notices.loaded() == 1; }));
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"first"}));
  harness.delegate->setURL(second.url());
  // From another thread, as a module on the script thread would.
  std::thread([bridge = harness.bridge] { bridge->reload(); }).join();
  ASSERT_TRUE(ProbeLog::waitFor(2));
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"first", "second"}));
  // One ask for the first load and one for the reload.
  EXPECT_EQ(harness.delegate->timesAsked(), 2);
  EXPECT_FALSE(harness.delegate->askedOffMainThread());
  EXPECT_EQ(harness.bridge->bundleURL(), second.url());
  ASSERT_TRUE(runUntil([&] { return harness.notices.loaded() == 2; }));
}

// The text is handed to the engine in one of two ways (as it is when plain
// ASCII, converted otherwise); both must run every byte as written.
TEST_F(RuntimeBridgeTest, TheBundleRunsAsWrittenWhateverItsCharacters) {
  // The last case expects the byte that is not UTF-8 back as a three-byte replacement sequence,
  // while every other case comes back byte for byte.
  struct Case {
    const char* name;
    std::string literal;   // inside a script string literal
    std::string recorded;  // what script then records
  } cases[] = {
      {"plain ASCII", "plain", "plain"},
      {"accents, a euro sign and an emoji", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a NUL byte, with code after it", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a byte that is not UTF-8", "x\xFFy", "x\xEF\xBF\xBDy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case waits for exactly two entries, so entries from earlier cases must not remain.
    ProbeLog::clear();
    // The 'end' record after the literal shows that code after a NUL byte still runs.
    BundleFile bundle("native.modules.Probe.record('" + c.literal + "');\nnative.modules.Probe.record('end');\n");
    BridgeHarness harness(bundle.url());
    ASSERT_TRUE(ProbeLog::waitFor(2));
    EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{c.recorded, "end"}));
  }
}

// A delegate that has read and checked the bundle hands over its bytes; the
// runtime runs those, whatever the URL names by then.
TEST_F(RuntimeBridgeTest, CheckedTextFromTheDelegateRunsInsteadOfWhatTheURLNames) {
  // Returns the URL that sourceURL gives together with the text held in checked, so the runtime is
  // handed bytes that differ from the file on disk.
  class CheckingDelegate : public TestDelegate {
   public:
    using TestDelegate::TestDelegate;
    std::optional<runtime::BundleLocation> bundleLocation(runtime::Bridge& bridge) override {
      auto url = sourceURL(bridge);
      // With no URL there is nothing to load, as with the plain delegate.
      if (!url) return std::nullopt;
      return runtime::BundleLocation{*url, std::make_shared<const std::string>(checked)};
    }
    std::string checked = "native.modules.Probe.record('checked');";
  };
  BundleFile onDisk("native.modules.Probe.record('on disk');");
  ProbeLog::clear();
  auto delegate = std::make_shared<CheckingDelegate>(onDisk.url());
  NoticeLog notices;
  // The bridge is made without the harness; notices exists first so that it sees this load.
  auto bridge = runtime::Bridge::create(delegate, std::nullopt);
  ASSERT_TRUE(ProbeLog::waitFor(1));
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"checked"}));
  // The URL reported is still the file's, even though its text never ran.
  EXPECT_EQ(bridge->bundleURL(), onDisk.url());
  ASSERT_TRUE(runUntil([&] { return notices.loaded() == 1; }));

  // Checked text that fails reports the URL it came from.
  delegate->checked = "throw new Error('checked but broken');";
  testing::internal::CaptureStderr();
  // The reload asks bundleLocation again and so picks up the new, throwing text.
  bridge->reload();
  ASSERT_TRUE(runUntil([&] { return notices.failed() == 1; }));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("the bundle threw while it was evaluated: Error: checked but broken (" +
                        onDisk.url().absoluteString()),
            std::string::npos)
      << errors;
  // Still one entry: the broken text throws before recording anything.
  EXPECT_EQ(ProbeLog::count(), 1u);
  bridge.reset();
  // Drops any main-loop work still queued after the bridge is gone, so none of it runs during a
  // later test.
  dispatch::MainRunLoop::shared().discardPending();
}

}  // namespace
