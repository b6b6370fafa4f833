#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

namespace runtime {

class Bridge;

// The view in which a bridge shows one component of the bundle. It holds
// the bridge. Once the bundle has run, the bridge calls the component's run
// function with this view's element and the initial props (an empty object
// when none were given), and the elements script appends to it are laid out
// inside it. It starts again after every reload. Main thread only.
class RootView : public ui::View {
 public:
  static std::shared_ptr<RootView> create(std::shared_ptr<Bridge> bridge, std::string moduleName,
                                          std::optional<foundation::Dictionary> initialProperties);
  RootView(std::shared_ptr<Bridge> bridge, std::string moduleName, foundation::Dictionary initialProperties);

  const std::shared_ptr<Bridge>& bridge() const { return bridge_; }
  // The component's name, as script registered it.
  const std::string& moduleName() const { return moduleName_; }
  const foundation::Dictionary& initialProperties() const { return initialProperties_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<Bridge> bridge_;
  std::string moduleName_;
  foundation::Dictionary initialProperties_;
};

}  // namespace runtime
