#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// A parsed URI reference (RFC 3986), with no base URL.
//
// URL is an immutable value: pass it by value or const reference, copy it
// freely; "no URL" is std::optional<URL>. Where a URL has to travel inside a
// foundation::Value, wrap it as std::shared_ptr<const URL>. Every operation
// may be called from any thread.
class URL {
 public:
  // The string parsed as it is: no trimming, no percent-encoding added, no
  // scheme guessed. Gives nothing for the empty string and for any string
  // that is not a URI reference: spaces, control characters, non-ASCII bytes,
  // a "%" not followed by two hex digits, unbalanced brackets, a port above
  // 65535. Relative references ("docs/a.pdf", "/a.pdf") are URLs with no
  // scheme.
  static std::optional<URL> parse(std::string_view string);

  // A file: URL for a file-system path. A relative path is taken from the
  // current working directory; characters a URL path may not hold are
  // percent-encoded. The path is not looked up on disk.
  static URL fileURLWithPath(std::string_view path);

  // The string the URL was made from (for file URLs from paths, the encoded
  // form), unchanged.
  const std::string& absoluteString() const { return string_; }

  // The scheme as written ("HTTP" stays "HTTP"); nothing for a relative URL.
  const std::optional<std::string>& scheme() const { return scheme_; }
  // The host as written, without the brackets of an IP literal; nothing when
  // the URL has no authority. "file:///tmp/a" has the empty host.
  const std::optional<std::string>& host() const { return host_; }
  // The port when one is written; nothing for "http://h/" and "http://h:/".
  std::optional<std::uint16_t> port() const { return port_; }
  // The path, percent-decoded (what a file URL names on disk); may be empty.
  std::string path() const;
  // The path exactly as written.
  const std::string& percentEncodedPath() const { return encodedPath_; }
  // The decoded path's last component's extension, without the dot, or empty.
  std::string pathExtension() const;

  // True when the scheme is "file", in any case.
  bool isFileURL() const;
  // True when the scheme is "http" or "https", in any case.
  bool isHTTPURL() const;

  friend bool operator==(const URL& a, const URL& b) { return a.string_ == b.string_; }

 private:
  URL() = default;

  std::string string_;
  std::optional<std::string> scheme_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::string encodedPath_;
};

}  // namespace foundation
