#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace ui {

// A view whose content (its subviews) may be larger than itself; the
// content offset is the bounds origin. Scroll indicators are drawn over the
// content, on an axis where the content is larger than the view, while
// shown. A wheel scrolls it, and so does a drag that starts on the scroll
// view itself (not on its content's views), within the content. Main
// thread only.
class ScrollView : public View {
 public:
  static std::shared_ptr<ScrollView> create(const Rect& frame = Rect::zero());
  explicit ScrollView(const Rect& frame);

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point offset);

  // True by default.
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool shows);
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool shows);

  // Where each indicator would be drawn, in bounds coordinates; an empty
  // rectangle when it is not drawn.
  Rect horizontalIndicatorRect() const;
  Rect verticalIndicatorRect() const;

  void drawOverSubviews(GraphicsContext& context, const Rect& rect) override;

  // Moves the content by (dx, dy) points, within the scroll range.
  void scrollBy(double dx, double dy);
  void scrollWheel(const Event& event) override;
  void pointerDown(const Event& event) override;
  void pointerDragged(const Event& event) override;

 private:
  // The last drag location in the frame's coordinates (which do not move as
  // the content scrolls).
  Point dragFrom_;
  Size contentSize_;
  bool showsHorizontal_ = true;
  bool showsVertical_ = true;
};

}  // namespace ui
