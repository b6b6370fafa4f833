/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. decodeUtf8 reads a code point
 * from UTF-8 and appendUtf8 writes one. The two public functions wrap them, splitting points above
 * U+FFFF into surrogate pairs or joining pairs back. Malformed input yields U+FFFD instead of
 * failing.
 */
#include "platform/runtime/Utf16.h"

namespace runtime {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point starting at `i`, advancing `i` past it.
char32_t decodeUtf8(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // The lead byte's high bits pick the length, its payload bits and the smallest point that length
  // may hold. For example, 0xE2 matches 1110xxxx, giving length 3, payload 0x02 and minimum 0x800.
  // Stray continuation bytes (10xxxxxx) and leads of 0xF8 and up fall to the else branch.
  int length;
  char32_t point;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return replacement;
  }
  for (int k = 1; k < length; ++k) {
    // Bounds are checked before each read, so a sequence cut off at the end of `s` never reads
    // past it.
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
      // The breaking byte is then decoded as a new lead. For "\xE2A", k is 1 and `i` moves one
      // byte, so 'A' survives as the next point.
      i += k;  // resume at the byte that broke the sequence
      return replacement;
    }
    point = (point << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  // Rejects overlong forms (0xC0 0x80 decodes to 0, below 0x80), points past U+10FFFF, and
  // surrogates written in UTF-8.
  if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return replacement;
  return point;
}

void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

std::u16string utf16FromUtf8(std::string_view utf8) {
  std::u16string out;
  // Each UTF-8 byte yields at most one UTF-16 unit (a 4-byte point gives two), so this reserve is
  // an upper bound.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t point = decodeUtf8(utf8, i);
    // For example, U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 is 0x3D, giving 0xD83D, and
    // 0xF600 & 0x3FF is 0x200, giving 0xDE00.
    if (point >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(point);
    }
  }
  return out;
}

std::string utf8FromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    char32_t point = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
        // This reverses the split: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
        ++i;
      } else {
        // A high surrogate with no low one after it becomes U+FFFD, and the next unit is still
        // decoded on its own.
        point = replacement;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      point = replacement;
    }
    appendUtf8(out, point);
  }
  return out;
}

}  // namespace runtime
