#include <optional>
#include <string>

#include "app/AppDelegate.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/ApplicationMain.h"

int main(int argc, char* argv[]) {
  int status = 0;
  {
    // The scope of the autorelease pool: what the run leaves behind is
    // released before the process returns its status.
    const std::string delegateClassName = foundation::classNameOf<ui::Responder, AppDelegate>();
    status = ui::ApplicationMain(argc, argv, std::nullopt, delegateClassName);
  }
  return status;
}
