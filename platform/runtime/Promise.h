#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace runtime {

// Where a promise's outcome goes: the script side of one load. Internal to
// the runtime; modules use Promise.
class PromiseTarget {
 public:
  virtual ~PromiseTarget() = default;
  // Any thread. `rejected` false: resolved with `value`; true: rejected with
  // an Error whose message is `message` and whose `code` is `code`.
  virtual void settlePromise(std::uint64_t id, bool rejected, foundation::Value value, std::string code,
                             std::string message) = 0;
  // Any thread. Nothing will settle `id` any more.
  virtual void forgetPromise(std::uint64_t id) = 0;
};

// The native end of a script Promise that an exported operation returns.
// Copies share one promise. Any thread may settle it; the first settlement
// counts and later ones do nothing. The script sees the outcome on its own
// thread, in the order settlements were made. A promise whose last copy goes
// unsettled stays pending in script, and its script values are released.
// Settling after the runtime has reloaded does nothing.
class Promise {
 public:
  Promise(std::weak_ptr<PromiseTarget> target, std::uint64_t id);

  void resolve(foundation::Value value = {}) const;
  void reject(std::string code, std::string message) const;
  // Whether resolve or reject has been called on a copy.
  bool isSettled() const { return state_->settled.load(); }

 private:
  struct State {
    std::weak_ptr<PromiseTarget> target;
    std::uint64_t id;
    std::atomic<bool> settled{false};
    ~State();
  };
  std::shared_ptr<State> state_;
};

}  // namespace runtime
