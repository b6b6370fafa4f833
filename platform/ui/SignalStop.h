#pragma once

#include <chrono>
#include <csignal>
#include <thread>

namespace ui {

// While it lives, SIGINT and SIGTERM end the run instead of killing the
// process. The handler only writes a byte to a pipe (all a signal handler may
// safely do); a watcher thread reads it, marks the exit as requested (script
// in a loop checks that and stops) and asks the main run loop to stop. If the
// object is still alive `kGrace` later (the main thread is stuck in a work
// item or a draw, or the teardown is), the watcher drops the snapshot being
// written and ends the process with status 0. When the pipe cannot be made,
// nothing is put in place. One at a time. Made and destroyed on the main
// thread; destroy it once the teardown is over. While it lives the main
// thread blocks the two signals (threads it starts inherit that), so a
// signal sent to the process is taken by another thread; one sent to the
// main thread itself (raise()) waits until the object goes.
class SignalStop {
 public:
  static constexpr std::chrono::milliseconds kGrace{500};

  SignalStop();
  ~SignalStop();
  SignalStop(const SignalStop&) = delete;
  SignalStop& operator=(const SignalStop&) = delete;

  // Any thread. Whether a signal has asked the running process to end.
  static bool exitRequested();

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  sigset_t previousMask_{};
  std::thread watcher_;
};

}  // namespace ui
