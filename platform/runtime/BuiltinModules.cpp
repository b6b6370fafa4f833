/*
 * Builds the list of the runtime's own module classes, a ViewManager and a Linking class, each
 * under its name for script.
 */
#include "platform/runtime/BuiltinModules.h"

#include "platform/runtime/Linking.h"
#include "platform/runtime/ModuleRegistry.h"
#include "platform/runtime/ViewManager.h"

namespace runtime {

std::vector<ModuleClass> builtinModuleClasses() {
  std::vector<ModuleClass> classes;
  classes.push_back(moduleClassOf<ViewManager>("ViewManager"));
  classes.push_back(moduleClassOf<Linking>("Linking"));
  return classes;
}

}  // namespace runtime
