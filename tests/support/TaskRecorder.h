#pragma once

// Completion handlers for URL session tests that record what they were
// called with, where they ran, and (for downloads) the file as it was while
// the handler ran. Header-only.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/URLSession.h"

namespace velmo::test {

// The URL of a string that the test knows to be one.
inline foundation::URL url(const std::string& text) { return foundation::URL::parse(text).value(); }

struct TaskCall {
  std::optional<foundation::Data> data;
  std::optional<foundation::URL> location;
  std::shared_ptr<const foundation::URLResponse> response;
  std::optional<foundation::Error> error;
  bool onMainThread = false;
  bool onCallbackQueue = false;
  // Downloads: the file's contents and permission bits, read in the handler.
  std::optional<std::string> fileContents;
  unsigned fileMode = 0;

  std::string body() const { return data ? std::string(data->begin(), data->end()) : std::string(); }
  std::shared_ptr<const foundation::HTTPURLResponse> http() const {
    return std::dynamic_pointer_cast<const foundation::HTTPURLResponse>(response);
  }
};

class TaskRecorder {
 public:
  explicit TaskRecorder(foundation::URLSession& session) : state_(std::make_shared<State>()) {
    state_->queue = &session.callbackQueue();
  }

  foundation::DataTaskCompletion dataHandler() {
    return [state = state_](std::optional<foundation::Data> data, std::shared_ptr<const foundation::URLResponse> response,
                            std::optional<foundation::Error> error) {
      TaskCall call = state->where();
      call.data = std::move(data);
      call.response = std::move(response);
      call.error = std::move(error);
      state->add(std::move(call));
    };
  }

  foundation::DownloadTaskCompletion downloadHandler() {
    return [state = state_](std::optional<foundation::URL> location,
                            std::shared_ptr<const foundation::URLResponse> response,
                            std::optional<foundation::Error> error) {
      TaskCall call = state->where();
      if (location) {
        std::ifstream in(location->path(), std::ios::binary);
        if (in) {
          std::ostringstream contents;
          contents << in.rdbuf();
          call.fileContents = contents.str();
        }
        struct stat info {};
        if (::stat(location->path().c_str(), &info) == 0) call.fileMode = info.st_mode & 0777;
      }
      call.location = std::move(location);
      call.response = std::move(response);
      call.error = std::move(error);
      state->add(std::move(call));
    };
  }

  // Waits until at least `count` handlers have been called.
  bool waitForCalls(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->calls.size() >= count; });
  }
  std::vector<TaskCall> calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
  }
  // The only call; fails the test unless exactly one was made.
  TaskCall only() const {
    auto all = calls();
    if (all.size() != 1) ADD_FAILURE() << "expected one handler call, got " << all.size();
    return all.empty() ? TaskCall{} : all.front();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TaskCall> calls;
    dispatch::Queue* queue = nullptr;

    TaskCall where() const {
      TaskCall call;
      call.onMainThread = dispatch::isMainThread();
      call.onCallbackQueue = dispatch::Queue::current() == queue;
      return call;
    }
    void add(TaskCall call) {
      {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
      }
      changed.notify_all();
    }
  };
  std::shared_ptr<State> state_;
};

// Runs a data task for `request` on `session` and waits for its handler;
// gives the one call it got.
inline TaskCall runDataTask(foundation::URLSession& session, const foundation::URLRequest& request) {
  TaskRecorder recorder(session);
  session.dataTaskWithRequest(request, recorder.dataHandler())->resume();
  EXPECT_TRUE(recorder.waitForCalls(1));
  return recorder.only();
}

// The same for a download task, returning once the item that called the
// handler has ended (and so the session has deleted the file).
inline TaskCall runDownloadTask(foundation::URLSession& session, const foundation::URLRequest& request) {
  TaskRecorder recorder(session);
  session.downloadTaskWithRequest(request, recorder.downloadHandler())->resume();
  EXPECT_TRUE(recorder.waitForCalls(1));
  session.callbackQueue().sync([] {});
  return recorder.only();
}

}  // namespace velmo::test
