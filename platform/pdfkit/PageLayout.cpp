/*
 * Turns page sizes into rectangles at scale 1. spreadsOf groups consecutive pages into spreads of
 * one or two and measures each spread, placeSpread lays one spread's pages left to right from an
 * origin, and layoutPages either stacks every spread along the display direction or shows only the
 * current one. sizeToFitScale runs the same layout and divides the view's size by the content
 * size.
 */
#include "platform/pdfkit/PageLayout.h"

#include <algorithm>

namespace pdfkit::detail {

namespace {

// Both two-up modes pair pages; whether the mode is continuous is decided separately by
// isContinuous.
bool isTwoUp(PDFDisplayMode mode) { return mode == PDFDisplayMode::TwoUp || mode == PDFDisplayMode::TwoUpContinuous; }

// Consecutive pages shown side by side: the first index, how many (1, or 2 in two-up, where the
// last spread of an odd page count holds 1), and their combined size.
struct Spread {
  std::size_t first = 0;
  std::size_t count = 0;
  ui::Size size;
};

// Example: widths 600, 500 and 700 in TwoUp give a spread {0, 2} of width 600 + 8 + 500 = 1108 and
// the taller page's height, then a spread {2, 1} of width 700.
std::vector<Spread> spreadsOf(const std::vector<ui::Size>& pageSizes, PDFDisplayMode mode) {
  const std::size_t perSpread = isTwoUp(mode) ? 2 : 1;
  std::vector<Spread> spreads;
  for (std::size_t first = 0; first < pageSizes.size(); first += perSpread) {
    Spread spread{first, std::min(perSpread, pageSizes.size() - first), {}};
    for (std::size_t i = first; i < first + spread.count; ++i) {
      if (i > first) spread.size.width += pageGap;
      spread.size.width += pageSizes[i].width;
      spread.size.height = std::max(spread.size.height, pageSizes[i].height);
    }
    spreads.push_back(spread);
  }
  return spreads;
}

// Writes into rects, which must already hold one entry per page; each page keeps its own height,
// so the tops align at origin.y.
void placeSpread(const Spread& spread, const std::vector<ui::Size>& pageSizes, ui::Point origin,
                 std::vector<ui::Rect>& rects) {
  double x = origin.x;
  for (std::size_t i = spread.first; i < spread.first + spread.count; ++i) {
    rects[i] = ui::Rect(ui::Point{x, origin.y}, pageSizes[i]);
    x += pageSizes[i].width + pageGap;
  }
}

}  // namespace

PageLayout layoutPages(const std::vector<ui::Size>& pageSizes, PDFDisplayMode mode, PDFDisplayDirection direction,
                       std::size_t currentPage) {
  PageLayout layout;
  // Every page starts with an empty rectangle, so pages outside the shown spread stay empty.
  layout.pageRects.assign(pageSizes.size(), ui::Rect());
  const std::vector<Spread> spreads = spreadsOf(pageSizes, mode);
  // No pages: empty rects and a zero content size, which sizeToFitScale turns into 0.
  if (spreads.empty()) return layout;

  if (!isContinuous(mode)) {
    const std::size_t perSpread = isTwoUp(mode) ? 2 : 1;
    // A currentPage past the end picks the last spread: page 5 of 4 pages in TwoUp gives 5 / 2 =
    // 2, clamped to 1.
    const Spread& spread = spreads[std::min(currentPage / perSpread, spreads.size() - 1)];
    placeSpread(spread, pageSizes, ui::Point{0, 0}, layout.pageRects);
    layout.contentSize = spread.size;
    return layout;
  }

  // Measured before placing anything, because centring each spread needs the largest extent
  // across.
  double across = 0;  // the widest (vertical) or tallest (horizontal) spread
  for (const Spread& spread : spreads) {
    across = std::max(across, direction == PDFDisplayDirection::Vertical ? spread.size.width : spread.size.height);
  }
  double along = 0;
  for (const Spread& spread : spreads) {
    if (&spread != &spreads.front()) along += pageGap;
    if (direction == PDFDisplayDirection::Vertical) {
      // Centred across the widest: a 700-wide spread under a 1108-wide one starts at x = 204.
      placeSpread(spread, pageSizes, ui::Point{(across - spread.size.width) / 2, along}, layout.pageRects);
      along += spread.size.height;
    } else {
      placeSpread(spread, pageSizes, ui::Point{along, (across - spread.size.height) / 2}, layout.pageRects);
      along += spread.size.width;
    }
  }
  layout.contentSize = direction == PDFDisplayDirection::Vertical ? ui::Size{across, along} : ui::Size{along, across};
  return layout;
}

double sizeToFitScale(const std::vector<ui::Size>& pageSizes, PDFDisplayMode mode, PDFDisplayDirection direction,
                      std::size_t currentPage, ui::Size viewSize) {
  // An empty view or empty content returns 0 rather than dividing by zero.
  if (viewSize.width <= 0 || viewSize.height <= 0) return 0;
  const ui::Size content = layoutPages(pageSizes, mode, direction, currentPage).contentSize;
  if (content.width <= 0 || content.height <= 0) return 0;
  // Single modes must fit both ways: an 800 x 600 view and a 1108 x 792 spread give min(0.722,
  // 0.758) = 0.722.
  if (!isContinuous(mode)) return std::min(viewSize.width / content.width, viewSize.height / content.height);
  return direction == PDFDisplayDirection::Vertical ? viewSize.width / content.width
                                                    : viewSize.height / content.height;
}

}  // namespace pdfkit::detail
