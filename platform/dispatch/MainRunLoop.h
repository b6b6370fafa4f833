#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Schedule.h"

namespace dispatch {

// The main run loop and the main queue it serves. Each turn of the loop runs
// the main-queue items that are due, in order, and then the turn observers
// (the UI layer's layout and display passes). Nested runs, started from
// inside a work item, serve the same queue.
class MainRunLoop {
 public:
  static MainRunLoop& shared();

  // The main queue. Any thread may submit to it.
  Queue& queue() { return queue_; }

  // Main thread. Runs turns until stop() is called; consumes the stop.
  void run();
  // Main thread. Runs turns for `slice`, returning early once a stop is
  // requested (the stop stays requested for the outer run()).
  void runFor(Clock::duration slice);
  // Main thread. Runs turns until `done()` is true or `timeout` passes;
  // answers whether `done()` became true. `done` is checked after every turn.
  bool runUntil(const std::function<bool()>& done, Clock::duration timeout);

  // Any thread, signal-safe handlers excluded. Never lost: a loop that is
  // about to wait sees it (the stop lives under the schedule's lock).
  void stop();
  bool stopRequested() const { return schedule_.stopped(); }
  // Any thread. Forgets a stop that no run() has consumed yet.
  void clearStop() { schedule_.clearStop(); }

  // Called on the main thread after every turn. Returns an id for removal.
  std::uint64_t addTurnObserver(std::function<void()> observer);
  void removeTurnObserver(std::uint64_t id);

  // A wait outside the loop: a window system's event wait, which must serve
  // its own events while the loop waits. While one is set, a turn with
  // nothing due calls `wait(until)` on the main thread instead of waiting
  // on the queue; it returns by `until`, or soon after `wake()` (any thread)
  // is called once it began. Every submission and stop calls `wake()`.
  struct ExternalWait {
    std::function<void(Clock::time_point until)> wait;
    std::function<void()> wake;
  };
  // Main thread. Null goes back to waiting on the queue.
  void setExternalWait(std::shared_ptr<const ExternalWait> wait);

  // Drops every pending main-queue item, releasing its captures.
  void discardPending() { schedule_.discardAll(); }

 private:
  class MainQueue final : public Queue {
   public:
    explicit MainQueue(MainRunLoop& loop) : Queue("main"), loop_(loop) {}
    void async(Work work) override;
    void after(Clock::duration delay, Work work) override;

   protected:
    bool servesCurrentThread() const override;

   private:
    MainRunLoop& loop_;
  };

  MainRunLoop() : queue_(*this) {}
  std::shared_ptr<const ExternalWait> externalWait() const;
  void wakeExternalWait() const;
  // One turn: waits at most until `until` for something due, then runs what
  // was due when the turn began and the observers.
  void turn(Clock::time_point until);

  Schedule schedule_;
  MainQueue queue_;
  std::mutex observersMutex_;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> observers_;
  std::uint64_t nextObserverId_ = 1;
  mutable std::mutex externalWaitMutex_;
  std::shared_ptr<const ExternalWait> externalWait_;
};

}  // namespace dispatch
