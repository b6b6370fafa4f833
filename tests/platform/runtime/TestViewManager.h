#pragma once

// The test-only component "TestView": a string, a boolean, a number and two
// direct events, stored as a view of this kind stores them. Each view records
// every write that reaches it, in order.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/ViewAccessors.h"
#include "platform/runtime/ViewManager.h"

namespace velmo::test {

class TestView : public ui::View, public runtime::ExportedView {
 public:
  // The view's own event callback: owns a copy of the runtime's block.
  using Callback = std::shared_ptr<const std::function<void(const std::optional<foundation::Dictionary>&)>>;

  struct Write {
    std::string name;
    runtime::PropValue value;
  };

  TestView() : ui::View(ui::Rect::zero()) {}

  const std::optional<std::string>& label() const { return label_; }
  void setLabel(std::optional<std::string> label);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  double size() const { return size_; }
  void setSize(double size);
  // An accessor no manager declares: the runtime must never call it.
  std::optional<std::string> secret() const { return secret_; }
  void setSecret(std::optional<std::string> secret);

  runtime::DirectEventBlock onPress() const { return blockFor(onPress_); }
  void setOnPress(runtime::DirectEventBlock block);
  runtime::DirectEventBlock onLongPress() const { return blockFor(onLongPress_); }
  void setOnLongPress(runtime::DirectEventBlock block);

  // Fires as views do: the callback held now, once, with `payload`.
  void firePress(std::optional<foundation::Dictionary> payload = foundation::Dictionary());
  bool hasPressCallback() const { return onPress_ != nullptr; }

  const std::vector<Write>& writes() const { return writes_; }
  const runtime::ViewAccessors& runtimeAccessors() const override;

 private:
  static Callback callbackFor(runtime::DirectEventBlock block);
  static runtime::DirectEventBlock blockFor(const Callback& callback);

  std::optional<std::string> label_ = std::string();
  bool enabled_ = true;
  double size_ = 0;
  std::optional<std::string> secret_;
  Callback onPress_;
  Callback onLongPress_;
  std::vector<Write> writes_;
};

class TestViewManager : public runtime::ViewManager {
 public:
  static constexpr runtime::PropDeclaration declaredProps[] = {
      {"label", runtime::PropType::String},
      {"enabled", runtime::PropType::Boolean},
      {"size", runtime::PropType::Number},
      {"onPress", runtime::PropType::DirectEvent},
      {"onLongPress", runtime::PropType::DirectEvent},
  };
  static std::span<const runtime::PropDeclaration> propDeclarations() { return declaredProps; }
  static bool requiresMainQueueSetup() { return true; }

  TestViewManager();
  std::shared_ptr<ui::View> view() override;

  // Main thread. Every view made by any instance, in order.
  static std::vector<std::shared_ptr<TestView>>& made();
  static int instancesMade();
  static bool factoryRanOffMainThread();
};

}  // namespace velmo::test
