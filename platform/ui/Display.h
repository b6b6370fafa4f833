#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/ui/Bitmap.h"

namespace ui {

class Window;

// Shows the key window: after each loop turn in which the key window changed
// or something it shows changed, it draws the window again and, when a
// snapshot path is set (VELMO_SNAPSHOT), rewrites that PNG atomically: the
// picture goes to a new file in the same directory, which then replaces the
// old one by rename, so a reader sees the old picture or the new one, never
// half of one. Main thread only.
class Display {
 public:
  static Display& shared();

  // Read from VELMO_SNAPSHOT on first use; tests may set another (or none).
  const std::optional<std::filesystem::path>& snapshotPath() const { return snapshotPath_; }
  void setSnapshotPath(std::optional<std::filesystem::path> path);

  // Draws the key window when it needs it (the turn observer calls this
  // after the layout pass); answers whether it drew.
  bool displayIfNeeded();

  // The last picture drawn, if any, and how many have been drawn.
  const std::optional<Bitmap>& lastFrame() const { return lastFrame_; }
  std::uint64_t framesDrawn() const { return framesDrawn_; }
  // Whether the last snapshot write failed (an unwritable directory, say).
  bool lastWriteFailed() const { return lastWriteFailed_; }

 private:
  Display();
  bool writeSnapshot(const Bitmap& bitmap);

  std::optional<std::filesystem::path> snapshotPath_;
  std::weak_ptr<Window> lastWindow_;
  std::optional<Bitmap> lastFrame_;
  std::uint64_t framesDrawn_ = 0;
  std::uint64_t writes_ = 0;
  bool lastWriteFailed_ = false;
};

}  // namespace ui
