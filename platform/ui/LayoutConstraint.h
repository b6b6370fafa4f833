#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class View;

// What a layout anchor stands for. Leading and trailing are left and right:
// layout runs left to right only.
enum class LayoutAttribute { leading, trailing, top, bottom, centerX, centerY, width, height };

const char* nameOf(LayoutAttribute attribute);

// Why a constraint could not be activated.
struct LayoutError {
  std::string message;
};

// firstItem.firstAttribute == secondItem.secondAttribute + constant, or,
// without a second item, firstItem.firstAttribute == constant. Made by the
// anchors' constraintEqualTo... methods, inactive until activated. An active
// constraint is held by the nearest common ancestor of its items; it holds
// its items weakly. Main thread only.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
 public:
  LayoutConstraint(std::weak_ptr<View> firstItem, LayoutAttribute firstAttribute, std::weak_ptr<View> secondItem,
                   LayoutAttribute secondAttribute, double constant);

  std::shared_ptr<View> firstItem() const { return firstItem_.lock(); }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  // Null for a constraint to a constant.
  std::shared_ptr<View> secondItem() const { return secondItem_.lock(); }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  bool hasSecondItem() const { return hasSecondItem_; }
  double constant() const { return constant_; }
  void setConstant(double constant);

  bool isActive() const;
  // Activating a constraint whose items have no common ancestor is refused:
  // the error is returned and written to standard error.
  std::optional<LayoutError> setActive(bool active);

  // All or none: when one of them cannot be activated, none is.
  static std::optional<LayoutError> activateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  static void deactivateConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

  std::string description() const;

 private:
  friend class View;

  // The view that would hold the constraint, or an error.
  std::optional<LayoutError> findHolder(std::shared_ptr<View>& holder) const;
  void install(const std::shared_ptr<View>& holder);
  void uninstall();
  void itemsNeedLayout() const;

  std::weak_ptr<View> firstItem_;
  LayoutAttribute firstAttribute_;
  std::weak_ptr<View> secondItem_;
  LayoutAttribute secondAttribute_;
  bool hasSecondItem_;
  double constant_;
  std::weak_ptr<View> holder_;
};

}  // namespace ui
