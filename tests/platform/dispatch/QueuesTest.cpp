#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "tests/support/DripServer.h"

using namespace std::chrono_literals;

namespace dispatch {
namespace {

// Waits for a count to be reached, without sleeping and hoping.
class Latch {
 public:
  explicit Latch(int count) : count_(count) {}
  void arrive() {
    std::lock_guard lock(mutex_);
    if (--count_ <= 0) reached_.notify_all();
  }
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return reached_.wait_for(lock, timeout, [this] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable reached_;
  int count_;
};

TEST(GlobalQueueTest, RunsItemsOfOneQueueInParallel) {
  // Two items that each wait for the other can only finish if they overlap.
  Latch bothStarted(2), finished(2);
  for (int i = 0; i < 2; ++i) {
    async(globalQueue(QualityOfService::UserInitiated), [&] {
      bothStarted.arrive();
      EXPECT_TRUE(bothStarted.wait(5s));
      EXPECT_FALSE(isMainThread());
      finished.arrive();
    });
  }
  EXPECT_TRUE(finished.wait(10s));
}

TEST(GlobalQueueTest, CurrentQueueIsTheGlobalQueueOfTheClass) {
  std::promise<Queue*> seen;
  Queue& queue = globalQueue(QualityOfService::Utility);
  async(queue, [&] { seen.set_value(Queue::current()); });
  EXPECT_EQ(seen.get_future().get(), &queue);
}

TEST(GlobalQueueTest, AfterRunsOnTheGlobalQueueNoEarlierThanItsDelay) {
  std::promise<std::pair<Queue*, Clock::duration>> seen;
  Queue& queue = globalQueue(QualityOfService::Background);
  auto start = Clock::now();
  after(queue, 30ms, [&] { seen.set_value({Queue::current(), Clock::now() - start}); });
  auto [current, elapsed] = seen.get_future().get();
  EXPECT_EQ(current, &queue);
  EXPECT_GE(elapsed, 30ms);
}

TEST(GlobalQueueTest, CapturesAreReleasedAfterRunning) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak = token;
  Latch ran(1);
  async(globalQueue(QualityOfService::Default), [t = std::move(token), &ran] { ran.arrive(); });
  ASSERT_TRUE(ran.wait(5s));
  // The worker drops the item right after running it; wait for that.
  auto deadline = Clock::now() + 5s;
  while (!weak.expired() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(weak.expired());
}

// Polls `done` until it holds or `timeout` passes; for states no one signals.
bool eventually(const std::function<bool()>& done, Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::size_t threadsInProcess() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST(GlobalQueueTest, ItemsBlockedOnASlowServerDoNotHoldUpAShortItemOnAnyGlobalQueue) {
  constexpr int kBlocked = 32;
  auto server = std::make_unique<velmo::test::DripServer>();
  const int port = server->port();
  auto blockedEnded = std::make_shared<Latch>(kBlocked);
  for (int i = 0; i < kBlocked; ++i) {
    async(globalQueue(QualityOfService::UserInitiated), [port, blockedEnded] {
      velmo::test::DripServer::readUntilClosed(port);
      blockedEnded->arrive();
    });
  }

  // Right behind them, one short item on every global queue. Shared state:
  // on failure the items may run after the test has returned.
  const std::vector<QualityOfService> classes{QualityOfService::UserInteractive, QualityOfService::UserInitiated,
                                              QualityOfService::Default, QualityOfService::Utility,
                                              QualityOfService::Background};
  std::vector<std::future<Clock::duration>> delays;
  for (auto qos : classes) {
    auto delay = std::make_shared<std::promise<Clock::duration>>();
    delays.push_back(delay->get_future());
    async(globalQueue(qos), [delay, submitted = Clock::now()] { delay->set_value(Clock::now() - submitted); });
  }
  for (std::size_t i = 0; i < classes.size(); ++i) {
    SCOPED_TRACE("class " + std::to_string(i));
    ASSERT_EQ(delays[i].wait_for(10s), std::future_status::ready) << "the short item was starved";
    // The goal is 100 ms (see the dispatch benchmark); a shared machine gets
    // a generous margin here.
    EXPECT_LT(delays[i].get(), 2s);
  }
  // Every blocked item runs at the same time: the pool grew to hold them.
  EXPECT_TRUE(eventually([&] { return server->connectionCount() == kBlocked; }, 20s))
      << server->connectionCount() << " of " << kBlocked << " blocked items got a thread";

  server.reset();  // the drips end, and with them the blocked items
  EXPECT_TRUE(blockedEnded->wait(30s));
}

TEST(GlobalQueueTest, ThePoolGrowsToSixtyFourThreadsAtMostAndTheAddedOnesLeaveWhenIdle) {
  globalQueue(QualityOfService::Default).sync([] {});  // the pool's base threads exist
  const auto threadsBefore = threadsInProcess();
  const unsigned base = std::max(4u, std::thread::hardware_concurrency());

  constexpr int kItems = 100, kCeiling = 64;
  struct Shared {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> started{0};
    Latch ended{kItems};
  };
  auto shared = std::make_shared<Shared>();
  for (int i = 0; i < kItems; ++i) {
    async(globalQueue(QualityOfService::Default), [shared] {
      shared->started.fetch_add(1);
      shared->gate.wait();
      shared->ended.arrive();
    });
  }
  EXPECT_TRUE(eventually([&] { return shared->started.load() >= kCeiling; }, 20s)) << shared->started.load();
  // Ten times the stall after which the pool adds a thread: time enough to
  // pass the ceiling if it could.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(shared->started.load(), kCeiling);
  EXPECT_LE(threadsInProcess(), threadsBefore + (kCeiling - base));

  shared->release.set_value();
  ASSERT_TRUE(shared->ended.wait(30s));
  EXPECT_TRUE(eventually([&] { return threadsInProcess() <= threadsBefore; }, 30s))
      << threadsInProcess() << " threads, " << threadsBefore << " before the blocked items";
}

TEST(SerialQueueTest, NeverOverlapsAndKeepsSubmissionOrder) {
  auto queue = SerialQueue::create("test.serial");
  std::atomic<int> running{0};
  std::vector<int> order;  // touched only by the queue's items
  Latch done(200);
  std::vector<std::thread> producers;
  for (int t = 0; t < 2; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        queue->async([&, t, i] {
          EXPECT_EQ(running.fetch_add(1), 0) << "two items at once";
          if (t == 0) order.push_back(i);
          std::this_thread::yield();
          running.fetch_sub(1);
          done.arrive();
        });
      }
    });
  }
  for (auto& p : producers) p.join();
  ASSERT_TRUE(done.wait(10s));
  queue->sync([] {});
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueueTest, RunsOffTheMainThreadWithItselfAsCurrentQueue) {
  auto queue = SerialQueue::create("test.current");
  Queue* current = nullptr;
  bool main = true;
  queue->sync([&] {
    current = Queue::current();
    main = isMainThread();
  });
  EXPECT_EQ(current, queue.get());
  EXPECT_FALSE(main);
}

TEST(SerialQueueTest, AfterKeepsDueOrder) {
  auto queue = SerialQueue::create("test.after");
  std::vector<int> order;
  Latch done(3);
  queue->after(40ms, [&] { order.push_back(2); done.arrive(); });
  queue->after(10ms, [&] { order.push_back(1); done.arrive(); });
  queue->async([&] { order.push_back(0); done.arrive(); });
  ASSERT_TRUE(done.wait(5s));
  queue->sync([] {});
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(SerialQueueTest, DestroyingWithPendingWorkReleasesEveryCapture) {
  auto ran = std::make_shared<int>(0), pending = std::make_shared<int>(0), delayed = std::make_shared<int>(0);
  std::weak_ptr<int> ranWeak = ran, pendingWeak = pending, delayedWeak = delayed;
  bool runningItemFinished = false;  // read after the queue's thread has ended
  {
    auto queue = SerialQueue::create("test.shutdown");
    std::weak_ptr<SerialQueue> watched = queue;
    std::promise<void> started;
    // The running item holds on until the last reference to the queue has
    // gone, so the destruction always begins while it runs.
    queue->async([r = std::move(ran), watched, &started, &runningItemFinished] {
      started.set_value();
      while (!watched.expired()) std::this_thread::yield();
      runningItemFinished = true;
    });
    queue->async([p = std::move(pending)] { ADD_FAILURE() << "ran after the queue was destroyed"; });
    queue->after(1h, [d = std::move(delayed)] {});
    started.get_future().wait();
    queue.reset();  // waits for the running item, drops the rest
  }
  EXPECT_TRUE(runningItemFinished);
  EXPECT_TRUE(ranWeak.expired());
  EXPECT_TRUE(pendingWeak.expired());
  EXPECT_TRUE(delayedWeak.expired());
}

TEST(SerialQueueTest, MayBeDestroyedFromOneOfItsOwnItems) {
  auto queue = SerialQueue::create("test.self");
  std::promise<void> done;
  auto* raw = queue.get();
  auto holder = std::make_shared<std::shared_ptr<SerialQueue>>(std::move(queue));
  raw->async([holder, &done]() mutable {
    holder->reset();  // the last reference goes while this item runs
    done.set_value();
  });
  holder.reset();
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace dispatch
