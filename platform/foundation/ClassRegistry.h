#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace foundation {

// Classes known by name, filled while the program loads by static
// registration objects, so that a class can be created from its name. One
// registry per base class. Any thread.
//
// A registration in a static library only runs if its object file is linked:
// link such libraries whole ($<LINK_LIBRARY:WHOLE_ARCHIVE,...>).
template <class Base>
class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Base>()>;

  static ClassRegistry& shared() {
    static ClassRegistry* registry = new ClassRegistry();
    return *registry;
  }

  void add(std::string name, std::type_index type, Factory factory) {
    std::lock_guard lock(mutex_);
    if (!factories_.count(name)) order_.push_back(name);
    names_.insert_or_assign(type, name);
    factories_.insert_or_assign(std::move(name), std::move(factory));
  }

  // A new instance of the class registered under `name`, or null.
  std::shared_ptr<Base> create(const std::string& name) const {
    Factory factory;
    {
      std::lock_guard lock(mutex_);
      auto it = factories_.find(name);
      if (it == factories_.end()) return nullptr;
      factory = it->second;
    }
    return factory();
  }

  bool contains(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return factories_.count(name) != 0;
  }

  // Names in registration order.
  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return order_;
  }

  // The name a class was registered under.
  std::optional<std::string> nameOf(std::type_index type) const {
    std::lock_guard lock(mutex_);
    auto it = names_.find(type);
    if (it == names_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory> factories_;
  std::map<std::type_index, std::string> names_;
  std::vector<std::string> order_;
};

// A class's registered name, taken from the class itself.
template <class Base, class T>
std::string classNameOf() {
  return ClassRegistry<Base>::shared().nameOf(typeid(T)).value_or(std::string());
}

// Registers T under `name`; T is made with T::create() when it has one, else
// with std::make_shared<T>().
template <class Base, class T>
struct ClassRegistration {
  explicit ClassRegistration(std::string name) {
    ClassRegistry<Base>::shared().add(std::move(name), typeid(T), []() -> std::shared_ptr<Base> {
      if constexpr (requires { T::create(); }) {
        return T::create();
      } else {
        return std::make_shared<T>();
      }
    });
  }
};

}  // namespace foundation

// At namespace scope in the class's .cpp file.
#define VELMO_REGISTER_CLASS(Base, T) \
  static const ::foundation::ClassRegistration<Base, T> velmoClassRegistration_##T { #T }
