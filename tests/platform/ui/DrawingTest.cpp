/*
 * Tests how Bitmap::render paints a view tree. A view draws before its subviews, siblings draw in
 * the order they were added, and each view is clipped to its superview's bounds and shifted by its
 * bounds origin. Hidden subtrees are skipped. The helpers build plain coloured views, and
 * TracingView records the draw order instead of painting. Pixels are compared as 8-bit RGBA, so
 * colours are given as fractions that map to whole values.
 */
#include <gtest/gtest.h>

#include "platform/ui/ActivityIndicatorView.h"
#include "tests/platform/ui/CentredIndicator.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {
namespace {

using Pixel = Bitmap::Pixel;
// green is 128 rather than 255, matching the 128/255 fraction used for it below.
constexpr Pixel red{255, 0, 0, 255}, green{0, 128, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
// What pixel returns for a point outside the picture, as the empty-view test shows.
constexpr Pixel none{0, 0, 0, 0};

std::shared_ptr<View> coloured(const Rect& frame, double r, double g, double b) {
  auto view = View::create(frame);
  view->setBackgroundColor(Color::create(r, g, b, 1));
  return view;
}

std::shared_ptr<View> addColoured(View& parent, const Rect& frame, double r, double g, double b) {
  auto view = coloured(frame, r, g, b);
  parent.addSubview(view);
  return view;
}

// Records the order in which views draw.
class TracingView : public View {
 public:
  TracingView(const Rect& frame, std::vector<int>* trace, int id) : View(frame), trace_(trace), id_(id) {}
  // Paints nothing, so only the order of calls shows. trace_ must outlive the view.
  void draw(GraphicsContext&, const Rect&) override { trace_->push_back(id_); }

 private:
  std::vector<int>* trace_;
  int id_;
};

TEST(DrawingTest, SubviewsDrawInOrderOverTheirSuperview) {
  std::vector<int> trace;
  auto root = std::make_shared<TracingView>(Rect(0, 0, 10, 10), &trace, 0);
  auto a = std::make_shared<TracingView>(Rect(0, 0, 5, 5), &trace, 1);
  auto b = std::make_shared<TracingView>(Rect(0, 0, 5, 5), &trace, 2);
  auto aChild = std::make_shared<TracingView>(Rect(0, 0, 1, 1), &trace, 3);
  root->addSubview(a);
  root->addSubview(b);
  a->addSubview(aChild);
  Bitmap::render(*root);
  // Depth first: a's child draws right after a and before b.
  EXPECT_EQ(trace, (std::vector<int>{0, 1, 3, 2}));

  trace.clear();
  // Adding an existing subview again moves it to the end of its superview's list. b now draws
  // first, then a and its child.
  root->addSubview(a);  // brought to the front
  Bitmap::render(*root);
  EXPECT_EQ(trace, (std::vector<int>{0, 2, 1, 3}));
}

TEST(DrawingTest, LaterSubviewCoversEarlierAndViewsAreClippedToTheirBounds) {
  auto root = coloured(Rect(0, 0, 40, 40), 1, 1, 1);
  auto back = addColoured(*root, Rect(0, 0, 20, 20), 1, 0, 0);
  addColoured(*root, Rect(10, 10, 20, 20), 0, 0, 1);
  // Sticks out of `back`: only its part inside `back` shows.
  addColoured(*back, Rect(15, 0, 30, 5), 0, 128.0 / 255, 0);

  auto picture = Bitmap::render(*root);
  ASSERT_EQ(picture.width(), 40);
  EXPECT_EQ(picture.pixel(5, 5), red);
  EXPECT_EQ(picture.pixel(15, 15), blue);  // both cover it; the later wins
  EXPECT_EQ(picture.pixel(25, 25), blue);
  EXPECT_EQ(picture.pixel(35, 5), white);
  // The green strip spans window x 15..45, but back ends at 20, so only 15..20 shows.
  EXPECT_EQ(picture.pixel(17, 2), green);
  EXPECT_EQ(picture.pixel(25, 2), white);  // outside `back`: clipped
}

TEST(DrawingTest, HiddenViewsAndTheirSubviewsAreSkipped) {
  auto root = coloured(Rect(0, 0, 20, 20), 1, 1, 1);
  auto hidden = addColoured(*root, Rect(0, 0, 10, 10), 1, 0, 0);
  addColoured(*hidden, Rect(0, 0, 5, 5), 0, 0, 1);
  hidden->setHidden(true);
  auto picture = Bitmap::render(*root);
  EXPECT_EQ(picture.pixel(2, 2), white);
  EXPECT_EQ(picture.pixel(7, 7), white);
  hidden->setHidden(false);
  picture = Bitmap::render(*root);
  EXPECT_EQ(picture.pixel(2, 2), blue);
  EXPECT_EQ(picture.pixel(7, 7), red);
}

TEST(DrawingTest, BoundsOriginShiftsTheContent) {
  auto root = coloured(Rect(0, 0, 20, 20), 1, 1, 1);
  addColoured(*root, Rect(10, 10, 5, 5), 1, 0, 0);
  // A bounds origin of 10,10 makes the subview placed at 10,10 draw in the top-left corner, at
  // 0..5.
  root->setBounds(Rect(10, 10, 20, 20));
  auto picture = Bitmap::render(*root);
  EXPECT_EQ(picture.pixel(2, 2), red);
  EXPECT_EQ(picture.pixel(12, 12), white);
}

TEST(DrawingTest, WindowWithCentredLargeIndicatorOverAColouredView) {
  auto window = Window::create(Rect(0, 0, 120, 80));
  window->setBackgroundColor(Color::white());
  auto content = coloured(Rect(0, 0, 120, 80), 0.2, 0.4, 0.8);
  window->addSubview(content);
  auto indicator = addCentredIndicator(*content);
  window->layoutIfNeeded();

  // 0.2, 0.4 and 0.8 of 255.
  const Pixel background{51, 102, 204, 255};
  auto stopped = Bitmap::render(*window);
  EXPECT_EQ(stopped.pixel(60, 45), background) << "hidden while stopped";

  indicator->startAnimating();
  auto spinning = Bitmap::render(*window);
  EXPECT_EQ(spinning.pixel(2, 2), background);
  EXPECT_EQ(spinning.pixel(60, 40), background) << "the wheel's hub is empty";
  // The top spoke, from 60,27 to 60,39 at most.
  EXPECT_NE(spinning.pixel(60, 27), background);
  // The 37-point box centred at 60,40 spans y 21.5..58.5, so row 20 lies just above it.
  EXPECT_EQ(spinning.pixel(60, 20), background) << "outside the 37-point box";
}

TEST(DrawingTest, ScrollIndicatorsAreDrawnWhenShown) {
  auto scroll = ScrollView::create(Rect(0, 0, 50, 50));
  scroll->setBackgroundColor(Color::white());
  EXPECT_TRUE(scroll->showsHorizontalScrollIndicator());
  EXPECT_TRUE(scroll->showsVerticalScrollIndicator());
  // The content is four times the 50-point size each way, so both indicators have something to
  // show.
  scroll->setContentSize(Size{200, 200});
  const Rect vertical = scroll->verticalIndicatorRect();
  const Rect horizontal = scroll->horizontalIndicatorRect();
  ASSERT_FALSE(vertical.isEmpty());
  ASSERT_FALSE(horizontal.isEmpty());
  const int vx = int(vertical.midX()), vy = int(vertical.midY());
  const int hx = int(horizontal.midX()), hy = int(horizontal.midY());

  auto shown = Bitmap::render(*scroll);
  EXPECT_NE(shown.pixel(vx, vy), white);
  EXPECT_NE(shown.pixel(hx, hy), white);

  scroll->setShowsVerticalScrollIndicator(false);
  scroll->setShowsHorizontalScrollIndicator(false);
  auto hidden = Bitmap::render(*scroll);
  EXPECT_EQ(hidden.pixel(vx, vy), white);
  EXPECT_EQ(hidden.pixel(hx, hy), white);

  // The offset moves the content and the indicator along with it.
  scroll->setShowsVerticalScrollIndicator(true);
  // 150 is the largest offset, 200 minus 50, and the bounds origin follows it.
  scroll->setContentOffset(Point{0, 150});
  EXPECT_EQ(scroll->bounds(), Rect(0, 150, 50, 50));
  // The indicator rect is in content coordinates. Subtracting the 150 offset gives its place in
  // the visible area, which has moved down.
  EXPECT_GT(scroll->verticalIndicatorRect().minY() - 150, vertical.minY());
}

TEST(DrawingTest, EmptyViewGivesAnEmptyPicture) {
  // A view made without a frame renders to a zero-width picture. Reading a pixel outside it gives
  // none rather than failing.
  auto picture = Bitmap::render(*View::create());
  EXPECT_EQ(picture.width(), 0);
  EXPECT_EQ(picture.pixel(0, 0), none);
}

}  // namespace
}  // namespace ui
