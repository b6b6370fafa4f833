#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/runtime/ElementBindings.h"
#include "platform/runtime/ModuleBindings.h"
#include "platform/runtime/ProtectedValue.h"
#include "platform/runtime/ScriptContext.h"
#include "platform/runtime/Timers.h"

namespace runtime {

class ModuleTable;
class ScriptThread;
class ViewConfigs;

// Everything of one load that lives on the script thread: the context with
// the globals of the script layer's contract (console, timers, native.*),
// registered components, elements, handlers, promises and listeners. Made,
// used and destroyed on the script thread only.
class ScriptEnvironment {
 public:
  struct Links {
    std::shared_ptr<ModuleTable> modules;
    std::shared_ptr<const ViewConfigs> viewConfigs;
    std::shared_ptr<std::atomic<int>> nextTag;
    ElementBindings::Sender sendToMain;
  };

  ScriptEnvironment(ScriptThread& thread, Links links);
  ~ScriptEnvironment();
  ScriptEnvironment(const ScriptEnvironment&) = delete;
  ScriptEnvironment& operator=(const ScriptEnvironment&) = delete;

  ScriptContext& context() { return context_; }

  // Runs the bundle, converted to the engine's string once and evaluated
  // straight away; only when that throws is the same string checked for a
  // syntax error, to tell "does not parse" from "threw". The reason it failed
  // to load, or nothing.
  std::optional<std::string> evaluateBundle(const std::string& source, std::string_view sourceURL);
  // Calls the run function registered under `component` with the element of
  // root `rootTag` and `props`; the reason it could not, or nothing.
  std::optional<std::string> runComponent(const std::string& component, int rootTag, const foundation::Dictionary& props);

  void settlePromise(std::uint64_t id, bool rejected, const foundation::Value& value, const std::string& code,
                     const std::string& message) {
    modules_.settlePromise(id, rejected, value, code, message);
  }
  void forgetPromise(std::uint64_t id) { modules_.forgetPromise(id); }
  void emitModuleEvent(const std::string& module, const std::string& event, const foundation::Value& body) {
    modules_.emit(module, event, body);
  }
  void deliverEvent(std::uint64_t handler, const std::optional<foundation::Dictionary>& payload) {
    elements_.deliverEvent(handler, payload);
  }
  void releaseHandler(std::uint64_t handler) { elements_.releaseHandler(handler); }
  void fireTimer(std::uint64_t id) { timers_.fire(id); }

  // After each piece of work: sends what script asked of the UI.
  void didPerformWork() { elements_.flush(); }

 private:
  JSValueRef registerComponent(HostCall& call);

  // First, so that it goes last: every protected value below belongs to it.
  ScriptContext context_;
  Timers timers_;
  ModuleBindings modules_;
  ElementBindings elements_;
  std::map<std::string, ProtectedValue> components_;
};

}  // namespace runtime
