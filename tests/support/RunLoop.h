#pragma once

// Stepping the main run loop from a test on the main thread.

#include <chrono>
#include <functional>

#include "platform/dispatch/Dispatch.h"

namespace velmo::test {

// Runs the main loop until `done()` or a generous time-out; true when done.
inline bool runUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  return dispatch::MainRunLoop::shared().runUntil(done, timeout);
}

}  // namespace velmo::test
