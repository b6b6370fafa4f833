#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/ui/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class View;

// A picture in memory: 32-bit RGBA pixels, 1 pixel per point. Copies share
// the pixels. Rendering is main thread only (it draws views); a rendered
// picture never changes, so it may then be read on any thread.
class Bitmap {
 public:
  struct Pixel {
    std::uint8_t red, green, blue, alpha;
    friend bool operator==(const Pixel&, const Pixel&) = default;
  };

  // A transparent picture; sides are rounded up to whole pixels.
  static Bitmap create(Size size);
  // The view and its subviews, drawn over a transparent background at the
  // size of its bounds: each view's background colour, then its draw(), then
  // its subviews in order, then drawOverSubviews(), all clipped to its
  // bounds. Hidden views and their subviews are skipped.
  static Bitmap render(View& view);
  // Nothing when the file cannot be read as a PNG.
  static std::optional<Bitmap> readPNG(const std::filesystem::path& path);

  int width() const;
  int height() const;
  // Un-premultiplied; transparent black outside the picture.
  Pixel pixel(int x, int y) const;

  // Writes `path` directly (not atomically) as PNG; answers whether it worked.
  bool writePNG(const std::filesystem::path& path) const;

  cairo_surface_t* surface() const { return surface_.get(); }

 private:
  explicit Bitmap(std::shared_ptr<cairo_surface_t> surface) : surface_(std::move(surface)) {}
  std::shared_ptr<cairo_surface_t> surface_;
};

std::ostream& operator<<(std::ostream& out, const Bitmap::Pixel& pixel);

}  // namespace ui
