#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/URL.h"
#include "platform/foundation/UserActivity.h"
#include "platform/foundation/Value.h"

namespace ui {

class Application;
class Window;

// The launch option holding a URL the application was started to open
// (a foundation::Value::object of std::shared_ptr<foundation::URL>).
inline constexpr const char* ApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";

// What the application asks of its delegate. The application's delegate
// class derives from ui::Responder and from this interface; methods it does
// not override give the defaults below. All calls come on the main thread.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  // application:didFinishLaunchingWithOptions:. Default: false.
  virtual bool didFinishLaunching(const std::shared_ptr<Application>& application,
                                  const std::optional<foundation::Dictionary>& launchOptions);
  // application:handleOpenURL:. Default: false.
  virtual bool handleOpenURL(const std::shared_ptr<Application>& application,
                             const std::shared_ptr<foundation::URL>& url);
  // application:openURL:options:. Default: false.
  virtual bool openURL(const std::shared_ptr<Application>& application, const std::shared_ptr<foundation::URL>& url,
                       const foundation::Dictionary& options);
  // application:supportedInterfaceOrientationsForWindow:. Default: 30, all
  // four orientations.
  virtual unsigned supportedInterfaceOrientations(const std::shared_ptr<Application>& application,
                                                  const std::shared_ptr<Window>& window);
  // application:continueUserActivity:restorationHandler:. Default: false.
  virtual bool continueUserActivity(const std::shared_ptr<Application>& application,
                                    const std::shared_ptr<const foundation::UserActivity>& activity,
                                    foundation::RestorationHandler restorationHandler);

  // The application's window. Default: none, and setWindow keeps nothing.
  virtual std::shared_ptr<Window> window() const;
  virtual void setWindow(std::shared_ptr<Window> window);
};

// The interface orientation mask bits.
struct InterfaceOrientationMask {
  static constexpr unsigned portrait = 1u << 1;
  static constexpr unsigned landscapeLeft = 1u << 4;
  static constexpr unsigned landscapeRight = 1u << 3;
  static constexpr unsigned portraitUpsideDown = 1u << 2;
  static constexpr unsigned all = portrait | landscapeLeft | landscapeRight | portraitUpsideDown;  // 30
};

}  // namespace ui
