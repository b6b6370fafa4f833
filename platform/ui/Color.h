#pragma once

#include <memory>

namespace ui {

// An RGBA colour, components from 0 to 1 (values outside are clamped when
// drawn). Immutable and shared; any thread.
class Color {
 public:
  // initWithRed:green:blue:alpha:
  Color(double red, double green, double blue, double alpha)
      : red_(red), green_(green), blue_(blue), alpha_(alpha) {}
  static std::shared_ptr<const Color> create(double red, double green, double blue, double alpha) {
    return std::make_shared<const Color>(red, green, blue, alpha);
  }

  static std::shared_ptr<const Color> white() { return create(1, 1, 1, 1); }
  static std::shared_ptr<const Color> black() { return create(0, 0, 0, 1); }
  static std::shared_ptr<const Color> clear() { return create(0, 0, 0, 0); }

  double red() const { return red_; }
  double green() const { return green_; }
  double blue() const { return blue_; }
  double alpha() const { return alpha_; }

  friend bool operator==(const Color&, const Color&) = default;

 private:
  double red_, green_, blue_, alpha_;
};

}  // namespace ui
