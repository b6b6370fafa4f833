#include "platform/ui/Action.h"

#include <mutex>
#include <set>

namespace ui {

Action Action::named(std::string_view name) {
  // Entries live for the whole process; set nodes never move.
  static std::mutex mutex;
  static auto* names = new std::set<std::string, std::less<>>();
  std::lock_guard lock(mutex);
  auto it = names->find(name);
  if (it == names->end()) it = names->emplace(name).first;
  return Action(&*it);
}

// Made once each, so that the hot comparisons never touch the table.
Action Action::copy() { static const Action action = named("copy:"); return action; }
Action Action::cut() { static const Action action = named("cut:"); return action; }
Action Action::paste() { static const Action action = named("paste:"); return action; }
Action Action::select() { static const Action action = named("select:"); return action; }
Action Action::selectAll() { static const Action action = named("selectAll:"); return action; }

}  // namespace ui
