#include "platform/ui/Clipboard.h"

#include "platform/dispatch/Thread.h"

namespace ui {
namespace {

std::shared_ptr<Clipboard>& generalSlot() {
  // Never destroyed: a view may copy during static destruction's teardown.
  static auto* slot = new std::shared_ptr<Clipboard>(std::make_shared<InProcessClipboard>());
  return *slot;
}

}  // namespace

Clipboard& Clipboard::general() {
  VELMO_ASSERT_MAIN_THREAD();
  return *generalSlot();
}

void Clipboard::setGeneral(std::shared_ptr<Clipboard> clipboard) {
  VELMO_ASSERT_MAIN_THREAD();
  generalSlot() = clipboard ? std::move(clipboard) : std::make_shared<InProcessClipboard>();
}

}  // namespace ui
