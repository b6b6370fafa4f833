/*
 * Implements a spinner view. startAnimating and stopAnimating set animating_ and, while
 * hidesWhenStopped_ holds, flip `hidden` to match. setHidesWhenStopped touches `hidden` only while
 * the view is stopped. draw paints a still wheel of eight spokes with cairo, fading behind the
 * leading spoke; nothing actually turns.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/dispatch/Thread.h"
#include "platform/ui/GraphicsContext.h"

namespace ui {

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::create(ActivityIndicatorViewStyle style) {
  return std::make_shared<ActivityIndicatorView>(style);
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect(Point{}, sizeOf(style))), style_(style), color_(Color::create(0.56, 0.56, 0.58, 1)) {
  // Stopped, and so hidden while hidesWhenStopped holds.
  setHidden(true);
}

Size ActivityIndicatorView::sizeOf(ActivityIndicatorViewStyle style) {
  // Any style other than large, including unknown values, gets 20 x 20.
  return style == ActivityIndicatorViewStyle::large ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::startAnimating() {
  VELMO_ASSERT_MAIN_THREAD();
  animating_ = true;
  if (hidesWhenStopped_) setHidden(false);
  setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
  VELMO_ASSERT_MAIN_THREAD();
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  VELMO_ASSERT_MAIN_THREAD();
  hidesWhenStopped_ = hides;
  // While animating, `hidden` is left as is. For example, setting false while stopped shows the
  // view.
  if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::setColor(std::shared_ptr<const Color> color) {
  VELMO_ASSERT_MAIN_THREAD();
  color_ = std::move(color);
  setNeedsDisplay();
}

Size ActivityIndicatorView::intrinsicContentSize() const { return sizeOf(style_); }

void ActivityIndicatorView::draw(GraphicsContext& context, const Rect& rect) {
  // A null colour draws nothing.
  if (!color_) return;
  constexpr int spokes = 8;
  // The shorter side sets the radius. For a 20 x 20 rect: radius 10, line width max(2, 2.2) = 2.2,
  // spokes running from 4.5 to 8.9.
  const double radius = std::min(rect.width(), rect.height()) / 2;
  const double lineWidth = std::max(2.0, radius * 0.22);
  cairo_t* cr = context.cairo();
  // Saving and restoring keep the translation and line settings from leaking into the caller's
  // context.
  cairo_save(cr);
  cairo_translate(cr, rect.midX(), rect.midY());
  cairo_set_line_width(cr, lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < spokes; ++i) {
    // Fading tail behind the leading spoke, as a spinner's still frame.
    const double fade = 0.25 + 0.75 * (spokes - i) / spokes;
    // Spoke 0 points straight up, since cairo's y axis grows downward. Each later spoke steps a
    // further 45 degrees back.
    const double angle = -std::numbers::pi / 2 - i * 2 * std::numbers::pi / spokes;
    const double inner = radius * 0.45, outer = radius - lineWidth / 2;
    cairo_set_source_rgba(cr, color_->red(), color_->green(), color_->blue(), color_->alpha() * fade);
    cairo_move_to(cr, inner * std::cos(angle), inner * std::sin(angle));
    cairo_line_to(cr, outer * std::cos(angle), outer * std::sin(angle));
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace ui
