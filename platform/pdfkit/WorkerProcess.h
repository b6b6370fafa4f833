#pragma once

// Internal to the PDF layer: one running document worker process and the
// app's end of its channel. Owned by the worker pool's thread, which is the
// thread that starts it (the worker dies with that thread, which lives as
// long as the app).

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "platform/foundation/FileDescriptor.h"

namespace pdfkit::detail {

class WorkerProcess {
 public:
  // Starts `executable` with its end of a new socketpair as descriptor 3,
  // /dev/null as 0 to 2 and no other descriptor; null when it cannot be
  // started. Safe in a process
  // with many threads: posix_spawn runs nothing in the child but the exec.
  static std::unique_ptr<WorkerProcess> start(const std::filesystem::path& executable, rlim_t addressSpace);

  WorkerProcess(pid_t pid, foundation::FileDescriptor channel) : pid_(pid), channel_(std::move(channel)) {}
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;
  // Kills the worker if it still runs and reaps it: nothing is left.
  ~WorkerProcess();

  pid_t pid() const { return pid_; }
  // The app's end, non-blocking for reads, close-on-exec.
  int channel() const { return channel_.get(); }

 private:
  pid_t pid_;
  foundation::FileDescriptor channel_;
};

// Where the worker executable is: beside the running program (the package),
// else in the build tree this library was built in.
const std::filesystem::path& workerExecutable();

}  // namespace pdfkit::detail
