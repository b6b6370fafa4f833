#include "platform/ui/Display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Thread.h"
#include "platform/ui/SnapshotWriter.h"
#include "platform/ui/Window.h"

namespace ui {

Display& Display::shared() {
  static auto* display = new Display();
  return *display;
}

Display::Display() {
  const char* path = std::getenv("VELMO_SNAPSHOT");
  if (path && *path) setSnapshotPath(std::filesystem::path(path));
}

void Display::setSnapshotPath(std::optional<std::filesystem::path> path) {
  VELMO_ASSERT_MAIN_THREAD();
  snapshots_.reset();  // writes what it still holds
  snapshotPath_ = std::move(path);
  if (snapshotPath_) {
    auto writer = SnapshotWriter::open(*snapshotPath_);
    if (auto* refusal = std::get_if<std::string>(&writer)) {
      std::fprintf(stderr, "VELMO_SNAPSHOT: %s; no snapshots are written\n", refusal->c_str());
    } else {
      snapshots_ = std::move(std::get<std::unique_ptr<SnapshotWriter>>(writer));
    }
  }
  lastWindow_.reset();  // a new consumer gets the current picture
}

void Display::addConsumer(std::shared_ptr<FrameConsumer> consumer) {
  VELMO_ASSERT_MAIN_THREAD();
  consumers_.push_back(std::move(consumer));
  lastWindow_.reset();
}

void Display::removeConsumer(const std::shared_ptr<FrameConsumer>& consumer) {
  VELMO_ASSERT_MAIN_THREAD();
  consumers_.erase(std::remove(consumers_.begin(), consumers_.end(), consumer), consumers_.end());
}

bool Display::displayIfNeeded() {
  VELMO_ASSERT_MAIN_THREAD();
  if (!hasConsumers()) return false;
  auto window = Window::keyWindow();
  if (!window) return false;
  const bool switched = lastWindow_.lock() != window;
  if (!switched && !window->needsDisplay()) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!frameAt_) {
    frameAt_ = now + kFrameInterval;
    // The turn this item makes runs the passes again, and composes. Should
    // the item be dropped, the first turn after the time composes instead.
    dispatch::after(dispatch::mainQueue(), kFrameInterval, [this] { frameDue_ = true; });
    return false;
  }
  if (!frameDue_ && now < *frameAt_) return false;
  frameDue_ = false;
  frameAt_.reset();
  window->clearNeedsDisplay();
  lastWindow_ = window;
  Bitmap frame = Bitmap::render(*window);
  ++framesDrawn_;
  // PNG has no empty picture; a screen window would show nothing either.
  if (frame.width() > 0 && frame.height() > 0) {
    if (snapshots_) snapshots_->present(frame);
    for (auto& consumer : consumers_) consumer->present(frame);
  }
  lastFrame_ = std::move(frame);
  return true;
}

void Display::finishSnapshots() {
  if (snapshots_) snapshots_->waitUntilIdle();
}

}  // namespace ui
