#pragma once

#include <curl/curl.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/URLSessionDelivery.h"
#include "platform/foundation/URLSessionTaskImpl.h"

namespace foundation::detail {

class URLSessionTransfer;

// A session's network thread: one libcurl multi handle (so connections to a
// host are reused across tasks) running every HTTP(S) transfer, ending each
// that stays idle past its task's time-out, and handing each outcome to the
// callback queue. It holds running tasks; nothing else needs to.
//
// A task becomes a transfer (a libcurl handle with its receive buffer) only
// when one of its host's connections is free; until then it waits here as
// the task alone. libcurl would otherwise give every started transfer its
// buffer at once, so memory would grow with the tasks queued rather than
// with the connections open.
class URLSessionLoop {
 public:
  explicit URLSessionLoop(std::shared_ptr<URLSessionDelivery> delivery);
  ~URLSessionLoop();
  URLSessionLoop(const URLSessionLoop&) = delete;
  URLSessionLoop& operator=(const URLSessionLoop&) = delete;

  // Any thread. Starts the task's transfer.
  void add(std::shared_ptr<SessionTask> task);
  // Any thread. Drops the task's transfer; its handler was taken already.
  void abandon(std::shared_ptr<SessionTask> task);
  // Any thread but the network thread; idempotent. Ends the thread, dropping
  // every unfinished transfer with its handler and temporary file.
  void stop();

 private:
  // A task waiting for a connection since `queuedAt`: its idle time-out
  // counts from then.
  struct Waiting {
    std::shared_ptr<SessionTask> task;
    dispatch::Clock::time_point queuedAt;
    dispatch::Clock::time_point deadline;
  };
  // One host's transfers and the tasks waiting for them, in order.
  struct Host {
    int running = 0;
    std::deque<Waiting> waiting;
  };
  struct Running {
    std::unique_ptr<URLSessionTransfer> transfer;
    std::string host;
  };

  void run();
  void queue(std::vector<std::shared_ptr<SessionTask>> tasks);
  // Starts waiting tasks, in order, for the hosts with a connection free.
  void startWaiting();
  void start(const std::string& host, Waiting waiting);
  // Ends a running transfer's hold on its host's connections.
  void release(const std::string& host);
  void finishDone();
  void endIdleTransfers();
  int millisecondsToWait();
  void complete(SessionTask* key, TaskOutcome outcome);
  void fail(std::shared_ptr<SessionTask> task, Error error);

  std::shared_ptr<URLSessionDelivery> delivery_;
  std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi_;

  std::mutex mutex_;  // guards the inbox and stopping_
  std::vector<std::shared_ptr<SessionTask>> added_;
  std::vector<std::shared_ptr<SessionTask>> abandoned_;
  bool stopping_ = false;

  // Network thread only.
  std::map<std::string, Host> hosts_;  // only hosts with a task
  std::map<SessionTask*, Running> running_;

  std::mutex joinMutex_;
  std::thread thread_;
};

}  // namespace foundation::detail
