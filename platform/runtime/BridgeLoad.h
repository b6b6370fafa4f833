#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/runtime/BridgeDelegate.h"

namespace runtime {

class Bridge;
class ModuleTable;
class RootView;
class ScriptThread;
class UIManager;
class ViewConfigs;

// One load of a bridge: its script thread and environment, module instances
// and views, from the bundle's location to the end of the load (a reload or the
// bridge's end). Posts the bridge's did-load or load-failure notice, once.
// Main thread only, unless stated.
class BridgeLoad : public std::enable_shared_from_this<BridgeLoad> {
 public:
  // Runs `location`'s checked text when it has one, else what its URL names.
  BridgeLoad(std::weak_ptr<Bridge> bridge, std::optional<BundleLocation> location);
  ~BridgeLoad();
  BridgeLoad(const BridgeLoad&) = delete;
  BridgeLoad& operator=(const BridgeLoad&) = delete;

  // Makes the main-queue modules, starts the script thread and the reading
  // of the bundle. The checked text is handed to the script thread; this
  // load keeps no copy of it.
  void start();
  // Starts `rootView`'s component once the bundle has run (now if it has).
  void startRootView(const std::shared_ptr<RootView>& rootView);
  // Ends the load: stops the script thread (waiting for the work it is
  // doing), takes the views out of the root views and lets go of the modules.
  void invalidate();

  const std::optional<foundation::URL>& url() const { return url_; }
  // Any thread.
  const std::shared_ptr<ModuleTable>& modules() const { return modules_; }
  UIManager& uiManager() { return *uiManager_; }
  const std::shared_ptr<ScriptThread>& scriptThread() const { return thread_; }

 private:
  enum class State { Loading, Running, Invalidated };

  void startRoot(const std::shared_ptr<RootView>& rootView, bool counted);
  void didEvaluate(const std::optional<std::string>& error);
  void didStartRoot(const std::optional<std::string>& error, bool counted);
  void fail(const std::string& reason);
  void post(const char* notification, const std::optional<std::string>& error);

  std::weak_ptr<Bridge> bridge_;
  std::optional<foundation::URL> url_;
  std::shared_ptr<const std::string> checkedText_;  // until start()
  std::shared_ptr<ModuleTable> modules_;
  std::shared_ptr<const ViewConfigs> viewConfigs_;
  std::shared_ptr<std::atomic<int>> nextTag_;
  std::shared_ptr<ScriptThread> thread_;
  std::unique_ptr<UIManager> uiManager_;

  State state_ = State::Loading;
  bool announced_ = false;  // a notice has been posted
  int startsPending_ = 0;
};

}  // namespace runtime
