#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/PropDeclaration.h"

namespace runtime {

struct ModuleClass;

// What a component takes: the base view's props and its manager's own, as
// native.viewConfig reports them. Immutable; any thread.
struct ViewConfig {
  std::string component;
  // The view manager's module name; empty for a root view.
  std::string moduleName;
  std::vector<PropDeclaration> props;

  // The declared type of `name`, or empty when neither the component nor the
  // base view declares it.
  std::string_view typeOf(std::string_view name) const;
};

// The base view's props, which every component takes.
const std::vector<PropDeclaration>& baseViewProps();

// The components of one load, by name.
class ViewConfigs {
 public:
  // From the view-manager classes among `classes`. A declaration of an
  // unknown type, or of a base view prop, is reported and left out.
  explicit ViewConfigs(const std::vector<std::shared_ptr<const ModuleClass>>& classes);

  const ViewConfig* find(std::string_view component) const;
  // The config of a root view: the base view's props.
  const ViewConfig& root() const { return root_; }

 private:
  std::map<std::string, ViewConfig, std::less<>> configs_;
  ViewConfig root_;
};

}  // namespace runtime
