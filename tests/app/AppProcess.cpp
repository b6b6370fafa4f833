/*
 * Runs the packaged app as a child process inside a private directory tree for tests. The
 * constructor copies the built package, applies the options, and opens the child's channels: an
 * inotify watch on the snapshot directory, pipes for standard output and error, and a pidfd for
 * its exit. It then spawns the child. pump() is the one poll loop over all of these; it splits
 * pipe data into lines, flags snapshot writes and records the wait status. waitForLine,
 * waitForSnapshot and stop drive pump until their condition is met or kTimeout passes, and
 * transcript and the destructor use the state pump left.
 */
#include "tests/app/AppProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace app::testing {

namespace fs = std::filesystem;

namespace {

// Closes only a valid descriptor and then marks it -1, so a second call, from readFrom and later
// the destructor, does nothing.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The package's files: the executable is linked when it can be (it is
// large), the rest copied.
void copyPackage(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const auto target = to / entry.path().filename();
    std::error_code error;
    // A failed link leaves `error` set and falls through to a copy; every other file is always
    // copied.
    if (entry.path().filename() == "VelmoApp") fs::create_hard_link(entry.path(), target, error);
    if (entry.path().filename() != "VelmoApp" || error) fs::copy_file(entry.path(), target);
  }
}

}  // namespace

// The environment with each setting replaced, or removed when absent.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& settings) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    bool replaced = false;
    // An entry matches only as the whole name followed by '=', so VELMO_SCREEN does not match
    // VELMO_SCREENX; matched entries are dropped even when the setting's value is absent.
    for (const auto& [name, value] : settings) replaced = replaced || text.rfind(name + "=", 0) == 0;
    if (!replaced) result.push_back(std::move(text));
  }
  // Only present values are added back, so nullopt removes the variable from the child's
  // environment.
  for (const auto& [name, value] : settings)
    if (value) result.push_back(name + "=" + *value);
  return result;
}

// The pointers refer into the strings' own buffers, so `strings` must outlive the result
// unchanged; the trailing null ends the array as posix_spawn requires.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& string : strings) pointers.push_back(string.data());
  pointers.push_back(nullptr);
  return pointers;
}


fs::path AppProcess::builtPackage() { return fs::path(VELMO_BINARY_DIR) / "VelmoApp.app"; }

AppProcess::AppProcess(const Options& options) : root_("velmo-app") {
  package_ = root_.path() / "VelmoApp.app";
  copyPackage(builtPackage(), package_);
  if (options.bundle) std::ofstream(package_ / "app.bundle.js", std::ios::binary | std::ios::trunc) << *options.bundle;
  if (options.executable) {
    // Removed first: the copy is a hard link to the built one.
    fs::remove(package_ / "VelmoApp");
    std::error_code error;
    fs::create_hard_link(*options.executable, package_ / "VelmoApp", error);
    if (error) fs::copy_file(*options.executable, package_ / "VelmoApp");
  }
  if (options.prepare) options.prepare(package_);
  fs::create_directories(root_.path() / "data");
  fs::create_directories(root_.path() / "snapshots");
  // The child is told this path through VELMO_SNAPSHOT, and the inotify watch sees it written or
  // renamed into place.
  snapshot_ = root_.path() / "snapshots" / "window.png";

  // Watched before the process starts, so that no snapshot goes unseen.
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ::inotify_add_watch(watch_, (root_.path() / "snapshots").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);

  int output[2], error[2];
  // If either pipe cannot be made, the constructor returns before anything is spawned.
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 gives the child plain copies of the write ends; O_CLOEXEC keeps the originals and the
  // read ends from staying open in the child.
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);

  std::vector<std::string> arguments{(package_ / "VelmoApp").string()};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  auto environment = environmentWith({{"XDG_DATA_HOME", (root_.path() / "data").string()},
                                      {"VELMO_SNAPSHOT", snapshot_.string()},
                                      {"VELMO_SCREEN", options.screen},
                                      {"DISPLAY", options.display},
                                      {"WAYLAND_DISPLAY", std::nullopt}});
  auto argv = pointersTo(arguments);
  auto envp = pointersTo(environment);
  // argv[0] is the full package path, so no PATH lookup happens; on failure pid_ becomes -1, which
  // running() and the destructor treat as no process.
  if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  ::close(error[1]);
  // With the parent's write ends closed above, reads reach end of file once the child's copies are
  // closed.
  pipes_[0].fd = output[0];
  pipes_[1].fd = error[0];
  // Non-blocking reads let readFrom drain until EAGAIN without stalling pump.
  for (auto& pipe : pipes_) ::fcntl(pipe.fd, F_SETFL, ::fcntl(pipe.fd, F_GETFL) | O_NONBLOCK);
  // Through syscall(): Debian 12's <sys/pidfd.h> declares it without C linkage.
  if (pid_ > 0) exit_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

// Kills and reaps the child only while no status has been recorded, so a process already stopped
// or reaped is not signalled again.
AppProcess::~AppProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (auto& pipe : pipes_) closeFd(pipe.fd);
  closeFd(watch_);
  closeFd(exit_);
}

void AppProcess::readFrom(Pipe& pipe) {
  char buffer[4096];
  for (;;) {
    ssize_t count = ::read(pipe.fd, buffer, sizeof buffer);
    if (count > 0) {
      pipe.pending.append(buffer, static_cast<size_t>(count));
      size_t end;
      while ((end = pipe.pending.find('\n')) != std::string::npos) {
        pipe.lines.push_back(pipe.pending.substr(0, end));
        pipe.pending.erase(0, end + 1);
      }
      continue;
    }
    // No more data for now; pump calls again on the next readiness, including after EINTR.
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // The end: a last line without its newline still counts.
    if (!pipe.pending.empty()) pipe.lines.push_back(std::move(pipe.pending));
    pipe.pending.clear();
    closeFd(pipe.fd);
    return;
  }
}

bool AppProcess::pump(Clock::time_point deadline) {
  std::vector<pollfd> fds;
  for (const auto& pipe : pipes_)
    if (pipe.fd >= 0) fds.push_back({pipe.fd, POLLIN, 0});
  if (watch_ >= 0) fds.push_back({watch_, POLLIN, 0});
  if (exit_ >= 0 && !status_) fds.push_back({exit_, POLLIN, 0});
  const bool pipesOpen = pipes_[0].fd >= 0 || pipes_[1].fd >= 0;
  // Nothing is left to wait for: both streams are at end and the status is known.
  if (!pipesOpen && status_) return false;

  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The deadline has passed, so the caller stops without polling.
  if (remaining <= 0) return false;
  int ready = ::poll(fds.data(), fds.size(), static_cast<int>(remaining));
  // An interrupted poll counts as progress, so callers poll again with what remains of the
  // deadline.
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return false;
  for (const auto& entry : fds) {
    if (!entry.revents) continue;
    if (entry.fd == watch_) {
      char events[4096];
      // Events are drained and discarded; only the fact that a write or rename happened matters.
      while (::read(watch_, events, sizeof events) > 0) {
      }
      snapshotWritten_ = true;
    } else if (entry.fd == exit_) {
      int status = 0;
      // A readable pidfd means the child has exited, so this waitpid returns at once.
      if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
    } else {
      for (auto& pipe : pipes_)
        if (pipe.fd == entry.fd) readFrom(pipe);
    }
  }
  return true;
}

std::optional<std::string> AppProcess::waitForLine(Stream stream, const std::string& text) {
  const auto deadline = Clock::now() + kTimeout;
  Pipe& pipe = pipes_[stream == Stream::Output ? 0 : 1];
  for (;;) {
    // `consumed` persists across calls, so a line matched or skipped by one wait is never seen by
    // the next; two waits for "VelmoApp" return successive lines.
    while (pipe.consumed < pipe.lines.size()) {
      const std::string& line = pipe.lines[pipe.consumed++];
      if (line.find(text) != std::string::npos) return line;
    }
    if (pipe.fd < 0 || !pump(deadline)) {
      // Lines read during the last pump are still searched before giving up.
      if (pipe.consumed < pipe.lines.size()) continue;
      return std::nullopt;
    }
  }
}

bool AppProcess::waitForSnapshot(const std::function<bool(const ui::Bitmap&)>& accept) {
  const auto deadline = Clock::now() + kTimeout;
  for (;;) {
    // The flag is cleared before reading, so a write during readPNG triggers another read instead
    // of being missed.
    snapshotWritten_ = false;
    // A missing or half-written file fails to decode, and the loop waits for the next write.
    if (auto bitmap = ui::Bitmap::readPNG(snapshot_); bitmap && accept(*bitmap)) return true;
    while (!snapshotWritten_)
      if (!pump(deadline)) return false;
  }
}

bool AppProcess::running() {
  if (pid_ <= 0) return false;
  if (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }
  return !status_;
}

std::optional<int> AppProcess::stop(int signal) {
  // A signal of 0 sends nothing and only waits for the process to end.
  if (signal != 0 && running()) ::kill(pid_, signal);
  const auto deadline = Clock::now() + kTimeout;
  // Reads on while it ends, so that a full pipe cannot hold it.
  while (pump(deadline)) {
  }
  // After the deadline the child is killed, and status_ is set to -1 so that running() reports
  // false and the destructor does not kill it again.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    status_ = -1;
    return std::nullopt;
  }
  return status_;
}

std::string AppProcess::transcript() const {
  std::ostringstream out;
  const char* names[] = {"standard output", "standard error"};
  for (int i = 0; i < 2; ++i) {
    out << "--- " << names[i] << "\n";
    for (const auto& line : pipes_[i].lines) out << line << "\n";
    // An unfinished last line still appears, ended with a newline as the others are.
    if (!pipes_[i].pending.empty()) out << pipes_[i].pending << "\n";
  }
  return out.str();
}

}  // namespace app::testing
