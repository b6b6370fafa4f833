#pragma once

#include <memory>

#include "platform/ui/Geometry.h"

namespace pdfkit {

class PDFPage;

// A part of a page that the user has selected, as a drag across the page
// leaves it: the page and a rectangle in page space (points, origin at the
// page's top-left corner as shown). Immutable; any thread.
class PDFSelection {
 public:
  PDFSelection(std::shared_ptr<PDFPage> page, const ui::Rect& bounds) : page_(std::move(page)), bounds_(bounds) {}

  const std::shared_ptr<PDFPage>& page() const { return page_; }
  const ui::Rect& bounds() const { return bounds_; }

 private:
  std::shared_ptr<PDFPage> page_;
  ui::Rect bounds_;
};

}  // namespace pdfkit
