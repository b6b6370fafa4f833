#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/runtime/ExportedOperation.h"

namespace runtime {

class Bridge;
class ScriptThread;

// A native module: a class whose operations script calls as
// native.modules.<name>.<operation>(...). Register the class with
// VELMO_REGISTER_MODULE (ModuleRegistry.h); every load of every bridge then
// makes one instance of it, when first needed.
//
// The class answers the runtime's questions with static members that hide
// the defaults below; the runtime may ask them on any thread, so they are
// constants:
//
//   static std::string_view moduleName();   // "" (default): the class name
//                                           // after the prefix rule
//   static bool requiresMainQueueSetup();   // true: the instance is made on
//                                           // the main queue while the bridge
//                                           // starts; false (default): on the
//                                           // thread that first needs it
//   static std::vector<ExportedOperation> exportedOperations();
//   static std::vector<std::string> supportedEvents();  // for sendEvent
//
// Exported operations run on the script thread (see exportOperation); one
// that needs the main thread posts its work there itself. Never wait on the
// main thread from the script thread: the main thread waits on the script
// thread when a load ends.
//
// A module class is made with T::create() when it has one, else with
// std::make_shared<T>().
class Module : public std::enable_shared_from_this<Module> {
 public:
  Module() = default;
  virtual ~Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  static std::string_view moduleName() { return {}; }
  static bool requiresMainQueueSetup() { return false; }
  static std::vector<ExportedOperation> exportedOperations() { return {}; }
  static std::vector<std::string> supportedEvents() { return {}; }
  // ViewManager sets this to true.
  static constexpr bool isViewManagerClass = false;

  // Any thread. The bridge that made this instance, which lives on across
  // reloads (a module asks it for reload()); expired once the bridge is gone.
  const std::weak_ptr<Bridge>& bridge() const { return bridge_; }
  // Any thread. The name script knows the module by.
  const std::string& name() const { return name_; }

  // Any thread. Calls the script's listeners of `event` (one of
  // supportedEvents(), added with native.modules.<name>.addEventListener) on
  // the script thread with `body`, in the order events were sent. Nothing
  // happens without listeners, or once the load that made this instance has
  // ended.
  void sendEvent(const std::string& event, foundation::Value body) const;

 private:
  friend class ModuleTable;

  std::weak_ptr<Bridge> bridge_;
  std::weak_ptr<ScriptThread> script_;
  std::string name_;
};

}  // namespace runtime
