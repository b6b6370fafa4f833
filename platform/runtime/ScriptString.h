#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>

namespace runtime {

// Owns one reference to an engine string. Any thread (engine strings are
// immutable and their reference counts are thread-safe).
class ScriptString {
 public:
  // A new engine string from UTF-8; embedded NULs are kept.
  explicit ScriptString(std::string_view utf8);
  // Takes over a reference the caller owns (a "Copy"/"Create" result).
  static ScriptString adopt(JSStringRef string);

  ScriptString(const ScriptString& other);
  ScriptString& operator=(const ScriptString& other);
  ScriptString(ScriptString&& other) noexcept;
  ScriptString& operator=(ScriptString&& other) noexcept;
  ~ScriptString();

  JSStringRef get() const { return string_; }
  std::string utf8() const;

 private:
  struct Adopt {};
  ScriptString(Adopt, JSStringRef string) : string_(string) {}

  JSStringRef string_ = nullptr;
};

}  // namespace runtime
