/*
 * Builds constraints that hold their views weakly, and installs an active one in the constraint
 * list of its holder: the nearest view that both items share, found by climbing from the first
 * item. Activation takes two passes. Every holder is found before any constraint is installed, so
 * one failure leaves all of them unchanged. A constraint counts as active while holder_ still
 * points at a live view. install and uninstall keep that pointer and the holder's list in step,
 * and mark both items and their superviews as needing layout.
 */
#include "platform/ui/LayoutConstraint.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/dispatch/Thread.h"
#include "platform/ui/View.h"

namespace ui {
namespace {

bool isEmpty(const std::weak_ptr<View>& pointer) {
  // Empty, as opposed to expired: shares ownership with nothing.
  std::weak_ptr<View> none;
  // Both owner_before tests false means it shares ownership with a default weak_ptr, so it was
  // never given. A pointer to a view that has since died is not empty, so such a constraint still
  // counts as having a second item.
  return !pointer.owner_before(none) && !none.owner_before(pointer);
}

}  // namespace

const char* nameOf(LayoutAttribute attribute) {
  switch (attribute) {
    case LayoutAttribute::leading: return "leading";
    case LayoutAttribute::trailing: return "trailing";
    case LayoutAttribute::top: return "top";
    case LayoutAttribute::bottom: return "bottom";
    case LayoutAttribute::centerX: return "centerX";
    case LayoutAttribute::centerY: return "centerY";
    case LayoutAttribute::width: return "width";
    case LayoutAttribute::height: return "height";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "?";
}

LayoutConstraint::LayoutConstraint(std::weak_ptr<View> firstItem, LayoutAttribute firstAttribute,
                                   std::weak_ptr<View> secondItem, LayoutAttribute secondAttribute, double constant)
    : firstItem_(std::move(firstItem)),
      firstAttribute_(firstAttribute),
      secondItem_(std::move(secondItem)),
      secondAttribute_(secondAttribute),
      hasSecondItem_(!isEmpty(secondItem_)),
      constant_(constant) {}

void LayoutConstraint::setConstant(double constant) {
  VELMO_ASSERT_MAIN_THREAD();
  constant_ = constant;
  // An inactive constraint affects no layout, so only the stored value changes.
  if (isActive()) itemsNeedLayout();
}

// holder_ is set by install and reset by uninstall; it also reads as inactive once the holder view
// is destroyed.
bool LayoutConstraint::isActive() const { return !holder_.expired(); }

std::optional<LayoutError> LayoutConstraint::setActive(bool active) {
  // The constraint must already be owned by a shared_ptr, as the anchors make it, for
  // shared_from_this to work.
  if (active) return activateConstraints({shared_from_this()});
  deactivateConstraints({shared_from_this()});
  return std::nullopt;
}

std::optional<LayoutError> LayoutConstraint::activateConstraints(
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  VELMO_ASSERT_MAIN_THREAD();
  std::vector<std::shared_ptr<View>> holders;
  for (const auto& constraint : constraints) {
    std::shared_ptr<View> holder;
    // First pass only looks; returning here installs nothing, which gives the all-or-none rule.
    if (auto error = constraint->findHolder(holder)) {
      std::fprintf(stderr, "%s\n", error->message.c_str());
      return error;
    }
    holders.push_back(std::move(holder));
  }
  for (size_t i = 0; i < constraints.size(); ++i) {
    // Constraints already active are skipped and keep their current holder, so activating one
    // twice does not list it twice.
    if (!constraints[i]->isActive()) constraints[i]->install(holders[i]);
  }
  return std::nullopt;
}

void LayoutConstraint::deactivateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  VELMO_ASSERT_MAIN_THREAD();
  // uninstall returns at once for an inactive constraint, so any mix may be passed.
  for (const auto& constraint : constraints) constraint->uninstall();
}

std::optional<LayoutError> LayoutConstraint::findHolder(std::shared_ptr<View>& holder) const {
  auto first = firstItem_.lock();
  auto second = secondItem_.lock();
  // A second view that was given but has died is refused here rather than read as a constraint to
  // a constant.
  if (!first || (hasSecondItem_ && !second)) {
    return LayoutError{"Cannot activate constraint " + description() + ": one of its views no longer exists."};
  }
  if (!hasSecondItem_) {
    holder = first;
    return std::nullopt;
  }
  // Each candidate is the first item or one of its superviews, nearest first; the first one that
  // the second item descends from holds the constraint.
  for (auto candidate = first; candidate; candidate = candidate->superview()) {
    if (second->isDescendantOf(*candidate)) {
      holder = candidate;
      return std::nullopt;
    }
  }
  return LayoutError{"Cannot activate constraint " + description() +
                     ": its views have no common ancestor (they are in different view trees)."};
}

void LayoutConstraint::install(const std::shared_ptr<View>& holder) {
  // The holder's list owns the constraint strongly, while holder_ is weak, so the two do not keep
  // each other alive.
  holder->constraints_.push_back(shared_from_this());
  holder_ = holder;
  itemsNeedLayout();
}

void LayoutConstraint::uninstall() {
  auto holder = holder_.lock();
  if (!holder) return;
  auto keep = shared_from_this();  // the holder may have held the last reference
  holder_.reset();
  // std::erase removes every entry equal to this pointer.
  std::erase(holder->constraints_, keep);
  itemsNeedLayout();
}

void LayoutConstraint::itemsNeedLayout() const {
  // A constraint to a constant has an empty second item, which the null check skips.
  for (const auto& item : {firstItem_.lock(), secondItem_.lock()}) {
    if (!item) continue;
    if (auto superview = item->superview()) superview->setNeedsLayout();
    item->setNeedsLayout();
  }
}

std::string LayoutConstraint::description() const {
  std::ostringstream out;
  // Views appear by address, null once expired, as in "view <address>.leading == view
  // <address>.trailing + 8".
  out << "view " << static_cast<const void*>(firstItem_.lock().get()) << "." << nameOf(firstAttribute_) << " == ";
  if (hasSecondItem_) {
    out << "view " << static_cast<const void*>(secondItem_.lock().get()) << "." << nameOf(secondAttribute_) << " + ";
  }
  out << constant_;
  return out.str();
}

}  // namespace ui
