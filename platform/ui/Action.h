#pragma once

#include <string>
#include <string_view>

namespace ui {

// An action a responder may perform, the counterpart of a selector such as
// "copy:". Actions are interned by name: two actions are equal exactly when
// they are the same entry, so comparison is by identity, never by text.
// Cheap to copy. Any thread.
class Action {
 public:
  // The one action named `name` ("copy:", "myCommand:"), made on first use.
  static Action named(std::string_view name);

  // The standard edit actions.
  static Action copy();
  static Action cut();
  static Action paste();
  static Action select();
  static Action selectAll();

  const std::string& name() const { return *entry_; }

  friend bool operator==(Action a, Action b) { return a.entry_ == b.entry_; }
  friend bool operator<(Action a, Action b) { return a.entry_ < b.entry_; }

 private:
  explicit Action(const std::string* entry) : entry_(entry) {}
  const std::string* entry_;
};

}  // namespace ui
