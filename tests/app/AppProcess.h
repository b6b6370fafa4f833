#pragma once

// The built application run as a user runs it: a child process started from
// a copy of build/VelmoApp.app in a temporary directory, its standard output
// and error read line by line, and its window's snapshots watched as they
// are written.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Bitmap.h"
#include "tests/support/ScratchDirectory.h"

namespace app::testing {

// This process's environment with each setting replaced, or removed when
// its value is absent; and the argv/envp form of a list of strings (valid
// while the strings are).
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& settings);
std::vector<char*> pointersTo(std::vector<std::string>& strings);

class AppProcess {
 public:
  enum class Stream { Output, Error };
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kTimeout{60};

  struct Options {
    // app.bundle.js of the copy; absent keeps the built package's own.
    std::optional<std::string> bundle = std::nullopt;
    // argv[1] onwards.
    std::vector<std::string> arguments = {};
    // VELMO_SCREEN; absent leaves it unset.
    std::optional<std::string> screen = "320x240";
    // DISPLAY; absent leaves the app without a display (nor a Wayland one),
    // so that no test opens a window on the user's screen unasked.
    std::optional<std::string> display = std::nullopt;
    // Run in place of the package's executable (copied into the package).
    std::optional<std::filesystem::path> executable = std::nullopt;
    // Changes the package's copy before the process starts.
    std::function<void(const std::filesystem::path& package)> prepare = nullptr;
  };

  // The built package's directory.
  static std::filesystem::path builtPackage();

  // Copies the package, with XDG_DATA_HOME and VELMO_SNAPSHOT in
  // directories of their own, and starts the executable.
  explicit AppProcess(const Options& options);
  // Kills the process if it still runs and removes the directories.
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // The first line from now on of `stream` that contains `text`, reading
  // until it comes, the stream ends or the time-out passes.
  std::optional<std::string> waitForLine(Stream stream, const std::string& text);

  // Waits until the window's snapshot satisfies `accept` (checked on every
  // snapshot written, and on the one there now), or the time-out passes.
  bool waitForSnapshot(const std::function<bool(const ui::Bitmap&)>& accept);

  // Whether the process has not ended.
  bool running();

  // Sends `signal` and waits for the process to end; its wait status, or
  // nothing when it did not end in time (it is then killed).
  std::optional<int> stop(int signal);
  // Waits for the process to end by itself; as stop().
  std::optional<int> waitForExit() { return stop(0); }

  // Everything read so far, for failure messages.
  std::string transcript() const;

  const std::filesystem::path& packageDirectory() const { return package_; }
  // The directory that holds the snapshot, and nothing else.
  std::filesystem::path snapshotDirectory() const { return snapshot_.parent_path(); }

 private:
  struct Pipe {
    int fd = -1;
    std::string pending;
    std::vector<std::string> lines;
    size_t consumed = 0;
  };

  // Waits for input on the pipes or a snapshot until `deadline`; false when
  // nothing more can come (time-out, or both pipes ended).
  bool pump(Clock::time_point deadline);
  void readFrom(Pipe& pipe);

  velmo::test::ScratchDirectory root_;
  std::filesystem::path package_;
  std::filesystem::path snapshot_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  Pipe pipes_[2];
  int watch_ = -1;
  // Readable once the process has ended (a pidfd).
  int exit_ = -1;
  bool snapshotWritten_ = false;
};

}  // namespace app::testing
