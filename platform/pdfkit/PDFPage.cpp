/*
 * Paints one page into a cairo context by asking the document's worker for a single image of the
 * clipped part of the page and waiting for it. draw works out the clip in page space and the
 * context's pixels per point, caps the resolution, and hands a whole-pixel box to renderAndWait.
 * renderAndWait turns the worker's callback into a blocking call through a waiter shared with that
 * callback, then draw paints the one returned tile scaled back into points.
 */
#include "platform/pdfkit/PDFPage.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "platform/pdfkit/WorkerPool.h"

namespace pdfkit {

namespace {

// The largest side of the box one draw asks the worker for; a larger clip
// is drawn at a lower resolution.
constexpr double largestBoxSide = 8192;

// Blocks until the worker answers (by the tile deadline at the latest).
std::optional<std::vector<detail::RenderedTile>> renderAndWait(detail::RemoteDocument& remote,
                                                               const detail::TileArea& area) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    std::optional<std::vector<detail::RenderedTile>> tiles;
  };
  // Held by shared pointer so the callback's copy keeps the waiter alive for as long as the
  // callback object lives, whichever thread runs it.
  auto waiter = std::make_shared<Waiter>();
  remote.render(area, [waiter](std::optional<std::vector<detail::RenderedTile>> tiles) {
    std::lock_guard lock(waiter->mutex);
    waiter->tiles = std::move(tiles);
    waiter->answered = true;
    waiter->changed.notify_all();
  });
  std::unique_lock lock(waiter->mutex);
  // The predicate covers an answer that came before the wait began and any spurious wakeup.
  waiter->changed.wait(lock, [&] { return waiter->answered; });
  return std::move(waiter->tiles);
}

}  // namespace

PDFPage::PDFPage(std::weak_ptr<const PDFDocument> document, std::shared_ptr<detail::RemoteDocument> remote,
                 std::size_t index, double width, double height)
    : document_(std::move(document)), remote_(std::move(remote)), index_(index), width_(width), height_(height) {}

void PDFPage::draw(cairo_t* cr) const {
  // Pages whose size was not sane are 0 by 0 and draw nothing, not even paper.
  if (width_ <= 0 || height_ <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width_, height_);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  double x0, y0, x1, y1;
  // After the clip, these extents are the part of the page that is both on the page and inside the
  // caller's clip.
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  double dx = 1;
  double dy = 0;
  // The length of one point along x in device space is the pixels per point; hypot keeps it right
  // under rotation, e.g. (0, 2) gives 2.
  cairo_user_to_device_distance(cr, &dx, &dy);
  double scale = std::hypot(dx, dy);
  if (x1 > x0 && y1 > y0 && std::isfinite(scale) && scale > 0) {
    // A 792-point-high clip at scale 20 would be 15840 pixels; the cap lowers the scale to 8192 /
    // 792, about 10.34.
    scale = std::min(scale, largestBoxSide / std::max(x1 - x0, y1 - y0));
    detail::TileArea area;
    area.page = index_;
    area.scale = scale;
    // Floor the near edge and ceil the far edge so the pixel box covers the clip: x0 10.3, x1
    // 100.2 at scale 2 give x 20 and width 201 - 20 = 181.
    area.x = static_cast<long>(std::floor(x0 * scale));
    area.y = static_cast<long>(std::floor(y0 * scale));
    area.width = static_cast<long>(std::ceil(x1 * scale)) - area.x;
    area.height = static_cast<long>(std::ceil(y1 * scale)) - area.y;
    // A tile side as large as the box asks for exactly one tile, which is what the size check
    // below expects.
    area.tileSide = std::max(area.width, area.height);
    auto tiles = renderAndWait(*remote_, area);
    if (tiles && tiles->size() == 1) {
      // Maps the tile's pixel origin back to points, so pixel (area.x, area.y) lands on page point
      // (area.x / scale, area.y / scale).
      cairo_translate(cr, double(area.x) / scale, double(area.y) / scale);
      cairo_scale(cr, 1 / scale, 1 / scale);
      cairo_set_source_surface(cr, tiles->front().surface.get(), 0, 0);
      cairo_paint(cr);
    }
  }
  // Undoes clip and transform on every path, so a failed render leaves just the white paper.
  cairo_restore(cr);
}

}  // namespace pdfkit
