/*
 * Shows a PDFDocument's pages in a scroll view, drawn from 256-pixel tiles that the document's
 * worker renders in the background, and lets the user select and copy text. setDocument collects
 * each page and its size; applyLayout places the pages in points and sizes the pages view at the
 * current scale; drawPages paints cached tiles, paints paper where tiles are missing, and batches
 * the missing ones into requests. Worker answers for tiles and for page text hop to the main queue
 * and are matched by a generation number, so answers made before a reset are dropped. Selection
 * gestures wait for their page's text and are applied again when it arrives.
 */
#include "platform/pdfkit/PDFView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Thread.h"
#include "platform/pdfkit/PDFDocument.h"
#include "platform/pdfkit/PDFPage.h"
#include "platform/pdfkit/PDFSelection.h"
#include "platform/pdfkit/PageText.h"
#include "platform/pdfkit/PagesView.h"
#include "platform/ui/Clipboard.h"
#include "platform/pdfkit/WorkerPool.h"

namespace pdfkit {

namespace {

// Pages are rendered and cached in square tiles of this many pixels.
constexpr long tileSize = 256;
// Bytes of rendered tiles kept mapped per view.
constexpr std::size_t tileBudgetBytes = std::size_t{64} << 20;
// Tiles asked for in one request at most (each comes as a descriptor).
constexpr long tilesPerRequest = 48;
// Pages whose text layout is kept at once.
constexpr std::size_t textLayoutsKept = 8;

// Strict comparisons: rectangles that only share an edge do not intersect.
bool intersects(const ui::Rect& a, const ui::Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace

// Subviews are set up after construction because the pages view needs shared_from_this, which a
// constructor cannot use.
std::shared_ptr<PDFView> PDFView::create(const ui::Rect& frame) {
  auto view = std::make_shared<PDFView>(frame);
  view->setUpSubviews();
  return view;
}

PDFView::PDFView(const ui::Rect& frame) : View(frame), tiles_(tileBudgetBytes) {
  setBackgroundColor(ui::Color::create(0.6, 0.6, 0.6, 1));
  // A view is made before its document is asked for: a worker starting now
  // is ready when the document has come (it goes again if none comes).
  detail::WorkerPool::shared().prepare();
}

PDFView::~PDFView() {
  // Cancels outstanding work; answers already queued find the weak pointer expired and are
  // dropped.
  for (auto& [key, pending] : pendingTiles_) pending.request->cancel();
  for (auto& [index, request] : pendingTexts_) request->cancel();
}

void PDFView::setUpSubviews() {
  VELMO_ASSERT_MAIN_THREAD();
  // Runs once; later calls do nothing.
  if (scrollView_) return;
  scrollView_ = ui::ScrollView::create(ui::Rect(ui::Point{0, 0}, bounds().size));
  scrollView_->setAutoresizingMask(ui::AutoresizingMask::flexibleWidth | ui::AutoresizingMask::flexibleHeight);
  pagesView_ = std::make_shared<detail::PagesView>(std::static_pointer_cast<PDFView>(shared_from_this()));
  scrollView_->addSubview(pagesView_);
  addSubview(scrollView_);
  applyLayout();
}

void PDFView::setDocument(std::shared_ptr<PDFDocument> document) {
  VELMO_ASSERT_MAIN_THREAD();
  document_ = std::move(document);
  pages_.clear();
  pageSizes_.clear();
  if (document_) {
    for (std::size_t i = 0; i < document_->pageCount(); ++i) {
      auto page = document_->pageAtIndex(i);
      // A page that cannot be loaded keeps its slot with an empty size, and pageAt and drawPages
      // skip it.
      pageSizes_.push_back(page ? ui::Size{page->width(), page->height()} : ui::Size{});
      pages_.push_back(std::move(page));
    }
  }
  currentIndex_ = 0;
  currentSelection_.reset();
  gesture_.reset();
  lastClick_.reset();
  // Both resets bump their generation, so answers for the previous document are ignored.
  resetTexts();
  resetTiles();
  // The scale is chosen before the layout below, so the layout is made at the fitting scale.
  if (autoScales_) setScaleFactor(scaleFactorForSizeToFit());
  applyLayout();
  if (scrollView_) scrollView_->setContentOffset(ui::Point{0, 0});
  setNeedsDisplay();
}

void PDFView::setAutoScales(bool autoScales) {
  VELMO_ASSERT_MAIN_THREAD();
  autoScales_ = autoScales;
  if (autoScales_) setScaleFactor(scaleFactorForSizeToFit());
}

void PDFView::setDisplayMode(PDFDisplayMode mode) {
  VELMO_ASSERT_MAIN_THREAD();
  // Values outside the four modes are ignored, and so is the current mode, which avoids a relayout
  // that would move the scroll position.
  if (static_cast<int>(mode) < 0 || static_cast<int>(mode) > 3 || mode == displayMode_) return;
  displayMode_ = mode;
  relayoutAndRedraw();
}

void PDFView::setDisplayDirection(PDFDisplayDirection direction) {
  VELMO_ASSERT_MAIN_THREAD();
  if (static_cast<int>(direction) < 0 || static_cast<int>(direction) > 1 || direction == displayDirection_) return;
  displayDirection_ = direction;
  relayoutAndRedraw();
}

void PDFView::relayoutAndRedraw() {
  applyLayout();
  // After any relayout the current page is scrolled back into view.
  if (scrollView_ && !pages_.empty()) scrollView_->setContentOffset(offsetShowing(scaledPageRect(currentIndex_)));
  setNeedsDisplay();
}

void PDFView::setScaleFactor(double scale) {
  VELMO_ASSERT_MAIN_THREAD();
  if (!std::isfinite(scale) || scale <= 0) return;
  // A limit of 0 or less means none; the minimum is applied last, so it wins when it exceeds the
  // maximum, and the fixed largest scale caps both.
  if (maxScaleFactor_ > 0) scale = std::min(scale, maxScaleFactor_);
  if (minScaleFactor_ > 0) scale = std::max(scale, minScaleFactor_);
  scale = std::min(scale, largestScaleFactor);
  // Leaving an unchanged scale here keeps the tile cache intact.
  if (scale == scaleFactor_) return;
  // The document point at the view's top left stays there.
  ui::Point anchor{0, 0};
  if (scrollView_) {
    const ui::Point offset = scrollView_->contentOffset();
    const ui::Point origin = pagesView_->frame().origin;
    // The anchor is in points: offset.y 1000 with origin 0 at scale 2 is point 500, which at scale
    // 4 becomes offset 2000.
    anchor = ui::Point{(offset.x - origin.x) / scaleFactor_, (offset.y - origin.y) / scaleFactor_};
  }
  scaleFactor_ = scale;
  // Tiles of the old scale are freed and their requests cancelled.
  resetTiles();
  applyLayout();
  if (scrollView_) {
    const ui::Point origin = pagesView_->frame().origin;
    scrollView_->setContentOffset(clampedOffset(ui::Point{origin.x + anchor.x * scale, origin.y + anchor.y * scale}));
  }
  setNeedsDisplay();
}

void PDFView::setMinScaleFactor(double scale) {
  VELMO_ASSERT_MAIN_THREAD();
  minScaleFactor_ = scale;
}

void PDFView::setMaxScaleFactor(double scale) {
  VELMO_ASSERT_MAIN_THREAD();
  maxScaleFactor_ = scale;
}

double PDFView::scaleFactorForSizeToFit() const {
  VELMO_ASSERT_MAIN_THREAD();
  if (!document_) return 0;
  // 0 without a document, which setScaleFactor rejects, so the scale stays as it is.
  return detail::sizeToFitScale(pageSizes_, displayMode_, displayDirection_, currentIndex_, bounds().size);
}

void PDFView::goToPage(const std::shared_ptr<PDFPage>& page) {
  VELMO_ASSERT_MAIN_THREAD();
  // The page must belong to the shown document; anything else is ignored.
  if (!page || !document_ || page->document() != document_ || page->index() >= pages_.size()) return;
  currentIndex_ = page->index();
  relayoutAndRedraw();
}

std::shared_ptr<PDFPage> PDFView::currentPage() const {
  VELMO_ASSERT_MAIN_THREAD();
  return currentIndex_ < pages_.size() ? pages_[currentIndex_] : nullptr;
}

void PDFView::setCurrentSelection(std::shared_ptr<PDFSelection> selection) {
  VELMO_ASSERT_MAIN_THREAD();
  // A selection of another document is ignored; null clears the selection.
  if (selection && (!document_ || !selection->page() || selection->page()->document() != document_)) return;
  gesture_.reset();
  currentSelection_ = std::move(selection);
  setNeedsDisplay();
}

void PDFView::clearSelection() {
  VELMO_ASSERT_MAIN_THREAD();
  gesture_.reset();
  if (!currentSelection_) return;
  currentSelection_.reset();
  setNeedsDisplay();
}

void PDFView::performAction(ui::Action action, const ui::Sender& sender) {
  VELMO_ASSERT_MAIN_THREAD();
  if (action == ui::Action::copy()) {
    if (currentSelection_ && !currentSelection_->string().empty() &&
        !ui::Clipboard::general().setText(currentSelection_->string())) {
      std::fprintf(stderr, "PDFView: the clipboard refused the copied text\n");
    }
  } else if (action == ui::Action::selectAll()) {
    if (currentIndex_ >= pages_.size() || !pages_[currentIndex_]) return;
    // Select all covers only the current page.
    gesture_ = Gesture{Gesture::Kind::all, currentIndex_, {}, {}, false};
    applyGesture();
  } else if (action == ui::Action::select()) {
    if (!lastClick_) return;
    // The last click point is the place to select a word at.
    gesture_ = Gesture{Gesture::Kind::word, lastClick_->first, lastClick_->second, lastClick_->second, false};
    applyGesture();
  } else {
    View::performAction(action, sender);
  }
}

std::optional<std::pair<std::size_t, ui::Point>> PDFView::pageAt(ui::Point point) const {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (!pages_[i] || layout_.pageRects[i].isEmpty()) continue;
    const ui::Rect rect = scaledPageRect(i);
    // Half-open bounds; the first page in order that contains the point wins.
    if (point.x >= rect.minX() && point.x < rect.maxX() && point.y >= rect.minY() && point.y < rect.maxY()) {
      return std::pair{i, pagePoint(i, point)};
    }
  }
  return std::nullopt;
}

ui::Point PDFView::pagePoint(std::size_t index, ui::Point point) const {
  const ui::Rect rect = scaledPageRect(index);
  // The inverse of scaledPageRect; the result may lie outside the page while a drag leaves it.
  return ui::Point{(point.x - rect.minX()) / scaleFactor_, (point.y - rect.minY()) / scaleFactor_};
}

bool PDFView::pagesPointerDown(const ui::Event& event) {
  VELMO_ASSERT_MAIN_THREAD();
  auto hit = pageAt(event.location);
  if (!hit) return false;
  clearSelection();
  lastClick_ = hit;
  // A double click selects a word; a single click starts a drag, which selects nothing until the
  // pointer moves.
  const auto kind = event.clickCount >= 2 ? Gesture::Kind::word : Gesture::Kind::drag;
  gesture_ = Gesture{kind, hit->first, hit->second, hit->second, false};
  applyGesture();
  return true;
}

void PDFView::pagesPointerDragged(const ui::Event& event) {
  VELMO_ASSERT_MAIN_THREAD();
  if (!gesture_ || gesture_->kind != Gesture::Kind::drag || gesture_->page >= pages_.size()) return;
  // The point stays relative to the page the drag started on, even when the pointer is over
  // another page.
  const ui::Point at = pagePoint(gesture_->page, event.location);
  if (at == gesture_->current) return;
  gesture_->current = at;
  gesture_->moved = true;
  applyGesture();
}

void PDFView::showSelection(std::shared_ptr<PDFSelection> selection) {
  // Comparing pointers keeps an unchanged selection from causing a redraw.
  if (selection == currentSelection_) return;
  currentSelection_ = std::move(selection);
  setNeedsDisplay();
}

void PDFView::applyGesture() {
  if (!gesture_ || gesture_->page >= pages_.size() || !pages_[gesture_->page]) return;
  const Gesture& gesture = *gesture_;
  if (gesture.kind == Gesture::Kind::drag && !gesture.moved) return;  // a plain click selects nothing
  auto found = texts_.find(gesture.page);
  if (found == texts_.end()) {
    // Only requested here; textArrived runs applyGesture again when this page's text comes.
    requestText(gesture.page);
    return;
  }
  const detail::PageText& text = *found->second;
  const auto& page = pages_[gesture.page];
  switch (gesture.kind) {
    case Gesture::Kind::drag: {
      auto from = text.glyphNear(gesture.anchor);
      auto to = text.glyphNear(gesture.current);
      if (!from || !to) return;
      // Ordering the two glyphs makes a backward drag select the same span as a forward one.
      showSelection(text.select(page, std::min(*from, *to), std::max(*from, *to)));
      break;
    }
    case Gesture::Kind::word: {
      auto glyph = text.glyphAt(gesture.anchor);
      auto word = glyph ? text.wordAround(*glyph) : std::nullopt;
      showSelection(word ? text.select(page, word->first, word->second) : nullptr);
      break;
    }
    case Gesture::Kind::all:
      // The empty check keeps glyphCount() - 1 from wrapping round.
      showSelection(text.isEmpty() ? nullptr : text.select(page, 0, text.glyphCount() - 1));
      break;
  }
}

void PDFView::requestText(std::size_t index) {
  // At most one request per page at a time, and a page whose text failed is not asked for again
  // until resetTexts.
  if (pendingTexts_.count(index) || failedTexts_.count(index) || !pages_[index]) return;
  std::weak_ptr<PDFView> weak = std::static_pointer_cast<PDFView>(shared_from_this());
  auto request = pages_[index]->remoteDocument()->pageText(
      index, [weak, generation = textGeneration_, index](std::optional<std::vector<detail::Glyph>> glyphs) {
        // State is touched only on the main queue.
        dispatch::async(dispatch::mainQueue(), [=, glyphs = std::move(glyphs)]() mutable {
          if (auto view = weak.lock()) view->textArrived(generation, index, std::move(glyphs));
        });
      });
  pendingTexts_.emplace(index, std::move(request));
}

void PDFView::textArrived(std::uint64_t generation, std::size_t index,
                          std::optional<std::vector<detail::Glyph>> glyphs) {
  VELMO_ASSERT_MAIN_THREAD();
  if (generation != textGeneration_) return;
  pendingTexts_.erase(index);
  if (!glyphs) {
    failedTexts_.insert(index);
    return;
  }
  // Evicts from the front, skipping the page of the gesture in progress, whose text every drag
  // step needs.
  while (texts_.size() >= textLayoutsKept) {
    auto victim = texts_.begin();
    if (gesture_ && victim->first == gesture_->page) ++victim;
    texts_.erase(victim);
  }
  texts_[index] = std::make_shared<const detail::PageText>(std::move(*glyphs));
  if (gesture_ && gesture_->page == index) applyGesture();
}

void PDFView::resetTexts() {
  for (auto& [index, request] : pendingTexts_) request->cancel();
  pendingTexts_.clear();
  texts_.clear();
  failedTexts_.clear();
  // Answers already on their way carry the old generation and are dropped.
  ++textGeneration_;
}

bool PDFView::canPerformAction(ui::Action action, const ui::Sender& sender) {
  VELMO_ASSERT_MAIN_THREAD();
  if (action == ui::Action::copy()) return currentSelection_ != nullptr;
  // Select and select all need a document; copy needs a selection.
  if (action == ui::Action::select() || action == ui::Action::selectAll()) return document_ != nullptr;
  return View::canPerformAction(action, sender);
}

void PDFView::layoutSubviews() {
  View::layoutSubviews();
  if (scrollView_) scrollView_->setFrame(ui::Rect(ui::Point{0, 0}, bounds().size));
  // A new size can change the fitting scale, which is set before the layout is applied.
  if (autoScales_) setScaleFactor(scaleFactorForSizeToFit());
  applyLayout();
}

ui::Rect PDFView::scaledPageRect(std::size_t index) const {
  // at() throws for an index outside the layout.
  const ui::Rect& rect = layout_.pageRects.at(index);
  // Whole-pixel origins keep tiles crisp and page tops exactly where
  // goToPage puts them.
  return ui::Rect(std::round(rect.minX() * scaleFactor_), std::round(rect.minY() * scaleFactor_),
                  rect.width() * scaleFactor_, rect.height() * scaleFactor_);
}

void PDFView::applyLayout() {
  // The layout is in points; the content size is scaled and rounded up to whole pixels.
  layout_ = detail::layoutPages(pageSizes_, displayMode_, displayDirection_, currentIndex_);
  if (!scrollView_) return;
  const ui::Size visible = scrollView_->bounds().size;
  const ui::Size content{std::ceil(layout_.contentSize.width * scaleFactor_),
                         std::ceil(layout_.contentSize.height * scaleFactor_)};
  // Centred across the direction of travel when narrower than the view.
  double x = 0;
  double y = 0;
  // Centred across travel: a 600-pixel-wide content in an 800-pixel view gets x = 100.
  if (detail::isContinuous(displayMode_) && displayDirection_ == PDFDisplayDirection::Horizontal) {
    y = std::max(0.0, std::floor((visible.height - content.height) / 2));
  } else {
    x = std::max(0.0, std::floor((visible.width - content.width) / 2));
  }
  pagesView_->setFrame(ui::Rect(x, y, content.width, content.height));
  // Twice the margin, so the space shows on both sides and scrolling cannot push the pages
  // off-centre.
  scrollView_->setContentSize(ui::Size{content.width + 2 * x, content.height + 2 * y});
  // The content may have shrunk, so the old offset is pulled back into range.
  scrollView_->setContentOffset(clampedOffset(scrollView_->contentOffset()));
}

ui::Point PDFView::clampedOffset(ui::Point offset) const {
  const ui::Size content = scrollView_->contentSize();
  const ui::Size visible = scrollView_->bounds().size;
  // When the content is smaller than the view the only offset is 0.
  return ui::Point{std::clamp(offset.x, 0.0, std::max(0.0, content.width - visible.width)),
                   std::clamp(offset.y, 0.0, std::max(0.0, content.height - visible.height))};
}

ui::Point PDFView::offsetShowing(const ui::Rect& rect) const {
  // In non-continuous modes the target is always the origin.
  if (!detail::isContinuous(displayMode_)) return ui::Point{0, 0};
  const ui::Point origin = pagesView_->frame().origin;
  ui::Point offset = scrollView_->contentOffset();
  if (displayDirection_ == PDFDisplayDirection::Vertical) {
    offset.y = origin.y + rect.minY();
  } else {
    offset.x = origin.x + rect.minX();
  }
  return clampedOffset(offset);
}

void PDFView::resetTiles() {
  tiles_.clear();
  failedTiles_.clear();
  for (auto& [key, pending] : pendingTiles_) pending.request->cancel();
  pendingTiles_.clear();
  // The generation bump makes tile answers already queued be dropped.
  ++tileGeneration_;
}

ui::Rect PDFView::visiblePagesRect() const {
  if (!scrollView_) return ui::Rect::zero();
  const ui::Point offset = scrollView_->contentOffset();
  const ui::Point origin = pagesView_->frame().origin;
  // The scroll view's visible area in the pages view's coordinates, where scaledPageRect places
  // pages.
  return ui::Rect(offset.x - origin.x, offset.y - origin.y, scrollView_->bounds().size.width,
                  scrollView_->bounds().size.height);
}

void PDFView::drawPages(cairo_t* cr) {
  if (!document_) return;
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  // The clip extents are in the same coordinates as scaledPageRect.
  const ui::Rect visible(x0, y0, x1 - x0, y1 - y0);
  if (visible.isEmpty()) return;
  // Uses the whole visible area rather than the clip, so a partial redraw does not cancel tiles
  // still on screen.
  dropRequestsOutside(visiblePagesRect());
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (!pages_[i] || layout_.pageRects[i].isEmpty()) continue;
    const ui::Rect rect = scaledPageRect(i);
    if (intersects(rect, visible)) drawPage(cr, i, rect, visible);
  }
}

void PDFView::dropRequestsOutside(const ui::Rect& visible) {
  std::vector<std::shared_ptr<detail::TileRequest>> unwanted;
  for (auto it = pendingTiles_.begin(); it != pendingTiles_.end();) {
    const ui::Rect page = scaledPageRect(it->first.page);
    // Every tile is taken as full size here, even a partial one at the page's edge.
    const ui::Rect tile(page.minX() + double(it->first.column * tileSize),
                        page.minY() + double(it->first.row * tileSize), double(tileSize), double(tileSize));
    if (intersects(tile, visible)) {
      ++it;
    } else {
      unwanted.push_back(it->second.request);
      it = pendingTiles_.erase(it);
    }
  }
  // A request goes only when none of its tiles is wanted any more.
  std::set<std::shared_ptr<detail::TileRequest>> wanted;
  for (auto& [key, pending] : pendingTiles_) wanted.insert(pending.request);
  for (auto& request : unwanted) {
    if (!wanted.count(request)) request->cancel();
  }
}

void PDFView::drawPage(cairo_t* cr, std::size_t index, const ui::Rect& pageRect, const ui::Rect& visible) {
  const long width = static_cast<long>(std::ceil(pageRect.width()));
  const long height = static_cast<long>(std::ceil(pageRect.height()));
  // The visible part in the page's own pixels, as whole tiles.
  const double left = std::max(0.0, visible.minX() - pageRect.minX());
  const double top = std::max(0.0, visible.minY() - pageRect.minY());
  const double right = std::min(double(width), visible.maxX() - pageRect.minX());
  const double bottom = std::min(double(height), visible.maxY() - pageRect.minY());
  if (right <= left || bottom <= top) return;
  // Visible pixels 300 to 700 give columns 300 / 256 = 1 through (700 - 1) / 256 = 2.
  const long firstColumn = static_cast<long>(left) / tileSize;
  const long lastColumn = (static_cast<long>(std::ceil(right)) - 1) / tileSize;
  const long firstRow = static_cast<long>(top) / tileSize;
  const long lastRow = (static_cast<long>(std::ceil(bottom)) - 1) / tileSize;

  // Edge tiles are partial: on a 600-pixel-wide page column 2 is 600 - 512 = 88 pixels wide.
  auto tileWidth = [&](long column) { return static_cast<double>(std::min(tileSize, width - column * tileSize)); };
  auto tileHeight = [&](long row) { return static_cast<double>(std::min(tileSize, height - row * tileSize)); };

  // Tiles at hand are drawn, the others are paper for now; those not yet
  // asked for are asked for together, one box per run of rows.
  long missingLeft = lastColumn + 1, missingRight = -1, missingTop = lastRow + 1, missingBottom = -1;
  for (long row = firstRow; row <= lastRow; ++row) {
    for (long column = firstColumn; column <= lastColumn; ++column) {
      const detail::TileKey key{index, scaleFactor_, column, row};
      const double x = pageRect.minX() + double(column * tileSize);
      const double y = pageRect.minY() + double(row * tileSize);
      if (detail::SurfacePtr tile = tiles_.find(key)) {
        cairo_set_source_surface(cr, tile.get(), x, y);
        cairo_paint(cr);
        continue;
      }
      cairo_rectangle(cr, x, y, tileWidth(column), tileHeight(row));
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_fill(cr);
      // Failed and pending tiles are already paper and are not asked for again.
      if (failedTiles_.count(key) || pendingTiles_.count(key)) continue;
      missingLeft = std::min(missingLeft, column);
      missingRight = std::max(missingRight, column);
      missingTop = std::min(missingTop, row);
      missingBottom = std::max(missingBottom, row);
    }
  }
  if (missingRight >= 0) {
    const long columns = missingRight - missingLeft + 1;
    // With 5 columns a request spans 48 / 5 = 9 rows, 45 tiles; with more than 48 columns each row
    // is its own request.
    const long rowsPerRequest = std::max(1L, tilesPerRequest / columns);
    for (long row = missingTop; row <= missingBottom; row += rowsPerRequest) {
      requestTiles(index, missingLeft, row, missingRight, std::min(missingBottom, row + rowsPerRequest - 1));
    }
  }

  // The highlight is painted over the tiles, in page points scaled to pixels.
  if (currentSelection_ && currentSelection_->page() == pages_[index]) {
    for (const ui::Rect& selected : currentSelection_->rects()) {
      cairo_rectangle(cr, pageRect.minX() + selected.minX() * scaleFactor_,
                      pageRect.minY() + selected.minY() * scaleFactor_, selected.width() * scaleFactor_,
                      selected.height() * scaleFactor_);
    }
    cairo_set_source_rgba(cr, 0.2, 0.45, 1, 0.35);
    cairo_fill(cr);
  }
}

void PDFView::requestTiles(std::size_t index, long firstColumn, long firstRow, long lastColumn, long lastRow) {
  const ui::Rect pageRect = scaledPageRect(index);
  const long width = static_cast<long>(std::ceil(pageRect.width()));
  const long height = static_cast<long>(std::ceil(pageRect.height()));
  detail::TileArea area;
  area.page = index;
  area.scale = scaleFactor_;
  area.x = firstColumn * tileSize;
  area.y = firstRow * tileSize;
  // Clamped to the page's pixel size, so the box's last column and row can be partial tiles.
  area.width = std::min(width, (lastColumn + 1) * tileSize) - area.x;
  area.height = std::min(height, (lastRow + 1) * tileSize) - area.y;
  area.tileSide = tileSize;
  std::vector<detail::TileKey> keys;
  for (long row = firstRow; row <= lastRow; ++row) {
    for (long column = firstColumn; column <= lastColumn; ++column) {
      detail::TileKey key{index, scaleFactor_, column, row};
      // Only tiles not cached, failed or pending are taken, so no tile is asked for twice.
      if (!tiles_.find(key) && !failedTiles_.count(key) && !pendingTiles_.count(key)) keys.push_back(key);
    }
  }
  if (keys.empty()) return;
  // The number tells this request's answer from a later request for the same tiles.
  const std::uint64_t number = nextRequestNumber_++;
  std::weak_ptr<PDFView> weak = std::static_pointer_cast<PDFView>(shared_from_this());
  auto request = pages_[index]->remoteDocument()->render(
      area, [weak, generation = tileGeneration_, number, index, firstColumn, firstRow,
             keys](std::optional<std::vector<detail::RenderedTile>> tiles) {
        dispatch::async(dispatch::mainQueue(), [=, tiles = std::move(tiles)]() mutable {
          if (auto view = weak.lock()) view->tilesArrived(generation, number, index, firstColumn, firstRow, keys, std::move(tiles));
        });
      });
  // Every wanted tile points at the one shared request, which dropRequestsOutside uses to decide
  // cancellation.
  for (const auto& key : keys) pendingTiles_.emplace(key, PendingTile{number, request});
}

void PDFView::tilesArrived(std::uint64_t generation, std::uint64_t number, std::size_t index, long firstColumn,
                           long firstRow, const std::vector<detail::TileKey>& keys,
                           std::optional<std::vector<detail::RenderedTile>> tiles) {
  VELMO_ASSERT_MAIN_THREAD();
  if (generation != tileGeneration_) return;
  bool stillWanted = false;
  for (const auto& key : keys) {
    auto found = pendingTiles_.find(key);
    // A tile that is no longer pending, or that a newer request now owns, is not touched by this
    // answer.
    if (found == pendingTiles_.end() || found->second.number != number) continue;
    pendingTiles_.erase(found);
    stillWanted = true;
    // A failed render stays paper; it is not asked for again at this scale.
    if (!tiles) failedTiles_.insert(key);
  }
  // When every tile of this request was dropped meanwhile, the rendered images are discarded.
  if (!tiles || !stillWanted) return;
  for (auto& tile : *tiles) {
    // Tile positions are relative to the request's first column and row; the scale has not
    // changed, because any scale change bumps the generation.
    tiles_.insert(detail::TileKey{index, scaleFactor_, firstColumn + tile.column, firstRow + tile.row},
                  std::move(tile.surface));
  }
  setNeedsDisplay();
}

}  // namespace pdfkit
