/*
 * Runs all script work of one load on one serial queue. start builds the environment there.
 * perform and performAfter post work that runs in posting order and is followed by didPerformWork.
 * stop destroys the environment synchronously, and work that runs after that finds no environment
 * and does nothing. Promise settlements from other threads are forwarded as ordinary work.
 */
#include "platform/runtime/ScriptThread.h"

#include <cassert>

#include "platform/runtime/ScriptEnvironment.h"

namespace runtime {

std::shared_ptr<ScriptThread> ScriptThread::create() { return std::shared_ptr<ScriptThread>(new ScriptThread()); }

ScriptThread::ScriptThread() : queue_(dispatch::SerialQueue::create("runtime.script")) {}

ScriptThread::~ScriptThread() {
  // Items capture this thread object by address: ending the queue first (it
  // finishes the running item and drops the rest) keeps them from outliving it.
  queue_.reset();
}

void ScriptThread::start(std::function<std::unique_ptr<ScriptEnvironment>(ScriptThread&)> make) {
  // Work posted before start runs first and is dropped, because environment_ is still null then.
  queue_->async([this, make = std::move(make)] { environment_ = make(*this); });
}

void ScriptThread::perform(EnvironmentWork work) {
  queue_->async([this, work = std::move(work)] { run(work); });
}

void ScriptThread::performAfter(std::chrono::milliseconds delay, EnvironmentWork work) {
  queue_->after(delay, [this, work = std::move(work)] { run(work); });
}

void ScriptThread::run(const EnvironmentWork& work) {
  // Before start and after stop, work is skipped.
  if (!environment_) return;
  work(*environment_);
  // Each piece of work ends by sending what script asked of the UI.
  environment_->didPerformWork();
}

void ScriptThread::stop() {
  // Waiting synchronously on the queue from the queue's own thread could never finish.
  assert(!isCurrent());
  queue_->sync([this] { environment_.reset(); });
}

bool ScriptThread::isCurrent() const { return dispatch::Queue::current() == queue_.get(); }

void ScriptThread::settlePromise(std::uint64_t id, bool rejected, foundation::Value value, std::string code,
                                 std::string message) {
  // The values move into the closure and are read by reference on the script thread.
  perform([id, rejected, value = std::move(value), code = std::move(code),
           message = std::move(message)](ScriptEnvironment& environment) {
    environment.settlePromise(id, rejected, value, code, message);
  });
}

void ScriptThread::forgetPromise(std::uint64_t id) {
  perform([id](ScriptEnvironment& environment) { environment.forgetPromise(id); });
}

}  // namespace runtime
