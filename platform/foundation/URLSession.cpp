#include "platform/foundation/URLSession.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/dispatch/GlobalQueue.h"
#include "platform/foundation/URLError.h"

#include "platform/foundation/URLSessionEngine.h"
#include "platform/foundation/URLSessionTaskImpl.h"

namespace foundation {
namespace {

// The real session: hands out tasks bound to its engine and closes the
// engine when it goes, whichever thread lets go of it last.
class CurlURLSession final : public URLSession {
 public:
  explicit CurlURLSession(const std::string& label) : engine_(std::make_shared<detail::URLSessionEngine>(label)) {}
  ~CurlURLSession() override { engine_->close(); }

  std::shared_ptr<URLSessionTask> dataTaskWithRequest(const URLRequest& request,
                                                      DataTaskCompletion completion) override {
    return std::make_shared<detail::SessionTask>(engine_, request, std::move(completion));
  }
  std::shared_ptr<URLSessionTask> downloadTaskWithRequest(const URLRequest& request,
                                                          DownloadTaskCompletion completion) override {
    return std::make_shared<detail::SessionTask>(engine_, request, std::move(completion));
  }
  std::shared_ptr<URLSessionTask> descriptorDownloadTaskWithRequest(const URLRequest& request,
                                                                    DescriptorDownloadCompletion completion) override {
    return std::make_shared<detail::SessionTask>(engine_, request, std::move(completion));
  }
  dispatch::Queue& callbackQueue() override { return engine_->callbackQueue(); }

 private:
  std::shared_ptr<detail::URLSessionEngine> engine_;
};

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

// Set while a SharedOverride is in place.
std::shared_ptr<URLSession>& overridingSession() {
  static std::shared_ptr<URLSession> session;
  return session;
}

}  // namespace

std::shared_ptr<URLSessionTask> URLSession::descriptorDownloadTaskWithRequest(const URLRequest& request,
                                                                             DescriptorDownloadCompletion completion) {
  return downloadTaskWithRequest(request, [completion = std::move(completion)](std::optional<URL> location,
                                                                               std::shared_ptr<const URLResponse> response,
                                                                               std::optional<Error> error) {
    FileDescriptor file;
    if (location && !error) {
      file = FileDescriptor(::open(location->path().c_str(), O_RDONLY | O_CLOEXEC));
      if (!file) error = makeURLError(URLErrorCode::CannotCreateFile, std::strerror(errno));
    }
    if (error) response = nullptr;
    completion(std::move(file), std::move(response), std::move(error));
  });
}

std::shared_ptr<URLSession> URLSession::create(std::string label) {
  // Once a process loads anything: files that killed processes left while a
  // handler held them named (or on file systems where they always have a
  // name) go, off the caller's thread.
  static std::once_flag sweep;
  std::call_once(sweep, [] {
    dispatch::globalQueue(dispatch::QualityOfService::Background).async([] {
      TemporaryFile::removeLeftovers(detail::DownloadFilePrefix);
    });
  });
  return std::make_shared<CurlURLSession>(label);
}

std::shared_ptr<URLSession> URLSession::shared() {
  std::lock_guard lock(sharedMutex());
  if (overridingSession()) return overridingSession();
  // Never destroyed, as the platform's: its threads may still be delivering
  // while the process exits, after other static objects are gone.
  static const std::shared_ptr<URLSession>& session = *new std::shared_ptr<URLSession>(create("URLSession.shared"));
  return session;
}

URLSession::SharedOverride::SharedOverride(std::shared_ptr<URLSession> session) {
  std::lock_guard lock(sharedMutex());
  previous_ = std::exchange(overridingSession(), std::move(session));
}

URLSession::SharedOverride::~SharedOverride() {
  std::shared_ptr<URLSession> replaced;
  {
    std::lock_guard lock(sharedMutex());
    replaced = std::exchange(overridingSession(), std::move(previous_));
  }
  // `replaced` may be the last reference: released outside the lock.
}

}  // namespace foundation
