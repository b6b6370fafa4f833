#pragma once

#include "platform/foundation/URLRequest.h"
#include "platform/foundation/URLSessionTaskImpl.h"

namespace foundation::detail {

// Answers a file: URL from the disk: the body in memory for a data task, a
// temporary copy for a download task. Only regular files on this machine
// (no host, or "localhost") are read. Blocks while it reads; any thread.
TaskOutcome loadFile(const URLRequest& request, SessionTask::Kind kind);

}  // namespace foundation::detail
