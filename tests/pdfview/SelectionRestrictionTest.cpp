// What a person can do with the viewer's text once the script layer
// restricts it: a drag, Ctrl+C and the edit menu, through the wrapper's
// window, on a document with text at known places.

#include <gtest/gtest.h>

#include <chrono>

#include "pdfview/PDFViewWrapper.h"
#include "platform/pdfkit/PDFSelection.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/EditMenu.h"
#include "tests/platform/pdfkit/support/SelectionDriver.h"
#include "tests/support/RunLoop.h"

namespace {

using namespace std::chrono_literals;

const ui::Size windowSize{300, 400};

struct Viewer {
  Viewer() : wrapper(PDFViewWrapper::create(ui::Rect(ui::Point{0, 0}, windowSize))), driver(wrapper, windowSize) {
    pdftest::DocumentSpec spec;
    spec.pages = {pdftest::textPage({{"Hello World", 40}})};
    document = pdftest::openDocument(spec);
    wrapper->pdfView()->setDocument(document);
    driver.window()->layoutIfNeeded();
    ui::Clipboard::setGeneral(nullptr);
    ui::Clipboard::general().setText("before");
  }
  ~Viewer() { ui::Clipboard::setGeneral(nullptr); }

  // Drags across the line and waits for the selection (the text layout
  // comes from the worker).
  std::shared_ptr<pdfkit::PDFSelection> dragAcrossTheLine() {
    driver.drag(ui::Point{15, 47}, ui::Point{200, 47});
    velmo::test::runUntil([&] { return wrapper->pdfView()->currentSelection() != nullptr; }, 30s);
    return wrapper->pdfView()->currentSelection();
  }
  std::vector<ui::Action> editMenu() { return ui::EditMenu::actionsFor(*wrapper->pdfView()); }
  // Whether the highlight shows at `point` (paper there otherwise).
  bool highlightedAt(ui::Point point) {
    auto pixel = ui::Bitmap::render(*driver.window()).pixel(int(point.x), int(point.y));
    return pixel.red < 220 && pixel.blue > 220;
  }

  std::shared_ptr<PDFViewWrapper> wrapper;
  pdftest::WindowDriver driver;
  std::shared_ptr<pdfkit::PDFDocument> document;
};

ui::Point middleOf(const ui::Rect& rect) { return ui::Point{rect.midX(), rect.midY()}; }

TEST(SelectionRestrictionTest, UnrestrictedADragAndCtrlCCopyTheText) {
  Viewer viewer;
  auto selection = viewer.dragAcrossTheLine();
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->string(), "Hello World");
  EXPECT_EQ(viewer.editMenu(),
            (std::vector<ui::Action>{ui::Action::copy(), ui::Action::select(), ui::Action::selectAll()}));
  viewer.driver.control(U'c');
  EXPECT_EQ(ui::Clipboard::general().text(), "Hello World");
}

TEST(SelectionRestrictionTest, CopyOptionHiddenTheDragHighlightsButNothingIsCopiedOrOffered) {
  Viewer viewer;
  viewer.wrapper->setHideCopyOptionOnMenu(true);
  auto selection = viewer.dragAcrossTheLine();
  ASSERT_TRUE(selection);
  const ui::Point space = middleOf(selection->rects().at(5));
  EXPECT_TRUE(viewer.highlightedAt(space));

  viewer.driver.control(U'c');
  viewer.driver.control(U'a');
  EXPECT_EQ(ui::Clipboard::general().text(), "before");
  for (ui::Action action : viewer.editMenu()) {
    EXPECT_NE(action, ui::Action::copy());
    EXPECT_NE(action, ui::Action::select());
    EXPECT_NE(action, ui::Action::selectAll());
  }
  // The selection and its highlight stay.
  EXPECT_EQ(viewer.wrapper->pdfView()->currentSelection(), selection);
  EXPECT_TRUE(viewer.highlightedAt(space));
}

TEST(SelectionRestrictionTest, SelectionForbiddenTheHighlightGoesAtTheNextQuestion) {
  struct Case {
    const char* question;
    void (*ask)(Viewer&);
  } cases[] = {
      {"the edit menu opens", [](Viewer& v) { EXPECT_TRUE(v.editMenu().empty()); }},
      {"Ctrl+C", [](Viewer& v) { v.driver.control(U'c'); }},
  };
  for (const auto& c : cases) {
    Viewer viewer;
    viewer.wrapper->setEnableTextSelection(false);
    // The gesture itself is the PDF view's own: it still selects...
    auto selection = viewer.dragAcrossTheLine();
    ASSERT_TRUE(selection) << c.question;
    const ui::Point space = middleOf(selection->rects().at(5));
    EXPECT_TRUE(viewer.highlightedAt(space)) << c.question;
    // ...until the platform asks about an action.
    c.ask(viewer);
    EXPECT_EQ(viewer.wrapper->pdfView()->currentSelection(), nullptr) << c.question;
    EXPECT_FALSE(viewer.highlightedAt(space)) << c.question;
    EXPECT_EQ(ui::Clipboard::general().text(), "before") << c.question;
  }
}

}  // namespace
