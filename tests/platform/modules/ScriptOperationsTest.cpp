// The modules as script sees them, run by the real engine on a real bridge.

#include <gtest/gtest.h>

#include <chrono>

#include "platform/modules/BundleUpdater.h"
#include "platform/modules/OrientationLock.h"
#include "platform/modules/SplashScreen.h"
#include "platform/runtime/BridgeDelegate.h"
#include "platform/runtime/ModuleRegistry.h"
#include "platform/ui/Window.h"
#include "tests/platform/modules/ModulesTestSupport.h"
#include "tests/platform/runtime/RuntimeTestSupport.h"
#include "tests/support/LocalHTTPServer.h"

namespace {

using namespace modules::testing;
using velmo::test::BridgeHarness;
using velmo::test::BundleFile;
using velmo::test::ProbeLog;
using velmo::test::runUntil;

// native.modules.MaskProbe.current(): the mask the platform would read now.
class MaskProbe : public runtime::Module {
 public:
  // The only exported operation, current, hands the shared lock's mask to script as a number.
  static std::vector<runtime::ExportedOperation> exportedOperations() {
    return {runtime::exportOperation("current", &MaskProbe::current)};
  }
  double current() { return modules::OrientationLock::shared().currentMask(); }
};

}  // namespace

// Registration makes the module reachable from script as native.modules.MaskProbe.
VELMO_REGISTER_MODULE(MaskProbe);

namespace {

// Adds quotes without escaping, so the text must hold no quote or backslash.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

TEST(ScriptOrientationLockTest, LocksValidMasksRefusesOthersAndUnlocks) {
  // All of these are accepted, in this order; the last, 18, is the mask each refused call below
  // must leave in place.
  const std::vector<int> valid = {2, 4, 8, 16, 6, 24, 10, 30, 18};
  const std::vector<std::string> refused = {"0", "1", "32", "31", "34", "2.5", "-2", "\"2\"", "null",
                                            "undefined", "NaN", "1e300", "[2]"};
  std::string source = "const O = native.modules.OrientationLock, P = native.modules.Probe, "
                       "M = native.modules.MaskProbe;\nP.record(M.current());\n";
  for (int mask : valid) source += "O.lock(" + std::to_string(mask) + "); P.record(M.current());\n";
  for (const auto& bad : refused)
    source += "try { O.lock(" + bad + "); P.record('accepted " + bad +
              "'); } catch (e) { P.record(e.constructor.name + ' ' + M.current()); }\n";
  // An extra argument is refused for its count even though 2 on its own is a valid mask.
  source += "try { O.lock(2, 4); } catch (e) { P.record(e.message); }\n";
  source += "O.unlock(); P.record(M.current());\n";

  // The expected records, in order, are 30 before any lock, then each valid mask, then one
  // "TypeError 18" per refused value, then the arity message, and finally 30 after unlock.
  std::vector<foundation::Value> expected = {30.0};
  for (int mask : valid) expected.push_back(static_cast<double>(mask));
  for (size_t i = 0; i < refused.size(); ++i) expected.push_back("TypeError 18");
  expected.push_back("OrientationLock.lock: expects 1 argument, got 2");
  expected.push_back(30.0);

  BundleFile bundle(source);
  testing::internal::CaptureStderr();
  BridgeHarness harness(bundle.url());
  bool done = ProbeLog::waitFor(expected.size());
  // Capture ends before the assertion so that, on a timeout, the script's errors appear in the
  // failure message.
  std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done) << errors;
  EXPECT_EQ(ProbeLog::values(), expected);
  EXPECT_NE(errors.find("OrientationLock.lock: argument 1 must be a non-zero combination of the orientation "
                        "bits 2, 4, 8 and 16"),
            std::string::npos)
      << errors;
  // The shared lock is left unlocked for whatever test runs next.
  EXPECT_EQ(modules::OrientationLock::shared().currentMask(), 30u);
}

class ScriptSplashScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = ui::Window::create(ui::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
  }
  std::shared_ptr<ui::Window> window;
};

// show() holds the launch until the script's timer calls hide 200 ms later, so both records are
// already there when it returns.
TEST_F(ScriptSplashScreenTest, TheScriptsHideReleasesTheLaunch) {
  BundleFile bundle(R"(
    native.modules.Probe.record("started");
    setTimeout(() => { native.modules.Probe.record("hiding"); native.modules.SplashScreen.hide(); }, 200);
  )");
  BridgeHarness harness(bundle.url());
  modules::SplashScreen::shared().show();
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"started", "hiding"}));
  EXPECT_EQ(modules::SplashScreen::shared().view(), nullptr);
  EXPECT_TRUE(window->subviews().empty());
}

TEST_F(ScriptSplashScreenTest, ABundleThatFailsToLoadReleasesTheLaunch) {
  struct Case {
    const char* name;
    std::optional<std::string> source;  // nothing: no bundle at all
  } cases[] = {
      {"a bundle that throws", "native.modules.Probe.record('ran'); throw new Error('broken');"},
      {"no bundle", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases reuse one identifier; makePackage deletes the earlier case's app.bundle.js, so
    // the second case really has no bundle.
    auto package = makePackage(currentTestIdentifier(), {.shippedBundle = c.source});
    foundation::ApplicationPackage::setMain(package);
    auto delegate = std::make_shared<UpdaterDelegate>();
    velmo::test::NoticeLog notices;
    testing::internal::CaptureStderr();
    auto bridge = runtime::Bridge::create(delegate, std::nullopt);
    modules::SplashScreen::shared().show();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(notices.failed(), 1);
    // A failed load asks the delegate only once.
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_TRUE(window->subviews().empty());
    // Dropping the bridge and its queued main-loop work keeps this case's leftovers out of the
    // next one.
    bridge.reset();
    dispatch::MainRunLoop::shared().discardPending();
  }
  foundation::ApplicationPackage::setMain(nullptr);
}

class ScriptBundleUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // cpp-httplib then serves a single request per connection before closing it.
    server.server().set_keep_alive_max_count(1);
    server.server().Get("/update.js", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(update, "application/javascript");
    });
    server.start();
  }
  void TearDown() override { foundation::ApplicationPackage::setMain(nullptr); }

  // The shipped bundle installs `signature` for the server's update, then
  // restarts when that went well.
  std::string shippedBundle(const std::string& signature) const {
    // The script records "shipped" and then installs. A fulfilled install records its value and
    // restarts; a rejected one records the error's code and message.
    return R"(
      const U = native.modules.BundleUpdater, P = native.modules.Probe;
      P.record("shipped");
      U.install()" + quoted(server.url("/update.js")) + ", " + quoted(signature) + R"()
        .then(v => { P.record("installed " + v); U.restart(); },
              e => P.record("refused " + e.code + ": " + e.message));
    )";
  }

  // The served bytes and the signed bytes are this same string, so a signature made with key
  // verifies against what the server returns.
  const std::string update = R"(native.modules.Probe.record("update");)";
  SigningKey key;
  velmo::test::LocalHTTPServer server;
};

TEST_F(ScriptBundleUpdaterTest, AnInstallThenARestartRunsTheNewBundle) {
  auto package = makePackage(currentTestIdentifier(),
                             {.publicKey = key.publicKeyBase64(), .shippedBundle = shippedBundle(key.signBase64(update))});
  foundation::ApplicationPackage::setMain(package);
  ProbeLog::clear();
  auto delegate = std::make_shared<UpdaterDelegate>();
  auto bridge = runtime::Bridge::create(delegate, std::nullopt);

  // Three records: the shipped bundle ran, install fulfilled with null, and then the restarted
  // bridge ran the update.
  ASSERT_TRUE(ProbeLog::waitFor(3)) << ProbeLog::count();
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"shipped", "installed null", "update"}));
  // The delegate is asked once at the first start and once for the restart.
  EXPECT_EQ(delegate->asked, 2);
  auto record = modules::BundleUpdater::forMainPackage()->store().readRecord();
  ASSERT_TRUE(record);
  // The bridge now loads the file the updater stored for its current record.
  EXPECT_EQ(bridge->bundleURL()->path(), modules::BundleUpdater::forMainPackage()->store().pathOf(*record).string());

  // A later start runs the installed bundle straight away.
  ProbeLog::clear();
  // A reload asks the delegate again, which now names the installed bundle straight away.
  bridge->reload();
  ASSERT_TRUE(ProbeLog::waitFor(1));
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"update"}));
  bridge.reset();
  dispatch::MainRunLoop::shared().discardPending();
}

TEST_F(ScriptBundleUpdaterTest, ARefusedInstallRejectsWithTheReasonAndChangesNothing) {
  SigningKey otherKey;
  struct Case {
    const char* name;
    std::optional<std::string> packageKey;
    std::string signature;
    const char* message;
  } cases[] = {
      {"signed by another key", key.publicKeyBase64(), otherKey.signBase64(update),
       "refused E_BUNDLE_UPDATER: the bundle's signature does not verify against BundleUpdaterPublicKey"},
      {"no key in the package", std::nullopt, key.signBase64(update),
       "refused E_BUNDLE_UPDATER: no BundleUpdaterPublicKey in Info.plist: bundle updates are disabled"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A distinct identifier per case gives each case its own data directory under XDG_DATA_HOME,
    // so no installed record carries over.
    auto package = makePackage(currentTestIdentifier() + "." + std::to_string(index++),
                               {.publicKey = c.packageKey, .shippedBundle = shippedBundle(c.signature)});
    foundation::ApplicationPackage::setMain(package);
    ProbeLog::clear();
    auto delegate = std::make_shared<UpdaterDelegate>();
    auto bridge = runtime::Bridge::create(delegate, std::nullopt);
    ASSERT_TRUE(ProbeLog::waitFor(2));
    EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"shipped", c.message}));
    // No restart followed the refusal, so the delegate was asked only at start.
    EXPECT_EQ(delegate->asked, 1);
    // The refused install left the updater on the package's shipped bundle.
    EXPECT_EQ(modules::BundleUpdater::forMainPackage()->currentBundleURL()->path(),
              package->shippedBundlePath().string());
    bridge.reset();
    dispatch::MainRunLoop::shared().discardPending();
  }
}

}  // namespace
