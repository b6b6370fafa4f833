#pragma once

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

namespace foundation {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

// A dynamic value as the platform passes them around: nil, a boolean, a
// number, a string, an array, a dictionary, or an opaque shared object (a URL,
// a user activity...). Immutable once made; copies share their containers.
class Value {
 public:
  Value() = default;  // nil
  Value(std::nullptr_t) {}
  Value(bool value) : storage_(value) {}
  Value(int value) : storage_(static_cast<double>(value)) {}
  Value(long value) : storage_(static_cast<double>(value)) {}
  Value(long long value) : storage_(static_cast<double>(value)) {}
  Value(unsigned value) : storage_(static_cast<double>(value)) {}
  Value(unsigned long value) : storage_(static_cast<double>(value)) {}
  Value(double value) : storage_(value) {}
  Value(std::string value) : storage_(std::move(value)) {}
  Value(const char* value) : storage_(std::string(value)) {}
  Value(Array value) : storage_(std::make_shared<const Array>(std::move(value))) {}
  Value(Dictionary value) : storage_(std::make_shared<const Dictionary>(std::move(value))) {}

  // Wraps a shared object; it comes back only as its own type.
  template <class T>
  static Value object(std::shared_ptr<T> object) {
    Value value;
    if (object) value.storage_ = Object{std::const_pointer_cast<void>(std::static_pointer_cast<const void>(object)), typeid(T)};
    return value;
  }

  bool isNil() const { return std::holds_alternative<std::monostate>(storage_); }
  bool isBool() const { return std::holds_alternative<bool>(storage_); }
  bool isNumber() const { return std::holds_alternative<double>(storage_); }
  bool isString() const { return std::holds_alternative<std::string>(storage_); }
  bool isArray() const { return std::holds_alternative<std::shared_ptr<const Array>>(storage_); }
  bool isDictionary() const { return std::holds_alternative<std::shared_ptr<const Dictionary>>(storage_); }
  bool isObject() const { return std::holds_alternative<Object>(storage_); }

  // Each gives the value when it is of that kind, else an empty one of the kind.
  bool asBool() const;
  double asNumber() const;
  const std::string& asString() const;
  const Array& asArray() const;
  const Dictionary& asDictionary() const;
  template <class T>
  std::shared_ptr<T> asObject() const {
    auto* object = std::get_if<Object>(&storage_);
    if (!object || object->type != typeid(T)) return nullptr;
    return std::static_pointer_cast<T>(object->pointer);
  }

  // Containers compare by contents, objects by identity.
  bool operator==(const Value& other) const;

 private:
  struct Object {
    std::shared_ptr<void> pointer;
    std::type_index type;
    bool operator==(const Object& other) const { return pointer == other.pointer; }
  };
  std::variant<std::monostate, bool, double, std::string, std::shared_ptr<const Array>,
               std::shared_ptr<const Dictionary>, Object>
      storage_;
};

}  // namespace foundation
