/*
 * Computes a view's frame from its style, treating absent left and top as 0 and absent sizes as
 * the rest of the parent's size.
 */
#include "platform/runtime/Style.h"

#include <algorithm>

namespace runtime {

ui::Rect frameForStyle(const Style& style, ui::Size parent) {
  const double x = style.left ? style.left->resolve(parent.width) : 0;
  const double y = style.top ? style.top->resolve(parent.height) : 0;
  const double width = style.width ? style.width->resolve(parent.width) : parent.width - x;
  const double height = style.height ? style.height->resolve(parent.height) : parent.height - y;
  // Example: left 30 and no width in a parent 100 wide give x 30 and width 70, and left 120 gives
  // width 0.
  return ui::Rect(x, y, std::max(0.0, width), std::max(0.0, height));
}

}  // namespace runtime
