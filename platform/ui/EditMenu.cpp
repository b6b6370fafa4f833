/*
 * Lists edit actions in two passes: gather candidates (standard actions first, then each action
 * handled along the responder chain, without duplicates), then keep those for which
 * targetForAction finds a target, in that order.
 */
#include "platform/ui/EditMenu.h"

#include <algorithm>

#include "platform/dispatch/Thread.h"

namespace ui {

std::vector<Action> EditMenu::actionsFor(Responder& responder, const Sender& sender) {
  VELMO_ASSERT_MAIN_THREAD();
  std::vector<Action> candidates = Responder::standardEditActions();
  for (auto at = responder.shared_from_this(); at; at = at->nextResponder()) {
    for (Action action : at->handledActions()) {
      if (std::find(candidates.begin(), candidates.end(), action) == candidates.end()) candidates.push_back(action);
    }
  }
  std::vector<Action> listed;
  for (Action action : candidates) {
    if (responder.targetForAction(action, sender)) listed.push_back(action);
  }
  return listed;
}

}  // namespace ui
