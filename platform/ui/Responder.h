#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Action.h"

namespace ui {

// The sender of an action: any shared object, or nil (a null pointer). It is
// carried by identity: whoever receives it gets the very object that was
// sent (compare with ==, which compares addresses). Any shared_ptr<T>
// converts to it implicitly.
using Sender = std::shared_ptr<const void>;

// An object in the responder chain: view -> superview ... -> view controller
// -> window -> application -> application delegate. Every operation is for
// the main thread.
//
// A responder "implements" an action when it has a handler for it (the
// counterpart of a method named by the selector); subclasses may instead
// override implementsAction and performAction.
class Responder : public std::enable_shared_from_this<Responder> {
 public:
  using ActionHandler = std::function<void(const Sender& sender)>;

  virtual ~Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // The next link of the chain, or null at its end.
  virtual std::shared_ptr<Responder> nextResponder() const;

  // Whether this responder can perform `action` now, sent by `sender`. The
  // base answers whether this responder implements it; it does not ask the
  // next responder (sendAction walks the chain).
  virtual bool canPerformAction(Action action, const Sender& sender);

  virtual bool implementsAction(Action action) const;
  // Runs this responder's implementation of `action`; nothing when it has none.
  virtual void performAction(Action action, const Sender& sender);
  // Implements `action` with `handler`; an empty handler removes it.
  void setActionHandler(Action action, ActionHandler handler);

  // copy:, cut:, paste:, select:, selectAll:, in that order.
  static const std::vector<Action>& standardEditActions();
  // The standard edit actions this responder offers in its edit menu: those
  // for which canPerformAction answers true, in standard order.
  std::vector<Action> editMenuActions(const Sender& sender = nullptr);

  // The first responder from this one along the chain whose canPerformAction
  // answers true, or null.
  std::shared_ptr<Responder> targetForAction(Action action, const Sender& sender);
  // Performs `action` on targetForAction, as a menu command or keyboard
  // shortcut does; answers whether some responder performed it.
  bool sendAction(Action action, const Sender& sender = nullptr);

 protected:
  Responder() = default;

 private:
  std::vector<std::pair<Action, ActionHandler>> handlers_;
};

}  // namespace ui
