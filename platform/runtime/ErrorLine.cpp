/*
 * Builds each error line as one string so a single fwrite writes the text and its newline
 * together, then flushes.
 */
#include "platform/runtime/ErrorLine.h"

#include <string>

namespace runtime {

void writeLine(std::FILE* stream, std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void printErrorLine(std::string_view message) {
  std::string line = "runtime: ";
  line += message;
  writeLine(stderr, line);
}

}  // namespace runtime
