#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/foundation/Value.h"
#include "platform/runtime/Promise.h"

namespace runtime {

class Module;

// A call from script that the operation refused: the message says which
// argument was wrong. The runtime prints it, prefixed with "Module.operation: ",
// and throws a TypeError in script.
struct ArgumentError {
  std::string message;
};

// What an operation answers: nothing (undefined in script), a value, or an
// argument error.
using OperationResult = std::variant<std::monostate, foundation::Value, ArgumentError>;

// An operation that script calls as native.modules.<Module>.<name>(...). The
// runtime calls `invoke` on the script thread with the module's instance, the
// arguments converted to values, and, for an operation that answers with a
// Promise, the promise's native end (else null).
struct ExportedOperation {
  std::string name;
  bool returnsPromise = false;
  std::function<OperationResult(Module& module, const foundation::Array& arguments, const Promise* promise)> invoke;
};

// How one argument is taken from a value. Parameters of exported methods may
// be bool, any integer type (a number with no fraction, in range), double,
// std::string, std::optional<std::string> (nil allowed), foundation::Value
// (anything), foundation::Array and foundation::Dictionary.
template <class T, class = void>
struct ArgumentConversion;

template <>
struct ArgumentConversion<bool> {
  static constexpr const char* expected = "a boolean";
  static std::optional<bool> from(const foundation::Value& value) {
    if (!value.isBool()) return std::nullopt;
    return value.asBool();
  }
};

template <>
struct ArgumentConversion<double> {
  static constexpr const char* expected = "a number";
  static std::optional<double> from(const foundation::Value& value) {
    if (!value.isNumber()) return std::nullopt;
    return value.asNumber();
  }
};

template <class T>
struct ArgumentConversion<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr const char* expected = "an integer";
  static std::optional<T> from(const foundation::Value& value) {
    if (!value.isNumber()) return std::nullopt;
    const double number = value.asNumber();
    if (number != std::floor(number) || number < static_cast<double>(std::numeric_limits<T>::min()) ||
        number > static_cast<double>(std::numeric_limits<T>::max()))
      return std::nullopt;
    return static_cast<T>(number);
  }
};

template <>
struct ArgumentConversion<std::string> {
  static constexpr const char* expected = "a string";
  static std::optional<std::string> from(const foundation::Value& value) {
    if (!value.isString()) return std::nullopt;
    return value.asString();
  }
};

template <>
struct ArgumentConversion<std::optional<std::string>> {
  static constexpr const char* expected = "a string or null";
  static std::optional<std::optional<std::string>> from(const foundation::Value& value) {
    if (value.isNil()) return std::optional<std::string>();
    if (!value.isString()) return std::nullopt;
    return std::optional<std::string>(value.asString());
  }
};

template <>
struct ArgumentConversion<foundation::Value> {
  static constexpr const char* expected = "a value";
  static std::optional<foundation::Value> from(const foundation::Value& value) { return value; }
};

template <>
struct ArgumentConversion<foundation::Array> {
  static constexpr const char* expected = "an array";
  static std::optional<foundation::Array> from(const foundation::Value& value) {
    if (!value.isArray()) return std::nullopt;
    return value.asArray();
  }
};

template <>
struct ArgumentConversion<foundation::Dictionary> {
  static constexpr const char* expected = "an object";
  static std::optional<foundation::Dictionary> from(const foundation::Value& value) {
    if (!value.isDictionary()) return std::nullopt;
    return value.asDictionary();
  }
};

namespace detail {

template <class... Args>
struct LastIsPromise : std::false_type {};
template <class Last>
struct LastIsPromise<Last> : std::is_same<std::decay_t<Last>, Promise> {};
template <class First, class Second, class... Rest>
struct LastIsPromise<First, Second, Rest...> : LastIsPromise<Second, Rest...> {};

template <class Tuple, size_t... I>
std::optional<ArgumentError> convertArguments(const foundation::Array& arguments,
                                              Tuple& converted, std::index_sequence<I...>) {
  std::optional<ArgumentError> error;
  auto convertOne = [&](auto index, auto& slot) {
    if (error) return;
    using Param = std::decay_t<decltype(*slot)>;
    const foundation::Value& value = index < arguments.size() ? arguments[index] : foundation::Value();
    slot = ArgumentConversion<Param>::from(value);
    if (!slot)
      error = ArgumentError{"argument " + std::to_string(index + 1) + " must be " + ArgumentConversion<Param>::expected};
  };
  (convertOne(I, std::get<I>(converted)), ...);
  (void)convertOne;
  return error;
}

}  // namespace detail

namespace detail {

template <class Method>
struct MethodTraits;
template <class T, class R, class... Params>
struct MethodTraits<R (T::*)(Params...)> {
  using Class = T;
  using Result = R;
  using Parameters = std::tuple<Params...>;
  static constexpr bool promised = LastIsPromise<Params...>::value;
};
template <class T, class R, class... Params>
struct MethodTraits<R (T::*)(Params...) const> : MethodTraits<R (T::*)(Params...)> {};

}  // namespace detail

// Exports a member function of a module class under `name`. Its parameters
// are converted from the script's arguments (see ArgumentConversion); when its
// last parameter is a Promise, script gets a Promise that the function (or
// whatever it hands the Promise to) settles. A non-void result must convert
// to foundation::Value. Too many arguments, or one of the wrong kind, is an
// ArgumentError and the function is not called; missing ones are nil.
template <class Method>
ExportedOperation exportOperation(std::string name, Method method) {
  using Traits = detail::MethodTraits<Method>;
  using T = typename Traits::Class;
  using R = typename Traits::Result;
  using Parameters = typename Traits::Parameters;
  constexpr bool promised = Traits::promised;
  constexpr size_t count = std::tuple_size_v<Parameters> - (promised ? 1 : 0);
  ExportedOperation operation;
  operation.name = std::move(name);
  operation.returnsPromise = promised;
  operation.invoke = [method](Module& module, const foundation::Array& arguments,
                              const Promise* promise) -> OperationResult {
    if (arguments.size() > count)
      return ArgumentError{"expects " + std::to_string(count) + " argument" + (count == 1 ? "" : "s") + ", got " +
                           std::to_string(arguments.size())};
    T& self = static_cast<T&>(module);
    auto call = [&](auto&&... values) -> OperationResult {
      if constexpr (std::is_void_v<R>) {
        std::invoke(method, self, std::forward<decltype(values)>(values)...);
        return std::monostate{};
      } else {
        return foundation::Value(std::invoke(method, self, std::forward<decltype(values)>(values)...));
      }
    };
    return [&]<size_t... I>(std::index_sequence<I...> sequence) -> OperationResult {
      std::tuple<std::optional<std::decay_t<std::tuple_element_t<I, Parameters>>>...> converted;
      if (auto error = detail::convertArguments(arguments, converted, sequence)) return *error;
      if constexpr (promised) {
        return call(std::move(*std::get<I>(converted))..., *promise);
      } else {
        return call(std::move(*std::get<I>(converted))...);
      }
    }(std::make_index_sequence<count>());
  };
  return operation;
}

}  // namespace runtime
