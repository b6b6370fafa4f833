/*
 * Turns a bundle URL into its text. File URLs are read on the spot with POSIX calls into a string
 * sized from fstat. http and https URLs go through a data task on the shared URL session. Any
 * other scheme fails at once. Every outcome reaches `done` as a BundleText that holds either the
 * text or an error message.
 */
#include "platform/runtime/BundleSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/URLSession.h"

namespace runtime {

namespace {

// Straight into the string that is handed on: the size first, then one read
// into place (more only if the file grew meanwhile).
BundleText readFile(const std::string& path) {
  // errno is read when the lambda runs, so each failure path must leave the right errno set just
  // before calling it.
  auto failure = [&path] { return BundleText{std::nullopt, "the bundle cannot be read: " + path + ": " + std::strerror(errno)}; };
  foundation::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0) return failure();
  // Opening and fstat both succeed on a directory, so the error is named here by setting errno by
  // hand.
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return failure();
  }
  // One byte more than the stated size, so a file that has not grown fills all but one byte, and
  // the next read returns 0 without a resize. For a 100-byte file: a 101-byte string, a read of
  // 100, then a read of 0. A negative size counts as 0.
  std::string text(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    // Only reached when the file grew past its stat size; the room doubles each time, for example
    // 101 to 202.
    if (filled == text.size()) text.resize(text.size() * 2);
    ssize_t count = ::read(fd.get(), text.data() + filled, text.size() - filled);
    // A read interrupted by a signal is retried rather than reported.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failure();
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  // Trims the spare byte and any unused room, leaving exactly the bytes read.
  text.resize(filled);
  return {std::move(text), {}};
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
        // A transport error wins over any response; a response that is not HTTP, or has a status
        // below 400, is taken as success.
        if (error) return done({std::nullopt, "the bundle cannot be downloaded from " + where + ": " + error->description});
        auto http = std::dynamic_pointer_cast<const foundation::HTTPURLResponse>(response);
        if (http && http->statusCode() >= 400)
          return done({std::nullopt, "the bundle cannot be downloaded from " + where + ": the server answered " +
                                         std::to_string(http->statusCode())});
        // A reply with no data and no error gives an empty text, not a failure.
        done({data ? std::string(data->begin(), data->end()) : std::string(), {}});
      });
  task->resume();
}

}  // namespace runtime
