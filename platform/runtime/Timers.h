#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/runtime/ProtectedValue.h"

namespace runtime {

class ScriptContext;
struct HostCall;

// setTimeout, clearTimeout, setInterval and clearInterval for one context.
// The callbacks and their extra arguments stay protected until the timer has
// fired for the last time or is cleared. Script thread.
class Timers {
 public:
  // Asks for fire(id) on the script thread no earlier than `delay` from now.
  using Schedule = std::function<void(std::chrono::milliseconds delay, std::uint64_t id)>;

  Timers(ScriptContext& context, Schedule schedule);
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  void install();
  // Runs timer `id` when it is still set; an exception it throws is printed.
  void fire(std::uint64_t id);
  // Drops every timer, releasing the callbacks.
  void clear() { timers_.clear(); }

 private:
  struct Timer {
    ProtectedValue callback;
    std::vector<ProtectedValue> arguments;
    std::chrono::milliseconds interval;
    bool repeats;
  };

  JSValueRef set(HostCall& call, bool repeats);

  ScriptContext& context_;
  Schedule schedule_;
  std::map<std::uint64_t, Timer> timers_;
  std::uint64_t nextId_ = 1;
};

}  // namespace runtime
