#pragma once

#include <memory>

#include "platform/ui/LayoutConstraint.h"

namespace ui {

class View;

// One edge, centre line or dimension of a view, for making constraints.
// Anchors of the same kind constrain each other: an x-axis anchor to an
// x-axis anchor, and so on. Main thread only.
class LayoutAnchor {
 public:
  LayoutAnchor(std::weak_ptr<View> view, LayoutAttribute attribute) : view_(std::move(view)), attribute_(attribute) {}
  std::shared_ptr<View> view() const { return view_.lock(); }
  LayoutAttribute attribute() const { return attribute_; }

 protected:
  std::shared_ptr<LayoutConstraint> equalTo(const LayoutAnchor& other, double constant) const {
    return std::make_shared<LayoutConstraint>(view_, attribute_, other.view_, other.attribute_, constant);
  }
  std::weak_ptr<View> view_;
  LayoutAttribute attribute_;
};

class LayoutXAxisAnchor : public LayoutAnchor {
 public:
  using LayoutAnchor::LayoutAnchor;
  // this == anchor + constant; inactive until activated.
  std::shared_ptr<LayoutConstraint> constraintEqualToAnchor(const LayoutXAxisAnchor& anchor, double constant = 0) const {
    return equalTo(anchor, constant);
  }
};

class LayoutYAxisAnchor : public LayoutAnchor {
 public:
  using LayoutAnchor::LayoutAnchor;
  std::shared_ptr<LayoutConstraint> constraintEqualToAnchor(const LayoutYAxisAnchor& anchor, double constant = 0) const {
    return equalTo(anchor, constant);
  }
};

class LayoutDimension : public LayoutAnchor {
 public:
  using LayoutAnchor::LayoutAnchor;
  std::shared_ptr<LayoutConstraint> constraintEqualToAnchor(const LayoutDimension& anchor, double constant = 0) const {
    return equalTo(anchor, constant);
  }
  // this == constant.
  std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const {
    return std::make_shared<LayoutConstraint>(view_, attribute_, std::weak_ptr<View>(), attribute_, constant);
  }
};

}  // namespace ui
