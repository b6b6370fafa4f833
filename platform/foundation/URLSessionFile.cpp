/*
 * Serves file: URLs synchronously. It checks host and path, opens and stats the file, and builds a
 * response from the extension's MIME type and the size on disk. It then either reads the body into
 * memory for data tasks or copies it into a fresh temporary file for the download kinds. Every
 * failure becomes a TaskOutcome carrying a URL error, and both paths are bounded by the
 * temporary-file maximum size.
 */
#include "platform/foundation/URLSessionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/MIMEType.h"
#include "platform/foundation/URLError.h"

namespace foundation::detail {
namespace {

// Maps an errno from open or fstat to a URL error; any value other than the permission and
// directory cases is reported as a missing file, with the system's message appended.
Error openError(int error, const std::string& path) {
  switch (error) {
    case EACCES:
    case EPERM:
      return makeURLError(URLErrorCode::NoPermissionsToReadFile, path);
    case EISDIR:
      return makeURLError(URLErrorCode::FileIsDirectory, path);
    default:
      return makeURLError(URLErrorCode::FileDoesNotExist, path + ": " + std::strerror(error));
  }
}

// Calls `sink(bytes, size)` for the whole file, in pieces of up to
// `buffer.size()`; false on a read error or when the sink refuses.
template <class Sink>
bool readAll(int fd, std::span<char> buffer, Sink&& sink) {
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A signal interrupting the read is retried rather than treated as a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!sink(buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

}  // namespace

TaskOutcome loadFile(const URLRequest& request, SessionTask::Kind kind) {
  const URL& url = request.url();
  if (url.host() && !url.host()->empty() && !equalsIgnoringCase(*url.host(), "localhost")) {
    return TaskOutcome::failure(makeURLError(URLErrorCode::UnsupportedURL, "file on another host"));
  }
  std::string path = url.path();
  // An embedded NUL would cut the path short when it is passed to open as a C string.
  if (path.empty() || path.find('\0') != std::string::npos) {
    return TaskOutcome::failure(makeURLError(URLErrorCode::FileDoesNotExist, path));
  }

  // O_NONBLOCK so that opening a FIFO cannot hang; only regular files are read.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return TaskOutcome::failure(openError(errno, path));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return TaskOutcome::failure(openError(errno, path));
  if (S_ISDIR(info.st_mode)) return TaskOutcome::failure(makeURLError(URLErrorCode::FileIsDirectory, path));
  if (!S_ISREG(info.st_mode)) {
    return TaskOutcome::failure(makeURLError(URLErrorCode::ResourceUnavailable, path + ": not a regular file"));
  }

  TaskOutcome outcome;
  outcome.response = std::make_shared<URLResponse>(url, mimeTypeForPathExtension(url.pathExtension()),
                                                   static_cast<std::int64_t>(info.st_size));
  const bool headOnly = request.httpMethod() == "HEAD";
  const Error readError = makeURLError(URLErrorCode::ResourceUnavailable, path + ": read failed");

  const std::uint64_t maximum = TemporaryFile::limits().maximumSize;
  // A HEAD on a data task gets the response with an empty, not absent, body.
  if (headOnly && kind == SessionTask::Kind::Data) {
    // Headers only: nothing is read, however large the file.
    outcome.data.emplace();
    return outcome;
  }

  if (kind == SessionTask::Kind::Data) {
    // The whole body in memory: no more than a body may be, and never
    // reserved from the size on disk, which may be anything.
    const auto tooLong = [&] {
      return TaskOutcome::failure(makeURLError(URLErrorCode::DataLengthExceedsMaximum,
                                               path + ": more than " + std::to_string(maximum) + " bytes"));
    };
    // Rejecting by the stat size avoids reading at all; the append check below still caps a file
    // that grows while it is read.
    if (static_cast<std::uint64_t>(info.st_size) > maximum) return tooLong();
    Data data;
    bool fits = true;
    auto append = [&](const char* bytes, std::size_t size) {
      // Written as maximum minus current size so the test cannot overflow: with a maximum of 100
      // and 90 bytes held, a 20-byte piece fails since 20 > 10.
      if (size > maximum - data.size()) return fits = false;
      try {
        data.insert(data.end(), bytes, bytes + size);
      } catch (const std::bad_alloc&) {
        return fits = false;
      }
      return true;
    };
    std::array<char, 64 * 1024> buffer;
    // fits tells a sink refusal (too long or out of memory) apart from a read error, which leaves
    // fits true.
    if (!readAll(fd.get(), buffer, append)) return fits ? TaskOutcome::failure(readError) : tooLong();
    outcome.data = std::move(data);
    return outcome;
  }

  // A HEAD download copies nothing and yields an empty temporary file, so it is exempt from the
  // size check.
  if (!headOnly && static_cast<std::uint64_t>(info.st_size) > maximum) {
    // Known before a byte is copied.
    return TaskOutcome::failure(makeURLError(URLErrorCode::CannotWriteToFile, path + ": more than the limit of " +
                                                                                  std::to_string(maximum) + " bytes"));
  }
  std::shared_ptr<TemporaryFile> file = TemporaryFile::create(DownloadFilePrefix);
  if (!file) return TaskOutcome::failure(makeURLError(URLErrorCode::CannotCreateFile, std::strerror(errno)));
  auto buffer = std::make_unique<char[]>(TemporaryFile::WriteSize);
  auto copy = [&](const char* bytes, std::size_t size) { return file->write(bytes, size); };
  // For HEAD nothing is copied but finishWriting still runs; a non-empty failure text means the
  // temporary file failed, otherwise the source read did.
  if ((!headOnly && !readAll(fd.get(), std::span<char>(buffer.get(), TemporaryFile::WriteSize), copy)) ||
      !file->finishWriting()) {
    return TaskOutcome::failure(file->failure().empty()
                                    ? readError
                                    : makeURLError(URLErrorCode::CannotWriteToFile, file->failure()));
  }
  outcome.file = std::move(file);
  return outcome;
}

}  // namespace foundation::detail
