#pragma once

#include <atomic>
#include <cstdint>

namespace modules {

// The interface orientations the script layer allows, as a mask of the four
// orientation bits. Process-wide; every operation may be called from any
// thread.
class OrientationLock {
 public:
  static constexpr std::uint32_t kPortrait = 2;
  static constexpr std::uint32_t kPortraitUpsideDown = 4;
  static constexpr std::uint32_t kLandscapeRight = 8;
  static constexpr std::uint32_t kLandscapeLeft = 16;
  // All four orientations: the mask until the script layer locks one.
  static constexpr std::uint32_t kAll = kPortrait | kPortraitUpsideDown | kLandscapeRight | kLandscapeLeft;

  static OrientationLock& shared();

  // A non-zero combination of the four orientation bits and nothing else.
  static bool isValidMask(std::int64_t mask) { return mask > 0 && (mask & ~std::int64_t{kAll}) == 0; }

  std::uint32_t currentMask() const { return mask_.load(std::memory_order_acquire); }

  // Allows only `mask`. A mask that is not valid is refused (false) and the
  // current mask stays as it was.
  bool lock(std::int64_t mask);
  // Allows all four orientations again.
  void unlock() { mask_.store(kAll, std::memory_order_release); }

 private:
  std::atomic<std::uint32_t> mask_{kAll};
};

}  // namespace modules
