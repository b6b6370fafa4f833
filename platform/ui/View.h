#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/LayoutAnchor.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Responder.h"

namespace ui {

class GraphicsContext;
class ViewController;
class Window;

// The autoresizing mask's bits: what stretches when the superview's bounds
// change size.
struct AutoresizingMask {
  static constexpr unsigned none = 0;
  static constexpr unsigned flexibleLeftMargin = 1;
  static constexpr unsigned flexibleWidth = 2;
  static constexpr unsigned flexibleRightMargin = 4;
  static constexpr unsigned flexibleTopMargin = 8;
  static constexpr unsigned flexibleHeight = 16;
  static constexpr unsigned flexibleBottomMargin = 32;
};

// A rectangle of the UI: it has a frame in its superview, owns its subviews
// (ordered back to front) and lays them out and draws them. Main thread only.
//
// Views live in shared_ptrs: make them with create() (or std::make_shared of
// a subclass). A view holds its subviews strongly and its superview weakly.
// A subclass's constructor takes the frame (initWithFrame:) and does plain
// initialisation only; building its subview tree needs the view to be owned
// already, so a subclass does that in its own create() after construction.
class View : public Responder {
 public:
  // A value for intrinsicContentSize meaning "no natural size on this axis".
  static constexpr double noIntrinsicMetric = -1;

  static std::shared_ptr<View> create(const Rect& frame = Rect::zero());
  explicit View(const Rect& frame);
  ~View() override;

  // The rectangle the view fills, in its superview's coordinates.
  Rect frame() const { return frame_; }
  void setFrame(const Rect& frame);
  // The view's own coordinate space: origin (its scroll position) and size.
  Rect bounds() const { return Rect(boundsOrigin_, frame_.size); }
  // A new size keeps the center where it is.
  void setBounds(const Rect& bounds);
  // The middle of the frame, in the superview's coordinates.
  Point center() const { return Point{frame_.midX(), frame_.midY()}; }
  void setCenter(Point center);

  // Back to front, the order they are drawn in.
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  // The window at the root of this view's tree, or null.
  std::shared_ptr<Window> window() const;
  // Adds `view` in front of the other subviews, taking it from its former
  // superview first. Adding a view to itself or to one of its descendants is
  // refused (nothing changes). This view must already be owned by a shared_ptr.
  void addSubview(std::shared_ptr<View> view);
  // Nothing when the view has no superview.
  void removeFromSuperview();
  // True for the view itself too.
  bool isDescendantOf(const View& ancestor) const;

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  // Null (the default) draws no background.
  const std::shared_ptr<const Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<const Color> color);

  // AutoresizingMask bits; 0 by default.
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask);
  // True by default: the view is placed by its frame and its autoresizing
  // mask. False: its constraints place it, and its mask is not applied.
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates);

  // Asks for a layout pass of this view at the end of the loop turn.
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Whether this view or a descendant needs a layout pass.
  bool subtreeNeedsLayout() const { return needsLayout_ || subtreeNeedsLayout_; }
  // Runs the pending layout passes of this view and its descendants now,
  // top-down.
  void layoutIfNeeded();
  // Places the subviews. The base places the subviews that constraints
  // govern; an override calls it first and may then set frames itself.
  virtual void layoutSubviews();

  // Asks for the view's window to be drawn again after this loop turn.
  void setNeedsDisplay();
  // Draws the view's content over its background colour and under its
  // subviews. `rect` is the bounds. The base draws nothing.
  virtual void draw(GraphicsContext& context, const Rect& rect);
  // Draws over the subviews (a scroll view's indicators). The base draws
  // nothing.
  virtual void drawOverSubviews(GraphicsContext& context, const Rect& rect);

  // The size the view would like, noIntrinsicMetric on an axis without one.
  // A constrained view without a width or height from its constraints takes
  // it from here (else it keeps its current one).
  virtual Size intrinsicContentSize() const;
  // Call when intrinsicContentSize changes: the superview lays out again.
  void invalidateIntrinsicContentSize();

  // Anchors for constraints. The view must be owned by a shared_ptr.
  LayoutXAxisAnchor leadingAnchor() const { return {selfWeak(), LayoutAttribute::leading}; }
  LayoutXAxisAnchor trailingAnchor() const { return {selfWeak(), LayoutAttribute::trailing}; }
  LayoutXAxisAnchor centerXAnchor() const { return {selfWeak(), LayoutAttribute::centerX}; }
  LayoutYAxisAnchor topAnchor() const { return {selfWeak(), LayoutAttribute::top}; }
  LayoutYAxisAnchor bottomAnchor() const { return {selfWeak(), LayoutAttribute::bottom}; }
  LayoutYAxisAnchor centerYAnchor() const { return {selfWeak(), LayoutAttribute::centerY}; }
  LayoutDimension widthAnchor() const { return {selfWeak(), LayoutAttribute::width}; }
  LayoutDimension heightAnchor() const { return {selfWeak(), LayoutAttribute::height}; }
  // The active constraints this view holds (those whose nearest common
  // ancestor it is).
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }

  // The view controller whose view this is, else the superview.
  std::shared_ptr<Responder> nextResponder() const override;
  // The view controller whose view this is, or null.
  std::shared_ptr<ViewController> viewController() const { return viewController_.lock(); }

  // The deepest visible view under `point` (in this view's coordinates):
  // null when this view is hidden or the point lies outside its bounds,
  // so a view outside its superview's bounds is never hit. Later subviews
  // (those in front) are tried first.
  virtual std::shared_ptr<View> hitTest(Point point);

  // Converts a point in this view's coordinates to `view`'s (both in one
  // tree; a null `view` means the root of this view's tree).
  Point convertPoint(Point point, const View* view) const;

 protected:
  // Converts the location into the next view's coordinates (through a view
  // controller to the view's superview).
  Event eventForNextResponder(const Event& event, const Responder& next) const override;

 private:
  friend class ViewController;
  friend class LayoutConstraint;

  std::weak_ptr<View> selfWeak() const;
  void placeConstrainedSubviews();
  void deactivateConstraintsLeavingSubtree();

  void resizeSubviews(Size oldSize);
  void markNeedsDisplay();
  void markSubtreeNeedsLayout();

  Rect frame_;
  Point boundsOrigin_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<View> superview_;
  std::weak_ptr<ViewController> viewController_;
  std::shared_ptr<const Color> backgroundColor_;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  unsigned autoresizingMask_ = AutoresizingMask::none;
  bool hidden_ = false;
  bool translatesMask_ = true;
  bool needsLayout_ = true;
  bool subtreeNeedsLayout_ = true;
};

}  // namespace ui
