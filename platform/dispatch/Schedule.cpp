#include "platform/dispatch/Schedule.h"

#include <algorithm>

namespace dispatch {

Schedule::~Schedule() { discardAll(); }

std::uint64_t Schedule::post(Clock::duration delay, Work work) {
  std::lock_guard lock(mutex_);
  // Taking the time under the lock keeps due times in submission order.
  const auto seq = nextSeq_++;
  items_.emplace(Key{Clock::now() + delay, seq}, std::move(work));
  // Notified under the lock: once it is released, the item may run and end
  // the schedule's owner.
  changed_.notify_all();
  return seq;
}

std::optional<Work> Schedule::takeDue(std::uint64_t maxSeq) {
  std::lock_guard lock(mutex_);
  if (stopped_) return std::nullopt;
  auto now = Clock::now();
  for (auto it = items_.begin(); it != items_.end() && it->first.due <= now; ++it) {
    if (it->first.seq <= maxSeq) {
      Work work = std::move(it->second);
      items_.erase(it);
      return work;
    }
  }
  return std::nullopt;
}

std::optional<Clock::time_point> Schedule::nextDue() const {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  return items_.begin()->first.due;
}

bool Schedule::waitForDue(Clock::time_point until) {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    auto now = Clock::now();
    if (now >= until) return true;
    if (!items_.empty()) {
      auto due = items_.begin()->first.due;
      if (due <= now) return true;
      changed_.wait_until(lock, std::min(due, until));
    } else {
      changed_.wait_until(lock, until);
    }
  }
  return false;
}

void Schedule::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  // Under the lock: once it is released, the owner may end the schedule.
  changed_.notify_all();
}

bool Schedule::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void Schedule::clearStop() {
  std::lock_guard lock(mutex_);
  stopped_ = false;
}

std::uint64_t Schedule::nextSeq() const {
  std::lock_guard lock(mutex_);
  return nextSeq_;
}

void Schedule::discardAll() {
  std::map<Key, Work> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(items_);
  }
}

}  // namespace dispatch
