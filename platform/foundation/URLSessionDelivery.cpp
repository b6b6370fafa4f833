#include "platform/foundation/URLSessionDelivery.h"

namespace foundation::detail {

void URLSessionDelivery::deliver(dispatch::Work work) {
  if (!work) return;
  std::unique_lock lock(mutex_);
  // Queued under the lock so that no other thread ever holds the queue and
  // could end up destroying it.
  if (queue_) {
    queue_->async(std::move(work));
    return;
  }
  lock.unlock();
  // `work` is released here, outside the lock: its captures may do anything.
}

void URLSessionDelivery::close() {
  std::shared_ptr<dispatch::SerialQueue> queue;
  {
    std::lock_guard lock(mutex_);
    queue = std::move(queue_);
  }
  queue.reset();
}

}  // namespace foundation::detail
