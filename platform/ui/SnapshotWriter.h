#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "platform/ui/FrameConsumer.h"

namespace ui {

// Keeps a PNG file showing the latest frame. Frames are encoded on a thread
// of the writer's own, the latest one winning: a frame superseded before its
// encoding began is skipped. Each picture goes to a new file beside the
// target (".<name>.new-<pid>-<n>") that is then renamed over it, so a reader
// sees the old picture or the new one, never half of one.
//
// The target must be absent or a regular file. A symbolic link is followed
// when its final target is a regular file owned by this process's user; the
// picture then replaces that file, beside it, and the link stays. Anything
// else is refused by open(): a directory, a device, a pipe or socket, a link
// that dangles, loops, or leads to a file of another user or to something
// that is not a regular file. The check is made again before each rename, so
// a target that has become something else is not replaced.
//
// A failed write is reported on standard error once, with its reason; after
// a write that works, the next failure is reported again.
//
// present() is main thread; the rest any thread unless said otherwise.
class SnapshotWriter final : public FrameConsumer {
 public:
  struct Outcome {
    bool written;
    std::string failure;  // why not, when not written
  };
  using Observer = std::function<void(const Outcome&)>;

  // A writer for `target`, or why it is refused.
  static std::variant<std::unique_ptr<SnapshotWriter>, std::string> open(const std::filesystem::path& target);
  // Writes the frame still pending, then ends the thread.
  ~SnapshotWriter() override;
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  // Hands over a frame; returns at once.
  void present(const Bitmap& frame) override;
  // Waits until nothing is pending or being written. Not for the main
  // thread while the app runs (tests and the end of the run only).
  void waitUntilIdle();

  // The file written: the target, or where its link leads.
  const std::filesystem::path& destination() const { return destination_; }
  // Frames encoded, and frames skipped because a later one came first.
  std::uint64_t encodes() const { return encodes_.load(); }
  std::uint64_t skipped() const { return skipped_.load(); }
  // Called on the writer's thread after each encode (tests).
  void setObserver(Observer observer);

  // For a process that must end now: stops every writer's encoding, removes
  // its temporary file and keeps it from starting another. Returns within
  // about a quarter of a second whatever the writers do.
  static void abandonAll();

 private:
  explicit SnapshotWriter(std::filesystem::path destination);
  void run();
  Outcome write(const Bitmap& frame);

  const std::filesystem::path destination_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Bitmap> pending_;
  bool busy_ = false;
  bool ending_ = false;
  bool failing_ = false;
  std::uint64_t names_ = 0;
  Observer observer_;
  std::atomic<std::uint64_t> encodes_{0};
  std::atomic<std::uint64_t> skipped_{0};
  // Held from the making of a temporary file until it is renamed or removed;
  // abandonAll() takes it for good.
  std::timed_mutex fileMutex_;
  std::atomic<bool> abandon_{false};
  std::thread thread_;
};

}  // namespace ui
