/*
 * Checks the Value type. Each constructor yields its own kind, and an accessor of the wrong kind
 * falls back to an empty value of the kind asked for. Containers compare by what they hold, and
 * objects compare by the shared pointer they hold.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Value.h"

namespace foundation {
namespace {

struct Thing {
  int id;
};

TEST(ValueTest, KindsAndAccessors) {
  EXPECT_TRUE(Value().isNil());
  EXPECT_TRUE(Value(nullptr).isNil());
  EXPECT_TRUE(Value(true).asBool());
  EXPECT_EQ(Value(42).asNumber(), 42.0);
  EXPECT_EQ(Value("x").asString(), "x");
  // Wrong-kind access gives an empty value of the kind asked for.
  EXPECT_EQ(Value(1).asString(), "");
  // A string spelling true is still a string, so asBool gives false and does not parse it.
  EXPECT_FALSE(Value("true").asBool());
  EXPECT_TRUE(Value("x").asDictionary().empty());
}

TEST(ValueTest, ContainersCompareByContentsAndObjectsByIdentity) {
  Dictionary a{{"k", Array{1, "two", Dictionary{{"n", nullptr}}}}};
  Dictionary b{{"k", Array{1, "two", Dictionary{{"n", nullptr}}}}};
  EXPECT_EQ(Value(a), Value(b));
  EXPECT_NE(Value(a), Value(Dictionary{}));
  auto thing = std::make_shared<Thing>(Thing{1});
  EXPECT_EQ(Value::object(thing), Value::object(thing));
  EXPECT_NE(Value::object(thing), Value::object(std::make_shared<Thing>(Thing{1})));
}

TEST(ValueTest, ObjectsComeBackOnlyAsTheirOwnType) {
  auto thing = std::make_shared<Thing>(Thing{7});
  Value value = Value::object(thing);
  EXPECT_EQ(value.asObject<Thing>(), thing);
  EXPECT_EQ(value.asObject<int>(), nullptr);
  // An empty shared_ptr gives nil, not an object holding null.
  EXPECT_TRUE(Value::object(std::shared_ptr<Thing>()).isNil());
}

}  // namespace
}  // namespace foundation
