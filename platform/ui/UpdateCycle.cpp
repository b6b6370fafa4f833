#include "platform/ui/UpdateCycle.h"

#include "platform/dispatch/MainRunLoop.h"
#include "platform/dispatch/Thread.h"
#include "platform/ui/Display.h"
#include "platform/ui/Window.h"

namespace ui {

UpdateCycle& UpdateCycle::shared() {
  static auto* cycle = new UpdateCycle();
  return *cycle;
}

void UpdateCycle::install() {
  VELMO_ASSERT_MAIN_THREAD();
  if (observer_ != 0) return;
  observer_ = dispatch::MainRunLoop::shared().addTurnObserver([this] { run(); });
}

void UpdateCycle::run() {
  VELMO_ASSERT_MAIN_THREAD();
  for (auto& window : Window::visibleWindows()) {
    // A layoutSubviews may ask for another pass of an ancestor; settle that
    // within the turn, but never loop for ever on a view that always asks.
    for (int round = 0; round < 4 && window->subtreeNeedsLayout(); ++round) window->layoutIfNeeded();
  }
  Display::shared().displayIfNeeded();
}

}  // namespace ui
