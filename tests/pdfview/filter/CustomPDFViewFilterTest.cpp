// CustomPDFView's action filter over a recording stand-in for its base class
// (filter/base/platform/pdfkit/PDFView.h): what reaches the base, with which
// sender object, and how often the selection is cleared.

#include <gtest/gtest.h>

#include "pdfview/CustomPDFView.h"

namespace {

// Counts the reads of the two flags, which the filter makes through the
// overridable read accessors.
class CountingView : public CustomPDFView {
 public:
  using CustomPDFView::CustomPDFView;
  // Each read is counted and then passed to the base, so the tests can check how often the filter
  // reads each flag per question.
  bool textSelectionEnabled() const override {
    ++textSelectionReads;
    return CustomPDFView::textSelectionEnabled();
  }
  bool copyOptionOnMenuHid() const override {
    ++copyOptionReads;
    return CustomPDFView::copyOptionOnMenuHid();
  }
  // These are mutable because the const accessors above increment them.
  mutable int textSelectionReads = 0;
  mutable int copyOptionReads = 0;
};

struct Flags {
  bool textSelectionEnabled;
  bool copyOptionOnMenuHid;
};

// This covers every combination: 4 flag pairs × 6 actions × 2 senders × 2 base answers = 96 cases.
TEST(CustomPDFViewFilterTest, ActionTable) {
  const std::vector<Flags> flagPairs = {{true, false}, {true, true}, {false, false}, {false, true}};
  const ui::Action copy = ui::Action::copy(), select = ui::Action::select(), selectAll = ui::Action::selectAll();
  const std::vector<ui::Action> actions = {copy,          select,          selectAll,
                                           ui::Action::cut(), ui::Action::paste(), ui::Action::named("velmoOwnCommand:")};
  // A shared object, so the test can compare the sender's identity by pointer.
  const ui::Sender object = std::make_shared<std::string>("a menu item");

  for (const Flags& flags : flagPairs) {
    for (ui::Action action : actions) {
      for (const ui::Sender& sender : {ui::Sender(), object}) {
        for (bool baseAnswer : {true, false}) {
          SCOPED_TRACE(testing::Message() << "flags " << flags.textSelectionEnabled << "/" << flags.copyOptionOnMenuHid
                                          << ", " << action.name() << ", sender " << (sender ? "object" : "nil")
                                          << ", base " << baseAnswer);
          // A fresh view for each case, so every counter starts at zero.
          auto view = std::make_shared<CountingView>(ui::Rect(0, 0, 50, 50));
          view->setTextSelectionEnabled(flags.textSelectionEnabled);
          view->setCopyOptionOnMenuHid(flags.copyOptionOnMenuHid);
          // This is what the recording base returns; questions records each call that reaches it.
          view->answer = baseAnswer;

          const bool answer = view->canPerformAction(action, sender);

          // The selection flag is read exactly once on every path, including the early refusals.
          EXPECT_EQ(view->textSelectionReads, 1);
          if (!flags.textSelectionEnabled) {
            // Step 1: no for everything, the selection dropped, nothing else
            // read or asked.
            EXPECT_FALSE(answer);
            EXPECT_EQ(view->clearSelectionCalls, 1);
            EXPECT_EQ(view->copyOptionReads, 0);
            EXPECT_TRUE(view->questions.empty());
            continue;
          }
          EXPECT_EQ(view->clearSelectionCalls, 0);
          EXPECT_EQ(view->copyOptionReads, 1);
          // Only copy, select and selectAll are refused by identity; cut, paste and the custom
          // named action still go to the base.
          if (flags.copyOptionOnMenuHid && (action == copy || action == select || action == selectAll)) {
            // Step 2: refused by identity, the base not asked.
            EXPECT_FALSE(answer);
            EXPECT_TRUE(view->questions.empty());
            continue;
          }
          // Step 3: the base's answer, for the same action and the very
          // same sender object (nil as nil).
          EXPECT_EQ(answer, baseAnswer);
          ASSERT_EQ(view->questions.size(), 1u);
          EXPECT_TRUE(view->questions[0].action == action);
          // Comparing get() shows the base received the very same object, not a copy.
          EXPECT_EQ(view->questions[0].sender.get(), sender.get());
          EXPECT_EQ(view->questions[0].sender == nullptr, sender == nullptr);
        }
      }
    }
  }
}

// Four questions per round over three rounds, with copy asked twice in a row: each question clears
// again, and nothing is cached.
TEST(CustomPDFViewFilterTest, EveryQuestionWhileSelectionIsForbiddenClearsTheSelection) {
  auto view = std::make_shared<CountingView>(ui::Rect(0, 0, 50, 50));
  view->setTextSelectionEnabled(false);
  const ui::Sender sender = std::make_shared<int>(7);
  int asked = 0;
  for (int round = 0; round < 3; ++round) {
    for (ui::Action action : {ui::Action::copy(), ui::Action::copy(), ui::Action::cut(), ui::Action::named("x:")}) {
      // Odd counts pass the sender object and even counts pass nil, so both kinds of sender clear
      // the selection.
      EXPECT_FALSE(view->canPerformAction(action, ++asked % 2 ? sender : nullptr));
      EXPECT_EQ(view->clearSelectionCalls, asked);
    }
  }
  EXPECT_TRUE(view->questions.empty());
  // The responder machinery's own questions clear it too.
  view->editMenuActions();
  // The count rises by five, one clear for each question editMenuActions asks while selection is
  // forbidden.
  EXPECT_EQ(view->clearSelectionCalls, asked + 5);
}

// The filter reads both flags through the virtual accessors, so overrides decide even though no
// setter was ever called.
TEST(CustomPDFViewFilterTest, OverriddenReadAccessorsDecide) {
  class Forbidding : public CustomPDFView {
   public:
    using CustomPDFView::CustomPDFView;
    bool textSelectionEnabled() const override { return false; }
  };
  class Hiding : public CustomPDFView {
   public:
    using CustomPDFView::CustomPDFView;
    bool copyOptionOnMenuHid() const override { return true; }
  };
  auto forbidding = std::make_shared<Forbidding>(ui::Rect());
  // Forbidden selection refuses even paste, and it clears the selection.
  EXPECT_FALSE(forbidding->canPerformAction(ui::Action::paste(), nullptr));
  EXPECT_EQ(forbidding->clearSelectionCalls, 1);
  auto hiding = std::make_shared<Hiding>(ui::Rect());
  EXPECT_FALSE(hiding->canPerformAction(ui::Action::copy(), nullptr));
  // Hiding refuses copy only; paste goes on to the base, which answers true here.
  EXPECT_TRUE(hiding->canPerformAction(ui::Action::paste(), nullptr));
}

// The setters only store the flag: no clear, no question to the base, no read through the
// accessors.
TEST(CustomPDFViewFilterTest, WritingAFlagDoesNothingElse) {
  auto view = std::make_shared<CountingView>(ui::Rect());
  view->setTextSelectionEnabled(false);
  view->setCopyOptionOnMenuHid(true);
  view->setTextSelectionEnabled(true);
  view->setCopyOptionOnMenuHid(false);
  EXPECT_EQ(view->clearSelectionCalls, 0);
  EXPECT_TRUE(view->questions.empty());
  EXPECT_EQ(view->textSelectionReads, 0);
  EXPECT_EQ(view->copyOptionReads, 0);
  // Written back: the base answers again from the next question on.
  EXPECT_TRUE(view->canPerformAction(ui::Action::copy(), nullptr));
  EXPECT_EQ(view->questions.size(), 1u);
}

// create keeps the frame, sets up the subviews exactly once, and starts with selection enabled and
// the copy option shown.
TEST(CustomPDFViewFilterTest, CreateInitialisesTheBaseAndItsSubviewsOnce) {
  auto view = CustomPDFView::create(ui::Rect(1, 2, 30, 40));
  EXPECT_EQ(view->frame(), ui::Rect(1, 2, 30, 40));
  EXPECT_EQ(view->setUpSubviewsCalls, 1);
  EXPECT_TRUE(view->textSelectionEnabled());
  EXPECT_FALSE(view->copyOptionOnMenuHid());
}

}  // namespace
