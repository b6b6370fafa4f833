/*
 * Turns the asynchronous descriptor download into a blocking call: the calling thread sleeps on a
 * shared Waiter until the task's handler is destroyed. The handler only stores its outcome.
 * Finishing is signalled by WaiterRelease's destructor, so a handler dropped without a call (a
 * closed session, or a resume after the session is gone) still wakes the caller, which then
 * returns the Waiter's preset cancelled result.
 */
#include "platform/foundation/URLSessionBlocking.h"

#include <condition_variable>
#include <mutex>

#include "platform/foundation/URLError.h"

namespace foundation {
namespace {

struct Waiter {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  // Preset outcome, returned unchanged when the handler goes without being called.
  DownloadedFile result{FileDescriptor(), nullptr, makeURLError(URLErrorCode::Cancelled)};
};

// Ends the wait when the handler goes, called or dropped unheard.
struct WaiterRelease {
  explicit WaiterRelease(std::shared_ptr<Waiter> w) : waiter(std::move(w)) {}
  WaiterRelease(const WaiterRelease&) = delete;
  WaiterRelease& operator=(const WaiterRelease&) = delete;
  std::shared_ptr<Waiter> waiter;
  ~WaiterRelease() {
    {
      std::lock_guard lock(waiter->mutex);
      waiter->finished = true;
    }
    waiter->done.notify_all();
  }
};

}  // namespace

DownloadedFile downloadAndWait(URLSession& session, const URLRequest& request) {
  // On that serial queue the handler would be queued behind this very call, so the wait below
  // could never end.
  if (dispatch::Queue::current() == &session.callbackQueue()) {
    return {FileDescriptor(), nullptr, makeURLError(URLErrorCode::Unknown, "cannot wait on the session's own callback queue")};
  }
  auto waiter = std::make_shared<Waiter>();
  auto release = std::make_shared<WaiterRelease>(waiter);
  session
      .descriptorDownloadTaskWithRequest(request, [release = std::move(release)](FileDescriptor file,
                                                                                 std::shared_ptr<const URLResponse> response,
                                                                                 std::optional<Error> error) {
        DownloadedFile result{std::move(file), std::move(response), std::move(error)};
        std::lock_guard lock(release->waiter->mutex);
        release->waiter->result = std::move(result);
      })
      ->resume();
  std::unique_lock lock(waiter->mutex);
  waiter->done.wait(lock, [&] { return waiter->finished; });
  // finished is set only when the handler's captures are destroyed, which comes after any store
  // into result, so the result moved out here is final.
  return std::move(waiter->result);
}

}  // namespace foundation
