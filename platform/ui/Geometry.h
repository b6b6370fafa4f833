/*
 * Plain value types for points, sizes and rectangles, with memberwise equality and stream output;
 * Rect derives its edges, centres and emptiness from origin and size.
 */
#pragma once

#include <ostream>

namespace ui {

// Points, sizes and rectangles in points (1 point draws as 1 pixel). Plain
// values; any thread.

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Point origin, Size size) : origin(origin), size(size) {}
  constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

  // Origin 0, 0 and size 0 by 0.
  static constexpr Rect zero() { return Rect(); }

  constexpr double minX() const { return origin.x; }
  // Midpoints add half the size to the origin: Rect(10, 20, 30, 40) gives midX 25 and midY 40.
  constexpr double midX() const { return origin.x + size.width / 2; }
  constexpr double maxX() const { return origin.x + size.width; }
  constexpr double minY() const { return origin.y; }
  constexpr double midY() const { return origin.y + size.height / 2; }
  constexpr double maxY() const { return origin.y + size.height; }
  constexpr double width() const { return size.width; }
  constexpr double height() const { return size.height; }
  // Zero or negative width or height counts as empty, as with a 5 by 0 rectangle; sides are not
  // normalised, so a negative width also puts maxX below minX.
  constexpr bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

  friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr Rect RectZero = Rect::zero();

inline std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << ", " << p.y << ")"; }
inline std::ostream& operator<<(std::ostream& out, const Size& s) { return out << s.width << "x" << s.height; }
// Prints a rectangle as {(1, 2) 3x4}.
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "{" << r.origin << " " << r.size << "}";
}

}  // namespace ui
