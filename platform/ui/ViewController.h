#pragma once

#include <memory>

#include "platform/ui/Responder.h"

namespace ui {

class View;

// Manages one view, its `view`. Main thread only.
class ViewController : public Responder {
 public:
  // A plain view controller (new).
  static std::shared_ptr<ViewController> create();
  ViewController() = default;
  ~ViewController() override;

  // The view, made by loadView on first use when none was set.
  std::shared_ptr<View> view();
  // Replaces the view; null leaves the controller without one until the
  // next view() call loads one.
  void setView(std::shared_ptr<View> view);
  bool isViewLoaded() const { return view_ != nullptr; }

  // The view's superview (the window, for a root view controller).
  std::shared_ptr<Responder> nextResponder() const override;

 protected:
  // Makes the view; the base sets a plain View with a zero frame.
  virtual void loadView();
  // Called once after loadView has made the view.
  virtual void viewDidLoad() {}

 private:
  std::shared_ptr<View> view_;
};

}  // namespace ui
