/*
 * Keeps a tree of views, each owning its subviews and holding its superview weakly, with a frame
 * in the superview's coordinates and a bounds origin that shifts what it shows. Layout uses two
 * flags: needsLayout_ for the view itself, and subtreeNeedsLayout_, which spreads up to the
 * ancestors so that layoutIfNeeded() from the top descends only along flagged paths. A display
 * request only sets the root Window's needsDisplay_. A change of frame size runs autoresizing on
 * the subviews before asking for layout, and hitTest and convertPoint move points between views
 * using frame and bounds origins.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/Thread.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

std::shared_ptr<View> View::create(const Rect& frame) { return std::make_shared<View>(frame); }

View::View(const Rect& frame) : frame_(frame) { VELMO_ASSERT_MAIN_THREAD(); }

View::~View() {
  // Subviews that outlive their superview (someone else holds them) are left
  // without one.
  for (auto& subview : subviews_) subview->superview_.reset();
}

void View::setFrame(const Rect& frame) {
  VELMO_ASSERT_MAIN_THREAD();
  // An unchanged frame requests nothing, and a pure move skips autoresizing and layout and only
  // asks for a redraw.
  if (frame == frame_) return;
  const Size oldSize = frame_.size;
  frame_ = frame;
  if (oldSize != frame.size) {
    resizeSubviews(oldSize);
    setNeedsLayout();
  }
  if (auto superview = superview_.lock()) superview->markNeedsDisplay();
  markNeedsDisplay();
}

void View::setBounds(const Rect& bounds) {
  VELMO_ASSERT_MAIN_THREAD();
  // The center stays where it was: frame (0, 0, 100, 50) given a bounds size of 200 × 50 becomes
  // (-50, 0, 200, 50).
  const Point middle = center();
  boundsOrigin_ = bounds.origin;
  setFrame(Rect(middle.x - bounds.size.width / 2, middle.y - bounds.size.height / 2, bounds.size.width,
                bounds.size.height));
  // Needed when only the origin changes, since setFrame then returns early and asks for no redraw.
  markNeedsDisplay();
}

void View::setCenter(Point center) {
  setFrame(Rect(center.x - frame_.size.width / 2, center.y - frame_.size.height / 2, frame_.size.width,
                frame_.size.height));
}

std::shared_ptr<Window> View::window() const {
  const View* root = this;
  while (auto superview = root->superview_.lock()) root = superview.get();
  // A tree whose root is not a Window has no window.
  if (!dynamic_cast<const Window*>(root)) return nullptr;
  return std::static_pointer_cast<Window>(std::const_pointer_cast<Responder>(root->shared_from_this()));
}

void View::addSubview(std::shared_ptr<View> view) {
  VELMO_ASSERT_MAIN_THREAD();
  // Adding a view to itself or to one of its own descendants would make a cycle, so the call is
  // ignored.
  if (!view || isDescendantOf(*view)) return;
  // weak_from_this().lock() gives null, rather than throwing, when this view is not owned by a
  // shared_ptr.
  auto self = std::static_pointer_cast<View>(weak_from_this().lock());
  if (!self) {
    std::fprintf(stderr, "ui::View::addSubview: the superview is not owned by a shared_ptr yet; "
                         "build subview trees after construction (in create())\n");
    std::abort();
  }
  // Being last in the list puts it first in hitTest's reverse search.
  if (view->superview_.lock() == self) {
    // Already ours: move it to the front.
    std::erase(subviews_, view);
  } else {
    view->removeFromSuperview();
  }
  view->superview_ = self;
  subviews_.push_back(view);
  // Pending layout inside the moved subtree is flagged again up the new chain of ancestors, which
  // would otherwise never learn of it.
  if (view->subtreeNeedsLayout_ || view->needsLayout_) view->markSubtreeNeedsLayout();
  setNeedsLayout();
  markNeedsDisplay();
}

void View::removeFromSuperview() {
  VELMO_ASSERT_MAIN_THREAD();
  auto superview = superview_.lock();
  if (!superview) return;
  auto self = std::static_pointer_cast<View>(shared_from_this());  // outlives the erase
  deactivateConstraintsLeavingSubtree();
  std::erase(superview->subviews_, self);
  superview_.reset();
  superview->setNeedsLayout();
  superview->markNeedsDisplay();
}

bool View::isDescendantOf(const View& ancestor) const {
  for (const View* view = this; view;) {
    if (view == &ancestor) return true;
    auto superview = view->superview_.lock();
    view = superview.get();
  }
  return false;
}

void View::setHidden(bool hidden) {
  VELMO_ASSERT_MAIN_THREAD();
  if (hidden == hidden_) return;
  hidden_ = hidden;
  if (auto superview = superview_.lock()) superview->markNeedsDisplay();
  markNeedsDisplay();
}

void View::setBackgroundColor(std::shared_ptr<const Color> color) {
  VELMO_ASSERT_MAIN_THREAD();
  backgroundColor_ = std::move(color);
  markNeedsDisplay();
}

void View::setAutoresizingMask(unsigned mask) {
  VELMO_ASSERT_MAIN_THREAD();
  autoresizingMask_ = mask;
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
  VELMO_ASSERT_MAIN_THREAD();
  translatesMask_ = translates;
  if (auto superview = superview_.lock()) superview->setNeedsLayout();
}

void View::setNeedsLayout() {
  VELMO_ASSERT_MAIN_THREAD();
  needsLayout_ = true;
  markSubtreeNeedsLayout();
}

void View::markSubtreeNeedsLayout() {
  subtreeNeedsLayout_ = true;
  // The walk stops at the first ancestor already flagged, since the ancestors of a flagged view
  // are flagged too.
  for (auto view = superview_.lock(); view && !view->subtreeNeedsLayout_; view = view->superview_.lock()) {
    view->subtreeNeedsLayout_ = true;
  }
}

void View::layoutIfNeeded() {
  VELMO_ASSERT_MAIN_THREAD();
  if (!subtreeNeedsLayout_ && !needsLayout_) return;
  // Keeps this view alive if its layout removes it from its superview.
  auto keep = shared_from_this();
  // Cleared before layoutSubviews(), so a request made during it flags the view again and the next
  // round of UpdateCycle picks it up.
  subtreeNeedsLayout_ = false;
  if (needsLayout_) {
    needsLayout_ = false;
    layoutSubviews();
  }
  auto subviews = subviews_;  // layoutSubviews of a child may change the list
  for (auto& subview : subviews) subview->layoutIfNeeded();
}

void View::layoutSubviews() {
  VELMO_ASSERT_MAIN_THREAD();
  placeConstrainedSubviews();
}

void View::setNeedsDisplay() {
  VELMO_ASSERT_MAIN_THREAD();
  markNeedsDisplay();
}

void View::markNeedsDisplay() {
  View* root = this;
  while (auto superview = root->superview_.lock()) root = superview.get();
  // A view outside any window drops the request.
  if (auto* window = dynamic_cast<Window*>(root)) window->needsDisplay_ = true;
}

void View::draw(GraphicsContext&, const Rect&) {}

void View::drawOverSubviews(GraphicsContext&, const Rect&) {}

Size View::intrinsicContentSize() const { return Size{noIntrinsicMetric, noIntrinsicMetric}; }

void View::invalidateIntrinsicContentSize() {
  VELMO_ASSERT_MAIN_THREAD();
  if (auto superview = superview_.lock()) superview->setNeedsLayout();
}

std::weak_ptr<View> View::selfWeak() const {
  return std::static_pointer_cast<View>(std::const_pointer_cast<Responder>(weak_from_this().lock()));
}

std::shared_ptr<Responder> View::nextResponder() const {
  // A view controller, when set, comes before the superview in the responder chain.
  if (auto controller = viewController_.lock()) return controller;
  return superview_.lock();
}

void View::resizeSubviews(Size oldSize) {
  // Each axis shares the change among its flexible parts (left margin,
  // width, right margin) in proportion to their sizes, or evenly when all
  // of them are zero.
  auto share = [](double delta, double margin1, double length, double margin2, bool flex1, bool flexLength,
                  bool flex2, double& outOrigin, double& outLength) {
    const int count = int(flex1) + int(flexLength) + int(flex2);
    if (count == 0 || delta == 0) return;
    // Example: width 100 grows to 200 for a subview at x 10, width 30 and right margin 60, with
    // flexible width and right margin. The total is 90, the width grows by 33.33, and the right
    // margin takes the other 66.67, since only the left margin's share moves the origin.
    const double total = (flex1 ? margin1 : 0) + (flexLength ? length : 0) + (flex2 ? margin2 : 0);
    auto part = [&](bool flex, double size) {
      if (!flex) return 0.0;
      // When every flexible part is zero the change is split evenly: 30 over three parts gives 10
      // each.
      return total > 0 ? delta * size / total : delta / count;
    };
    outOrigin += part(flex1, margin1);
    outLength += part(flexLength, length);
  };
  const Size newSize = frame_.size;
  for (auto& subview : subviews_) {
    const unsigned mask = subview->autoresizingMask_;
    // Only views that translate their mask and have a flexible part are resized here.
    if (!subview->translatesMask_ || mask == AutoresizingMask::none) continue;
    Rect frame = subview->frame_;
    Rect resized = frame;
    share(newSize.width - oldSize.width, frame.minX(), frame.width(), oldSize.width - frame.maxX(),
          mask & AutoresizingMask::flexibleLeftMargin, mask & AutoresizingMask::flexibleWidth,
          mask & AutoresizingMask::flexibleRightMargin, resized.origin.x, resized.size.width);
    share(newSize.height - oldSize.height, frame.minY(), frame.height(), oldSize.height - frame.maxY(),
          mask & AutoresizingMask::flexibleTopMargin, mask & AutoresizingMask::flexibleHeight,
          mask & AutoresizingMask::flexibleBottomMargin, resized.origin.y, resized.size.height);
    // setFrame resizes this subview's own subviews in turn when its size changes.
    subview->setFrame(resized);
  }
}

std::shared_ptr<View> View::hitTest(Point point) {
  VELMO_ASSERT_MAIN_THREAD();
  if (hidden_) return nullptr;
  const Rect b = bounds();
  // The test is half-open, so a point on the max edge misses.
  if (point.x < b.minX() || point.x >= b.maxX() || point.y < b.minY() || point.y >= b.maxY()) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const View& sub = **it;
    // Into the subview's bounds coordinates: with frame origin (20, 30) and bounds origin (0,
    // 100), (25, 40) becomes (5, 110).
    const Point inSub{point.x - sub.frame_.origin.x + sub.boundsOrigin_.x,
                      point.y - sub.frame_.origin.y + sub.boundsOrigin_.y};
    if (auto hit = (*it)->hitTest(inSub)) return hit;
  }
  // No subview holds the point, so this view is the hit.
  return std::static_pointer_cast<View>(shared_from_this());
}

Event View::eventForNextResponder(const Event& event, const Responder& next) const {
  Event moved = event;
  const auto* view = dynamic_cast<const View*>(&next);
  auto superview = superview_.lock();
  if (!view) view = superview.get();  // a view controller hands the event to the superview unchanged
  if (view) moved.location = convertPoint(event.location, view);
  return moved;
}

Point View::convertPoint(Point point, const View* view) const {
  // Up to the root, then down to `view`.
  for (const View* at = this; at;) {
    // Stops as soon as `view` is this view or one of its ancestors.
    if (at == view) return point;
    auto superview = at->superview_.lock();
    if (!superview) break;
    // One step up, from a view's bounds coordinates to its superview's.
    point = Point{point.x - at->boundsOrigin_.x + at->frame_.origin.x, point.y - at->boundsOrigin_.y + at->frame_.origin.y};
    at = superview.get();
  }
  // A null view means the root's coordinates.
  if (!view) return point;
  std::vector<const View*> chain;
  for (const View* at = view; at;) {
    chain.push_back(at);
    auto superview = at->superview_.lock();
    at = superview.get();
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!(*it)->superview_.lock()) continue;  // the root: its coordinates are the shared ones
    // One step down, the reverse of the step up.
    point = Point{point.x - (*it)->frame_.origin.x + (*it)->boundsOrigin_.x,
                  point.y - (*it)->frame_.origin.y + (*it)->boundsOrigin_.y};
  }
  return point;
}

}  // namespace ui
