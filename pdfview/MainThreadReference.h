#pragma once

#include <memory>
#include <utility>

#include "platform/dispatch/Dispatch.h"

// A strong reference that may travel to other threads but is always let go
// on the main thread: a copy dropped elsewhere hands its reference to the
// main queue, which drops it there. So a view kept alive by a background
// work item or completion handler is never destroyed off the main thread,
// whichever holder happens to be the last. Copy and drop: any thread.
template <class T>
class MainThreadReference {
 public:
  explicit MainThreadReference(std::shared_ptr<T> object) : object_(std::move(object)) {}
  MainThreadReference(const MainThreadReference&) = default;
  MainThreadReference(MainThreadReference&&) noexcept = default;
  MainThreadReference& operator=(const MainThreadReference&) = delete;
  MainThreadReference& operator=(MainThreadReference&&) = delete;

  ~MainThreadReference() {
    if (object_ && !dispatch::isMainThread()) {
      dispatch::async(dispatch::mainQueue(), [object = std::move(object_)]() mutable { object.reset(); });
    }
  }

  T& operator*() const { return *object_; }
  T* operator->() const { return object_.get(); }
  const std::shared_ptr<T>& get() const { return object_; }

 private:
  std::shared_ptr<T> object_;
};
