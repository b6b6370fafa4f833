#include "platform/pdfkit/PDFView.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Thread.h"
#include "platform/pdfkit/PDFDocument.h"
#include "platform/pdfkit/PDFPage.h"
#include "platform/pdfkit/PDFSelection.h"
#include "platform/pdfkit/PagesView.h"

namespace pdfkit {

namespace {

// Pages are rendered and cached in square tiles of this many pixels.
constexpr long tileSize = 256;
// Pixels of rendered tiles kept per view.
constexpr std::size_t tileBudgetBytes = std::size_t{64} << 20;

bool intersects(const ui::Rect& a, const ui::Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace

std::shared_ptr<PDFView> PDFView::create(const ui::Rect& frame) {
  auto view = std::make_shared<PDFView>(frame);
  view->setUpSubviews();
  return view;
}

PDFView::PDFView(const ui::Rect& frame) : View(frame), tiles_(tileBudgetBytes) {
  setBackgroundColor(ui::Color::create(0.6, 0.6, 0.6, 1));
}

PDFView::~PDFView() = default;

void PDFView::setUpSubviews() {
  VELMO_ASSERT_MAIN_THREAD();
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
      pageSizes_.push_back(page ? ui::Size{page->width(), page->height()} : ui::Size{});
      pages_.push_back(std::move(page));
    }
  }
  currentIndex_ = 0;
  currentSelection_.reset();
  tiles_.clear();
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
  if (scrollView_ && !pages_.empty()) scrollView_->setContentOffset(offsetShowing(scaledPageRect(currentIndex_)));
  setNeedsDisplay();
}

void PDFView::setScaleFactor(double scale) {
  VELMO_ASSERT_MAIN_THREAD();
  if (!std::isfinite(scale) || scale <= 0) return;
  if (maxScaleFactor_ > 0) scale = std::min(scale, maxScaleFactor_);
  if (minScaleFactor_ > 0) scale = std::max(scale, minScaleFactor_);
  scale = std::min(scale, largestScaleFactor);
  if (scale == scaleFactor_) return;
  // The document point at the view's top left stays there.
  ui::Point anchor{0, 0};
  if (scrollView_) {
    const ui::Point offset = scrollView_->contentOffset();
    const ui::Point origin = pagesView_->frame().origin;
    anchor = ui::Point{(offset.x - origin.x) / scaleFactor_, (offset.y - origin.y) / scaleFactor_};
  }
  scaleFactor_ = scale;
  tiles_.clear();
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
  return detail::sizeToFitScale(pageSizes_, displayMode_, displayDirection_, currentIndex_, bounds().size);
}

void PDFView::goToPage(const std::shared_ptr<PDFPage>& page) {
  VELMO_ASSERT_MAIN_THREAD();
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
  if (selection && (!document_ || !selection->page() || selection->page()->document() != document_)) return;
  currentSelection_ = std::move(selection);
  setNeedsDisplay();
}

void PDFView::clearSelection() {
  VELMO_ASSERT_MAIN_THREAD();
  if (!currentSelection_) return;
  currentSelection_.reset();
  setNeedsDisplay();
}

bool PDFView::canPerformAction(ui::Action action, const ui::Sender& sender) {
  VELMO_ASSERT_MAIN_THREAD();
  if (action == ui::Action::copy()) return currentSelection_ != nullptr;
  if (action == ui::Action::select() || action == ui::Action::selectAll()) return document_ != nullptr;
  return View::canPerformAction(action, sender);
}

void PDFView::layoutSubviews() {
  View::layoutSubviews();
  if (scrollView_) scrollView_->setFrame(ui::Rect(ui::Point{0, 0}, bounds().size));
  if (autoScales_) setScaleFactor(scaleFactorForSizeToFit());
  applyLayout();
}

ui::Rect PDFView::scaledPageRect(std::size_t index) const {
  const ui::Rect& rect = layout_.pageRects.at(index);
  // Whole-pixel origins keep tiles crisp and page tops exactly where
  // goToPage puts them.
  return ui::Rect(std::round(rect.minX() * scaleFactor_), std::round(rect.minY() * scaleFactor_),
                  rect.width() * scaleFactor_, rect.height() * scaleFactor_);
}

void PDFView::applyLayout() {
  layout_ = detail::layoutPages(pageSizes_, displayMode_, displayDirection_, currentIndex_);
  if (!scrollView_) return;
  const ui::Size visible = scrollView_->bounds().size;
  const ui::Size content{std::ceil(layout_.contentSize.width * scaleFactor_),
                         std::ceil(layout_.contentSize.height * scaleFactor_)};
  // Centred across the direction of travel when narrower than the view.
  double x = 0;
  double y = 0;
  if (detail::isContinuous(displayMode_) && displayDirection_ == PDFDisplayDirection::Horizontal) {
    y = std::max(0.0, std::floor((visible.height - content.height) / 2));
  } else {
    x = std::max(0.0, std::floor((visible.width - content.width) / 2));
  }
  pagesView_->setFrame(ui::Rect(x, y, content.width, content.height));
  scrollView_->setContentSize(ui::Size{content.width + 2 * x, content.height + 2 * y});
  scrollView_->setContentOffset(clampedOffset(scrollView_->contentOffset()));
}

ui::Point PDFView::clampedOffset(ui::Point offset) const {
  const ui::Size content = scrollView_->contentSize();
  const ui::Size visible = scrollView_->bounds().size;
  return ui::Point{std::clamp(offset.x, 0.0, std::max(0.0, content.width - visible.width)),
                   std::clamp(offset.y, 0.0, std::max(0.0, content.height - visible.height))};
}

ui::Point PDFView::offsetShowing(const ui::Rect& rect) const {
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

void PDFView::drawPages(cairo_t* cr) {
  if (!document_) return;
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  const ui::Rect visible(x0, y0, x1 - x0, y1 - y0);
  if (visible.isEmpty()) return;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (!pages_[i] || layout_.pageRects[i].isEmpty()) continue;
    const ui::Rect rect = scaledPageRect(i);
    if (intersects(rect, visible)) drawPage(cr, i, rect, visible);
  }
}

void PDFView::drawPage(cairo_t* cr, std::size_t index, const ui::Rect& pageRect, const ui::Rect& visible) {
  const PDFPage& page = *pages_[index];
  const long width = static_cast<long>(std::ceil(pageRect.width()));
  const long height = static_cast<long>(std::ceil(pageRect.height()));
  // The visible part in the page's own pixels, as whole tiles.
  const double left = std::max(0.0, visible.minX() - pageRect.minX());
  const double top = std::max(0.0, visible.minY() - pageRect.minY());
  const double right = std::min(double(width), visible.maxX() - pageRect.minX());
  const double bottom = std::min(double(height), visible.maxY() - pageRect.minY());
  if (right <= left || bottom <= top) return;
  const long firstColumn = static_cast<long>(left) / tileSize;
  const long lastColumn = (static_cast<long>(std::ceil(right)) - 1) / tileSize;
  const long firstRow = static_cast<long>(top) / tileSize;
  const long lastRow = (static_cast<long>(std::ceil(bottom)) - 1) / tileSize;

  auto tileWidth = [&](long column) { return static_cast<int>(std::min(tileSize, width - column * tileSize)); };
  auto tileHeight = [&](long row) { return static_cast<int>(std::min(tileSize, height - row * tileSize)); };

  struct Slot {
    long column, row;
    detail::SurfacePtr tile;
  };
  std::vector<Slot> slots;
  long missingLeft = lastColumn + 1, missingRight = -1, missingTop = lastRow + 1, missingBottom = -1;
  for (long row = firstRow; row <= lastRow; ++row) {
    for (long column = firstColumn; column <= lastColumn; ++column) {
      slots.push_back({column, row, tiles_.find(detail::TileKey{index, scaleFactor_, column, row})});
      if (slots.back().tile) continue;
      missingLeft = std::min(missingLeft, column);
      missingRight = std::max(missingRight, column);
      missingTop = std::min(missingTop, row);
      missingBottom = std::max(missingBottom, row);
    }
  }

  // Tiles not rendered yet are rendered together, in one poppler pass over
  // the box that holds them, and then cut from it.
  if (missingRight >= 0) {
    const long boxX = missingLeft * tileSize;
    const long boxY = missingTop * tileSize;
    const long boxWidth = (missingRight - missingLeft) * tileSize + tileWidth(missingRight);
    const long boxHeight = (missingBottom - missingTop) * tileSize + tileHeight(missingBottom);
    detail::SurfacePtr box = detail::makeImageSurface(static_cast<int>(boxWidth), static_cast<int>(boxHeight));
    if (box) {
      {
        detail::ContextPtr context = detail::makeContext(box.get());
        cairo_translate(context.get(), -double(boxX), -double(boxY));
        cairo_scale(context.get(), scaleFactor_, scaleFactor_);
        page.draw(context.get());
      }
      cairo_surface_flush(box.get());
    }
    for (Slot& slot : slots) {
      if (slot.tile || !box) continue;
      slot.tile = detail::makeImageSurface(tileWidth(slot.column), tileHeight(slot.row));
      if (!slot.tile) continue;
      {
        detail::ContextPtr context = detail::makeContext(slot.tile.get());
        cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(context.get(), box.get(), double(boxX - slot.column * tileSize),
                                 double(boxY - slot.row * tileSize));
        cairo_paint(context.get());
      }
      cairo_surface_flush(slot.tile.get());
      tiles_.insert(detail::TileKey{index, scaleFactor_, slot.column, slot.row}, slot.tile);
    }
  }

  for (const Slot& slot : slots) {
    if (!slot.tile) continue;
    cairo_set_source_surface(cr, slot.tile.get(), pageRect.minX() + double(slot.column * tileSize),
                             pageRect.minY() + double(slot.row * tileSize));
    cairo_paint(cr);
  }

  if (currentSelection_ && currentSelection_->page() == pages_[index]) {
    const ui::Rect& selected = currentSelection_->bounds();
    cairo_rectangle(cr, pageRect.minX() + selected.minX() * scaleFactor_,
                    pageRect.minY() + selected.minY() * scaleFactor_, selected.width() * scaleFactor_,
                    selected.height() * scaleFactor_);
    cairo_set_source_rgba(cr, 0.2, 0.45, 1, 0.35);
    cairo_fill(cr);
  }
}

}  // namespace pdfkit
