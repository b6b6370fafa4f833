#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// Runs one item at a time, in submission order, on a thread of its own.
// Destroying the queue lets the running item finish, drops what is still
// pending (releasing its captures) and ends the thread; it may be destroyed
// from one of its own items.
class SerialQueue final : public Queue {
 public:
  static std::shared_ptr<SerialQueue> create(std::string label);
  ~SerialQueue() override;

  void async(Work work) override;
  void after(Clock::duration delay, Work work) override;

 private:
  struct State;
  explicit SerialQueue(std::string label);

  std::shared_ptr<State> state_;
};

}  // namespace dispatch
