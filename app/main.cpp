#include <cstdio>
#include <optional>
#include <string>

#include "app/AppDelegate.h"
#include "platform/foundation/ApplicationPackage.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/ApplicationMain.h"

int main(int argc, char* argv[]) {
  // Without its Info.plist the app knows neither its name nor its version:
  // it says what is wrong and stops before any window exists.
  if (!foundation::ApplicationPackage::main()) {
    std::fprintf(stderr, "VelmoApp: %s\n", foundation::ApplicationPackage::mainLoadError().c_str());
    return 1;
  }
  int status = 0;
  {
    // The scope of the autorelease pool: what the run leaves behind is
    // released before the process returns its status.
    const std::string delegateClassName = foundation::classNameOf<ui::Responder, AppDelegate>();
    status = ui::ApplicationMain(argc, argv, std::nullopt, delegateClassName);
  }
  return status;
}
