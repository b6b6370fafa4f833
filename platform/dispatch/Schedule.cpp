#include "platform/dispatch/Schedule.h"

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

void Schedule::waitForDue(Clock::time_point until) {
  std::unique_lock lock(mutex_);
  const auto wakesAtStart = wakes_;
  while (wakes_ == wakesAtStart) {
    auto now = Clock::now();
    if (now >= until) return;
    if (!items_.empty()) {
      auto due = items_.begin()->first.due;
      if (due <= now) return;
      changed_.wait_until(lock, std::min(due, until));
    } else {
      changed_.wait_until(lock, until);
    }
  }
}

void Schedule::wake() {
  std::lock_guard lock(mutex_);
  ++wakes_;
  changed_.notify_all();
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
