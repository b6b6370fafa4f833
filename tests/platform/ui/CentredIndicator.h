#pragma once

#include "platform/ui/ActivityIndicatorView.h"

namespace ui {

// A large indicator added to `parent` and held at its centre by constraints,
// as the PDF viewer places its loading indicator.
inline std::shared_ptr<ActivityIndicatorView> addCentredIndicator(View& parent) {
  auto indicator = ActivityIndicatorView::create(ActivityIndicatorViewStyle::large);
  parent.addSubview(indicator);
  indicator->setTranslatesAutoresizingMaskIntoConstraints(false);
  LayoutConstraint::activateConstraints({indicator->centerXAnchor().constraintEqualToAnchor(parent.centerXAnchor()),
                                         indicator->centerYAnchor().constraintEqualToAnchor(parent.centerYAnchor())});
  return indicator;
}

}  // namespace ui
