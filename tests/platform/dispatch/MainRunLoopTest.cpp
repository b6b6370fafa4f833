/*
 * Tests the shared main run loop of the dispatch layer. Items posted with async or after from any
 * thread run on the main thread, in submission or due order, and nested runFor slices serve the
 * same queue. Stop ends both a slice and the outer run, turn observers run after each served
 * queue, sync runs in place or waits, and captures are released once items run or are discarded.
 * Every test drives the one shared loop instance, and TearDown clears what a test leaves behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"

using namespace std::chrono_literals;

namespace dispatch {
namespace {

class MainRunLoopTest : public ::testing::Test {
 protected:
  // The loop is one process-wide instance, so pending items (such as the hour-long after below)
  // and an unconsumed stop request would otherwise reach the next test.
  void TearDown() override {
    loop.discardPending();
    loop.clearStop();
  }
  MainRunLoop& loop = MainRunLoop::shared();
};

TEST_F(MainRunLoopTest, ServesItemsFromSeveralProducersInSubmissionOrderPerProducer) {
  constexpr int kThreads = 4, kEach = 500;
  std::mutex mutex;
  std::vector<std::pair<int, int>> seen;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        async(mainQueue(), [&, t, i] {
          EXPECT_TRUE(isMainThread());
          std::lock_guard lock(mutex);
          seen.emplace_back(t, i);
        });
      }
    });
  }
  for (auto& p : producers) p.join();
  ASSERT_TRUE(loop.runUntil([&] { return seen.size() == kThreads * kEach; }, 10s));
  // Each entry starts at -1, so the first item seen from every producer must be 0. For example, if
  // producer 2's items arrived as 0 then 2, the check at i = 2 expects 1 and fails. Interleaving
  // between producers is not checked.
  std::vector<int> last(kThreads, -1);
  for (auto [t, i] : seen) {
    EXPECT_EQ(i, last[t] + 1) << "producer " << t << " out of order";
    last[t] = i;
  }
}

TEST_F(MainRunLoopTest, ItemsFromOneThreadRunInSubmissionOrder) {
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i) async(mainQueue(), [&seen, i] { seen.push_back(i); });
  ASSERT_TRUE(loop.runUntil([&] { return seen.size() == 100; }, 5s));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST_F(MainRunLoopTest, NestedRunForServesItemsSubmittedBeforeAndDuringIt) {
  std::vector<std::string> seen;
  bool outerDone = false;
  async(mainQueue(), [&] {
    seen.push_back("outer-start");
    async(mainQueue(), [&] { seen.push_back("during"); });
    std::thread([&] { async(mainQueue(), [&] { seen.push_back("from-thread"); }); }).join();
    // The nested slice serves items while the outer item is still running.
    loop.runFor(100ms);
    seen.push_back("outer-end");
    outerDone = true;
  });
  async(mainQueue(), [&] { seen.push_back("before"); });
  ASSERT_TRUE(loop.runUntil([&] { return outerDone; }, 5s));
  // The outer item runs first. "before" was queued ahead of "during" and "from-thread", which the
  // outer item posted itself, so the nested slice serves all three in that order before
  // "outer-end".
  EXPECT_EQ(seen, (std::vector<std::string>{"outer-start", "before", "during", "from-thread", "outer-end"}));
}

TEST_F(MainRunLoopTest, AfterFiresNoEarlierThanItsDelayAndInDueOrder) {
  std::vector<int> order;
  std::vector<Clock::duration> lateness;
  const auto start = Clock::now();
  auto schedule = [&](int id, Clock::duration delay) {
    after(mainQueue(), delay, [&, id, delay] {
      lateness.push_back(Clock::now() - start - delay);
      order.push_back(id);
    });
  };
  schedule(3, 60ms);
  schedule(1, 20ms);
  schedule(2, 40ms);
  schedule(4, 60ms);  // same moment as 3: runs after it
  // Posted last but due at once, so 0 runs ahead of every delayed item.
  async(mainQueue(), [&] { order.push_back(0); });
  ASSERT_TRUE(loop.runUntil([&] { return order.size() == 5; }, 5s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // No item may run before its delay has passed since start.
  for (auto late : lateness) EXPECT_GE(late, Clock::duration::zero());
}

TEST_F(MainRunLoopTest, ItemsDueAtTheSameMomentRunInSubmissionOrder) {
  // Zero-delay "after" and "async" share one ordering.
  std::vector<int> order;
  for (int i = 0; i < 20; ++i) {
    // Odd i go through a zero-delay after and even i through async. The order 0..19 checked below
    // shows that both share one sequence.
    if (i % 2) after(mainQueue(), 0ms, [&, i] { order.push_back(i); });
    else async(mainQueue(), [&, i] { order.push_back(i); });
  }
  ASSERT_TRUE(loop.runUntil([&] { return order.size() == 20; }, 5s));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(MainRunLoopTest, StopFromAnotherThreadEndsRun) {
  std::atomic<bool> ran{false};
  std::thread stopper([&] {
    async(mainQueue(), [&] { ran = true; });
    std::this_thread::sleep_for(20ms);
    loop.stop();
  });
  // Blocks until the other thread's stop arrives. ran shows that items were served in the
  // meantime.
  loop.run();
  stopper.join();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(loop.stopRequested()) << "run() consumes the stop";
}

TEST_F(MainRunLoopTest, StopInsideNestedSliceEndsTheSliceAndTheOuterRun) {
  bool sliceReturned = false;
  async(mainQueue(), [&] {
    async(mainQueue(), [&] { loop.stop(); });
    loop.runFor(10s);  // would take ten seconds without the stop
    sliceReturned = true;
  });
  loop.run();
  // sliceReturned shows the stop ended the slice, and run returning at all shows the same stop
  // ended the outer run.
  EXPECT_TRUE(sliceReturned);
}

TEST_F(MainRunLoopTest, TurnObserversRunAfterTheQueueIsServed) {
  std::vector<std::string> events;
  auto id = loop.addTurnObserver([&] { events.push_back("observer"); });
  async(mainQueue(), [&] { events.push_back("a"); });
  async(mainQueue(), [&] { events.push_back("b"); });
  // The result is not checked here; if the wait times out, ASSERT_GE below reports it.
  loop.runUntil([&] { return events.size() >= 3; }, 5s);
  loop.removeTurnObserver(id);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], "a");
  EXPECT_EQ(events[1], "b");
  EXPECT_EQ(events[2], "observer");
}

TEST_F(MainRunLoopTest, AnItemThatRepostsItselfDoesNotStarveObservers) {
  int observed = 0, spins = 0;
  auto id = loop.addTurnObserver([&] { ++observed; });
  std::function<void()> spin = [&] {
    ++spins;
    if (observed < 3) async(mainQueue(), spin);
  };
  async(mainQueue(), spin);
  EXPECT_TRUE(loop.runUntil([&] { return observed >= 3; }, 5s));
  loop.removeTurnObserver(id);
  // A turn does not keep serving the reposted item without ever calling the observers.
  EXPECT_LE(spins, observed + 1);
}

TEST_F(MainRunLoopTest, SyncFromMainRunsInPlaceAndFromAnotherThreadWaits) {
  int value = 0;
  // Called on the main thread, the block runs at once: value is 1 without the loop being run.
  mainQueue().sync([&] { value = 1; });
  EXPECT_EQ(value, 1);
  std::atomic<bool> done{false};
  std::thread other([&] {
    mainQueue().sync([&] { value = 2; });
    done = true;
  });
  // The other thread's sync waits until the main loop runs its block, so the loop must be run for
  // done to become true.
  ASSERT_TRUE(loop.runUntil([&] { return done.load(); }, 5s));
  other.join();
  EXPECT_EQ(value, 2);
}

TEST_F(MainRunLoopTest, CapturesAreReleasedAfterRunningAndWhenDiscarded) {
  auto ranToken = std::make_shared<int>(1);
  auto pendingToken = std::make_shared<int>(2);
  std::weak_ptr<int> ran = ranToken, pending = pendingToken;
  async(mainQueue(), [t = std::move(ranToken)] {});
  // Due an hour later, it never runs within the 20 ms slice, so only discardPending releases its
  // capture.
  after(mainQueue(), 1h, [t = std::move(pendingToken)] {});
  loop.runFor(20ms);
  EXPECT_TRUE(ran.expired());
  EXPECT_FALSE(pending.expired());
  loop.discardPending();
  EXPECT_TRUE(pending.expired());
}

TEST_F(MainRunLoopTest, CurrentQueueIsTheMainQueueInsideItems) {
  Queue* seen = nullptr;
  async(mainQueue(), [&] { seen = Queue::current(); });
  loop.runUntil([&] { return seen != nullptr; }, 5s);
  EXPECT_EQ(seen, &mainQueue());
  // Outside any item the current queue is null, even on the main thread.
  EXPECT_EQ(Queue::current(), nullptr);
}

}  // namespace
}  // namespace dispatch
