/*
 * Gives the typed readings of a Value, each falling back to an empty value of its kind, and
 * compares two values by kind first, containers by contents and the rest by what the variant
 * holds.
 */
#include "platform/foundation/Value.h"

namespace foundation {

bool Value::asBool() const {
  auto* value = std::get_if<bool>(&storage_);
  return value && *value;
}

double Value::asNumber() const {
  auto* value = std::get_if<double>(&storage_);
  return value ? *value : 0.0;
}

const std::string& Value::asString() const {
  // A function-local static gives a reference that outlives the call when the value is no string;
  // the same holds for the empty Array and Dictionary below.
  static const std::string empty;
  auto* value = std::get_if<std::string>(&storage_);
  return value ? *value : empty;
}

const Array& Value::asArray() const {
  static const Array empty;
  auto* value = std::get_if<std::shared_ptr<const Array>>(&storage_);
  return value ? **value : empty;
}

const Dictionary& Value::asDictionary() const {
  static const Dictionary empty;
  auto* value = std::get_if<std::shared_ptr<const Dictionary>>(&storage_);
  return value ? **value : empty;
}

bool Value::operator==(const Value& other) const {
  // Values of different kinds are never equal, so nil, false and 0 all differ from one another.
  if (storage_.index() != other.storage_.index()) return false;
  // Containers are compared through their pointers, by contents; comparing the variants directly
  // would compare the shared pointers, that is, identity.
  if (isArray()) return asArray() == other.asArray();
  if (isDictionary()) return asDictionary() == other.asDictionary();
  return storage_ == other.storage_;
}

}  // namespace foundation
