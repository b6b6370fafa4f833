/*
 * Keeps the process's module classes as shared, immutable records, the built-in ones first and
 * then those registered during static initialisation. add replaces a record with the same class
 * name in place, keeping its position. classes hands out a copy of the list taken under the mutex.
 */
#include "platform/runtime/ModuleRegistry.h"

#include <algorithm>
#include <cctype>

#include "platform/runtime/BuiltinModules.h"

namespace runtime {

std::string moduleNameFromClassName(std::string_view className) {
  // For example, "RTLinking" becomes "Linking", but "RT" alone and "RTable" stay as they are,
  // because index 2 must exist and be upper case.
  if (className.size() > 2 && className.starts_with("RT") && std::isupper(static_cast<unsigned char>(className[2])))
    className.remove_prefix(2);
  return std::string(className);
}

std::string ModuleClass::moduleName() const {
  return moduleNameAnswer.empty() ? moduleNameFromClassName(className) : moduleNameAnswer;
}

std::string ModuleClass::componentName() const {
  std::string name = moduleName();
  constexpr std::string_view suffix = "Manager";
  // The strict > keeps a name that is exactly "Manager" whole, while "PDFViewManager" becomes
  // "PDFView".
  if (name.size() > suffix.size() && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  return name;
}

ModuleRegistry& ModuleRegistry::shared() {
  // Never destroyed: registrations run during static initialisation and
  // bridges may outlive static destruction's order.
  static ModuleRegistry* registry = new ModuleRegistry();
  return *registry;
}

ModuleRegistry::ModuleRegistry() {
  for (ModuleClass& moduleClass : builtinModuleClasses())
    classes_.push_back(std::make_shared<const ModuleClass>(std::move(moduleClass)));
}

void ModuleRegistry::add(ModuleClass moduleClass) {
  auto record = std::make_shared<const ModuleClass>(std::move(moduleClass));
  std::lock_guard lock(mutex_);
  auto same = std::find_if(classes_.begin(), classes_.end(),
                           [&](const auto& existing) { return existing->className == record->className; });
  if (same != classes_.end()) {
    *same = std::move(record);
  } else {
    classes_.push_back(std::move(record));
  }
}

std::vector<std::shared_ptr<const ModuleClass>> ModuleRegistry::classes() const {
  std::lock_guard lock(mutex_);
  return classes_;
}

}  // namespace runtime
