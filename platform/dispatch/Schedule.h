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
class Schedule {
 public:
  ~Schedule();

  // Returns the submission number of the item.
  std::uint64_t post(Clock::duration delay, Work work);

  // The first item already due whose submission number is at most `maxSeq`,
  // or nothing. Never waits.
  std::optional<Work> takeDue(std::uint64_t maxSeq = UINT64_MAX);

  // Waits until an item is due, `until` passes or wake() is called.
  void waitForDue(Clock::time_point until);

  // Makes every waiter return from waitForDue.
  void wake();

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
  std::uint64_t wakes_ = 0;
};

}  // namespace dispatch
