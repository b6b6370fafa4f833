/*
 * Starts Xvfb, runs command-line tools against it and reads windows back through Xlib. start()
 * spawns the server with -displayfd and learns its display number from a pipe. run() spawns a tool
 * with DISPLAY pointed at that server, collects its stdout with readAll, and then either reaps it
 * or ends it with endProcess. capture() and requestClose() each open a short-lived Xlib
 * connection, and the destructor ends the server with the same SIGTERM-then-SIGKILL sequence used
 * for stuck tools.
 */
#include "tests/app/XServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "tests/app/AppProcess.h"

extern char** environ;

namespace app::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Reads `fd` until it ends or `deadline`; false on time-out.
bool readAll(int fd, std::string& into, Clock::time_point deadline, bool untilNewline = false) {
  char buffer[4096];
  for (;;) {
    // Recomputed on each pass from the deadline; a remainder under one millisecond counts as
    // expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    // A poll time-out or error loops back to the deadline check rather than reading.
    if (::poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file and read errors both end the loop as a finished stream, not as a time-out.
    if (n <= 0) return true;
    into.append(buffer, static_cast<size_t>(n));
    // With untilNewline the first complete line is enough, which lets start() go on as soon as the
    // display number arrives, without waiting for the server to close the pipe.
    if (untilNewline && into.find('\n') != std::string::npos) return true;
  }
}

void endProcess(pid_t pid) {
  ::kill(pid, SIGTERM);
  // Gives the process 10 s to exit after SIGTERM, checking every 10 ms, then kills it and blocks
  // until it is reaped, so no zombie is left either way.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    ::usleep(10000);
  }
}

// A window gone (the app ended) is an answer, not the end of the test
// program, which is Xlib's default.
int ignoreError(Display*, XErrorEvent*) { return 0; }

class Connection {
 public:
  // Each caller opens its own connection; a failed open leaves display_ null, which every caller
  // checks through get().
  explicit Connection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    // XSetErrorHandler is process-wide, so this also silences errors on any other Xlib connection
    // in the test program.
    XSetErrorHandler(ignoreError);
  }
  ~Connection() {
    if (display_) XCloseDisplay(display_);
  }
  Display* get() const { return display_; }

 private:
  Display* display_;
};

}  // namespace

std::variant<std::unique_ptr<XServer>, std::string> XServer::start() {
  int ready[2];
  // Close-on-exec keeps both pipe ends out of the spawned server; the dup2 onto descriptor 3 gives
  // it a copy that lacks that flag.
  if (::pipe2(ready, O_CLOEXEC) != 0) return std::string("no pipe: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server writes the display number it took to descriptor 3.
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A 1024x768 screen at 24-bit depth that accepts no TCP connections.
  std::vector<std::string> arguments{"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
  auto argv = pointersTo(arguments);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  if (spawned != 0) {
    ::close(ready[0]);
    return std::string("Xvfb cannot be started: ") + std::strerror(spawned);
  }
  std::string number;
  // The parent's write end is already closed, so if Xvfb exits without writing, this read sees end
  // of file instead of waiting the full 30 s.
  readAll(ready[0], number, Clock::now() + std::chrono::seconds(30), true);
  ::close(ready[0]);
  // A partial answer without a newline is treated like no answer, and the server is ended.
  if (number.empty() || number.find('\n') == std::string::npos) {
    endProcess(pid);
    return std::string("Xvfb did not start a display");
  }
  // Drops the newline and anything after it, so "7\n" becomes display ":7".
  number.erase(number.find('\n'));
  return std::unique_ptr<XServer>(new XServer(pid, ":" + number));
}

XServer::~XServer() { endProcess(pid_); }

XServer::Result XServer::run(const std::vector<std::string>& command) const {
  Result result;
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  // Only stdout is captured; stderr is discarded.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> arguments = command;
  auto argv = pointersTo(arguments);
  // DISPLAY is set to this server and WAYLAND_DISPLAY is removed, so the tool can reach no other
  // display.
  auto environment = environmentWith({{"DISPLAY", display_}, {"WAYLAND_DISPLAY", std::nullopt}});
  auto envp = pointersTo(environment);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, arguments[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(output[0]);
    return result;
  }
  // Reads until the tool closes stdout or 30 s pass; output keeps whatever arrived in either case.
  const bool ended = readAll(output[0], result.output, Clock::now() + std::chrono::seconds(30));
  ::close(output[0]);
  if (!ended) {
    // On time-out the tool is ended and status stays -1.
    endProcess(pid);
    return result;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A tool killed by a signal also reports -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::optional<unsigned long> XServer::findWindow(const std::string& title) const {
  // --sync makes xdotool wait until a match exists, and the anchored pattern matches only the
  // whole name.
  auto found = run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
  if (found.status != 0 || found.output.empty()) return std::nullopt;
  // std::stoul stops at the first newline, so with several matches the first listed id is
  // returned.
  return std::stoul(found.output);
}

std::optional<ui::Bitmap> XServer::capture(unsigned long window) const {
  Connection connection(display_);
  if (!connection.get()) return std::nullopt;
  XWindowAttributes attributes;
  // The window's current size sets the capture size, so a resized window gives a bitmap of a
  // different size.
  if (!XGetWindowAttributes(connection.get(), window, &attributes)) return std::nullopt;
  XImage* image =
      XGetImage(connection.get(), window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  auto bitmap = ui::Bitmap::create(ui::Size{double(attributes.width), double(attributes.height)});
  cairo_surface_t* surface = bitmap.surface();
  // Cairo requires a flush before its pixel data is written directly and mark_dirty afterwards, so
  // the two calls bracket the copy loop.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < attributes.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      auto channel = [pixel](unsigned long mask) {
        // Shifts the mask down to its lowest set bit: a red_mask of 0xff0000 gives shift 16 and
        // mask 0xff, so the channel is (pixel >> 16) & 0xff; any bits above the lowest eight are
        // cut off.
        int shift = 0;
        while (mask && !(mask & 1)) {
          mask >>= 1;
          ++shift;
        }
        return uint32_t((pixel >> shift) & mask & 0xff);
      };
      // Alpha is forced to 0xff, so every captured pixel is opaque; the word holds alpha, red,
      // green and blue from the high byte to the low.
      row[x] = 0xff000000u | channel(image->red_mask) << 16 | channel(image->green_mask) << 8 |
               channel(image->blue_mask);
    }
  }
  cairo_surface_mark_dirty(surface);
  XDestroyImage(image);
  return bitmap;
}

bool XServer::requestClose(unsigned long window) const {
  Connection connection(display_);
  if (!connection.get()) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  // The ICCCM close request is a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, the same
  // message a window manager's close button sends.
  event.xclient.message_type = XInternAtom(connection.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask the event goes to the client that created the window, and XSync flushes it
  // before the connection closes. The result only says the event was sent, not that the app
  // closed.
  const bool sent = XSendEvent(connection.get(), window, False, NoEventMask, &event) != 0;
  XSync(connection.get(), False);
  return sent;
}

}  // namespace app::testing
