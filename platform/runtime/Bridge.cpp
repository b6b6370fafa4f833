#include "platform/runtime/Bridge.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/BridgeLoad.h"
#include "platform/runtime/ModuleTable.h"
#include "platform/runtime/RootView.h"
#include "platform/runtime/UIManager.h"

namespace runtime {

std::shared_ptr<Bridge> Bridge::create(std::weak_ptr<BridgeDelegate> delegate,
                                       std::optional<foundation::Dictionary> launchOptions) {
  VELMO_ASSERT_MAIN_THREAD();
  auto bridge = std::shared_ptr<Bridge>(new Bridge(std::move(delegate), std::move(launchOptions)));
  bridge->startLoad();
  return bridge;
}

Bridge::Bridge(std::weak_ptr<BridgeDelegate> delegate, std::optional<foundation::Dictionary> launchOptions)
    : delegate_(std::move(delegate)), launchOptions_(std::move(launchOptions)) {}

Bridge::~Bridge() {
  std::shared_ptr<BridgeLoad> load = std::move(load_);
  if (!load) return;
  if (dispatch::isMainThread()) {
    load->invalidate();
  } else {
    // The last reference went on another thread; a load ends on the main one.
    dispatch::async(dispatch::mainQueue(), [load] { load->invalidate(); });
  }
}

void Bridge::startLoad() {
  std::optional<foundation::URL> url;
  if (auto delegate = delegate_.lock()) url = delegate->sourceURL(*this);
  auto load = std::make_shared<BridgeLoad>(weak_from_this(), std::move(url));
  {
    std::lock_guard lock(mutex_);
    load_ = load;
  }
  load->start();
}

void Bridge::reload() {
  if (!dispatch::isMainThread()) {
    dispatch::async(dispatch::mainQueue(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->reload();
    });
    return;
  }
  std::shared_ptr<BridgeLoad> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::move(load_);
  }
  if (previous) previous->invalidate();
  startLoad();
}

std::optional<foundation::URL> Bridge::bundleURL() const {
  VELMO_ASSERT_MAIN_THREAD();
  auto load = currentLoad();
  return load ? load->url() : std::nullopt;
}

std::shared_ptr<BridgeLoad> Bridge::currentLoad() const {
  std::lock_guard lock(mutex_);
  return load_;
}

std::shared_ptr<Module> Bridge::module(const std::string& name) const {
  auto load = currentLoad();
  return load ? load->modules()->module(name) : nullptr;
}

std::shared_ptr<Module> Bridge::moduleOfType(const std::type_info& type) const {
  auto load = currentLoad();
  if (!load) return nullptr;
  for (const auto& moduleClass : load->modules()->classes())
    if (moduleClass->type == std::type_index(type)) return load->modules()->module(moduleClass->moduleName());
  return nullptr;
}

void Bridge::addRootView(const std::shared_ptr<RootView>& rootView) {
  VELMO_ASSERT_MAIN_THREAD();
  rootViews_.push_back(rootView);
  if (auto load = currentLoad()) load->startRootView(rootView);
}

void Bridge::layoutRootView(const RootView& rootView) {
  VELMO_ASSERT_MAIN_THREAD();
  if (auto load = currentLoad()) load->uiManager().layoutRoot(rootView);
}

std::vector<std::shared_ptr<RootView>> Bridge::rootViews() {
  VELMO_ASSERT_MAIN_THREAD();
  std::vector<std::shared_ptr<RootView>> alive;
  std::erase_if(rootViews_, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : rootViews_)
    if (auto view = weak.lock()) alive.push_back(std::move(view));
  return alive;
}

}  // namespace runtime
