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
  // The same for a whole script, converted once: text that is pure ASCII
  // (most bundles) goes to the engine as it is, and stays an 8-bit string
  // there; other text through utf16FromUtf8.
  static ScriptString fromScript(const std::string& utf8);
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
