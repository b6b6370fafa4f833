#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/URL.h"

namespace foundation {

// What a server or the file system answered, without the body. Immutable;
// handed around as std::shared_ptr<const URLResponse> (null: no response).
// Any thread.
class URLResponse {
 public:
  URLResponse(URL url, std::optional<std::string> mimeType, std::int64_t expectedContentLength)
      : url_(std::move(url)), mimeType_(std::move(mimeType)), expectedContentLength_(expectedContentLength) {}
  virtual ~URLResponse() = default;

  // The URL that answered: after redirects, the last one.
  const URL& url() const { return url_; }
  // The media type, lower-cased, without parameters; nothing when unknown.
  const std::optional<std::string>& mimeType() const { return mimeType_; }
  // The body's length in bytes as announced, or -1 when not announced.
  std::int64_t expectedContentLength() const { return expectedContentLength_; }

 private:
  URL url_;
  std::optional<std::string> mimeType_;
  std::int64_t expectedContentLength_;
};

// An HTTP answer: reach it with std::dynamic_pointer_cast from URLResponse.
class HTTPURLResponse final : public URLResponse {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // The MIME type comes from the Content-Type header (the last one).
  HTTPURLResponse(URL url, int statusCode, Headers headers, std::int64_t expectedContentLength);

  int statusCode() const { return statusCode_; }
  // Header fields in the order received, names as sent.
  const Headers& headers() const { return headers_; }
  // The field's value, the name matched without regard to case; repeated
  // fields are joined with ", ". Nothing when absent.
  std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;

 private:
  int statusCode_;
  Headers headers_;
};

}  // namespace foundation
