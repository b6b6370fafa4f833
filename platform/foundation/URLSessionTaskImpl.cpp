/*
 * Implements the session task's life. resume moves it from suspended to running once and hands it
 * to the engine, and cancel ends it with the cancelled error. takeCompletion swaps the handler out
 * under the mutex and wraps it with the outcome in a work item. The swap leaves monostate behind,
 * so only the first caller gets a non-empty item; a later one, such as a transfer finishing after
 * cancel, gets an empty item, which delivery ignores.
 */
#include "platform/foundation/URLSessionTaskImpl.h"

#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSessionEngine.h"

namespace foundation::detail {

SessionTask::SessionTask(std::weak_ptr<URLSessionEngine> engine, URLRequest request, DataTaskCompletion completion)
    : engine_(std::move(engine)), request_(std::move(request)), kind_(Kind::Data), completion_(std::move(completion)) {}

SessionTask::SessionTask(std::weak_ptr<URLSessionEngine> engine, URLRequest request,
                         DownloadTaskCompletion completion)
    : engine_(std::move(engine)),
      request_(std::move(request)),
      kind_(Kind::Download),
      completion_(std::move(completion)) {}

SessionTask::SessionTask(std::weak_ptr<URLSessionEngine> engine, URLRequest request,
                         DescriptorDownloadCompletion completion)
    : engine_(std::move(engine)),
      request_(std::move(request)),
      kind_(Kind::Descriptor),
      completion_(std::move(completion)) {}

void SessionTask::resume() {
  {
    std::lock_guard lock(mutex_);
    // A second resume, or one after cancel or completion, does nothing.
    if (state_ != State::Suspended) return;
    state_ = State::Running;
  }
  if (auto engine = engine_.lock()) {
    engine->start(shared_from_this());
  } else {
    // The session is gone: as for its other unfinished tasks, the handler is
    // dropped without a call.
    takeCompletion(TaskOutcome::failure(makeURLError(URLErrorCode::Cancelled)));
  }
}

void SessionTask::cancel() {
  dispatch::Work work = takeCompletion(TaskOutcome::failure(makeURLError(URLErrorCode::Cancelled)));
  // Already completed by someone else: nothing to deliver or stop.
  if (!work) return;
  if (auto engine = engine_.lock()) {
    engine->deliver(std::move(work));
    engine->abandon(shared_from_this());
  }
}

dispatch::Work SessionTask::takeCompletion(TaskOutcome outcome) {
  decltype(completion_) completion;
  {
    std::lock_guard lock(mutex_);
    completion.swap(completion_);
    state_ = State::Completed;
  }
  if (auto* handler = std::get_if<DataTaskCompletion>(&completion)) {
    return [handler = std::move(*handler), data = std::move(outcome.data), response = std::move(outcome.response),
            error = std::move(outcome.error)]() mutable {
      // A data handler gets data only on success; on error any data received is withheld.
      handler(error ? std::nullopt : std::move(data), std::move(response), std::move(error));
      // Releasing the handler inside the item frees its captures as soon as it has run, not when
      // the work item itself is destroyed.
      handler = nullptr;
    };
  }
  if (auto* handler = std::get_if<DownloadTaskCompletion>(&completion)) {
    // An error discards any file, so the temporary file is deleted rather than named.
    if (outcome.error) outcome.file.reset();
    return [handler = std::move(*handler), file = std::move(outcome.file), response = std::move(outcome.response),
            error = std::move(outcome.error)]() mutable {
      std::optional<URL> location;
      if (file) {
        // Named only now, so that a process killed during the transfer
        // leaves no file; the name goes when the handler has returned.
        if (std::optional<std::string> path = file->link()) {
          location = URL::fileURLWithPath(*path);
        } else {
          // If naming fails, the handler sees an error with no response and no location, as for
          // any other failure.
          response = nullptr;
          error = makeURLError(URLErrorCode::CannotCreateFile, "cannot name the downloaded file");
        }
      }
      handler(std::move(location), std::move(response), std::move(error));
      handler = nullptr;
      file.reset();
    };
  }
  if (auto* handler = std::get_if<DescriptorDownloadCompletion>(&completion)) {
    if (outcome.error) outcome.file.reset();
    return [handler = std::move(*handler), file = std::move(outcome.file), response = std::move(outcome.response),
            error = std::move(outcome.error)]() mutable {
      // The descriptor is taken out first, so resetting the file afterwards does not close it.
      FileDescriptor descriptor = file ? file->takeDescriptor() : FileDescriptor();
      file.reset();
      handler(std::move(descriptor), std::move(response), std::move(error));
      handler = nullptr;
    };
  }
  return {};
}

}  // namespace foundation::detail
