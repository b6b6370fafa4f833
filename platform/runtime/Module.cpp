/*
 * Queues a module event on the script thread, copying the name and body into the work; once that
 * thread is gone the event is dropped.
 */
#include "platform/runtime/Module.h"

#include "platform/runtime/ScriptEnvironment.h"
#include "platform/runtime/ScriptThread.h"

namespace runtime {

void Module::sendEvent(const std::string& event, foundation::Value body) const {
  auto thread = script_.lock();
  if (!thread) return;
  thread->perform([module = name_, event, body = std::move(body)](ScriptEnvironment& environment) {
    environment.emitModuleEvent(module, event, body);
  });
}

}  // namespace runtime
