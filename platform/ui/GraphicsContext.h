#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

// cairo's own declaration, so that this header does not need cairo's.
typedef struct _cairo cairo_t;

namespace ui {

// Where a view draws: a cairo context whose user space is the view's bounds
// coordinates (origin at bounds.origin, 1 unit = 1 point), already clipped to
// the bounds. Lives only for one draw call. Main thread.
class GraphicsContext {
 public:
  explicit GraphicsContext(cairo_t* cairo) : cairo_(cairo) {}
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  // For drawing with cairo directly; save and restore around state changes.
  cairo_t* cairo() const { return cairo_; }

  void fillRect(const Rect& rect, const Color& color);

 private:
  cairo_t* cairo_;
};

}  // namespace ui
