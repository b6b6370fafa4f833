#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/URL.h"

namespace foundation {

// A file of our own in the system's temporary directory ($TMPDIR, else
// /tmp), removed from the disk when the object is destroyed. Neither copied
// nor moved: hold it through a smart pointer. One thread at a time.
class TemporaryFile {
 public:
  // A new, empty file made with mkstemp (mode 0600), open for writing, named
  // <prefix>XXXXXX. Null when it cannot be made.
  static std::unique_ptr<TemporaryFile> create(std::string_view prefix);
  // Moves the file at `path` into a new temporary file and takes it over.
  // Null when it cannot (the file at `path` is then left where it was).
  static std::unique_ptr<TemporaryFile> adopt(const std::string& path, std::string_view prefix);

  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Appends; false when the bytes could not all be written.
  bool write(const void* bytes, std::size_t size);
  // Ends writing; false when the file could not be flushed and closed.
  bool finishWriting();

  const std::string& path() const { return path_; }
  URL url() const { return URL::fileURLWithPath(path_); }

 private:
  TemporaryFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_;
};

}  // namespace foundation
