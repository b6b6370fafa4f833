#include "platform/dispatch/Queue.h"

#include <future>

namespace dispatch {

namespace {
thread_local Queue* currentQueue = nullptr;
}

Queue* Queue::current() { return currentQueue; }

Queue::CurrentScope::CurrentScope(Queue* queue) : previous_(currentQueue) { currentQueue = queue; }
Queue::CurrentScope::~CurrentScope() { currentQueue = previous_; }

void Queue::sync(const Work& work) {
  if (servesCurrentThread()) {
    work();
    return;
  }
  std::promise<void> done;
  async([&work, &done] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace dispatch
