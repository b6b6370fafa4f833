/*
 * Keeps a bridge's current load and its module table, and starts, replaces and ends loads on the
 * main thread. startLoad asks the delegate for the bundle, makes a BridgeLoad, copies its module
 * table into modules_ under mutex_ for lookups from any thread, and then starts the load. reload
 * invalidates the old load before starting a new one. Root views are held weakly, and each view
 * added is started on the current load.
 */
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
  // The shared_ptr must own the bridge before startLoad runs, because startLoad uses
  // weak_from_this, which is empty for an unowned object.
  auto bridge = std::shared_ptr<Bridge>(new Bridge(std::move(delegate), std::move(launchOptions)));
  bridge->startLoad();
  return bridge;
}

Bridge::Bridge(std::weak_ptr<BridgeDelegate> delegate, std::optional<foundation::Dictionary> launchOptions)
    : delegate_(std::move(delegate)), launchOptions_(std::move(launchOptions)) {}

Bridge::~Bridge() {
  // load_ is moved out so a copy captured by the lambda keeps the load alive until the main queue
  // invalidates it.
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
  std::optional<BundleLocation> location;
  // When the delegate is gone, the location stays empty and is still passed to the load.
  if (auto delegate = delegate_.lock()) location = delegate->bundleLocation(*this);
  load_ = std::make_shared<BridgeLoad>(weak_from_this(), std::move(location));
  {
    // modules_ is set under the mutex because module() and currentModules() read it from any
    // thread.
    std::lock_guard lock(mutex_);
    modules_ = load_->modules();
  }
  load_->start();
}

void Bridge::reload() {
  if (!dispatch::isMainThread()) {
    // The bridge is captured weakly, so a reload posted from another thread does nothing if the
    // bridge is gone before the main queue runs it.
    dispatch::async(dispatch::mainQueue(), [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->reload();
    });
    return;
  }
  // The old load is invalidated first; until startLoad replaces it, modules_ still holds the old
  // table.
  if (auto previous = std::move(load_)) previous->invalidate();
  startLoad();
}

std::optional<foundation::URL> Bridge::bundleURL() const {
  VELMO_ASSERT_MAIN_THREAD();
  return load_ ? load_->url() : std::nullopt;
}

std::shared_ptr<BridgeLoad> Bridge::currentLoad() const {
  VELMO_ASSERT_MAIN_THREAD();
  return load_;
}

std::shared_ptr<ModuleTable> Bridge::currentModules() const {
  // Not the load itself: a load must end on the main thread, and a caller on
  // another thread could otherwise hold its last reference.
  std::lock_guard lock(mutex_);
  return modules_;
}

std::shared_ptr<Module> Bridge::module(const std::string& name) const {
  auto modules = currentModules();
  return modules ? modules->module(name) : nullptr;
}

std::shared_ptr<Module> Bridge::moduleOfType(const std::type_info& type) const {
  auto modules = currentModules();
  if (!modules) return nullptr;
  // A linear scan finds the registered class of this type, and the instance then comes from a
  // lookup by that class's module name, the same path as module(name).
  for (const auto& moduleClass : modules->classes())
    if (moduleClass->type == std::type_index(type)) return modules->module(moduleClass->moduleName());
  return nullptr;
}

void Bridge::addRootView(const std::shared_ptr<RootView>& rootView) {
  VELMO_ASSERT_MAIN_THREAD();
  rootViews_.push_back(rootView);
  // Without a load the view is only recorded.
  if (load_) load_->startRootView(rootView);
}

void Bridge::layoutRootView(const RootView& rootView) {
  VELMO_ASSERT_MAIN_THREAD();
  if (load_) load_->uiManager().layoutRoot(rootView);
}

std::vector<std::shared_ptr<RootView>> Bridge::rootViews() {
  VELMO_ASSERT_MAIN_THREAD();
  std::vector<std::shared_ptr<RootView>> alive;
  // Expired entries are pruned on each call, so rootViews_ keeps only views that may still be
  // alive.
  std::erase_if(rootViews_, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : rootViews_)
    if (auto view = weak.lock()) alive.push_back(std::move(view));
  return alive;
}

}  // namespace runtime
