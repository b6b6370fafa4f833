#pragma once

#include "platform/ui/Bitmap.h"

namespace ui {

// What the display hands each composed picture of the key window to: the
// PNG snapshot writer today, a screen window later. Called on the main
// thread, so it must return at once and do any slow work elsewhere. The
// frame never changes once handed over and may be read from any thread.
class FrameConsumer {
 public:
  virtual ~FrameConsumer() = default;
  virtual void present(const Bitmap& frame) = 0;
};

}  // namespace ui
