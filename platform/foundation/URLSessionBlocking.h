#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/URLSession.h"

namespace foundation {

// The outcome of downloadAndWait: the body as an open file with no name,
// read from its start (empty on error), the response and the error.
struct DownloadedFile {
  FileDescriptor file;
  std::shared_ptr<const URLResponse> response;
  std::optional<Error> error;
};

// Runs a descriptor download task on `session` and waits for its outcome. For
// background threads: never call it on the main thread, and not on the
// session's callback queue, where it could not be answered (it then returns
// at once with the unknown error). A session destroyed meanwhile gives the
// cancelled error.
DownloadedFile downloadAndWait(URLSession& session, const URLRequest& request);

}  // namespace foundation
