#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/TemporaryFile.h"
#include "platform/foundation/URLSession.h"

namespace foundation::detail {

class URLSessionEngine;

// Names of the files bodies are received into (see TemporaryFile).
inline constexpr const char* DownloadFilePrefix = "VelmoDownload-";

// How a task ended, before it reaches the handler.
struct TaskOutcome {
  std::optional<Data> data;             // data tasks
  std::shared_ptr<TemporaryFile> file;  // download tasks, finished writing
  std::shared_ptr<const URLResponse> response;
  std::optional<Error> error;

  static TaskOutcome failure(Error error) { return TaskOutcome{{}, nullptr, nullptr, std::move(error)}; }
};

// A task of the real session. Its handler is taken out exactly once, by
// whoever ends the task first (the transfer, the file load, cancel()).
class SessionTask final : public URLSessionTask, public std::enable_shared_from_this<SessionTask> {
 public:
  // A download's body reaches its handler named (Download) or as a
  // descriptor with no name (Descriptor).
  enum class Kind { Data, Download, Descriptor };

  SessionTask(std::weak_ptr<URLSessionEngine> engine, URLRequest request, DataTaskCompletion completion);
  SessionTask(std::weak_ptr<URLSessionEngine> engine, URLRequest request, DownloadTaskCompletion completion);
  SessionTask(std::weak_ptr<URLSessionEngine> engine, URLRequest request, DescriptorDownloadCompletion completion);

  void resume() override;
  void cancel() override;
  const URLRequest& originalRequest() const override { return request_; }

  Kind kind() const { return kind_; }

  // Takes the handler and gives the work item that calls it with `outcome`
  // and then releases it (and deletes a downloaded file, which is named only
  // just before the handler runs). Empty when the handler was taken before.
  // Any thread.
  dispatch::Work takeCompletion(TaskOutcome outcome);

 private:
  enum class State { Suspended, Running, Completed };

  std::weak_ptr<URLSessionEngine> engine_;
  const URLRequest request_;
  const Kind kind_;
  std::mutex mutex_;
  State state_ = State::Suspended;
  std::variant<std::monostate, DataTaskCompletion, DownloadTaskCompletion, DescriptorDownloadCompletion> completion_;
};

}  // namespace foundation::detail
