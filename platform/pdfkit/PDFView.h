#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/pdfkit/PDFDisplay.h"
#include "platform/pdfkit/PageLayout.h"
#include "platform/pdfkit/TileCache.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace pdfkit {

class PDFDocument;
class PDFPage;
class PDFSelection;
namespace detail {
class PageText;
class PagesView;
class TileRequest;
struct Glyph;
struct RenderedTile;
}

// A view that shows a PDFDocument: its first subview is a scroll view
// holding the pages, drawn by poppler at the current scale factor. Main
// thread only, like every view; the document it shows may have been opened
// on another thread. Drawing never waits for the document's worker: tiles
// not rendered yet show as plain paper, are asked for, and are drawn once
// they arrive (through the main queue).
//
// Make it with create(), or, in a subclass, construct it with make_shared
// and then call setUpSubviews() (see ui::View).
class PDFView : public ui::View {
 public:
  // 10000 %: a ceiling that keeps the pixel arithmetic of even the largest
  // page in range, far above what anyone zooms to.
  static constexpr double largestScaleFactor = 100;

  // initWithFrame:
  static std::shared_ptr<PDFView> create(const ui::Rect& frame = ui::Rect::zero());
  explicit PDFView(const ui::Rect& frame);
  ~PDFView() override;

  const std::shared_ptr<PDFDocument>& document() const { return document_; }
  // Shows `document` (null shows nothing) in place of the one shown before,
  // from its first page, at the top; drops the selection.
  void setDocument(std::shared_ptr<PDFDocument> document);

  // False by default. True: the scale follows scaleFactorForSizeToFit on
  // every layout pass and when a document is set.
  bool autoScales() const { return autoScales_; }
  void setAutoScales(bool autoScales);

  // SinglePageContinuous and Vertical by default.
  PDFDisplayMode displayMode() const { return displayMode_; }
  void setDisplayMode(PDFDisplayMode mode);
  PDFDisplayDirection displayDirection() const { return displayDirection_; }
  void setDisplayDirection(PDFDisplayDirection direction);

  // Points on screen per point of page; 1 by default.
  double scaleFactor() const { return scaleFactor_; }
  // Takes `scale` clamped to the limits (a limit of 0 or less imposes
  // none), and never above largestScaleFactor; a scale that is not a
  // positive number is ignored. Keeps the same part of the document at the
  // top left of the view.
  void setScaleFactor(double scale);
  // 0 (no limit) by default. Setting a limit leaves the current scale alone;
  // it holds from the next request.
  double minScaleFactor() const { return minScaleFactor_; }
  void setMinScaleFactor(double scale);
  double maxScaleFactor() const { return maxScaleFactor_; }
  void setMaxScaleFactor(double scale);
  // The scale at which the document fits the view's bounds: in the
  // continuous vertical modes the bounds' width over the widest page's (or
  // pair's) width; in the continuous horizontal ones the height over the
  // tallest; in the single modes the whole current page (or pair). 0
  // without a document or with empty bounds.
  double scaleFactorForSizeToFit() const;

  // Makes `page` the current page and scrolls its top (or, running
  // horizontally, its left edge) to the view's top (left), as far as the
  // scroll range allows. A page of another document is ignored.
  void goToPage(const std::shared_ptr<PDFPage>& page);
  // The current page: the first after setDocument, then the one goToPage
  // went to; null without a document.
  std::shared_ptr<PDFPage> currentPage() const;

  // The selection the user made, or null.
  const std::shared_ptr<PDFSelection>& currentSelection() const { return currentSelection_; }
  // What a selecting drag ends in; a selection on a page of another
  // document is ignored. Null clears.
  void setCurrentSelection(std::shared_ptr<PDFSelection> selection);
  // Removes the current selection and its highlight, if any, and ends the
  // gesture that made it (a text layout that arrives later selects nothing).
  virtual void clearSelection();

  // copy: while there is a selection; select: and selectAll: while a
  // document is shown; any other action as ui::View answers.
  bool canPerformAction(ui::Action action, const ui::Sender& sender) override;
  // copy: puts the selected text on the general clipboard; selectAll:
  // selects the current page's text; select: the word under the last click.
  // Selecting needs the page's text layout, which the worker gives: until
  // it has come, nothing is selected, and a page whose layout failed (its
  // worker died) selects nothing.
  void performAction(ui::Action action, const ui::Sender& sender) override;

  // A click makes the view first responder, so that shortcuts reach it.
  bool acceptsFirstResponder() const override { return true; }

  // Text layouts asked of the worker and not arrived yet. For tests.
  std::size_t pendingTextCount() const { return pendingTexts_.size(); }

  void layoutSubviews() override;

  // Tiles asked of the worker and not arrived yet. For tests, which wait
  // until the view is drawn in full.
  std::size_t pendingTileCount() const { return pendingTiles_.size(); }

 protected:
  // Adds the scroll view and the pages inside it; once, right after the
  // view is owned by a shared_ptr.
  void setUpSubviews();

 private:
  friend class detail::PagesView;

  // A selecting gesture, applied once the page's text layout is at hand.
  struct Gesture {
    enum class Kind { drag, word, all } kind = Kind::drag;
    std::size_t page = 0;
    ui::Point anchor;   // page space: where the press was
    ui::Point current;  // page space: where the drag is now
    bool moved = false;
  };

  // Pointer input from the pages view, in its coordinates. A press on a
  // page clears the selection and starts a drag (a double click selects
  // the word); false when the press is not on a page.
  bool pagesPointerDown(const ui::Event& event);
  void pagesPointerDragged(const ui::Event& event);
  // The page under `point` (pages-view coordinates) and the point in its space.
  std::optional<std::pair<std::size_t, ui::Point>> pageAt(ui::Point point) const;
  ui::Point pagePoint(std::size_t index, ui::Point point) const;
  void applyGesture();
  void showSelection(std::shared_ptr<PDFSelection> selection);
  void requestText(std::size_t index);
  void textArrived(std::uint64_t generation, std::size_t index, std::optional<std::vector<detail::Glyph>> glyphs);
  void resetTexts();

  // Where page `index` lies in the pages view at the current scale.
  ui::Rect scaledPageRect(std::size_t index) const;
  // Places the pages for the current mode, scale and bounds.
  void applyLayout();
  // The offset that puts `rect` (in pages-view coordinates) at the top left,
  // along the display direction only, within the scroll range.
  ui::Point offsetShowing(const ui::Rect& rect) const;
  ui::Point clampedOffset(ui::Point offset) const;
  void relayoutAndRedraw();
  // Draws the pages that lie in the visible part of the pages view.
  void drawPages(cairo_t* cr);
  void drawPage(cairo_t* cr, std::size_t index, const ui::Rect& pageRect, const ui::Rect& visible);
  // Asks the page's worker for the tiles from (firstColumn, firstRow) to
  // (lastColumn, lastRow) at the current scale.
  void requestTiles(std::size_t index, long firstColumn, long firstRow, long lastColumn, long lastRow);
  void tilesArrived(std::uint64_t generation, std::uint64_t number, std::size_t index, long firstColumn,
                    long firstRow, const std::vector<detail::TileKey>& keys,
                    std::optional<std::vector<detail::RenderedTile>> tiles);
  // Forgets the rendered and failed tiles and drops every request (a new
  // document or scale).
  void resetTiles();
  // Drops the requests for tiles that are no longer visible.
  void dropRequestsOutside(const ui::Rect& visible);
  // The part of the pages view the scroll view shows.
  ui::Rect visiblePagesRect() const;

  std::shared_ptr<PDFDocument> document_;
  std::vector<std::shared_ptr<PDFPage>> pages_;
  std::vector<ui::Size> pageSizes_;
  std::size_t currentIndex_ = 0;
  detail::PageLayout layout_;

  bool autoScales_ = false;
  PDFDisplayMode displayMode_ = PDFDisplayMode::SinglePageContinuous;
  PDFDisplayDirection displayDirection_ = PDFDisplayDirection::Vertical;
  double scaleFactor_ = 1;
  double minScaleFactor_ = 0;
  double maxScaleFactor_ = 0;

  std::shared_ptr<PDFSelection> currentSelection_;
  std::optional<Gesture> gesture_;
  // Where the last click was: the page and the point in page space.
  std::optional<std::pair<std::size_t, ui::Point>> lastClick_;
  // Text layouts at hand (a few pages), asked for and failed.
  std::map<std::size_t, std::shared_ptr<const detail::PageText>> texts_;
  std::map<std::size_t, std::shared_ptr<detail::TileRequest>> pendingTexts_;
  std::set<std::size_t> failedTexts_;
  std::uint64_t textGeneration_ = 0;

  std::shared_ptr<ui::ScrollView> scrollView_;
  std::shared_ptr<detail::PagesView> pagesView_;
  detail::TileCache tiles_;
  struct PendingTile {
    std::uint64_t number;  // of the request it is part of
    std::shared_ptr<detail::TileRequest> request;
  };
  std::map<detail::TileKey, PendingTile> pendingTiles_;
  // Tiles whose render failed: plain paper until the document or the scale
  // changes.
  std::set<detail::TileKey> failedTiles_;
  std::uint64_t tileGeneration_ = 0;
  std::uint64_t nextRequestNumber_ = 1;
};

}  // namespace pdfkit
