#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"

namespace runtime {

// The bundle's text, or why there is none.
struct BundleText {
  std::optional<std::string> text;
  std::string error;
};

// Reads the bundle at `url`: a file URL from the disk, now, on the calling
// thread; an http or https URL through the shared URL session (an answer
// with a status of 400 or more is a failure), later, on the session's
// callback queue. `done` is called once, on one of those threads. Any thread.
void loadBundleText(const foundation::URL& url, std::function<void(BundleText)> done);

}  // namespace runtime
