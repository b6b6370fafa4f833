/*
 * Holds one bridge load's module classes by module name and creates each module instance lazily,
 * at most once per name. The constructor keeps the first class for a repeated name and skips the
 * rest. module() creates and caches instances under the recursive mutex, giving each one the
 * table's bridge, script thread and name. invalidate() empties the cache and sets the flag that
 * makes later requests return null.
 */
#include "platform/runtime/ModuleTable.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/ErrorLine.h"

namespace runtime {

ModuleTable::ModuleTable(std::vector<std::shared_ptr<const ModuleClass>> classes, std::weak_ptr<Bridge> bridge,
                         std::weak_ptr<ScriptThread> script)
    : bridge_(std::move(bridge)), script_(std::move(script)) {
  for (auto& moduleClass : classes) {
    const std::string name = moduleClass->moduleName();
    if (byName_.count(name)) {
      printErrorLine("two module classes are named " + name + ": " + byName_[name]->className + " is used, " +
                     moduleClass->className + " is not");
      continue;
    }
    // The raw pointer stays valid because classes_ keeps the owning shared_ptr as long as the
    // table lives.
    byName_[name] = moduleClass.get();
    classes_.push_back(std::move(moduleClass));
  }
}

void ModuleTable::setUpMainQueueModules() {
  VELMO_ASSERT_MAIN_THREAD();
  for (const auto& moduleClass : classes_)
    if (moduleClass->requiresMainQueueSetup) module(moduleClass->moduleName());
}

const ModuleClass* ModuleTable::moduleClass(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

std::shared_ptr<Module> ModuleTable::module(const std::string& name) {
  const ModuleClass* moduleClass = this->moduleClass(name);
  if (!moduleClass) return nullptr;
  std::lock_guard lock(mutex_);
  if (invalidated_) return nullptr;
  // operator[] inserts an empty slot for a new name, so the null check below is what triggers
  // creation.
  auto& instance = instances_[name];
  if (!instance) {
    auto made = moduleClass->create();
    made->bridge_ = bridge_;
    made->script_ = script_;
    made->name_ = name;
    instance = std::move(made);
  }
  return instance;
}

std::shared_ptr<Module> ModuleTable::existingModule(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = instances_.find(name);
  return it == instances_.end() ? nullptr : it->second;
}

void ModuleTable::invalidate() {
  VELMO_ASSERT_MAIN_THREAD();
  std::map<std::string, std::shared_ptr<Module>> instances;
  {
    std::lock_guard lock(mutex_);
    invalidated_ = true;
    instances.swap(instances_);
  }
  // Released outside the lock: a destructor may ask the table for something.
}

}  // namespace runtime
