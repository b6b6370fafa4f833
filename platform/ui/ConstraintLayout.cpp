// The base layout pass's placement of constrained subviews, and the
// constraint bookkeeping of a view leaving its tree.

#include <map>
#include <optional>

#include "platform/ui/View.h"

namespace ui {
namespace {

double valueOf(const View& item, LayoutAttribute attribute, const View& space) {
  // The item's rectangle in the coordinates of `space`.
  const Point origin = item.convertPoint(item.bounds().origin, &space);
  const Rect rect(origin, item.frame().size);
  switch (attribute) {
    case LayoutAttribute::leading: return rect.minX();
    case LayoutAttribute::trailing: return rect.maxX();
    case LayoutAttribute::centerX: return rect.midX();
    case LayoutAttribute::top: return rect.minY();
    case LayoutAttribute::bottom: return rect.maxY();
    case LayoutAttribute::centerY: return rect.midY();
    case LayoutAttribute::width: return rect.width();
    case LayoutAttribute::height: return rect.height();
  }
  return 0;
}

// One axis: the start edge, end edge, centre and length that constraints
// ask for; fills what is missing from the others, the intrinsic length or
// the current frame, in that order.
struct Axis {
  std::optional<double> start, end, middle, length;

  void solve(double& origin, double& size, double intrinsic) const {
    std::optional<double> l = length;
    if (!l) {
      if (start && end) l = *end - *start;
      else if (start && middle) l = 2 * (*middle - *start);
      else if (end && middle) l = 2 * (*end - *middle);
      else if (intrinsic != View::noIntrinsicMetric) l = intrinsic;
      else l = size;
    }
    size = *l;
    if (start) origin = *start;
    else if (end) origin = *end - size;
    else if (middle) origin = *middle - size / 2;
  }
};

std::optional<double>& slot(Axis& x, Axis& y, LayoutAttribute attribute) {
  switch (attribute) {
    case LayoutAttribute::leading: return x.start;
    case LayoutAttribute::trailing: return x.end;
    case LayoutAttribute::centerX: return x.middle;
    case LayoutAttribute::width: return x.length;
    case LayoutAttribute::top: return y.start;
    case LayoutAttribute::bottom: return y.end;
    case LayoutAttribute::centerY: return y.middle;
    case LayoutAttribute::height: return y.length;
  }
  return x.start;
}

bool isDimension(LayoutAttribute attribute) {
  return attribute == LayoutAttribute::width || attribute == LayoutAttribute::height;
}

}  // namespace

void View::placeConstrainedSubviews() {
  // Constraints between siblings may depend on one another's placement: go
  // round again while frames still move, a few times at most.
  for (int round = 0; round < 3; ++round) {
    bool moved = false;
    for (auto& subview : subviews_) {
      if (subview->translatesMask_) continue;
      // Constraints naming the subview first place it; those naming it second
      // only fill what the first kind left open, and only when the other
      // item is not itself being placed here.
      Axis x, y, xFromOthers, yFromOthers;
      bool constrained = false;
      // Constraints on the subview are held by it or by an ancestor.
      for (const View* holder = subview.get(); holder;) {
        for (const auto& constraint : holder->constraints_) {
          auto first = constraint->firstItem();
          auto second = constraint->secondItem();
          if (first.get() == subview.get()) {
            const bool toConstant = !constraint->hasSecondItem();
            if (!toConstant && !second) continue;
            if (second.get() == subview.get() && !isDimension(constraint->secondAttribute())) continue;
            const double base = toConstant ? 0 : valueOf(*second, constraint->secondAttribute(), *this);
            slot(x, y, constraint->firstAttribute()) = base + constraint->constant();
            constrained = true;
          } else if (second.get() == subview.get() && first) {
            if (first->superview_.lock().get() == this && !first->translatesMask_) continue;
            slot(xFromOthers, yFromOthers, constraint->secondAttribute()) =
                valueOf(*first, constraint->firstAttribute(), *this) - constraint->constant();
            constrained = true;
          }
        }
        auto superview = holder->superview_.lock();
        holder = superview.get();
      }
      if (!constrained) continue;
      for (auto attribute : {LayoutAttribute::leading, LayoutAttribute::trailing, LayoutAttribute::centerX,
                             LayoutAttribute::width, LayoutAttribute::top, LayoutAttribute::bottom,
                             LayoutAttribute::centerY, LayoutAttribute::height}) {
        auto& own = slot(x, y, attribute);
        if (!own) own = slot(xFromOthers, yFromOthers, attribute);
      }
      Rect frame = subview->frame_;
      const Size intrinsic = subview->intrinsicContentSize();
      x.solve(frame.origin.x, frame.size.width, intrinsic.width);
      y.solve(frame.origin.y, frame.size.height, intrinsic.height);
      if (frame != subview->frame_) {
        subview->setFrame(frame);
        moved = true;
      }
    }
    if (!moved) break;
  }
}

void View::deactivateConstraintsLeavingSubtree() {
  // Constraints held above this view that tie something inside it to
  // something outside cannot hold once it leaves.
  for (auto holder = superview_.lock(); holder; holder = holder->superview_.lock()) {
    auto constraints = holder->constraints_;
    for (const auto& constraint : constraints) {
      auto first = constraint->firstItem();
      auto second = constraint->secondItem();
      if ((first && first->isDescendantOf(*this)) || (second && second->isDescendantOf(*this))) {
        constraint->uninstall();
      }
    }
  }
}

}  // namespace ui
