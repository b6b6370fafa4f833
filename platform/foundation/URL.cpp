/*
 * Parses URI references with uriparser, which checks the syntax and supplies the scheme, host and
 * port text, then splits the authority and path out of the original string itself. File URLs are
 * built by percent-encoding an absolute path and parsing the result. ParsedUri owns uriparser's
 * allocation for the length of one parse. The helpers turn its ranges into strings and move a path
 * between its encoded and decoded forms. path() and pathExtension() decode the stored encoded path
 * on every call.
 */
#include "platform/foundation/URL.h"

#include <uriparser/Uri.h>

#include <cctype>
#include <charconv>
#include <filesystem>

#include "platform/foundation/AsciiText.h"

namespace foundation {
namespace {

// Frees what uriparser allocated for a parse, whatever its outcome.
class ParsedUri {
 public:
  ParsedUri() = default;
  // Runs whether parse succeeded or not, so an early return from URL::parse leaves nothing
  // allocated.
  ~ParsedUri() { uriFreeUriMembersA(&uri_); }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;

  bool parse(std::string_view text) {
    const char* errorPos = nullptr;
    return uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &errorPos) == URI_SUCCESS;
  }
  const UriUriA& uri() const { return uri_; }

 private:
  // Zero-initialized, so every range starts with a null first pointer, which text() reads as an
  // absent component.
  UriUriA uri_{};
};

// Tells an absent component (null start) from a present but empty one; URL::parse needs that
// difference for the port.
std::optional<std::string> text(const UriTextRangeA& range) {
  if (range.first == nullptr) return std::nullopt;
  return std::string(range.first, range.afterLast);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes only a '%' followed by two hex digits and copies anything else unchanged: "a%41" gives
// "aA", while a trailing "%4" stays as written.
std::string percentDecode(std::string_view encoded) {
  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 &&
        hexValue(encoded[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2])));
      i += 2;
    } else {
      decoded.push_back(encoded[i]);
    }
  }
  return decoded;
}

// pchar without "%" (RFC 3986), plus "/" which separates segments.
bool allowedInPath(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

// Each byte outside the path alphabet becomes '%' plus its high and low nibble: a space (0x20)
// becomes "%20". '%' itself becomes "%25", so percentDecode gives back the original path.
std::string percentEncodePath(std::string_view path) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string encoded;
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (allowedInPath(c)) {
      encoded.push_back(ch);
    } else {
      encoded.push_back('%');
      encoded.push_back(digits[c >> 4]);
      encoded.push_back(digits[c & 0xF]);
    }
  }
  return encoded;
}

// A relative URL has no scheme and so never matches.
bool hasScheme(const std::optional<std::string>& scheme, std::string_view expected) {
  return scheme && detail::equalsIgnoringCase(*scheme, expected);
}

}  // namespace

std::optional<URL> URL::parse(std::string_view string) {
  if (string.empty()) return std::nullopt;
  ParsedUri parsed;
  if (!parsed.parse(string)) return std::nullopt;
  const UriUriA& uri = parsed.uri();

  URL url;
  // Kept verbatim; equality and absoluteString() both use this exact text.
  url.string_ = std::string(string);
  url.scheme_ = text(uri.scheme);

  // The string is a valid reference now, so the components split as in
  // RFC 3986 appendix B: [scheme ":"] ["//" authority] path ["?" query] ["#" fragment].
  std::size_t position = url.scheme_ ? url.scheme_->size() + 1 : 0;
  std::string_view rest = string.substr(position);
  if (rest.starts_with("//")) {
    url.host_ = text(uri.hostText).value_or(std::string());
    if (auto port = text(uri.portText); port && !port->empty()) {
      unsigned value = 0;
      auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
      // Rejects trailing characters and values above 65535, so "70000" makes the whole parse fail.
      if (error != std::errc() || end != port->data() + port->size() || value > 65535) return std::nullopt;
      url.port_ = static_cast<std::uint16_t>(value);
    }
    std::size_t authorityEnd = rest.find_first_of("/?#", 2);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  }
  // The path stops before any query or fragment: "/a?q" gives "/a".
  url.encodedPath_ = std::string(rest.substr(0, rest.find_first_of("?#")));
  return url;
}

URL URL::fileURLWithPath(std::string_view path) {
  std::string absolute(path);
  if (!absolute.starts_with('/')) {
    std::error_code error;
    std::string directory = std::filesystem::current_path(error).string();
    // If current_path fails, the directory is empty and becomes "/", so "a.pdf" turns into
    // "/a.pdf".
    if (directory.empty() || directory.back() != '/') directory.push_back('/');
    absolute = directory + absolute;
  }
  // Every character outside the path's alphabet is encoded, so this parses.
  return *parse("file://" + percentEncodePath(absolute));
}

std::string URL::path() const { return percentDecode(encodedPath_); }

// Trailing slashes are dropped before the last component is taken: "/docs/a.tar.gz/" gives "gz". A
// leading dot (".profile") or a final dot ("a.") gives an empty extension.
std::string URL::pathExtension() const {
  std::string decoded = path();
  std::string_view name(decoded);
  while (name.ends_with('/')) name.remove_suffix(1);
  name = name.substr(name.find_last_of('/') + 1);  // npos + 1 is 0
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return std::string(name.substr(dot + 1));
}

bool URL::isFileURL() const { return hasScheme(scheme_, "file"); }

bool URL::isHTTPURL() const { return hasScheme(scheme_, "http") || hasScheme(scheme_, "https"); }

}  // namespace foundation
