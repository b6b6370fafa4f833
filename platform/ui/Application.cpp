/*
 * Holds the process-wide shared application and ends the responder chain at the application
 * delegate. The shared slot is read and written only on the main thread.
 */
#include "platform/ui/Application.h"

#include "platform/dispatch/Thread.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {

std::shared_ptr<Application>& sharedSlot() {
  // The slot is heap-allocated and never freed, so teardown at exit never destroys it.
  static auto* slot = new std::shared_ptr<Application>();
  return *slot;
}

}  // namespace

std::shared_ptr<Application> Application::shared() {
  VELMO_ASSERT_MAIN_THREAD();
  return sharedSlot();
}

void Application::setShared(std::shared_ptr<Application> application) {
  VELMO_ASSERT_MAIN_THREAD();
  sharedSlot() = std::move(application);
}

void Application::setDelegate(std::shared_ptr<ApplicationDelegate> delegate) {
  VELMO_ASSERT_MAIN_THREAD();
  delegate_ = std::move(delegate);
}

// Asked of Window itself, not of state kept here.
std::shared_ptr<Window> Application::keyWindow() const { return Window::keyWindow(); }

std::shared_ptr<Responder> Application::nextResponder() const {
  auto responder = std::dynamic_pointer_cast<Responder>(delegate_);
  // If the delegate is the application itself, the chain would loop back to itself, so it ends
  // here instead.
  if (responder.get() == this) return nullptr;
  return responder;
}

}  // namespace ui
