#pragma once

#include <string>
#include <string_view>

namespace runtime {

// The engine's strings are UTF-16; ours are UTF-8. Malformed input (bad UTF-8
// bytes, lone surrogates) becomes U+FFFD rather than failing. Any thread.
std::u16string utf16FromUtf8(std::string_view utf8);
std::string utf8FromUtf16(std::u16string_view utf16);

}  // namespace runtime
