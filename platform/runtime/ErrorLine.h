#pragma once

#include <cstdio>
#include <string_view>

namespace runtime {

// Writes "runtime: <message>" as one flushed line on standard error: how the
// runtime reports bad input from script and failed loads. Any thread.
void printErrorLine(std::string_view message);

// Writes `line` and a newline to `stream` in one write and flushes it, so a
// pipe reader sees whole lines at once. Any thread.
void writeLine(std::FILE* stream, std::string_view line);

}  // namespace runtime
