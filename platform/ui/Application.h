#pragma once

#include <memory>

#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Responder.h"

namespace ui {

class Window;

// The running application: the end of the window's responder chain, and
// the holder of the application delegate. ApplicationMain makes the shared
// one. Main thread only.
class Application : public Responder {
 public:
  static std::shared_ptr<Application> create() { return std::make_shared<Application>(); }
  Application() = default;

  // The shared application, or null before ApplicationMain made it.
  static std::shared_ptr<Application> shared();
  // Installs (or, with null, removes) the shared application: ApplicationMain
  // does this; tests may too.
  static void setShared(std::shared_ptr<Application> application);

  // Held strongly, for the life of the application.
  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);

  std::shared_ptr<Window> keyWindow() const;

  // The delegate, when it is a responder.
  std::shared_ptr<Responder> nextResponder() const override;

 private:
  std::shared_ptr<ApplicationDelegate> delegate_;
};

}  // namespace ui
