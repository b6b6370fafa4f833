#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace foundation {

// The activity type of a web page the user was looking at elsewhere.
inline constexpr const char* UserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

// Something the user was doing that the application is asked to continue.
// Shared and immutable; any thread.
struct UserActivity {
  std::string activityType;
  // The page for a web-browsing activity; may be null.
  std::shared_ptr<URL> webpageURL;
};

// Handed along with a continued activity, for the objects that restore it.
using RestorationHandler = std::function<void(const Array& restorableObjects)>;

}  // namespace foundation
