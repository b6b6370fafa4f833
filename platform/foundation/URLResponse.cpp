/*
 * Builds HTTP responses whose MIME type comes from their Content-Type headers, and looks up header
 * fields by name without regard to case, joining repeated ones.
 */
#include "platform/foundation/URLResponse.h"

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/MIMEType.h"

namespace foundation {
namespace {

// Each matching field replaces the one before, so with two Content-Type headers the last one wins
// before it is reduced to a MIME type.
std::optional<std::string> lastContentType(const HTTPURLResponse::Headers& headers) {
  std::optional<std::string> value;
  for (const auto& [name, field] : headers) {
    if (detail::equalsIgnoringCase(name, "Content-Type")) value = field;
  }
  return value ? mimeTypeFromContentType(*value) : std::nullopt;
}

}  // namespace

// The base class is initialized before headers_, so lastContentType still reads the headers before
// they are moved.
HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, Headers headers, std::int64_t expectedContentLength)
    : URLResponse(std::move(url), lastContentType(headers), expectedContentLength),
      statusCode_(statusCode),
      headers_(std::move(headers)) {}

// "Accept: a" followed by "accept: b" gives "a, b", in the order received.
std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view name) const {
  std::optional<std::string> value;
  for (const auto& [field, fieldValue] : headers_) {
    if (!detail::equalsIgnoringCase(field, name)) continue;
    if (value) {
      *value += ", ";
      *value += fieldValue;
    } else {
      value = fieldValue;
    }
  }
  return value;
}

}  // namespace foundation
