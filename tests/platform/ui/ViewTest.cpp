/*
 * Checks view geometry and hierarchy, autoresizing, screen settings and windows: frame, bounds and
 * center stay consistent, subviews are owned and kept in order, autoresizing shares a superview's
 * size change among a child's flexible parts, and a size setting is parsed or falls back to
 * 1280x800 with a message.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {

// center is the frame's origin plus half its size, 10+50 and 20+25; setCenter(0,0) moves the
// origin to -50,-25. setBounds takes its size about the same center, giving -10,-5, while its
// origin 5,5 leaves the frame alone.
TEST(ViewTest, FrameBoundsAndCenterAgree) {
  auto view = View::create(Rect(10, 20, 100, 50));
  EXPECT_EQ(view->bounds(), Rect(0, 0, 100, 50));
  EXPECT_EQ(view->center(), (Point{60, 45}));
  view->setCenter(Point{0, 0});
  EXPECT_EQ(view->frame(), Rect(-50, -25, 100, 50));
  // A new bounds size keeps the center.
  view->setBounds(Rect(5, 5, 20, 10));
  EXPECT_EQ(view->frame(), Rect(-10, -5, 20, 10));
  EXPECT_EQ(view->bounds(), Rect(5, 5, 20, 10));
  EXPECT_EQ(View::create()->frame(), Rect::zero());
}

// Adding a view that has a superview moves it; adding one already there moves it to the end. x is
// under z under a, so making a a subview of x is refused.
TEST(ViewTest, SubviewsKeepOrderAndHaveOneSuperviewAtATime) {
  auto a = View::create(), b = View::create();
  auto x = View::create(), y = View::create(), z = View::create();
  a->addSubview(x);
  a->addSubview(y);
  a->addSubview(z);
  EXPECT_EQ(a->subviews(), (std::vector<std::shared_ptr<View>>{x, y, z}));
  EXPECT_EQ(y->superview(), a);

  b->addSubview(y);  // moves
  EXPECT_EQ(a->subviews(), (std::vector<std::shared_ptr<View>>{x, z}));
  EXPECT_EQ(y->superview(), b);

  a->addSubview(x);  // already there: to the front
  EXPECT_EQ(a->subviews(), (std::vector<std::shared_ptr<View>>{z, x}));

  x->removeFromSuperview();
  EXPECT_EQ(x->superview(), nullptr);
  EXPECT_EQ(a->subviews(), (std::vector<std::shared_ptr<View>>{z}));
  x->removeFromSuperview();  // no superview: nothing

  // A cycle is refused.
  z->addSubview(x);
  x->addSubview(a);
  EXPECT_EQ(x->subviews().size(), 0u);
  EXPECT_EQ(a->superview(), nullptr);
}

// parent's scope ends, so owned, held only by it, is freed; kept outlives it and its weak
// superview link reads null.
TEST(ViewTest, SuperviewLinkIsWeakAndSubviewsAreOwned) {
  std::weak_ptr<View> child;
  auto kept = View::create();
  {
    auto parent = View::create();
    auto owned = View::create();
    child = owned;
    parent->addSubview(owned);
    parent->addSubview(kept);
  }
  EXPECT_TRUE(child.expired());
  EXPECT_EQ(kept->superview(), nullptr);
}

// The mask 18 is flexibleWidth|flexibleHeight, so the margins stay fixed at 10 right and 20
// bottom. At 300x160 the width is 300-10-10=280 and the height 160-20-20=120; shrinking to 100x50
// gives 80 and 10.
TEST(ViewTest, AutoresizingMask18TracksAResizedSuperview) {
  auto parent = View::create(Rect(0, 0, 200, 100));
  auto child = View::create(Rect(10, 20, 180, 60));
  child->setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
  ASSERT_EQ(child->autoresizingMask(), 18u);
  parent->addSubview(child);

  parent->setFrame(Rect(0, 0, 300, 160));
  EXPECT_EQ(child->frame(), Rect(10, 20, 280, 120));
  parent->setBounds(Rect(0, 0, 100, 50));
  EXPECT_EQ(child->frame(), Rect(10, 20, 80, 10));
}

// The change is shared in proportion to the flexible parts' current sizes. Growing by 80 with
// margins 10 and 70 flexible gives the left 80*10/80 = 10, so x 20; growing by 100 with margins
// and width flexible (10+20+70) adds 10 to x and 20 to the width. With no flexible part nothing
// moves; a flexible bottom margin alone absorbs a shrink of 50.
TEST(ViewTest, AutoresizingSharesTheChangeAmongFlexibleParts) {
  using M = AutoresizingMask;
  struct Case {
    unsigned mask;
    Size newSize;
    Rect expected;
  } cases[] = {
      {M::none, {200, 200}, Rect(10, 10, 20, 20)},
      {M::flexibleLeftMargin, {200, 100}, Rect(110, 10, 20, 20)},
      {M::flexibleRightMargin, {200, 100}, Rect(10, 10, 20, 20)},
      {M::flexibleLeftMargin | M::flexibleRightMargin, {180, 100}, Rect(20, 10, 20, 20)},
      {M::flexibleLeftMargin | M::flexibleWidth | M::flexibleRightMargin, {200, 100}, Rect(20, 10, 40, 20)},
      {M::flexibleTopMargin | M::flexibleHeight | M::flexibleBottomMargin, {100, 200}, Rect(10, 20, 20, 40)},
      {M::flexibleBottomMargin, {100, 50}, Rect(10, 10, 20, 20)},
  };
  for (const auto& c : cases) {
    auto parent = View::create(Rect(0, 0, 100, 100));
    // Margins 10 and 70 around a length of 20, on both axes.
    auto child = View::create(Rect(10, 10, 20, 20));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame(Rect(Point{}, c.newSize));
    EXPECT_EQ(child->frame(), c.expected) << "mask " << c.mask;
  }
}

// Even with mask 18, a constraint-placed child keeps its frame when the parent shrinks.
TEST(ViewTest, AutoresizingLeavesConstrainedViewsAlone) {
  auto parent = View::create(Rect(0, 0, 100, 100));
  auto child = View::create(Rect(0, 0, 100, 100));
  child->setAutoresizingMask(18);
  child->setTranslatesAutoresizingMaskIntoConstraints(false);
  parent->addSubview(child);
  parent->setFrame(Rect(0, 0, 50, 50));
  EXPECT_EQ(child->frame(), Rect(0, 0, 100, 100));
}

// Null means the default 1280x800 and "none" means no screen, both without a problem; leading
// zeros are accepted. Any other string, including zero, sizes over 16384, signs, spaces, decimals
// or "NONE", falls back to the default with a problem message. Overrides nest and restore the
// previous main screen when they end.
TEST(ViewTest, MainScreenCanBeReplacedByNone) {
  EXPECT_EQ(Screen::fromSetting(nullptr).screen->bounds(), Rect(0, 0, 1280, 800));
  EXPECT_FALSE(Screen::fromSetting(nullptr).problem);
  for (auto [good, width, height] : {std::tuple{"640x480", 640, 480}, {"1x1", 1, 1}, {"16384x16384", 16384, 16384},
                                      {"0320x0240", 320, 240}}) {
    auto setting = Screen::fromSetting(good);
    ASSERT_TRUE(setting.screen) << good;
    EXPECT_EQ(setting.screen->bounds(), Rect(0, 0, width, height)) << good;
    EXPECT_FALSE(setting.problem) << good;
  }
  EXPECT_EQ(Screen::fromSetting("none").screen, nullptr);
  EXPECT_FALSE(Screen::fromSetting("none").problem);
  for (const char* bad : {"", "x", "640", "640x", "0x480", "-1x5", "axb", "640x480x2", "16385x10", "999999x999999",
                          "infxinf", "640.5x480", "+640x480", " 640x480", "1e3x1e3", "NONE"}) {
    auto setting = Screen::fromSetting(bad);
    ASSERT_TRUE(setting.screen) << bad;
    EXPECT_EQ(setting.screen->bounds(), Rect(0, 0, 1280, 800)) << bad;
    EXPECT_EQ(setting.problem, "VELMO_SCREEN: \"" + std::string(bad) +
                                   "\" is not a screen size; accepted: WIDTHxHEIGHT with whole numbers from 1 to "
                                   "16384, or none; using 1280x800");
  }
  {
    Screen::MainScreenOverride none(nullptr);
    EXPECT_EQ(Screen::mainScreen(), nullptr);
    {
      Screen::MainScreenOverride small(Screen::create(Size{320, 200}));
      EXPECT_EQ(Screen::mainScreen()->bounds(), Rect(0, 0, 320, 200));
    }
    EXPECT_EQ(Screen::mainScreen(), nullptr);
  }
  EXPECT_NE(Screen::mainScreen(), nullptr);
}

// The root controller's view is added to the window at its full size, follows a resize at the next
// layout, and is removed when another controller replaces it.
TEST(WindowTest, RootViewControllerViewFillsTheWindowAndFollowsItsSize) {
  auto window = Window::create(Rect(0, 0, 300, 200));
  auto controller = ViewController::create();
  window->setRootViewController(controller);
  auto root = controller->view();
  EXPECT_EQ(root->superview(), window);
  EXPECT_EQ(root->frame(), Rect(0, 0, 300, 200));
  window->setFrame(Rect(0, 0, 640, 480));
  window->layoutIfNeeded();
  EXPECT_EQ(root->frame(), Rect(0, 0, 640, 480));

  auto other = ViewController::create();
  window->setRootViewController(other);
  EXPECT_EQ(root->superview(), nullptr);
  EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{other->view()}));
}

// Only one window is key; destroying the key window leaves none rather than returning to the
// earlier one.
TEST(WindowTest, MakeKeyAndVisibleMakesTheKeyWindow) {
  auto first = Window::create(Rect(0, 0, 10, 10));
  auto second = Window::create(Rect(0, 0, 10, 10));
  first->makeKeyAndVisible();
  EXPECT_TRUE(first->isKeyWindow());
  EXPECT_EQ(Window::keyWindow(), first);
  second->makeKeyAndVisible();
  EXPECT_FALSE(first->isKeyWindow());
  EXPECT_EQ(Window::keyWindow(), second);
  second.reset();
  EXPECT_EQ(Window::keyWindow(), nullptr);
}

}  // namespace
}  // namespace ui
