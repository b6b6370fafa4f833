#include "platform/dispatch/SerialQueue.h"

#include <algorithm>
#include <thread>

#include "platform/dispatch/Schedule.h"

namespace dispatch {

struct SerialQueue::State {
  Schedule schedule;  // stopped when the queue goes
  std::thread thread;
};

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label) {
  return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
}

SerialQueue::SerialQueue(std::string label) : Queue(std::move(label)), state_(std::make_shared<State>()) {
  // The thread keeps the state alive, so the queue object may go away first.
  state_->thread = std::thread([state = state_, self = static_cast<Queue*>(this)] {
    Queue* queue = self;
    while (state->schedule.waitForDue(Clock::time_point::max())) {
      while (auto work = state->schedule.takeDue()) {
        CurrentScope scope(queue);
        (*work)();
      }
    }
    state->schedule.discardAll();
  });
}

SerialQueue::~SerialQueue() {
  state_->schedule.stop();
  if (state_->thread.get_id() == std::this_thread::get_id()) {
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

void SerialQueue::async(Work work) { after(Clock::duration::zero(), std::move(work)); }

void SerialQueue::after(Clock::duration delay, Work work) {
  // The item may end the queue as soon as it is posted; the state outlives it.
  auto state = state_;
  state->schedule.post(std::max(delay, Clock::duration::zero()), std::move(work));
}

}  // namespace dispatch
