#pragma once

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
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
  void run();
  void startTransfers(std::vector<std::shared_ptr<SessionTask>> tasks);
  void finishDone();
  void endIdleTransfers();
  int millisecondsToWait();
  void complete(SessionTask* key, TaskOutcome outcome);

  std::shared_ptr<URLSessionDelivery> delivery_;
  std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi_;

  std::mutex mutex_;  // guards the inbox and stopping_
  std::vector<std::shared_ptr<SessionTask>> added_;
  std::vector<std::shared_ptr<SessionTask>> abandoned_;
  bool stopping_ = false;

  std::map<SessionTask*, std::unique_ptr<URLSessionTransfer>> running_;  // network thread only

  std::mutex joinMutex_;
  std::thread thread_;
};

}  // namespace foundation::detail
