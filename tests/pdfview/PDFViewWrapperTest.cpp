// The wrapper without loading: its fields and accessors, the restriction
// flags carried to the PDF view, event storage and firing, the view tree it
// builds and its layout passes.

#include "pdfview/PDFViewWrapper.h"

#include <gtest/gtest.h>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/URLSession.h"
#include "platform/pdfkit/PDFDocument.h"
#include "platform/ui/ScrollView.h"
#include "tests/pdfview/support/EventLog.h"
#include "tests/pdfview/support/MainLoop.h"
#include "tests/platform/pdfkit/support/PdfBuilder.h"
#include "tests/support/RecordingURLSession.h"

namespace {

using pdfviewtest::EventLog;
using pdfviewtest::LifeCounter;

// Opens the protected parts that tests drive directly.
class OpenWrapper : public PDFViewWrapper {
 public:
  using PDFViewWrapper::PDFViewWrapper;
  // The object is owned by a shared_ptr before setUp runs on it. The frame defaults to zero, which
  // is the frame the class registry gives.
  static std::shared_ptr<OpenWrapper> create(const ui::Rect& frame = ui::Rect::zero()) {
    auto wrapper = std::make_shared<OpenWrapper>(frame);
    wrapper->setUp();
    return wrapper;
  }
  using PDFViewWrapper::applyTextSelectionSettings;
  using PDFViewWrapper::fire;
};

// Builds a PDF with `pages` pages of width by height points and a Title entry, writes it into a
// temporary directory and opens it from there. For example, document(3, 300, 400) gives three
// 300-by-400 pages, which a 600-point-wide view fits at scale 2.0.
std::shared_ptr<pdfkit::PDFDocument> document(std::size_t pages, double width = 300, double height = 400) {
  pdftest::TempDir dir;
  pdftest::DocumentSpec spec;
  spec.info = std::map<std::string, std::string>{{"Title", "Wrapper"}};
  for (std::size_t i = 0; i < pages; ++i) {
    pdftest::PageSpec page;
    page.width = width;
    page.height = height;
    spec.pages.push_back(page);
  }
  pdftest::writeFile(dir / "doc.pdf", pdftest::buildPdf(spec));
  return pdfkit::PDFDocument::createWithFile(dir / "doc.pdf");
}

// Searches every subview instead of taking the first one, and returns null when none of them is a
// scroll view, so the ASSERT below can fail cleanly.
std::shared_ptr<ui::ScrollView> scrollViewOf(const pdfkit::PDFView& view) {
  for (const auto& subview : view.subviews()) {
    if (auto scrollView = std::dynamic_pointer_cast<ui::ScrollView>(subview)) return scrollView;
  }
  return nullptr;
}

TEST(PDFViewWrapperTest, StartsWithItsInitialValuesAndLoadsNothing) {
  // The override is held for the whole test, so any HEAD or download the wrapper starts lands in
  // the recording session and is counted.
  auto session = velmo::test::RecordingURLSession::create();
  foundation::URLSession::SharedOverride override(session);

  auto wrapper = PDFViewWrapper::create();
  EXPECT_TRUE(wrapper->enableTextSelection());
  EXPECT_FALSE(wrapper->hideCopyOptionOnMenu());
  EXPECT_TRUE(wrapper->shouldAttemptDownloadOnFailure());
  // The URL starts as a non-null pointer to an empty string. That differs from nil, which only
  // setPdfUrl(nullptr) gives.
  ASSERT_TRUE(wrapper->pdfUrl());
  EXPECT_EQ(*wrapper->pdfUrl(), "");
  EXPECT_FALSE(wrapper->onPDFValidationFailed());
  EXPECT_FALSE(wrapper->onPDFLoadingFailed());
  EXPECT_FALSE(wrapper->onPDFLoaded());

  // A load starts its indicator and sends its request before the write
  // returns; construction did neither, although pdfUrl holds "".
  EXPECT_FALSE(wrapper->loadingIndicator()->isAnimating());
  // A count of zero shows that the initial "" started no load: no HEAD was sent, so no indicator
  // was started.
  EXPECT_EQ(session->requestCount(), 0u);
  EXPECT_FALSE(wrapper->pdfView()->document());
  // And no layout pass or loop turn makes one either.
  wrapper->setFrame(ui::Rect(0, 0, 200, 200));
  wrapper->layoutIfNeeded();
  ASSERT_TRUE(pdfviewtest::flushMainQueue());
  EXPECT_EQ(session->requestCount(), 0u);
  EXPECT_FALSE(wrapper->loadingIndicator()->isAnimating());
}

TEST(PDFViewWrapperTest, RegisteredUnderItsModuleQualifiedName) {
  // Created by name only, with no frame given. The two subviews show that this path builds the
  // same view tree as PDFViewWrapper::create.
  auto view = foundation::ClassRegistry<ui::View>::shared().create("VelmoApp.PDFViewWrapper");
  auto wrapper = std::dynamic_pointer_cast<PDFViewWrapper>(view);
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(wrapper->frame(), ui::Rect::zero());
  EXPECT_EQ(wrapper->subviews().size(), 2u);
}

TEST(PDFViewWrapperTest, PdfUrlKeepsTheStringItIsGivenNilIncluded) {
  auto session = velmo::test::RecordingURLSession::create();
  foundation::URLSession::SharedOverride override(session);
  auto wrapper = PDFViewWrapper::create();

  auto text = std::make_shared<const std::string>("http://127.0.0.1:9/a.pdf");
  wrapper->setPdfUrl(text);
  // The comparison is of shared_ptr values, so equality means the stored pointer is the very
  // object passed in.
  EXPECT_EQ(wrapper->pdfUrl(), text);  // the same object, not a copy
  wrapper->setPdfUrl(nullptr);
  EXPECT_EQ(wrapper->pdfUrl(), nullptr);  // nil stays nil, not ""
}

// The setter stores the value and nothing else: no request goes out and the indicator stays
// stopped, whichever value is written.
TEST(PDFViewWrapperTest, ShouldAttemptDownloadOnFailureOnlyStores) {
  auto session = velmo::test::RecordingURLSession::create();
  foundation::URLSession::SharedOverride override(session);
  auto wrapper = PDFViewWrapper::create();
  wrapper->setShouldAttemptDownloadOnFailure(false);
  EXPECT_FALSE(wrapper->shouldAttemptDownloadOnFailure());
  wrapper->setShouldAttemptDownloadOnFailure(true);
  EXPECT_TRUE(wrapper->shouldAttemptDownloadOnFailure());
  EXPECT_EQ(session->requestCount(), 0u);
  EXPECT_FALSE(wrapper->loadingIndicator()->isAnimating());
}

// Writes of the two flags, in order, and what the wrapper and its PDF view
// then hold.
struct RestrictionCase {
  const char* name;
  // The writes are applied in list order, each naming one of the two flags. The wrapper* fields
  // are what the accessors answer afterwards, and the view* fields are what the PDF view holds.
  std::vector<std::pair<const char*, bool>> writes;  // "select" or "hideCopy"
  bool wrapperSelection, wrapperHideCopy;
  bool viewSelection, viewCopyHid;
};

class RestrictionTest : public testing::TestWithParam<RestrictionCase> {};

// The wrapper's accessors always echo the last write, but the PDF view only moves toward
// restriction. In "selectionBackOnDoesNotLift", false then true is written: the wrapper answers
// true, while the view keeps selection off.
TEST_P(RestrictionTest, FlagsRestrictThePDFViewOneWayOnly) {
  const RestrictionCase& c = GetParam();
  auto wrapper = PDFViewWrapper::create();
  for (const auto& [flag, value] : c.writes) {
    if (std::string(flag) == "select") {
      wrapper->setEnableTextSelection(value);
    } else {
      wrapper->setHideCopyOptionOnMenu(value);
    }
  }
  EXPECT_EQ(wrapper->enableTextSelection(), c.wrapperSelection);
  EXPECT_EQ(wrapper->hideCopyOptionOnMenu(), c.wrapperHideCopy);
  EXPECT_EQ(wrapper->pdfView()->textSelectionEnabled(), c.viewSelection);
  EXPECT_EQ(wrapper->pdfView()->copyOptionOnMenuHid(), c.viewCopyHid);
}

// Each case's name becomes the test name through the lambda at the end, and PrintTo is not needed
// because the name is built from param.name.
INSTANTIATE_TEST_SUITE_P(
    Writes, RestrictionTest,
    testing::Values(
        RestrictionCase{"none", {}, true, false, true, false},
        RestrictionCase{"unrestrictedValuesChangeNothing", {{"select", true}, {"hideCopy", false}}, true, false, true, false},
        RestrictionCase{"selectionForbidden", {{"select", false}}, false, false, false, false},
        RestrictionCase{"copyHidden", {{"hideCopy", true}}, true, true, true, true},
        RestrictionCase{"both", {{"select", false}, {"hideCopy", true}}, false, true, false, true},
        RestrictionCase{"selectionBackOnDoesNotLift", {{"select", false}, {"select", true}}, true, false, false, false},
        RestrictionCase{"copyBackOnDoesNotLift", {{"hideCopy", true}, {"hideCopy", false}}, true, false, true, true},
        RestrictionCase{"selectionLeavesCopyAlone", {{"select", false}, {"hideCopy", false}}, false, false, false, false},
        RestrictionCase{"copyLeavesSelectionAlone", {{"hideCopy", true}, {"select", true}}, true, true, true, true}),
    [](const testing::TestParamInfo<RestrictionCase>& info) { return std::string(info.param.name); });

TEST(PDFViewWrapperTest, FlagWritesRunTheSettingsEvenWithTheSameValue) {
  // A restriction lifted on the PDF view by hand comes back at the next
  // write of the wrapper's flag, the same value again included.
  auto wrapper = PDFViewWrapper::create();
  // Selection is forbidden, then lifted directly on the PDF view, then the same false is written
  // again. The restriction returns, so the setter does not skip a write that leaves its value
  // unchanged.
  wrapper->setEnableTextSelection(false);
  wrapper->pdfView()->setTextSelectionEnabled(true);
  wrapper->setEnableTextSelection(false);
  EXPECT_FALSE(wrapper->pdfView()->textSelectionEnabled());

  wrapper->setHideCopyOptionOnMenu(true);
  wrapper->pdfView()->setCopyOptionOnMenuHid(false);
  // Only the selection flag is written here, yet the copy option is hidden again, so a write to
  // either flag reapplies both settings.
  wrapper->setEnableTextSelection(false);  // either flag runs both steps
  EXPECT_TRUE(wrapper->pdfView()->copyOptionOnMenuHid());
}

// Flags read through overridable accessors: what an override answers is
// what reaches the PDF view, from set-up on.
class RestrictedByOverride : public PDFViewWrapper {
 public:
  using PDFViewWrapper::PDFViewWrapper;
  // The create pattern is the same as OpenWrapper's. Only the accessors are overridden, and the
  // stored fields keep their initial values of true and false.
  static std::shared_ptr<RestrictedByOverride> create() {
    auto wrapper = std::make_shared<RestrictedByOverride>(ui::Rect::zero());
    wrapper->setUp();
    return wrapper;
  }
  bool enableTextSelection() const override { return false; }
  bool hideCopyOptionOnMenu() const override { return true; }
};

// No setter is ever called, yet the view is restricted straight after creation. The settings
// applied during setUp therefore read the virtual accessors, not the fields.
TEST(PDFViewWrapperTest, SettingsReadTheFlagsThroughTheirAccessors) {
  auto wrapper = RestrictedByOverride::create();
  EXPECT_FALSE(wrapper->pdfView()->textSelectionEnabled());
  EXPECT_TRUE(wrapper->pdfView()->copyOptionOnMenuHid());
}

// fire takes a pointer to an accessor, reads the callback through it and calls it once with an
// empty dictionary. The log's order matches the order of the three firings.
TEST(PDFViewWrapperTest, FiringCallsTheCallbackOnceWithAnEmptyDictionary) {
  auto wrapper = OpenWrapper::create();
  EventLog log;
  log.listenTo(*wrapper);
  wrapper->fire(&PDFViewWrapper::onPDFLoaded);
  wrapper->fire(&PDFViewWrapper::onPDFValidationFailed);
  wrapper->fire(&PDFViewWrapper::onPDFLoadingFailed);
  EXPECT_EQ(log.names(), (std::vector<std::string>{"onPDFLoaded", "onPDFValidationFailed", "onPDFLoadingFailed"}));
  EXPECT_TRUE(log.everyDictionaryEmpty());
}

TEST(PDFViewWrapperTest, NilEmptiesAnEventAndAFiringIntoNothingIsForgotten) {
  auto wrapper = OpenWrapper::create();
  EventLog log;
  wrapper->setOnPDFLoaded(log.recorder("first"));
  // Writing nil empties the field, so the firing below finds no callback and returns without
  // calling anything.
  wrapper->setOnPDFLoaded(nullptr);
  EXPECT_FALSE(wrapper->onPDFLoaded());
  wrapper->fire(&PDFViewWrapper::onPDFLoaded);
  EXPECT_EQ(log.size(), 0u);

  // A callback set afterwards hears nothing of the earlier firing.
  wrapper->setOnPDFLoaded(log.recorder("later"));
  // Draining the main queue after a new callback is set shows that the earlier firing was not
  // queued for replay.
  ASSERT_TRUE(pdfviewtest::flushMainQueue());
  EXPECT_EQ(log.size(), 0u);
  wrapper->fire(&PDFViewWrapper::onPDFLoaded);
  EXPECT_EQ(log.names(), std::vector<std::string>{"later"});
}

TEST(PDFViewWrapperTest, ReplacingACallbackReleasesTheEarlierOne) {
  auto wrapper = OpenWrapper::create();
  LifeCounter captures;
  EventLog log;
  // Each call makes a fresh callback whose capture holds a LifeCounter token, so alive() counts
  // how many such callbacks still exist.
  auto first = [&] {
    return EventCallback::create([token = captures.token()](const auto&) {});
  };
  wrapper->setOnPDFLoadingFailed(first());
  EXPECT_EQ(captures.alive(), 1);
  wrapper->setOnPDFLoadingFailed(log.recorder("second"));
  // The count drops to zero as soon as the callback is replaced, so the wrapper held the only
  // reference to the first callback.
  EXPECT_EQ(captures.alive(), 0);
  wrapper->fire(&PDFViewWrapper::onPDFLoadingFailed);
  EXPECT_EQ(log.names(), std::vector<std::string>{"second"});

  // Destruction releases what is still stored.
  wrapper->setOnPDFValidationFailed(first());
  EXPECT_EQ(captures.alive(), 1);
  // Resetting the only owner destroys the wrapper, and the callback stored in it goes with it.
  wrapper.reset();
  EXPECT_EQ(captures.alive(), 0);
}

TEST(PDFViewWrapperTest, AFiringKeepsTheCallbackItReadWhenTheFieldIsReplaced) {
  auto wrapper = OpenWrapper::create();
  LifeCounter captures;
  int aliveDuringCall = -1;
  std::weak_ptr<OpenWrapper> weak = wrapper;
  // The callback clears its own field from inside the call, dropping the wrapper's reference while
  // the call still runs.
  wrapper->setOnPDFLoaded(EventCallback::create([&, token = captures.token()](const auto&) {
    // Replacing the field drops its reference; this call still runs on.
    weak.lock()->setOnPDFLoaded(nullptr);
    aliveDuringCall = captures.alive();
  }));
  wrapper->fire(&PDFViewWrapper::onPDFLoaded);
  // The count was still 1 mid-call and is 0 afterwards, so fire holds its own reference to the
  // callback for the length of the call.
  EXPECT_EQ(aliveDuringCall, 1);
  EXPECT_EQ(captures.alive(), 0);
}

TEST(PDFViewWrapperTest, BuildsItsTwoChildrenInOrder) {
  auto wrapper = PDFViewWrapper::create();
  // The PDF view is the first child and the indicator the second.
  ASSERT_EQ(wrapper->subviews().size(), 2u);
  EXPECT_EQ(wrapper->subviews()[0], wrapper->pdfView());
  EXPECT_EQ(wrapper->subviews()[1], wrapper->loadingIndicator());

  const auto& indicator = *wrapper->loadingIndicator();
  EXPECT_EQ(indicator.style(), ui::ActivityIndicatorViewStyle::large);
  EXPECT_FALSE(indicator.isAnimating());
  EXPECT_TRUE(indicator.isHidden());
  EXPECT_TRUE(indicator.hidesWhenStopped());
  EXPECT_FALSE(indicator.translatesAutoresizingMaskIntoConstraints());

  const auto& pdfView = *wrapper->pdfView();
  // The PDF view's frame is zero because the wrapper was created with a zero frame. It gets the
  // bounds only from a frame or a layout pass.
  EXPECT_EQ(pdfView.frame(), ui::Rect::zero());
  EXPECT_FALSE(pdfView.autoScales());
  EXPECT_EQ(pdfView.displayMode(), pdfkit::PDFDisplayMode::SinglePageContinuous);
  EXPECT_EQ(pdfView.displayDirection(), pdfkit::PDFDisplayDirection::Vertical);
  EXPECT_EQ(pdfView.autoresizingMask(), 18u);
  EXPECT_FALSE(pdfView.translatesAutoresizingMaskIntoConstraints());
  // Both limits are the fit scale of an empty view without a document.
  EXPECT_EQ(pdfView.minScaleFactor(), pdfView.maxScaleFactor());
  EXPECT_EQ(pdfView.minScaleFactor(), 0);
  EXPECT_TRUE(pdfView.textSelectionEnabled());
  EXPECT_FALSE(pdfView.copyOptionOnMenuHid());
  // The PDF view's scroll view has both scroll indicators switched off.
  auto scrollView = scrollViewOf(pdfView);
  ASSERT_TRUE(scrollView);
  EXPECT_FALSE(scrollView->showsHorizontalScrollIndicator());
  EXPECT_FALSE(scrollView->showsVerticalScrollIndicator());

  // Four edges and two centring constraints, all held by the wrapper.
  EXPECT_EQ(wrapper->constraints().size(), 6u);
}

TEST(PDFViewWrapperTest, AFrameAtConstructionReachesThePDFViewAndTheIndicator) {
  auto wrapper = PDFViewWrapper::create(ui::Rect(10, 20, 300, 200));
  // The frame (10, 20, 300, 200) gives the PDF view the bounds (0, 0, 300, 200). The indicator
  // starts at the frame's middle, 10 + 150 and 20 + 100, which is (160, 120).
  EXPECT_EQ(wrapper->pdfView()->frame(), ui::Rect(0, 0, 300, 200));
  // Set to the wrapper's own center (superview coordinates) until layout.
  EXPECT_EQ(wrapper->loadingIndicator()->center(), (ui::Point{160, 120}));
  wrapper->layoutIfNeeded();
  // After layout the centring constraints place the indicator at the middle of the bounds: 300 / 2
  // and 200 / 2, which is (150, 100).
  EXPECT_EQ(wrapper->loadingIndicator()->center(), (ui::Point{150, 100}));
}

TEST(PDFViewWrapperTest, LayoutWithoutADocumentSetsOnlyTheFrame) {
  auto wrapper = PDFViewWrapper::create();
  wrapper->layoutIfNeeded();
  // A scale set by hand survives the next pass when no document is shown, because only the frame
  // is updated.
  wrapper->pdfView()->setScaleFactor(2.5);
  wrapper->setFrame(ui::Rect(0, 0, 400, 300));
  wrapper->layoutIfNeeded();
  EXPECT_EQ(wrapper->pdfView()->frame(), ui::Rect(0, 0, 400, 300));
  EXPECT_EQ(wrapper->pdfView()->scaleFactor(), 2.5);
}

TEST(PDFViewWrapperTest, EveryLayoutPassFitsAShownDocumentAndKeepsTheChildrenPlaced) {
  auto wrapper = PDFViewWrapper::create();
  wrapper->setFrame(ui::Rect(0, 0, 600, 400));
  wrapper->layoutIfNeeded();
  wrapper->pdfView()->setDocument(document(3, 300, 400));
  // The hand-set scale of 0.5 is overwritten by the first step, even though that step's frame is
  // unchanged.
  wrapper->pdfView()->setScaleFactor(0.5);

  struct Step {
    ui::Rect frame;
    double fit;  // width over the page's 300 points
  };
  // The fit is the frame's width over the page's 300 points: 600 / 300 = 2, 150 / 300 = 0.5 and
  // 900 / 300 = 3. Height plays no part, as the 90-point-high step shows.
  for (const Step& step : {Step{ui::Rect(0, 0, 600, 400), 2.0}, Step{ui::Rect(5, 5, 150, 500), 0.5},
                           Step{ui::Rect(0, 0, 900, 90), 3.0}}) {
    wrapper->setFrame(step.frame);
    // The first step repeats the frame that is already set. Marking the wrapper as needing layout
    // makes sure a pass runs for every step.
    wrapper->setNeedsLayout();
    wrapper->layoutIfNeeded();
    const ui::Rect bounds(0, 0, step.frame.width(), step.frame.height());
    EXPECT_EQ(wrapper->pdfView()->frame(), bounds) << step.frame;
    // The indicator follows the bounds, not the frame's origin. The (5, 5, 150, 500) step centres
    // it at (75, 250).
    EXPECT_EQ(wrapper->loadingIndicator()->center(), (ui::Point{bounds.midX(), bounds.midY()})) << step.frame;
    EXPECT_DOUBLE_EQ(wrapper->pdfView()->scaleFactor(), step.fit) << step.frame;
    // The limits set at construction never change.
    EXPECT_EQ(wrapper->pdfView()->minScaleFactor(), 0);
    EXPECT_EQ(wrapper->pdfView()->maxScaleFactor(), 0);
  }
}

TEST(PDFViewWrapperTest, LetsGoOfItsChildrenWhenDestroyed) {
  auto wrapper = PDFViewWrapper::create();
  // Weak pointers observe the children without keeping them alive. Once the only owner lets go of
  // the wrapper, both children expire, so nothing else held them.
  std::weak_ptr<CustomPDFView> pdfView = wrapper->pdfView();
  std::weak_ptr<ui::ActivityIndicatorView> indicator = wrapper->loadingIndicator();
  wrapper.reset();
  EXPECT_TRUE(pdfView.expired());
  EXPECT_TRUE(indicator.expired());
}

}  // namespace
