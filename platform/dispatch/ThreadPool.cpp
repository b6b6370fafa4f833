/*
 * Runs submitted items on detached threads, all sharing one mutex. submit queues an item and wakes
 * an idle worker, or else the watcher. Each worker loops in work: takeItem hands it the front of
 * the highest class, it runs that item unlocked, and waitForItem parks it and lets threads above
 * the base leave. The watcher, in watch, adds threads through addThreads once every thread has
 * stayed busy for kStall since lastFree_, and doubles batch_ while that stall lasts.
 */
#include "platform/dispatch/ThreadPool.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace dispatch {

// The new threads lock mutex_ first, so they wait until the counters and time points are set;
// lastFree_ starting now means no stall is counted from before construction.
ThreadPool::ThreadPool(unsigned base) : base_(std::min(base, kCeiling)) {
  std::lock_guard lock(mutex_);
  lastFree_ = nextAdd_ = stallSince_ = Clock::now();
  for (unsigned i = 0; i < base_; ++i) {
    ++threads_;
    std::thread([this] { work(false); }).detach();
  }
  std::thread([this] { watch(); }).detach();
}

void ThreadPool::submit(std::size_t qos, Queue* queue, Work work) {
  std::lock_guard lock(mutex_);
  pending_[qos].emplace_back(queue, std::move(work));
  ++waiting_;
  if (idle_ > 0) {
    available_.notify_one();
  } else {
    wakeWatcherIfBusy();
  }
}

// std::thread throws std::system_error when the system cannot start another thread.
bool ThreadPool::addThread() {
  try {
    std::thread([this] { work(true); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;  // out of threads for now; the watcher tries again later
  }
}

// Takes mutex_ first, so it cannot run before addThreads has raised starting_ for it.
void ThreadPool::work(bool addedForStall) {
  std::unique_lock lock(mutex_);
  if (addedForStall) --starting_;
  // A thread added for a stall was never free: its first item must not look
  // like progress, or the next addition would wait a whole stall again.
  bool cameFree = !addedForStall;
  for (;;) {
    if (waiting_ == 0) {
      // False only for a thread above the base that timed out, and threads_ is already lowered by
      // then.
      if (!waitForItem(lock)) return;
      cameFree = true;
    }
    Item item = takeItem();
    // cameFree is also true after finishing an item, so a worker that keeps completing items keeps
    // moving lastFree_ and holds off growth.
    if (cameFree) lastFree_ = Clock::now();
    wakeWatcherIfBusy();
    lock.unlock();
    {
      Queue::CurrentScope scope(item.first);
      item.second();
    }
    // A capture whose destructor submits would otherwise try to lock mutex_ while this thread
    // holds it.
    item.second = nullptr;  // release the captures outside the lock
    lock.lock();
    cameFree = true;
  }
}

bool ThreadPool::waitForItem(std::unique_lock<std::mutex>& lock) {
  ++idle_;
  // Fixed on entry, so spurious wakeups do not extend an extra thread's stay.
  const auto leaveAt = Clock::now() + kIdleExit;
  while (waiting_ == 0) {
    if (threads_ <= base_) {
      available_.wait(lock);
    } else if (available_.wait_until(lock, leaveAt) == std::cv_status::timeout && waiting_ == 0 &&
               threads_ > base_) {
      --idle_;
      --threads_;
      return false;
    }
  }
  --idle_;
  return true;
}

ThreadPool::Item ThreadPool::takeItem() {
  // Callers only come here with waiting_ above zero, so some deque is non-empty; index 0 is the
  // highest class.
  auto& queue = *std::find_if(pending_.begin(), pending_.end(), [](auto& q) { return !q.empty(); });
  Item item = std::move(queue.front());
  queue.pop_front();
  --waiting_;
  return item;
}

void ThreadPool::wakeWatcherIfBusy() {
  // A watcher that is not parked is waiting on a deadline and re-checks for itself.
  if (watcherParked_ && everyThreadBusy()) watched_.notify_one();
}

void ThreadPool::watch() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!everyThreadBusy() || threads_ >= kCeiling) {
      watcherParked_ = true;
      watched_.wait(lock);
      watcherParked_ = false;
      continue;
    }
    // Example: lastFree_ at t gives t+20ms for the first addition; after an addition nextAdd_ is
    // now+kRamp, so further batches follow 1ms apart while no thread comes free.
    const auto addAt = std::max(lastFree_ + kStall, nextAdd_);
    if (Clock::now() < addAt) {
      watched_.wait_until(lock, addAt);
      continue;
    }
    // A thread that came free since the last addition ended that stall.
    if (stallSince_ != lastFree_) {
      stallSince_ = lastFree_;
      batch_ = 1;
    }
    // everyThreadBusy made waiting_ exceed starting_. Example: batch_ 4, waiting_ 10, starting_ 3,
    // threads_ 62 gives min(4, 7, 2) = 2.
    const unsigned count = std::min({batch_, static_cast<unsigned>(waiting_ - starting_), kCeiling - threads_});
    const bool added = addThreads(count, lock);
    batch_ = std::min(2 * batch_, kCeiling);
    // After a failed addition it waits a full kStall before trying again.
    nextAdd_ = Clock::now() + (added ? kRamp : kStall);
  }
}

bool ThreadPool::addThreads(unsigned count, std::unique_lock<std::mutex>& lock) {
  for (unsigned i = 0; i < count; ++i) {
    // Counted before the thread exists, so everyThreadBusy sees it as starting and the new
    // thread's --starting_ balances.
    ++threads_;
    ++starting_;
    lock.unlock();
    const bool added = addThread();
    lock.lock();
    if (!added) {
      --threads_;
      --starting_;
      return false;
    }
  }
  return true;
}

}  // namespace dispatch
