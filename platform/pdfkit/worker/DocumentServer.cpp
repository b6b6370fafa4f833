/*
 * Answers the app's requests on the worker side. answer() sends each request to open, close,
 * renderTiles or pageText by its kind, and each one reads its fields with a Reader and returns a
 * payload that starts with a Status byte. Open documents are kept in documents_ under the app's
 * document id, and RenderTiles and PageText fail for an id that has no document there. Rendering
 * draws the requested box into one cairo image, then copies it out tile by tile into sealed memfds
 * that are appended to the caller's descriptor vector, which are sent with the answer. Malformed
 * or out-of-range requests get a one-byte Failed answer.
 */
#include "platform/pdfkit/worker/DocumentServer.h"

#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstring>

namespace pdfkit::detail {

namespace {

using protocol::Status;

// A payload of the Status byte alone, used for each failure and for answers that carry nothing
// more.
std::string statusOnly(Status status) {
  protocol::Writer writer;
  writer.u8(static_cast<std::uint8_t>(status));
  return std::move(writer.bytes());
}

// Attribute values are tagged: 0 a string, 1 a number of seconds since 1970.
void addString(protocol::Writer& out, std::uint32_t& count, const char* key, gchar* owned) {
  // Owning the returned string frees it on every path; a missing attribute writes nothing and
  // leaves count unchanged.
  GCharPtr value(owned);
  if (!value) return;
  // Each entry is key, tag byte, then value; open() writes the count ahead of all the entries so
  // the app knows how many to read.
  out.string(key).u8(0).string(value.get());
  ++count;
}

void addDate(protocol::Writer& out, std::uint32_t& count, const char* key, GDateTime* owned) {
  GDateTimePtr date(owned);
  if (!date) return;
  // g_date_time_to_unix gives whole seconds, sent as f64 to match the number tag.
  out.string(key).u8(1).f64(static_cast<double>(g_date_time_to_unix(date.get())));
  ++count;
}

std::string attributes(PopplerDocument* document, std::uint32_t& count) {
  // Entries go into a buffer of their own because how many attributes exist is known only after
  // asking poppler, and open() must put the count in front of them.
  protocol::Writer out;
  addString(out, count, "Title", poppler_document_get_title(document));
  addString(out, count, "Author", poppler_document_get_author(document));
  addString(out, count, "Subject", poppler_document_get_subject(document));
  addString(out, count, "Keywords", poppler_document_get_keywords(document));
  addString(out, count, "Creator", poppler_document_get_creator(document));
  addString(out, count, "Producer", poppler_document_get_producer(document));
  addDate(out, count, "CreationDate", poppler_document_get_creation_date_time(document));
  addDate(out, count, "ModDate", poppler_document_get_modification_date_time(document));
  return std::move(out.bytes());
}

bool pageLoads(PopplerDocument* document, int index) {
  // The page is loaded and released at once, only to test that this index loads.
  return GObjectPtr<PopplerPage>(poppler_document_get_page(document, index)) != nullptr;
}

// The number of pages that can be had. poppler takes the count from the
// page tree (or the linearisation dictionary) as written, and a hostile file
// can claim billions; when the last claimed page does not load, the count is
// cut to the longest run of pages from the first that does (a binary search,
// so a few dozen page look-ups at most).
int loadablePageCount(PopplerDocument* document) {
  int claimed = poppler_document_get_n_pages(document);
  if (claimed <= 0) return 0;
  // When the last claimed page loads, every claimed page is taken to load without checking each
  // one.
  if (pageLoads(document, claimed - 1)) return claimed;
  int loads = 0;  // pages [0, loads) are taken to load
  int fails = claimed - 1;
  // The search takes the pages that load to be a prefix; fails always names an index found not to
  // load. Example: 10 claimed, pages 0 to 3 load: middle 4 fails (fails 4), middle 2 loads (loads
  // 3), middle 3 loads (loads 4), so the result is 4.
  while (loads < fails) {
    int middle = loads + (fails - loads) / 2;
    if (pageLoads(document, middle)) {
      loads = middle + 1;
    } else {
      fails = middle;
    }
  }
  return loads;
}

// One tile cut from the rendered box into its own sealed memfd: the app
// maps it as the tile's pixels, and the seals keep this side from changing
// or shrinking it under the app's mapping.
foundation::FileDescriptor tileFile(const unsigned char* box, int boxStride, int x, int y, int width, int height,
                                    int stride) {
  // MFD_ALLOW_SEALING is needed for the F_ADD_SEALS call below; MFD_CLOEXEC closes the file across
  // exec.
  foundation::FileDescriptor file(::memfd_create("velmo-tile", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return {};
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  if (::ftruncate(file.get(), static_cast<off_t>(size)) != 0) return {};
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
  if (mapped == MAP_FAILED) return {};
  auto* pixels = static_cast<unsigned char*>(mapped);
  // The copy goes row by row because the box's stride and the tile's differ; each pixel is 4
  // bytes, so tile row r starts at box + (y+r)*boxStride + x*4, e.g. 1024 bytes in for x 256.
  for (int row = 0; row < height; ++row) {
    std::memcpy(pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(stride),
                box + static_cast<std::size_t>(y + row) * static_cast<std::size_t>(boxStride) +
                    static_cast<std::size_t>(x) * 4,
                static_cast<std::size_t>(width) * 4);
  }
  ::munmap(mapped, size);
  // Seals are added only after munmap, since F_SEAL_WRITE is refused while a shared writable
  // mapping exists; F_SEAL_SEAL stops any further seal being added. On any failure the descriptor
  // is closed as file goes out of scope.
  if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return {};
  return file;
}

// The largest box side a request may ask for: cairo's own limit is 32767.
constexpr std::int32_t largestBoxSide = 16384;

}  // namespace

std::string DocumentServer::answer(protocol::Message& request,
                                   std::vector<foundation::FileDescriptor>& answerDescriptors) {
  protocol::Reader reader(request.payload);
  // The cast lets any u32 through; a value that no case matches falls out of the switch to
  // Unsupported.
  switch (static_cast<protocol::Kind>(request.header.kind)) {
    case protocol::Kind::Open:
      return open(reader, request);
    case protocol::Kind::Close:
      return close(reader);
    case protocol::Kind::RenderTiles:
      return renderTiles(reader, answerDescriptors);
    case protocol::Kind::PageText:
      return pageText(reader);
  }
  return statusOnly(Status::Unsupported);
}

std::string DocumentServer::open(protocol::Reader& reader, protocol::Message& request) {
  std::uint64_t id = reader.u64();
  // Exactly one descriptor must come with the request, and an id that is already open is refused,
  // so an Open never replaces a document held under that id.
  if (!reader.ok() || request.descriptors.size() != 1 || documents_.count(id)) return statusOnly(Status::Failed);
  GError* rawError = nullptr;
  // poppler takes the descriptor over, on failure as on success.
  GObjectPtr<PopplerDocument> document(
      poppler_document_new_from_fd(request.descriptors.front().release(), nullptr, &rawError));
  GErrorPtr error(rawError);
  if (!document) {
    // Only poppler's encrypted error gives Locked; any other error, or none, gives Failed.
    bool locked = error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
    return statusOnly(locked ? Status::Locked : Status::Failed);
  }
  std::uint32_t count = 0;
  std::string attributeBytes = attributes(document.get(), count);
  // This may be fewer pages than poppler claims; sizes are sent only for this many.
  const int pages = loadablePageCount(document.get());
  protocol::Writer out;
  out.u8(static_cast<std::uint8_t>(Status::Ok)).u32(count);
  out.bytes() += attributeBytes;
  out.u64(static_cast<std::uint64_t>(pages));
  for (int i = 0; i < pages; ++i) {
    GObjectPtr<PopplerPage> page(poppler_document_get_page(document.get(), i));
    double width = 0;
    double height = 0;
    if (page) poppler_page_get_size(page.get(), &width, &height);
    // A page that fails to load here is still listed, flagged 0 with size 0 by 0, so there is one
    // entry per page index.
    out.u8(page ? 1 : 0).f64(width).f64(height);
  }
  // The bound is checked before the document is kept, so an answer that is too large leaves
  // nothing open under this id.
  if (out.bytes().size() > protocol::largestPayload) return statusOnly(Status::Failed);
  documents_.emplace(id, std::move(document));
  return std::move(out.bytes());
}

std::string DocumentServer::close(protocol::Reader& reader) {
  // Erasing an id that is not held does nothing, so Close answers Ok either way.
  documents_.erase(reader.u64());
  return statusOnly(Status::Ok);
}

std::string DocumentServer::renderTiles(protocol::Reader& reader, std::vector<foundation::FileDescriptor>& tiles) {
  const std::uint64_t id = reader.u64();
  const std::uint64_t index = reader.u64();
  const double scale = reader.f64();
  const std::int32_t boxX = reader.i32();
  const std::int32_t boxY = reader.i32();
  const std::int32_t boxWidth = reader.i32();
  const std::int32_t boxHeight = reader.i32();
  const std::int32_t tileSide = reader.i32();
  auto found = documents_.find(id);
  // Every field is read before ok() is checked, since reads past the end return zero; !(scale > 0)
  // also rejects NaN.
  if (!reader.ok() || found == documents_.end() || !(scale > 0) || boxWidth <= 0 || boxHeight <= 0 ||
      boxWidth > largestBoxSide || boxHeight > largestBoxSide || tileSide <= 0) {
    return statusOnly(Status::Failed);
  }
  // Ceiling division: a 1000-pixel side with tile side 256 gives (1000+255)/256 = 4 columns, the
  // last one 232 wide.
  const std::int64_t columns = (boxWidth + tileSide - 1) / tileSide;
  const std::int64_t rows = (boxHeight + tileSide - 1) / tileSide;
  // Each tile is one descriptor, so the tile count is held to the descriptor bound: at side 256 a
  // 2048 by 2048 box is 64 tiles and passes, while 4096 by 2048 is 128 and is refused.
  if (columns * rows > static_cast<std::int64_t>(protocol::largestDescriptorCount) ||
      index >= static_cast<std::uint64_t>(poppler_document_get_n_pages(found->second.get()))) {
    return statusOnly(Status::Failed);
  }
  GObjectPtr<PopplerPage> page(poppler_document_get_page(found->second.get(), static_cast<int>(index)));
  if (!page) return statusOnly(Status::Failed);
  double pageWidth = 0;
  double pageHeight = 0;
  poppler_page_get_size(page.get(), &pageWidth, &pageHeight);

  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> box(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, boxWidth, boxHeight), cairo_surface_destroy);
  if (cairo_surface_status(box.get()) != CAIRO_STATUS_SUCCESS) return statusOnly(Status::Failed);
  {
    // The context lives only in this block, so it is destroyed before the surface's pixels are
    // read.
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(box.get()), cairo_destroy);
    // Translating and then scaling maps page x to x*scale - boxX, so the box's corner becomes
    // surface pixel 0: at scale 2 with boxX 100, page x 50 lands on pixel 0.
    cairo_translate(cr.get(), -double(boxX), -double(boxY));
    cairo_scale(cr.get(), scale, scale);
    // White paper within the page, then the content, as the page is shown.
    cairo_rectangle(cr.get(), 0, 0, pageWidth, pageHeight);
    // The clip keeps the white fill off box pixels outside the page, which stay at the new
    // surface's zeroed contents.
    cairo_clip(cr.get());
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    poppler_page_render(page.get(), cr.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return statusOnly(Status::Failed);
  }
  // The surface is flushed before its data is read directly, as cairo requires after drawing.
  cairo_surface_flush(box.get());
  const unsigned char* pixels = cairo_image_surface_get_data(box.get());
  const int boxStride = cairo_image_surface_get_stride(box.get());

  protocol::Writer out;
  // The tile count is known before cutting, so it goes first; if a tile fails later this writer is
  // dropped and Failed is sent.
  out.u8(static_cast<std::uint8_t>(Status::Ok)).u32(static_cast<std::uint32_t>(columns * rows));
  for (std::int32_t row = 0; row < rows; ++row) {
    for (std::int32_t column = 0; column < columns; ++column) {
      const int x = column * tileSide;
      const int y = row * tileSide;
      // Tiles at the right and bottom edges are cut short so they stay inside the box.
      const int width = std::min(tileSide, boxWidth - x);
      const int height = std::min(tileSide, boxHeight - y);
      // Each tile gets the stride cairo uses for its own width, and this stride is sent for the
      // app to read the mapped pixels.
      const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
      foundation::FileDescriptor file = tileFile(pixels, boxStride, x, y, width, height, stride);
      if (!file) {
        // Tiles already made are dropped, so a Failed answer carries no descriptors.
        tiles.clear();
        return statusOnly(Status::Failed);
      }
      tiles.push_back(std::move(file));
      // Entries follow the same row-major order as the descriptors pushed, so the n-th entry
      // describes the n-th descriptor.
      out.i32(column).i32(row).i32(width).i32(height).i32(stride);
    }
  }
  return std::move(out.bytes());
}

std::string DocumentServer::pageText(protocol::Reader& reader) {
  const std::uint64_t id = reader.u64();
  const std::uint64_t index = reader.u64();
  auto found = documents_.find(id);
  if (!reader.ok() || found == documents_.end() ||
      index >= static_cast<std::uint64_t>(poppler_document_get_n_pages(found->second.get()))) {
    return statusOnly(Status::Failed);
  }
  GObjectPtr<PopplerPage> page(poppler_document_get_page(found->second.get(), static_cast<int>(index)));
  if (!page) return statusOnly(Status::Failed);
  GCharPtr text(poppler_page_get_text(page.get()));
  PopplerRectangle* rawRects = nullptr;
  guint count = 0;
  // Either call failing is answered as a page without text.
  if (!text || !poppler_page_get_text_layout(page.get(), &rawRects, &count)) {
    // g_free accepts null, so rawRects is freed whether or not the layout call filled it.
    g_free(rawRects);
    // A page without text has no layout: an empty answer, not a failure.
    protocol::Writer empty;
    empty.u8(static_cast<std::uint8_t>(Status::Ok)).u32(0);
    return std::move(empty.bytes());
  }
  std::unique_ptr<PopplerRectangle, decltype(&g_free)> rects(rawRects, g_free);
  // One box per character of the text, in the same order.
  protocol::Writer out;
  // The count is written as zero here and replaced at the end, once the loop knows how many glyphs
  // it wrote.
  out.u8(static_cast<std::uint8_t>(Status::Ok)).u32(0);
  std::uint32_t glyphs = 0;
  const gchar* at = text.get();
  // The loop stops when the boxes or the text's characters run out, whichever comes first, so the
  // count sent is the smaller of the two.
  for (guint i = 0; i < count && *at; ++i) {
    const gchar* next = g_utf8_find_next_char(at, nullptr);
    if (!next) next = at + std::strlen(at);
    const PopplerRectangle& r = rects.get()[i];
    // poppler gives two corners; the box is sent as its corner and its size.
    out.string(std::string_view(at, static_cast<std::size_t>(next - at)))
        .f64(r.x1)
        .f64(r.y1)
        .f64(r.x2 - r.x1)
        .f64(r.y2 - r.y1);
    ++glyphs;
    at = next;
    // The bound is checked after each glyph, so a huge page fails as soon as it passes the bound
    // rather than after the whole answer is built.
    if (out.bytes().size() > protocol::largestPayload) return statusOnly(Status::Failed);
  }
  // Offset 1 is just past the Status byte, where the placeholder count sits; the value is copied
  // in native order, as Writer wrote it.
  std::memcpy(out.bytes().data() + 1, &glyphs, sizeof glyphs);
  return std::move(out.bytes());
}

}  // namespace pdfkit::detail
