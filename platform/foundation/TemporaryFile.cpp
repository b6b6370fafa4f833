#include "platform/foundation/TemporaryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace foundation {
namespace {

std::string temporaryDirectory() {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : directory.string();
}

}  // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::create(std::string_view prefix) {
  std::string pattern = temporaryDirectory() + "/" + std::string(prefix) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TemporaryFile>(new TemporaryFile(std::string(name.data()), fd));
}

std::unique_ptr<TemporaryFile> TemporaryFile::adopt(const std::string& path, std::string_view prefix) {
  auto file = create(prefix);
  if (!file) return nullptr;
  file->finishWriting();
  // rename() replaces the empty placeholder in one step, so the name stays ours.
  if (std::rename(path.c_str(), file->path_.c_str()) != 0) return nullptr;
  return file;
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
}

bool TemporaryFile::write(const void* bytes, std::size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    if (fd_ < 0) return false;
    ssize_t written = ::write(fd_, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool TemporaryFile::finishWriting() {
  if (fd_ < 0) return true;
  int result = ::close(fd_);
  fd_ = -1;
  return result == 0;
}

}  // namespace foundation
