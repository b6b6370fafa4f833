// Selecting a page's text with the pointer, and the actions that use the
// selection, through a window's input entry point. The text layout comes
// from the document's worker.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/pdfkit/PDFPage.h"
#include "platform/pdfkit/PDFSelection.h"
#include "platform/pdfkit/WorkerPool.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/ScrollView.h"
#include "tests/platform/pdfkit/support/SelectionDriver.h"
#include "tests/support/RunLoop.h"

namespace {

using pdftest::TextLine;
using pdftest::WindowDriver;
using namespace std::chrono_literals;

// Two pages of 300 x 200 points, 8 apart, shown at scale 1 from the
// window's top left.
pdftest::DocumentSpec twoTextPages() {
  pdftest::DocumentSpec spec;
  spec.pages = {pdftest::textPage({{"Hello World", 40}, {"Second line", 90}}),
                pdftest::textPage({{"Page two text", 40}})};
  return spec;
}

struct Viewer {
  explicit Viewer(ui::Size size, const pdftest::DocumentSpec& spec = twoTextPages())
      : view(pdfkit::PDFView::create(ui::Rect(ui::Point{0, 0}, size))), driver(view, size) {
    document = pdftest::openDocument(spec);
    view->setDocument(document);
    driver.window()->layoutIfNeeded();
  }
  // Runs the main loop until the selection has come (its text layout is
  // asked of the worker); the selection's text, or "(none)".
  std::string selectedText() {
    velmo::test::runUntil([&] { return view->currentSelection() != nullptr; }, 30s);
    return view->currentSelection() ? view->currentSelection()->string() : "(none)";
  }
  std::shared_ptr<pdfkit::PDFView> view;
  WindowDriver driver;
  std::shared_ptr<pdfkit::PDFDocument> document;
};

TEST(TextSelectionTest, ADragSelectsTheGlyphsBetweenPressAndReleaseInReadingOrder) {
  struct Case {
    const char* name;
    ui::Point from, to;
    const char* expected;
  } cases[] = {
      {"one line", {15, 47}, {200, 47}, "Hello World"},
      {"backwards", {200, 47}, {15, 47}, "Hello World"},
      {"across lines", {15, 47}, {200, 97}, "Hello World\nSecond line"},
      {"into the next line's start", {52, 47}, {30, 97}, "World\nSe"},
  };
  for (const auto& c : cases) {
    Viewer viewer(ui::Size{300, 416});
    viewer.driver.drag(c.from, c.to);
    ASSERT_EQ(viewer.selectedText(), c.expected) << c.name;
    auto selection = viewer.view->currentSelection();
    EXPECT_EQ(selection->page(), viewer.document->pageAtIndex(0)) << c.name;
    // The highlight covers the text's line(s) only.
    EXPECT_GE(selection->bounds().minY(), 35) << c.name;
    EXPECT_LE(selection->bounds().maxY(), 110) << c.name;
  }
}

TEST(TextSelectionTest, TheHighlightIsDrawnAndAClickElsewhereClearsIt) {
  Viewer viewer(ui::Size{300, 416});
  viewer.driver.drag(ui::Point{15, 47}, ui::Point{200, 47});
  ASSERT_EQ(viewer.selectedText(), "Hello World");
  // The space between the words: paper under the highlight.
  const ui::Rect space = viewer.view->currentSelection()->rects().at(5);
  const int x = static_cast<int>(space.midX());
  const int y = static_cast<int>(space.midY());
  ui::Bitmap highlighted = ui::Bitmap::render(*viewer.driver.window());
  EXPECT_LT(highlighted.pixel(x, y).red, 220);
  EXPECT_GT(highlighted.pixel(x, y).blue, 220);

  viewer.driver.click(ui::Point{250, 170});
  EXPECT_EQ(viewer.view->currentSelection(), nullptr);
  const auto paper = ui::Bitmap::render(*viewer.driver.window()).pixel(x, y);
  EXPECT_EQ(paper.red, 255);
  EXPECT_EQ(paper.blue, 255);
}

TEST(TextSelectionTest, ADoubleClickSelectsAWordAndOnSpaceNothing) {
  Viewer viewer(ui::Size{300, 416});
  viewer.driver.click(ui::Point{70, 47}, 2);
  EXPECT_EQ(viewer.selectedText(), "World");
  viewer.driver.click(ui::Point{200, 47}, 2);  // right of the line: no word there
  velmo::test::runUntil([&] { return viewer.view->pendingTextCount() == 0; });
  EXPECT_EQ(viewer.view->currentSelection(), nullptr);
}

TEST(TextSelectionTest, CopySelectAllAndSelectThroughShortcutsAndActions) {
  ui::Clipboard::setGeneral(nullptr);
  Viewer viewer(ui::Size{300, 416});
  viewer.driver.drag(ui::Point{52, 47}, ui::Point{200, 47});
  ASSERT_EQ(viewer.selectedText(), "World");
  EXPECT_EQ(viewer.driver.window()->firstResponder(), viewer.view);  // the press made it so
  viewer.driver.control(U'c');
  EXPECT_EQ(ui::Clipboard::general().text(), "World");

  viewer.driver.control(U'a');  // the current page's text
  ASSERT_TRUE(velmo::test::runUntil(
      [&] { return viewer.view->currentSelection()->string() == "Hello World\nSecond line"; }));
  viewer.driver.control(U'c');
  EXPECT_EQ(ui::Clipboard::general().text(), "Hello World\nSecond line");

  // select: takes the word under the last click.
  viewer.driver.click(ui::Point{40, 97});
  EXPECT_EQ(viewer.view->currentSelection(), nullptr);
  EXPECT_EQ(ui::EditMenu::actionsFor(*viewer.view),
            (std::vector<ui::Action>{ui::Action::select(), ui::Action::selectAll()}));
  ASSERT_TRUE(viewer.view->sendAction(ui::Action::select()));
  EXPECT_EQ(viewer.selectedText(), "Second");
  EXPECT_EQ(ui::EditMenu::actionsFor(*viewer.view),
            (std::vector<ui::Action>{ui::Action::copy(), ui::Action::select(), ui::Action::selectAll()}));
  ui::Clipboard::setGeneral(nullptr);
}

TEST(TextSelectionTest, TheWheelScrollsToPageTwoWhereADragSelectsItsText) {
  Viewer viewer(ui::Size{300, 150});
  auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(viewer.view->subviews().at(0));
  ASSERT_TRUE(scroll);
  viewer.driver.wheel(ui::Point{150, 75}, 208);  // one page and its gap
  EXPECT_EQ(scroll->contentOffset(), (ui::Point{0, 208}));
  viewer.driver.drag(ui::Point{15, 47}, ui::Point{250, 47});
  EXPECT_EQ(viewer.selectedText(), "Page two text");
  EXPECT_EQ(viewer.view->currentSelection()->page(), viewer.document->pageAtIndex(1));

  // A drag in the grey gap between the pages scrolls instead.
  viewer.driver.wheel(ui::Point{150, 75}, -12);  // the gap now at y 4..12
  viewer.driver.drag(ui::Point{150, 8}, ui::Point{150, 48});
  EXPECT_EQ(scroll->contentOffset(), (ui::Point{0, 156}));
  EXPECT_EQ(viewer.view->currentSelection()->string(), "Page two text");  // a scroll is no click on a page
}

bool eventually(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(TextSelectionTest, ADragOverAPageWhoseWorkerDiedSelectsNothing) {
  // Text over forms that no render (nor text layout) finishes: killed
  // mid-render, the worker leaves the document broken, and its text is
  // refused at once, long before a request to a worker would end.
  struct PatientWorkers {
    PatientWorkers() {
      auto patient = saved;
      patient.tileDeadline = 120s;
      pdfkit::detail::WorkerPool::shared().configure(patient);
    }
    ~PatientWorkers() { pdfkit::detail::WorkerPool::shared().configure(saved); }
    const pdfkit::detail::WorkerPoolSettings saved = pdfkit::detail::WorkerPool::shared().settings();
  } patient;
  pdftest::DocumentSpec spec = pdftest::formTreeDocument(10, 10);
  spec.pages[0].content += pdftest::showText("Hello World", 12, 20, spec.pages[0].height - 51);
  Viewer viewer(ui::Size{400, 400}, spec);
  (void)ui::Bitmap::render(*viewer.driver.window());  // asks for the page's tiles
  ASSERT_TRUE(eventually([&] { return viewer.document->isRenderingInWorker(); }));
  ASSERT_EQ(::kill(viewer.document->workerProcessID(), SIGKILL), 0);
  ASSERT_TRUE(velmo::test::runUntil([&] { return viewer.view->pendingTileCount() == 0; }));

  viewer.driver.drag(ui::Point{15, 47}, ui::Point{200, 47});
  EXPECT_TRUE(velmo::test::runUntil([&] { return viewer.view->pendingTextCount() == 0; }, 60s));
  EXPECT_EQ(viewer.view->currentSelection(), nullptr);
  viewer.driver.control(U'a');
  EXPECT_TRUE(velmo::test::runUntil([&] { return viewer.view->pendingTextCount() == 0; }, 60s));
  EXPECT_EQ(viewer.view->currentSelection(), nullptr);
}

}  // namespace
