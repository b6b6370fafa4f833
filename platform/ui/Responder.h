#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Action.h"
#include "platform/ui/Event.h"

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

  // Every action this responder implements through setActionHandler, in
  // the order they were given (what it offers beyond the standard ones).
  std::vector<Action> handledActions() const;

  // Input. A window delivers pointer and wheel events to the view under
  // the pointer and key events to its first responder; each base handler
  // hands the event on to the next responder (with the location in that
  // responder's coordinates where both are views), so an event climbs the
  // chain until someone takes it.
  virtual void pointerDown(const Event& event);
  virtual void pointerDragged(const Event& event);
  virtual void pointerUp(const Event& event);
  virtual void scrollWheel(const Event& event);
  virtual void keyDown(const Event& event);
  // Whether a click may make this responder the window's first responder.
  // False by default.
  virtual bool acceptsFirstResponder() const { return false; }

  // The first responder from this one along the chain whose canPerformAction
  // answers true, or null.
  std::shared_ptr<Responder> targetForAction(Action action, const Sender& sender);
  // Performs `action` on targetForAction, as a menu command or keyboard
  // shortcut does; answers whether some responder performed it.
  bool sendAction(Action action, const Sender& sender = nullptr);

 protected:
  Responder() = default;
  // The event as the next responder receives it: the location converted
  // into its coordinates when both are views.
  virtual Event eventForNextResponder(const Event& event, const Responder& next) const;

 private:
  std::vector<std::pair<Action, ActionHandler>> handlers_;
};

}  // namespace ui
