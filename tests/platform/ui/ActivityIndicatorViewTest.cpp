/*
 * Checks ActivityIndicatorView: each style sets the starting frame and the intrinsic size, and
 * while hidesWhenStopped is on it ties the hidden flag to stopping. Centring constraints place the
 * indicator by its intrinsic size.
 */
#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicatorView.h"
#include "tests/platform/ui/CentredIndicator.h"

namespace ui {
namespace {

TEST(ActivityIndicatorViewTest, StylesGiveTheirSizes) {
  struct Case {
    ActivityIndicatorViewStyle style;
    Size size;
  } cases[] = {{ActivityIndicatorViewStyle::medium, {20, 20}}, {ActivityIndicatorViewStyle::large, {37, 37}}};
  for (const auto& c : cases) {
    auto indicator = ActivityIndicatorView::create(c.style);
    // The frame starts at the origin with the style's size.
    EXPECT_EQ(indicator->frame(), Rect(Point{}, c.size));
    EXPECT_EQ(indicator->intrinsicContentSize(), c.size);
  }
  // The enumerators' raw values are checked as well, so renumbering them fails here.
  EXPECT_EQ(static_cast<int>(ActivityIndicatorViewStyle::large), 101);
  EXPECT_EQ(static_cast<int>(ActivityIndicatorViewStyle::medium), 100);
}

TEST(ActivityIndicatorViewTest, HiddenExactlyWhileStoppedWhenHidesWhenStoppedIsSet) {
  auto indicator = ActivityIndicatorView::create(ActivityIndicatorViewStyle::large);
  // On by default, so a new indicator is stopped and hidden.
  ASSERT_TRUE(indicator->hidesWhenStopped());
  EXPECT_FALSE(indicator->isAnimating());
  EXPECT_TRUE(indicator->isHidden());
  indicator->startAnimating();
  EXPECT_TRUE(indicator->isAnimating());
  EXPECT_FALSE(indicator->isHidden());
  indicator->startAnimating();  // again: no change
  EXPECT_TRUE(indicator->isAnimating());
  EXPECT_FALSE(indicator->isHidden());
  indicator->stopAnimating();
  EXPECT_FALSE(indicator->isAnimating());
  EXPECT_TRUE(indicator->isHidden());
}

TEST(ActivityIndicatorViewTest, StartAndStopLeaveHiddenAloneWhenHidesWhenStoppedIsOff) {
  auto indicator = ActivityIndicatorView::create(ActivityIndicatorViewStyle::medium);
  indicator->setHidesWhenStopped(false);
  EXPECT_FALSE(indicator->isHidden());  // stopped, and now shown
  indicator->startAnimating();
  EXPECT_TRUE(indicator->isAnimating());
  EXPECT_FALSE(indicator->isHidden());
  indicator->stopAnimating();
  EXPECT_FALSE(indicator->isAnimating());
  EXPECT_FALSE(indicator->isHidden());

  // Hidden by hand stays hidden across start and stop.
  indicator->setHidden(true);
  indicator->startAnimating();
  EXPECT_TRUE(indicator->isHidden());
  // Turning the setting back on while animating keeps it as it is; the next
  // stop hides it.
  indicator->setHidden(false);
  indicator->setHidesWhenStopped(true);
  EXPECT_FALSE(indicator->isHidden());
  indicator->stopAnimating();
  EXPECT_TRUE(indicator->isHidden());
}

TEST(ActivityIndicatorViewTest, CentringConstraintsUseTheIntrinsicSize) {
  auto parent = View::create(Rect(0, 0, 300, 200));
  auto indicator = addCentredIndicator(*parent);
  parent->layoutIfNeeded();
  // Centred in the 300x200 parent at (150, 100), with the 37x37 size of the large style.
  EXPECT_EQ(indicator->center(), (Point{150, 100}));
  EXPECT_EQ(indicator->frame().size, (Size{37, 37}));
  parent->setFrame(Rect(0, 0, 100, 60));
  parent->layoutIfNeeded();
  // After the parent shrinks to 100x60, a new layout pass re-centres it at (50, 30).
  EXPECT_EQ(indicator->center(), (Point{50, 30}));
}

}  // namespace
}  // namespace ui
