#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace ui {

// The indicator's styles, with the platform's values.
enum class ActivityIndicatorViewStyle : int {
  medium = 100,  // 20 x 20
  large = 101,   // 37 x 37
};

// A spinner that shows that work is under way. Its frame starts at the
// style's size; its intrinsic size is that size, so centring constraints
// alone place it. Drawn as a still wheel of spokes. Main thread only.
class ActivityIndicatorView : public View {
 public:
  // initWithActivityIndicatorStyle:. A value that is not a known style
  // draws as medium.
  static std::shared_ptr<ActivityIndicatorView> create(ActivityIndicatorViewStyle style);
  explicit ActivityIndicatorView(ActivityIndicatorViewStyle style);

  ActivityIndicatorViewStyle style() const { return style_; }
  static Size sizeOf(ActivityIndicatorViewStyle style);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  // True by default. While true the indicator is hidden exactly while it is
  // stopped; setting it updates `hidden` at once. While false, starting and
  // stopping leave `hidden` alone.
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  // The spokes' colour; the style's grey by default.
  const std::shared_ptr<const Color>& color() const { return color_; }
  void setColor(std::shared_ptr<const Color> color);

  Size intrinsicContentSize() const override;
  void draw(GraphicsContext& context, const Rect& rect) override;

 private:
  ActivityIndicatorViewStyle style_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
  std::shared_ptr<const Color> color_;
};

}  // namespace ui
