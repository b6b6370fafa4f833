/*
 * Creates the controller's view lazily and keeps a weak back-link from that view to its
 * controller, the link View's responder chain reads. view() loads the view on first use, setView
 * moves the link (taking the view from any other controller), and the destructor clears the link.
 */
#include "platform/ui/ViewController.h"

#include "platform/dispatch/Thread.h"
#include "platform/ui/View.h"

namespace ui {

std::shared_ptr<ViewController> ViewController::create() { return std::make_shared<ViewController>(); }

ViewController::~ViewController() {
  if (view_) view_->viewController_.reset();
}

std::shared_ptr<View> ViewController::view() {
  VELMO_ASSERT_MAIN_THREAD();
  if (!view_) {
    loadView();
    // A loadView override that sets no view still gets a plain one here, so viewDidLoad runs with
    // a view in place.
    if (!view_) setView(View::create());
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  VELMO_ASSERT_MAIN_THREAD();
  if (view_ == view) return;
  if (view_) view_->viewController_.reset();
  view_ = std::move(view);
  if (view_) {
    // A view belongs to one controller at a time.
    if (auto former = view_->viewController_.lock(); former && former.get() != this) former->view_.reset();
    // shared_from_this needs this controller to be owned by a shared_ptr already, as create()
    // makes it.
    view_->viewController_ = std::static_pointer_cast<ViewController>(shared_from_this());
  }
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
  return view_ ? std::shared_ptr<Responder>(view_->superview()) : nullptr;
}

void ViewController::loadView() { setView(View::create()); }

}  // namespace ui
