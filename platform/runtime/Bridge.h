#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/BridgeDelegate.h"

namespace runtime {

class BridgeLoad;
class Module;
class ModuleTable;
class RootView;

// The script runtime as its owner sees it. A bridge loads the bundle that its
// delegate names and runs it on a script thread of its own, with one
// instance of every registered module; root views show its components. A
// reload starts all of that afresh; the bridge object itself stays.
//
// Keep it in a shared_ptr (create() does); root views hold it, and modules
// refer to it weakly.
class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  // Main thread. Keeps `delegate` weakly and its own copy of
  // `launchOptions` (absent stays absent). Before returning it asks the
  // delegate once for the bundle (BridgeDelegate::bundleLocation), makes the modules that ask for
  // main-queue set-up, and starts loading the bundle on the script thread.
  static std::shared_ptr<Bridge> create(std::weak_ptr<BridgeDelegate> delegate,
                                        std::optional<foundation::Dictionary> launchOptions);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Any thread.
  const std::weak_ptr<BridgeDelegate>& delegate() const { return delegate_; }
  const std::optional<foundation::Dictionary>& launchOptions() const { return launchOptions_; }

  // Any thread; the work happens on the main thread (at once when called
  // there). Asks the delegate for the bundle URL again, ends the current load
  // (its script context, module instances and views) and starts a new one
  // with new instances; root views start their components again.
  void reload();

  // Main thread. The URL of the current load, as the delegate gave it.
  std::optional<foundation::URL> bundleURL() const;

  // Any thread. The current load's instance of module `name`, made now if it
  // does not exist yet; null for an unknown name.
  std::shared_ptr<Module> module(const std::string& name) const;
  // The same by class, for a registered module class T.
  template <class T>
  std::shared_ptr<T> module() const {
    return std::dynamic_pointer_cast<T>(moduleOfType(typeid(T)));
  }

  // Main thread. For RootView: shows the bridge's components in `rootView`.
  void addRootView(const std::shared_ptr<RootView>& rootView);
  // Main thread. For RootView: places its elements after a size change.
  void layoutRootView(const RootView& rootView);
  // Main thread. The root views alive now, in the order they were added.
  std::vector<std::shared_ptr<RootView>> rootViews();
  // Main thread. The current load (for the runtime's own use and tests).
  std::shared_ptr<BridgeLoad> currentLoad() const;
  // Any thread. The current load's modules.
  std::shared_ptr<ModuleTable> currentModules() const;

 private:
  Bridge(std::weak_ptr<BridgeDelegate> delegate, std::optional<foundation::Dictionary> launchOptions);
  void startLoad();
  std::shared_ptr<Module> moduleOfType(const std::type_info& type) const;

  const std::weak_ptr<BridgeDelegate> delegate_;
  const std::optional<foundation::Dictionary> launchOptions_;
  std::vector<std::weak_ptr<RootView>> rootViews_;
  // Main thread only: a load begins and ends there.
  std::shared_ptr<BridgeLoad> load_;
  // The load's modules, for the any-thread calls; the main thread changes it.
  mutable std::mutex mutex_;
  std::shared_ptr<ModuleTable> modules_;
};

}  // namespace runtime
