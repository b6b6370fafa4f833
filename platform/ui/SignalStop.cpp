#include "platform/ui/SignalStop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

#include "platform/dispatch/MainRunLoop.h"
#include "platform/dispatch/Thread.h"
#include "platform/ui/SnapshotWriter.h"

namespace ui {
namespace {

constexpr char kStop = 's';
constexpr char kQuit = 'q';

std::atomic<int> handlerFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> requested{false};

// Reads the next byte, or nothing when `timeout` passes first (negative:
// no time-out). A closed pipe reads as the quit byte.
std::optional<char> readByte(int fd, int timeoutMilliseconds) {
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, timeoutMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return std::nullopt;
    char byte;
    const auto n = read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 ? byte : kQuit;
  }
}

// The main thread did not finish in time: nothing of ours may be left
// behind, and the exit status is the one a clean end gives. Standard streams
// are not flushed here (a stuck writer may hold their lock); the lines the
// runtime writes are flushed one by one anyway.
[[noreturn]] void endNow() {
  SnapshotWriter::abandonAll();
  _exit(0);
}

void onSignal(int) {
  const int saved = errno;
  const int fd = handlerFd.load();
  if (fd >= 0) {
    const char byte = kStop;
    // A full pipe already holds a stop request; losing this one is fine.
    [[maybe_unused]] auto written = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

SignalStop::SignalStop() {
  VELMO_ASSERT_MAIN_THREAD();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  fcntl(writeEnd_, F_SETFL, fcntl(writeEnd_, F_GETFL) | O_NONBLOCK);

  watcher_ = std::thread([fd = readEnd_] {
    if (readByte(fd, -1).value_or(kQuit) == kQuit) return;
    requested.store(true);
    dispatch::MainRunLoop::shared().stop();
    // Further signals change nothing: the grace period runs from the first.
    const auto deadline = std::chrono::steady_clock::now() + kGrace;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) endNow();
      auto byte = readByte(fd, static_cast<int>(left.count()));
      if (byte == kQuit) return;
    }
  });

  handlerFd.store(writeEnd_);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
  // The main thread, and the threads it starts from now on (the script
  // thread among them), leave the signals to others: a thread stuck in a
  // loop never holds one up (ThreadSanitizer runs a handler only when its
  // thread next calls into the C library, which a loop may never do).
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, &previousMask_);
}

SignalStop::~SignalStop() {
  VELMO_ASSERT_MAIN_THREAD();
  if (readEnd_ < 0) return;
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
  handlerFd.store(-1);
  // Blocking write: the quit byte must get through even behind stop bytes.
  fcntl(writeEnd_, F_SETFL, fcntl(writeEnd_, F_GETFL) & ~O_NONBLOCK);
  const char byte = kQuit;
  while (write(writeEnd_, &byte, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
  close(readEnd_);
  close(writeEnd_);
  requested.store(false);
}

bool SignalStop::exitRequested() { return requested.load(); }

}  // namespace ui
