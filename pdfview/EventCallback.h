#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/foundation/Value.h"

// What an event property of the viewer holds: a callable that takes one
// dictionary, or none, and returns nothing. Immutable and shared by
// reference (std::shared_ptr<const EventCallback>, null: no callback), so a
// reader keeps the callback it read even when the field is replaced, and the
// last reference to go releases what the callable owns. Calling it: any
// thread the callable allows; the viewer calls it on the main thread.
class EventCallback {
 public:
  using Function = std::function<void(const std::optional<foundation::Dictionary>& dictionary)>;

  static std::shared_ptr<const EventCallback> create(Function function) {
    return std::make_shared<const EventCallback>(std::move(function));
  }
  explicit EventCallback(Function function) : function_(std::move(function)) {}
  EventCallback(const EventCallback&) = delete;
  EventCallback& operator=(const EventCallback&) = delete;

  void operator()(const std::optional<foundation::Dictionary>& dictionary) const {
    if (function_) function_(dictionary);
  }

 private:
  const Function function_;
};

using SharedEventCallback = std::shared_ptr<const EventCallback>;
