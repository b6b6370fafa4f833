#pragma once

#include <vector>

namespace runtime {

struct ModuleClass;

// The runtime's own module classes (Linking, the base view manager), which
// every registry starts with so that no link option is needed for them.
std::vector<ModuleClass> builtinModuleClasses();

}  // namespace runtime
