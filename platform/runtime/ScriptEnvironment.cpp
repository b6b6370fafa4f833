/*
 * Sets up one load's script context and connects it to the script thread and the UI. The
 * constructor installs console, the four timer functions and a global `native` object carrying
 * registerComponent, the element bindings and the modules object. Timers reach the thread as
 * delayed work, so each firing runs as queued work and is followed by didPerformWork.
 * registerComponent keeps each run function protected under its name, and runComponent later calls
 * it with a root element and the props. evaluateBundle and runComponent answer a reason string on
 * failure and nothing on success.
 */
#include "platform/runtime/ScriptEnvironment.h"

#include "platform/runtime/Console.h"
#include "platform/runtime/ScriptThread.h"
#include "platform/runtime/ValueConversion.h"

namespace runtime {

ScriptEnvironment::ScriptEnvironment(ScriptThread& thread, Links links)
    : timers_(context_,
              [&thread](std::chrono::milliseconds delay, std::uint64_t id) {
                // The timer fires through performAfter, so it goes through ScriptThread::run,
                // which flushes element changes once the callback returns.
                thread.performAfter(delay, [id](ScriptEnvironment& environment) { environment.fireTimer(id); });
              }),
      modules_(context_, links.modules, thread.weak_from_this(), [this] { elements_.flush(); }),
      elements_(context_, links.viewConfigs, links.nextTag, thread.weak_from_this(), std::move(links.sendToMain)) {
  installConsole(context_);
  timers_.install();
  JSObjectRef native = context_.makeObject();
  // DontEnum keeps `native` out of enumerations of the global object.
  context_.setProperty(context_.globalObject(), "native", native, kJSPropertyAttributeDontEnum);
  context_.setProperty(native, "registerComponent",
                       context_.makeFunction("registerComponent", [this](HostCall& call) { return registerComponent(call); }));
  elements_.install(native);
  context_.setProperty(native, "modules", modules_.makeModulesObject());
}

ScriptEnvironment::~ScriptEnvironment() {
  // Protected values go before the context (members go in reverse order),
  // the timers' first of all since nothing else refers to them.
  timers_.clear();
}

JSValueRef ScriptEnvironment::registerComponent(HostCall& call) {
  auto name = context_.stringValue(call.argument(0));
  if (!name || !context_.isFunction(call.argument(1)))
    return call.refuse(ErrorKind::TypeError, "native.registerComponent: expects a name and a function");
  // Registering the same name again replaces the earlier function and releases its protection.
  components_.insert_or_assign(*name, ProtectedValue(context_.get(), call.argument(1)));
  return nullptr;
}

std::optional<std::string> ScriptEnvironment::evaluateBundle(const std::string& source, std::string_view sourceURL) {
  // The script is converted once and the same engine string serves both evaluate and the later
  // syntax check.
  const ScriptString script = ScriptString::fromScript(source);
  const ScriptString url(sourceURL);
  Evaluation result = context_.evaluate(script, url);
  if (result.ok()) return std::nullopt;
  // A script that does not parse runs none of its code, so asking now tells
  // the same as asking first.
  if (auto error = context_.syntaxError(script, url)) return "the bundle does not parse: " + *error;
  // Reached only when the source parses, so the failure came from running it.
  return "the bundle threw while it was evaluated: " + result.error();
}

std::optional<std::string> ScriptEnvironment::runComponent(const std::string& component, int rootTag,
                                                           const foundation::Dictionary& props) {
  auto it = components_.find(component);
  if (it == components_.end()) return "no component is registered under the name " + component;
  // A reference of its own, because the run function may call registerComponent under the same
  // name, which would replace the map entry and release the function while it runs.
  ProtectedValue run(context_.get(), it->second.get());
  JSObjectRef root = elements_.makeRootElement(rootTag);
  // The props are converted into a new script object for each start.
  JSValueRef arguments[] = {root, objectFromDictionary(context_, props)};
  Evaluation result = context_.call(run.get(), nullptr, arguments);
  if (!result.ok()) return "the component " + component + " threw while it started: " + result.error();
  return std::nullopt;
}

}  // namespace runtime
