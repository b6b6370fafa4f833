#pragma once

#include <atomic>
#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"

namespace modules {

// The launch screen: a plain view over the key window that holds the launch
// until the script layer is ready (it calls hide()) or the runtime reports
// that the bundle failed to load. A release that comes while nothing is
// shown is remembered until the next show().
class SplashScreen : public std::enable_shared_from_this<SplashScreen> {
 public:
  // The one the application shows and the script layer hides. It exists from
  // program load on, so a load failure reported before show() is not missed.
  // Any thread.
  static SplashScreen& shared();

  // Another one, observing the runtime's load-failure notice from now on
  // (tests). Any thread.
  static std::shared_ptr<SplashScreen> create();

  SplashScreen() = default;
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;

  // Main thread. Puts the splash view over the key window (when there is
  // one) and returns once released, serving the main run loop in slices of
  // 0.1 seconds and checking for the release after each; returns at once
  // when a release is already in place. The release is used up on return.
  // Also returns when the main loop is asked to stop, so that the process can
  // end while the launch is held.
  void show();

  // Any thread. Releases the splash screen and removes its view.
  void hide() { release(); }

  // Main thread. The splash view while it is shown, else null.
  const std::shared_ptr<ui::View>& view() const;

 private:
  void release();
  void removeView();

  std::atomic<bool> released_{false};
  std::shared_ptr<ui::View> view_;
  foundation::ObservationToken loadFailure_;
};

}  // namespace modules
