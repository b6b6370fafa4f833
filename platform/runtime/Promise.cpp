/*
 * Settles a shared promise state once: exchanging the atomic flag lets only the first resolve or
 * reject reach the target. Destroying the last unsettled copy tells the target to forget the id.
 */
#include "platform/runtime/Promise.h"

namespace runtime {

Promise::State::~State() {
  if (settled.load()) return;
  if (auto owner = target.lock()) owner->forgetPromise(id);
}

Promise::Promise(std::weak_ptr<PromiseTarget> target, std::uint64_t id) : state_(std::make_shared<State>()) {
  state_->target = std::move(target);
  state_->id = id;
}

void Promise::resolve(foundation::Value value) const {
  if (state_->settled.exchange(true)) return;
  if (auto owner = state_->target.lock()) owner->settlePromise(state_->id, false, std::move(value), {}, {});
}

void Promise::reject(std::string code, std::string message) const {
  if (state_->settled.exchange(true)) return;
  if (auto owner = state_->target.lock())
    owner->settlePromise(state_->id, true, {}, std::move(code), std::move(message));
}

}  // namespace runtime
