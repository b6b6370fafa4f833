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
  // A press on a page selects (its PDFView takes it); elsewhere it goes to
  // the scroll view, which a drag then scrolls.
  void pointerDown(const ui::Event& event) override;
  void pointerDragged(const ui::Event& event) override;
  void pointerUp(const ui::Event& event) override;

 private:
  std::weak_ptr<PDFView> owner_;
  bool selecting_ = false;
};

}  // namespace pdfkit::detail
