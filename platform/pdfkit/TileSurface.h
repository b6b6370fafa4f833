#pragma once

// Internal to the PDF layer: a tile's pixels as the worker hands them over,
// a sealed memfd, mapped as a cairo image surface without a copy.

#include <cstddef>

#include "platform/foundation/FileDescriptor.h"
#include "platform/pdfkit/TileCache.h"

namespace pdfkit::detail {

// The ARGB32 surface of `width` x `height` pixels (rows `stride` bytes
// apart) in `file`; null when the file does not hold that many bytes, is not
// sealed against shrinking and writing (so it cannot change under the
// mapping), or cannot be mapped. The mapping goes with the surface.
SurfacePtr mapTileSurface(const foundation::FileDescriptor& file, int width, int height, int stride);

// The bytes a surface made by mapTileSurface maps (whole pages); for any
// other image surface its stride times its height.
std::size_t mappedBytes(cairo_surface_t* surface);

}  // namespace pdfkit::detail
