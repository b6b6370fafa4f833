#pragma once

#include <string>

namespace foundation {

// A failure as the platform reports one: a domain naming who reported it, a
// code within that domain, and a short description for people. A plain value;
// "no error" is std::optional<Error>.
struct Error {
  std::string domain;
  long code = 0;
  std::string description;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace foundation
