/*
 * Tests CustomPDFView's two flags against a plain pdfkit::PDFView. Each test builds a two-page
 * text document, sets it and a selection over its first page, then asks canPerformAction,
 * editMenuActions or targetForAction. With text selection disabled, every action is refused and
 * any selection is cleared each time the view is asked. With the copy option hidden, only copy,
 * select and selectAll are refused and the selection stays. Refused actions fall through to the
 * next responder.
 */
#include "pdfview/CustomPDFView.h"

#include <gtest/gtest.h>

#include "platform/foundation/ClassRegistry.h"
#include "platform/pdfkit/PDFDocument.h"
#include "platform/pdfkit/PDFPage.h"
#include "platform/pdfkit/PDFSelection.h"
#include "platform/ui/ScrollView.h"
#include "tests/platform/pdfkit/support/PdfBuilder.h"

namespace {

// Two identical 200 by 100 pages, each with "Selectable text" at 12 points from (10, 50), written
// into a temporary directory and opened from there.
std::shared_ptr<pdfkit::PDFDocument> twoPageDocument() {
  pdftest::TempDir dir;
  pdftest::DocumentSpec spec;
  pdftest::PageSpec page;
  page.width = 200;
  page.height = 100;
  page.content = pdftest::showText("Selectable text", 12, 10, 50);
  spec.pages = {page, page};
  pdftest::writeFile(dir / "text.pdf", pdftest::buildPdf(spec));
  return pdfkit::PDFDocument::createWithFile(dir / "text.pdf");
}

std::shared_ptr<pdfkit::PDFSelection> dragAcross(const std::shared_ptr<pdfkit::PDFDocument>& document) {
  // A selection over the rectangle at (10, 40), 90 wide and 14 high, on page one; it spans the
  // text line placed at y 50.
  return std::make_shared<pdfkit::PDFSelection>(document->pageAtIndex(0), ui::Rect(10, 40, 90, 14));
}

// Counts clearSelection, which the filter sends to the view itself.
class ClearCountingView : public CustomPDFView {
 public:
  using CustomPDFView::CustomPDFView;
  // Adds the subviews after make_shared, so this subclass has the scroll view the other tests
  // expect create() to leave in place.
  static std::shared_ptr<ClearCountingView> create(const ui::Rect& frame) {
    auto view = std::make_shared<ClearCountingView>(frame);
    view->setUpSubviews();
    return view;
  }
  void clearSelection() override {
    ++clearSelectionCalls;
    CustomPDFView::clearSelection();
  }
  int clearSelectionCalls = 0;
};

TEST(CustomPDFViewTest, MadeFromAFrameWithSelectionAllowedAndCopyShown) {
  auto view = CustomPDFView::create(ui::Rect(5, 6, 200, 300));
  EXPECT_EQ(view->frame(), ui::Rect(5, 6, 200, 300));
  EXPECT_TRUE(view->textSelectionEnabled());
  EXPECT_FALSE(view->copyOptionOnMenuHid());
  // The PDF view underneath is set up: its scroll view holds the pages.
  ASSERT_FALSE(view->subviews().empty());
  EXPECT_TRUE(std::dynamic_pointer_cast<ui::ScrollView>(view->subviews()[0]));
  EXPECT_FALSE(view->document());

  // create() with no frame gives a zero frame.
  auto empty = CustomPDFView::create();
  EXPECT_EQ(empty->frame(), ui::Rect::zero());
}

TEST(CustomPDFViewTest, RegisteredUnderItsModuleQualifiedName) {
  auto& registry = foundation::ClassRegistry<ui::View>::shared();
  ASSERT_TRUE(registry.contains("VelmoApp.CustomPDFView"));
  // The registry builds the view by name, so the flags and subviews checked here come from that
  // path rather than from create().
  auto view = std::dynamic_pointer_cast<CustomPDFView>(registry.create("VelmoApp.CustomPDFView"));
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->textSelectionEnabled());
  EXPECT_FALSE(view->copyOptionOnMenuHid());
  EXPECT_FALSE(view->subviews().empty());
  EXPECT_EQ((foundation::classNameOf<ui::View, CustomPDFView>()), "VelmoApp.CustomPDFView");
}

// One document and selection setup for the matrix below; name only labels the trace.
struct State {
  const char* name;
  bool document;
  bool selection;
};

// Against the real PDFView: the filter's answer is a plain PDFView's answer
// in the same state, except where the flags refuse.
TEST(CustomPDFViewTest, AnswersAsAPlainPDFViewUnlessTheFlagsRefuse) {
  const ui::Action custom = ui::Action::named("customPDFViewTestCommand:");
  const std::vector<ui::Action> actions = {ui::Action::copy(), ui::Action::select(), ui::Action::selectAll(),
                                           ui::Action::cut(),  ui::Action::paste(),  custom};
  // Three states, two values of each flag, six actions and two senders make 144 cases, each with
  // fresh views so nothing carries over between them.
  const std::vector<State> states = {{"empty", false, false}, {"document", true, false}, {"selection", true, true}};
  const ui::Sender sender = std::make_shared<int>(3);
  auto document = twoPageDocument();

  for (const State& state : states) {
    for (bool textSelectionEnabled : {true, false}) {
      for (bool copyOptionOnMenuHid : {false, true}) {
        for (ui::Action action : actions) {
          for (const ui::Sender& s : {ui::Sender(), sender}) {
            SCOPED_TRACE(testing::Message() << state.name << ", flags " << textSelectionEnabled << "/"
                                            << copyOptionOnMenuHid << ", " << action.name());
            auto view = CustomPDFView::create(ui::Rect(0, 0, 200, 300));
            auto plain = pdfkit::PDFView::create(ui::Rect(0, 0, 200, 300));
            for (const std::shared_ptr<pdfkit::PDFView>& v : {std::shared_ptr<pdfkit::PDFView>(view), plain}) {
              // Both views get the same handler for the custom action, so the plain view can
              // accept it and the two answers are compared like for like.
              v->setActionHandler(custom, [](const ui::Sender&) {});
              if (state.document) v->setDocument(document);
              if (state.selection) v->setCurrentSelection(dragAcross(document));
            }
            // The flags are set only on the custom view, and after the selection, since writing
            // them drops nothing by itself.
            view->setTextSelectionEnabled(textSelectionEnabled);
            view->setCopyOptionOnMenuHid(copyOptionOnMenuHid);

            // With selection enabled and copy hidden, paste is not refused, so the expected answer
            // is whatever the plain view says; copy is refused and expected false whatever the
            // plain view says.
            bool refused = !textSelectionEnabled ||
                           (copyOptionOnMenuHid && (action == ui::Action::copy() || action == ui::Action::select() ||
                                                    action == ui::Action::selectAll()));
            bool expected = refused ? false : plain->canPerformAction(action, s);
            EXPECT_EQ(view->canPerformAction(action, s), expected);
            // The selection goes exactly when selection is forbidden.
            EXPECT_EQ(view->currentSelection() != nullptr, state.selection && textSelectionEnabled);
          }
        }
      }
    }
  }
}

TEST(CustomPDFViewTest, ForbiddenSelectionIsDroppedOnEveryQuestion) {
  auto document = twoPageDocument();
  auto view = ClearCountingView::create(ui::Rect(0, 0, 200, 300));
  view->setDocument(document);
  view->setCurrentSelection(dragAcross(document));

  // Writing the flag drops nothing yet.
  view->setTextSelectionEnabled(false);
  EXPECT_TRUE(view->currentSelection());
  EXPECT_EQ(view->clearSelectionCalls, 0);

  // The action name does not matter: any question asked while selection is disabled clears the
  // selection through clearSelection.
  EXPECT_FALSE(view->canPerformAction(ui::Action::named("anyCommand:"), nullptr));
  EXPECT_FALSE(view->currentSelection());
  EXPECT_EQ(view->clearSelectionCalls, 1);
  // Asked again with nothing selected: cleared again all the same.
  for (int i = 2; i <= 4; ++i) {
    EXPECT_FALSE(view->canPerformAction(ui::Action::copy(), view));
    EXPECT_EQ(view->clearSelectionCalls, i);
  }
  // A selection the user drags out afterwards goes at the next question.
  view->setCurrentSelection(dragAcross(document));
  EXPECT_TRUE(view->currentSelection());
  // editMenuActions clears a forbidden selection just as canPerformAction does.
  EXPECT_TRUE(view->editMenuActions().empty());
  EXPECT_FALSE(view->currentSelection());
}

TEST(CustomPDFViewTest, HiddenCopyOptionKeepsTheSelection) {
  auto document = twoPageDocument();
  auto view = ClearCountingView::create(ui::Rect(0, 0, 200, 300));
  view->setDocument(document);
  view->setCurrentSelection(dragAcross(document));
  // With both flags at their defaults the menu offers copy, select and selectAll.
  EXPECT_EQ(view->editMenuActions(),
            (std::vector<ui::Action>{ui::Action::copy(), ui::Action::select(), ui::Action::selectAll()}));

  view->setCopyOptionOnMenuHid(true);
  // Hiding the copy option empties the menu without calling clearSelection.
  EXPECT_TRUE(view->editMenuActions().empty());
  EXPECT_TRUE(view->currentSelection());
  EXPECT_EQ(view->clearSelectionCalls, 0);

  view->setCopyOptionOnMenuHid(false);
  EXPECT_EQ(view->editMenuActions().size(), 3u);
}

// A refused action goes on along the responder chain, as a menu command or
// a keyboard shortcut would.
TEST(CustomPDFViewTest, RefusedActionsGoToTheNextResponder) {
  auto document = twoPageDocument();
  auto container = ui::View::create(ui::Rect(0, 0, 300, 300));
  auto view = CustomPDFView::create(ui::Rect(0, 0, 200, 300));
  container->addSubview(view);
  int copiesByContainer = 0;
  container->setActionHandler(ui::Action::copy(), [&](const ui::Sender&) { ++copiesByContainer; });
  view->setDocument(document);
  view->setCurrentSelection(dragAcross(document));

  // While copy is allowed the view itself is the target; once copy is refused the search moves up
  // to container, whose handler receives the sent action.
  EXPECT_EQ(view->targetForAction(ui::Action::copy(), nullptr), view);
  view->setCopyOptionOnMenuHid(true);
  EXPECT_EQ(view->targetForAction(ui::Action::copy(), nullptr), container);
  EXPECT_TRUE(view->sendAction(ui::Action::copy()));
  EXPECT_EQ(copiesByContainer, 1);
  // Hiding copy refuses it but leaves the selection in place.
  EXPECT_TRUE(view->currentSelection());

  view->setCopyOptionOnMenuHid(false);
  view->setTextSelectionEnabled(false);
  // Disabling selection refuses copy as well, and asking for the target already drops the
  // selection.
  EXPECT_EQ(view->targetForAction(ui::Action::copy(), nullptr), container);
  EXPECT_FALSE(view->currentSelection());
}

}  // namespace
