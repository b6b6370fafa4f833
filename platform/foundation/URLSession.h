#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/foundation/URLResponse.h"

namespace foundation {

using Data = std::vector<std::uint8_t>;

// Called once with the body (nothing on error; empty for HEAD), the response
// (null when none arrived) and the error (nothing on success). An HTTP error
// status is a response, not an error.
using DataTaskCompletion =
    std::function<void(std::optional<Data> data, std::shared_ptr<const URLResponse> response, std::optional<Error> error)>;
// Called once with the downloaded body's temporary file (nothing on error),
// the response and the error. The file is deleted when the handler returns:
// open or move it before returning.
using DownloadTaskCompletion = std::function<void(std::optional<URL> location,
                                                  std::shared_ptr<const URLResponse> response,
                                                  std::optional<Error> error)>;
// Called once with the downloaded body as an open file that has no name
// (empty on error), read from its start, the response and the error. The
// handler owns the descriptor: nothing is left on disk once it is closed.
using DescriptorDownloadCompletion =
    std::function<void(FileDescriptor file, std::shared_ptr<const URLResponse> response, std::optional<Error> error)>;

// One load. Made suspended by a session; resume() starts it. The session
// keeps a running task alive until its handler has been handed over, so the
// caller may drop its reference at once. Every operation: any thread.
class URLSessionTask {
 public:
  virtual ~URLSessionTask() = default;

  // Starts the task; later calls do nothing.
  virtual void resume() = 0;
  // Ends a task that has not completed: its handler gets the cancelled
  // error. A task cancelled before resume() completes the same way.
  virtual void cancel() = 0;
  virtual const URLRequest& originalRequest() const = 0;
};

// Loads URLs: http and https over the network, file from the disk.
//
// Every completion handler of a session runs exactly once, on the session's
// serial callback queue, never on the main thread, and is released (with what
// it captured) once it has run. A session destroyed with tasks unfinished
// drops their handlers without calling them, releasing their captures, and
// deletes their temporary files; a handler already running finishes first.
//
// A session is an interface so that tests can put their own in place of the
// shared one (see SharedOverride); create() makes the real one.
class URLSession {
 public:
  virtual ~URLSession() = default;

  // The process-wide session (or the one a SharedOverride put in place).
  // The real shared session lives until the process ends. Any thread.
  static std::shared_ptr<URLSession> shared();
  // A new real session, over libcurl, with its own network thread and
  // callback queue (labelled `label`). Any thread.
  static std::shared_ptr<URLSession> create(std::string label);

  // Any thread. The task starts suspended.
  virtual std::shared_ptr<URLSessionTask> dataTaskWithRequest(const URLRequest& request,
                                                              DataTaskCompletion completion) = 0;
  virtual std::shared_ptr<URLSessionTask> downloadTaskWithRequest(const URLRequest& request,
                                                                  DownloadTaskCompletion completion) = 0;
  // A download whose body is handed over as a descriptor, never named on
  // disk. This one runs a download task and opens its file in the handler;
  // the real session overrides it with a file that never has a name.
  virtual std::shared_ptr<URLSessionTask> descriptorDownloadTaskWithRequest(const URLRequest& request,
                                                                            DescriptorDownloadCompletion completion);
  // The same with the default request for `url` (GET, 60 seconds).
  std::shared_ptr<URLSessionTask> dataTaskWithURL(const URL& url, DataTaskCompletion completion) {
    return dataTaskWithRequest(URLRequest(url), std::move(completion));
  }
  std::shared_ptr<URLSessionTask> downloadTaskWithURL(const URL& url, DownloadTaskCompletion completion) {
    return downloadTaskWithRequest(URLRequest(url), std::move(completion));
  }

  // The serial queue on which every handler of this session runs; valid while
  // the session lives. Any thread.
  virtual dispatch::Queue& callbackQueue() = 0;

  // Puts `session` in place of the shared session for the life of this
  // object, then puts back whatever was there before. For tests; overrides
  // nest and must end in reverse order. Any thread.
  class SharedOverride {
   public:
    explicit SharedOverride(std::shared_ptr<URLSession> session);
    ~SharedOverride();
    SharedOverride(const SharedOverride&) = delete;
    SharedOverride& operator=(const SharedOverride&) = delete;

   private:
    std::shared_ptr<URLSession> previous_;
  };
};

}  // namespace foundation
