#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace ui {

// The application main loop (UIApplicationMain). Main thread.
//
// 1. Makes the application: a plain ui::Application when
//    `principalClassName` is absent, else the class registered under that
//    name with VELMO_REGISTER_CLASS(ui::Application, Name).
// 2. Makes the delegate: the class registered under `delegateClassName` with
//    VELMO_REGISTER_CLASS(ui::Responder, Name) in its .cpp file (link a
//    static library holding it whole); it must also derive from
//    ui::ApplicationDelegate. An absent name runs without a delegate.
//    An unknown name, or a class that is not a delegate, prints a line on
//    standard error and returns 1 without launching.
// 3. Makes it the shared application, with the delegate, and calls the
//    delegate's didFinishLaunching with the launch options: absent, or,
//    when argv[1] is a URL whose scheme the application package registers,
//    { ApplicationLaunchOptionsURLKey: the URL as a shared foundation::URL }.
// 4. When launching answered true and there was such a URL, delivers it
//    through the delegate's openURL(application, url, {}) as the first work
//    of the main loop.
// 5. Runs the main loop (layout and display once per turn) until SIGINT or
//    SIGTERM, then lets go of the application and its delegate and returns 0.
int ApplicationMain(int argc, char* argv[], const std::optional<std::string>& principalClassName,
                    const std::optional<std::string>& delegateClassName);

// The URL that argv[1] names, when it parses, has a scheme, and that scheme
// is registered by the running program's application package; else null.
std::shared_ptr<foundation::URL> launchURL(int argc, char* argv[]);

}  // namespace ui
