#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cassert>
#include <string>
#include <utility>

namespace runtime {

// The outcome of running script: a value, or the exception it threw with a
// readable description. Check ok() before taking the value. The values are
// unprotected: keep an Evaluation on the stack, where the collector sees it.
class [[nodiscard]] Evaluation {
 public:
  static Evaluation returned(JSValueRef value) { return Evaluation(value, nullptr, {}); }
  static Evaluation threw(JSValueRef exception, std::string description) {
    return Evaluation(nullptr, exception, std::move(description));
  }

  bool ok() const { return exception_ == nullptr; }
  JSValueRef value() const {
    assert(ok());
    return value_;
  }
  JSValueRef exception() const { return exception_; }
  // "TypeError: message (file:line)"; empty when ok.
  const std::string& error() const { return error_; }

 private:
  Evaluation(JSValueRef value, JSValueRef exception, std::string error)
      : value_(value), exception_(exception), error_(std::move(error)) {}

  JSValueRef value_;
  JSValueRef exception_;
  std::string error_;
};

}  // namespace runtime
