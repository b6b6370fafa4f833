/*
 * Fills a rectangle with a solid colour through cairo, inside save and restore so the caller's
 * source colour survives the call.
 */
#include "platform/ui/GraphicsContext.h"

#include <cairo.h>

namespace ui {

void GraphicsContext::fillRect(const Rect& rect, const Color& color) {
  cairo_save(cairo_);
  cairo_set_source_rgba(cairo_, color.red(), color.green(), color.blue(), color.alpha());
  cairo_rectangle(cairo_, rect.minX(), rect.minY(), rect.width(), rect.height());
  cairo_fill(cairo_);
  cairo_restore(cairo_);
}

}  // namespace ui
