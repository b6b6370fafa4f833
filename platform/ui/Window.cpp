/*
 * Roots a view tree and keeps process-wide window state: the key window and the visible list live
 * in weak slots, so windows stay owned elsewhere. setRootViewController makes the controller's
 * view a subview that follows the window's size. makeKeyAndVisible records the window and installs
 * the update cycle. sendEvent sends keys to the first responder and pointer events to a hit-tested
 * view, and a press's target then receives the drag and release that follow it.
 */
#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/dispatch/Thread.h"
#include "platform/ui/Application.h"
#include "platform/ui/UpdateCycle.h"
#include "platform/ui/ViewController.h"

namespace ui {
namespace {

std::weak_ptr<Window>& keyWindowSlot() {
  // Never deleted, so no destructor runs for it at exit and late callers still find it.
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
    // A former root view that has since moved to another superview is left where it is.
    if (former->superview().get() == this) former->removeFromSuperview();
  }
  rootViewController_ = std::move(controller);
  if (rootViewController_) {
    auto view = rootViewController_->view();
    view->setFrame(bounds());
    // Flexible width and height make the root view stretch with the window through autoresizing;
    // layoutSubviews also resets its frame to the bounds.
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
  // Drops dead slots and this window's own, so showing a window again moves it to the newest end
  // without a duplicate.
  std::erase_if(slots, [&](const auto& slot) { return slot.expired() || slot.lock() == self; });
  slots.push_back(self);
  keyWindowSlot() = self;
  // A window just shown needs drawing whatever its flag said before.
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

bool Window::makeFirstResponder(const std::shared_ptr<Responder>& responder) {
  VELMO_ASSERT_MAIN_THREAD();
  // Null is always accepted and clears the first responder.
  if (responder && !responder->acceptsFirstResponder()) return false;
  firstResponder_ = responder;
  return true;
}

void Window::sendEvent(const Event& event) {
  VELMO_ASSERT_MAIN_THREAD();
  if (event.type == Event::Type::keyDown) {
    auto first = firstResponder();
    if (!first) first = shared_from_this();
    // Modifiers must equal control alone: Ctrl+Shift+C goes to keyDown instead.
    if (event.modifiers == Event::control && event.character == U'c') {
      first->sendAction(Action::copy());
    } else if (event.modifiers == Event::control && event.character == U'a') {
      first->sendAction(Action::selectAll());
    } else {
      first->keyDown(event);
    }
    return;
  }
  sendPointerEvent(event);
}

void Window::sendPointerEvent(const Event& event) {
  std::shared_ptr<View> target;
  if (event.type == Event::Type::pointerDown || event.type == Event::Type::scrollWheel) {
    target = hitTest(event.location);
    // Set even when null, so a press on nothing leaves the drag and release that follow it without
    // a target.
    if (event.type == Event::Type::pointerDown) pointerTarget_ = target;  // a press outside ends the last one
    if (!target) return;
    if (event.type == Event::Type::pointerDown) {
      // Walks up from the hit view; if none accepts, the first responder stays as it was.
      for (auto view = target; view; view = view->superview()) {
        if (view->acceptsFirstResponder()) {
          makeFirstResponder(view);
          break;
        }
      }
    }
  } else {
    target = pointerTarget_.lock();
    // The release still reaches the target, which was taken before the reset.
    if (event.type == Event::Type::pointerUp) pointerTarget_.reset();
    // A target that left the window meanwhile gets nothing more.
    if (!target || !target->isDescendantOf(*this)) return;
  }
  Event local = event;
  // Window coordinates become the target's, e.g. a press at (50, 40) on a subview framed at (10,
  // 10) arrives as (40, 30) when no bounds are scrolled.
  local.location = convertPoint(event.location, target.get());
  switch (event.type) {
    case Event::Type::pointerDown: target->pointerDown(local); break;
    case Event::Type::pointerDragged: target->pointerDragged(local); break;
    case Event::Type::pointerUp: target->pointerUp(local); break;
    case Event::Type::scrollWheel: target->scrollWheel(local); break;
    // Key events returned earlier in sendEvent, so this case is never reached.
    case Event::Type::keyDown: break;
  }
}

std::shared_ptr<Responder> Window::nextResponder() const { return Application::shared(); }

}  // namespace ui
