#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class ViewController;

// The root of a view tree that the display shows. The root view
// controller's view fills the window and follows its size. Main thread only.
class Window : public View {
 public:
  // initWithFrame:
  static std::shared_ptr<Window> create(const Rect& frame);
  explicit Window(const Rect& frame);
  ~Window() override;

  std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
  // Puts the controller's view in the window (replacing the former root
  // view), sized to the window's bounds.
  void setRootViewController(std::shared_ptr<ViewController> controller);

  // Shows the window and makes it the key window, the one the display draws.
  void makeKeyAndVisible();
  bool isKeyWindow() const;
  // The key window, or null. The key window is held weakly: whoever made it
  // keeps it alive (the application delegate's `window`).
  static std::shared_ptr<Window> keyWindow();
  // The windows made visible that are still alive, oldest first.
  static std::vector<std::shared_ptr<Window>> visibleWindows();

  // Whether something the window shows changed since the display last drew it.
  bool needsDisplay() const { return needsDisplay_; }
  void clearNeedsDisplay() { needsDisplay_ = false; }

  // Keeps the root view controller's view at the window's bounds.
  void layoutSubviews() override;
  // The shared application, when there is one.
  std::shared_ptr<Responder> nextResponder() const override;

 private:
  friend class View;

  std::shared_ptr<ViewController> rootViewController_;
  bool needsDisplay_ = true;
};

}  // namespace ui
