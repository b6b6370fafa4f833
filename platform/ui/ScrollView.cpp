/*
 * Scrolls by moving the bounds origin, which is the content offset. setContentOffset goes through
 * setBounds, scrollBy clamps the offset to the content range, and both the wheel and a drag feed
 * scrollBy. track() places the indicators in bounds coordinates, and they are painted after the
 * subviews, so they stay put on screen over the scrolled content.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>

#include "platform/dispatch/Thread.h"
#include "platform/ui/GraphicsContext.h"

namespace ui {
namespace {

constexpr double kThickness = 3;
constexpr double kInset = 2;
constexpr double kMinimumLength = 7;

// Position and length of an indicator along one axis of `visible` points
// showing `content` points from `offset`.
std::pair<double, double> track(double visible, double content, double offset) {
  // Leaves the inset at each end and the crossing indicator's thickness at the far end, keeping
  // the corner clear. Example: visible 100, content 400 and offset 150 give room 93, length 23.25
  // and travel 300, and at is 0.5 × 69.75 = 34.875, so the indicator starts at 36.875.
  const double room = visible - 2 * kInset - kThickness;
  // Taking the smaller of the minimum and room keeps clamp's lower bound from passing its upper
  // bound on small views.
  const double length = std::clamp(room * visible / content, std::min(kMinimumLength, room), room);
  const double travel = std::max(0.0, content - visible);
  const double at = travel > 0 ? std::clamp(offset / travel, 0.0, 1.0) * (room - length) : 0;
  return {kInset + at, length};
}

}  // namespace

std::shared_ptr<ScrollView> ScrollView::create(const Rect& frame) { return std::make_shared<ScrollView>(frame); }

ScrollView::ScrollView(const Rect& frame) : View(frame) {}

void ScrollView::setContentSize(Size size) {
  contentSize_ = size;
  setNeedsDisplay();
}

void ScrollView::setContentOffset(Point offset) {
  VELMO_ASSERT_MAIN_THREAD();
  setBounds(Rect(offset, bounds().size));
}

void ScrollView::setShowsHorizontalScrollIndicator(bool shows) {
  showsHorizontal_ = shows;
  setNeedsDisplay();  // checks the thread
}

void ScrollView::setShowsVerticalScrollIndicator(bool shows) {
  showsVertical_ = shows;
  setNeedsDisplay();
}

Rect ScrollView::horizontalIndicatorRect() const {
  const Rect b = bounds();
  if (!showsHorizontal_ || contentSize_.width <= b.width() || b.isEmpty()) return Rect::zero();
  // The offset is added back because the rectangle is in bounds coordinates, while track gives a
  // place relative to the visible area.
  auto [at, length] = track(b.width(), contentSize_.width, b.minX());
  return Rect(b.minX() + at, b.maxY() - kInset - kThickness, length, kThickness);
}

Rect ScrollView::verticalIndicatorRect() const {
  const Rect b = bounds();
  if (!showsVertical_ || contentSize_.height <= b.height() || b.isEmpty()) return Rect::zero();
  auto [at, length] = track(b.height(), contentSize_.height, b.minY());
  return Rect(b.maxX() - kInset - kThickness, b.minY() + at, kThickness, length);
}

void ScrollView::scrollBy(double dx, double dy) {
  VELMO_ASSERT_MAIN_THREAD();
  const Rect b = bounds();
  const double maxX = std::max(0.0, contentSize_.width - b.width());
  const double maxY = std::max(0.0, contentSize_.height - b.height());
  // Example: content 400 wide in a view 100 wide allows offsets 0 to 300, so 280 + 50 stops at
  // 300. Content no larger than the view pins the offset at 0.
  const Point offset{std::clamp(b.minX() + dx, 0.0, maxX), std::clamp(b.minY() + dy, 0.0, maxY)};
  if (offset != b.origin) setContentOffset(offset);
}

void ScrollView::scrollWheel(const Event& event) { scrollBy(event.deltaX, event.deltaY); }

void ScrollView::pointerDown(const Event& event) {
  // Subtracting the bounds origin gives frame coordinates, so the next drag step is not skewed by
  // the scroll it causes.
  dragFrom_ = Point{event.location.x - bounds().minX(), event.location.y - bounds().minY()};
}

void ScrollView::pointerDragged(const Event& event) {
  const Point at{event.location.x - bounds().minX(), event.location.y - bounds().minY()};
  // Moving the pointer 10 points right gives dx = -10, so the content follows the pointer.
  scrollBy(dragFrom_.x - at.x, dragFrom_.y - at.y);
  dragFrom_ = at;
}

void ScrollView::drawOverSubviews(GraphicsContext& context, const Rect&) {
  const Color indicator(0, 0, 0, 0.45);
  for (const Rect& rect : {horizontalIndicatorRect(), verticalIndicatorRect()}) {
    if (!rect.isEmpty()) context.fillRect(rect, indicator);
  }
}

}  // namespace ui
