#include "platform/pdfkit/PDFPage.h"

#include "platform/pdfkit/DocumentHandle.h"
#include "platform/pdfkit/Poppler.h"

namespace pdfkit {

PDFPage::PDFPage(std::weak_ptr<const PDFDocument> document, std::shared_ptr<detail::DocumentHandle> handle,
                 std::size_t index, double width, double height)
    : document_(std::move(document)), handle_(std::move(handle)), index_(index), width_(width), height_(height) {}

void PDFPage::draw(cairo_t* cr) const {
  if (width_ <= 0 || height_ <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width_, height_);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  handle_->use([&](PopplerDocument* document) {
    detail::GObjectPtr<PopplerPage> page(poppler_document_get_page(document, static_cast<int>(index_)));
    if (page) poppler_page_render(page.get(), cr);
  });
  cairo_restore(cr);
}

}  // namespace pdfkit
