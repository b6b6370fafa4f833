/*
 * Maps a worker's sealed memory file as a cairo ARGB32 image surface without copying. The
 * mapping's address and length travel with the surface as cairo user data, so cairo unmaps it when
 * the surface is destroyed, and mappedBytes reads the same record to count a tile's size.
 */
#include "platform/pdfkit/TileSurface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdfkit::detail {

namespace {

struct Mapping {
  void* address;
  std::size_t length;
};

// Only its address matters: it is the key under which the mapping record is stored on each
// surface.
const cairo_user_data_key_t mappingKey{};

void unmap(void* data) {
  auto* mapping = static_cast<Mapping*>(data);
  ::munmap(mapping->address, mapping->length);
  delete mapping;
}

}  // namespace

SurfacePtr mapTileSurface(const foundation::FileDescriptor& file, int width, int height, int stride) {
  // The stride must equal cairo's own for that width, so the rows lie where cairo expects them.
  if (!file || width <= 0 || height <= 0 || stride != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width)) {
    return nullptr;
  }
  // Example: width 256 gives stride 1024, and 256 rows need 262144 bytes.
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  struct stat info {};
  // A file shorter than the image would fault when the pixels past its end were read.
  if (::fstat(file.get(), &info) != 0 || static_cast<std::size_t>(info.st_size) < bytes) return nullptr;
  const int seals = ::fcntl(file.get(), F_GET_SEALS);
  // Both seals are required; without them the file could be cut or changed while mapped.
  if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) != (F_SEAL_SHRINK | F_SEAL_WRITE)) return nullptr;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounded up to whole pages: on 4096-byte pages 262144 bytes stay 262144, while 262145 would
  // become 266240.
  const std::size_t length = (bytes + page - 1) / page * page;
  // Private: cairo may write to an image surface it is given; the sealed
  // file cannot be written, and a write here copies one page, not the file.
  void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.get(), 0);
  if (address == MAP_FAILED) return nullptr;
  auto* mapping = new Mapping{address, length};
  cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(address),
                                                                 CAIRO_FORMAT_ARGB32, width, height, stride);
  // On either failure cairo has not taken the record, so the surface is destroyed and the mapping
  // released here.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &mappingKey, mapping, unmap) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    unmap(mapping);
    return nullptr;
  }
  return SurfacePtr(surface, cairo_surface_destroy);
}

std::size_t mappedBytes(cairo_surface_t* surface) {
  // Surfaces made elsewhere carry no record and are measured as stride times height.
  if (auto* mapping = static_cast<Mapping*>(cairo_surface_get_user_data(surface, &mappingKey))) {
    return mapping->length;
  }
  return static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
         static_cast<std::size_t>(cairo_image_surface_get_height(surface));
}

}  // namespace pdfkit::detail
