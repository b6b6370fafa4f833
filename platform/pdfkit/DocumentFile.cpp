#include "platform/pdfkit/DocumentFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/foundation/URLSession.h"
#include "platform/foundation/URLSessionBlocking.h"

namespace pdfkit::detail {

foundation::FileDescriptor openRegularFile(const std::filesystem::path& path) {
  // O_NONBLOCK so that opening a FIFO with no writer does not wait; it is
  // refused below anyway, and regular files ignore the flag.
  foundation::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return {};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

foundation::FileDescriptor fetchToUnlinkedFile(const foundation::URL& url) {
  auto session = foundation::URLSession::shared();
  // The body never has a name on disk: the descriptor is all there is of it.
  foundation::DownloadedFile downloaded = foundation::downloadAndWait(*session, foundation::URLRequest(url));
  if (downloaded.error) return {};
  return std::move(downloaded.file);
}

bool startsLikePDF(int fd) {
  std::array<char, 1024> head{};
  std::size_t filled = 0;
  while (filled < head.size()) {
    ssize_t got = ::pread(fd, head.data() + filled, head.size() - filled, static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return std::string_view(head.data(), filled).find("%PDF-") != std::string_view::npos;
}

}  // namespace pdfkit::detail
