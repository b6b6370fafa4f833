// What the display costs a load: pdfUrl written to onPDFLoaded for a
// one-page document in a 1280 x 800 key window, with no snapshot named and
// with one, interleaved in one process; the longest main-thread block of the
// per-turn layout and display passes during the loads with a snapshot; and,
// for the last frame composed, cairo's own PNG writer beside the libpng
// setting the snapshot writer uses.
//
//   bench/display_bench [rounds]   (default 30)

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include "bench/Rounds.h"
#include "pdfview/PDFViewWrapper.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Display.h"
#include "platform/ui/PNGEncoder.h"
#include "platform/ui/SnapshotWriter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Writes a one-page PDF of 595 x 842 points: a coloured band across the top and 40 lines of text,
// 14 points apart, starting at y 160. True only when cairo reports no error after the surface is
// finished.
bool writeOnePage(const fs::path& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(cr, 33 / 255.0, 89 / 255.0, 191 / 255.0);
  cairo_rectangle(cr, 0, 0, 595, 120);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_font_size(cr, 10);
  for (int line = 0; line < 40; ++line) {
    cairo_move_to(cr, 60, 160 + line * 14);
    cairo_show_text(cr, "A line of text on the page of the display benchmark.");
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

// The longest run of the per-turn passes seen since the last reset.
double longestPassMs = 0;

// Times one load in a fresh wrapper as large as the container, from setting pdfUrl until either
// callback fires, capped at a minute. The wrapper is then removed, and the loop is turned until
// the window needs no display both before and after the removal, so each round starts from an
// empty view.
std::optional<double> load(const std::shared_ptr<ui::Window>& window, const std::string& url) {
  auto container = window->rootViewController()->view();
  auto wrapper = PDFViewWrapper::create(container->bounds());
  container->addSubview(wrapper);
  // Empty until a callback fires; a timeout leaves it empty, which counts as a failure like
  // onPDFLoadingFailed.
  std::optional<bool> loaded;
  wrapper->setOnPDFLoaded(EventCallback::create([&](const auto&) { loaded = true; }));
  wrapper->setOnPDFLoadingFailed(EventCallback::create([&](const auto&) { loaded = false; }));
  const auto start = Clock::now();
  wrapper->setPdfUrl(std::make_shared<const std::string>(url));
  dispatch::MainRunLoop::shared().runUntil([&] { return loaded.has_value(); }, std::chrono::minutes(1));
  const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // The frame that shows the loaded page belongs to the load too (untimed).
  dispatch::MainRunLoop::shared().runUntil([&] { return !window->needsDisplay(); }, std::chrono::seconds(5));
  ui::Display::shared().finishSnapshots();
  wrapper->removeFromSuperview();
  dispatch::MainRunLoop::shared().runUntil([&] { return !window->needsDisplay(); }, std::chrono::seconds(5));
  ui::Display::shared().finishSnapshots();
  if (!loaded || !*loaded) return std::nullopt;
  return milliseconds;
}

// Wall time of job in milliseconds, on the steady clock.
double timeMs(const std::function<void()>& job) {
  const auto start = Clock::now();
  job();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // A rounds argument below 1, or one that is not a number (atoi gives 0), becomes 1.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  std::string pattern = (fs::temp_directory_path() / "display-bench-XXXXXX").string();
  // mkdtemp fills in the XXXXXX and creates the directory, which holds the PDF, the snapshot and
  // both PNGs and is removed at the end.
  const fs::path directory = mkdtemp(pattern.data());
  // Without the PDF nothing can be loaded, so the program stops with status 1.
  if (!writeOnePage(directory / "one.pdf")) return 1;

  httplib::Server server;
  server.set_mount_point("/", directory.string());
  server.set_tcp_nodelay(true);
  server.set_file_extension_and_mimetype_mapping("pdf", "application/pdf");
  // The port is one the system picks; the main thread yields until the server runs, so that the
  // first load finds it listening.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/one.pdf";

  // The passes that makeKeyAndVisible installs, timed by an observer on
  // each side of them (observers run in the order they were added).
  Clock::time_point passStart;
  // The pass time is the gap between this stamp and the later observer's: a stamp at 0 ms and a
  // second observer at 12 ms raise longestPassMs to at least 12.
  dispatch::MainRunLoop::shared().addTurnObserver([&] { passStart = Clock::now(); });
  auto window = ui::Window::create(ui::Rect(0, 0, 1280, 800));
  window->setRootViewController(ui::ViewController::create());
  window->makeKeyAndVisible();
  dispatch::MainRunLoop::shared().addTurnObserver([&] {
    longestPassMs =
        std::max(longestPassMs, std::chrono::duration<double, std::milli>(Clock::now() - passStart).count());
  });
  const fs::path snapshot = directory / "snapshot.png";

  // The longest pass of each load, and the frames written.
  std::vector<double> longestWithout, longestWith;
  std::uint64_t encodes = 0, skipped = 0;
  // Each load clears longestPassMs first, so the value stored after it is the longest pass of that
  // load alone.
  auto withoutSnapshot = [&]() -> std::optional<double> {
    ui::Display::shared().setSnapshotPath(std::nullopt);
    longestPassMs = 0;
    auto milliseconds = load(window, url);
    longestWithout.push_back(longestPassMs);
    return milliseconds;
  };
  auto withSnapshot = [&]() -> std::optional<double> {
    ui::Display::shared().setSnapshotPath(snapshot);
    longestPassMs = 0;
    auto milliseconds = load(window, url);
    longestWith.push_back(longestPassMs);
    // The snapshot writer's encodes and skips are added up after each load with a snapshot.
    encodes += ui::Display::shared().snapshotWriter()->encodes();
    skipped += ui::Display::shared().snapshotWriter()->skipped();
    return milliseconds;
  };
  withoutSnapshot();  // warm: fonts, libraries, the connection
  withSnapshot();
  // The warm-up loads' passes and counts are dropped, so only the timed rounds are reported.
  longestWithout.clear(), longestWith.clear();
  encodes = skipped = 0;
  // A failed round returns nothing, and the program then ends with status 1, but only after the
  // server is stopped and joined.
  auto rows = bench::runRounds({{"no snapshot named", withoutSnapshot}, {"snapshot named", withSnapshot}}, rounds);
  server.stop();
  serving.join();
  if (!rows) return 1;

  std::printf("\npdfUrl written to onPDFLoaded, one page, 1280 x 800 window, %d rounds\n\n", rounds);
  // The no-snapshot row comes first, so it is the baseline and its ratio prints as 1.00.
  bench::printTable(*rows, "no snapshot");
  std::printf("\nlongest layout + display pass of a load and the frame after it, median (worst) of the rounds:\n");
  std::printf("  no snapshot named: %.1f ms (%.1f ms)\n", bench::median(longestWithout),
              *std::max_element(longestWithout.begin(), longestWithout.end()));
  std::printf("  snapshot named:    %.1f ms (%.1f ms); %llu frames encoded, %llu skipped\n", bench::median(longestWith),
              *std::max_element(longestWith.begin(), longestWith.end()), static_cast<unsigned long long>(encodes),
              static_cast<unsigned long long>(skipped));

  // One frame showing the page, encoded both ways.
  auto container = window->rootViewController()->view();
  // One more load, from a file URL and outside the timings, leaves the page in the window for
  // composing and encoding.
  auto wrapper = PDFViewWrapper::create(container->bounds());
  container->addSubview(wrapper);
  bool loaded = false;
  wrapper->setOnPDFLoaded(EventCallback::create([&](const auto&) { loaded = true; }));
  wrapper->setPdfUrl(std::make_shared<const std::string>("file://" + (directory / "one.pdf").string()));
  ui::Display::shared().setSnapshotPath(std::nullopt);  // composed below, by hand
  dispatch::MainRunLoop::shared().runUntil([&] { return loaded; }, std::chrono::minutes(1));
  dispatch::MainRunLoop::shared().runFor(std::chrono::milliseconds(5));
  std::optional<ui::Bitmap> first;
  // The first compose is timed alone, since it is the first of the newly opened document; its
  // bitmap is then the one frame both encoders write.
  const double firstComposeMs = timeMs([&] { first = ui::Bitmap::render(*window); });
  const ui::Bitmap frame = *first;
  std::vector<double> cairoMs, ourMs, composeMs;
  // Each round composes again and writes the same frame with cairo's writer and with encodePNG,
  // overwriting the same two files whose sizes the table reports.
  for (int i = 0; i < rounds; ++i) {
    composeMs.push_back(timeMs([&] { ui::Bitmap::render(*window); }));
    cairoMs.push_back(timeMs([&] { cairo_surface_write_to_png(frame.surface(), (directory / "cairo.png").c_str()); }));
    ourMs.push_back(timeMs([&] {
      std::FILE* file = std::fopen((directory / "ours.png").c_str(), "wb");
      ui::encodePNG(frame, file);
      std::fclose(file);
    }));
  }
  std::printf("\none 1280 x 800 frame showing the page, medians of %d\n\n", rounds);
  std::printf("| work | median ms | file KB |\n|---|---|---|\n");
  std::printf("| compose (main thread), first frame of the newly opened document | %.1f | |\n", firstComposeMs);
  std::printf("| compose (main thread), again | %.1f | |\n", bench::median(composeMs));
  std::printf("| cairo_surface_write_to_png | %.1f | %.0f |\n", bench::median(cairoMs),
              fs::file_size(directory / "cairo.png") / 1024.0);
  std::printf("| libpng, level 1, no filter (snapshot writer's thread) | %.1f | %.0f |\n", bench::median(ourMs),
              fs::file_size(directory / "ours.png") / 1024.0);
  // No snapshot path is left pointing into the directory about to be removed.
  ui::Display::shared().setSnapshotPath(std::nullopt);
  fs::remove_all(directory);
  return 0;
}
