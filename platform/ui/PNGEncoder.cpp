/*
 * Encodes a cairo image bitmap as an 8-bit RGBA PNG, row by row through libpng, into a file the
 * caller gives. One Job serves as both libpng's error pointer and its I/O pointer. It carries the
 * file, the abandon flag and the first failure reason. The I/O callbacks raise trouble through
 * png_error, whose handler longjmps back to the setjmp in encode. encodePNG does the setup and
 * teardown, while encode makes the libpng calls that can jump.
 */
#include "platform/ui/PNGEncoder.h"

#include <cairo.h>
#include <png.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ui {
namespace {

struct Job {
  std::FILE* file;
  const std::atomic<bool>* abandon;
  // Only the first message is kept: fail writes here only while it is empty, and the I/O callbacks
  // fill it before raising.
  char reason[256] = "";
};

// Valid because encode sets the I/O pointer to the same Job that was given as the error pointer.
Job& jobOf(png_structp png) { return *static_cast<Job*>(png_get_io_ptr(png)); }

[[noreturn]] void fail(png_structp png, png_const_charp message) {
  Job& job = *static_cast<Job*>(png_get_error_ptr(png));
  if (!job.reason[0]) std::snprintf(job.reason, sizeof job.reason, "%s", message);
  // Does not return: control resumes at encode's setjmp, which then answers false.
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors end the encoding.
void ignoreWarning(png_structp, png_const_charp) {}

void writeData(png_structp png, png_bytep data, png_size_t length) {
  Job& job = jobOf(png);
  // This check runs on every block libpng hands over, so a large image can stop before its row
  // ends.
  if (job.abandon && job.abandon->load(std::memory_order_relaxed)) png_error(png, "abandoned");
  if (std::fwrite(data, 1, length, job.file) != length) {
    // errno from the failed fwrite is stored first; fail then finds reason filled and leaves it
    // alone, rather than copying the buffer onto itself.
    std::snprintf(job.reason, sizeof job.reason, "%s", std::strerror(errno));
    png_error(png, job.reason);
  }
}

void flushData(png_structp png) {
  Job& job = jobOf(png);
  if (std::fflush(job.file) != 0) {
    std::snprintf(job.reason, sizeof job.reason, "%s", std::strerror(errno));
    png_error(png, job.reason);
  }
}

void rowDone(png_structp png, png_uint_32, int) {
  Job& job = jobOf(png);
  if (job.abandon && job.abandon->load(std::memory_order_relaxed)) png_error(png, "abandoned");
}

// Cairo's native-endian premultiplied ARGB to straight RGBA.
void convertRow(const unsigned char* from, unsigned char* to, int width) {
  for (int x = 0; x < width; ++x) {
    std::uint32_t argb;
    std::memcpy(&argb, from + 4 * x, 4);
    const std::uint32_t a = argb >> 24;
    std::uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    // Removes premultiplication with rounding: for a = 128 and r = 64, (64*255 + 64)/128 = 128.
    // Alpha 255 needs no division, and alpha 0 leaves the channels as stored.
    if (a != 255 && a != 0) {
      r = (r * 255 + a / 2) / a;
      g = (g * 255 + a / 2) / a;
      b = (b * 255 + a / 2) / a;
    }
    // A channel larger than its alpha would divide to more than 255, so the clamp keeps each
    // result in a byte.
    to[4 * x] = static_cast<unsigned char>(r > 255 ? 255 : r);
    to[4 * x + 1] = static_cast<unsigned char>(g > 255 ? 255 : g);
    to[4 * x + 2] = static_cast<unsigned char>(b > 255 ? 255 : b);
    to[4 * x + 3] = static_cast<unsigned char>(a);
  }
}

// Kept apart from anything with a destructor: libpng reports errors by
// longjmp, which must not cross C++ objects.
bool encode(png_structp png, png_infop info, const unsigned char* pixels, int stride, int width, int height,
            unsigned char* row) {
  // setjmp answers nonzero when any later libpng call or callback raises an error.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, png_get_error_ptr(png), writeData, flushData);
  png_set_write_status_fn(png, rowDone);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // Rows are addressed by the surface's stride, which may exceed width*4; the ptrdiff_t cast
    // keeps y*stride out of int arithmetic.
    convertRow(pixels + static_cast<std::ptrdiff_t>(y) * stride, row, width);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

std::optional<std::string> encodePNG(const Bitmap& bitmap, std::FILE* file, const std::atomic<bool>* abandon) {
  const int width = bitmap.width(), height = bitmap.height();
  // Zero or negative sides are refused before libpng is touched.
  if (width <= 0 || height <= 0) return "the picture is empty";
  Job job{file, abandon};
  // With &job as the error pointer, libpng's own errors also reach fail and fill the reason.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, fail, ignoreWarning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  // Allocated here, outside encode, so that no object with a destructor lives across a longjmp.
  std::vector<unsigned char> row(static_cast<size_t>(width) * 4);
  // info is null only when its allocation failed; encode is then skipped and the empty reason is
  // reported as out of memory.
  const bool written = info && encode(png, info, cairo_image_surface_get_data(bitmap.surface()),
                                      cairo_image_surface_get_stride(bitmap.surface()), width, height, row.data());
  // Frees both structs whether encoding worked or not; without info, only png is freed.
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // A completed encode still fails if the final flush of buffered bytes does.
  if (written && std::fflush(file) != 0) return std::string(std::strerror(errno));
  if (!written) return std::string(job.reason[0] ? job.reason : "out of memory");
  return std::nullopt;
}

}  // namespace ui
