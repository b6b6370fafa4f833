/*
 * Maps Content-Type header values and file extensions to MIME types, using the shared ASCII
 * trimming and case folding and a fixed table of extensions.
 */
#include "platform/foundation/MIMEType.h"

#include <array>
#include <utility>

#include "platform/foundation/AsciiText.h"

namespace foundation {
namespace {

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
  // With no ';', find gives npos and substr keeps everything. Example: " text/HTML ;
  // charset=utf-8" gives "text/html".
  std::string_view mediaType = detail::trimmed(contentType.substr(0, contentType.find(';')));
  if (mediaType.empty()) return std::nullopt;
  return detail::lowercased(mediaType);
}

std::optional<std::string> mimeTypeForPathExtension(std::string_view extension) {
  // Case folded, so "PDF" matches, but a leading dot is not removed: ".pdf" gives nothing.
  std::string key = detail::lowercased(extension);
  for (const auto& [name, type] : extensions) {
    if (name == key) return std::string(type);
  }
  return std::nullopt;
}

}  // namespace foundation
