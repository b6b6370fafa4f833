#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace pdfkit {

class PDFPage;

// A part of a page that the user has selected: the page, the selected
// glyphs' boxes in page space (points, origin at the page's top-left corner
// as shown), drawn as the highlight, and their text. Immutable; any thread.
class PDFSelection {
 public:
  // A rectangle of the page, without text.
  PDFSelection(std::shared_ptr<PDFPage> page, const ui::Rect& bounds)
      : page_(std::move(page)), bounds_(bounds), rects_{bounds} {}
  // Glyphs of the page: their boxes and their text.
  PDFSelection(std::shared_ptr<PDFPage> page, std::vector<ui::Rect> rects, std::string text);

  const std::shared_ptr<PDFPage>& page() const { return page_; }
  // The smallest rectangle around the selected boxes.
  const ui::Rect& bounds() const { return bounds_; }
  // What the highlight covers.
  const std::vector<ui::Rect>& rects() const { return rects_; }
  // The selected text in reading order, lines ended by "\n"; empty for a
  // rectangle without text.
  const std::string& string() const { return text_; }

 private:
  std::shared_ptr<PDFPage> page_;
  ui::Rect bounds_;
  std::vector<ui::Rect> rects_;
  std::string text_;
};

}  // namespace pdfkit
