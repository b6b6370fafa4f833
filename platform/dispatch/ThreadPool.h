#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// The threads behind the global queues. Items wait in one FIFO per class; a
// free thread takes the oldest item of the highest class.
//
// A blocking item (a document fetched over the network) holds its thread
// for as long as it blocks, so a fixed pool would let a few of them starve
// everything else. The pool therefore grows: when items wait and no thread
// has come free for `kStall` (every thread busy all that while), it adds a
// thread; while that lasts it adds 2, 4, 8, ... more, a batch every `kRamp`,
// never more than the items still waiting for a thread and never beyond
// `kCeiling` threads in all. Threads beyond the base leave once idle for
// `kIdleExit`. Threads that keep finishing items count as progress: a long
// queue of short items does not grow the pool.
//
// A watcher thread makes the additions; it sleeps without a deadline while
// nothing waits or a thread is free. Any thread may submit.
class ThreadPool {
 public:
  static constexpr std::size_t kClasses = 5;
  static constexpr unsigned kCeiling = 64;
  static constexpr Clock::duration kStall = std::chrono::milliseconds(20);
  static constexpr Clock::duration kRamp = std::chrono::milliseconds(1);
  static constexpr Clock::duration kIdleExit = std::chrono::seconds(3);

  // Starts `base` threads (at most kCeiling), which stay for the pool's life.
  // The pool is never destroyed: the process may end with items running.
  explicit ThreadPool(unsigned base);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // `qos` is 0 (highest) to kClasses - 1. `queue` is what Queue::current()
  // answers inside the item.
  void submit(std::size_t qos, Queue* queue, Work work);

 private:
  using Item = std::pair<Queue*, Work>;

  // Starts a thread for a stall; false when none could be made. Called
  // without the lock.
  bool addThread();
  // Adds up to `count` threads; false when the system had no more.
  bool addThreads(unsigned count, std::unique_lock<std::mutex>& lock);
  void work(bool addedForStall);
  // Waits until an item is there; false when this thread should leave.
  bool waitForItem(std::unique_lock<std::mutex>& lock);
  Item takeItem();
  void watch();
  // Items wait that no free or starting thread is about to take.
  bool everyThreadBusy() const { return waiting_ > starting_ && idle_ == 0; }
  void wakeWatcherIfBusy();

  const unsigned base_;
  std::mutex mutex_;
  std::condition_variable available_;  // workers wait here for items
  std::condition_variable watched_;    // the watcher waits here
  std::array<std::deque<Item>, kClasses> pending_;
  std::size_t waiting_ = 0;   // items in pending_
  unsigned threads_ = 0;      // running or starting, base included
  unsigned idle_ = 0;         // threads waiting for an item
  unsigned starting_ = 0;     // added threads that have not looked for work yet
  bool watcherParked_ = false;
  Clock::time_point lastFree_;  // the last moment a free thread took an item
  Clock::time_point nextAdd_;   // no addition before this
  unsigned batch_ = 1;          // threads the next addition makes
  Clock::time_point stallSince_;  // lastFree_ when the current stall's additions began
};

}  // namespace dispatch
