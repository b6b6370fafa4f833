#pragma once

// A private X server for tests that put a window on a screen: Xvfb on a
// display number it picks itself (one that is free), ended with the
// object; never the user's display. The window system tools run against it,
// and Xlib reads what a window shows.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/Bitmap.h"

namespace app::testing {

class XServer {
 public:
  // The running server, or why none could start.
  static std::variant<std::unique_ptr<XServer>, std::string> start();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N".
  const std::string& display() const { return display_; }

  struct Result {
    int status = -1;  // the exit status; -1 when it did not end by itself
    std::string output;
  };
  // Runs `argv` (searched on PATH) against this display, for at most 30 s.
  Result run(const std::vector<std::string>& argv) const;

  // The window titled exactly `title`, waiting until it is mapped.
  std::optional<unsigned long> findWindow(const std::string& title) const;

  // What the window shows, read from the server; opaque pixels.
  std::optional<ui::Bitmap> capture(unsigned long window) const;
  // Asks the window to close as a window manager's close button does.
  bool requestClose(unsigned long window) const;

 private:
  XServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}

  pid_t pid_;
  std::string display_;
};

}  // namespace app::testing
