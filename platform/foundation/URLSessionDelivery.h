#pragma once

#include <memory>
#include <mutex>

#include "platform/dispatch/SerialQueue.h"

namespace foundation::detail {

// The way to a session's callback queue, shared by the network thread and
// file loads. Once closed, work handed in is dropped (and so released) instead
// of queued. Any thread.
class URLSessionDelivery {
 public:
  explicit URLSessionDelivery(std::shared_ptr<dispatch::SerialQueue> queue) : queue_(std::move(queue)) {}

  // Queues `work`, or drops it once closed; an empty `work` is ignored.
  void deliver(dispatch::Work work);
  // Destroys the queue: the item running finishes, pending ones are dropped.
  void close();

  // The queue; only while not closed.
  dispatch::Queue& queue() { return *queue_; }

 private:
  std::mutex mutex_;
  std::shared_ptr<dispatch::SerialQueue> queue_;
};

}  // namespace foundation::detail
