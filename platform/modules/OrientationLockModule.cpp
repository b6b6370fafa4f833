// native.modules.OrientationLock: lock(mask), unlock().

#include "platform/modules/OrientationLock.h"
#include "platform/runtime/ModuleRegistry.h"

namespace modules {

class OrientationLockModule : public runtime::Module {
 public:
  static std::string_view moduleName() { return "OrientationLock"; }
  static std::vector<runtime::ExportedOperation> exportedOperations() {
    // lock() checks its argument itself, so that a mask outside the four
    // orientation bits throws in script like a wrong type does.
    runtime::ExportedOperation lock{
        .name = "lock",
        .returnsPromise = false,
        .invoke = [](runtime::Module&, const foundation::Array& arguments,
                     const runtime::Promise*) -> runtime::OperationResult {
          if (arguments.size() > 1)
            return runtime::ArgumentError{"expects 1 argument, got " + std::to_string(arguments.size())};
          auto mask = arguments.empty() ? std::nullopt
                                        : runtime::ArgumentConversion<std::int64_t>::from(arguments.front());
          if (!mask || !OrientationLock::shared().lock(*mask))
            return runtime::ArgumentError{
                "argument 1 must be a non-zero combination of the orientation bits 2, 4, 8 and 16"};
          return std::monostate{};
        },
    };
    return {std::move(lock), runtime::exportOperation("unlock", &OrientationLockModule::unlock)};
  }

  // Script thread (any thread would do).
  void unlock() { OrientationLock::shared().unlock(); }
};

}  // namespace modules

using modules::OrientationLockModule;
VELMO_REGISTER_MODULE(OrientationLockModule);
