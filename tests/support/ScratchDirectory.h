#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmo::test {

// A new directory under the system's temporary directory, removed with all
// it holds when the object goes. A test program that keeps one for its whole
// run makes it a function-local static, so that it goes at exit even when the
// program only lists its tests.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A scratch directory for the whole program, made the first time it is asked
// for and set as TMPDIR, so that the temporary files the code under test
// makes land in it and any left behind can be seen. Ask for it before any
// thread starts (from a namespace-scope initialiser).
inline const std::filesystem::path& programTemporaryDirectory(const std::string& prefix) {
  static const ScratchDirectory directory(prefix);
  [[maybe_unused]] static const bool set = ::setenv("TMPDIR", directory.path().c_str(), 1) == 0;
  return directory.path();
}

}  // namespace velmo::test
