/*
 * Gives the default body of each delegate callback. The boolean callbacks decline with false,
 * orientations allow all four, and the window property keeps nothing. A subclass overrides only
 * the callbacks it needs.
 */
#include "platform/ui/ApplicationDelegate.h"

namespace ui {

bool ApplicationDelegate::didFinishLaunching(const std::shared_ptr<Application>&,
                                             const std::optional<foundation::Dictionary>&) {
  return false;
}

bool ApplicationDelegate::handleOpenURL(const std::shared_ptr<Application>&, const std::shared_ptr<foundation::URL>&) {
  return false;
}

bool ApplicationDelegate::openURL(const std::shared_ptr<Application>&, const std::shared_ptr<foundation::URL>&,
                                  const foundation::Dictionary&) {
  return false;
}

unsigned ApplicationDelegate::supportedInterfaceOrientations(const std::shared_ptr<Application>&,
                                                             const std::shared_ptr<Window>&) {
  // The mask is portrait 2 | upside-down 4 | landscapeRight 8 | landscapeLeft 16 = 30.
  return InterfaceOrientationMask::all;
}

bool ApplicationDelegate::continueUserActivity(const std::shared_ptr<Application>&,
                                               const std::shared_ptr<const foundation::UserActivity>&,
                                               foundation::RestorationHandler) {
  return false;
}

std::shared_ptr<Window> ApplicationDelegate::window() const { return nullptr; }

// The value is dropped, so window() stays null. A subclass that needs a window must override both
// methods.
void ApplicationDelegate::setWindow(std::shared_ptr<Window>) {}

}  // namespace ui
