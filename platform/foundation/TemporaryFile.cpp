/*
 * Writes a body to a temporary file under a size cap and a free-space floor. create opens an
 * unnamed file, or a named one; write gathers small pieces and passes full writes to writeOut, and
 * finishWriting flushes the rest. The first failure stays in failure_ and makes every later write
 * fail. link names an unnamed file, takeDescriptor rewinds and hands over the descriptor, and
 * removeLeftovers deletes named files whose owning process has gone. The limits are process-wide
 * atomics read at each write.
 */
#include "platform/foundation/TemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace foundation {
namespace {

std::atomic<std::uint64_t> maximumSize{TemporaryFile::Limits{}.maximumSize};
std::atomic<std::uint64_t> minimumFreeSpace{TemporaryFile::Limits{}.minimumFreeSpace};

std::string temporaryDirectory() {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::temp_directory_path(error);
  // Falls back to /tmp when the standard library cannot give a temporary directory.
  return error ? std::string("/tmp") : directory.string();
}

// <prefix><pid>-: the owner's pid lets the sweep skip the files of processes
// that still run without opening them.
std::string ownedPrefix(std::string_view prefix) { return std::string(prefix) + std::to_string(::getpid()) + "-"; }

std::string randomSuffix() {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  // Six characters from a 62-symbol alphabet; if getrandom fails, std::rand fills the bytes
  // instead.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    for (auto& byte : bytes) byte = static_cast<unsigned char>(std::rand());
  }
  std::string suffix;
  for (unsigned char byte : bytes) suffix += alphabet[byte % (sizeof alphabet - 1)];
  return suffix;
}

// EPERM means the process exists but belongs to someone else, so it still counts as running.
bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The pid in <prefix><pid>-XXXXXX, or nothing when `name` is not one of ours.
std::optional<pid_t> ownerOf(std::string_view name, std::string_view prefix) {
  // Example with prefix "p": "p123-abcdef" gives 123; "p-abcdef", "p12-abc" and "p0-abcdef" give
  // nothing. The six-character tail matches both XXXXXX and randomSuffix.
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 6) return std::nullopt;
  long pid = 0;
  for (char c : name.substr(0, dash)) {
    // The bound is checked before each multiplication, so pid cannot overflow long.
    if (c < '0' || c > '9' || pid > 1'000'000'000) return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 ? std::optional<pid_t>(static_cast<pid_t>(pid)) : std::nullopt;
}

}  // namespace

TemporaryFile::Limits TemporaryFile::limits() { return Limits{maximumSize.load(), minimumFreeSpace.load()}; }

void TemporaryFile::setLimits(Limits limits) {
  maximumSize = limits.maximumSize;
  minimumFreeSpace = limits.minimumFreeSpace;
}

TemporaryFile::TemporaryFile(std::string prefix, std::string directory, FileDescriptor fd, std::string path)
    : prefix_(std::move(prefix)), directory_(std::move(directory)), fd_(std::move(fd)), path_(std::move(path)) {}

std::unique_ptr<TemporaryFile> TemporaryFile::create(std::string_view prefix) {
  std::string directory = temporaryDirectory();
  std::string path;
  // O_TMPFILE makes an unnamed file that disappears with its last descriptor, so path stays empty.
  FileDescriptor fd(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd) {
    // File systems without O_TMPFILE: a named file, which the sweep removes
    // once this process has gone.
    std::string pattern = directory + "/" + ownedPrefix(prefix) + "XXXXXX";
    fd = FileDescriptor(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) return nullptr;
    path = std::move(pattern);
  }
  // Held while the file is open, so that no sweep takes a living file for a
  // dead one (a pid may be reused, or belong to another pid namespace).
  ::flock(fd.get(), LOCK_EX | LOCK_NB);
  return std::unique_ptr<TemporaryFile>(new TemporaryFile(std::string(prefix), directory, std::move(fd), path));
}

void TemporaryFile::removeLeftovers(std::string_view prefix) {
  std::string directory = temporaryDirectory();
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
  if (!listing) return;
  const int directoryFd = ::dirfd(listing.get());
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(listing.get())) {
    std::optional<pid_t> owner = ownerOf(entry->d_name, prefix);
    if (!owner || *owner == self || processRuns(*owner)) continue;
    // O_NOFOLLOW makes the open fail on a symlink, and O_NONBLOCK keeps a FIFO from blocking the
    // sweep.
    FileDescriptor fd(::openat(directoryFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    // A living owner still holds its lock, so the file is left alone.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlinkat(directoryFd, entry->d_name, 0);
  }
}

TemporaryFile::~TemporaryFile() {
  // An unnamed file needs no unlink; a name made by link() is removed here too.
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool TemporaryFile::fail(std::string why) {
  // Only the first failure is kept, and every later write returns false at once.
  if (failure_.empty()) failure_ = std::move(why);
  return false;
}

bool TemporaryFile::write(const void* bytes, std::size_t size) {
  if (!failure_.empty()) return false;
  if (!fd_) return fail("the file was handed over");
  const std::uint64_t maximum = maximumSize.load();
  // Written this way to avoid overflow. Example: maximum 100 and size_ 90 leave room for 10, so
  // size 20 fails.
  if (size > maximum - std::min(size_, maximum)) {
    return fail("the body passes the limit of " + std::to_string(maximum) + " bytes");
  }
  if (size == 0) return true;
  size_ += size;
  // Strictly less, so a piece that would exactly fill the buffer goes to writev instead.
  if (gatheredSize_ + size < WriteSize) {
    if (!gathered_) gathered_ = std::make_unique<char[]>(WriteSize);
    std::memcpy(gathered_.get() + gatheredSize_, bytes, size);
    gatheredSize_ += size;
    return true;
  }
  // What is gathered and the new bytes reach a full write together: one
  // writev, so a large piece is never copied.
  iovec parts[2] = {{gathered_.get(), gatheredSize_}, {const_cast<void*>(bytes), size}};
  gatheredSize_ = 0;
  // When nothing has been gathered, gathered_ may still be null, so only the new bytes are
  // written.
  return parts[0].iov_len == 0 ? writeOut(parts + 1, 1) : writeOut(parts, 2);
}

bool TemporaryFile::finishWriting() {
  if (!failure_.empty()) return false;
  if (gatheredSize_ == 0) return true;
  iovec part{gathered_.get(), std::exchange(gatheredSize_, 0)};
  return writeOut(&part, 1);
}

bool TemporaryFile::writeOut(iovec* parts, int count) {
  std::size_t size = 0;
  for (int i = 0; i < count; ++i) size += parts[i].iov_len;
  struct statvfs disk {};
  // If fstatvfs fails, the free-space check is skipped.
  if (::fstatvfs(fd_.get(), &disk) == 0) {
    const std::uint64_t available = std::uint64_t{disk.f_bavail} * disk.f_frsize;
    const std::uint64_t keep = minimumFreeSpace.load();
    // Ordered so that available - keep cannot underflow. Example: keep 100, available 150 and size
    // 60 leave 50 < 60, so it fails.
    if (available < keep || available - keep < size) {
      return fail("less than " + std::to_string(keep) + " bytes would stay free in " + directory_);
    }
  }
  while (count > 0) {
    ssize_t written = ::writev(fd_.get(), parts, count);
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin without progress.
    if (written <= 0) return fail(written < 0 ? std::strerror(errno) : "nothing written");
    // A short write: go on from where it stopped.
    for (auto left = static_cast<std::size_t>(written); left > 0 || (count > 0 && parts->iov_len == 0);) {
      std::size_t taken = std::min(left, parts->iov_len);
      parts->iov_base = static_cast<char*>(parts->iov_base) + taken;
      parts->iov_len -= taken;
      left -= taken;
      if (parts->iov_len == 0) ++parts, --count;
    }
  }
  return true;
}

std::optional<std::string> TemporaryFile::link() {
  if (!path_.empty()) return path_;
  if (!fd_) return std::nullopt;
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = directory_ + "/" + ownedPrefix(prefix_) + randomSuffix();
    // AT_SYMLINK_FOLLOW makes linkat resolve the /proc entry to the open file itself, giving the
    // unnamed file a name with the owned prefix.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      path_ = std::move(path);
      return path_;
    }
    // Only a name clash is retried, up to 100 times; any other error gives nothing.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

FileDescriptor TemporaryFile::takeDescriptor() {
  // Rewound so the receiver reads from the start; with fd_ empty afterwards, later writes fail as
  // handed over.
  if (fd_) ::lseek(fd_.get(), 0, SEEK_SET);
  return std::move(fd_);
}

}  // namespace foundation
