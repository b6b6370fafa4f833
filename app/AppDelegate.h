#pragma once

#include <memory>
#include <optional>

#include "app/HostModules.h"
#include "platform/runtime/BridgeDelegate.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Responder.h"

namespace ui {
class Window;
}

// The application delegate: starts the script runtime for the component
// "VelmoApp" in the application's only window, holds the launch until the
// splash screen is released, and passes the platform's and the runtime's
// questions on to the modules. Registered with ApplicationMain's class
// registry as "AppDelegate". Made in a shared_ptr (create()), because the
// bridge refers back to it weakly. Main thread only.
class AppDelegate : public ui::Responder, public ui::ApplicationDelegate, public runtime::BridgeDelegate {
 public:
  // With the running program's modules, or with `modules` (tests).
  static std::shared_ptr<AppDelegate> create();
  static std::shared_ptr<AppDelegate> create(HostModules modules);
  explicit AppDelegate(HostModules modules);
  ~AppDelegate() override;

  // The launch: bridge with this delegate and `launchOptions` as given, root
  // view for "VelmoApp" painted white, window from the main screen's bounds
  // (zero without a main screen) holding a plain view controller whose view
  // is the root view, made key and visible; then the splash screen holds the
  // call until it is released. Answers true.
  bool didFinishLaunching(const std::shared_ptr<ui::Application>& application,
                          const std::optional<foundation::Dictionary>& launchOptions) override;
  // The linking service's open-URL with no options; its answer.
  bool handleOpenURL(const std::shared_ptr<ui::Application>& application,
                     const std::shared_ptr<foundation::URL>& url) override;
  // The linking service's open-URL with `options` as given; its answer.
  bool openURL(const std::shared_ptr<ui::Application>& application, const std::shared_ptr<foundation::URL>& url,
               const foundation::Dictionary& options) override;
  // The orientation lock's current mask, whatever the window.
  unsigned supportedInterfaceOrientations(const std::shared_ptr<ui::Application>& application,
                                          const std::shared_ptr<ui::Window>& window) override;
  // The linking service's continue-activity with all three as given; its
  // answer. The handler is never called here.
  bool continueUserActivity(const std::shared_ptr<ui::Application>& application,
                            const std::shared_ptr<const foundation::UserActivity>& activity,
                            foundation::RestorationHandler restorationHandler) override;

  // The bundle-location answer: the updater's current bundle URL, asked
  // afresh at every call.
  std::optional<foundation::URL> sourceURL(runtime::Bridge& bridge) override;
  // What the bridge asks at its creation and every reload: the same answer,
  // with the bytes the updater verified when it answers an installed bundle,
  // so that the runtime runs those and not what the file holds by then.
  std::optional<runtime::BundleLocation> bundleLocation(runtime::Bridge& bridge) override;

  // The application's window: absent until the launch sets it; held strongly.
  std::shared_ptr<ui::Window> window() const override;
  void setWindow(std::shared_ptr<ui::Window> window) override;

 private:
  HostModules modules_;
  std::shared_ptr<ui::Window> window_;
};
