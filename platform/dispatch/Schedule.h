#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// Work ordered by due time, then by submission. Thread-safe. The run loops
// of the main queue and of serial queues take their items from one.
// The stop state lives under the same lock as the items and is part of every
// wait's condition, so a stop that lands while a loop goes back to waiting is
// never lost.
class Schedule {
 public:
  ~Schedule();

  // Returns the submission number of the item.
  std::uint64_t post(Clock::duration delay, Work work);

  // The first item already due whose submission number is at most `maxSeq`,
  // or nothing; nothing while stopped. Never waits.
  std::optional<Work> takeDue(std::uint64_t maxSeq = UINT64_MAX);

  // Waits until an item is due, `until` passes or the schedule is stopped;
  // answers false when stopped (at once if it already was).
  bool waitForDue(Clock::time_point until);

  // When the first pending item is due; nothing when none is pending.
  std::optional<Clock::time_point> nextDue() const;

  // Stops the schedule until clearStop(): every waiter returns and no item
  // is handed out. Pending items stay.
  void stop();
  bool stopped() const;
  void clearStop();

  // The submission number the next post will get.
  std::uint64_t nextSeq() const;

  // Drops every pending item; their captures are released on this thread,
  // outside the lock.
  void discardAll();

 private:
  struct Key {
    Clock::time_point due;
    std::uint64_t seq;
    bool operator<(const Key& other) const {
      return due != other.due ? due < other.due : seq < other.seq;
    }
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Key, Work> items_;
  std::uint64_t nextSeq_ = 0;
  bool stopped_ = false;
};

}  // namespace dispatch
