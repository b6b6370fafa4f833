#include "platform/runtime/BundleSource.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/foundation/URLSession.h"

namespace runtime {

namespace {

BundleText readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {std::nullopt, "the bundle cannot be read: " + path + ": " + std::strerror(errno)};
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return {std::nullopt, "the bundle cannot be read: " + path};
  return {text.str(), {}};
}

}  // namespace

void loadBundleText(const foundation::URL& url, std::function<void(BundleText)> done) {
  if (url.isFileURL()) {
    done(readFile(url.path()));
    return;
  }
  if (!url.isHTTPURL()) {
    done({std::nullopt, "the bundle URL " + url.absoluteString() + " is neither a file nor an http(s) URL"});
    return;
  }
  auto task = foundation::URLSession::shared()->dataTaskWithURL(
      url, [done, where = url.absoluteString()](std::optional<foundation::Data> data,
                                                std::shared_ptr<const foundation::URLResponse> response,
                                                std::optional<foundation::Error> error) {
        if (error) return done({std::nullopt, "the bundle cannot be downloaded from " + where + ": " + error->description});
        auto http = std::dynamic_pointer_cast<const foundation::HTTPURLResponse>(response);
        if (http && http->statusCode() >= 400)
          return done({std::nullopt, "the bundle cannot be downloaded from " + where + ": the server answered " +
                                         std::to_string(http->statusCode())});
        done({data ? std::string(data->begin(), data->end()) : std::string(), {}});
      });
  task->resume();
}

}  // namespace runtime
