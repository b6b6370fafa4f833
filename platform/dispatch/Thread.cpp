/*
 * Recognises the main thread by its kernel thread id equalling the process id, and aborts with a
 * message when a main-thread check fails.
 */
#include "platform/dispatch/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace dispatch {

bool isMainThread() {
  static const pid_t pid = getpid();
  thread_local const bool onMain = static_cast<pid_t>(syscall(SYS_gettid)) == pid;
  return onMain;
}

void failMainThreadCheck(const char* function) {
  std::fprintf(stderr, "%s must be called on the main thread\n", function);
  std::abort();
}

}  // namespace dispatch
