#pragma once

// Internal to the PDF layer: a page's text layout as its worker gave it,
// and the selections a gesture makes of it. Immutable; any thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/pdfkit/WorkerPool.h"
#include "platform/ui/Geometry.h"

namespace pdfkit {
class PDFPage;
class PDFSelection;
}

namespace pdfkit::detail {

class PageText {
 public:
  explicit PageText(std::vector<Glyph> glyphs) : glyphs_(std::move(glyphs)) {}

  bool isEmpty() const { return glyphs_.empty(); }
  // The glyph whose box holds `point` (page space), else the nearest one
  // (a press beside a line still starts at its nearest character); nothing
  // on a page without text.
  std::optional<std::size_t> glyphNear(ui::Point point) const;
  // The glyph whose box holds `point`, or nothing.
  std::optional<std::size_t> glyphAt(ui::Point point) const;
  // The word (a run without white space) that glyph `index` is part of, as
  // [first, last]; nothing for white space.
  std::optional<std::pair<std::size_t, std::size_t>> wordAround(std::size_t index) const;
  // Glyphs [first, last] of `page` as a selection; null when nothing but
  // white space lies in it.
  std::shared_ptr<PDFSelection> select(const std::shared_ptr<PDFPage>& page, std::size_t first,
                                       std::size_t last) const;
  std::size_t glyphCount() const { return glyphs_.size(); }

 private:
  std::vector<Glyph> glyphs_;
};

}  // namespace pdfkit::detail
