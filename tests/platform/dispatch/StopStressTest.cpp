#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"

using namespace std::chrono_literals;

namespace dispatch {
namespace {

// A lost wake-up shows only now and then, so each case is repeated many
// times; ThreadSanitizer makes every round far slower, hence fewer there.
#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 10'000;
#else
constexpr int kRounds = 100'000;
#endif

// A lost wake-up hangs for ever; this ends the program with a message
// instead once `rounds` has stood still for far longer than a round takes.
class Watchdog {
 public:
  Watchdog(const char* what, const std::atomic<int>& rounds) : thread_([this, what, &rounds] {
    std::unique_lock lock(mutex_);
    int seen = -1;
    while (!done_) {
      const int now = rounds.load();
      if (now == seen) {
        std::fprintf(stderr, "%s: no progress after round %d, a wake-up was lost\n", what, now);
        std::abort();
      }
      seen = now;
      finished_.wait_for(lock, 20s, [this] { return done_; });
    }
  }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;
};

TEST(StopStressTest, AnIdleSerialQueueDestroyedRightAfterItsItemRanAlwaysEnds) {
  // A round costs a thread's start and end; a few rounds at once keep the
  // test short on a machine with cores to spare.
  constexpr int kStreams = 4;
  std::atomic<int> rounds{0};
  Watchdog watchdog("~SerialQueue", rounds);
  std::vector<std::thread> streams;
  for (int s = 0; s < kStreams; ++s) {
    streams.emplace_back([&rounds, s] {
      for (int i = s; i < kRounds; i += kStreams) {
        auto queue = SerialQueue::create("test.stress");
        std::binary_semaphore ran{0};
        queue->async([&ran] { ran.release(); });
        ran.acquire();
        queue.reset();  // lands while the worker goes back to waiting
        rounds.fetch_add(1);
      }
    });
  }
  for (auto& stream : streams) stream.join();
  EXPECT_EQ(rounds.load(), kRounds);
}

TEST(StopStressTest, StopFromAnotherThreadRightAfterAnItemRanAlwaysEndsRun) {
  auto& loop = MainRunLoop::shared();
  std::atomic<int> rounds{0};
  std::binary_semaphore ran{0};
  std::thread stopper([&] {
    for (int i = 0; i < kRounds; ++i) {
      ran.acquire();
      loop.stop();  // lands while the loop goes back to waiting
    }
  });
  Watchdog watchdog("MainRunLoop::run", rounds);
  for (int i = 0; i < kRounds; ++i) {
    async(mainQueue(), [&ran] { ran.release(); });
    loop.run();
    rounds.store(i + 1);
  }
  stopper.join();
  EXPECT_EQ(rounds.load(), kRounds);
  EXPECT_FALSE(loop.stopRequested());
}

}  // namespace
}  // namespace dispatch
