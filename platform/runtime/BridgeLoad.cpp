#include "platform/runtime/BridgeLoad.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/BundleSource.h"
#include "platform/runtime/ErrorLine.h"
#include "platform/runtime/ModuleTable.h"
#include "platform/runtime/RootView.h"
#include "platform/runtime/RuntimeNotifications.h"
#include "platform/runtime/ScriptEnvironment.h"
#include "platform/runtime/ScriptThread.h"
#include "platform/runtime/UIManager.h"
#include "platform/runtime/ViewConfig.h"

namespace runtime {

BridgeLoad::BridgeLoad(std::weak_ptr<Bridge> bridge, std::optional<BundleLocation> location)
    : bridge_(std::move(bridge)),
      url_(location ? std::optional(std::move(location->url)) : std::nullopt),
      checkedText_(location ? std::move(location->checkedText) : nullptr),
      nextTag_(std::make_shared<std::atomic<int>>(1)),
      thread_(ScriptThread::create()) {
  modules_ = std::make_shared<ModuleTable>(ModuleRegistry::shared().classes(), bridge_, thread_);
  viewConfigs_ = std::make_shared<const ViewConfigs>(modules_->classes());
  uiManager_ = std::make_unique<UIManager>(modules_, viewConfigs_);
}

BridgeLoad::~BridgeLoad() { invalidate(); }

void BridgeLoad::start() {
  VELMO_ASSERT_MAIN_THREAD();
  modules_->setUpMainQueueModules();

  std::weak_ptr<BridgeLoad> weak = weak_from_this();
  ScriptEnvironment::Links links{modules_, viewConfigs_, nextTag_, [weak](std::vector<UIOperation> operations) {
                                   dispatch::async(dispatch::mainQueue(), [weak, operations = std::move(operations)] {
                                     auto self = weak.lock();
                                     if (self && self->state_ != State::Invalidated) self->uiManager_->apply(operations);
                                   });
                                 }};
  thread_->start([links](ScriptThread& thread) { return std::make_unique<ScriptEnvironment>(thread, links); });

  if (!url_) {
    fail("the bridge's delegate gave no bundle URL");
    return;
  }
  // The weak links below are only locked on the main thread (the load) or
  // kept for a moment to post work (the thread).
  auto report = [weak](std::optional<std::string> error) {
    dispatch::async(dispatch::mainQueue(), [weak, error = std::move(error)] {
      if (auto self = weak.lock()) self->didEvaluate(error);
    });
  };
  if (auto text = std::move(checkedText_)) {
    // Never read again from the URL: these are the bytes that were checked.
    thread_->perform([text = std::move(text), url = *url_, report](ScriptEnvironment& environment) {
      report(environment.evaluateBundle(*text, url.absoluteString()));
    });
    return;
  }
  std::weak_ptr<ScriptThread> weakThread = thread_;
  thread_->perform([url = *url_, weakThread, report](ScriptEnvironment&) {
    loadBundleText(url, [url, weakThread, report](BundleText bundle) {
      if (!bundle.text) return report(bundle.error);
      auto thread = weakThread.lock();
      if (!thread) return;
      thread->perform([text = std::move(*bundle.text), url, report](ScriptEnvironment& environment) {
        report(environment.evaluateBundle(text, url.absoluteString()));
      });
    });
  });
}

void BridgeLoad::didEvaluate(const std::optional<std::string>& error) {
  VELMO_ASSERT_MAIN_THREAD();
  if (state_ != State::Loading) return;
  if (error) {
    fail(*error);
    return;
  }
  state_ = State::Running;
  auto bridge = bridge_.lock();
  auto roots = bridge ? bridge->rootViews() : std::vector<std::shared_ptr<RootView>>();
  startsPending_ = static_cast<int>(roots.size());
  if (roots.empty()) post(JavaScriptDidLoadNotification, std::nullopt);
  for (const auto& root : roots) startRoot(root, true);
}

void BridgeLoad::startRootView(const std::shared_ptr<RootView>& rootView) {
  VELMO_ASSERT_MAIN_THREAD();
  // While loading, didEvaluate starts every root view the bridge has then.
  if (state_ == State::Running) startRoot(rootView, false);
}

void BridgeLoad::startRoot(const std::shared_ptr<RootView>& rootView, bool counted) {
  const int tag = nextTag_->fetch_add(1);
  uiManager_->registerRoot(tag, rootView);
  std::weak_ptr<BridgeLoad> weak = weak_from_this();
  thread_->perform([weak, tag, counted, component = rootView->moduleName(),
                    props = rootView->initialProperties()](ScriptEnvironment& environment) {
    auto error = environment.runComponent(component, tag, props);
    // What the component asked of the UI goes first, so that the views
    // exist by the time the load is announced.
    environment.didPerformWork();
    dispatch::async(dispatch::mainQueue(), [weak, error = std::move(error), counted] {
      if (auto self = weak.lock()) self->didStartRoot(error, counted);
    });
  });
}

void BridgeLoad::didStartRoot(const std::optional<std::string>& error, bool counted) {
  VELMO_ASSERT_MAIN_THREAD();
  if (state_ != State::Running) return;
  if (error) {
    fail(*error);
  } else if (counted && --startsPending_ == 0) {
    post(JavaScriptDidLoadNotification, std::nullopt);
  }
}

void BridgeLoad::fail(const std::string& reason) {
  printErrorLine("the bundle failed to load: " + reason);
  post(JavaScriptDidFailToLoadNotification, reason);
}

void BridgeLoad::post(const char* notification, const std::optional<std::string>& error) {
  // One notice per load: the first outcome counts.
  if (announced_) return;
  announced_ = true;
  // Posted from a main-queue item of its own, so that whoever creates the
  // bridge can start observing right after creation returns.
  std::weak_ptr<BridgeLoad> weak = weak_from_this();
  dispatch::async(dispatch::mainQueue(), [weak, notification, error] {
    auto self = weak.lock();
    if (!self || self->state_ == State::Invalidated) return;
    foundation::Dictionary userInfo;
    if (auto bridge = self->bridge_.lock()) userInfo["bridge"] = foundation::Value::object(bridge);
    if (error) userInfo["error"] = *error;
    foundation::NotificationCenter::defaultCenter().post(notification, std::move(userInfo));
  });
}

void BridgeLoad::invalidate() {
  VELMO_ASSERT_MAIN_THREAD();
  if (state_ == State::Invalidated) return;
  state_ = State::Invalidated;
  // The script thread first: once it has stopped, nothing asks for modules or
  // sends UI work any more.
  thread_->stop();
  uiManager_->invalidate();
  modules_->invalidate();
}

}  // namespace runtime
