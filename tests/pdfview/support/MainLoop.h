#pragma once

// Stepping the main run loop from a test on the main thread.

#include <chrono>
#include <functional>

#include "platform/dispatch/Dispatch.h"
#include "tests/support/RunLoop.h"

namespace pdfviewtest {

// Generous: a condition that is not met by then is a failure, not a wait.
inline constexpr auto patience = std::chrono::seconds(60);

// Runs the main loop until `done()` holds; false when it never did.
inline bool runUntil(const std::function<bool()>& done) {
  return velmo::test::runUntil(done, patience);
}

// Runs the main loop until every main-queue item submitted before this call
// has run (the queue keeps submission order).
inline bool flushMainQueue() {
  auto reached = std::make_shared<bool>(false);
  dispatch::async(dispatch::mainQueue(), [reached] { *reached = true; });
  return runUntil([reached] { return *reached; });
}

}  // namespace pdfviewtest
