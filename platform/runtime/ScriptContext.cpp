#include "platform/runtime/ScriptContext.h"

#include <cstdlib>
#include <vector>

#include "platform/runtime/ErrorLine.h"
#include "platform/ui/SignalStop.h"

// Exported by the engine's library though left out of its public headers:
// the watchdog that lets a host end script that runs too long.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* context);
}

namespace runtime {

namespace {

#if defined(__SANITIZE_THREAD__)
// The engine's own locks (its parking lot) are invisible to ThreadSanitizer,
// which then reports races inside the engine between its JIT and collector
// helper threads. Under ThreadSanitizer only, the engine runs without them.
// The options must be in place before the first context exists, hence at
// program load.
const bool engineOptionsForThreadSanitizer = [] {
  for (const char* option : {"JSC_useJIT", "JSC_useConcurrentGC", "JSC_useParallelMarkingConstraintSolver"})
    setenv(option, "0", 0);
  setenv("JSC_numberOfGCMarkers", "1", 0);
  return true;
}();
#endif

JSValueRef callHostFunction(JSContextRef, JSObjectRef function, JSObjectRef thisObject, size_t argumentCount,
                            const JSValueRef arguments[], JSValueRef* exception);

void finalizeHostFunction(JSObjectRef function) { delete static_cast<HostFunction*>(JSObjectGetPrivate(function)); }

// Host functions are objects of this class. Each owns its HostFunction as
// private data, freed when the collector finalises it (at the latest when
// the context goes).
JSClassRef hostFunctionClass() {
  static const JSClassRef cls = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "Function";
    definition.callAsFunction = callHostFunction;
    definition.finalize = finalizeHostFunction;
    return JSClassCreate(&definition);
  }();
  return cls;
}

// The global object's private data points back at its ScriptContext.
JSClassRef globalClass() {
  static const JSClassRef cls = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "global";
    return JSClassCreate(&definition);
  }();
  return cls;
}

ScriptContext* contextOf(JSContextRef ctx) {
  return static_cast<ScriptContext*>(JSObjectGetPrivate(JSContextGetGlobalObject(ctx)));
}

JSValueRef callHostFunction(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argumentCount,
                            const JSValueRef arguments[], JSValueRef* exception) {
  auto* host = static_cast<HostFunction*>(JSObjectGetPrivate(function));
  HostCall call{*contextOf(ctx), thisObject, std::span<const JSValueRef>(arguments, argumentCount), exception};
  JSValueRef result = (*host)(call);
  return result ? result : JSValueMakeUndefined(ctx);
}

#if !defined(__SANITIZE_THREAD__)
// Script that has run this long (CPU time, since it was entered) asks
// whether the process is ending; if not, it runs on and asks again as long
// later. So a loop that never returns still ends when a signal asks.
constexpr double kTerminationCheckSeconds = 0.1;

bool shouldTerminate(JSContextRef ctx, void*) {
  if (ui::SignalStop::exitRequested()) return true;
  JSContextGroupSetExecutionTimeLimit(JSContextGetGroup(ctx), kTerminationCheckSeconds, shouldTerminate, nullptr);
  return false;
}
#endif

const char* constructorName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TypeError:
      return "TypeError";
    case ErrorKind::RangeError:
      return "RangeError";
    case ErrorKind::Error:
      break;
  }
  return "Error";
}

}  // namespace

JSValueRef HostCall::argument(size_t index) const {
  return index < arguments.size() ? arguments[index] : JSValueMakeUndefined(context.get());
}

JSValueRef HostCall::fail(ErrorKind kind, std::string_view message) {
  *exception = context.makeError(kind, message);
  return JSValueMakeUndefined(context.get());
}

JSValueRef HostCall::refuse(ErrorKind kind, std::string_view message) {
  printErrorLine(message);
  return fail(kind, message);
}

ScriptContext::ScriptContext() : context_(JSGlobalContextCreate(globalClass())) {
#if !defined(__SANITIZE_THREAD__)
  // Before any script runs, so that compiled loops check it too. Not under
  // ThreadSanitizer: the engine's watchdog thread syncs through the same
  // invisible locks as above; there a signal ends looping script through
  // the grace period instead.
  JSContextGroupSetExecutionTimeLimit(JSContextGetGroup(context_), kTerminationCheckSeconds, shouldTerminate, nullptr);
#endif
  JSObjectSetPrivate(JSContextGetGlobalObject(context_), this);
  JSValueRef function = property(globalObject(), "Function");
  if (JSValueIsObject(context_, function))
    functionPrototype_ = ProtectedValue(context_, property(JSValueToObject(context_, function, nullptr), "prototype"));
}

ScriptContext::~ScriptContext() {
  functionPrototype_ = ProtectedValue();
  JSObjectSetPrivate(JSContextGetGlobalObject(context_), nullptr);
  // The last reference: the engine instance goes with it, finalising every
  // object, so no host function can be called after this.
  JSGlobalContextRelease(context_);
}

JSObjectRef ScriptContext::globalObject() const { return JSContextGetGlobalObject(context_); }

Evaluation ScriptContext::evaluate(std::string_view source, std::string_view sourceURL) {
  return evaluate(ScriptString(source), ScriptString(sourceURL));
}

Evaluation ScriptContext::evaluate(const ScriptString& source, const ScriptString& sourceURL) {
  JSValueRef exception = nullptr;
  JSValueRef value = JSEvaluateScript(context_, source.get(), nullptr, sourceURL.get(), 1, &exception);
  if (exception) return Evaluation::threw(exception, describeException(exception));
  return Evaluation::returned(value);
}

std::optional<std::string> ScriptContext::syntaxError(std::string_view source, std::string_view sourceURL) {
  return syntaxError(ScriptString(source), ScriptString(sourceURL));
}

std::optional<std::string> ScriptContext::syntaxError(const ScriptString& source, const ScriptString& sourceURL) {
  JSValueRef exception = nullptr;
  if (JSCheckScriptSyntax(context_, source.get(), sourceURL.get(), 1, &exception)) return std::nullopt;
  return describeException(exception);
}

Evaluation ScriptContext::call(JSValueRef function, JSValueRef thisObject, std::span<const JSValueRef> arguments) {
  if (!isFunction(function)) {
    JSObjectRef error = makeError(ErrorKind::TypeError, "not a function");
    return Evaluation::threw(error, describeException(error));
  }
  JSObjectRef target = thisObject && JSValueIsObject(context_, thisObject)
                           ? JSValueToObject(context_, thisObject, nullptr)
                           : nullptr;
  JSValueRef exception = nullptr;
  JSValueRef value = JSObjectCallAsFunction(context_, JSValueToObject(context_, function, nullptr), target,
                                            arguments.size(), arguments.data(), &exception);
  if (exception) return Evaluation::threw(exception, describeException(exception));
  return Evaluation::returned(value);
}

JSObjectRef ScriptContext::makeFunction(std::string_view name, HostFunction function) {
  JSObjectRef object = JSObjectMake(context_, hostFunctionClass(), new HostFunction(std::move(function)));
  // Before the prototype, whose own read-only "name" would refuse it.
  setProperty(object, "name", makeString(name),
              kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete);
  // So that call, apply and bind work on it as on any function.
  if (functionPrototype_) JSObjectSetPrototype(context_, object, functionPrototype_.get());
  return object;
}

JSObjectRef ScriptContext::makeObject() { return JSObjectMake(context_, nullptr, nullptr); }

JSObjectRef ScriptContext::makeArray(std::span<const JSValueRef> elements) {
  return JSObjectMakeArray(context_, elements.size(), elements.data(), nullptr);
}

JSValueRef ScriptContext::makeString(std::string_view utf8) {
  const ScriptString string(utf8);
  return JSValueMakeString(context_, string.get());
}

JSObjectRef ScriptContext::makeError(ErrorKind kind, std::string_view message) {
  JSValueRef arguments[] = {makeString(message)};
  JSValueRef constructor = property(globalObject(), constructorName(kind));
  if (JSValueIsObject(context_, constructor)) {
    JSObjectRef error = JSObjectCallAsConstructor(context_, JSValueToObject(context_, constructor, nullptr), 1,
                                                  arguments, nullptr);
    if (error) return error;
  }
  return JSObjectMakeError(context_, 1, arguments, nullptr);
}

JSValueRef ScriptContext::property(JSObjectRef object, std::string_view name) {
  const ScriptString key(name);
  JSValueRef value = JSObjectGetProperty(context_, object, key.get(), nullptr);
  return value ? value : JSValueMakeUndefined(context_);
}

void ScriptContext::setProperty(JSObjectRef object, std::string_view name, JSValueRef value,
                                JSPropertyAttributes attributes) {
  const ScriptString key(name);
  JSObjectSetProperty(context_, object, key.get(), value, attributes, nullptr);
}

std::vector<std::string> ScriptContext::propertyNames(JSObjectRef object) {
  JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context_, object);
  std::vector<std::string> result;
  const size_t count = JSPropertyNameArrayGetCount(names);
  result.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
    result.push_back(ScriptString::adopt(JSStringRetain(name)).utf8());
  }
  JSPropertyNameArrayRelease(names);
  return result;
}

bool ScriptContext::isFunction(JSValueRef value) {
  if (!value || !JSValueIsObject(context_, value)) return false;
  return JSObjectIsFunction(context_, JSValueToObject(context_, value, nullptr));
}

std::optional<std::string> ScriptContext::stringValue(JSValueRef value) {
  if (!value || !JSValueIsString(context_, value)) return std::nullopt;
  return ScriptString::adopt(JSValueToStringCopy(context_, value, nullptr)).utf8();
}

std::string ScriptContext::toString(JSValueRef value) {
  JSValueRef exception = nullptr;
  JSStringRef string = JSValueToStringCopy(context_, value, &exception);
  if (!string) return {};
  return ScriptString::adopt(string).utf8();
}

std::optional<std::string> ScriptContext::toJSON(JSValueRef value) {
  JSValueRef exception = nullptr;
  JSStringRef json = JSValueCreateJSONString(context_, value, 0, &exception);
  if (!json) return std::nullopt;
  return ScriptString::adopt(json).utf8();
}

std::string ScriptContext::describeException(JSValueRef exception) {
  std::string description = toString(exception);
  if (!JSValueIsObject(context_, exception)) return description;
  JSObjectRef object = JSValueToObject(context_, exception, nullptr);
  JSValueRef line = property(object, "line");
  if (JSValueIsNumber(context_, line)) {
    std::string where = stringValue(property(object, "sourceURL")).value_or("");
    where += ":" + std::to_string(static_cast<long long>(JSValueToNumber(context_, line, nullptr)));
    description += " (" + where + ")";
  }
  return description;
}

}  // namespace runtime
