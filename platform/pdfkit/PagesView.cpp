#include "platform/pdfkit/PagesView.h"

#include "platform/pdfkit/PDFView.h"
#include "platform/ui/GraphicsContext.h"

namespace pdfkit::detail {

void PagesView::draw(ui::GraphicsContext& context, const ui::Rect&) {
  if (auto owner = owner_.lock()) owner->drawPages(context.cairo());
}

}  // namespace pdfkit::detail
