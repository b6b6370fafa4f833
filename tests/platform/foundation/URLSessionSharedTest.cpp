/*
 * Checks URLSession::shared: it returns one session whatever the thread, a SharedOverride replaces
 * it for its scope, nested overrides restore in reverse order, and an override keeps no reference
 * to its session once it ends.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/URLSession.h"

using foundation::URLSession;

namespace {

TEST(URLSessionShared, IsOneSessionForEveryThread) {
  std::shared_ptr<URLSession> fromOtherThread;
  // The other thread's result is read only after join, so the comparison needs no locking.
  std::thread([&] { fromOtherThread = URLSession::shared(); }).join();
  EXPECT_TRUE(URLSession::shared());
  EXPECT_EQ(URLSession::shared(), fromOtherThread);
}

TEST(URLSessionShared, AnOverrideStandsInAndNestsThenRestores) {
  auto real = URLSession::shared();
  auto first = URLSession::create("first");
  auto second = URLSession::create("second");
  {
    URLSession::SharedOverride outer(first);
    EXPECT_EQ(URLSession::shared(), first);
    {
      URLSession::SharedOverride inner(second);
      EXPECT_EQ(URLSession::shared(), second);
    }
    EXPECT_EQ(URLSession::shared(), first);
  }
  EXPECT_EQ(URLSession::shared(), real);
}

TEST(URLSessionShared, AnOverrideDoesNotKeepItsSessionAfterwards) {
  auto session = URLSession::create("temporary");
  std::weak_ptr<URLSession> watch = session;
  {
    URLSession::SharedOverride override(std::move(session));
  }
  // Expired proves the override dropped its session on destruction.
  EXPECT_TRUE(watch.expired());
}

}  // namespace
