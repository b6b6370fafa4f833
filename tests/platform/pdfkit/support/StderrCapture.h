#pragma once

#include <string>

namespace pdftest {

// Sends what the process writes to standard error (file descriptor 2) into
// a temporary file until finish(), which gives it back. For checking that a
// library stays silent.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string finish();

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace pdftest
