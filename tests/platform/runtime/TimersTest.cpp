/*
 * Loads scripts through a BridgeHarness and checks the order of what they record through the Probe
 * module. Synchronous code runs first, then microtasks, then timers by due time. The tests also
 * cover intervals, cancelled timers, extra arguments and errors. A second test shows that timers
 * still pending when a load ends never fire.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/platform/runtime/RuntimeTestSupport.h"

namespace {

using namespace velmo::test;

// Returns strings.size() when s is absent, so a missing entry counts as later than every present
// one.
size_t indexOf(const std::vector<std::string>& strings, const std::string& s) {
  return std::find(strings.begin(), strings.end(), s) - strings.begin();
}

bool recorded(const std::string& s) {
  auto strings = ProbeLog::strings();
  return indexOf(strings, s) < strings.size();
}

TEST(RuntimeTimersTest, TimeoutsIntervalsAndPromisesRunOnTheScriptThreadInOrder) {
  BundleFile bundle(R"(
    const P = native.modules.Probe;
    P.record("sync 1");
    setTimeout(() => P.record("timeout 40"), 40);
    setTimeout((a, b) => P.record("timeout 0 " + a + b), 0, "x", "y");
    setTimeout(() => P.record("timeout 0 second"), 0);
    Promise.resolve().then(() => P.record("microtask"));
    clearTimeout(setTimeout(() => P.record("cancelled"), 1));
    let n = 0;
    const interval = setInterval(() => {
      P.record("interval " + ++n);
      if (n === 3) { clearInterval(interval); setTimeout(() => P.record("end"), 20); }
    }, 1);
    setTimeout(() => { throw new Error("timer boom"); }, 2);
    setTimeout(() => P.record("after the throw"), 3);
    new Promise(resolve => setTimeout(resolve, 5, "v")).then(v => P.record("resolved by a timer " + v));
    try { setTimeout("code", 1); } catch (e) { P.record(e.constructor.name); }
    P.record("sync 2");
  )");
  // Capture starts before the harness exists, so errors printed while the bundle loads are caught
  // too.
  testing::internal::CaptureStderr();
  BridgeHarness harness(bundle.url());
  ASSERT_TRUE(runUntil([] { return recorded("end") && recorded("after the throw") && recorded("timeout 40") &&
                                   recorded("resolved by a timer v"); }));
  const std::string errors = testing::internal::GetCapturedStderr();
  const auto s = ProbeLog::strings();
  ASSERT_GE(s.size(), 4u);
  // setTimeout with a string throws a TypeError at once, so it is recorded before sync 2. The
  // microtask runs before any timer, even the 0 ms ones.
  EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + 4),
            (std::vector<std::string>{"sync 1", "TypeError", "sync 2", "microtask"}));
  EXPECT_LT(indexOf(s, "timeout 0 xy"), indexOf(s, "timeout 0 second"));
  EXPECT_LT(indexOf(s, "timeout 0 second"), indexOf(s, "timeout 40"));
  EXPECT_LT(indexOf(s, "interval 1"), indexOf(s, "interval 2"));
  EXPECT_LT(indexOf(s, "interval 2"), indexOf(s, "interval 3"));
  EXPECT_LT(indexOf(s, "interval 3"), indexOf(s, "end"));
  // clearInterval at n === 3 stops the interval, and the timeout cancelled right after its
  // creation never ran.
  EXPECT_FALSE(recorded("interval 4"));
  EXPECT_FALSE(recorded("cancelled"));
  // A throwing timer is reported on stderr, and the timer due one millisecond later still runs.
  EXPECT_NE(errors.find("runtime: uncaught exception in a timer: Error: timer boom"), std::string::npos) << errors;
  EXPECT_NE(errors.find("runtime: setTimeout: the callback is not a function"), std::string::npos) << errors;
}

TEST(RuntimeTimersTest, PendingTimersEndWithTheLoad) {
  BundleFile bundle(R"(
    native.modules.Probe.record("started");
    setTimeout(() => native.modules.Probe.record("too late"), 200);
    setInterval(() => {}, 1);
  )");
  {
    BridgeHarness harness(bundle.url());
    // Leaving this scope ends the load while the 200 ms timeout and the 1 ms interval are still
    // pending.
    ASSERT_TRUE(ProbeLog::waitFor(1));
  }
  // The load has ended (and with it the context); give the old timer its time.
  dispatch::MainRunLoop::shared().runFor(std::chrono::milliseconds(300));
  // By 300 ms the timeout would have fired if it had outlived its context.
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"started"}));
}

}  // namespace
