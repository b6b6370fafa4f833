#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/runtime/Evaluation.h"
#include "platform/runtime/ProtectedValue.h"
#include "platform/runtime/ScriptString.h"

namespace runtime {

class ScriptContext;

enum class ErrorKind { Error, TypeError, RangeError };

// One call of a host function from script.
struct HostCall {
  ScriptContext& context;
  JSObjectRef thisObject;
  std::span<const JSValueRef> arguments;
  JSValueRef* exception;

  // The argument at `index`, undefined past the end.
  JSValueRef argument(size_t index) const;
  // Throws an error of `kind` in script; return its answer from the function.
  JSValueRef fail(ErrorKind kind, std::string_view message);
  // fail() for a call the runtime refuses: `message` is printed as an error
  // line (printErrorLine) as well as thrown.
  JSValueRef refuse(ErrorKind kind, std::string_view message);
};

// A native function callable from script; it answers a value, or the result
// of HostCall::fail.
using HostFunction = std::function<JSValueRef(HostCall&)>;

// A global context of its own (its own engine instance) with helpers for the
// calls the runtime makes. The thread that creates it is the only one to use
// it, and the protected values made from it go first.
class ScriptContext {
 public:
  ScriptContext();
  ~ScriptContext();
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  JSGlobalContextRef get() const { return context_; }
  JSObjectRef globalObject() const;

  // Runs `source` as a classic script; `sourceURL` names it in errors.
  Evaluation evaluate(std::string_view source, std::string_view sourceURL);
  Evaluation evaluate(const ScriptString& source, const ScriptString& sourceURL);
  // The syntax error of `source`, or nothing when it parses.
  std::optional<std::string> syntaxError(std::string_view source, std::string_view sourceURL);
  std::optional<std::string> syntaxError(const ScriptString& source, const ScriptString& sourceURL);
  Evaluation call(JSValueRef function, JSValueRef thisObject, std::span<const JSValueRef> arguments);

  // A function object that calls `function`, which it owns. The collector
  // may free it on any thread, so its captures must be safe to destroy
  // anywhere and must not hold script values.
  JSObjectRef makeFunction(std::string_view name, HostFunction function);
  JSObjectRef makeObject();
  JSObjectRef makeArray(std::span<const JSValueRef> elements);
  JSValueRef makeString(std::string_view utf8);
  JSObjectRef makeError(ErrorKind kind, std::string_view message);

  JSValueRef property(JSObjectRef object, std::string_view name);
  // Sets a plain (enumerable, writable) property unless `attributes` say otherwise.
  void setProperty(JSObjectRef object, std::string_view name, JSValueRef value,
                   JSPropertyAttributes attributes = kJSPropertyAttributeNone);
  // Own enumerable property names, in the engine's order.
  std::vector<std::string> propertyNames(JSObjectRef object);

  bool isFunction(JSValueRef value);
  // The value as a string object, or nothing when it is not a string.
  std::optional<std::string> stringValue(JSValueRef value);
  // String(value), as script would write it; "" when that throws.
  std::string toString(JSValueRef value);
  // JSON.stringify(value), or nothing where JSON has no text (undefined,
  // functions) or it throws (cycles).
  std::optional<std::string> toJSON(JSValueRef value);
  // A one-line account of a thrown value: "TypeError: message (file:line)".
  std::string describeException(JSValueRef exception);

 private:
  JSGlobalContextRef context_;
  ProtectedValue functionPrototype_;
};

}  // namespace runtime
