/*
 * Supplies the base manager's view: a new plain ui::View on each call.
 */
#include "platform/runtime/ViewManager.h"

#include "platform/dispatch/Dispatch.h"

namespace runtime {

std::shared_ptr<ui::View> ViewManager::view() {
  VELMO_ASSERT_MAIN_THREAD();
  return ui::View::create();
}

}  // namespace runtime
