#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/runtime/Console.h"
#include "platform/runtime/ScriptContext.h"

namespace runtime {
namespace {

// Puts a pipe in place of file descriptor `fd` while it lives, like a parent
// process reading the app's output.
class PipedStream {
 public:
  explicit PipedStream(int fd) : fd_(fd) {
    EXPECT_EQ(pipe(pipe_), 0);
    std::fflush(fd == 1 ? stdout : stderr);
    saved_ = dup(fd);
    dup2(pipe_[1], fd);
  }
  ~PipedStream() {
    dup2(saved_, fd_);
    close(saved_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  // `length` bytes from the pipe, or what has come within a few seconds;
  // nothing on this side flushes the writer's buffer.
  std::string read(size_t length) {
    std::string text;
    while (text.size() < length) {
      pollfd p{pipe_[0], POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buffer[512];
      const ssize_t n = ::read(pipe_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, n);
    }
    return text;
  }

 private:
  int fd_;
  int pipe_[2];
  int saved_;
};

TEST(RuntimeConsoleTest, EachCallWritesOneFlushedLineToItsStream) {
  ScriptContext context;
  installConsole(context);
  ASSERT_TRUE(context.evaluate("globalThis.cyclic = {}; cyclic.self = cyclic;", "t.js").ok());
  struct Case {
    const char* call;
    int fd;
    const char* line;
  } cases[] = {
      {"console.log('a', 1, true, null, undefined, {x: [1, 'y']})", 1, "a 1 true null undefined {\"x\":[1,\"y\"]}\n"},
      {"console.info('info')", 1, "info\n"},
      {"console.debug('debug', 'two')", 1, "debug two\n"},
      {"console.log()", 1, "\n"},
      {"console.log('two\\nlines')", 1, "two\nlines\n"},
      {"console.log(cyclic)", 1, "[object Object]\n"},
      {"console.log(function f() { return 1; })", 1, "function f() { return 1; }\n"},
      {"console.warn('careful', 2.5)", 2, "careful 2.5\n"},
      {"console.error(new TypeError('boom'), 'x')", 2, "TypeError: boom x\n"},
  };
  for (const Case& c : cases) {
    std::string written;
    bool ok;
    {
      // Failures are reported once the stream is back in place.
      PipedStream piped(c.fd);
      ok = context.evaluate(c.call, "t.js").ok();
      written = piped.read(std::strlen(c.line));
    }
    EXPECT_TRUE(ok) << c.call;
    EXPECT_EQ(written, c.line) << c.call;
  }
}

}  // namespace
}  // namespace runtime
