/*
 * Checks constraint layout: constraints built from anchors are activated, layoutIfNeeded solves
 * them against the parent's current size, and the resulting frames are compared. Further tests
 * check which view stores an active constraint, that a set is refused whole when two of its views
 * share no ancestor, and that a visible window's pass runs once per main-loop turn, parents first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

using namespace std::chrono_literals;

namespace ui {
namespace {

// Reports a fixed intrinsic size, which the solver uses for any dimension the constraints leave
// open.
class SizedView : public View {
 public:
  SizedView(const Rect& frame, Size intrinsic) : View(frame), intrinsic_(intrinsic) {}
  Size intrinsicContentSize() const override { return intrinsic_; }

 private:
  Size intrinsic_;
};

using Make = std::function<std::vector<std::shared_ptr<LayoutConstraint>>(View& parent, View& child)>;

// Each case is solved at 200x100 and again after the parent grows to 400x300, checking that
// constraints are re-solved rather than their first result kept.
TEST(LayoutTest, ConstraintLayoutsPlaceTheChild) {
  struct Case {
    std::string name;
    Make make;
    Rect expected;             // in a 200x100 parent
    Rect expectedAfterResize;  // once the parent is 400x300
  } cases[] = {
      {"four edges",
       [](View& p, View& c) {
         return std::vector{c.leadingAnchor().constraintEqualToAnchor(p.leadingAnchor()),
                            c.trailingAnchor().constraintEqualToAnchor(p.trailingAnchor()),
                            c.topAnchor().constraintEqualToAnchor(p.topAnchor()),
                            c.bottomAnchor().constraintEqualToAnchor(p.bottomAnchor())};
       },
       Rect(0, 0, 200, 100), Rect(0, 0, 400, 300)},
      {"edges with insets",
       [](View& p, View& c) {
         // The constant is added to the second anchor: width 200-10-20=170 and height 100-5-5=90.
         return std::vector{c.leadingAnchor().constraintEqualToAnchor(p.leadingAnchor(), 10),
                            c.trailingAnchor().constraintEqualToAnchor(p.trailingAnchor(), -20),
                            c.topAnchor().constraintEqualToAnchor(p.topAnchor(), 5),
                            c.bottomAnchor().constraintEqualToAnchor(p.bottomAnchor(), -5)};
       },
       Rect(10, 5, 170, 90), Rect(10, 5, 370, 290)},
      {"edges stated from the parent's side",
       [](View& p, View& c) {
         // With the parent's anchor first the offset works the other way: parent.leading =
         // child.leading - 10 puts the child at 10, and parent.trailing = child.trailing + 10 ends
         // it at 190, a width of 180.
         return std::vector{p.leadingAnchor().constraintEqualToAnchor(c.leadingAnchor(), -10),
                            p.trailingAnchor().constraintEqualToAnchor(c.trailingAnchor(), 10),
                            p.topAnchor().constraintEqualToAnchor(c.topAnchor()),
                            p.bottomAnchor().constraintEqualToAnchor(c.bottomAnchor())};
       },
       Rect(10, 0, 180, 100), Rect(10, 0, 380, 300)},
      {"centred, intrinsic size",
       [](View& p, View& c) {
         // The size comes from the intrinsic 37x37, so x = 100 - 18.5 = 81.5 and y = 50 - 18.5 =
         // 31.5.
         return std::vector{c.centerXAnchor().constraintEqualToAnchor(p.centerXAnchor()),
                            c.centerYAnchor().constraintEqualToAnchor(p.centerYAnchor())};
       },
       Rect(81.5, 31.5, 37, 37), Rect(181.5, 131.5, 37, 37)},
      {"centred, fixed size",
       [](View& p, View& c) {
         // The centre moves to x 110, so the left edge is 110-25=85; y is 50-10=40.
         return std::vector{c.centerXAnchor().constraintEqualToAnchor(p.centerXAnchor(), 10),
                            c.centerYAnchor().constraintEqualToAnchor(p.centerYAnchor()),
                            c.widthAnchor().constraintEqualToConstant(50),
                            c.heightAnchor().constraintEqualToConstant(20)};
       },
       Rect(85, 40, 50, 20), Rect(185, 140, 50, 20)},
      {"half the width, pinned right",
       [](View& p, View& c) {
         // Half the width runs from the parent's centre to its edge; the height is the parent's
         // minus 50, so at 400x300 it is 250, with the bottom at 300 putting y at 50.
         return std::vector{c.trailingAnchor().constraintEqualToAnchor(p.trailingAnchor()),
                            c.leadingAnchor().constraintEqualToAnchor(p.centerXAnchor()),
                            c.heightAnchor().constraintEqualToAnchor(p.heightAnchor(), -50),
                            c.bottomAnchor().constraintEqualToAnchor(p.bottomAnchor())};
       },
       Rect(100, 50, 100, 50), Rect(200, 50, 200, 250)},
  };
  for (const auto& c : cases) {
    auto parent = View::create(Rect(0, 0, 200, 100));
    // The starting frame matches no expected frame, so every checked value comes from the solver.
    auto child = std::make_shared<SizedView>(Rect(1, 2, 3, 4), Size{37, 37});
    parent->addSubview(child);
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    // activateConstraints returns std::nullopt on success and an error value on refusal.
    ASSERT_EQ(LayoutConstraint::activateConstraints(c.make(*parent, *child)), std::nullopt) << c.name;
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), c.expected) << c.name;
    parent->setFrame(Rect(0, 0, 400, 300));
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), c.expectedAfterResize) << c.name << ", resized";
  }
}

// second is added before first although it depends on first, so the result shows subview order
// doesn't drive placement: second starts at first's trailing edge 10+30 plus 5 = 45, under first's
// bottom at 30.
TEST(LayoutTest, ConstraintToASiblingUsesTheSiblingsPlacement) {
  auto parent = View::create(Rect(0, 0, 200, 100));
  auto first = View::create(Rect(0, 0, 0, 0));
  auto second = View::create(Rect(0, 0, 0, 0));
  parent->addSubview(second);  // placed first, from a sibling placed after it
  parent->addSubview(first);
  for (auto& v : {first, second}) v->setTranslatesAutoresizingMaskIntoConstraints(false);
  LayoutConstraint::activateConstraints({
      first->leadingAnchor().constraintEqualToAnchor(parent->leadingAnchor(), 10),
      first->widthAnchor().constraintEqualToConstant(30),
      first->topAnchor().constraintEqualToAnchor(parent->topAnchor()),
      first->heightAnchor().constraintEqualToConstant(30),
      second->leadingAnchor().constraintEqualToAnchor(first->trailingAnchor(), 5),
      second->topAnchor().constraintEqualToAnchor(first->bottomAnchor()),
      second->widthAnchor().constraintEqualToAnchor(first->widthAnchor()),
      second->heightAnchor().constraintEqualToConstant(10),
  });
  parent->layoutIfNeeded();
  EXPECT_EQ(first->frame(), Rect(10, 0, 30, 30));
  EXPECT_EQ(second->frame(), Rect(45, 30, 30, 10));
}

// Sets its first subview's frame by hand after the base pass, recording what
// the base left for the others.
class OverridingView : public View {
 public:
  using View::View;
  // Runs the base pass first so constrained subviews already hold solved frames, then reads
  // subview 1 and overwrites subview 0; it needs at least two subviews.
  void layoutSubviews() override {
    View::layoutSubviews();
    seenByOverride = subviews()[1]->frame();
    subviews()[0]->setFrame(Rect(1, 1, 2, 2));
  }
  Rect seenByOverride;
};

// centred is solved to (100-20)/2 = 40 and (60-20)/2 = 20 before the override reads it; filled
// ends with the override's frame rather than the full bounds.
TEST(LayoutTest, BaseLayoutPlacesConstrainedViewsBeforeTheOverrideContinues) {
  auto parent = std::make_shared<OverridingView>(Rect(0, 0, 100, 60));
  auto filled = View::create(parent->bounds());
  auto centred = std::make_shared<SizedView>(Rect::zero(), Size{20, 20});
  parent->addSubview(filled);
  parent->addSubview(centred);
  filled->setTranslatesAutoresizingMaskIntoConstraints(false);
  centred->setTranslatesAutoresizingMaskIntoConstraints(false);
  LayoutConstraint::activateConstraints({filled->leadingAnchor().constraintEqualToAnchor(parent->leadingAnchor()),
                                         filled->trailingAnchor().constraintEqualToAnchor(parent->trailingAnchor()),
                                         filled->topAnchor().constraintEqualToAnchor(parent->topAnchor()),
                                         filled->bottomAnchor().constraintEqualToAnchor(parent->bottomAnchor())});
  LayoutConstraint::activateConstraints({centred->centerXAnchor().constraintEqualToAnchor(parent->centerXAnchor()),
                                         centred->centerYAnchor().constraintEqualToAnchor(parent->centerYAnchor())});
  parent->layoutIfNeeded();
  EXPECT_EQ(parent->seenByOverride, Rect(40, 20, 20, 20));
  // The override's frame wins over the constraints for this pass.
  EXPECT_EQ(filled->frame(), Rect(1, 1, 2, 2));
}

// a and b are separate roots, so bad has no common ancestor. Activation is all or nothing: ok
// stays inactive and a holds nothing, and the message is printed to stderr as well as returned.
TEST(LayoutTest, ConstraintBetweenSeparateTreesIsRefusedAndNothingIsActivated) {
  auto a = View::create(), b = View::create();
  auto inside = View::create();
  a->addSubview(inside);
  auto ok = inside->leadingAnchor().constraintEqualToAnchor(a->leadingAnchor());
  auto bad = inside->topAnchor().constraintEqualToAnchor(b->topAnchor());
  testing::internal::CaptureStderr();
  auto error = LayoutConstraint::activateConstraints({ok, bad});
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find("no common ancestor"), std::string::npos) << error->message;
  EXPECT_NE(printed.find("no common ancestor"), std::string::npos);
  EXPECT_FALSE(ok->isActive());
  EXPECT_FALSE(bad->isActive());
  EXPECT_TRUE(a->constraints().empty());
}

// Each active constraint is held by the nearest view containing both ends: root for across, which
// spans both branches; leaf for own, which involves leaf alone; left for down, as left is leaf's
// ancestor.
TEST(LayoutTest, ActiveConstraintIsHeldByTheNearestCommonAncestor) {
  auto root = View::create(), left = View::create(), right = View::create(), leaf = View::create();
  root->addSubview(left);
  root->addSubview(right);
  left->addSubview(leaf);
  auto across = leaf->leadingAnchor().constraintEqualToAnchor(right->leadingAnchor());
  auto own = leaf->widthAnchor().constraintEqualToConstant(3);
  auto down = leaf->topAnchor().constraintEqualToAnchor(left->topAnchor());
  ASSERT_EQ(LayoutConstraint::activateConstraints({across, own, down}), std::nullopt);
  EXPECT_EQ(root->constraints(), std::vector{across});
  EXPECT_EQ(leaf->constraints(), std::vector{own});
  EXPECT_EQ(left->constraints(), std::vector{down});

  // Leaving the tree drops the constraints tying it to the outside only.
  left->removeFromSuperview();
  // Only across reached outside the moved subtree; own and down lie wholly inside it and stay
  // active.
  EXPECT_FALSE(across->isActive());
  EXPECT_TRUE(own->isActive());
  EXPECT_TRUE(down->isActive());
  // With no common ancestor, activating has no effect.
  across->setActive(true);  // now without a common ancestor
  EXPECT_FALSE(across->isActive());
  down->setActive(false);
  EXPECT_TRUE(left->constraints().empty());
}

// Appends itself after its base pass, so order shows which views were laid out and in what
// sequence; order must be set before any pass runs.
class CountingView : public View {
 public:
  using View::View;
  void layoutSubviews() override {
    View::layoutSubviews();
    order->push_back(this);
  }
  std::vector<const View*>* order = nullptr;
};

// Posting a block and running the loop until it has run gives one loop turn, in which visible
// windows get their layout pass; runUntil fails after 5 seconds. The first turn lays out both new
// views, outer first.
TEST(LayoutTest, PassRunsOncePerLoopTurnTopDownForVisibleWindows) {
  std::vector<const View*> order;
  auto window = Window::create(Rect(0, 0, 100, 100));
  auto outer = std::make_shared<CountingView>(Rect(0, 0, 50, 50));
  auto inner = std::make_shared<CountingView>(Rect(0, 0, 10, 10));
  outer->order = inner->order = &order;
  window->addSubview(outer);
  outer->addSubview(inner);
  window->makeKeyAndVisible();

  bool ran = false;
  dispatch::async(dispatch::mainQueue(), [&] { ran = true; });
  ASSERT_TRUE(dispatch::MainRunLoop::shared().runUntil([&] { return ran; }, 5s));
  EXPECT_EQ(order, (std::vector<const View*>{outer.get(), inner.get()}));

  order.clear();
  ran = false;
  dispatch::async(dispatch::mainQueue(), [&] {
    // inner is marked twice and before outer, yet it is laid out once and after it: requests are
    // gathered and run top-down.
    inner->setNeedsLayout();
    outer->setNeedsLayout();
    inner->setNeedsLayout();
    ran = true;
  });
  ASSERT_TRUE(dispatch::MainRunLoop::shared().runUntil([&] { return ran; }, 5s));
  EXPECT_EQ(order, (std::vector<const View*>{outer.get(), inner.get()}));
  EXPECT_FALSE(window->subtreeNeedsLayout());

  // A turn with nothing to lay out lays out nothing.
  order.clear();
  ran = false;
  dispatch::async(dispatch::mainQueue(), [&] { ran = true; });
  ASSERT_TRUE(dispatch::MainRunLoop::shared().runUntil([&] { return ran; }, 5s));
  EXPECT_TRUE(order.empty());
}

}  // namespace
}  // namespace ui
