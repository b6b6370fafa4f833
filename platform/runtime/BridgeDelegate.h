#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"

namespace runtime {

class Bridge;

// Where the bundle to run is. `checkedText`, when present, is the bundle
// itself as its owner read and checked it: the runtime then evaluates exactly
// those bytes and does not read `url` again, since what lies there may have
// changed since the check. Without it the runtime reads `url`.
struct BundleLocation {
  foundation::URL url;
  std::shared_ptr<const std::string> checkedText = {};
};

// What a bridge asks of its owner. The bridge keeps its delegate weakly.
class BridgeDelegate {
 public:
  virtual ~BridgeDelegate() = default;

  // Main thread. The URL of the bundle to run, or nothing (the load then
  // fails). Not cached.
  virtual std::optional<foundation::URL> sourceURL(Bridge& bridge) = 0;

  // Main thread. What the bridge asks, once before Bridge::create returns and
  // again at every reload; the answer is not cached. By default the answer of
  // sourceURL(), for the runtime to read; a delegate that checks the bundle
  // answers the same URL with the bytes it checked.
  virtual std::optional<BundleLocation> bundleLocation(Bridge& bridge) {
    auto url = sourceURL(bridge);
    if (!url) return std::nullopt;
    return BundleLocation{std::move(*url)};
  }
};

}  // namespace runtime
