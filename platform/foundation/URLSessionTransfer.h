#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/URLSessionTaskImpl.h"

namespace foundation::detail {

// One HTTP(S) load on libcurl: its easy handle, what has arrived so far, and
// when it last received a byte. Network thread only.
class URLSessionTransfer {
 public:
  // A transfer set up for the task's request, idle since `queuedAt`; null
  // with `error` set when it cannot be (no temporary file for a download, no
  // handle).
  static std::unique_ptr<URLSessionTransfer> create(std::shared_ptr<SessionTask> task,
                                                    dispatch::Clock::time_point queuedAt, std::optional<Error>& error);
  // Leaves the multi handle it joined, then frees its handle.
  ~URLSessionTransfer();
  URLSessionTransfer(const URLSessionTransfer&) = delete;
  URLSessionTransfer& operator=(const URLSessionTransfer&) = delete;

  // Joins `multi`; false when libcurl refuses.
  bool attach(CURLM* multi);
  const std::shared_ptr<SessionTask>& task() const { return task_; }
  // When the transfer will have been idle for its whole time-out interval.
  dispatch::Clock::time_point idleDeadline() const { return lastActivity_ + idleTimeout_; }

  // How it ended, once libcurl reports `result` for it.
  TaskOutcome finish(CURLcode result);

  static URLSessionTransfer* from(CURL* handle);
  // How long a transfer for `request` may stay idle.
  static dispatch::Clock::duration idleTimeout(const URLRequest& request);

 private:
  URLSessionTransfer(std::shared_ptr<SessionTask> task, CURL* handle, dispatch::Clock::time_point queuedAt);
  bool configure(std::optional<Error>& error);

  static size_t onHeader(char* bytes, size_t size, size_t count, void* self);
  static size_t onBody(char* bytes, size_t size, size_t count, void* self);
  void reserveAnnouncedLength();
  bool announcedLengthFits();
  Error errorFor(CURLcode result) const;

  std::shared_ptr<SessionTask> task_;
  std::unique_ptr<CURL, void (*)(CURL*)> handle_;
  CURLM* multi_ = nullptr;
  std::string url_;  // kept for libcurl, which reads it during the transfer
  dispatch::Clock::duration idleTimeout_;
  dispatch::Clock::time_point lastActivity_;
  HTTPURLResponse::Headers headers_;
  Data body_;
  std::shared_ptr<TemporaryFile> file_;
  bool writeFailed_ = false;
  std::optional<std::uint64_t> maximumBodyLength_;
  std::uint64_t bodyLength_ = 0;
  bool bodyTooLong_ = false;
  bool announcedLengthChecked_ = false;
  std::string announcedTooLong_;
  char errorText_[CURL_ERROR_SIZE] = {};
};

}  // namespace foundation::detail
