/*
 * Backs Bitmap with a cairo ARGB32 image surface owned through a shared pointer whose deleter is
 * cairo_surface_destroy, so copies share one surface. create allocates one surface, and render
 * draws a view tree into it recursively. readPNG loads a file and converts other pixel formats.
 * pixel and writePNG read the stored pixels back. Drawing goes through a scoped cairo context that
 * is destroyed before the surface is flushed.
 */
#include "platform/ui/Bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "platform/dispatch/Thread.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/PNGEncoder.h"
#include "platform/ui/View.h"

namespace ui {
namespace {

std::shared_ptr<cairo_surface_t> own(cairo_surface_t* surface) {
  return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

// Owns one cairo_t for the length of a draw; copying is deleted, so cairo_destroy runs once.
struct CairoContext {
  explicit CairoContext(cairo_surface_t* surface) : cr(cairo_create(surface)) {}
  ~CairoContext() { cairo_destroy(cr); }
  CairoContext(const CairoContext&) = delete;
  CairoContext& operator=(const CairoContext&) = delete;
  cairo_t* cr;
};

// Draws `view` with the context's origin at the view's frame origin.
void drawTree(View& view, cairo_t* cr) {
  if (view.isHidden()) return;
  const Rect bounds = view.bounds();
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, bounds.width(), bounds.height());
  cairo_clip(cr);
  // The clip covers the bounds' size at the frame origin. Shifting by minus the bounds origin
  // draws bounds coordinates there: bounds origin (0, 40) shows content from y 40 at the top.
  cairo_translate(cr, -bounds.minX(), -bounds.minY());
  GraphicsContext context(cr);
  if (const auto& color = view.backgroundColor()) context.fillRect(bounds, *color);
  view.draw(context, bounds);
  auto subviews = view.subviews();  // draw() must not change the list under us
  for (auto& subview : subviews) {
    cairo_save(cr);
    // Each subview sits at its frame origin in this view's bounds coordinates; save and restore
    // keep sibling translations apart.
    cairo_translate(cr, subview->frame().minX(), subview->frame().minY());
    drawTree(*subview, cr);
    cairo_restore(cr);
  }
  view.drawOverSubviews(context, bounds);
  cairo_restore(cr);
}

}  // namespace

Bitmap Bitmap::create(Size size) {
  // Fractions round up and negative sizes become 0: 10.2 by -3 gives an 11 by 0 surface.
  const int width = std::max(0, static_cast<int>(std::ceil(size.width)));
  const int height = std::max(0, static_cast<int>(std::ceil(size.height)));
  return Bitmap(own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)));
}

Bitmap Bitmap::render(View& view) {
  VELMO_ASSERT_MAIN_THREAD();
  Bitmap bitmap = create(view.bounds().size);
  {
    // The block ends the context before the flush below, so drawing is finished first.
    CairoContext context(bitmap.surface());
    drawTree(view, context.cr);
  }
  cairo_surface_flush(bitmap.surface());
  return bitmap;
}

std::optional<Bitmap> Bitmap::readPNG(const std::filesystem::path& path) {
  auto surface = own(cairo_image_surface_create_from_png(path.c_str()));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  if (cairo_image_surface_get_format(surface.get()) == CAIRO_FORMAT_ARGB32) return Bitmap(surface);
  // Other formats (an opaque PNG reads as RGB24): copy into ARGB32.
  Bitmap bitmap = create(Size{double(cairo_image_surface_get_width(surface.get())),
                              double(cairo_image_surface_get_height(surface.get()))});
  CairoContext context(bitmap.surface());
  cairo_set_source_surface(context.cr, surface.get(), 0, 0);
  cairo_paint(context.cr);
  cairo_surface_flush(bitmap.surface());
  return bitmap;
}

int Bitmap::width() const { return cairo_image_surface_get_width(surface_.get()); }
int Bitmap::height() const { return cairo_image_surface_get_height(surface_.get()); }

Bitmap::Pixel Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return Pixel{0, 0, 0, 0};
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  std::uint32_t argb;
  // Each pixel is one native-endian 32-bit word at y times stride plus x times 4, with alpha in
  // the top byte.
  std::memcpy(&argb, data + y * stride + x * 4, 4);
  const std::uint8_t a = argb >> 24;
  auto channel = [a](std::uint32_t premultiplied) -> std::uint8_t {
    if (a == 0) return 0;
    // Un-premultiplies with rounding: stored 64 at alpha 128 gives (64*255+64)/128 = 128. The min
    // caps results at 255, and zero alpha gives 0.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (premultiplied * 255 + a / 2) / a));
  };
  return Pixel{channel((argb >> 16) & 0xff), channel((argb >> 8) & 0xff), channel(argb & 0xff), a};
}

bool Bitmap::writePNG(const std::filesystem::path& path) const {
  // The e in the mode asks glibc for close-on-exec.
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) return false;
  // encodePNG answers a false value on success, hence the negation.
  const bool written = !encodePNG(*this, file);
  // The file is closed even when encoding failed, and a failing close also makes the answer false.
  return std::fclose(file) == 0 && written;
}

std::ostream& operator<<(std::ostream& out, const Bitmap::Pixel& p) {
  return out << "rgba(" << int(p.red) << ", " << int(p.green) << ", " << int(p.blue) << ", " << int(p.alpha) << ")";
}

}  // namespace ui
