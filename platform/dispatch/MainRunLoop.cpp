#include "platform/dispatch/MainRunLoop.h"

#include <algorithm>

#include "platform/dispatch/Thread.h"

namespace dispatch {

MainRunLoop& MainRunLoop::shared() {
  // Never destroyed: work may still be posted to it while the process exits.
  static MainRunLoop* loop = new MainRunLoop();
  return *loop;
}

void MainRunLoop::MainQueue::async(Work work) {
  loop_.schedule_.post(Clock::duration::zero(), std::move(work));
  loop_.wakeExternalWait();
}

void MainRunLoop::MainQueue::after(Clock::duration delay, Work work) {
  loop_.schedule_.post(std::max(delay, Clock::duration::zero()), std::move(work));
  loop_.wakeExternalWait();
}

bool MainRunLoop::MainQueue::servesCurrentThread() const { return isMainThread(); }

std::shared_ptr<const MainRunLoop::ExternalWait> MainRunLoop::externalWait() const {
  std::lock_guard lock(externalWaitMutex_);
  return externalWait_;
}

void MainRunLoop::setExternalWait(std::shared_ptr<const ExternalWait> wait) {
  VELMO_ASSERT_MAIN_THREAD();
  std::lock_guard lock(externalWaitMutex_);
  externalWait_ = std::move(wait);
}

void MainRunLoop::wakeExternalWait() const {
  if (auto wait = externalWait()) wait->wake();
}

void MainRunLoop::turn(Clock::time_point until) {
  if (auto external = externalWait()) {
    // An item posted after this look wakes the wait, so none is missed.
    const auto deadline = std::min(until, schedule_.nextDue().value_or(Clock::time_point::max()));
    if (!schedule_.stopped() && deadline > Clock::now()) external->wait(deadline);
  } else {
    schedule_.waitForDue(until);
  }
  // Only what was submitted before the turn began, so that an item that keeps
  // reposting itself cannot starve the observers.
  // A stop ends the turn's items too: takeDue hands out nothing once stopped.
  const auto lastSeq = schedule_.nextSeq() - 1;
  while (auto work = schedule_.takeDue(lastSeq)) {
    Queue::CurrentScope scope(&queue_);
    (*work)();
  }
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(observersMutex_);
    for (auto& entry : observers_) observers.push_back(entry.second);
  }
  for (auto& observer : observers) observer();
}

void MainRunLoop::run() {
  VELMO_ASSERT_MAIN_THREAD();
  while (!schedule_.stopped()) turn(Clock::time_point::max());
  schedule_.clearStop();
}

void MainRunLoop::runFor(Clock::duration slice) {
  VELMO_ASSERT_MAIN_THREAD();
  const auto until = Clock::now() + slice;
  do {
    turn(until);
  } while (!schedule_.stopped() && Clock::now() < until);
}

bool MainRunLoop::runUntil(const std::function<bool()>& done, Clock::duration timeout) {
  VELMO_ASSERT_MAIN_THREAD();
  const auto until = Clock::now() + timeout;
  // Turns are short, so the condition is seen soon after it changes.
  while (!done()) {
    if (schedule_.stopped() || Clock::now() >= until) return done();
    turn(std::min(until, Clock::now() + std::chrono::milliseconds(10)));
  }
  return true;
}

void MainRunLoop::stop() {
  schedule_.stop();
  wakeExternalWait();
}

std::uint64_t MainRunLoop::addTurnObserver(std::function<void()> observer) {
  std::lock_guard lock(observersMutex_);
  auto id = nextObserverId_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void MainRunLoop::removeTurnObserver(std::uint64_t id) {
  std::lock_guard lock(observersMutex_);
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace dispatch
