#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UserActivity.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/Module.h"

namespace ui {
class Application;
}

namespace runtime {

// Posted by Linking::openURL on the main thread; userInfo "url" (a string).
inline constexpr const char* OpenURLNotification = "RuntimeOpenURLNotification";

// The URL-linking service: native.modules.Linking.
//   addEventListener("url", fn) -> { remove() }   fn({ url }) for every URL
//                                                  the application is asked
//                                                  to open
//   getInitialURL() -> Promise of the launch URL (the launch options'
//                      UIApplicationLaunchOptionsURLKey) as a string, or null
// Made on the main queue as the bridge starts, so that it hears every URL.
class Linking : public Module {
 public:
  static std::string_view moduleName() { return "Linking"; }
  static bool requiresMainQueueSetup() { return true; }
  static std::vector<ExportedOperation> exportedOperations();
  static std::vector<std::string> supportedEvents() { return {"url"}; }

  // Main thread. Hands `url` to the "url" listeners of every bridge's
  // script. Answers true.
  static bool openURL(const std::shared_ptr<ui::Application>& application, const std::shared_ptr<foundation::URL>& url,
                      const std::optional<foundation::Dictionary>& options);
  // Main thread. For a web-browsing activity (UserActivityTypeBrowsingWeb)
  // with a web page URL, hands that URL on as openURL does; ignores other
  // activities. Answers true; never calls `restorationHandler`.
  static bool continueUserActivity(const std::shared_ptr<ui::Application>& application,
                                   const std::shared_ptr<const foundation::UserActivity>& activity,
                                   const foundation::RestorationHandler& restorationHandler);

  Linking();

  // Script thread.
  void getInitialURL(Promise promise);

 private:
  foundation::ObservationToken observation_;
};

}  // namespace runtime
