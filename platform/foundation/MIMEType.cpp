#include "platform/foundation/MIMEType.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace foundation {
namespace {

std::string lowercase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The types a document, page or bundle is likely to come as.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> extensions{{
    {"pdf", "application/pdf"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"txt", "text/plain"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"xml", "application/xml"},
    {"plist", "application/x-plist"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"wasm", "application/wasm"},
    {"bin", "application/octet-stream"},
}};

}  // namespace

std::optional<std::string> mimeTypeFromContentType(std::string_view contentType) {
  std::string_view mediaType = trim(contentType.substr(0, contentType.find(';')));
  if (mediaType.empty()) return std::nullopt;
  return lowercase(mediaType);
}

std::optional<std::string> mimeTypeForPathExtension(std::string_view extension) {
  std::string key = lowercase(extension);
  for (const auto& [name, type] : extensions) {
    if (name == key) return std::string(type);
  }
  return std::nullopt;
}

}  // namespace foundation
