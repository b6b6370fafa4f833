#include "platform/dispatch/GlobalQueue.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/SerialQueue.h"

namespace dispatch {

namespace {

constexpr std::size_t kClasses = 5;

class ThreadPool {
 public:
  explicit ThreadPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  }

  void submit(std::size_t qos, Queue* queue, Work work) {
    {
      std::lock_guard lock(mutex_);
      pending_[qos].emplace_back(queue, std::move(work));
    }
    available_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::pair<Queue*, Work> item;
      {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [this] {
          return std::any_of(pending_.begin(), pending_.end(), [](auto& q) { return !q.empty(); });
        });
        auto& queue = *std::find_if(pending_.begin(), pending_.end(), [](auto& q) { return !q.empty(); });
        item = std::move(queue.front());
        queue.pop_front();
      }
      {
        Queue::CurrentScope scope(item.first);
        item.second();
      }
      item.second = nullptr;  // release the captures before waiting for more work
    }
  }

  std::mutex mutex_;
  std::condition_variable available_;
  std::array<std::deque<std::pair<Queue*, Work>>, kClasses> pending_;
  std::vector<std::thread> workers_;
};

ThreadPool& pool() {
  // Blocking work (a document fetched over the network) runs here, so even a
  // small machine gets a few threads. Never destroyed: the process may exit
  // with work still running.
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
