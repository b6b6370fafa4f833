#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace dispatch {

using Work = std::function<void()>;
using Clock = std::chrono::steady_clock;

// Somewhere to run work. Every operation may be called from any thread.
// A queue releases what a work item captures once the item has run, or when
// the queue is destroyed with the item still pending.
class Queue {
 public:
  explicit Queue(std::string label) : label_(std::move(label)) {}
  virtual ~Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Runs `work` as soon as the queue gets to it; returns at once.
  virtual void async(Work work) = 0;
  // Runs `work` no earlier than `delay` from now. Items due at the same moment
  // run in the order they were submitted.
  virtual void after(Clock::duration delay, Work work) = 0;
  // Runs `work` and waits for it; on a thread that this queue is serving,
  // runs it in place.
  void sync(const Work& work);

  const std::string& label() const { return label_; }

  // The queue whose work item is running on this thread, or null.
  static Queue* current();

  // Queues set the current queue around each item they run.
  class CurrentScope {
   public:
    explicit CurrentScope(Queue* queue);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

   private:
    Queue* previous_;
  };

 protected:
  // True when the calling thread is one on which this queue runs its work.
  virtual bool servesCurrentThread() const { return current() == this; }

 private:
  std::string label_;
};

}  // namespace dispatch
