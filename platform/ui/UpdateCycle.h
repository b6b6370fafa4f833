#pragma once

#include <cstdint>

namespace ui {

// What the UI does once per main-loop turn, after the turn's work items:
// one layout pass, top-down, for each visible window that needs one, then
// one display pass. Main thread only.
class UpdateCycle {
 public:
  static UpdateCycle& shared();

  // Registers the passes as a main run loop turn observer; once.
  void install();
  // Runs the passes now (what the turn observer does).
  void run();

 private:
  UpdateCycle() = default;
  std::uint64_t observer_ = 0;
};

}  // namespace ui
