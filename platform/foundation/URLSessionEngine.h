#pragma once

#include <memory>
#include <string>

#include "platform/foundation/URLSessionDelivery.h"
#include "platform/foundation/URLSessionLoop.h"

namespace foundation::detail {

class SessionTask;

// The working parts of a real session: its callback queue and its network
// thread. Tasks reach it through a weak reference; the session closes it when
// it goes. Any thread.
class URLSessionEngine {
 public:
  explicit URLSessionEngine(const std::string& label);
  ~URLSessionEngine();

  // Runs a resumed task: http(s) on the network thread, file from the disk on
  // a global queue, anything else ends with the unsupported-URL error.
  void start(std::shared_ptr<SessionTask> task);
  // Stops the task's transfer, if it has one; its handler was taken already.
  void abandon(const std::shared_ptr<SessionTask>& task);
  void deliver(dispatch::Work work) { delivery_->deliver(std::move(work)); }
  dispatch::Queue& callbackQueue() { return delivery_->queue(); }

  // Drops every unfinished task and pending handler; idempotent.
  void close();

 private:
  std::shared_ptr<URLSessionDelivery> delivery_;
  std::unique_ptr<URLSessionLoop> loop_;
};

}  // namespace foundation::detail
