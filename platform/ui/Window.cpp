#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/dispatch/Thread.h"
#include "platform/ui/Application.h"
#include "platform/ui/UpdateCycle.h"
#include "platform/ui/ViewController.h"

namespace ui {
namespace {

std::weak_ptr<Window>& keyWindowSlot() {
  static auto* slot = new std::weak_ptr<Window>();
  return *slot;
}

std::vector<std::weak_ptr<Window>>& visibleSlots() {
  static auto* slots = new std::vector<std::weak_ptr<Window>>();
  return *slots;
}

}  // namespace

std::shared_ptr<Window> Window::create(const Rect& frame) { return std::make_shared<Window>(frame); }

Window::Window(const Rect& frame) : View(frame) {}

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  VELMO_ASSERT_MAIN_THREAD();
  if (controller == rootViewController_) return;
  if (rootViewController_ && rootViewController_->isViewLoaded()) {
    auto former = rootViewController_->view();
    if (former->superview().get() == this) former->removeFromSuperview();
  }
  rootViewController_ = std::move(controller);
  if (rootViewController_) {
    auto view = rootViewController_->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
    addSubview(view);
  }
  setNeedsLayout();
}

void Window::makeKeyAndVisible() {
  VELMO_ASSERT_MAIN_THREAD();
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  setHidden(false);
  auto& slots = visibleSlots();
  std::erase_if(slots, [&](const auto& slot) { return slot.expired() || slot.lock() == self; });
  slots.push_back(self);
  keyWindowSlot() = self;
  needsDisplay_ = true;
  UpdateCycle::shared().install();
}

bool Window::isKeyWindow() const { return keyWindowSlot().lock().get() == this; }

std::shared_ptr<Window> Window::keyWindow() {
  VELMO_ASSERT_MAIN_THREAD();
  return keyWindowSlot().lock();
}

std::vector<std::shared_ptr<Window>> Window::visibleWindows() {
  VELMO_ASSERT_MAIN_THREAD();
  std::vector<std::shared_ptr<Window>> windows;
  for (auto& slot : visibleSlots()) {
    if (auto window = slot.lock()) windows.push_back(std::move(window));
  }
  return windows;
}

void Window::layoutSubviews() {
  View::layoutSubviews();
  if (rootViewController_ && rootViewController_->isViewLoaded()) {
    auto view = rootViewController_->view();
    if (view->superview().get() == this) view->setFrame(bounds());
  }
}

std::shared_ptr<Responder> Window::nextResponder() const { return Application::shared(); }

}  // namespace ui
