#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/runtime/ProtectedValue.h"

namespace runtime {

class ModuleTable;
class ScriptContext;
class ScriptThread;
struct ExportedOperation;
struct HostCall;

// native.modules for one context: an object per module with its exported
// operations (and addEventListener for modules with events), the promises
// that operations answer with, and the listeners of module events. Script
// thread.
class ModuleBindings {
 public:
  // `beforeNativeCall` runs before each operation, so that what script asked
  // of the UI earlier reaches the main thread before what the module does.
  ModuleBindings(ScriptContext& context, std::shared_ptr<ModuleTable> modules, std::weak_ptr<ScriptThread> thread,
                 std::function<void()> beforeNativeCall);
  ModuleBindings(const ModuleBindings&) = delete;
  ModuleBindings& operator=(const ModuleBindings&) = delete;

  // The native.modules object.
  JSObjectRef makeModulesObject();

  void settlePromise(std::uint64_t id, bool rejected, const foundation::Value& value, const std::string& code,
                     const std::string& message);
  void forgetPromise(std::uint64_t id) { promises_.erase(id); }
  void emit(const std::string& module, const std::string& event, const foundation::Value& body);

 private:
  struct PendingPromise {
    ProtectedValue resolve;
    ProtectedValue reject;
  };
  struct Listener {
    std::string module;
    std::string event;
    ProtectedValue function;
  };

  JSValueRef callOperation(HostCall& call, const std::string& module, const ExportedOperation& operation);
  JSValueRef addListener(HostCall& call, const std::string& module, const std::vector<std::string>& events);

  ScriptContext& context_;
  std::shared_ptr<ModuleTable> modules_;
  std::weak_ptr<ScriptThread> thread_;
  std::function<void()> beforeNativeCall_;
  std::map<std::uint64_t, PendingPromise> promises_;
  std::uint64_t nextPromise_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextListener_ = 1;
};

}  // namespace runtime
