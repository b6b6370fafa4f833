/*
 * Defines two test modules and checks how the bridge names, registers, creates and calls native
 * modules. Script in each temporary bundle reports results through native.modules.Probe, and the
 * test waits on that log from the main thread. RTCounter is created lazily on the script thread
 * and exposes operations that exercise argument conversion, promises settled from other threads,
 * events and reloads. EagerThing asks for main-queue setup and so is created while the bridge
 * itself is being created. The global counters record how many instances were made and on which
 * thread, and the fixture resets them before each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/BridgeLoad.h"
#include "platform/runtime/ModuleRegistry.h"
#include "platform/runtime/ScriptThread.h"
#include "tests/platform/runtime/RuntimeTestSupport.h"

namespace {

using velmo::test::BridgeHarness;
using velmo::test::BundleFile;
using velmo::test::ProbeLog;
using velmo::test::runUntil;

// Atomics, because the modules write them from the script or main thread while the test thread
// reads them.
std::atomic<int> countersMade{0};
std::atomic<bool> counterMadeOnScriptThread{false};
std::atomic<int> eagerMade{0};
std::atomic<bool> eagerMadeOnMainThread{false};

// Made when script first calls it; its class name loses the "RT" prefix.
class RTCounter : public runtime::Module {
 public:
  // Maps each name script sees to a member function; the error-line test shows that arguments are
  // checked against the parameter types.
  static std::vector<runtime::ExportedOperation> exportedOperations() {
    return {
        runtime::exportOperation("add", &RTCounter::add),
        runtime::exportOperation("describe", &RTCounter::describe),
        runtime::exportOperation("identity", &RTCounter::identity),
        runtime::exportOperation("echo", &RTCounter::echo),
        runtime::exportOperation("later", &RTCounter::later),
        runtime::exportOperation("settleTwice", &RTCounter::settleTwice),
        runtime::exportOperation("tick", &RTCounter::tick),
        runtime::exportOperation("restart", &RTCounter::restart),
    };
  }
  // Only "tick" is accepted by addEventListener; the events test shows "tock" being rejected.
  static std::vector<std::string> supportedEvents() { return {"tick"}; }

  // id_ counts instances across the process since the last SetUp, so the first counter of a test
  // is 1 and the one after a reload is 2.
  RTCounter() : id_(++countersMade) { counterMadeOnScriptThread = !dispatch::isMainThread(); }

  // `b` is an int, so script passing 2.5 is refused as a non-integer.
  double add(double a, int b) { return a + b; }
  foundation::Dictionary describe(const std::string& name) const {
    return {{"name", name}, {"length", static_cast<double>(name.size())}, {"tags", foundation::Array{"a", 1.0}}};
  }
  double identity() const { return id_; }
  // The optional string takes null or undefined as nil; the Value takes anything, and a function
  // becomes null.
  foundation::Value echo(std::optional<std::string> text, foundation::Value anything) {
    return foundation::Array{text ? foundation::Value(*text) : foundation::Value(), anything};
  }
  // Settles from another thread after the call has returned.
  void later(foundation::Value value, bool reject, runtime::Promise promise) {
    // Copies of value and promise keep them alive in the detached thread after the call has
    // returned.
    std::thread([value, reject, promise] {
      if (reject) {
        promise.reject("E_LATER", "refused " + value.asString());
      } else {
        promise.resolve(value);
      }
    }).detach();
  }
  void settleTwice(runtime::Promise promise) {
    // Only the first settlement counts; script sees "once first" and neither the rejection nor
    // "third".
    promise.resolve("first");
    promise.reject("E_SECOND", "second");
    promise.resolve("third");
  }
  // Sends events from another thread, in order.
  void tick(int count) {
    // The shared pointer keeps the module alive for as long as the detached thread is still
    // sending.
    auto self = std::static_pointer_cast<const RTCounter>(shared_from_this());
    std::thread([self, count] {
      // One thread sends the events in sequence, with n running from 1 to count.
      for (int i = 1; i <= count; ++i) self->sendEvent("tick", foundation::Dictionary{{"n", i}});
    }).detach();
  }
  void restart() {
    // Does nothing once the bridge is gone, because the weak reference no longer locks.
    if (auto bridge = this->bridge().lock()) bridge->reload();
  }

 private:
  int id_;
};

// Made on the main queue while the bridge starts; named by its own answer.
class EagerThing : public runtime::Module {
 public:
  // This answer replaces the name derived from the class name, so script sees "Eager".
  static std::string_view moduleName() { return "Eager"; }
  // Asks the bridge to create this module on the main thread while the bridge is being created,
  // instead of when script first calls it.
  static bool requiresMainQueueSetup() { return true; }
  EagerThing() {
    ++eagerMade;
    eagerMadeOnMainThread = dispatch::isMainThread();
  }
};

}  // namespace

// Registered at namespace scope, so both classes are already in the registry before any test makes
// a bridge.
VELMO_REGISTER_MODULE(RTCounter);
VELMO_REGISTER_MODULE(EagerThing);

namespace {

// The counters are process-wide, so each test starts them again from zero.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    countersMade = 0;
    eagerMade = 0;
  }
};

// A leading "RT" is stripped only when an upper-case letter follows it, and the component name
// also drops a trailing "Manager" unless nothing would be left. For example, RTSliderManager gives
// module name SliderManager and component name Slider. A non-empty answer overrides both names.
TEST(ModuleNameTest, PrefixRuleAndComponentNames) {
  struct Case {
    const char* className;
    const char* answer;
    const char* moduleName;
    const char* componentName;
  } cases[] = {
      {"RTCounter", "", "Counter", "Counter"},
      {"PDFViewManager", "", "PDFViewManager", "PDFView"},
      {"RTSliderManager", "", "SliderManager", "Slider"},
      {"RTx", "", "RTx", "RTx"},  // no upper-case letter after the prefix
      {"RT", "", "RT", "RT"},
      {"Manager", "", "Manager", "Manager"},  // nothing would be left
      {"RTLinkingManager", "Linking", "Linking", "Linking"},
  };
  for (const Case& c : cases) {
    runtime::ModuleClass moduleClass;
    moduleClass.className = c.className;
    moduleClass.moduleNameAnswer = c.answer;
    EXPECT_EQ(moduleClass.moduleName(), c.moduleName) << c.className;
    EXPECT_EQ(moduleClass.componentName(), c.componentName) << c.className;
  }
}

TEST(ModuleRegistryTest, ClassesRegisteredWhileTheProgramLoadsAreThereBeforeAnyBridge) {
  std::vector<std::string> names;
  for (const auto& moduleClass : runtime::ModuleRegistry::shared().classes()) names.push_back(moduleClass->className);
  // The runtime's own first, then ours (in link order, which is not ours to fix).
  ASSERT_GE(names.size(), 4u);
  // The runtime's own modules occupy the first two places in the registry.
  EXPECT_EQ(names[0], "ViewManager");
  EXPECT_EQ(names[1], "Linking");
  EXPECT_NE(std::find(names.begin(), names.end(), "RTCounter"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "EagerThing"), names.end());
}

TEST_F(ModuleTest, MainQueueModulesAreMadeOnTheMainThreadBeforeCreationReturnsAndOthersWhenFirstCalled) {
  BundleFile bundle(R"(
    native.modules.Probe.record(typeof native.modules.Eager);
    native.modules.Probe.record(native.modules.Counter.add(2, 3));
  )");
  BridgeHarness harness(bundle.url());
  // The eager module already exists when the harness constructor returns, but no counter exists
  // until script calls one.
  EXPECT_EQ(eagerMade, 1);
  EXPECT_TRUE(eagerMadeOnMainThread);
  EXPECT_EQ(countersMade, 0);
  // The delegate was asked once for the source URL, on the main thread and with this bridge.
  EXPECT_EQ(harness.delegate->timesAsked(), 1);
  EXPECT_FALSE(harness.delegate->askedOffMainThread());
  EXPECT_EQ(harness.delegate->lastBridge(), harness.bridge.get());

  ASSERT_TRUE(ProbeLog::waitFor(2));
  // typeof gives "object" for the eager module, and add(2, 3) returns 5.
  EXPECT_EQ(ProbeLog::values(), (std::vector<foundation::Value>{"object", 5.0}));
  EXPECT_EQ(countersMade, 1);
  // The counter was made at its first call, on the script thread.
  EXPECT_TRUE(counterMadeOnScriptThread);
  EXPECT_EQ(eagerMade, 1);
}

TEST_F(ModuleTest, OneInstancePerLoadAndANewOneAfterAReloadThatAModuleAsksFor) {
  BundleFile bundle(R"(
    const C = native.modules.Counter;
    native.modules.Probe.record(C.identity());
    native.modules.Probe.record(C.identity());
  )");
  BridgeHarness harness(bundle.url());
  ASSERT_TRUE(ProbeLog::waitFor(2));
  // The same id twice shows that both calls reached one instance within a load.
  EXPECT_EQ(ProbeLog::values(), (std::vector<foundation::Value>{1.0, 1.0}));
  auto first = harness.bridge->module<RTCounter>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bridge().lock(), harness.bridge);
  // The module's name is the class name with "RT" stripped.
  EXPECT_EQ(first->name(), "Counter");

  // The module asks its bridge for a reload; the bundle runs again.
  bundle.rewrite(R"(native.modules.Probe.record(native.modules.Counter.identity());)");
  harness.bridge->module<RTCounter>()->restart();  // from the main thread here; script's call is below
  ASSERT_TRUE(ProbeLog::waitFor(3));
  // The reloaded bundle reaches a new instance, whose id is 2.
  EXPECT_EQ(ProbeLog::values().back(), foundation::Value(2.0));
  // Each load asks the delegate for its source URL again and makes the eager module again.
  EXPECT_EQ(harness.delegate->timesAsked(), 2);
  EXPECT_EQ(eagerMade, 2);
  EXPECT_NE(harness.bridge->module<RTCounter>(), first);
}

TEST_F(ModuleTest, ScriptCanAskForAReloadThroughAModule) {
  BundleFile bundle(R"(
    native.modules.Probe.record("run");
    if (native.modules.Counter.identity() === 1) native.modules.Counter.restart();
  )");
  BridgeHarness harness(bundle.url());
  ASSERT_TRUE(ProbeLog::waitFor(2));
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"run", "run"}));
  // The first load ended before it could be announced; the second one is.
  EXPECT_TRUE(runUntil([&] { return harness.notices.loaded() == 1; }));
  EXPECT_EQ(harness.notices.failed(), 0);
  EXPECT_EQ(harness.delegate->timesAsked(), 2);
  // Each of the two loads made its own counter.
  EXPECT_EQ(countersMade, 2);
}

TEST_F(ModuleTest, ArgumentsAreConvertedAndResultsComeBackAsValues) {
  BundleFile bundle(R"(
    const C = native.modules.Counter, P = native.modules.Probe;
    P.record(C.add(1.5, 2));
    const d = C.describe("hello");
    P.record(d.name + "/" + d.length + "/" + JSON.stringify(d.tags));
    P.record(JSON.stringify(C.echo(null, {a: [1, "x", null]})));
    P.record(JSON.stringify(C.echo(undefined)));
    P.record(JSON.stringify(C.echo("t", () => 1)));
    P.record(typeof C.echo.call);
  )");
  BridgeHarness harness(bundle.url());
  ASSERT_TRUE(ProbeLog::waitFor(6));
  // 1.5 + 2 gives 3.5, and "hello" has length 5. echo(undefined) still gets two slots because its
  // missing second argument becomes null.
  EXPECT_EQ(ProbeLog::values(), (std::vector<foundation::Value>{
                                    3.5,
                                    "hello/5/[\"a\",1]",
                                    "[null,{\"a\":[1,\"x\",null]}]",
                                    "[null,null]",
                                    "[\"t\",null]",  // a function is no value
                                    "function",
                                }));
}

// Too many arguments are refused by count, while missing ones are checked as undefined: add(1)
// fails on argument 2. true is not coerced to a number. later(1) fails on its boolean, and its
// Promise parameter takes no script argument.
TEST_F(ModuleTest, WrongArgumentsThrowInScriptAndPrintAnErrorLine) {
  BundleFile bundle(R"(
    const C = native.modules.Counter, P = native.modules.Probe;
    for (const args of [["x", 1], [1, 2.5], [1, 2, 3], [1], [true, 1]]) {
      try { C.add(...args); P.record("no exception"); }
      catch (e) { P.record(e.constructor.name + ": " + e.message); }
    }
    try { C.later(1); } catch (e) { P.record(e.message); }
    P.record("still running");
  )");
  // Each refused call also prints a "runtime: " line to stderr, which is captured here and checked
  // at the end.
  testing::internal::CaptureStderr();
  BridgeHarness harness(bundle.url());
  ASSERT_TRUE(ProbeLog::waitFor(7));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{
                                     "TypeError: Counter.add: argument 1 must be a number",
                                     "TypeError: Counter.add: argument 2 must be an integer",
                                     "TypeError: Counter.add: expects 2 arguments, got 3",
                                     "TypeError: Counter.add: argument 2 must be an integer",
                                     "TypeError: Counter.add: argument 1 must be a number",
                                     "Counter.later: argument 2 must be a boolean",
                                     "still running",
                                 }));
  EXPECT_NE(errors.find("runtime: Counter.add: argument 1 must be a number\n"), std::string::npos) << errors;
  EXPECT_NE(errors.find("runtime: Counter.later: argument 2 must be a boolean\n"), std::string::npos) << errors;
}

TEST_F(ModuleTest, PromisesSettleFromAnotherThreadAfterTheCallReturned) {
  BundleFile bundle(R"(
    const C = native.modules.Counter, P = native.modules.Probe;
    const p = C.later("yes", false);
    P.record(p instanceof Promise ? "promise" : "not a promise");
    p.then(v => P.record("resolved " + v));
    C.later("no", true).catch(e => P.record("rejected " + e.code + " " + e.message + " " + (e instanceof Error)));
    C.settleTwice().then(v => P.record("once " + v), e => P.record("wrongly rejected"));
  )");
  BridgeHarness harness(bundle.url());
  ASSERT_TRUE(ProbeLog::waitFor(4));
  auto strings = ProbeLog::strings();
  // "promise" is recorded synchronously; the three settlements can arrive in any order, so only
  // the rest is sorted.
  EXPECT_EQ(strings[0], "promise");
  std::sort(strings.begin() + 1, strings.end());
  // The rejection carries the code and message given to reject and is an Error.
  EXPECT_EQ(strings, (std::vector<std::string>{"promise", "once first", "rejected E_LATER refused no true",
                                               "resolved yes"}));
}

// Both bad registrations throw before tick(3) runs, so their messages come first. After a3,
// listener A removes itself and asks for one more tick, which only B receives as "b1". The timeout
// then adds "done", which the test waits for.
TEST_F(ModuleTest, EventsReachListenersInOrderUntilRemoved) {
  BundleFile bundle(R"(
    const C = native.modules.Counter, P = native.modules.Probe;
    const sub = C.addEventListener("tick", e => {
      P.record("a" + e.n);
      if (e.n === 3) { sub.remove(); C.tick(1); setTimeout(() => P.record("done"), 50); }
    });
    C.addEventListener("tick", e => P.record("b" + e.n));
    for (const bad of [["tock", () => {}], ["tick", 5]]) {
      try { C.addEventListener(...bad); } catch (e) { P.record(e.message); }
    }
    C.tick(3);
  )");
  testing::internal::CaptureStderr();
  BridgeHarness harness(bundle.url());
  ASSERT_TRUE(runUntil([] {
    auto s = ProbeLog::strings();
    return !s.empty() && s.back() == "done";
  }));
  // Discards the lines printed for the bad registrations.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{
                                     "Counter.addEventListener: argument 1 must be one of the module's events",
                                     "Counter.addEventListener: argument 2 must be a function",
                                     "a1", "b1", "a2", "b2", "a3", "b3", "b1", "done",
                                 }));
}

TEST_F(ModuleTest, ASettlementAfterTheLoadEndedDoesNothing) {
  BundleFile bundle(R"(native.modules.Probe.record("ran");)");
  std::optional<runtime::Promise> kept;
  {
    BridgeHarness harness(bundle.url());
    ASSERT_TRUE(ProbeLog::waitFor(1));
    auto load = harness.bridge->currentLoad();
    // The promise is built on the load's script thread with id 1 and outlives the harness that
    // owned the bridge.
    kept.emplace(load->scriptThread(), 1);
  }
  // Settling after the bridge has ended causes no failure and still marks the promise settled.
  kept->resolve("too late");
  EXPECT_TRUE(kept->isSettled());
}

}  // namespace
