/*
 * Gives each responder a table of action handlers and two ways along the chain. sendAction
 * searches from this responder along nextResponder for the first one that can perform an action,
 * and runs it there. Each input method passes its event to the next responder as
 * eventForNextResponder gives it. The base answers no next responder, so a plain Responder ends
 * every chain it is in.
 */
#include "platform/ui/Responder.h"

#include <algorithm>

#include "platform/dispatch/Thread.h"

namespace ui {

std::shared_ptr<Responder> Responder::nextResponder() const { return nullptr; }

bool Responder::canPerformAction(Action action, const Sender&) {
  VELMO_ASSERT_MAIN_THREAD();
  return implementsAction(action);
}

bool Responder::implementsAction(Action action) const {
  return std::any_of(handlers_.begin(), handlers_.end(), [&](const auto& entry) { return entry.first == action; });
}

void Responder::performAction(Action action, const Sender& sender) {
  VELMO_ASSERT_MAIN_THREAD();
  for (const auto& [candidate, handler] : handlers_) {
    if (candidate == action) {
      // The loop returns right after the call, because a handler that changes handlers_
      // invalidates this iteration.
      auto keep = handler;  // the handler may replace itself
      keep(sender);
      return;
    }
  }
}

void Responder::setActionHandler(Action action, ActionHandler handler) {
  VELMO_ASSERT_MAIN_THREAD();
  // There is at most one handler per action. A replaced action is removed and added again at the
  // end, so it moves to the end of handledActions' order.
  std::erase_if(handlers_, [&](const auto& entry) { return entry.first == action; });
  // An empty std::function tests false, so it only removes.
  if (handler) handlers_.emplace_back(action, std::move(handler));
}

const std::vector<Action>& Responder::standardEditActions() {
  // Built once on first use; later calls return the same vector.
  static const std::vector<Action> actions{Action::copy(), Action::cut(), Action::paste(), Action::select(),
                                           Action::selectAll()};
  return actions;
}

std::vector<Action> Responder::editMenuActions(const Sender& sender) {
  VELMO_ASSERT_MAIN_THREAD();
  std::vector<Action> offered;
  for (Action action : standardEditActions()) {
    // Goes through the virtual canPerformAction, so a subclass can keep an action it implements
    // out of the menu.
    if (canPerformAction(action, sender)) offered.push_back(action);
  }
  return offered;
}

std::vector<Action> Responder::handledActions() const {
  std::vector<Action> actions;
  for (const auto& entry : handlers_) actions.push_back(entry.first);
  return actions;
}

Event Responder::eventForNextResponder(const Event& event, const Responder&) const { return event; }

// Defines each base input handler the same way: hand the event to the next responder in its form,
// or drop it at the chain's end.
#define VELMO_HAND_ON(name)                                                                  \
  void Responder::name(const Event& event) {                                                 \
    VELMO_ASSERT_MAIN_THREAD();                                                              \
    if (auto next = nextResponder()) next->name(eventForNextResponder(event, *next));        \
  }
VELMO_HAND_ON(pointerDown)
VELMO_HAND_ON(pointerDragged)
VELMO_HAND_ON(pointerUp)
VELMO_HAND_ON(scrollWheel)
VELMO_HAND_ON(keyDown)
#undef VELMO_HAND_ON

std::shared_ptr<Responder> Responder::targetForAction(Action action, const Sender& sender) {
  VELMO_ASSERT_MAIN_THREAD();
  // Starts with this responder itself, which must be owned by a shared_ptr for shared_from_this.
  for (auto responder = shared_from_this(); responder; responder = responder->nextResponder()) {
    if (responder->canPerformAction(action, sender)) return responder;
  }
  return nullptr;
}

bool Responder::sendAction(Action action, const Sender& sender) {
  auto target = targetForAction(action, sender);
  if (!target) return false;
  // True once a target is found, whatever its performAction then does.
  target->performAction(action, sender);
  return true;
}

}  // namespace ui
