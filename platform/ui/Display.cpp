#include "platform/ui/Display.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dispatch/Thread.h"
#include "platform/ui/Window.h"

namespace ui {

Display& Display::shared() {
  static auto* display = new Display();
  return *display;
}

Display::Display() {
  const char* path = std::getenv("VELMO_SNAPSHOT");
  if (path && *path) snapshotPath_ = std::filesystem::path(path);
}

void Display::setSnapshotPath(std::optional<std::filesystem::path> path) {
  VELMO_ASSERT_MAIN_THREAD();
  snapshotPath_ = std::move(path);
}

bool Display::displayIfNeeded() {
  VELMO_ASSERT_MAIN_THREAD();
  auto window = Window::keyWindow();
  if (!window) return false;
  const bool switched = lastWindow_.lock() != window;
  if (!switched && !window->needsDisplay()) return false;
  window->clearNeedsDisplay();
  lastWindow_ = window;
  Bitmap bitmap = Bitmap::render(*window);
  ++framesDrawn_;
  if (snapshotPath_) lastWriteFailed_ = !writeSnapshot(bitmap);
  lastFrame_ = std::move(bitmap);
  return true;
}

bool Display::writeSnapshot(const Bitmap& bitmap) {
  if (bitmap.width() == 0 || bitmap.height() == 0) return false;  // PNG has no empty picture
  const auto& target = *snapshotPath_;
  auto temporary = target;
  std::string name = ".";
  name += target.filename().string();
  name += ".new-" + std::to_string(getpid()) + "-" + std::to_string(++writes_);
  temporary.replace_filename(name);
  if (!bitmap.writePNG(temporary)) {
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace ui
