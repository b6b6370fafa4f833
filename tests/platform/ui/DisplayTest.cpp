#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "tests/platform/ui/CentredIndicator.h"
#include "platform/ui/Display.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ScratchDirectory.h"

using namespace std::chrono_literals;

namespace ui {
namespace {

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = scratch.path();
    snapshot = directory / "window.png";
    Display::shared().setSnapshotPath(snapshot);
  }
  void TearDown() override {
    Display::shared().setSnapshotPath(std::nullopt);
  }
  // Runs one main-loop turn with `work` in it.
  void turn(std::function<void()> work = [] {}) {
    bool ran = false;
    dispatch::async(dispatch::mainQueue(), [&] {
      work();
      ran = true;
    });
    ASSERT_TRUE(dispatch::MainRunLoop::shared().runUntil([&] { return ran; }, 5s));
  }
  std::vector<std::string> filesInDirectory() const {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    return names;
  }

  velmo::test::ScratchDirectory scratch{"velmo-display"};
  std::filesystem::path directory, snapshot;
};

TEST_F(DisplayTest, KeyWindowIsDrawnAfterATurnThatChangedItAndTheSnapshotReplacedWhole) {
  auto window = Window::create(Rect(0, 0, 160, 100));
  auto controller = ViewController::create();
  window->setRootViewController(controller);
  auto content = controller->view();
  content->setBackgroundColor(Color::create(230 / 255.0, 80 / 255.0, 20 / 255.0, 1));
  auto indicator = addCentredIndicator(*content);
  indicator->startAnimating();
  const auto before = Display::shared().framesDrawn();

  turn([&] { window->makeKeyAndVisible(); });
  ASSERT_EQ(Display::shared().framesDrawn(), before + 1);
  EXPECT_FALSE(Display::shared().lastWriteFailed());
  auto picture = Bitmap::readPNG(snapshot);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width(), 160);
  EXPECT_EQ(picture->height(), 100);
  const Bitmap::Pixel orange{230, 80, 20, 255};
  EXPECT_EQ(picture->pixel(3, 3), orange);
  EXPECT_EQ(indicator->frame(), Rect(61.5, 31.5, 37, 37)) << "laid out before drawing";
  EXPECT_NE(picture->pixel(80, 33), orange) << "the indicator's top spoke";
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"window.png"}) << "no temporary file left behind";

  // Nothing changed: nothing drawn.
  turn();
  EXPECT_EQ(Display::shared().framesDrawn(), before + 1);

  // A change deep in the tree is drawn after its turn.
  turn([&] { indicator->stopAnimating(); });
  EXPECT_EQ(Display::shared().framesDrawn(), before + 2);
  picture = Bitmap::readPNG(snapshot);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->pixel(80, 33), orange);
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"window.png"});
}

TEST_F(DisplayTest, AnotherKeyWindowIsDrawnAndAnUnwritablePathIsReported) {
  auto first = Window::create(Rect(0, 0, 10, 10));
  auto second = Window::create(Rect(0, 0, 20, 10));
  second->setBackgroundColor(Color::black());
  turn([&] { first->makeKeyAndVisible(); });
  turn([&] { second->makeKeyAndVisible(); });
  auto picture = Bitmap::readPNG(snapshot);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width(), 20);

  Display::shared().setSnapshotPath(directory / "missing" / "window.png");
  turn([&] { second->setBackgroundColor(Color::white()); });
  EXPECT_TRUE(Display::shared().lastWriteFailed());
  ASSERT_TRUE(Display::shared().lastFrame().has_value());
  EXPECT_EQ(Display::shared().lastFrame()->pixel(1, 1), (Bitmap::Pixel{255, 255, 255, 255}));
}

}  // namespace
}  // namespace ui
