#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/ModuleRegistry.h"

namespace runtime {

class Bridge;
class ScriptThread;

// The module instances of one load of a bridge: at most one per class, made
// when first needed (main-queue ones by setUpMainQueueModules). Any thread
// unless stated.
class ModuleTable {
 public:
  ModuleTable(std::vector<std::shared_ptr<const ModuleClass>> classes, std::weak_ptr<Bridge> bridge,
              std::weak_ptr<ScriptThread> script);

  // Main thread. Makes the instances of the classes that ask for main-queue
  // set-up.
  void setUpMainQueueModules();

  // The class published under `name`, or null. Classes are kept by module
  // name; when two share one, the first registered wins and the other is
  // reported once, here at construction.
  const ModuleClass* moduleClass(const std::string& name) const;
  const std::vector<std::shared_ptr<const ModuleClass>>& classes() const { return classes_; }

  // The instance of module `name`, made now on this thread if it does not
  // exist yet; null for an unknown name or once invalidated.
  std::shared_ptr<Module> module(const std::string& name);
  // The instance if it exists already.
  std::shared_ptr<Module> existingModule(const std::string& name) const;

  // Main thread. Lets go of every instance; later requests get null.
  void invalidate();

 private:
  std::vector<std::shared_ptr<const ModuleClass>> classes_;
  std::map<std::string, const ModuleClass*> byName_;
  std::weak_ptr<Bridge> bridge_;
  std::weak_ptr<ScriptThread> script_;

  // Recursive: a module's constructor may ask for another module.
  mutable std::recursive_mutex mutex_;
  std::map<std::string, std::shared_ptr<Module>> instances_;
  bool invalidated_ = false;
};

}  // namespace runtime
