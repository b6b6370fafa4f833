/*
 * Builds native.modules for one script context and carries calls across it. callOperation converts
 * the script's arguments, makes a deferred promise when the operation answers with one, and calls
 * invoke. settlePromise later finds that promise by its id and calls resolve or reject.
 * addListener stores listener functions that emit calls for a module's events. Promises and
 * listeners sit in id-keyed maps whose ids start at 1 and only grow, so a promise id of 0 means no
 * promise.
 */
#include "platform/runtime/ModuleBindings.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "platform/runtime/ErrorLine.h"
#include "platform/runtime/ModuleTable.h"
#include "platform/runtime/ScriptContext.h"
#include "platform/runtime/ScriptThread.h"
#include "platform/runtime/ValueConversion.h"

namespace runtime {

ModuleBindings::ModuleBindings(ScriptContext& context, std::shared_ptr<ModuleTable> modules,
                               std::weak_ptr<ScriptThread> thread, std::function<void()> beforeNativeCall)
    : context_(context),
      modules_(std::move(modules)),
      thread_(std::move(thread)),
      beforeNativeCall_(std::move(beforeNativeCall)) {}

JSObjectRef ModuleBindings::makeModulesObject() {
  JSObjectRef modules = context_.makeObject();
  for (const auto& moduleClass : modules_->classes()) {
    const std::string name = moduleClass->moduleName();
    JSObjectRef object = context_.makeObject();
    // The class records live as long as the table this object holds.
    for (const ExportedOperation& operation : moduleClass->operations) {
      const ExportedOperation* op = &operation;
      // The function captures the module name, not an instance, so the instance is looked up anew
      // at each call.
      context_.setProperty(object, operation.name, context_.makeFunction(operation.name, [this, name, op](HostCall& call) {
        return callOperation(call, name, *op);
      }));
    }
    if (!moduleClass->supportedEvents.empty()) {
      const std::vector<std::string>* events = &moduleClass->supportedEvents;
      context_.setProperty(object, "addEventListener",
                           context_.makeFunction("addEventListener", [this, name, events](HostCall& call) {
                             return addListener(call, name, *events);
                           }));
    }
    context_.setProperty(modules, name, object);
  }
  return modules;
}

JSValueRef ModuleBindings::callOperation(HostCall& call, const std::string& module, const ExportedOperation& operation) {
  const std::string where = module + "." + operation.name;
  // Runs before the instance lookup and argument conversion, so even a refused call first passes
  // on earlier UI work.
  beforeNativeCall_();
  std::shared_ptr<Module> instance = modules_->module(module);
  // A module that cannot be had is a plain Error rather than a TypeError.
  if (!instance) return call.refuse(ErrorKind::Error, where + ": the module is not available");
  foundation::Array arguments;
  for (JSValueRef argument : call.arguments) arguments.push_back(fromScript(context_, argument));

  JSObjectRef promiseObject = nullptr;
  std::optional<Promise> promise;
  std::uint64_t promiseId = 0;
  if (operation.returnsPromise) {
    JSObjectRef resolve = nullptr;
    JSObjectRef reject = nullptr;
    // resolve and reject are kept protected in promises_ under the new id, so the collector keeps
    // them until settlePromise or forgetPromise removes the entry.
    promiseObject = JSObjectMakeDeferredPromise(context_.get(), &resolve, &reject, nullptr);
    promiseId = nextPromise_++;
    promises_.emplace(promiseId, PendingPromise{ProtectedValue(context_.get(), resolve), ProtectedValue(context_.get(), reject)});
    // The Promise handed to the operation carries only the script thread and the id.
    promise.emplace(thread_, promiseId);
  }

  OperationResult result;
  try {
    result = operation.invoke(*instance, arguments, promise ? &*promise : nullptr);
  } catch (const std::exception& error) {
    result = ArgumentError{std::string("failed: ") + error.what()};
  }
  if (auto* error = std::get_if<ArgumentError>(&result)) {
    // A refused call drops its pending promise, so settling that id later does nothing.
    if (promiseId) promises_.erase(promiseId);
    return call.refuse(ErrorKind::TypeError, where + ": " + error->message);
  }
  // A promised operation answers with the promise object, whatever invoke returned.
  if (promiseObject) return promiseObject;
  if (auto* value = std::get_if<foundation::Value>(&result)) return toScript(context_, *value);
  // The monostate answer, which is undefined in script.
  return nullptr;
}

void ModuleBindings::settlePromise(std::uint64_t id, bool rejected, const foundation::Value& value,
                                   const std::string& code, const std::string& message) {
  auto it = promises_.find(id);
  // An unknown or already settled id is ignored, so each promise settles at most once.
  if (it == promises_.end()) return;
  // The entry is moved out and erased before the call, so settling the same id again from within
  // that call finds nothing.
  PendingPromise pending = std::move(it->second);
  promises_.erase(it);
  Evaluation outcome = Evaluation::returned(nullptr);
  if (rejected) {
    // The rejection is an Error with `message` whose code property holds `code`.
    JSObjectRef error = context_.makeError(ErrorKind::Error, message);
    context_.setProperty(error, "code", context_.makeString(code));
    JSValueRef arguments[] = {error};
    outcome = context_.call(pending.reject.get(), nullptr, arguments);
  } else {
    JSValueRef arguments[] = {toScript(context_, value)};
    outcome = context_.call(pending.resolve.get(), nullptr, arguments);
  }
  // A throwing resolve or reject is only reported on standard error.
  if (!outcome.ok()) printErrorLine("settling a promise threw: " + outcome.error());
}

JSValueRef ModuleBindings::addListener(HostCall& call, const std::string& module,
                                       const std::vector<std::string>& events) {
  const std::string where = module + ".addEventListener";
  auto event = context_.stringValue(call.argument(0));
  if (!event || std::find(events.begin(), events.end(), *event) == events.end())
    return call.refuse(ErrorKind::TypeError, where + ": argument 1 must be one of the module's events");
  if (!context_.isFunction(call.argument(1)))
    return call.refuse(ErrorKind::TypeError, where + ": argument 2 must be a function");
  // The function stays protected while it is registered. The returned object's remove() erases
  // this id, and calling it again does nothing.
  const std::uint64_t id = nextListener_++;
  listeners_.emplace(id, Listener{module, *event, ProtectedValue(context_.get(), call.argument(1))});
  JSObjectRef subscription = context_.makeObject();
  context_.setProperty(subscription, "remove", context_.makeFunction("remove", [this, id](HostCall&) -> JSValueRef {
    listeners_.erase(id);
    return nullptr;
  }));
  return subscription;
}

void ModuleBindings::emit(const std::string& module, const std::string& event, const foundation::Value& body) {
  // Listeners may add or remove listeners while they run: call those present
  // now, each only if it is still there when its turn comes.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, listener] : listeners_)
    if (listener.module == module && listener.event == event) ids.push_back(id);
  for (std::uint64_t id : ids) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    // Protected again for the length of the call, so a listener that removes itself does not
    // release its own function while it runs.
    ProtectedValue function(context_.get(), it->second.function.get());
    // The body is converted anew for each listener, so listeners do not share one script object.
    JSValueRef arguments[] = {toScript(context_, body)};
    Evaluation result = context_.call(function.get(), nullptr, arguments);
    // A throwing listener is reported, and the remaining listeners still run.
    if (!result.ok()) printErrorLine(module + " \"" + event + "\" listener threw: " + result.error());
  }
}

}  // namespace runtime
