#include "platform/foundation/URLSessionLoop.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSessionTransfer.h"

namespace foundation::detail {
namespace {

using dispatch::Clock;

constexpr long MaximumConnectionsPerHost = 6;

CURLM* newMultiHandle() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return curl_multi_init();
}

}  // namespace

URLSessionLoop::URLSessionLoop(std::shared_ptr<URLSessionDelivery> delivery)
    : delivery_(std::move(delivery)), multi_(newMultiHandle(), curl_multi_cleanup) {
  // As many connections to one host as the platform opens; further transfers
  // wait for one of them.
  curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, MaximumConnectionsPerHost);
  thread_ = std::thread([this] { run(); });
}

URLSessionLoop::~URLSessionLoop() { stop(); }

void URLSessionLoop::add(std::shared_ptr<SessionTask> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // the task (and its handler) is dropped by the caller's reference
    added_.push_back(std::move(task));
  }
  curl_multi_wakeup(multi_.get());
}

void URLSessionLoop::abandon(std::shared_ptr<SessionTask> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    abandoned_.push_back(std::move(task));
  }
  curl_multi_wakeup(multi_.get());
}

void URLSessionLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_.get());
  std::lock_guard join(joinMutex_);
  if (thread_.joinable()) thread_.join();
}

void URLSessionLoop::run() {
  for (;;) {
    std::vector<std::shared_ptr<SessionTask>> added;
    std::vector<std::shared_ptr<SessionTask>> abandoned;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      added.swap(added_);
      abandoned.swap(abandoned_);
    }
    startTransfers(std::move(added));
    for (const auto& task : abandoned) running_.erase(task.get());

    int active = 0;
    curl_multi_perform(multi_.get(), &active);
    finishDone();
    endIdleTransfers();
    curl_multi_poll(multi_.get(), nullptr, 0, millisecondsToWait(), nullptr);
  }
  // Unfinished transfers go with their handlers and temporary files.
  running_.clear();
  std::lock_guard lock(mutex_);
  added_.clear();
  abandoned_.clear();
}

void URLSessionLoop::startTransfers(std::vector<std::shared_ptr<SessionTask>> tasks) {
  for (auto& task : tasks) {
    std::optional<Error> error;
    auto transfer = URLSessionTransfer::create(task, error);
    if (transfer && !transfer->attach(multi_.get())) {
      transfer.reset();
      error = makeURLError(URLErrorCode::Unknown, "libcurl refused the transfer");
    }
    if (!transfer) {
      delivery_->deliver(task->takeCompletion(TaskOutcome::failure(std::move(*error))));
      continue;
    }
    running_[task.get()] = std::move(transfer);
  }
}

void URLSessionLoop::finishDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    URLSessionTransfer* transfer = URLSessionTransfer::from(message->easy_handle);
    CURLcode result = message->data.result;  // read before the handle leaves the multi
    complete(transfer->task().get(), transfer->finish(result));
  }
}

void URLSessionLoop::endIdleTransfers() {
  const Clock::time_point now = Clock::now();
  std::vector<SessionTask*> idle;
  for (const auto& [key, transfer] : running_) {
    if (now >= transfer->idleDeadline()) idle.push_back(key);
  }
  for (SessionTask* key : idle) complete(key, TaskOutcome::failure(makeURLError(URLErrorCode::TimedOut)));
}

int URLSessionLoop::millisecondsToWait() {
  Clock::duration wait = std::chrono::seconds(1);
  long curlTimeout = -1;
  curl_multi_timeout(multi_.get(), &curlTimeout);
  if (curlTimeout >= 0) wait = std::min<Clock::duration>(wait, std::chrono::milliseconds(curlTimeout));
  const Clock::time_point now = Clock::now();
  for (const auto& [key, transfer] : running_) {
    wait = std::min(wait, std::max(Clock::duration::zero(), transfer->idleDeadline() - now));
  }
  // Rounded up, so that a deadline is not polled for in a busy loop.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void URLSessionLoop::complete(SessionTask* key, TaskOutcome outcome) {
  auto found = running_.find(key);
  if (found == running_.end()) return;
  std::unique_ptr<URLSessionTransfer> transfer = std::move(found->second);
  running_.erase(found);
  dispatch::Work work = transfer->task()->takeCompletion(std::move(outcome));
  transfer.reset();  // leaves the multi handle; its connection stays cached for reuse
  delivery_->deliver(std::move(work));
}

}  // namespace foundation::detail
