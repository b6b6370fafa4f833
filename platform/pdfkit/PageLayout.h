#pragma once

// Internal to the PDF layer: where a PDFView puts its pages, in layout
// points (scale 1; the view multiplies by its scale factor). Pure geometry;
// any thread.

#include <cstddef>
#include <vector>

#include "platform/pdfkit/PDFDisplay.h"
#include "platform/ui/Geometry.h"

namespace pdfkit::detail {

// Space between neighbouring pages, in layout points.
inline constexpr double pageGap = 8;

// Whether `mode` shows every page one after another, rather than the
// current page (or pair) alone.
inline bool isContinuous(PDFDisplayMode mode) {
  return mode == PDFDisplayMode::SinglePageContinuous || mode == PDFDisplayMode::TwoUpContinuous;
}

struct PageLayout {
  // One per page: where it lies; an empty rectangle for a page that the
  // mode does not show (outside the current spread of the single modes).
  std::vector<ui::Rect> pageRects;
  // The size of everything shown.
  ui::Size contentSize;
};

// Pages come in spreads: one page each, or pairs (0 1, 2 3, ...) in the
// two-up modes, side by side with their tops aligned. The continuous modes
// show every spread, from the top down (each centred across the widest) or
// from the left (each centred down the tallest); the others show only the
// spread holding `currentPage`. The first spread starts at the origin.
PageLayout layoutPages(const std::vector<ui::Size>& pageSizes, PDFDisplayMode mode, PDFDisplayDirection direction,
                       std::size_t currentPage);

// The scale at which what is shown fits `viewSize`: in a vertical
// continuous mode the view's width over the widest spread's width, in a
// horizontal one its height over the tallest spread's height, in the
// single modes the whole current spread inside the view. 0 when there is
// nothing to fit or no room.
double sizeToFitScale(const std::vector<ui::Size>& pageSizes, PDFDisplayMode mode, PDFDisplayDirection direction,
                      std::size_t currentPage, ui::Size viewSize);

}  // namespace pdfkit::detail
