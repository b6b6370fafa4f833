#include "platform/foundation/URLSessionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/MIMEType.h"
#include "platform/foundation/URLError.h"

namespace foundation::detail {
namespace {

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

// Calls `sink(bytes, size)` for the whole file; false on a read error or when
// the sink refuses.
template <class Sink>
bool readAll(int fd, Sink&& sink) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!sink(buffer, static_cast<std::size_t>(got))) return false;
  }
}

}  // namespace

TaskOutcome loadFile(const URLRequest& request, SessionTask::Kind kind) {
  const URL& url = request.url();
  if (url.host() && !url.host()->empty() && !equalsIgnoringCase(*url.host(), "localhost")) {
    return TaskOutcome::failure(makeURLError(URLErrorCode::UnsupportedURL, "file on another host"));
  }
  std::string path = url.path();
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

  if (kind == SessionTask::Kind::Data) {
    Data data;
    data.reserve(static_cast<std::size_t>(info.st_size));
    auto append = [&data](const char* bytes, std::size_t size) {
      data.insert(data.end(), bytes, bytes + size);
      return true;
    };
    if (!headOnly && !readAll(fd.get(), append)) return TaskOutcome::failure(readError);
    outcome.data = std::move(data);
    return outcome;
  }

  std::shared_ptr<TemporaryFile> file = TemporaryFile::create("VelmoDownload-");
  if (!file) return TaskOutcome::failure(makeURLError(URLErrorCode::CannotCreateFile, std::strerror(errno)));
  bool written = true;
  auto copy = [&](const char* bytes, std::size_t size) { return written = file->write(bytes, size); };
  if (!headOnly && !readAll(fd.get(), copy)) {
    return TaskOutcome::failure(written ? readError : makeURLError(URLErrorCode::CannotWriteToFile, file->path()));
  }
  if (!file->finishWriting()) return TaskOutcome::failure(makeURLError(URLErrorCode::CannotWriteToFile, file->path()));
  outcome.file = std::move(file);
  return outcome;
}

}  // namespace foundation::detail
