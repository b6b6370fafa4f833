/*
 * Provides the browser-style timer functions for one context. set validates the callback, protects
 * it with its extra arguments, stores it under a new id and asks Schedule for a later fire(id).
 * fire looks the id up again, so a cleared timer is skipped. A repeating timer is rescheduled
 * before its callback runs, and a one-shot timer is removed before its callback runs.
 */
#include "platform/runtime/Timers.h"

#include <cmath>

#include "platform/runtime/ErrorLine.h"
#include "platform/runtime/ScriptContext.h"

namespace runtime {

namespace {

// Browsers' upper bound; longer delays would overflow their timers.
constexpr double maximumDelayMs = 2147483647.0;

std::chrono::milliseconds delayOf(ScriptContext& context, JSValueRef value, bool repeats) {
  // A non-number delay such as the string "10" counts as 0.
  double ms = JSValueIsNumber(context.get(), value) ? JSValueToNumber(context.get(), value, nullptr) : 0;
  // NaN, infinities and negatives become 0.
  if (!std::isfinite(ms) || ms < 0) ms = 0;
  ms = std::min(ms, maximumDelayMs);
  // An interval of 0 would keep the script thread busy with nothing else.
  if (repeats && ms < 1) ms = 1;
  // Fractions are cut off: 2.7 becomes 2 ms, and an interval of 0.5 first rises to 1.
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace

Timers::Timers(ScriptContext& context, Schedule schedule) : context_(context), schedule_(std::move(schedule)) {}

void Timers::install() {
  JSObjectRef global = context_.globalObject();
  context_.setProperty(global, "setTimeout",
                       context_.makeFunction("setTimeout", [this](HostCall& call) { return set(call, false); }),
                       kJSPropertyAttributeDontEnum);
  context_.setProperty(global, "setInterval",
                       context_.makeFunction("setInterval", [this](HostCall& call) { return set(call, true); }),
                       kJSPropertyAttributeDontEnum);
  // Both names share one function, so either one cancels a timeout or an interval.
  for (const char* name : {"clearTimeout", "clearInterval"}) {
    context_.setProperty(global, name, context_.makeFunction(name, [this](HostCall& call) -> JSValueRef {
      JSValueRef id = call.argument(0);
      if (JSValueIsNumber(context_.get(), id)) {
        const double number = JSValueToNumber(context_.get(), id, nullptr);
        // Ids start at 1 and are whole numbers, so 0, 2.5 or -1 are ignored, and an unknown id
        // erases nothing.
        if (number >= 1 && number == std::floor(number)) timers_.erase(static_cast<std::uint64_t>(number));
      }
      return nullptr;
    }), kJSPropertyAttributeDontEnum);
  }
}

JSValueRef Timers::set(HostCall& call, bool repeats) {
  JSValueRef callback = call.argument(0);
  if (!context_.isFunction(callback)) {
    const char* message = repeats ? "setInterval: the callback is not a function" : "setTimeout: the callback is not a function";
    return call.refuse(ErrorKind::TypeError, message);
  }
  // Arguments from the third on are protected and passed to the callback on every firing.
  Timer timer{ProtectedValue(context_.get(), callback), {}, delayOf(context_, call.argument(1), repeats), repeats};
  for (size_t i = 2; i < call.arguments.size(); ++i) timer.arguments.emplace_back(context_.get(), call.arguments[i]);
  // Ids only grow, so an id is never handed out twice by the same Timers.
  const std::uint64_t id = nextId_++;
  const auto delay = timer.interval;
  timers_.emplace(id, std::move(timer));
  // The timer is stored before it is scheduled, so fire can find it.
  schedule_(delay, id);
  return JSValueMakeNumber(context_.get(), static_cast<double>(id));
}

void Timers::fire(std::uint64_t id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // The call may clear or set timers, so it works from its own references.
  ProtectedValue callback;
  std::vector<ProtectedValue> kept;
  // A repeating timer keeps its entry and is rescheduled first. clearInterval inside the callback
  // then erases the entry, and the pending fire finds nothing.
  if (it->second.repeats) {
    callback = ProtectedValue(context_.get(), it->second.callback.get());
    for (const ProtectedValue& argument : it->second.arguments) kept.emplace_back(context_.get(), argument.get());
    schedule_(it->second.interval, id);
  } else {
    // A one-shot timer is taken out before the call, so clearTimeout inside it does nothing, and
    // the callback stays protected through `callback` until the call returns.
    callback = std::move(it->second.callback);
    kept = std::move(it->second.arguments);
    timers_.erase(it);
  }
  std::vector<JSValueRef> arguments;
  for (const ProtectedValue& argument : kept) arguments.push_back(argument.get());
  Evaluation result = context_.call(callback.get(), nullptr, arguments);
  // A throwing callback is only printed, and an interval keeps firing.
  if (!result.ok()) printErrorLine("uncaught exception in a timer: " + result.error());
}

}  // namespace runtime
