#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace ui {

// A view whose content (its subviews) may be larger than itself; the
// content offset is the bounds origin. Scroll indicators are drawn over the
// content, on an axis where the content is larger than the view, while
// shown. No gestures. Main thread only.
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

 private:
  Size contentSize_;
  bool showsHorizontal_ = true;
  bool showsVertical_ = true;
};

}  // namespace ui
