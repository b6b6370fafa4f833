/*
 * Checks actions and the responder chain: standard edit actions compare by identity, the chain
 * runs view, superview, controller, window, application, delegate, and sendAction delivers to the
 * first responder that both answers true and has a handler. The edit menu lists only the standard
 * actions answered true.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {

// Refuses everything, whatever it implements, as a restricted view does.
class RefusingView : public View {
 public:
  using View::View;
  // Answers false even for an action it has a handler for, so the chain passes it over.
  bool canPerformAction(Action, const Sender&) override { return false; }
};

// Records what reaches the base class's answer.
class RecordingView : public View {
 public:
  using View::View;
  // Records each query before deferring to the base answer, so tests can see the sender it got.
  bool canPerformAction(Action action, const Sender& sender) override {
    seen.emplace_back(action, sender);
    return View::canPerformAction(action, sender);
  }
  std::vector<std::pair<Action, Sender>> seen;
};

// A responder as well, so the application can hand on to it as the chain's last link.
class Delegate : public Responder, public ApplicationDelegate {};

// copy is first of five; named() with the same string returns an equal action sharing one stored
// name, and the colon is part of the name, so "copy" differs.
TEST(ActionTest, EditActionsAreDistinctAndIdentifiedByIdentity) {
  const auto& actions = Responder::standardEditActions();
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(actions[0], Action::copy());
  EXPECT_EQ(Action::named("copy:"), Action::copy());
  EXPECT_EQ(&Action::named("selectAll:").name(), &Action::selectAll().name());
  for (size_t i = 0; i < actions.size(); ++i) {
    for (size_t j = 0; j < actions.size(); ++j) EXPECT_EQ(i == j, actions[i] == actions[j]) << i << " " << j;
  }
  EXPECT_FALSE(Action::named("copy") == Action::copy());
}

TEST(ResponderTest, ChainRunsFromViewThroughControllerWindowApplicationToDelegate) {
  auto application = Application::create();
  auto delegate = std::make_shared<Delegate>();
  application->setDelegate(delegate);
  Application::setShared(application);

  auto window = Window::create(Rect(0, 0, 100, 100));
  auto controller = ViewController::create();
  auto root = View::create();
  controller->setView(root);
  window->setRootViewController(controller);
  auto child = View::create(Rect(0, 0, 10, 10));
  root->addSubview(child);

  std::vector<std::shared_ptr<Responder>> chain;
  for (auto r = std::static_pointer_cast<Responder>(child); r; r = r->nextResponder()) chain.push_back(r);
  std::vector<std::shared_ptr<Responder>> expected{child, root, controller, window, application, delegate};
  EXPECT_EQ(chain, expected);
  // Clears the shared application so later tests don't see this one.
  Application::setShared(nullptr);
}

// refusing has a copy handler but answers false, so copy goes to outer with the sender passed
// through; targetForAction names the responder that would perform it, or null.
TEST(ResponderTest, SendActionSkipsResponderThatAnswersFalseAndReachesTheNextThatImplementsIt) {
  auto outer = View::create(Rect(0, 0, 100, 100));
  auto refusing = std::make_shared<RefusingView>(Rect(0, 0, 50, 50));
  outer->addSubview(refusing);
  std::vector<std::string> performed;
  Sender sentBy;
  refusing->setActionHandler(Action::copy(), [&](const Sender&) { performed.push_back("refusing"); });
  outer->setActionHandler(Action::copy(), [&](const Sender& sender) {
    performed.push_back("outer");
    sentBy = sender;
  });
  auto sender = std::make_shared<int>(7);

  EXPECT_TRUE(refusing->sendAction(Action::copy(), sender));
  EXPECT_EQ(performed, std::vector<std::string>{"outer"});
  EXPECT_EQ(sentBy, sender);
  EXPECT_EQ(refusing->targetForAction(Action::copy(), nullptr), outer);
  // Nobody along the chain implements paste.
  EXPECT_FALSE(refusing->sendAction(Action::paste()));
  EXPECT_EQ(refusing->targetForAction(Action::paste(), nullptr), nullptr);
}

// The base answer is true only where a handler is set, and it gets the caller's sender object or
// null unchanged.
TEST(ResponderTest, BaseAnswerSeesTheSameSenderObjectOrNil) {
  auto view = std::make_shared<RecordingView>(Rect::zero());
  view->setActionHandler(Action::select(), [](const Sender&) {});
  auto sender = std::make_shared<std::string>("menu");
  EXPECT_TRUE(view->canPerformAction(Action::select(), sender));
  EXPECT_FALSE(view->canPerformAction(Action::copy(), nullptr));
  ASSERT_EQ(view->seen.size(), 2u);
  EXPECT_EQ(view->seen[0].second.get(), sender.get());
  EXPECT_EQ(view->seen[1].second, nullptr);
}

// Lists only standard actions with handlers, in the standard order rather than the order set: copy
// before selectAll; custom: is left out, and a null handler removes copy.
TEST(ResponderTest, EditMenuListsTheStandardActionsAnsweredTrueInStandardOrder) {
  auto view = View::create();
  EXPECT_TRUE(view->editMenuActions().empty());
  view->setActionHandler(Action::selectAll(), [](const Sender&) {});
  view->setActionHandler(Action::copy(), [](const Sender&) {});
  view->setActionHandler(Action::named("custom:"), [](const Sender&) {});
  EXPECT_EQ(view->editMenuActions(), (std::vector<Action>{Action::copy(), Action::selectAll()}));
  view->setActionHandler(Action::copy(), nullptr);
  EXPECT_EQ(view->editMenuActions(), (std::vector<Action>{Action::selectAll()}));
}

}  // namespace
}  // namespace ui
