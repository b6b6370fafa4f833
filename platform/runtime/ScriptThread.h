#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/dispatch/SerialQueue.h"
#include "platform/runtime/Promise.h"

namespace runtime {

class ScriptEnvironment;

// The script thread of one load and the environment (context and tables)
// that lives on it. Work reaches the environment in the order it was posted;
// once the thread is stopped, work still posted is dropped.
class ScriptThread final : public PromiseTarget, public std::enable_shared_from_this<ScriptThread> {
 public:
  using EnvironmentWork = std::function<void(ScriptEnvironment&)>;

  static std::shared_ptr<ScriptThread> create();
  ~ScriptThread() override;

  // Any thread. Makes the environment on the script thread with `make`.
  void start(std::function<std::unique_ptr<ScriptEnvironment>(ScriptThread&)> make);
  // Any thread. Runs `work` with the environment, unless it has been stopped.
  void perform(EnvironmentWork work);
  void performAfter(std::chrono::milliseconds delay, EnvironmentWork work);
  // Any thread but the script thread. Destroys the environment on the script
  // thread, after the item running now, and waits for that.
  void stop();

  // Whether the calling thread is this script thread.
  bool isCurrent() const;

  void settlePromise(std::uint64_t id, bool rejected, foundation::Value value, std::string code,
                     std::string message) override;
  void forgetPromise(std::uint64_t id) override;

 private:
  ScriptThread();
  void run(const EnvironmentWork& work);

  std::shared_ptr<dispatch::SerialQueue> queue_;
  // Script thread only.
  std::unique_ptr<ScriptEnvironment> environment_;
};

}  // namespace runtime
