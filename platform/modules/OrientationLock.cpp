/*
 * Holds the process-wide mask; lock() stores only masks isValidMask() accepts, release-ordered
 * against currentMask()'s acquire load.
 */
#include "platform/modules/OrientationLock.h"

namespace modules {

OrientationLock& OrientationLock::shared() {
  static OrientationLock* lock = new OrientationLock();
  return *lock;
}

bool OrientationLock::lock(std::int64_t mask) {
  if (!isValidMask(mask)) return false;
  mask_.store(static_cast<std::uint32_t>(mask), std::memory_order_release);
  return true;
}

}  // namespace modules
