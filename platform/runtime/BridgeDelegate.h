#pragma once

#include <optional>

#include "platform/foundation/URL.h"

namespace runtime {

class Bridge;

// What a bridge asks of its owner. The bridge keeps its delegate weakly.
class BridgeDelegate {
 public:
  virtual ~BridgeDelegate() = default;

  // Main thread. The URL of the bundle to run, or nothing (the load then
  // fails). Asked once before Bridge::create returns and again at every
  // reload; the answer is not cached.
  virtual std::optional<foundation::URL> sourceURL(Bridge& bridge) = 0;
};

}  // namespace runtime
