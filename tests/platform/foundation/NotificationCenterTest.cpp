/*
 * Checks that the notification center calls observers registered for a posted name until their
 * token goes away, including when a token is reset inside its own callback and when several
 * threads post at once. The file also checks that the class registry creates registered Animal
 * subclasses by name and lists their names.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"

namespace foundation {
namespace {

TEST(NotificationCenterTest, DeliversToObserversOfTheNameUntilTheTokenGoes) {
  NotificationCenter center;
  std::vector<std::string> seen;
  // The observer reads "k" from userInfo, so each post to "a" must carry that key.
  auto first = center.addObserver("a", [&](const Notification& n) { seen.push_back("1:" + n.userInfo.at("k").asString()); });
  auto other = center.addObserver("b", [&](const Notification&) { seen.push_back("b"); });
  {
    // This token is destroyed at the end of the block, so the second post to "a" reaches only the
    // first observer.
    auto second = center.addObserver("a", [&](const Notification&) { seen.push_back("2"); });
    center.post("a", {{"k", "v"}});
  }
  center.post("a", {{"k", "w"}});
  // Observers of one name run in the order they were added, and the "b" observer never runs.
  EXPECT_EQ(seen, (std::vector<std::string>{"1:v", "2", "1:w"}));
}

TEST(NotificationCenterTest, AnObserverMayRemoveItselfWhileBeingNotified) {
  NotificationCenter center;
  int calls = 0;
  // The token is declared before the observer so that the lambda can capture it and reset it while
  // it is being notified.
  ObservationToken token;
  token = center.addObserver("x", [&](const Notification&) {
    ++calls;
    token.reset();
  });
  center.post("x");
  center.post("x");
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTest, PostsFromSeveralThreads) {
  NotificationCenter center;
  std::atomic<int> calls{0};
  auto token = center.addObserver("x", [&](const Notification&) { ++calls; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 100; ++j) center.post("x");
    });
  for (auto& t : threads) t.join();
  // 4 threads each post 100 times, so all 400 deliveries must arrive with none lost.
  EXPECT_EQ(calls, 400);
}

struct Animal {
  virtual ~Animal() = default;
  virtual std::string sound() const = 0;
};
struct Cat : Animal {
  std::string sound() const override { return "meow"; }
};
struct Dog : Animal {
  // Dog has a static create and Cat has only its implicit constructor; the test below expects both
  // to be made by name.
  static std::shared_ptr<Dog> create() { return std::make_shared<Dog>(); }
  std::string sound() const override { return "woof"; }
};
VELMO_REGISTER_CLASS(Animal, Cat);
VELMO_REGISTER_CLASS(Animal, Dog);

TEST(ClassRegistryTest, CreatesRegisteredClassesByNameAndNamesThem) {
  auto& registry = ClassRegistry<Animal>::shared();
  EXPECT_EQ(registry.create("Cat")->sound(), "meow");
  EXPECT_EQ(registry.create("Dog")->sound(), "woof");
  // Each create gives a separate instance.
  EXPECT_NE(registry.create("Cat"), registry.create("Cat"));
  // An unregistered name gives nullptr rather than failing.
  EXPECT_EQ(registry.create("Cow"), nullptr);
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"Cat", "Dog"}));
  EXPECT_EQ((classNameOf<Animal, Dog>()), "Dog");
}

}  // namespace
}  // namespace foundation
