#pragma once

// Internal to the PDF layer: the view inside a PDFView's scroll view that
// the pages are drawn on. It is as large as the laid-out pages at the
// current scale; drawing asks its PDFView for the part that is visible.

#include <memory>

#include "platform/ui/View.h"

namespace pdfkit {
class PDFView;
}

namespace pdfkit::detail {

class PagesView : public ui::View {
 public:
  explicit PagesView(std::weak_ptr<PDFView> owner) : View(ui::Rect::zero()), owner_(std::move(owner)) {}
  void draw(ui::GraphicsContext& context, const ui::Rect& rect) override;

 private:
  std::weak_ptr<PDFView> owner_;
};

}  // namespace pdfkit::detail
