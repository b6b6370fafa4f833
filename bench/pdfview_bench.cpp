// The viewer's load, from writing pdfUrl to onPDFLoaded, for a 1-page, a
// 500-page, a 50 MB and a 200 MB document served on loopback by a sendfile
// server, beside two floors for the same file: the tight one (a raw HEAD and
// GET on one connection, the body written to a file in 1 MiB pieces, then
// poppler's open) and the tools' one (`curl -sI URL`, then
// `curl -so /dev/null URL`, then `pdfinfo` of a local copy). And the peak
// memory of the viewer and the tools. Then the first page: from the write to
// the frame that shows the page's visible part drawn, beside the two curl
// commands and `pdftoppm` of the same visible area at the same width.
//
//   bench/pdfview_bench [rounds]            (default 10)
//   bench/pdfview_bench --load <url>        (one load; prints its milliseconds
//                                            to onPDFLoaded and to the first
//                                            page drawn, and its peak
//                                            resident KB)
//   bench/pdfview_bench --tight <url>       (the tight floor once; prints its
//                                            milliseconds)
//   bench/pdfview_bench --measure <cmd...>  (runs cmd; prints its peak KB)
//
// Each round of each case runs in a new process, so every load starts cold
// (a new URL session and connection, as each curl is a new process) and its
// peak resident memory is its own. Our time and the tight floor's are
// measured inside the child, from the write (or the connect) to the event
// (or the open), and the viewer's peak is its VmHWM. The tools' floor is the
// wall-clock time of its three processes, and its peak the largest of the
// three, each taken with ru_maxrss through --measure: a small process that
// forks and execs the command, because a process started straight from this
// one (posix_spawn shares our memory until exec) would report our own peak.

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poppler.h>
#include <sys/socket.h>

#include "bench/Rounds.h"
#include "bench/SendfileServer.h"
#include "pdfview/CustomPDFView.h"
#include "pdfview/PDFViewWrapper.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/URLSession.h"
#include "platform/ui/Bitmap.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- documents -------------------------------------------------------------

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// An A4 PDF titled `title` whose pages `draw` paints (ending each with
// cairo_show_page); true when cairo wrote it.
bool writePdf(const fs::path& path, const char* title, const std::function<void(cairo_t*)>& draw) {
  Surface surface(cairo_pdf_surface_create(path.c_str(), 595, 842), cairo_surface_destroy);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title);
  {
    Context cr(cairo_create(surface.get()), cairo_destroy);
    draw(cr.get());
  }
  cairo_surface_finish(surface.get());
  return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
}

// `pages` pages, each with a heading and a few lines of text.
bool writeTextDocument(const fs::path& path, int pages) {
  return writePdf(path, "pdfview benchmark", [pages](cairo_t* cr) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (int page = 1; page <= pages; ++page) {
      cairo_set_font_size(cr, 18);
      cairo_move_to(cr, 60, 80);
      cairo_show_text(cr, ("Benchmark page " + std::to_string(page)).c_str());
      cairo_set_font_size(cr, 10);
      for (int line = 0; line < 20; ++line) {
        cairo_move_to(cr, 60, 120 + line * 14);
        cairo_show_text(cr, "A line of text on a page of the viewer's loading benchmark.");
      }
      cairo_show_page(cr);
    }
  });
}

// Pages each holding one photograph-sized image of noise, which does not
// compress: about 3 MB a page, added until the file passes `bytes`.
bool writeImageDocument(const fs::path& path, std::uintmax_t bytes) {
  constexpr int side = 1000;
  const int pages = static_cast<int>(bytes / (side * side * 3)) + 1;
  const bool written = writePdf(path, "pdfview benchmark, large", [pages](cairo_t* cr) {
    std::mt19937 random(7);
    for (int page = 0; page < pages; ++page) {
      Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side), cairo_surface_destroy);
      unsigned char* data = cairo_image_surface_get_data(image.get());
      const int stride = cairo_image_surface_get_stride(image.get());
      for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < side; ++x) row[x] = random() & 0xffffff;
      }
      cairo_surface_mark_dirty(image.get());
      cairo_save(cr);
      cairo_scale(cr, 595.0 / side, 595.0 / side);
      cairo_set_source_surface(cr, image.get(), 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_show_page(cr);
    }
  });
  return written && fs::file_size(path) >= bytes;
}

// ---- one load, in a process of its own -------------------------------------

// This process's peak resident set (VmHWM), in KB.
long peakResidentKB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

constexpr int viewWidth = 800;
constexpr int viewHeight = 600;

int loadOnce(const std::string& url) {
  // As in the app, where the shared session (the bundle updater's) and the
  // global queues run before any viewer mounts: their start-up (libcurl's
  // and OpenSSL's set-up, the pool's threads) is the process's, not the
  // load's.
  foundation::URLSession::shared();
  dispatch::globalQueue(dispatch::QualityOfService::UserInitiated).sync([] {});
  auto wrapper = PDFViewWrapper::create(ui::Rect(0, 0, viewWidth, viewHeight));
  std::optional<bool> loaded;
  wrapper->setOnPDFLoaded(EventCallback::create([&](const auto&) { loaded = true; }));
  wrapper->setOnPDFLoadingFailed(EventCallback::create([&](const auto&) { loaded = false; }));
  auto& loop = dispatch::MainRunLoop::shared();
  const auto start = Clock::now();
  wrapper->setPdfUrl(std::make_shared<const std::string>(url));
  loop.runUntil([&] { return loaded.has_value(); }, std::chrono::minutes(5));
  const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!loaded || !*loaded) return 1;
  // The display pass draws the window after the turn that fired the event:
  // the first draw asks for the visible tiles, the draw after their arrival
  // is the frame with the page.
  wrapper->layoutIfNeeded();
  (void)ui::Bitmap::render(*wrapper);
  const auto& view = wrapper->pdfView();
  loop.runUntil([&] { return view->pendingTileCount() == 0; }, std::chrono::minutes(1));
  (void)ui::Bitmap::render(*wrapper);
  const double firstPage = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("%.3f %.3f %ld\n", milliseconds, firstPage, peakResidentKB());
  return 0;
}

// Sends `request` and reads up to the end of the answer's headers; what came
// after them stays in `rest`. The Content-Length, or -1.
long long exchange(int fd, const std::string& request, std::string& rest) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return -1;
  std::string answer;
  char buffer[4096];
  std::size_t end;
  while ((end = answer.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return -1;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  rest = answer.substr(end + 4);
  std::size_t at = answer.find("Content-Length: ");
  return at == std::string::npos || at > end ? -1 : std::atoll(answer.c_str() + at + 16);
}

// The least any client could do for the load: HEAD and GET on one
// connection, the body into an unnamed file in 1 MiB writes, poppler's open.
int tightOnce(const std::string& url) {
  const std::size_t portAt = url.find(':', 7), pathAt = url.find('/', 7);
  const int port = std::atoi(url.c_str() + portAt + 1);
  const std::string path = url.substr(pathAt);
  const auto start = Clock::now();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
  std::string rest;
  const std::string host = "Host: 127.0.0.1\r\n\r\n";
  if (exchange(fd, "HEAD " + path + " HTTP/1.1\r\n" + host, rest) < 0) return 1;
  long long length = exchange(fd, "GET " + path + " HTTP/1.1\r\n" + host, rest);
  if (length < 0) return 1;
  const int file = open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file < 0) return 1;
  constexpr std::size_t piece = 1 << 20;
  std::vector<char> buffer(piece);
  std::size_t filled = rest.copy(buffer.data(), piece);
  long long received = static_cast<long long>(filled);
  while (received < length) {
    ssize_t got = recv(fd, buffer.data() + filled, piece - filled, 0);
    if (got <= 0) return 1;
    filled += static_cast<std::size_t>(got);
    received += got;
    if (filled == piece) {
      if (write(file, buffer.data(), piece) != static_cast<ssize_t>(piece)) return 1;
      filled = 0;
    }
  }
  if (filled > 0 && write(file, buffer.data(), filled) != static_cast<ssize_t>(filled)) return 1;
  close(fd);
  lseek(file, 0, SEEK_SET);
  PopplerDocument* document = poppler_document_new_from_fd(file, nullptr, nullptr);
  if (!document) return 1;
  const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  g_object_unref(document);
  std::printf("%.3f\n", milliseconds);
  return 0;
}

// Runs argv[0..] as a child of this process and prints its ru_maxrss in KB.
int measure(char** command) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execvp(command[0], command);
    _exit(127);
  }
  if (pid < 0) return 1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}

// ---- processes ---------------------------------------------------------------

struct Sample {
  double milliseconds;
  double peakMB;
  double firstPageMilliseconds = 0;
};

std::optional<Sample> viewerRound(const std::string& self, const std::string& url) {
  bench::ChildRun run = bench::runChild({self, "--load", url}, true);
  double milliseconds = 0;
  double firstPage = 0;
  long kb = 0;
  if (!run.ok || std::sscanf(run.output.c_str(), "%lf %lf %ld", &milliseconds, &firstPage, &kb) != 3) {
    return std::nullopt;
  }
  return Sample{milliseconds, static_cast<double>(kb) / 1024.0, firstPage};
}

// The first page's floor: the two transfers, then poppler's own renderer
// drawing the area the view shows (the page fitted to the view's width, its
// top view-height pixels).
std::optional<double> firstPageFloorRound(const std::string& url, const fs::path& localCopy, const fs::path& out) {
  const std::vector<std::vector<std::string>> commands = {
      {"curl", "-sI", url},
      {"curl", "-so", "/dev/null", url},
      {"pdftoppm", "-f", "1", "-l", "1", "-scale-to-x", std::to_string(viewWidth), "-scale-to-y", "-1", "-x", "0",
       "-y", "0", "-W", std::to_string(viewWidth), "-H", std::to_string(viewHeight), localCopy.string(),
       out.string()}};
  const auto start = Clock::now();
  for (const auto& command : commands) {
    if (!bench::runQuietly(command)) return std::nullopt;
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::optional<double> tightRound(const std::string& self, const std::string& url) {
  bench::ChildRun run = bench::runChild({self, "--tight", url}, true);
  double milliseconds = 0;
  if (!run.ok || std::sscanf(run.output.c_str(), "%lf", &milliseconds) != 1) return std::nullopt;
  return milliseconds;
}

// The three commands timed as they run; their peaks taken afterwards, one
// measured run each, so that the measuring does not add to the time.
std::optional<Sample> floorRound(const std::string& self, const std::string& url, const fs::path& localCopy) {
  const std::vector<std::vector<std::string>> commands = {
      {"curl", "-sI", url}, {"curl", "-so", "/dev/null", url}, {"pdfinfo", localCopy.string()}};
  const auto start = Clock::now();
  for (const auto& command : commands) {
    if (!bench::runQuietly(command)) return std::nullopt;
  }
  const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  double peak = 0;
  for (const auto& command : commands) {
    std::vector<std::string> measured = {self, "--measure"};
    measured.insert(measured.end(), command.begin(), command.end());
    bench::ChildRun run = bench::runChild(std::move(measured), true);
    if (!run.ok) return std::nullopt;
    peak = std::max(peak, std::atof(run.output.c_str()) / 1024.0);
  }
  return Sample{milliseconds, peak};
}

struct Case {
  std::string name;
  fs::path file;
  std::string path;
  std::vector<Sample> viewer;
  std::vector<double> tight;
  std::vector<Sample> floor;
  std::vector<double> firstPageFloor;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--load") return loadOnce(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--tight") return tightOnce(argv[2]);
  if (argc >= 3 && std::string(argv[1]) == "--measure") return measure(argv + 2);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string self = fs::canonical("/proc/self/exe").string();

  std::string pattern = (fs::temp_directory_path() / "pdfview-bench-XXXXXX").string();
  const fs::path directory = mkdtemp(pattern.data());
  std::vector<Case> cases = {
      {"1 page", directory / "one.pdf", "/one.pdf", {}, {}, {}, {}},
      {"500 pages", directory / "five-hundred.pdf", "/five-hundred.pdf", {}, {}, {}, {}},
      {"50 MB", directory / "large.pdf", "/large.pdf", {}, {}, {}, {}},
      {"200 MB", directory / "larger.pdf", "/larger.pdf", {}, {}, {}, {}},
  };
  if (!writeTextDocument(cases[0].file, 1) || !writeTextDocument(cases[1].file, 500) ||
      !writeImageDocument(cases[2].file, 50ull * 1000 * 1000) || !writeImageDocument(cases[3].file, 200ull * 1000 * 1000)) {
    std::fprintf(stderr, "could not write the documents\n");
    return 1;
  }

  auto server = std::make_unique<bench::SendfileServer>(directory);
  if (!server->port()) return 1;

  bool failed = false;
  for (int round = 0; round < rounds && !failed; ++round) {
    for (Case& c : cases) {
      // The first to write a large body pays for reclaiming page-cache
      // memory, the second gets it back freed: the order alternates.
      const std::string url = server->url(c.path);
      std::optional<Sample> viewer;
      std::optional<double> tight;
      if (round % 2 == 0) viewer = viewerRound(self, url);
      tight = tightRound(self, url);
      if (round % 2 == 1) viewer = viewerRound(self, url);
      std::optional<Sample> floor = floorRound(self, url, c.file);
      std::optional<double> firstPageFloor = firstPageFloorRound(url, c.file, directory / "visible");
      if (!viewer || !tight || !floor || !firstPageFloor) {
        std::fprintf(stderr, "%s: a round failed\n", c.name.c_str());
        failed = true;
        break;
      }
      c.viewer.push_back(*viewer);
      c.tight.push_back(*tight);
      c.floor.push_back(*floor);
      c.firstPageFloor.push_back(*firstPageFloor);
    }
  }
  server.reset();
  if (failed) {
    fs::remove_all(directory);
    return 1;
  }

  std::printf("\npdfUrl written to onPDFLoaded on loopback, %d rounds, medians\n\n", rounds);
  std::printf("| document | size MB | viewer ms | tight floor ms | viewer / tight | tools floor ms | viewer / tools | viewer peak MB | tools peak MB |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  std::vector<double> peaks;
  for (const Case& c : cases) {
    std::vector<double> viewerMs, floorMs, viewerPeak, floorPeak;
    for (const Sample& s : c.viewer) viewerMs.push_back(s.milliseconds), viewerPeak.push_back(s.peakMB);
    for (const Sample& s : c.floor) floorMs.push_back(s.milliseconds), floorPeak.push_back(s.peakMB);
    const double size = static_cast<double>(fs::file_size(c.file)) / (1000.0 * 1000.0);
    const double viewer = bench::median(viewerMs), tight = bench::median(c.tight), floor = bench::median(floorMs);
    peaks.push_back(bench::median(viewerPeak));
    std::printf("| %s | %.1f | %.1f | %.1f | %.2f | %.1f | %.2f | %.1f | %.1f |\n", c.name.c_str(), size, viewer, tight,
                viewer / tight, floor, viewer / floor, peaks.back(), bench::median(floorPeak));
  }
  std::printf("\nviewer peak, 200 MB document over 1-page document: %+.1f MB\n", peaks[3] - peaks[0]);

  std::printf("\npdfUrl written to the first page drawn (%d x %d view), medians\n\n", viewWidth, viewHeight);
  std::printf("| document | viewer ms | floor ms (curl, curl, pdftoppm of the area) | viewer / floor |\n");
  std::printf("|---|---|---|---|\n");
  for (const Case& c : cases) {
    std::vector<double> viewerMs;
    for (const Sample& s : c.viewer) viewerMs.push_back(s.firstPageMilliseconds);
    const double viewer = bench::median(viewerMs), floor = bench::median(c.firstPageFloor);
    std::printf("| %s | %.1f | %.1f | %.2f |\n", c.name.c_str(), viewer, floor, viewer / floor);
  }
  fs::remove_all(directory);
  return 0;
}
