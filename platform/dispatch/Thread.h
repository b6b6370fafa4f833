#pragma once

namespace dispatch {

// True on the process's initial thread, which runs the main run loop.
// Any thread.
bool isMainThread();

// Prints where and aborts; the target of the main-thread checks.
[[noreturn]] void failMainThreadCheck(const char* function);

}  // namespace dispatch

// Main-thread-only operations state it with this; it checks in debug builds.
#ifdef NDEBUG
#define VELMO_ASSERT_MAIN_THREAD() ((void)0)
#else
#define VELMO_ASSERT_MAIN_THREAD()                                          \
  do {                                                                      \
    if (!::dispatch::isMainThread()) ::dispatch::failMainThreadCheck(__func__); \
  } while (0)
#endif
