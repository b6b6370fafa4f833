#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/uio.h>

#include "platform/foundation/FileDescriptor.h"

namespace foundation {

// A body being received into the system's temporary directory ($TMPDIR, else
// /tmp). The file has no name while it is written (O_TMPFILE; where the file
// system refuses that, a named file that the leftover sweep can tell apart),
// so a killed process leaves nothing behind. link() names it for a handler;
// the name goes with the object. Neither copied nor moved: hold it through a
// smart pointer. One thread at a time.
class TemporaryFile {
 public:
  // Bounds on every file: writing fails when the file would pass
  // `maximumSize` bytes, or when less than `minimumFreeSpace` bytes would
  // stay free on the temporary directory's file system.
  struct Limits {
    std::uint64_t maximumSize = std::uint64_t{2} << 30;
    std::uint64_t minimumFreeSpace = std::uint64_t{512} << 20;
  };
  static Limits limits();
  // For tests, so that a limit is reached without writing gigabytes. Any thread.
  static void setLimits(Limits limits);

  // Writes are at least this size (but the last): small pieces are gathered
  // until they reach it, and go out with the next piece in one writev.
  static constexpr std::size_t WriteSize = std::size_t{1} << 20;

  // A new, empty file (mode 0600), open for reading and writing, that will
  // be named <prefix><pid>-XXXXXX if it is ever named. Null when it cannot be
  // made (errno tells why).
  static std::unique_ptr<TemporaryFile> create(std::string_view prefix);

  // Removes files named <prefix><pid>-XXXXXX in the temporary directory whose
  // process has ended and that no process holds locked. Any thread; blocks
  // while it reads the directory.
  static void removeLeftovers(std::string_view prefix);

  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Appends; false when the bytes could not all be written or a limit was
  // reached (failure() then says which).
  bool write(const void* bytes, std::size_t size);
  // Writes out what is gathered; false as write(). The file stays open.
  bool finishWriting();
  const std::string& failure() const { return failure_; }
  // Bytes appended so far.
  std::uint64_t size() const { return size_; }

  // Gives the finished file a name in the temporary directory (once; later
  // calls give the same). Nothing when it cannot.
  std::optional<std::string> link();
  // The file's name; empty while it has none.
  const std::string& path() const { return path_; }

  // Hands the open file over, read from its start; the object keeps no
  // handle to it (a name it had still goes with the object).
  FileDescriptor takeDescriptor();

 private:
  TemporaryFile(std::string prefix, std::string directory, FileDescriptor fd, std::string path);
  bool writeOut(iovec* parts, int count);
  bool fail(std::string why);

  std::string prefix_;
  std::string directory_;
  FileDescriptor fd_;
  std::string path_;
  std::unique_ptr<char[]> gathered_;
  std::size_t gatheredSize_ = 0;
  std::uint64_t size_ = 0;
  std::string failure_;
};

}  // namespace foundation
