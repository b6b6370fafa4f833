#pragma once

#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace ui {

// The key window on the screen: a resizable top-level window of the window
// system (SDL2, on X11 or Wayland) that shows every frame the display
// composes and turns the person's input into events for the key window.
// While it is open the main run loop waits in the window system's event
// wait, woken by queued work, and the general clipboard is the window
// system's. Closing it ends the app as SIGTERM does. Main thread only.
class ScreenWindow {
 public:
  // Opens a window of `size` titled `title`, when a display is named
  // (DISPLAY or WAYLAND_DISPLAY) and can be used; otherwise null, with one
  // line on standard error when a named display cannot be used. One at a
  // time.
  static std::shared_ptr<ScreenWindow> open(const std::string& title, Size size);
  ~ScreenWindow();
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  // The window system's window: the display's consumer of frames, and what
  // the loop's wait and wake reach.
  class Surface;

 private:
  explicit ScreenWindow(std::shared_ptr<Surface> surface);

  std::shared_ptr<Surface> surface_;
};

}  // namespace ui
