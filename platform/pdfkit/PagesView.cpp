/*
 * Hands the pages view's drawing and pointer events to its owning PDFView through a weak pointer.
 * selecting_ records at the press whether the owner took the gesture, and decides whether drags
 * and the release go to the owner or to ui::View.
 */
#include "platform/pdfkit/PagesView.h"

#include "platform/pdfkit/PDFView.h"
#include "platform/ui/GraphicsContext.h"

namespace pdfkit::detail {

void PagesView::draw(ui::GraphicsContext& context, const ui::Rect&) {
  if (auto owner = owner_.lock()) owner->drawPages(context.cairo());
}

void PagesView::pointerDown(const ui::Event& event) {
  auto owner = owner_.lock();
  // An owner that is gone counts as not selecting.
  selecting_ = owner && owner->pagesPointerDown(event);
  if (!selecting_) View::pointerDown(event);
}

void PagesView::pointerDragged(const ui::Event& event) {
  if (!selecting_) {
    View::pointerDragged(event);
  } else if (auto owner = owner_.lock()) {
    owner->pagesPointerDragged(event);
  }
}

void PagesView::pointerUp(const ui::Event& event) {
  if (!selecting_) {
    View::pointerUp(event);
  } else if (auto owner = owner_.lock()) {
    // The release is handled as a last drag, so the selection ends where the pointer was let go.
    owner->pagesPointerDragged(event);
  }
  selecting_ = false;
}

}  // namespace pdfkit::detail
