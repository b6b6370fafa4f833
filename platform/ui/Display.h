#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Bitmap.h"
#include "platform/ui/FrameConsumer.h"

namespace ui {

class SnapshotWriter;
class Window;

// Shows the key window. When the key window changes, or something it shows
// does, it composes the window into a Bitmap and hands that frame to its
// consumers, and only when it has one: with no snapshot named (and no other
// consumer) nothing is composed at all. Like a screen refreshing, it
// composes at most once a frame interval: the first change marks a frame
// due one interval later, and every change until then goes into that one
// frame, so a burst of work (a document loading) is not held up by pictures
// of its steps. The consumers do their slow work elsewhere (the snapshot
// writer encodes on a thread of its own), so composing is all this costs the
// main thread. Main thread only.
class Display {
 public:
  // 60 frames a second.
  static constexpr std::chrono::microseconds kFrameInterval{16667};

  static Display& shared();

  // From VELMO_SNAPSHOT on first use; tests may set another (or none). A
  // path the snapshot writer refuses gives one line on standard error and no
  // snapshots.
  const std::optional<std::filesystem::path>& snapshotPath() const { return snapshotPath_; }
  void setSnapshotPath(std::optional<std::filesystem::path> path);
  // The writer of the snapshot path, if it was accepted.
  SnapshotWriter* snapshotWriter() const { return snapshots_.get(); }

  // Further consumers of each composed frame (a screen window, say).
  void addConsumer(std::shared_ptr<FrameConsumer> consumer);
  void removeConsumer(const std::shared_ptr<FrameConsumer>& consumer);

  // Composes the key window when it needs it, someone consumes it and a
  // frame is due (the turn observer calls this after the layout pass); when
  // it needs it and no frame is due yet, makes one due a frame interval from
  // now. Answers whether it composed.
  bool displayIfNeeded();

  // The last frame composed, if any, and how many have been.
  const std::optional<Bitmap>& lastFrame() const { return lastFrame_; }
  std::uint64_t framesDrawn() const { return framesDrawn_; }

  // Waits until the snapshot of the last frame is written (or failed): the
  // end of the run, and tests.
  void finishSnapshots();

 private:
  Display();
  bool hasConsumers() const { return snapshots_ || !consumers_.empty(); }

  std::optional<std::filesystem::path> snapshotPath_;
  std::shared_ptr<SnapshotWriter> snapshots_;
  std::vector<std::shared_ptr<FrameConsumer>> consumers_;
  std::weak_ptr<Window> lastWindow_;
  std::optional<std::chrono::steady_clock::time_point> frameAt_;
  bool frameDue_ = false;
  std::optional<Bitmap> lastFrame_;
  std::uint64_t framesDrawn_ = 0;
};

}  // namespace ui
