#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// The MIME type of a Content-Type header value: the media type without its
// parameters, trimmed and lower-cased ("Application/PDF; charset=x" gives
// "application/pdf"). Nothing when no media type is left. Any thread.
std::optional<std::string> mimeTypeFromContentType(std::string_view contentType);

// The MIME type of a file name extension (without the dot, any case): "pdf"
// gives "application/pdf". Nothing for an extension it does not know.
// Any thread.
std::optional<std::string> mimeTypeForPathExtension(std::string_view extension);

}  // namespace foundation
