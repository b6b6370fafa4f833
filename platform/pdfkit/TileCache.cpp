/*
 * Keeps rendered tiles in a map by key, beside a list of keys ordered most recent first. Each
 * entry stores its own list iterator, so find and insert move it to the front without searching,
 * and bytes_ sums the entries' sizes so that eviction can work from the list's back.
 */
#include "platform/pdfkit/TileCache.h"

#include "platform/pdfkit/TileSurface.h"

namespace pdfkit::detail {

SurfacePtr makeImageSurface(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // A failed surface must still be destroyed; null is returned in its place.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return SurfacePtr(surface, cairo_surface_destroy);
}

SurfacePtr TileCache::find(const TileKey& key) {
  auto found = tiles_.find(key);
  if (found == tiles_.end()) return nullptr;
  // splice relinks the node in place, so the iterators stored in other entries stay valid.
  uses_.splice(uses_.begin(), uses_, found->second.use);
  return found->second.tile;
}

void TileCache::insert(const TileKey& key, SurfacePtr tile) {
  if (!tile) return;
  const std::size_t bytes = mappedBytes(tile.get());
  auto found = tiles_.find(key);
  // Replacing a key removes the old entry's bytes and list node first, so each key has exactly one
  // node.
  if (found != tiles_.end()) {
    bytes_ -= found->second.bytes;
    uses_.erase(found->second.use);
    tiles_.erase(found);
  }
  uses_.push_front(key);
  tiles_.emplace(key, Entry{std::move(tile), bytes, uses_.begin()});
  bytes_ += bytes;
  evictBeyondBudget();
}

void TileCache::clear() {
  tiles_.clear();
  uses_.clear();
  bytes_ = 0;
}

void TileCache::evictBeyondBudget() {
  // The tile just inserted stays even when it alone passes the budget.
  while (bytes_ > budget_ && uses_.size() > 1) {
    // The oldest key is at the back; with a budget of 0 only the newest tile stays.
    auto oldest = tiles_.find(uses_.back());
    bytes_ -= oldest->second.bytes;
    tiles_.erase(oldest);
    uses_.pop_back();
  }
}

}  // namespace pdfkit::detail
