#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <utility>

namespace runtime {

// Keeps one script value from the collector while it lives. Script thread
// only, and it must go before the context that made it does.
class ProtectedValue {
 public:
  ProtectedValue() = default;
  ProtectedValue(JSContextRef context, JSValueRef value) : context_(context), value_(value) {
    if (value_) JSValueProtect(context_, value_);
  }
  ProtectedValue(ProtectedValue&& other) noexcept
      : context_(std::exchange(other.context_, nullptr)), value_(std::exchange(other.value_, nullptr)) {}
  ProtectedValue& operator=(ProtectedValue&& other) noexcept {
    std::swap(context_, other.context_);
    std::swap(value_, other.value_);
    return *this;
  }
  ProtectedValue(const ProtectedValue&) = delete;
  ProtectedValue& operator=(const ProtectedValue&) = delete;
  ~ProtectedValue() {
    if (value_) JSValueUnprotect(context_, value_);
  }

  JSValueRef get() const { return value_; }
  // The value as an object; null when it is not one.
  JSObjectRef object() const {
    return value_ && JSValueIsObject(context_, value_) ? JSValueToObject(context_, value_, nullptr) : nullptr;
  }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  JSContextRef context_ = nullptr;
  JSValueRef value_ = nullptr;
};

}  // namespace runtime
