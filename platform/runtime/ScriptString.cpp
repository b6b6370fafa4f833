/*
 * Holds one counted reference to an engine string. Construction creates a reference and adopt
 * takes one over. Copies retain it and destruction releases it, while moves hand it over.
 * fromScript picks the 8-bit UTF-8 entry point only for ASCII text with no NUL, and uses the
 * UTF-16 route otherwise.
 */
#include "platform/runtime/ScriptString.h"

#include <utility>

#include "platform/runtime/Utf16.h"

namespace runtime {

ScriptString::ScriptString(std::string_view utf8) {
  const std::u16string utf16 = utf16FromUtf8(utf8);
  // Going through UTF-16 with an explicit length keeps embedded NULs and non-ASCII text.
  string_ = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(utf16.data()), utf16.size());
}

namespace {

// No NUL either: the engine's UTF-8 entry point reads up to the first one.
bool isPlainASCII(const std::string& text) {
  unsigned char seen = 0;
  bool nul = false;
  for (unsigned char c : text) {
    seen |= c;
    nul |= c == 0;
  }
  // The OR of all bytes stays below 0x80 only if each byte does, so one byte at 0x80 or above
  // sends the text down the UTF-16 path.
  return seen < 0x80 && !nul;
}

}  // namespace

ScriptString ScriptString::fromScript(const std::string& utf8) {
  // A Create result already carries a reference, so it is adopted rather than retained again.
  if (isPlainASCII(utf8)) return adopt(JSStringCreateWithUTF8CString(utf8.c_str()));
  return ScriptString(std::string_view(utf8));
}

ScriptString ScriptString::adopt(JSStringRef string) { return ScriptString(Adopt{}, string); }

ScriptString::ScriptString(const ScriptString& other) : string_(other.string_) {
  if (string_) JSStringRetain(string_);
}

ScriptString& ScriptString::operator=(const ScriptString& other) {
  // Copy-and-swap: the old reference ends up in `copy`, which releases it on return.
  ScriptString copy(other);
  std::swap(string_, copy.string_);
  return *this;
}

ScriptString::ScriptString(ScriptString&& other) noexcept : string_(std::exchange(other.string_, nullptr)) {}

ScriptString& ScriptString::operator=(ScriptString&& other) noexcept {
  // The moved-from object takes the old reference and releases it when it is destroyed.
  std::swap(string_, other.string_);
  return *this;
}

ScriptString::~ScriptString() {
  if (string_) JSStringRelease(string_);
}

std::string ScriptString::utf8() const {
  // A moved-from string holds null and reads as empty.
  if (!string_) return {};
  const JSChar* characters = JSStringGetCharactersPtr(string_);
  return utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(characters), JSStringGetLength(string_)));
}

}  // namespace runtime
