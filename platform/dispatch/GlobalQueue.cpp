#include "platform/dispatch/GlobalQueue.h"

#include <algorithm>
#include <array>
#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/ThreadPool.h"

namespace dispatch {

namespace {

constexpr std::size_t kClasses = ThreadPool::kClasses;

ThreadPool& pool() {
  // At least four, so that a small machine runs a few blocking items without
  // waiting for the pool to grow. Never destroyed: the process may exit with
  // work still running.
  static ThreadPool* shared = new ThreadPool(std::max(4u, std::thread::hardware_concurrency()));
  return *shared;
}

SerialQueue& timer() {
  static auto* shared = new std::shared_ptr<SerialQueue>(SerialQueue::create("dispatch.timer"));
  return **shared;
}

class GlobalQueue final : public Queue {
 public:
  GlobalQueue(std::size_t qos, std::string label) : Queue(std::move(label)), qos_(qos) {}

  void async(Work work) override { pool().submit(qos_, this, std::move(work)); }

  void after(Clock::duration delay, Work work) override {
    timer().after(delay, [this, work = std::move(work)]() mutable { async(std::move(work)); });
  }

 private:
  std::size_t qos_;
};

}  // namespace

Queue& globalQueue(QualityOfService qos) {
  static auto* queues = new std::array<GlobalQueue, kClasses>{
      GlobalQueue(0, "global.user-interactive"), GlobalQueue(1, "global.user-initiated"),
      GlobalQueue(2, "global.default"), GlobalQueue(3, "global.utility"), GlobalQueue(4, "global.background")};
  return (*queues)[static_cast<std::size_t>(qos)];
}

}  // namespace dispatch
