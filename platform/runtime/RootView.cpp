/*
 * Makes root views and ties them to their bridge: create registers the new view with the bridge,
 * using an empty dictionary when no initial properties are given. Each layout pass first lays out
 * the view itself, then hands it to the bridge's layoutRootView.
 */
#include "platform/runtime/RootView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/Bridge.h"

namespace runtime {

std::shared_ptr<RootView> RootView::create(std::shared_ptr<Bridge> bridge, std::string moduleName,
                                           std::optional<foundation::Dictionary> initialProperties) {
  VELMO_ASSERT_MAIN_THREAD();
  auto view = std::make_shared<RootView>(bridge, std::move(moduleName), initialProperties.value_or(foundation::Dictionary()));
  bridge->addRootView(view);
  return view;
}

RootView::RootView(std::shared_ptr<Bridge> bridge, std::string moduleName, foundation::Dictionary initialProperties)
    : ui::View(ui::Rect::zero()),
      bridge_(std::move(bridge)),
      moduleName_(std::move(moduleName)),
      initialProperties_(std::move(initialProperties)) {}

void RootView::layoutSubviews() {
  ui::View::layoutSubviews();
  bridge_->layoutRootView(*this);
}

}  // namespace runtime
