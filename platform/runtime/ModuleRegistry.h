#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/runtime/ExportedOperation.h"
#include "platform/runtime/Module.h"
#include "platform/runtime/PropDeclaration.h"

namespace runtime {

// What the runtime knows of a registered module class: its answers, taken
// once at registration.
struct ModuleClass {
  std::string className;
  // The class's module-name answer; may be empty.
  std::string moduleNameAnswer;
  bool requiresMainQueueSetup = false;
  std::vector<ExportedOperation> operations;
  std::vector<std::string> supportedEvents;
  std::function<std::shared_ptr<Module>()> create;
  std::type_index type = typeid(void);
  bool isViewManager = false;
  // A view manager's own property declarations, in order (the base view's
  // are added by the runtime).
  std::vector<PropDeclaration> props;

  // The name script knows the module by: the answer, else the class name
  // after the prefix rule.
  std::string moduleName() const;
  // A view manager's component: the module name without a trailing "Manager".
  std::string componentName() const;
};

// The runtime's prefix rule: a leading "RT" followed by an upper-case letter
// is dropped ("RTLinking" is "Linking"); other names stay as they are
// ("PDFViewManager").
std::string moduleNameFromClassName(std::string_view className);

// The module classes known to the process, filled while the program loads.
// Every bridge load sets up the classes registered by then. Any thread.
class ModuleRegistry {
 public:
  static ModuleRegistry& shared();

  // Adds a class; one registered again under the same class name replaces
  // the earlier registration.
  void add(ModuleClass moduleClass);
  // In registration order; the runtime's own modules come first.
  std::vector<std::shared_ptr<const ModuleClass>> classes() const;

 private:
  ModuleRegistry();

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const ModuleClass>> classes_;
};

// The registry's record of T, from T's static answers.
template <class T>
ModuleClass moduleClassOf(std::string className) {
  static_assert(std::is_base_of_v<Module, T>, "a module class derives from runtime::Module");
  ModuleClass moduleClass;
  moduleClass.className = std::move(className);
  moduleClass.moduleNameAnswer = std::string(T::moduleName());
  moduleClass.requiresMainQueueSetup = T::requiresMainQueueSetup();
  moduleClass.operations = T::exportedOperations();
  moduleClass.supportedEvents = T::supportedEvents();
  moduleClass.type = typeid(T);
  moduleClass.create = []() -> std::shared_ptr<Module> {
    if constexpr (requires { T::create(); }) {
      return T::create();
    } else {
      return std::make_shared<T>();
    }
  };
  if constexpr (T::isViewManagerClass) {
    moduleClass.isViewManager = true;
    for (const PropDeclaration& declaration : T::propDeclarations()) moduleClass.props.push_back(declaration);
  }
  return moduleClass;
}

// Registers T with the shared registry when constructed: make one a static
// object (VELMO_REGISTER_MODULE) so that the class is registered while the
// program loads. A static library holding registrations must be linked whole
// ($<LINK_LIBRARY:WHOLE_ARCHIVE,...>), or its registrations are dropped.
template <class T>
struct ModuleRegistration {
  explicit ModuleRegistration(std::string className) {
    ModuleRegistry::shared().add(moduleClassOf<T>(std::move(className)));
  }
};

}  // namespace runtime

// At namespace scope in the module class's .cpp file, with the class's plain
// name (qualify it with a using-declaration first if it lives in a namespace).
#define VELMO_REGISTER_MODULE(T) \
  static const ::runtime::ModuleRegistration<T> velmoModuleRegistration_##T { #T }
