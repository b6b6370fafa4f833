#pragma once

// Internal to the PDF layer: rendered pieces of pages, so that drawing the
// same part of a page at the same scale again costs a copy, not a render.
// Main thread only (it belongs to one PDFView).

#include <cairo.h>

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <tuple>

namespace pdfkit::detail {

using SurfacePtr = std::shared_ptr<cairo_surface_t>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// A transparent ARGB cairo image surface owned by a shared_ptr; null when
// cairo cannot make it.
SurfacePtr makeImageSurface(int width, int height);

// A cairo context drawing into `surface`.
inline ContextPtr makeContext(cairo_surface_t* surface) { return ContextPtr(cairo_create(surface), cairo_destroy); }

struct TileKey {
  std::size_t page = 0;
  double scale = 0;
  long column = 0;  // tile column and row within the page at that scale
  long row = 0;
  friend bool operator<(const TileKey& a, const TileKey& b) {
    return std::tie(a.page, a.scale, a.column, a.row) < std::tie(b.page, b.scale, b.column, b.row);
  }
};

// Least recently used tiles go first once the pixels held pass the budget,
// counted in the bytes their surfaces map.
class TileCache {
 public:
  explicit TileCache(std::size_t byteBudget) : budget_(byteBudget) {}

  // The tile, marked as just used; null when it is not held.
  SurfacePtr find(const TileKey& key);
  void insert(const TileKey& key, SurfacePtr tile);
  void clear();

  std::size_t bytesHeld() const { return bytes_; }
  std::size_t tileCount() const { return tiles_.size(); }

 private:
  struct Entry {
    SurfacePtr tile;
    std::size_t bytes;
    std::list<TileKey>::iterator use;
  };
  void evictBeyondBudget();

  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::map<TileKey, Entry> tiles_;
  std::list<TileKey> uses_;  // most recent first
};

}  // namespace pdfkit::detail
