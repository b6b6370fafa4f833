/*
 * Builds each component's prop table from the registered module classes. The constructor keeps
 * only view managers and seeds each table with the base view props. It appends the manager's
 * declarations of the four accessor types, and drops clashing declarations and repeated component
 * names with a printed error. find and typeOf are plain lookups afterwards.
 */
#include "platform/runtime/ViewConfig.h"

#include "platform/runtime/ErrorLine.h"
#include "platform/runtime/ModuleRegistry.h"

namespace runtime {

const std::vector<PropDeclaration>& baseViewProps() {
  // A function-local static, built once on first call and shared by every config.
  static const std::vector<PropDeclaration> props = {
      {"style", PropType::Style},
      {"backgroundColor", PropType::Color},
  };
  return props;
}

std::string_view ViewConfig::typeOf(std::string_view name) const {
  // A linear scan. An empty result means undeclared, since every declared type is non-empty.
  for (const PropDeclaration& declaration : props)
    if (declaration.name == name) return declaration.type;
  return {};
}

namespace {

// Style and colour are excluded: only the base view props use them.
bool isManagerType(std::string_view type) {
  return type == PropType::String || type == PropType::Boolean || type == PropType::Number ||
         type == PropType::DirectEvent;
}

}  // namespace

ViewConfigs::ViewConfigs(const std::vector<std::shared_ptr<const ModuleClass>>& classes) {
  root_.component = "root";
  // The root keeps only the base props, and its moduleName stays empty.
  root_.props = baseViewProps();
  for (const auto& moduleClass : classes) {
    if (!moduleClass->isViewManager) continue;
    ViewConfig config;
    config.component = moduleClass->componentName();
    config.moduleName = moduleClass->moduleName();
    config.props = baseViewProps();
    for (const PropDeclaration& declaration : moduleClass->props) {
      // A name already in config.props is a base view prop or a repeat.
      if (!isManagerType(declaration.type) || !config.typeOf(declaration.name).empty()) {
        printErrorLine(moduleClass->className + " declares " + std::string(declaration.name) + " as \"" +
                       std::string(declaration.type) + "\", which is left out");
        continue;
      }
      config.props.push_back(declaration);
    }
    // The first class in `classes` order keeps a component name; later ones are reported and
    // skipped.
    if (configs_.count(config.component)) {
      printErrorLine("two view managers give the component " + config.component + "; " + moduleClass->className +
                     " is not used");
      continue;
    }
    configs_.emplace(config.component, std::move(config));
  }
}

const ViewConfig* ViewConfigs::find(std::string_view component) const {
  auto it = configs_.find(component);
  return it == configs_.end() ? nullptr : &it->second;
}

}  // namespace runtime
