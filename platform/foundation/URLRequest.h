#pragma once

#include <cstdint>
#include <optional>

#include <string>
#include <utility>

#include "platform/foundation/URL.h"

namespace foundation {

// How a request may use cached answers. This layer keeps no cache store, so
// every policy loads from the network; the value travels with the request so
// that sessions and tests can see what was asked for.
enum class URLRequestCachePolicy : unsigned {
  UseProtocolCachePolicy = 0,  // the rules of the URL's protocol
  ReloadIgnoringLocalCacheData = 1,
  ReturnCacheDataElseLoad = 2,
  ReturnCacheDataDontLoad = 3,
};

// What to fetch and how: a value, copied freely; any thread.
class URLRequest {
 public:
  static constexpr double DefaultTimeoutInterval = 60.0;

  // The platform's defaults: GET, the protocol's cache policy, 60 seconds.
  explicit URLRequest(URL url, URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
                      double timeoutInterval = DefaultTimeoutInterval)
      : url_(std::move(url)), cachePolicy_(cachePolicy), timeoutInterval_(timeoutInterval) {}

  const URL& url() const { return url_; }
  // "GET" unless set; HEAD asks for the headers only.
  const std::string& httpMethod() const { return httpMethod_; }
  void setHTTPMethod(std::string method) { httpMethod_ = std::move(method); }
  URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }
  // Seconds the request may stay idle, receiving nothing, before it fails
  // with the timed-out error. Zero or less means the default.
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
  // The most body bytes an HTTP answer may bring; a longer one ends with the
  // data-length-exceeds-maximum error. Unlimited unless set.
  std::optional<std::uint64_t> maximumBodyLength() const { return maximumBodyLength_; }
  void setMaximumBodyLength(std::uint64_t bytes) { maximumBodyLength_ = bytes; }

 private:
  URL url_;
  std::string httpMethod_ = "GET";
  URLRequestCachePolicy cachePolicy_;
  double timeoutInterval_;
  std::optional<std::uint64_t> maximumBodyLength_;
};

}  // namespace foundation
