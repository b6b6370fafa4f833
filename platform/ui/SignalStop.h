#pragma once

#include <csignal>
#include <thread>

namespace ui {

// While it lives, SIGINT and SIGTERM stop the main run loop instead of
// killing the process. The handler only writes a byte to a pipe (all a
// signal handler may safely do); a watcher thread reads it and asks the main
// run loop to stop; when the pipe cannot be made, nothing is put in place.
// One at a time. Made and destroyed on the main thread.
class SignalStop {
 public:
  SignalStop();
  ~SignalStop();
  SignalStop(const SignalStop&) = delete;
  SignalStop& operator=(const SignalStop&) = delete;

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  std::thread watcher_;
};

}  // namespace ui
