#pragma once

// A URL session for tests that records every request and answers when the
// test says so (or at once, with a responder), keeping the real session's
// promises: each handler exactly once, on the session's own serial callback
// queue, released after it runs; a download's file deleted when its handler
// returns; unanswered handlers dropped unheard when the session goes.
//
//   auto session = velmo::test::RecordingURLSession::create();
//   foundation::URLSession::SharedOverride override(session);
//   ... code under test calls URLSession::shared() ...
//   session->waitForRequests(1);           // or MainRunLoop::runUntil(...)
//   session->requests()[0].request.httpMethod() == "HEAD"
//   session->answer(0, RecordingURLSession::Answer::http(url, 200, "application/pdf"));
//
// Header-only; link velmo_foundation.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/TemporaryFile.h"
#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSession.h"

namespace velmo::test {

class RecordingURLSession final : public foundation::URLSession,
                                  public std::enable_shared_from_this<RecordingURLSession> {
 public:
  enum class Kind { Data, Download };

  // A resumed task's request.
  struct Recorded {
    foundation::URLRequest request;
    Kind kind;
  };

  // What a task is answered with. A download gets `body` in a temporary
  // file; on error the handler gets no data, location or response.
  struct Answer {
    // Whether a download's handler gets a file. The real session gives one
    // exactly when there is no error; the other two let a test reach a
    // handler's remaining cases: a file with an error, neither of them.
    enum class File { UnlessError, Always, Never };

    std::shared_ptr<const foundation::URLResponse> response;
    std::string body;
    std::optional<foundation::Error> error;
    File file = File::UnlessError;

    // An HTTP answer; `contentType` becomes the Content-Type header.
    static Answer http(const foundation::URL& url, int status, std::optional<std::string> contentType,
                       std::string body = {}) {
      foundation::HTTPURLResponse::Headers headers;
      if (contentType) headers.emplace_back("Content-Type", *contentType);
      auto length = static_cast<std::int64_t>(body.size());
      return Answer{std::make_shared<foundation::HTTPURLResponse>(url, status, std::move(headers), length),
                    std::move(body), std::nullopt};
    }
    static Answer failure(foundation::Error error) { return Answer{nullptr, {}, std::move(error)}; }
    static Answer failure(foundation::URLErrorCode code) { return failure(foundation::makeURLError(code)); }
    // A download's file holding `body`, and an error as well.
    static Answer fileAndError(std::string body, foundation::URLErrorCode code) {
      return Answer{nullptr, std::move(body), foundation::makeURLError(code), File::Always};
    }
    // No file, no response and no error.
    static Answer nothing() { return Answer{nullptr, {}, std::nullopt, File::Never}; }
  };

  using Responder = std::function<Answer(const Recorded&)>;

  static std::shared_ptr<RecordingURLSession> create() {
    return std::shared_ptr<RecordingURLSession>(new RecordingURLSession());
  }

  ~RecordingURLSession() override {
    std::vector<std::shared_ptr<Task>> unanswered;
    {
      std::lock_guard lock(mutex_);
      for (auto& entry : entries_) {
        if (entry.task) unanswered.push_back(std::move(entry.task));
      }
    }
    for (auto& task : unanswered) task->takeCompletion(Answer::failure(foundation::URLErrorCode::Cancelled));
    queue_.reset();  // drops handlers queued but not yet run
  }

  std::shared_ptr<foundation::URLSessionTask> dataTaskWithRequest(const foundation::URLRequest& request,
                                                                  foundation::DataTaskCompletion completion) override {
    return std::make_shared<Task>(weak_from_this(), Recorded{request, Kind::Data}, std::move(completion));
  }
  std::shared_ptr<foundation::URLSessionTask> downloadTaskWithRequest(
      const foundation::URLRequest& request, foundation::DownloadTaskCompletion completion) override {
    return std::make_shared<Task>(weak_from_this(), Recorded{request, Kind::Download}, std::move(completion));
  }
  dispatch::Queue& callbackQueue() override { return *queue_; }

  // Any thread. The requests of resumed tasks, in the order resumed.
  std::vector<Recorded> requests() const {
    std::lock_guard lock(mutex_);
    std::vector<Recorded> result;
    for (const auto& entry : entries_) result.push_back(entry.recorded);
    return result;
  }
  std::size_t requestCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  // Blocks until `count` tasks have been resumed. When the code under test
  // resumes from the main queue and the test runs on the main thread, use
  // MainRunLoop::runUntil with requestCount() instead.
  bool waitForRequests(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
  }

  // Any thread. Answers the `index`th resumed task; false when there is no
  // such task or it was answered (or cancelled) already.
  bool answer(std::size_t index, Answer answer) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard lock(mutex_);
      if (index >= entries_.size() || !entries_[index].task) return false;
      task = std::move(entries_[index].task);
    }
    return deliver(task->takeCompletion(std::move(answer)));
  }

  // Any thread. From now on every resumed task is answered at once with
  // `responder`'s answer; tasks already waiting are answered now.
  void answerAutomatically(Responder responder) {
    std::vector<std::size_t> waiting;
    {
      std::lock_guard lock(mutex_);
      responder_ = responder;
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].task) waiting.push_back(i);
      }
    }
    for (std::size_t i : waiting) answer(i, responder(entries(i)));
  }

 private:
  using Handler = std::variant<std::monostate, foundation::DataTaskCompletion, foundation::DownloadTaskCompletion>;

  class Task final : public foundation::URLSessionTask, public std::enable_shared_from_this<Task> {
   public:
    Task(std::weak_ptr<RecordingURLSession> session, Recorded recorded, foundation::DataTaskCompletion handler)
        : session_(std::move(session)), recorded_(std::move(recorded)), handler_(std::move(handler)) {}
    Task(std::weak_ptr<RecordingURLSession> session, Recorded recorded, foundation::DownloadTaskCompletion handler)
        : session_(std::move(session)), recorded_(std::move(recorded)), handler_(std::move(handler)) {}

    void resume() override {
      {
        std::lock_guard lock(mutex_);
        if (resumed_ || std::holds_alternative<std::monostate>(handler_)) return;
        resumed_ = true;
      }
      if (auto session = session_.lock()) session->record(shared_from_this());
    }
    void cancel() override {
      if (auto session = session_.lock()) {
        session->deliver(takeCompletion(Answer::failure(foundation::URLErrorCode::Cancelled)));
      }
    }
    const foundation::URLRequest& originalRequest() const override { return recorded_.request; }
    const Recorded& recorded() const { return recorded_; }

    // The work item that calls the handler with `answer`; empty when the
    // handler was taken before.
    dispatch::Work takeCompletion(Answer answer) {
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        handler.swap(handler_);
      }
      if (auto* data = std::get_if<foundation::DataTaskCompletion>(&handler)) {
        return [handler = std::move(*data), answer = std::move(answer)]() mutable {
          std::optional<foundation::Data> body;
          if (!answer.error) body = foundation::Data(answer.body.begin(), answer.body.end());
          handler(std::move(body), answer.error ? nullptr : answer.response, answer.error);
          handler = nullptr;
        };
      }
      if (auto* download = std::get_if<foundation::DownloadTaskCompletion>(&handler)) {
        std::shared_ptr<foundation::TemporaryFile> file;
        if (answer.file == Answer::File::Always || (answer.file == Answer::File::UnlessError && !answer.error)) {
          file = foundation::TemporaryFile::create("VelmoDownload-");
          if (!file || !file->write(answer.body.data(), answer.body.size()) || !file->finishWriting()) {
            file.reset();
            answer = Answer::failure(foundation::URLErrorCode::CannotCreateFile);
          }
        }
        return [handler = std::move(*download), answer = std::move(answer), file = std::move(file)]() mutable {
          std::optional<foundation::URL> location;
          if (file) {
            if (auto path = file->link()) location = foundation::URL::fileURLWithPath(*path);
          }
          handler(std::move(location), answer.error ? nullptr : answer.response, answer.error);
          handler = nullptr;
          file.reset();
        };
      }
      return {};
    }

   private:
    std::weak_ptr<RecordingURLSession> session_;
    const Recorded recorded_;
    std::mutex mutex_;
    bool resumed_ = false;
    Handler handler_;
  };

  struct Entry {
    Recorded recorded;
    std::shared_ptr<Task> task;  // null once answered
  };

  RecordingURLSession() : queue_(dispatch::SerialQueue::create("RecordingURLSession")) {}

  Recorded entries(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return entries_[index].recorded;
  }

  void record(std::shared_ptr<Task> task) {
    std::optional<Responder> responder;
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      index = entries_.size();
      entries_.push_back(Entry{task->recorded(), task});
      responder = responder_;
    }
    changed_.notify_all();
    if (responder && *responder) answer(index, (*responder)(task->recorded()));
  }

  bool deliver(dispatch::Work work) {
    if (!work) return false;
    queue_->async(std::move(work));
    return true;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
  std::optional<Responder> responder_;
  std::shared_ptr<dispatch::SerialQueue> queue_;
};

}  // namespace velmo::test
