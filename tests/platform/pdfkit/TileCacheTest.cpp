/*
 * Checks the tile cache. A lookup matches only the exact key it was stored under. Replacing and
 * clearing tiles keep the byte count right. Once the byte budget is exceeded, the tile looked up
 * or inserted least recently is dropped first. Each test builds its own cache, with a budget
 * counted in multiples of tileBytes.
 */
#include "platform/pdfkit/TileCache.h"

#include <gtest/gtest.h>

namespace {

using pdfkit::detail::makeImageSurface;
using pdfkit::detail::TileCache;
using pdfkit::detail::TileKey;

// A 16 x 16 ARGB tile holds 16 * 64 bytes.
constexpr std::size_t tileBytes = 16 * 64;

TEST(TileCacheTest, KeepsTilesByPageScaleAndPosition) {
  TileCache cache(10 * tileBytes);
  auto a = makeImageSurface(16, 16);
  auto b = makeImageSurface(16, 16);
  cache.insert(TileKey{0, 1.0, 0, 0}, a);
  cache.insert(TileKey{0, 1.5, 0, 0}, b);
  EXPECT_EQ(cache.find(TileKey{0, 1.0, 0, 0}), a);
  EXPECT_EQ(cache.find(TileKey{0, 1.5, 0, 0}), b);
  // Each of these keys differs from a held key in exactly one field (page, column, row or scale),
  // so a hit on any of them would mean a field is ignored.
  for (const TileKey& other : {TileKey{1, 1.0, 0, 0}, TileKey{0, 1.0, 1, 0}, TileKey{0, 1.0, 0, 1}, TileKey{0, 2.0, 0, 0}}) {
    EXPECT_FALSE(cache.find(other));
  }
  EXPECT_EQ(cache.bytesHeld(), 2 * tileBytes);

  // Inserting under a key already held replaces the tile.
  auto c = makeImageSurface(16, 16);
  cache.insert(TileKey{0, 1.0, 0, 0}, c);
  EXPECT_EQ(cache.find(TileKey{0, 1.0, 0, 0}), c);
  // A replacement swaps one 16 x 16 tile for another, so the count stays at two tiles.
  EXPECT_EQ(cache.bytesHeld(), 2 * tileBytes);

  cache.clear();
  EXPECT_FALSE(cache.find(TileKey{0, 1.5, 0, 0}));
  EXPECT_EQ(cache.bytesHeld(), 0u);
}

TEST(TileCacheTest, LeastRecentlyUsedTilesGoFirstOverBudget) {
  TileCache cache(3 * tileBytes);
  for (long column = 0; column < 3; ++column) cache.insert(TileKey{0, 1, column, 0}, makeImageSurface(16, 16));
  ASSERT_TRUE(cache.find(TileKey{0, 1, 0, 0}));  // column 0 is now the most recent
  // The fourth tile makes four tiles against a budget of three, so exactly one tile is evicted.
  cache.insert(TileKey{0, 1, 3, 0}, makeImageSurface(16, 16));
  EXPECT_TRUE(cache.find(TileKey{0, 1, 0, 0}));
  EXPECT_FALSE(cache.find(TileKey{0, 1, 1, 0}));  // the least recent
  EXPECT_TRUE(cache.find(TileKey{0, 1, 2, 0}));
  EXPECT_TRUE(cache.find(TileKey{0, 1, 3, 0}));
  EXPECT_EQ(cache.tileCount(), 3u);
  EXPECT_LE(cache.bytesHeld(), 3 * tileBytes);

  // A tile larger than the whole budget is kept alone, until the next.
  cache.insert(TileKey{5, 1, 0, 0}, makeImageSurface(64, 64));
  // A 64 x 64 tile holds 16 * tileBytes against a budget of 3 * tileBytes, so every other tile
  // goes and this one stays.
  EXPECT_EQ(cache.tileCount(), 1u);
  cache.insert(TileKey{6, 1, 0, 0}, makeImageSurface(16, 16));
  EXPECT_EQ(cache.tileCount(), 1u);
  EXPECT_TRUE(cache.find(TileKey{6, 1, 0, 0}));
}

}  // namespace
