/*
 * Runs a session's HTTP(S) transfers on one thread that owns a libcurl multi handle. Other threads
 * only push tasks into the mutex-guarded inbox and wake the poll. Each pass of run() takes the
 * inbox, queues new tasks per host, and drops abandoned ones. It then starts waiting tasks while
 * their host has free connections, lets libcurl work, completes finished and idle transfers, and
 * polls until the next deadline. A host's running count and the entries in running_ move together:
 * each start increments it, and each completion, failed start or abandon releases it.
 */
#include "platform/foundation/URLSessionLoop.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSessionTransfer.h"

namespace foundation::detail {
namespace {

using dispatch::Clock;

constexpr long MaximumConnectionsPerHost = 6;

// Tasks to one scheme, host and port share its connections.
std::string hostOf(const URL& url) {
  // Absent parts become empty strings or port 0, so the key is built even for a URL missing them.
  return url.scheme().value_or("") + "://" + url.host().value_or("") + ":" + std::to_string(url.port().value_or(0));
}

CURLM* newMultiHandle() {
  static std::once_flag once;
  // Global libcurl setup runs once per process, before the first multi handle of whichever session
  // comes first.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return curl_multi_init();
}

}  // namespace

URLSessionLoop::URLSessionLoop(std::shared_ptr<URLSessionDelivery> delivery)
    : delivery_(std::move(delivery)), multi_(newMultiHandle(), curl_multi_cleanup) {
  // As many connections to one host as the platform opens; further transfers
  // wait for one of them.
  curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, MaximumConnectionsPerHost);
  // Started last, once the multi handle and its option exist, since run() uses them at once.
  thread_ = std::thread([this] { run(); });
}

URLSessionLoop::~URLSessionLoop() { stop(); }

void URLSessionLoop::add(std::shared_ptr<SessionTask> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // the task (and its handler) is dropped by the caller's reference
    added_.push_back(std::move(task));
  }
  // Wakes curl_multi_poll on the network thread so the task is picked up without waiting for the
  // poll's time-out.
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
  // joinMutex_ serialises concurrent stops, since one thread cannot be joined from two places at
  // once; a later stop finds it no longer joinable.
  std::lock_guard join(joinMutex_);
  if (thread_.joinable()) thread_.join();
}

void URLSessionLoop::run() {
  for (;;) {
    std::vector<std::shared_ptr<SessionTask>> added;
    std::vector<std::shared_ptr<SessionTask>> abandoned;
    {
      std::lock_guard lock(mutex_);
      // Checked at the top of each pass, so a stop() wakeup ends the loop on the next pass.
      if (stopping_) break;
      added.swap(added_);
      abandoned.swap(abandoned_);
    }
    queue(std::move(added));
    for (const auto& task : abandoned) {
      // A running task leaves running_, whose transfer destructor removes its handle from the
      // multi, and frees its host slot; a task still waiting is only taken out of its host's
      // queue.
      if (auto found = running_.find(task.get()); found != running_.end()) {
        const std::string host = found->second.host;
        running_.erase(found);
        release(host);
      } else if (auto host = hosts_.find(hostOf(task->originalRequest().url())); host != hosts_.end()) {
        std::erase_if(host->second.waiting, [&](const Waiting& waiting) { return waiting.task == task; });
        if (host->second.running == 0 && host->second.waiting.empty()) hosts_.erase(host);
      }
    }
    startWaiting();

    int active = 0;
    curl_multi_perform(multi_.get(), &active);
    finishDone();
    endIdleTransfers();
    // Sleeps until socket activity, a wakeup from another thread, or the computed deadline.
    curl_multi_poll(multi_.get(), nullptr, 0, millisecondsToWait(), nullptr);
  }
  // Unfinished transfers go with their handlers and temporary files.
  running_.clear();
  hosts_.clear();
  // Tasks added after the last pass are dropped here too; add() and abandon() refuse new ones once
  // stopping_ is set.
  std::lock_guard lock(mutex_);
  added_.clear();
  abandoned_.clear();
}

void URLSessionLoop::queue(std::vector<std::shared_ptr<SessionTask>> tasks) {
  const Clock::time_point now = Clock::now();
  for (auto& task : tasks) {
    // The idle deadline counts from queuing, so a task that waits too long for a connection times
    // out as if idle.
    const Clock::time_point deadline = now + URLSessionTransfer::idleTimeout(task->originalRequest());
    hosts_[hostOf(task->originalRequest().url())].waiting.push_back(Waiting{std::move(task), now, deadline});
  }
}

void URLSessionLoop::startWaiting() {
  // Collected first and started after, since start() may call release(), which can erase from
  // hosts_ while it is being iterated.
  std::vector<std::pair<std::string, Waiting>> starting;
  for (auto& [name, host] : hosts_) {
    while (host.running < MaximumConnectionsPerHost && !host.waiting.empty()) {
      ++host.running;
      starting.emplace_back(name, std::move(host.waiting.front()));
      host.waiting.pop_front();
    }
  }
  for (auto& [name, waiting] : starting) start(name, std::move(waiting));
}

void URLSessionLoop::start(const std::string& host, Waiting waiting) {
  std::optional<Error> error;
  // create reports its reason through error when it returns null.
  auto transfer = URLSessionTransfer::create(waiting.task, waiting.queuedAt, error);
  if (transfer && !transfer->attach(multi_.get())) {
    transfer.reset();
    // create succeeded and left no error, so a refused attach must supply one before the failure
    // path dereferences it.
    error = makeURLError(URLErrorCode::Unknown, "libcurl refused the transfer");
  }
  if (!transfer) {
    release(host);
    fail(std::move(waiting.task), std::move(*error));
    return;
  }
  // Keyed by raw pointer; the transfer holds the task's shared_ptr, which keeps the key alive
  // while the entry exists.
  running_[waiting.task.get()] = Running{std::move(transfer), host};
}

void URLSessionLoop::release(const std::string& name) {
  auto host = hosts_.find(name);
  if (host == hosts_.end()) return;
  if (--host->second.running == 0 && host->second.waiting.empty()) hosts_.erase(host);
}

void URLSessionLoop::fail(std::shared_ptr<SessionTask> task, Error error) {
  delivery_->deliver(task->takeCompletion(TaskOutcome::failure(std::move(error))));
}

void URLSessionLoop::finishDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    URLSessionTransfer* transfer = URLSessionTransfer::from(message->easy_handle);
    CURLcode result = message->data.result;  // read before the handle leaves the multi
    complete(transfer->task().get(), transfer->finish(result));
  }
  // Connections freed by finished transfers go to waiting tasks within the same pass.
  startWaiting();
}

void URLSessionLoop::endIdleTransfers() {
  const Clock::time_point now = Clock::now();
  std::vector<SessionTask*> idle;
  for (const auto& [key, running] : running_) {
    // Keys are collected first because complete() erases from running_.
    if (now >= running.transfer->idleDeadline()) idle.push_back(key);
  }
  for (SessionTask* key : idle) complete(key, TaskOutcome::failure(makeURLError(URLErrorCode::TimedOut)));
  // Waiting for a connection counts as idle.
  std::vector<std::shared_ptr<SessionTask>> expired;
  for (auto& [name, host] : hosts_) {
    std::erase_if(host.waiting, [&](Waiting& waiting) {
      if (now < waiting.deadline) return false;
      expired.push_back(std::move(waiting.task));
      return true;
    });
  }
  // Hosts emptied by expiry are removed so that hosts_ holds only hosts with a task.
  std::erase_if(hosts_, [](const auto& entry) { return entry.second.running == 0 && entry.second.waiting.empty(); });
  for (auto& task : expired) fail(std::move(task), makeURLError(URLErrorCode::TimedOut));
  startWaiting();
}

int URLSessionLoop::millisecondsToWait() {
  // The wait is capped at one second even with no deadlines pending.
  Clock::duration wait = std::chrono::seconds(1);
  long curlTimeout = -1;
  curl_multi_timeout(multi_.get(), &curlTimeout);
  // curl_multi_timeout gives -1 when libcurl has no timer set, and the cap then stands.
  if (curlTimeout >= 0) wait = std::min<Clock::duration>(wait, std::chrono::milliseconds(curlTimeout));
  const Clock::time_point now = Clock::now();
  for (const auto& [key, running] : running_) {
    wait = std::min(wait, std::max(Clock::duration::zero(), running.transfer->idleDeadline() - now));
  }
  for (const auto& [name, host] : hosts_) {
    for (const Waiting& waiting : host.waiting) {
      wait = std::min(wait, std::max(Clock::duration::zero(), waiting.deadline - now));
    }
  }
  // Rounded up, so that a deadline is not polled for in a busy loop.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void URLSessionLoop::complete(SessionTask* key, TaskOutcome outcome) {
  auto found = running_.find(key);
  if (found == running_.end()) return;
  std::unique_ptr<URLSessionTransfer> transfer = std::move(found->second.transfer);
  const std::string host = found->second.host;
  running_.erase(found);
  release(host);
  // The handler is taken before the transfer is destroyed, since the task is reached through the
  // transfer.
  dispatch::Work work = transfer->task()->takeCompletion(std::move(outcome));
  transfer.reset();  // leaves the multi handle; its connection stays cached for reuse
  delivery_->deliver(std::move(work));
}

}  // namespace foundation::detail
