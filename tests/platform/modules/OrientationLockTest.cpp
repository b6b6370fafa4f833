/*
 * Checks OrientationLock's mask rules. Unlocked, it reports 30, the four bits 2, 4, 8 and 16
 * together. lock accepts exactly the non-zero combinations of those bits and refuses anything else
 * without changing the mask, and unlock returns it to 30. Reads from other threads never see a
 * mask that was not written.
 */
#include "platform/modules/OrientationLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace modules {
namespace {

TEST(OrientationLockTest, AllowsAllFourOrientationsUntilLocked) {
  OrientationLock lock;
  EXPECT_EQ(lock.currentMask(), 30u);
  EXPECT_EQ(OrientationLock::shared().currentMask(), 30u);
}

TEST(OrientationLockTest, TakesEveryNonZeroCombinationOfTheFourBits) {
  const std::uint32_t bits[] = {2, 4, 8, 16};
  // Each choice from 1 to 15 picks a subset of the four bits: choice 5 (bits 0 and 2) gives mask
  // 2|8 = 10.
  for (std::uint32_t choice = 1; choice < 16; ++choice) {
    std::uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
      if (choice & (1u << i)) mask |= bits[i];
    OrientationLock lock;
    EXPECT_TRUE(lock.lock(mask)) << mask;
    EXPECT_EQ(lock.currentMask(), mask);
    lock.unlock();
    EXPECT_EQ(lock.currentMask(), 30u) << "after unlocking " << mask;
  }
}

TEST(OrientationLockTest, RefusesOtherMasksAndKeepsTheCurrentOne) {
  const std::int64_t refused[] = {0, 1, 3, 31, 32, 34, 64, 1 << 30, -2, -30, std::int64_t{30} << 32};
  OrientationLock lock;
  ASSERT_TRUE(lock.lock(OrientationLock::kLandscapeLeft));
  for (auto mask : refused) {
    EXPECT_FALSE(lock.lock(mask)) << mask;
    EXPECT_EQ(lock.currentMask(), OrientationLock::kLandscapeLeft) << "after refusing " << mask;
  }
}

// The platform asks for the mask from its own thread while the script layer
// locks and unlocks: every read must be one of the masks written.
TEST(OrientationLockTest, ReadsFromAnyThreadSeeOnlyWrittenMasks) {
  OrientationLock lock;
  std::atomic<bool> done{false};
  // 30 is the unlocked mask, and 2 and 24 are the only masks the loop below locks.
  std::set<std::uint32_t> allowed = {30, 2, 24};
  std::vector<std::thread> readers;
  std::atomic<bool> sawOther{false};
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!done.load())
        if (!allowed.count(lock.currentMask())) sawOther = true;
    });
  for (int i = 0; i < 20000; ++i) {
    lock.lock(i % 2 ? 2 : 24);
    lock.unlock();
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_FALSE(sawOther.load());
  EXPECT_EQ(lock.currentMask(), 30u);
}

}  // namespace
}  // namespace modules
