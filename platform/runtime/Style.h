#pragma once

#include <optional>

#include "platform/ui/Geometry.h"

namespace runtime {

// A length of the `style` prop: points, or a percentage of the parent's size
// on the same axis.
struct Dimension {
  double value = 0;
  bool percent = false;

  double resolve(double parentLength) const { return percent ? parentLength * value / 100 : value; }
  friend bool operator==(const Dimension&, const Dimension&) = default;
};

// The base view's `style` prop. Absent left and top are 0; absent sizes fill
// the parent from the view's origin to the parent's far edge.
struct Style {
  std::optional<Dimension> left;
  std::optional<Dimension> top;
  std::optional<Dimension> width;
  std::optional<Dimension> height;

  friend bool operator==(const Style&, const Style&) = default;
};

// The frame a view with `style` takes in a parent whose bounds have `parent`
// size. Negative sizes become 0. Any thread.
ui::Rect frameForStyle(const Style& style, ui::Size parent);

}  // namespace runtime
