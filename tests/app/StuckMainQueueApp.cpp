// The app as built, with one main-queue item that never returns: it runs
// during the launch's splash hold and leaves the main thread there for good.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/AppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/ApplicationMain.h"

int main(int argc, char* argv[]) {
  dispatch::async(dispatch::mainQueue(), [] {
    std::puts("main queue stuck");
    std::fflush(stdout);
    for (;;) ::pause();
  });
  const std::string delegateClassName = foundation::classNameOf<ui::Responder, AppDelegate>();
  return ui::ApplicationMain(argc, argv, std::nullopt, delegateClassName);
}
