#include "platform/dispatch/MainRunLoop.h"

#include <algorithm>

#include "platform/dispatch/Thread.h"

namespace dispatch {

MainRunLoop& MainRunLoop::shared() {
  // Never destroyed: work may still be posted to it while the process exits.
  static MainRunLoop* loop = new MainRunLoop();
  return *loop;
}

void MainRunLoop::MainQueue::async(Work work) { schedule_.post(Clock::duration::zero(), std::move(work)); }

void MainRunLoop::MainQueue::after(Clock::duration delay, Work work) {
  schedule_.post(std::max(delay, Clock::duration::zero()), std::move(work));
}

bool MainRunLoop::MainQueue::servesCurrentThread() const { return isMainThread(); }

void MainRunLoop::turn(Clock::time_point until) {
  schedule_.waitForDue(until);
  // Only what was submitted before the turn began, so that an item that keeps
  // reposting itself cannot starve the observers.
  const auto lastSeq = schedule_.nextSeq() - 1;
  while (!stopRequested_) {
    auto work = schedule_.takeDue(lastSeq);
    if (!work) break;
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
  while (!stopRequested_) turn(Clock::time_point::max());
  stopRequested_ = false;
}

void MainRunLoop::runFor(Clock::duration slice) {
  VELMO_ASSERT_MAIN_THREAD();
  const auto until = Clock::now() + slice;
  do {
    turn(until);
  } while (!stopRequested_ && Clock::now() < until);
}

bool MainRunLoop::runUntil(const std::function<bool()>& done, Clock::duration timeout) {
  VELMO_ASSERT_MAIN_THREAD();
  const auto until = Clock::now() + timeout;
  // Turns are short, so the condition is seen soon after it changes.
  while (!done()) {
    if (stopRequested_ || Clock::now() >= until) return done();
    turn(std::min(until, Clock::now() + std::chrono::milliseconds(10)));
  }
  return true;
}

void MainRunLoop::stop() {
  stopRequested_ = true;
  schedule_.wake();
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
