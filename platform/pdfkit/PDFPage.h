#pragma once

#include <cairo.h>

#include <cstddef>
#include <memory>

namespace pdfkit {

namespace detail {
class RemoteDocument;
}
class PDFDocument;

// One page of a PDFDocument, made by PDFDocument::pageAtIndex. Immutable;
// every operation may be called from any thread.
class PDFPage {
 public:
  // The document this page belongs to; null once that document is gone.
  std::shared_ptr<const PDFDocument> document() const { return document_.lock(); }
  std::size_t index() const { return index_; }

  // The page's size in points: its crop box, with the page's rotation
  // applied (a landscape page rotated by 90 degrees is portrait). 0 by 0
  // for a page whose size is not a sane number of points (more than a
  // million, or not positive): such a page draws nothing.
  double width() const { return width_; }
  double height() const { return height_; }

  // Paints the page into `cr` in page space: one unit is one point, the
  // origin is the page's top-left corner as shown (rotation applied). White
  // paper first, then the content; what lies outside the page, or outside
  // the context's clip, is left alone. Blocks while the document's worker
  // renders the part in the clip (at the context's scale); a render that
  // fails leaves plain paper. Not on the main thread: a PDFView draws
  // without waiting.
  void draw(cairo_t* cr) const;

  // The document in its worker. Internal to the PDF layer.
  const std::shared_ptr<detail::RemoteDocument>& remoteDocument() const { return remote_; }

  PDFPage(std::weak_ptr<const PDFDocument> document, std::shared_ptr<detail::RemoteDocument> remote,
          std::size_t index, double width, double height);
  PDFPage(const PDFPage&) = delete;
  PDFPage& operator=(const PDFPage&) = delete;

 private:
  std::weak_ptr<const PDFDocument> document_;
  std::shared_ptr<detail::RemoteDocument> remote_;
  std::size_t index_;
  double width_;
  double height_;
};

}  // namespace pdfkit
