/*
 * The shared instance exists from program load on and observes the runtime's load-failure
 * notification. show() adds a view and serves the main run loop until released_ is set. release(),
 * from hide() or the notification, sets the flag and removes the view on the main thread.
 */
#include "platform/modules/SplashScreen.h"

#include <chrono>

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/RuntimeNotifications.h"
#include "platform/ui/Window.h"

namespace modules {

namespace {

constexpr const char* kLoadFailureNotification = runtime::JavaScriptDidFailToLoadNotification;
constexpr auto kSlice = std::chrono::milliseconds(100);

// Made while the program loads: observing starts before anything can fail.
[[maybe_unused]] SplashScreen& sharedAtLoad = SplashScreen::shared();

}  // namespace

SplashScreen& SplashScreen::shared() {
  // This heap shared_ptr is never destroyed, so the instance and its observation last to program
  // end, and shared_from_this() in release() has an owner.
  static auto* splash = new std::shared_ptr<SplashScreen>(create());
  return **splash;
}

std::shared_ptr<SplashScreen> SplashScreen::create() {
  auto splash = std::make_shared<SplashScreen>();
  // A weak capture, so the observer never keeps an instance from tests alive.
  std::weak_ptr<SplashScreen> weak = splash;
  splash->loadFailure_ = foundation::NotificationCenter::defaultCenter().addObserver(
      kLoadFailureNotification, [weak](const foundation::Notification&) {
        if (auto splash = weak.lock()) splash->release();
      });
  return splash;
}

void SplashScreen::show() {
  VELMO_ASSERT_MAIN_THREAD();
  // A release that came before show() is used up here, and nothing is shown.
  if (released_.exchange(false)) return;
  if (auto window = ui::Window::keyWindow()) {
    view_ = ui::View::create(window->bounds());
    view_->setAutoresizingMask(ui::AutoresizingMask::flexibleWidth | ui::AutoresizingMask::flexibleHeight);
    view_->setBackgroundColor(ui::Color::white());
    window->addSubview(view_);
  }
  auto& loop = dispatch::MainRunLoop::shared();
  while (!released_.load() && !loop.stopRequested()) loop.runFor(kSlice);
  // Uses up the release, so the next show() waits again.
  released_.store(false);
  removeView();
}

const std::shared_ptr<ui::View>& SplashScreen::view() const {
  VELMO_ASSERT_MAIN_THREAD();
  return view_;
}

void SplashScreen::release() {
  released_.store(true);
  if (dispatch::isMainThread()) {
    removeView();
  } else {
    // The captured shared_ptr keeps the instance alive until the removal runs.
    dispatch::async(dispatch::mainQueue(), [self = shared_from_this()] { self->removeView(); });
  }
}

void SplashScreen::removeView() {
  VELMO_ASSERT_MAIN_THREAD();
  if (!view_) return;
  view_->removeFromSuperview();
  view_ = nullptr;
}

}  // namespace modules
