#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Responder.h"

namespace ui {

// What an edit menu opened on a responder lists (drawing it is the window
// system's part). Main thread only.
class EditMenu {
 public:
  // The actions to list, asked now: the standard edit actions, then every
  // other action a responder along the chain implements, each once and only
  // where some responder along the chain from `responder` answers yes to
  // canPerformAction. Every question is asked at this moment, so a
  // responder that reacts to being asked (a view that drops its selection)
  // does so when the menu opens.
  static std::vector<Action> actionsFor(Responder& responder, const Sender& sender = nullptr);
};

}  // namespace ui
