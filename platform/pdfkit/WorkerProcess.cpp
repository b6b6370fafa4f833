/*
 * Starts and tears down one document worker through posix_spawn. `start` makes a socketpair, keeps
 * one end for the app and has the file actions give the child the other end at
 * `protocol::channelDescriptor`, /dev/null on 0 to 2, and nothing above the channel. The child
 * starts with no signal blocked and every signal at its default. Its arguments are the fixed name,
 * the app's pid and the address-space limit. The destructor closes the channel, then kills and
 * reaps the child; `workerExecutable` finds the program once per process.
 */
#include "platform/pdfkit/WorkerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/pdfkit/WorkerProtocol.h"

extern char** environ;

namespace pdfkit::detail {

namespace {

// Used both as the child's argv[0] and as the file name looked for beside the running program.
constexpr const char* workerName = "velmo-pdf-worker";

// posix_spawn's file actions, released on every path.
class SpawnActions {
 public:
  // `ok_` records whether init succeeded, so the destructor only destroys initialized actions and
  // `start` can refuse to spawn with them.
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Same pattern as SpawnActions, for the spawn attributes.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::filesystem::path& executable, rlim_t addressSpace) {
  int ends[2];
  // Both ends are close-on-exec, so neither leaks into other children; the child keeps its end
  // only through the dup2 action, which clears the flag on the new number.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  foundation::FileDescriptor ours(ends[0]);
  foundation::FileDescriptor theirs(ends[1]);
  // dup2 onto the same number would keep close-on-exec set: move it away
  // from the number the worker expects first.
  if (theirs.get() == protocol::channelDescriptor) {
    // F_DUPFD_CLOEXEC takes the lowest free number at or above channelDescriptor + 1. File actions
    // run in order, so the dup2 copies this number to the channel before closefrom closes it in
    // the child.
    theirs = foundation::FileDescriptor(::fcntl(theirs.get(), F_DUPFD_CLOEXEC, protocol::channelDescriptor + 1));
    if (!theirs) return nullptr;
  }
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return nullptr;
  // An empty mask unblocks every signal in the child, and the full set resets every signal to its
  // default disposition, whatever the app's threads had set.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // Standard input and output lead nowhere: what poppler or the C library
  // might print about a hostile file is nobody's business.
  if (::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
      ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), theirs.get(), protocol::channelDescriptor) != 0 ||
      ::posix_spawn_file_actions_addclosefrom_np(actions.get(), protocol::channelDescriptor + 1) != 0 ||
      ::posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
      ::posix_spawnattr_setsigdefault(attributes.get(), &all) != 0 ||
      ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
    return nullptr;
  }
  const std::string program = executable.string();
  // Passed as decimal text; the default limit of 1 << 30 becomes "1073741824".
  const std::string parent = std::to_string(::getpid());
  const std::string limit = std::to_string(addressSpace);
  char* arguments[] = {const_cast<char*>(workerName), const_cast<char*>(parent.c_str()),
                       const_cast<char*>(limit.c_str()), nullptr};
  pid_t pid = 0;
  // On failure no child exists and `pid` stays 0.
  if (::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), arguments, environ) != 0) return nullptr;
  // Only the app's end becomes non-blocking, after the spawn; the child's copy keeps blocking
  // mode. If F_GETFL fails the channel stays blocking and `start` still succeeds.
  int flags = ::fcntl(ours.get(), F_GETFL);
  if (flags >= 0) ::fcntl(ours.get(), F_SETFL, flags | O_NONBLOCK);
  return std::make_unique<WorkerProcess>(pid, std::move(ours));
}

WorkerProcess::~WorkerProcess() {
  channel_.reset();
  // The pid is ours until reaped, so the signal cannot reach another process.
  ::kill(pid_, SIGKILL);
  // Retried only on EINTR; reaping keeps the killed child from lingering as a zombie.
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

// Resolved on the first call only; later calls return the same path even if a worker file appears
// or vanishes beside the program afterwards.
const std::filesystem::path& workerExecutable() {
  // Never destroyed: the pool's thread may start a worker while the process
  // exits, after static objects are gone.
  static const std::filesystem::path* const path = [] {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      std::filesystem::path beside = self.parent_path() / workerName;
      if (::access(beside.c_str(), X_OK) == 0) return new std::filesystem::path(beside);
    }
    return new std::filesystem::path(VELMO_PDF_WORKER_BUILD_PATH);
  }();
  return *path;
}

}  // namespace pdfkit::detail
