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

  // The responder that key events and shortcuts go to first; null sends
  // them to the window itself.
  std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
  // Makes `responder` the first responder (null: none); false, and nothing
  // changes, when it does not accept that.
  bool makeFirstResponder(const std::shared_ptr<Responder>& responder);

  // The input entry point: the window system (or a test) hands every event
  // here, pointer locations in the window's coordinates. A press goes to
  // the view under the pointer (hitTest) and makes the nearest view from
  // there up that accepts it first responder; the drag and release that
  // follow go to the same view. A wheel goes to the view under the pointer
  // (scroll views take it). Ctrl+C sends copy: and Ctrl+A selectAll:
  // through sendAction from the first responder; other keys go to the first
  // responder's keyDown.
  void sendEvent(const Event& event);

  // Whether something the window shows changed since the display last drew it.
  bool needsDisplay() const { return needsDisplay_; }
  void clearNeedsDisplay() { needsDisplay_ = false; }

  // Keeps the root view controller's view at the window's bounds.
  void layoutSubviews() override;
  // The shared application, when there is one.
  std::shared_ptr<Responder> nextResponder() const override;

 private:
  friend class View;

  void sendPointerEvent(const Event& event);

  std::shared_ptr<ViewController> rootViewController_;
  std::weak_ptr<Responder> firstResponder_;
  // The view a press went to: the drag and release that follow go there.
  std::weak_ptr<View> pointerTarget_;
  bool needsDisplay_ = true;
};

}  // namespace ui
