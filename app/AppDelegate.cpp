#include "app/AppDelegate.h"

#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/RootView.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

VELMO_REGISTER_CLASS(ui::Responder, AppDelegate);

namespace {

// The root component the bundle registers.
constexpr const char* kComponentName = "VelmoApp";

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create() { return create(HostModules::platform()); }

std::shared_ptr<AppDelegate> AppDelegate::create(HostModules modules) {
  return std::make_shared<AppDelegate>(std::move(modules));
}

AppDelegate::AppDelegate(HostModules modules) : modules_(std::move(modules)) {}

// Letting go of the window lets go of the controller, the root view and the
// bridge with it.
AppDelegate::~AppDelegate() = default;

bool AppDelegate::didFinishLaunching(const std::shared_ptr<ui::Application>&,
                                     const std::optional<foundation::Dictionary>& launchOptions) {
  VELMO_ASSERT_MAIN_THREAD();
  {
    // 1. The bridge asks for the bundle (bundleLocation) before this returns.
    std::weak_ptr<runtime::BridgeDelegate> self = std::static_pointer_cast<AppDelegate>(shared_from_this());
    auto bridge = runtime::Bridge::create(std::move(self), launchOptions);
    // 2. No initial properties: the component gets an empty set.
    auto rootView = runtime::RootView::create(bridge, kComponentName, std::nullopt);
    // 3.
    rootView->setBackgroundColor(ui::Color::create(1.0, 1.0, 1.0, 1.0));
    // 4.
    auto screen = ui::Screen::mainScreen();
    auto window = ui::Window::create(screen ? screen->bounds() : ui::Rect::zero());
    // 5.
    setWindow(std::move(window));
    // 6. As the root controller's view, the root view fills the window.
    auto controller = ui::ViewController::create();
    controller->setView(rootView);
    // 7. and 8., each through the property, as a subclass may answer it.
    if (auto stored = this->window()) stored->setRootViewController(controller);
    if (auto stored = this->window()) stored->makeKeyAndVisible();
    // From here on the window's chain alone keeps the runtime alive.
  }
  // 9. Serves the main run loop until the bundle hides the splash screen or
  // fails to load.
  modules_.showSplashScreen();
  // 10.
  return true;
}

bool AppDelegate::handleOpenURL(const std::shared_ptr<ui::Application>& application,
                                const std::shared_ptr<foundation::URL>& url) {
  VELMO_ASSERT_MAIN_THREAD();
  return modules_.openURL(application, url, std::nullopt);
}

bool AppDelegate::openURL(const std::shared_ptr<ui::Application>& application,
                          const std::shared_ptr<foundation::URL>& url, const foundation::Dictionary& options) {
  VELMO_ASSERT_MAIN_THREAD();
  return modules_.openURL(application, url, options);
}

unsigned AppDelegate::supportedInterfaceOrientations(const std::shared_ptr<ui::Application>&,
                                                     const std::shared_ptr<ui::Window>&) {
  VELMO_ASSERT_MAIN_THREAD();
  return modules_.supportedOrientations();
}

bool AppDelegate::continueUserActivity(const std::shared_ptr<ui::Application>& application,
                                       const std::shared_ptr<const foundation::UserActivity>& activity,
                                       foundation::RestorationHandler restorationHandler) {
  VELMO_ASSERT_MAIN_THREAD();
  return modules_.continueUserActivity(application, activity, restorationHandler);
}

std::optional<foundation::URL> AppDelegate::sourceURL(runtime::Bridge& bridge) {
  auto location = bundleLocation(bridge);
  if (!location) return std::nullopt;
  return std::move(location->url);
}

std::optional<runtime::BundleLocation> AppDelegate::bundleLocation(runtime::Bridge&) {
  VELMO_ASSERT_MAIN_THREAD();
  return modules_.currentBundle();
}

std::shared_ptr<ui::Window> AppDelegate::window() const {
  VELMO_ASSERT_MAIN_THREAD();
  return window_;
}

void AppDelegate::setWindow(std::shared_ptr<ui::Window> window) {
  VELMO_ASSERT_MAIN_THREAD();
  window_ = std::move(window);
}
