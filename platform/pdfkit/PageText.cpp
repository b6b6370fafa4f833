/*
 * Serves selection from a page's glyph list. glyphAt hit-tests boxes in list order, glyphNear
 * falls back to the closest box with lines weighed first, wordAround grows a run of non-space
 * glyphs, and select joins a range's text and boxes into a PDFSelection. The PDFSelection
 * constructor here takes as its bounds the union of its rectangles.
 */
#include "platform/pdfkit/PageText.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/pdfkit/PDFSelection.h"

namespace pdfkit {

namespace {

ui::Rect unionOf(const std::vector<ui::Rect>& rects) {
  // Seeds the bounds from the first rectangle, so no sentinel values are needed; no rectangles
  // gives the zero rectangle.
  if (rects.empty()) return ui::Rect::zero();
  double x0 = rects[0].minX(), y0 = rects[0].minY(), x1 = rects[0].maxX(), y1 = rects[0].maxY();
  for (const auto& r : rects) {
    x0 = std::min(x0, r.minX());
    y0 = std::min(y0, r.minY());
    x1 = std::max(x1, r.maxX());
    y1 = std::max(y1, r.maxY());
  }
  return ui::Rect(x0, y0, x1 - x0, y1 - y0);
}

// Empty text counts as space, so a glyph without text ends a word and cannot make a selection
// non-empty.
bool isSpace(const std::string& text) {
  return text.empty() || std::all_of(text.begin(), text.end(), [](char c) {
           return c == ' ' || c == '\n' || c == '\r' || c == '\t';
         });
}

}  // namespace

PDFSelection::PDFSelection(std::shared_ptr<PDFPage> page, std::vector<ui::Rect> rects, std::string text)
    : page_(std::move(page)), bounds_(unionOf(rects)), rects_(std::move(rects)), text_(std::move(text)) {}

namespace detail {

// Boxes are half-open, so a point on a right or bottom edge belongs to the next glyph; newline
// glyphs are never hit.
std::optional<std::size_t> PageText::glyphAt(ui::Point point) const {
  for (std::size_t i = 0; i < glyphs_.size(); ++i) {
    const Glyph& g = glyphs_[i];
    if (g.text == "\n") continue;
    if (point.x >= g.x && point.x < g.x + g.width && point.y >= g.y && point.y < g.y + g.height) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> PageText::glyphNear(ui::Point point) const {
  if (auto hit = glyphAt(point)) return hit;
  std::optional<std::size_t> best;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < glyphs_.size(); ++i) {
    const Glyph& g = glyphs_[i];
    if (g.text == "\n") continue;
    // The gap outside the box along each axis, 0 when the point lies within that span.
    const double dx = std::max({g.x - point.x, 0.0, point.x - (g.x + g.width)});
    const double dy = std::max({g.y - point.y, 0.0, point.y - (g.y + g.height)});
    // Lines first: a point level with a line belongs to it before a nearer
    // character of the line above or below.
    const double distance = dy * 1000 + dx;
    // Example: a point 2 above a line's box scores 2000, a glyph level with it 300 away scores
    // 300, so the level glyph wins; only a strictly smaller score replaces, so ties keep the
    // earlier glyph.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

std::optional<std::pair<std::size_t, std::size_t>> PageText::wordAround(std::size_t index) const {
  // Nothing for an out-of-range index or for white space itself.
  if (index >= glyphs_.size() || isSpace(glyphs_[index].text)) return std::nullopt;
  std::size_t first = index;
  std::size_t last = index;
  while (first > 0 && !isSpace(glyphs_[first - 1].text)) --first;
  while (last + 1 < glyphs_.size() && !isSpace(glyphs_[last + 1].text)) ++last;
  // Example: glyphs H, i, space, y, o with index 4 reach back to 3 and stop at the space, giving
  // {3, 4}.
  return std::pair{first, last};
}

std::shared_ptr<PDFSelection> PageText::select(const std::shared_ptr<PDFPage>& page, std::size_t first,
                                               std::size_t last) const {
  if (glyphs_.empty()) return nullptr;
  // A last past the end selects to the final glyph; a first beyond that returns null.
  last = std::min(last, glyphs_.size() - 1);
  if (first > last) return nullptr;
  std::string text;
  std::vector<ui::Rect> rects;
  bool anything = false;
  for (std::size_t i = first; i <= last; ++i) {
    const Glyph& g = glyphs_[i];
    text += g.text;
    if (!isSpace(g.text)) anything = true;
    // Newlines add their text but no box, and boxes of zero width or height are left out of the
    // highlight.
    if (g.text != "\n" && g.width > 0 && g.height > 0) rects.emplace_back(g.x, g.y, g.width, g.height);
  }
  if (!anything) return nullptr;
  return std::make_shared<PDFSelection>(page, std::move(rects), std::move(text));
}

}  // namespace detail
}  // namespace pdfkit
