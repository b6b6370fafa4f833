/*
 * Tests how a window routes input. hitTest picks the view under a point, and a press fixes the
 * target for its drag and release. Keys and shortcuts travel from the first responder up the
 * superview chain, and scroll views take wheel and drag movement. The edit menu and clipboard
 * answer for that chain. RecordingView logs each event in its own coordinates and, when it does
 * not take the event, hands it to View's default, which passes it upward. Gate counts the action
 * questions it is asked. windowWith puts a root view into a 400x300 window through a view
 * controller, and layoutIfNeeded runs before hit testing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Clipboard.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Event.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {

// Records the events that reach it and, when told to, takes them.
class RecordingView : public View {
 public:
  using View::View;
  // accepts decides whether the view may become first responder. takes false also sends every
  // event to View's own handler, which in these tests passes it to the superview.
  static std::shared_ptr<RecordingView> make(const Rect& frame, bool accepts = false, bool takes = true) {
    auto view = std::make_shared<RecordingView>(frame);
    view->accepts = accepts;
    view->takes = takes;
    return view;
  }
  bool acceptsFirstResponder() const override { return accepts; }
  void pointerDown(const Event& event) override { record("down", event); }
  void pointerDragged(const Event& event) override { record("drag", event); }
  void pointerUp(const Event& event) override { record("up", event); }
  void keyDown(const Event& event) override {
    // The character is narrowed to one char, so the log reads correctly only for ASCII keys such
    // as x.
    seen.push_back("key " + std::string(1, static_cast<char>(event.character)));
    if (!takes) View::keyDown(event);
  }

  void record(const char* what, const Event& event) {
    // Coordinates are truncated for the log. A press at window 60,70 on a view at 50,50 logs down
    // 10,20.
    seen.push_back(std::string(what) + " " + std::to_string(int(event.location.x)) + "," +
                   std::to_string(int(event.location.y)));
    if (!takes) {
      if (event.type == Event::Type::pointerDown) View::pointerDown(event);
      if (event.type == Event::Type::pointerDragged) View::pointerDragged(event);
      if (event.type == Event::Type::pointerUp) View::pointerUp(event);
    }
  }
  bool accepts = false;
  bool takes = true;
  std::vector<std::string> seen;
};

std::shared_ptr<Window> windowWith(const std::shared_ptr<View>& root) {
  auto window = Window::create(Rect(0, 0, 400, 300));
  auto controller = ViewController::create();
  controller->setView(root);
  window->setRootViewController(controller);
  return window;
}

TEST(HitTestTest, FindsTheDeepestVisibleViewInsideEveryBounds) {
  auto root = View::create(Rect(0, 0, 400, 300));
  auto panel = View::create(Rect(100, 100, 200, 100));
  auto inner = View::create(Rect(10, 10, 50, 50));          // window 110..160
  auto hidden = View::create(Rect(100, 10, 50, 50));        // window 200..250, hidden
  auto outside = View::create(Rect(150, 50, 100, 100));     // sticks out of panel to the right and below
  auto front = View::create(Rect(20, 20, 20, 20));          // over `inner`, added later
  auto underHidden = View::create(Rect(0, 0, 10, 10));
  hidden->setHidden(true);
  panel->addSubview(inner);
  panel->addSubview(hidden);
  panel->addSubview(outside);
  panel->addSubview(front);
  hidden->addSubview(underHidden);
  root->addSubview(panel);
  auto window = windowWith(root);
  window->layoutIfNeeded();

  struct Case {
    const char* name;
    Point point;
    std::shared_ptr<View> expected;
  } cases[] = {
      {"nested view", {115, 115}, inner},
      {"front sibling over another", {125, 125}, front},
      {"superview around its subviews", {190, 180}, panel},
      {"hidden view and its subviews", {202, 112}, panel},
      {"inside the superview's bounds", {260, 160}, outside},
      {"part outside its superview's bounds", {320, 160}, root},
      {"part below its superview's bounds", {260, 220}, root},
      {"outside the window", {450, 10}, nullptr},
  };
  // Points are in window coordinates. 190,180 is panel point 90,80, which no subview covers.
  // 202,112 falls in hidden, skipped with its child. 320,160 is panel point 220,60: inside
  // outside's frame but past panel's 200-point width. 260,220 is below panel's 100-point height.
  // So both of those reach root: a view is hit only where it lies within every ancestor's bounds.
  for (const auto& c : cases) {
    EXPECT_EQ(window->hitTest(c.point), c.expected) << c.name;
  }
}

TEST(HitTestTest, AScrolledViewIsHitWhereItsContentNowIs) {
  auto root = View::create(Rect(0, 0, 400, 300));
  auto scroll = ScrollView::create(Rect(0, 0, 400, 300));
  auto content = View::create(Rect(0, 400, 100, 100));
  scroll->setContentSize(Size{400, 1000});
  scroll->addSubview(content);
  root->addSubview(scroll);
  auto window = windowWith(root);
  window->layoutIfNeeded();
  // content sits at y 400..500, below the visible 300 points, so 50,150 lands on the scroll view
  // itself.
  EXPECT_EQ(window->hitTest(Point{50, 150}), scroll);
  scroll->setContentOffset(Point{0, 300});
  // An offset of 300 moves content to window y 100..200.
  EXPECT_EQ(window->hitTest(Point{50, 150}), content);
}

TEST(PointerTest, APressGoesToTheViewUnderItAndTheDragAndReleaseFollowIt) {
  auto root = View::create(Rect(0, 0, 400, 300));
  auto target = RecordingView::make(Rect(50, 50, 100, 100));
  auto other = RecordingView::make(Rect(200, 50, 100, 100));
  root->addSubview(target);
  root->addSubview(other);
  auto window = windowWith(root);
  window->layoutIfNeeded();
  window->sendEvent(Event::pointer(Event::Type::pointerDown, Point{60, 70}));
  window->sendEvent(Event::pointer(Event::Type::pointerDragged, Point{250, 90}));
  window->sendEvent(Event::pointer(Event::Type::pointerUp, Point{260, 95}));
  // The drag and release go to target even though they are over other. They are converted into
  // target's coordinates even outside its bounds: 250,90 becomes 200,40.
  EXPECT_EQ(target->seen, (std::vector<std::string>{"down 10,20", "drag 200,40", "up 210,45"}));
  EXPECT_TRUE(other->seen.empty());
  // After the release a drag belongs to nobody.
  window->sendEvent(Event::pointer(Event::Type::pointerDragged, Point{60, 70}));
  EXPECT_EQ(target->seen.size(), 3u);
  // Nor after a press outside the window, whose release never came.
  window->sendEvent(Event::pointer(Event::Type::pointerDown, Point{60, 70}));
  window->sendEvent(Event::pointer(Event::Type::pointerDown, Point{450, 70}));
  window->sendEvent(Event::pointer(Event::Type::pointerDragged, Point{60, 70}));
  // Four entries: the press at 60,70 was logged, and the drag after the outside press went
  // nowhere.
  EXPECT_EQ(target->seen.size(), 4u);
}

TEST(PointerTest, AClickMakesTheNearestAcceptingViewFirstResponder) {
  auto root = View::create(Rect(0, 0, 400, 300));
  // accepting may become first responder but passes events on. plain neither accepts nor takes.
  // refusing does not accept but takes its events.
  auto accepting = RecordingView::make(Rect(0, 0, 200, 200), true, false);
  auto plain = RecordingView::make(Rect(10, 10, 50, 50), false, false);
  auto refusing = RecordingView::make(Rect(300, 0, 50, 50), false);
  accepting->addSubview(plain);
  root->addSubview(accepting);
  root->addSubview(refusing);
  auto window = windowWith(root);
  window->layoutIfNeeded();

  window->sendEvent(Event::pointer(Event::Type::pointerDown, Point{20, 20}));
  // plain was hit but does not accept, so its nearest accepting ancestor became first responder.
  EXPECT_EQ(window->firstResponder(), accepting);
  // The press climbed from the plain view to its superview, in its coordinates.
  EXPECT_EQ(plain->seen, std::vector<std::string>{"down 10,10"});
  EXPECT_EQ(accepting->seen, std::vector<std::string>{"down 20,20"});
  window->sendEvent(Event::pointer(Event::Type::pointerUp, Point{20, 20}));

  // A click on a view that accepts nothing leaves the first responder alone.
  window->sendEvent(Event::pointer(Event::Type::pointerDown, Point{310, 10}));
  EXPECT_EQ(window->firstResponder(), accepting);
  // Refused outright, since refusing does not accept first responder.
  EXPECT_FALSE(window->makeFirstResponder(refusing));
  EXPECT_EQ(window->firstResponder(), accepting);
}

TEST(ScrollTest, TheWheelScrollsTheScrollViewUnderThePointerWithinItsRange) {
  auto root = View::create(Rect(0, 0, 400, 300));
  auto left = ScrollView::create(Rect(0, 0, 200, 300));
  auto right = ScrollView::create(Rect(200, 0, 200, 300));
  auto content = View::create(Rect(0, 0, 200, 1000));
  for (auto& scroll : {left, right}) {
    scroll->setContentSize(Size{200, 1000});
    root->addSubview(scroll);
  }
  right->addSubview(content);
  auto window = windowWith(root);
  window->layoutIfNeeded();

  // Over the content of the right one: the content hands the wheel on.
  window->sendEvent(Event::wheel(Point{300, 100}, 0, 120));
  // content passes the wheel on, so right, the scroll view it lies in, scrolls.
  EXPECT_EQ(right->contentOffset(), (Point{0, 120}));
  EXPECT_EQ(left->contentOffset(), (Point{0, 0}));
  window->sendEvent(Event::wheel(Point{300, 100}, 0, 5000));
  // The largest offset is 1000 - 300 = 700, so 120 + 5000 is clamped there.
  EXPECT_EQ(right->contentOffset(), (Point{0, 700}));
  // -5000 clamps to 0. The -50 sideways does nothing, since the content is as wide as the scroll
  // view.
  window->sendEvent(Event::wheel(Point{300, 100}, -50, -5000));
  EXPECT_EQ(right->contentOffset(), (Point{0, 0}));
  window->sendEvent(Event::wheel(Point{50, 100}, 0, 40));
  EXPECT_EQ(left->contentOffset(), (Point{0, 40}));
}

TEST(ScrollTest, ADragOnTheEmptyAreaScrollsButADragOnAViewThatTakesItDoesNot) {
  auto root = View::create(Rect(0, 0, 400, 300));
  auto scroll = ScrollView::create(Rect(0, 0, 400, 300));
  auto taker = RecordingView::make(Rect(0, 0, 100, 100));
  scroll->setContentSize(Size{400, 1000});
  scroll->addSubview(taker);
  root->addSubview(scroll);
  auto window = windowWith(root);
  window->layoutIfNeeded();

  // The press lands on the scroll view's empty area, below taker's 100 points.
  window->sendEvent(Event::pointer(Event::Type::pointerDown, Point{200, 250}));
  window->sendEvent(Event::pointer(Event::Type::pointerDragged, Point{200, 200}));
  window->sendEvent(Event::pointer(Event::Type::pointerDragged, Point{210, 150}));
  window->sendEvent(Event::pointer(Event::Type::pointerUp, Point{210, 150}));
  // The pointer rose 50 and then 50 more, so the content scrolled by 100. The 10-point sideways
  // move had no effect, since the content is exactly as wide as the view.
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 100}));

  // The taker is now at window y -100..0: scroll back first.
  scroll->setContentOffset(Point{0, 0});
  window->sendEvent(Event::pointer(Event::Type::pointerDown, Point{50, 80}));
  window->sendEvent(Event::pointer(Event::Type::pointerDragged, Point{50, 10}));
  window->sendEvent(Event::pointer(Event::Type::pointerUp, Point{50, 10}));
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  // taker took the press, drag and release, and none of them moved the scroll view.
  EXPECT_EQ(taker->seen.size(), 3u);
}

TEST(KeyTest, KeysGoToTheFirstResponderAndUpTheChain) {
  auto root = RecordingView::make(Rect(0, 0, 400, 300), false, true);
  auto field = RecordingView::make(Rect(0, 0, 100, 100), true, false);
  root->addSubview(field);
  auto window = windowWith(root);
  window->sendEvent(Event::key(U'x'));  // no first responder: the window, whose chain holds nothing that takes it
  EXPECT_TRUE(root->seen.empty());
  ASSERT_TRUE(window->makeFirstResponder(field));
  window->sendEvent(Event::key(U'x'));
  EXPECT_EQ(field->seen, std::vector<std::string>{"key x"});
  // field logged the key and, since it does not take keys, passed it to root, which took it.
  EXPECT_EQ(root->seen, std::vector<std::string>{"key x"});
}

// Answers yes to copy: only while allowed, counting the questions.
class Gate : public View {
 public:
  using View::View;
  bool acceptsFirstResponder() const override { return true; }
  // Every question counts, including those about other actions, which fall back to View's own
  // answer.
  bool canPerformAction(Action action, const Sender& sender) override {
    ++questions;
    if (action == Action::copy()) return allowCopy;
    return View::canPerformAction(action, sender);
  }
  // Read each time canPerformAction is asked, so a test can turn copy off between events.
  bool allowCopy = true;
  int questions = 0;
};

TEST(ShortcutTest, CtrlCAndCtrlASendTheirActionsFromTheFirstResponderAlongTheChain) {
  auto root = View::create(Rect(0, 0, 400, 300));
  auto gate = std::make_shared<Gate>(Rect(0, 0, 100, 100));
  root->addSubview(gate);
  auto window = windowWith(root);
  std::vector<std::string> performed;
  gate->setActionHandler(Action::copy(), [&](const Sender&) { performed.push_back("gate copy"); });
  root->setActionHandler(Action::copy(), [&](const Sender&) { performed.push_back("root copy"); });
  root->setActionHandler(Action::selectAll(), [&](const Sender&) { performed.push_back("root selectAll"); });
  ASSERT_TRUE(window->makeFirstResponder(gate));

  window->sendEvent(Event::key(U'c', Event::control));
  gate->allowCopy = false;  // asked at the moment of the shortcut: now the superview takes it
  window->sendEvent(Event::key(U'c', Event::control));
  // gate has no selectAll handler, so root, next in the chain, performs it.
  window->sendEvent(Event::key(U'a', Event::control));
  window->sendEvent(Event::key(U'c'));  // without Control: a plain key, no action
  EXPECT_EQ(performed, (std::vector<std::string>{"gate copy", "root copy", "root selectAll"}));
}

TEST(EditMenuTest, ListsWhatTheChainCanPerformAskedWhenTheMenuOpens) {
  auto root = View::create(Rect(0, 0, 400, 300));
  auto gate = std::make_shared<Gate>(Rect(0, 0, 100, 100));
  root->addSubview(gate);
  auto window = windowWith(root);
  const Action share = Action::named("share:");
  root->setActionHandler(share, [](const Sender&) {});
  root->setActionHandler(Action::select(), [](const Sender&) {});

  // The list holds gate's copy and root's select and share, in that order.
  EXPECT_EQ(EditMenu::actionsFor(*gate), (std::vector<Action>{Action::copy(), Action::select(), share}));
  const int asked = gate->questions;
  EXPECT_GT(asked, 0);
  gate->allowCopy = false;
  EXPECT_EQ(EditMenu::actionsFor(*gate), (std::vector<Action>{Action::select(), share}));
  // The menu asks again instead of reusing earlier answers, so the refusal drops copy.
  EXPECT_GT(gate->questions, asked);
}

TEST(ClipboardTest, TheGeneralClipboardIsReplaceableAndStartsEmpty) {
  // nullptr restores a general clipboard that starts with no text.
  Clipboard::setGeneral(nullptr);
  EXPECT_FALSE(Clipboard::general().text());
  EXPECT_TRUE(Clipboard::general().setText("one"));
  EXPECT_EQ(Clipboard::general().text(), "one");
  auto own = std::make_shared<InProcessClipboard>();
  Clipboard::setGeneral(own);
  // The replacement starts empty and does not see the text set on the previous clipboard.
  EXPECT_FALSE(Clipboard::general().text());
  Clipboard::setGeneral(nullptr);
  // Going back to the default gives an empty clipboard again, not the earlier one that held "one".
  EXPECT_FALSE(Clipboard::general().text());
}

}  // namespace
}  // namespace ui
