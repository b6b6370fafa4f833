// Open a 500-page document and render its first page: the PDF layer beside
// poppler's own command line tool, pdftoppm, at the same resolution, in one
// run against one file.
//
//   bench/pdfkit_bench [rounds] [dpi]     (default 20 rounds, 150 dpi)
//   bench/pdfkit_bench --first-page <pdf> <out.ppm> <dpi>
//   bench/pdfkit_bench --write-document <pdf>     (the document alone)
//
// The document is written first with cairo (text in an embedded font, and
// shapes, on every page). Each round runs, interleaved: `pdftoppm -f 1 -l 1
// -r <dpi>` (a process that opens, renders and writes a PPM file); this
// program's --first-page mode doing the same job in a process of its own;
// and, inside this process, the open and render alone, and the open and
// display through a PDFView. Prints medians and bests in milliseconds and
// the ratio to pdftoppm.
//
// Then a page of 20,000 separate stroked paths, shown by a PDFView fitted to
// 800 x 600 and drawn again at a new scale each round: the main thread's
// longest single block (a draw, a tile's arrival, or any main-queue item,
// seen as the lateness of a 1 ms repeating main-queue timer) beside the
// time the worker takes to render the same visible area, which drawing on
// the main thread would have blocked it for, and pdftoppm of that area.

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/Rounds.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/pdfkit/PDFDocument.h"
#include "platform/pdfkit/PDFPage.h"
#include "platform/pdfkit/PDFView.h"
#include "platform/ui/Bitmap.h"

namespace {

namespace fs = std::filesystem;

constexpr int PageCount = 500;

// A4 pages of running text with a heading, a rule and a few boxes.
bool writeDocument(const fs::path& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (int page = 1; page <= PageCount; ++page) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 20);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.3);
    cairo_move_to(cr, 60, 80);
    std::string heading = "Chapter " + std::to_string((page + 9) / 10) + ", page " + std::to_string(page);
    cairo_show_text(cr, heading.c_str());
    cairo_rectangle(cr, 60, 92, 475, 2);
    cairo_fill(cr);
    cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10.5);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int line = 0; line < 52; ++line) {
      cairo_move_to(cr, 60, 120 + line * 13.5);
      std::string text = "Line " + std::to_string(line + 1) +
                         ": the quick brown fox jumps over the lazy dog while the viewer draws page " +
                         std::to_string(page) + ".";
      cairo_show_text(cr, text.c_str());
    }
    for (int box = 0; box < 4; ++box) {
      cairo_set_source_rgba(cr, 0.2 * box, 0.5, 1 - 0.2 * box, 0.5);
      cairo_rectangle(cr, 380 + box * 30, 40 + box * 5, 24, 24);
      cairo_fill(cr);
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// One A4 page of `count` short stroked paths, each its own path operator.
bool writePathsDocument(const fs::path& path, int count) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, 0.4);
  for (int i = 0; i < count; ++i) {
    const double x = 20 + (i * 37) % 555;
    const double y = 20 + (i * 53) % 800;
    cairo_set_source_rgb(cr, (i % 3) / 2.0, (i % 5) / 4.0, (i % 7) / 6.0);
    cairo_move_to(cr, x, y);
    cairo_curve_to(cr, x + 6, y - 4, x + 9, y + 7, x + 14, y + 2);
    cairo_stroke(cr);
  }
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// Draws the view until the tiles it asked for have arrived and are drawn.
void drawInFull(pdfkit::PDFView& view, double& longestDraw) {
  auto timedRender = [&] {
    const auto start = std::chrono::steady_clock::now();
    (void)ui::Bitmap::render(view);
    longestDraw = std::max(longestDraw, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  view.layoutIfNeeded();
  timedRender();
  while (view.pendingTileCount() > 0) {
    dispatch::MainRunLoop::shared().runUntil([&] { return view.pendingTileCount() == 0; }, std::chrono::minutes(1));
    timedRender();
  }
}

int pathsPage(const fs::path& dir, int rounds) {
  const fs::path pdf = dir / "paths.pdf";
  constexpr int paths = 20000;
  constexpr int width = 800;
  constexpr int height = 600;
  if (!writePathsDocument(pdf, paths)) return 1;
  auto document = pdfkit::PDFDocument::createWithFile(pdf);
  if (!document) return 1;
  auto view = pdfkit::PDFView::create(ui::Rect(0, 0, width, height));
  view->setDocument(document);
  const double fit = view->scaleFactorForSizeToFit();

  // The main queue's lateness: a timer due every millisecond.
  using Clock = std::chrono::steady_clock;
  double latest = 0;
  bool ticking = true;
  std::function<void(Clock::time_point)> tick = [&](Clock::time_point due) {
    latest = std::max(latest, std::chrono::duration<double, std::milli>(Clock::now() - due).count());
    if (!ticking) return;
    const auto next = Clock::now() + std::chrono::milliseconds(1);
    dispatch::after(dispatch::mainQueue(), std::chrono::milliseconds(1), [&, next] { tick(next); });
  };
  tick(Clock::now());

  double longestDraw = 0;
  std::vector<double> viewMs, toppmMs;
  for (int round = 0; round < rounds; ++round) {
    // A scale a hair apart each round: every tile is rendered again.
    view->setScaleFactor(fit * (1 + 1e-6 * (round % 2)));
    const auto start = Clock::now();
    drawInFull(*view, longestDraw);
    viewMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  ticking = false;
  dispatch::MainRunLoop::shared().runFor(std::chrono::milliseconds(5));
  // Afterwards, as waiting for a process blocks this (main) thread.
  for (int round = 0; round < rounds; ++round) {
    const auto toppmStart = Clock::now();
    if (!bench::runQuietly({"pdftoppm", "-f", "1", "-l", "1", "-scale-to-x", std::to_string(width), "-scale-to-y",
                            "-1", "-x", "0", "-y", "0", "-W", std::to_string(width), "-H", std::to_string(height),
                            pdf.string(), (dir / "paths").string()})) {
      return 1;
    }
    toppmMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - toppmStart).count());
  }

  std::printf("\nA page of %d paths in a %d x %d PDFView at the fit scale, %d rounds\n\n", paths, width, height,
              rounds);
  std::printf("| figure | ms |\n|---|---|\n");
  std::printf("| main thread: longest draw of the view | %.2f |\n", longestDraw);
  std::printf("| main thread: longest lateness of a 1 ms main-queue timer | %.2f |\n", latest);
  std::printf("| the visible area rendered by the worker, median (draw to draw) | %.1f |\n", bench::median(viewMs));
  std::printf("| pdftoppm of the same area (process), median | %.1f |\n", bench::median(toppmMs));
  return 0;
}

// The first page at `dpi` as a white-backed RGB image, or null.
cairo_surface_t* renderFirstPage(const fs::path& pdf, double dpi) {
  auto document = pdfkit::PDFDocument::createWithFile(pdf);
  if (!document) return nullptr;
  auto page = document->pageAtIndex(0);
  if (!page) return nullptr;
  const double scale = dpi / 72;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(page->width() * scale)),
                                                        static_cast<int>(std::ceil(page->height() * scale)));
  cairo_t* cr = cairo_create(surface);
  // The picture's last row and column are only partly page: white, as
  // pdftoppm makes them.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  page->draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

bool writePPM(cairo_surface_t* surface, const fs::path& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    auto* pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                          y * cairo_image_surface_get_stride(surface));
    for (int x = 0; x < width; ++x) {
      row[3 * x] = (pixels[x] >> 16) & 0xff;
      row[3 * x + 1] = (pixels[x] >> 8) & 0xff;
      row[3 * x + 2] = pixels[x] & 0xff;
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  return std::fclose(file) == 0;
}

// The job pdftoppm does, in this process: open, render page 1, write PPM.
int firstPageMode(const fs::path& pdf, const fs::path& out, double dpi) {
  cairo_surface_t* surface = renderFirstPage(pdf, dpi);
  if (!surface) return 1;
  bool ok = writePPM(surface, out);
  cairo_surface_destroy(surface);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--first-page") return firstPageMode(argv[2], argv[3], std::atof(argv[4]));
  if (argc == 3 && std::string(argv[1]) == "--write-document") return writeDocument(argv[2]) ? 0 : 1;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const double dpi = argc > 2 ? std::atof(argv[2]) : 150;
  const std::string dpiText = std::to_string(static_cast<int>(dpi));

  std::string pattern = (fs::temp_directory_path() / "pdfkit-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const fs::path pdf = dir / "long.pdf";
  if (!writeDocument(pdf)) {
    std::fprintf(stderr, "could not write the document\n");
    return 1;
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  const std::vector<bench::Client> clients = {
      {"pdftoppm -f 1 -l 1 -r " + dpiText + " (process, writes PPM)", bench::wallClock([&] {
         return bench::runQuietly({"pdftoppm", "-f", "1", "-l", "1", "-r", dpiText, pdf.string(), (dir / "poppler").string()});
       })},
      {"pdfkit_bench --first-page (process, writes PPM)", bench::wallClock([&] {
         return bench::runQuietly({self, "--first-page", pdf.string(), (dir / "ours.ppm").string(), dpiText});
       })},
      {"in process: PDFDocument open + PDFPage::draw of page 1", bench::wallClock([&] {
         cairo_surface_t* surface = renderFirstPage(pdf, dpi);
         if (surface) cairo_surface_destroy(surface);
         return surface != nullptr;
       })},
      {"in process: open + PDFView showing page 1 (setDocument, layout, draw)", bench::wallClock([&] {
         auto document = pdfkit::PDFDocument::createWithFile(pdf);
         if (!document) return false;
         const double scale = dpi / 72;
         auto view = pdfkit::PDFView::create(ui::Rect(0, 0, 595 * scale, 842 * scale));
         view->setDocument(document);
         view->setScaleFactor(scale);
         double longestDraw = 0;
         drawInFull(*view, longestDraw);
         ui::Bitmap picture = ui::Bitmap::render(*view);
         return picture.pixel(10, 10) == (ui::Bitmap::Pixel{255, 255, 255, 255});
       })},
  };
  std::optional<std::vector<bench::Row>> rows = bench::runRounds(clients, rounds);
  if (!rows) {
    fs::remove_all(dir);
    return 1;
  }

  // Both processes drew the same picture size.
  const auto popplerSize = fs::file_size(dir / "poppler-001.ppm");
  const auto oursSize = fs::file_size(dir / "ours.ppm");
  std::printf("\nFirst page of a %d-page document (%.1f MB) at %s dpi, %d rounds; PPM files %ju and %ju bytes\n\n",
              PageCount, double(fs::file_size(pdf)) / 1e6, dpiText.c_str(), rounds, std::uintmax_t(popplerSize),
              std::uintmax_t(oursSize));
  bench::printTable(*rows, "pdftoppm");
  const int pathsStatus = pathsPage(dir, std::max(5, rounds / 2));
  fs::remove_all(dir);
  return pathsStatus;
}
