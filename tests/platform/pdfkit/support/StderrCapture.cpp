/*
 * Redirects descriptor 2 into an unlinked temporary file from construction until finish(), which
 * restores the saved descriptor and returns everything written meanwhile. The destructor calls
 * finish(), and once saved_ is -1 any further call returns an empty string.
 */
#include "tests/platform/pdfkit/support/StderrCapture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace pdftest {

StderrCapture::StderrCapture() {
  char name[] = "/tmp/velmo-stderr-XXXXXX";
  file_ = ::mkstemp(name);
  if (file_ < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name);
  std::fflush(stderr);
  saved_ = ::dup(2);
  ::dup2(file_, 2);
}

StderrCapture::~StderrCapture() { finish(); }

std::string StderrCapture::finish() {
  std::string text;
  if (saved_ < 0) return text;
  std::fflush(stderr);
  ::dup2(saved_, 2);
  ::close(saved_);
  saved_ = -1;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // Reads with pread from offset zero, because the file's own position sits at the end of what
    // stderr wrote.
    ssize_t got = ::pread(file_, buffer, sizeof buffer, offset);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  ::close(file_);
  file_ = -1;
  return text;
}

}  // namespace pdftest
