#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Value.h"

namespace runtime {

// The runtime's block for a direct event: a shared, immutable callable taking
// an optional dictionary (nil allowed). Null means "no handler".
//
// A view stores its own callback that owns a copy of the block (copying the
// shared_ptr is taking a new reference; dropping it is the release). Calling
// a block the runtime wrote, from the main thread, delivers the dictionary
// ({} for nil) to the handler of that element in script, on the script thread,
// after the call has returned and in the order of the calls. It may be
// called from any thread; it never calls script in place.
using DirectEventFunction = std::function<void(const std::optional<foundation::Dictionary>& payload)>;
using DirectEventBlock = std::shared_ptr<const DirectEventFunction>;

inline DirectEventBlock makeDirectEventBlock(DirectEventFunction function) {
  return std::make_shared<const DirectEventFunction>(std::move(function));
}

}  // namespace runtime
