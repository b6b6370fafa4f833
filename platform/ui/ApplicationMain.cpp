/*
 * Starts and ends the program's main loop. It builds the application from a registered class name
 * or a plain one, and optionally a delegate. It takes launch options from argv[1], installs the
 * update cycle and, when there is a main screen, a screen window. It then runs the main run loop
 * until it stops. An unknown or unsuitable class name returns 1 before any of that starts; after
 * the loop, teardown releases the delegate, the shared application and the window in turn, then
 * waits for the last snapshot.
 */
#include "platform/ui/ApplicationMain.h"

#include <cstdio>
#include <filesystem>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ApplicationPackage.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/Application.h"
#include "platform/ui/Display.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenWindow.h"
#include "platform/ui/SignalStop.h"
#include "platform/ui/UpdateCycle.h"

namespace ui {
namespace {

// With no name a plain Application is made. Otherwise the class registry builds the named class; a
// null result is still returned after the error line, so ApplicationMain exits with 1.
std::shared_ptr<Application> makeApplication(const std::optional<std::string>& name) {
  if (!name) return Application::create();
  auto application = foundation::ClassRegistry<Application>::shared().create(*name);
  if (!application) {
    std::fprintf(stderr,
                 "ApplicationMain: unknown application class \"%s\": no class of that name is registered "
                 "(VELMO_REGISTER_CLASS(ui::Application, %s))\n",
                 name->c_str(), name->c_str());
  }
  return application;
}

// Null and an error line when it cannot be made.
std::shared_ptr<ApplicationDelegate> makeDelegate(const std::string& name) {
  auto responder = foundation::ClassRegistry<Responder>::shared().create(name);
  if (!responder) {
    std::fprintf(stderr,
                 "ApplicationMain: unknown application delegate class \"%s\": no class of that name is registered "
                 "(VELMO_REGISTER_CLASS(ui::Responder, %s))\n",
                 name.c_str(), name.c_str());
    return nullptr;
  }
  // The registry holds Responders, so the made object is downcast; a registered responder that is
  // not an ApplicationDelegate yields null here.
  auto delegate = std::dynamic_pointer_cast<ApplicationDelegate>(responder);
  if (!delegate) {
    std::fprintf(stderr, "ApplicationMain: class \"%s\" is not an application delegate (ui::ApplicationDelegate)\n",
                 name.c_str());
  }
  return delegate;
}

}  // namespace

std::shared_ptr<foundation::URL> launchURL(int argc, char* argv[]) {
  // Only argv[1] is looked at; argc of 1 or a null argv[1] gives null without parsing anything.
  if (argc < 2 || !argv[1]) return nullptr;
  auto url = foundation::URL::parse(argv[1]);
  if (!url || !url->scheme()) return nullptr;
  auto package = foundation::ApplicationPackage::main();
  // A missing main package also gives null, so an argument whose scheme nobody registered is never
  // handed on as a URL.
  if (!package || !package->registersScheme(*url->scheme())) return nullptr;
  // The parsed URL moves into a shared one because both the launch options and the later openURL
  // call hold it by shared pointer.
  return std::make_shared<foundation::URL>(std::move(*url));
}

int ApplicationMain(int argc, char* argv[], const std::optional<std::string>& principalClassName,
                    const std::optional<std::string>& delegateClassName) {
  VELMO_ASSERT_MAIN_THREAD();
  // The settings are read, and their faults reported, before anything runs.
  Screen::mainScreen();
  // The display's first use reads VELMO_SNAPSHOT and reports a refused path, so that line comes
  // before any application code runs.
  Display::shared();
  auto application = makeApplication(principalClassName);
  if (!application) return 1;
  std::shared_ptr<ApplicationDelegate> delegate;
  if (delegateClassName) {
    delegate = makeDelegate(*delegateClassName);
    if (!delegate) return 1;
  }

  std::optional<foundation::Dictionary> launchOptions;
  auto url = launchURL(argc, argv);
  // Without a URL the launch options stay absent rather than becoming an empty dictionary.
  if (url) launchOptions = foundation::Dictionary{{ApplicationLaunchOptionsURLKey, foundation::Value::object(url)}};

  // Signals end the run from here on, launch and teardown included.
  SignalStop signals;
  Application::setShared(application);
  application->setDelegate(delegate);
  UpdateCycle::shared().install();
  // The key window goes on the screen when there is a display to show it.
  std::shared_ptr<ScreenWindow> screenWindow;
  // The window is titled with argv[0]'s file name (/usr/bin/reader gives reader) and sized to the
  // main screen's bounds; with no main screen it stays null.
  if (auto screen = Screen::mainScreen(); screen && argc > 0 && argv[0]) {
    screenWindow = ScreenWindow::open(std::filesystem::path(argv[0]).filename().string(), screen->bounds().size);
  }
  bool launched = true;
  // Without a delegate, launching counts as having succeeded, yet no URL is delivered, since
  // openURL needs a delegate.
  if (delegate) launched = delegate->didFinishLaunching(application, launchOptions);
  if (delegate && launched && url) {
    // Posting to the main queue rather than calling now makes openURL the first work of the run
    // loop; the lambda keeps its own references to the application, delegate and URL.
    dispatch::async(dispatch::mainQueue(), [application, delegate, url] {
      delegate->openURL(application, url, foundation::Dictionary{});
    });
  }
  dispatch::MainRunLoop::shared().run();
  // Let go of the application, its delegate and, through it, the window.
  delegate.reset();
  application->setDelegate(nullptr);
  Application::setShared(nullptr);
  application.reset();
  screenWindow.reset();
  // The last picture is written before the process goes.
  Display::shared().finishSnapshots();
  return 0;
}

}  // namespace ui
