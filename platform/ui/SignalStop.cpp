#include "platform/ui/SignalStop.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/dispatch/MainRunLoop.h"
#include "platform/dispatch/Thread.h"

namespace ui {
namespace {

constexpr char kStop = 's';
constexpr char kQuit = 'q';

std::atomic<int> handlerFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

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
    for (;;) {
      char byte;
      const auto n = read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == kQuit) return;
      dispatch::MainRunLoop::shared().stop();
    }
  });

  handlerFd.store(writeEnd_);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
}

SignalStop::~SignalStop() {
  VELMO_ASSERT_MAIN_THREAD();
  if (readEnd_ < 0) return;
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
}

}  // namespace ui
