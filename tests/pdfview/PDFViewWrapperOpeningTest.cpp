// After validation: the document opened in the background and shown, the
// download fallback, overlapping loads, the first-page jump and the
// wrapper's lifetime, against a real HTTP server on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/URLSession.h"
#include "platform/pdfkit/PDFDocument.h"
#include "platform/pdfkit/PDFPage.h"
#include "platform/ui/ScrollView.h"
#include "tests/pdfview/support/LoadingFixture.h"
#include "tests/support/RecordingURLSession.h"

namespace {

using namespace pdfviewtest;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> loadingFailed{"onPDFLoadingFailed"};
const std::vector<std::string> validationFailed{"onPDFValidationFailed", "onPDFLoadingFailed"};
const std::vector<std::string> loaded{"onPDFLoaded"};

std::shared_ptr<ui::ScrollView> scrollViewOf(const pdfkit::PDFView& view) {
  return std::dynamic_pointer_cast<ui::ScrollView>(view.subviews().at(0));
}

class OpeningTest : public LoadingFixture {};

// Records when the first-page jump was scheduled.
class JumpTimingWrapper : public TestWrapper {
 public:
  using TestWrapper::TestWrapper;
  void goToFirstPage() override {
    scheduled.push_back(Clock::now());
    TestWrapper::goToFirstPage();
  }
  std::vector<Clock::time_point> scheduled;
};

TEST_F(OpeningTest, ADocumentIsShownFittedThenMovedToItsFirstPage) {
  EventLog log;
  auto wrapper = makeWrapper<JumpTimingWrapper>(log, ui::Rect(0, 0, 600, 200));
  wrapper->layoutIfNeeded();
  auto scrollView = scrollViewOf(*wrapper->pdfView());
  // What the view looks like when onPDFLoaded fires; then the test scrolls
  // down, and the jump, 0.1 s after the installation, brings page 0 back.
  bool indicatorStoppedAtEvent = false;
  double scaleAtEvent = 0;
  std::size_t jumpsScheduledAtEvent = 0;
  EventLog loadedLog;
  wrapper->setOnPDFLoaded(EventCallback::create([&, record = loadedLog.recorder("onPDFLoaded")](const auto& d) {
    (*record)(d);
    indicatorStoppedAtEvent = !wrapper->loadingIndicator()->isAnimating();
    scaleAtEvent = wrapper->pdfView()->scaleFactor();
    jumpsScheduledAtEvent = wrapper->scheduled.size();
    scrollView->setContentOffset(ui::Point{0, 500});
  }));

  wrapper->setPdfUrl(text(server->url("/doc.pdf")));
  ASSERT_TRUE(waitForEvents(loadedLog, 1));
  EXPECT_EQ(loadedLog.names(), loaded);
  EXPECT_TRUE(loadedLog.everyDictionaryEmpty());
  EXPECT_TRUE(log.names().empty());  // no other event
  auto document = wrapper->pdfView()->document();
  ASSERT_TRUE(document);
  EXPECT_EQ(document->pageCount(), DocumentServer::docPages);
  EXPECT_TRUE(indicatorStoppedAtEvent);
  EXPECT_TRUE(wrapper->loadingIndicator()->isHidden());
  EXPECT_DOUBLE_EQ(scaleAtEvent, 2.0);  // 600 points over the page's 300
  EXPECT_EQ(jumpsScheduledAtEvent, 1u);
  ASSERT_EQ(wrapper->scheduled.size(), 1u);

  ASSERT_TRUE(runUntil([&] { return scrollView->contentOffset().y == 0; }));
  const auto jumped = Clock::now();
  // 0.1 s later: not before, and well before a second.
  EXPECT_GE(jumped - wrapper->scheduled[0], std::chrono::milliseconds(100));
  EXPECT_LT(jumped - wrapper->scheduled[0], std::chrono::seconds(1));
  EXPECT_EQ(wrapper->pdfView()->currentPage(), document->pageAtIndex(0));
  EXPECT_EQ(server->count("HEAD", "/doc.pdf"), 1);
  EXPECT_EQ(server->count("GET", "/doc.pdf"), 1);
  ASSERT_TRUE(flushMainQueue());
  EXPECT_EQ(loadedLog.size(), 1u);
}

TEST_F(OpeningTest, WithoutCallbacksTheDocumentIsStillShown) {
  EventLog unused;
  auto wrapper = makeWrapper(unused);
  wrapper->setOnPDFLoaded(nullptr);
  wrapper->setPdfUrl(text(server->url("/doc.pdf")));
  ASSERT_TRUE(runUntil([&] { return wrapper->pdfView()->document() != nullptr; }));
  EXPECT_FALSE(wrapper->loadingIndicator()->isAnimating());
}

struct FallbackCase {
  const char* name;
  const char* path;
  bool attemptDownload;
  std::vector<std::string> events;
  int gets;  // 1: the direct open only; 2: and one download
};

void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.name; }

class FallbackTest : public OpeningTest, public testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, EveryLoadEndsInOneOutcome) {
  const FallbackCase& c = GetParam();
  EventLog log;
  auto wrapper = makeWrapper(log);
  wrapper->setShouldAttemptDownloadOnFailure(c.attemptDownload);
  wrapper->setPdfUrl(text(server->url(c.path)));
  ASSERT_TRUE(waitForEvents(log, c.events.size()));
  EXPECT_EQ(log.names(), c.events);
  EXPECT_EQ(log.spinning(), spinningAt(c.events));
  EXPECT_FALSE(wrapper->loadingIndicator()->isAnimating());
  EXPECT_EQ(server->count("HEAD", c.path), 1);
  EXPECT_EQ(server->count("GET", c.path), c.gets);
  EXPECT_EQ(wrapper->pdfView()->document() != nullptr, c.events == loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FallbackTest,
    testing::Values(
        // Downloaded once, and the downloaded file fails the same test.
        FallbackCase{"encryptedHasNoAttributes", "/encrypted.pdf", true, loadingFailed, 2},
        FallbackCase{"notAPDF", "/not-a-pdf.pdf", true, loadingFailed, 2},
        FallbackCase{"downloadGetsAnErrorPage", "/download-html.pdf", true, loadingFailed, 2},
        FallbackCase{"downloadBreaksOff", "/broken.pdf", true, loadingFailed, 2},
        // The download's status plays no part: its body is a PDF.
        FallbackCase{"downloadHasAnErrorStatusAndAPDF", "/second-time.pdf", true, loaded, 2},
        FallbackCase{"opensDirectly", "/doc.pdf", true, loaded, 1},
        FallbackCase{"encryptedWithoutDownload", "/encrypted.pdf", false, loadingFailed, 1},
        FallbackCase{"notAPDFWithoutDownload", "/not-a-pdf.pdf", false, loadingFailed, 1},
        FallbackCase{"secondTimeWithoutDownload", "/second-time.pdf", false, loadingFailed, 1}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

// What the download's completion step is handed decides, whatever else
// came with it. The real session gives a file exactly when there is no
// error; a recording one also answers with both, or with neither.
using velmo::test::RecordingURLSession;

struct DownloadAnswerCase {
  const char* name;
  RecordingURLSession::Answer (*answer)(const foundation::URL& url);
  std::vector<std::string> events;
};

void PrintTo(const DownloadAnswerCase& c, std::ostream* out) { *out << c.name; }

class DownloadAnswerTest : public OpeningTest, public testing::WithParamInterface<DownloadAnswerCase> {};

TEST_P(DownloadAnswerTest, TheDownloadsFileAndErrorDecide) {
  const DownloadAnswerCase& c = GetParam();
  auto session = RecordingURLSession::create();
  foundation::URLSession::SharedOverride override(session);
  // A file: URL to nothing: the direct open fails without the session, which
  // so sees the HEAD request and the download only.
  const auto url = foundation::URL::parse("file:///velmo-nothing-here/doc.pdf").value();
  session->answerAutomatically([url, answer = c.answer](const RecordingURLSession::Recorded& recorded) {
    if (recorded.kind == RecordingURLSession::Kind::Download) return answer(url);
    return RecordingURLSession::Answer::http(url, 200, "application/pdf");
  });
  EventLog log;
  auto wrapper = makeWrapper(log);
  wrapper->setPdfUrl(text(url.absoluteString()));
  ASSERT_TRUE(waitForEvents(log, c.events.size()));
  EXPECT_EQ(log.names(), c.events);
  EXPECT_EQ(log.spinning(), spinningAt(c.events));
  EXPECT_EQ(wrapper->pdfView()->document() != nullptr, c.events == loaded);
  ASSERT_EQ(session->requestCount(), 2u);
  EXPECT_EQ(session->requests()[1].kind, RecordingURLSession::Kind::Download);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadAnswerTest,
    testing::Values(
        DownloadAnswerCase{"aGoodFile",
                           [](const foundation::URL& url) {
                             return RecordingURLSession::Answer::http(url, 200, std::nullopt, pdfBytes(1, "Good"));
                           },
                           loaded},
        // The same good file, with an error: the error counts.
        DownloadAnswerCase{"aGoodFileAndAnError",
                           [](const foundation::URL&) {
                             return RecordingURLSession::Answer::fileAndError(pdfBytes(1, "Good"),
                                                                              foundation::URLErrorCode::NetworkConnectionLost);
                           },
                           loadingFailed},
        DownloadAnswerCase{"anErrorAlone",
                           [](const foundation::URL&) {
                             return RecordingURLSession::Answer::failure(foundation::URLErrorCode::CannotConnectToHost);
                           },
                           loadingFailed},
        DownloadAnswerCase{"neitherFileNorError",
                           [](const foundation::URL&) { return RecordingURLSession::Answer::nothing(); }, loadingFailed}),
    [](const testing::TestParamInfo<DownloadAnswerCase>& info) { return std::string(info.param.name); });

// Answers from overrides of its own, not from its fields, so the chain must
// read the download flag and the three events through their accessors. Notes
// the queues on which the load is handed to the opening (the URL session's
// callback queue, straight from the HEAD answer) and the flag is read (the
// opening's).
class AccessorsOverridden : public TestWrapper {
 public:
  using TestWrapper::TestWrapper;
  void loadPDFInBackground(const foundation::URL& url) override {
    handedOverOn.store(dispatch::Queue::current());
    TestWrapper::loadPDFInBackground(url);
  }
  SharedEventCallback onPDFValidationFailed() const override { return overriding.recorder("onPDFValidationFailed"); }
  SharedEventCallback onPDFLoadingFailed() const override { return overriding.recorder("onPDFLoadingFailed"); }
  SharedEventCallback onPDFLoaded() const override { return overriding.recorder("onPDFLoaded"); }
  bool shouldAttemptDownloadOnFailure() const override {
    flagReadOn.store(dispatch::Queue::current());
    return false;
  }

  EventLog overriding;
  std::atomic<dispatch::Queue*> handedOverOn{nullptr};
  mutable std::atomic<dispatch::Queue*> flagReadOn{nullptr};
};

TEST_F(OpeningTest, TheChainUsesTheAccessorsAndItsQueues) {
  struct Case {
    const char* path;  // null: the empty string
    std::vector<std::string> events;
    int gets;
  };
  dispatch::Queue* const callbacks = &foundation::URLSession::shared()->callbackQueue();
  dispatch::Queue* const opening = &dispatch::globalQueue(dispatch::QualityOfService::UserInitiated);
  for (const Case& c : {Case{nullptr, loadingFailed, 0}, Case{"/other.txt", validationFailed, 0},
                        Case{"/doc.pdf", loaded, 1},
                        // The fields allow the download, the override does not.
                        Case{"/not-a-pdf.pdf", loadingFailed, 1}}) {
    SCOPED_TRACE(c.path ? c.path : "empty");
    server->reset();
    EventLog fields;
    auto wrapper = makeWrapper<AccessorsOverridden>(fields);
    ASSERT_TRUE(wrapper->PDFViewWrapper::shouldAttemptDownloadOnFailure());
    wrapper->setPdfUrl(text(c.path ? server->url(c.path) : ""));
    ASSERT_TRUE(waitForEvents(wrapper->overriding, c.events.size()));
    EXPECT_EQ(wrapper->overriding.names(), c.events);
    EXPECT_TRUE(fields.names().empty());
    if (c.path) {
      EXPECT_EQ(server->count("GET", c.path), c.gets);
    }
    EXPECT_EQ(wrapper->handedOverOn.load(), c.gets == 1 ? callbacks : nullptr);
    // Read only when the open has failed, on the opening's queue.
    const bool openFailed = c.gets == 1 && c.events == loadingFailed;
    EXPECT_EQ(wrapper->flagReadOn.load(), openFailed ? opening : nullptr);
  }
}

// Each load goes on with the URL it was started for, whatever pdfUrl holds
// by the time its HEAD answer, or its failed open, comes.
TEST_F(OpeningTest, EachLoadGoesOnWithItsOwnURL) {
  EventLog log;
  auto wrapper = makeWrapper(log);
  wrapper->setPdfUrl(text(server->url("/held-head.pdf")));
  ASSERT_TRUE(runUntil([&] { return server->count("HEAD", "/held-head.pdf") == 1; }));
  wrapper->setPdfUrl(text(server->url("/other.txt")));
  ASSERT_TRUE(waitForEvents(log, 2));
  server->headGate.open();
  ASSERT_TRUE(waitForEvents(log, 3));
  EXPECT_EQ(log.names(), (std::vector<std::string>{"onPDFValidationFailed", "onPDFLoadingFailed", "onPDFLoaded"}));
  EXPECT_EQ(server->count("GET", "/held-head.pdf"), 1);
  EXPECT_EQ(server->count("GET", "/other.txt"), 0);

  // The direct open waits for its body while another document loads; its
  // download is of its own URL.
  server->reset();
  wrapper->setPdfUrl(text(server->url("/gated-junk.pdf")));
  ASSERT_TRUE(runUntil([&] { return server->count("GET", "/gated-junk.pdf") == 1; }));
  wrapper->setPdfUrl(text(server->url("/doc.pdf")));
  ASSERT_TRUE(waitForEvents(log, 4));
  server->getGate.open();
  ASSERT_TRUE(waitForEvents(log, 5));
  EXPECT_EQ(log.names().back(), "onPDFLoadingFailed");
  EXPECT_EQ(server->count("GET", "/gated-junk.pdf"), 2);
  EXPECT_EQ(server->count("GET", "/doc.pdf"), 1);
  ASSERT_TRUE(wrapper->pdfView()->document());
  EXPECT_EQ(wrapper->pdfView()->document()->pageCount(), DocumentServer::docPages);
}

// A new URL does not stop a download under way: it ends, and shows its
// document, after the newer load has shown its own.
TEST_F(OpeningTest, ADownloadUnderWayEndsAfterANewURLIsWritten) {
  EventLog log;
  auto wrapper = makeWrapper(log);
  wrapper->setPdfUrl(text(server->url("/gated-download.pdf")));
  // The direct open has failed; the download waits at the gate.
  ASSERT_TRUE(runUntil([&] { return server->count("GET", "/gated-download.pdf") == 2; }));
  wrapper->setPdfUrl(text(server->url("/doc.pdf")));
  ASSERT_TRUE(waitForEvents(log, 1));
  ASSERT_TRUE(wrapper->pdfView()->document());
  EXPECT_EQ(wrapper->pdfView()->document()->pageCount(), DocumentServer::docPages);

  server->getGate.open();
  ASSERT_TRUE(waitForEvents(log, 2));
  EXPECT_EQ(log.names(), (std::vector<std::string>{"onPDFLoaded", "onPDFLoaded"}));
  ASSERT_TRUE(wrapper->pdfView()->document());
  EXPECT_EQ(wrapper->pdfView()->document()->pageCount(), DocumentServer::gatedPages);
  EXPECT_EQ(server->count("GET", "/gated-download.pdf"), 2);
}

// A document without pages is shown like any other; its jump finds no page
// 0 and does nothing.
TEST_F(OpeningTest, ADocumentWithoutPagesIsShownAndItsJumpDoesNothing) {
  EventLog log;
  auto wrapper = makeWrapper<JumpTimingWrapper>(log);
  wrapper->setPdfUrl(text(server->url("/no-pages.pdf")));
  ASSERT_TRUE(waitForEvents(log, 1));
  EXPECT_EQ(log.names(), loaded);
  auto pdfView = wrapper->pdfView();
  ASSERT_TRUE(pdfView->document());
  EXPECT_EQ(pdfView->document()->pageCount(), 0u);
  EXPECT_EQ(wrapper->scheduled.size(), 1u);
  // The jump holds the wrapper: once it is gone, the jump has run.
  std::weak_ptr<JumpTimingWrapper> weak = wrapper;
  wrapper.reset();
  ASSERT_TRUE(runUntil([&] { return weak.expired(); }));
  EXPECT_FALSE(pdfView->currentPage());
  EXPECT_EQ(scrollViewOf(*pdfView)->contentOffset(), (ui::Point{0, 0}));
}

// The flag is read when the open has failed, not when the load began.
TEST_F(OpeningTest, TheDownloadFlagCountsWhenTheOpenFails) {
  for (bool attemptAtStart : {true, false}) {
    server->reset();
    EventLog log;
    auto wrapper = makeWrapper(log);
    wrapper->setShouldAttemptDownloadOnFailure(attemptAtStart);
    wrapper->setPdfUrl(text(server->url("/gated-junk.pdf")));
    // The direct open is waiting for its body.
    ASSERT_TRUE(runUntil([&] { return server->count("GET", "/gated-junk.pdf") == 1; }));
    wrapper->setShouldAttemptDownloadOnFailure(!attemptAtStart);
    server->getGate.open();
    ASSERT_TRUE(waitForEvents(log, 1));
    EXPECT_EQ(log.names(), loadingFailed);
    EXPECT_EQ(server->count("GET", "/gated-junk.pdf"), attemptAtStart ? 1 : 2) << attemptAtStart;
  }
}

TEST_F(OpeningTest, OverlappingLoadsRunToTheirEndsAndTheLastToEndIsShown) {
  EventLog log;
  auto wrapper = makeWrapper(log);
  // The older load is held while the newer one runs through.
  wrapper->setPdfUrl(text(server->url("/gated.pdf")));
  ASSERT_TRUE(runUntil([&] { return server->count("GET", "/gated.pdf") == 1; }));
  wrapper->setPdfUrl(text(server->url("/other-gated.pdf")));
  server->otherGetGate.open();
  ASSERT_TRUE(waitForEvents(log, 1));
  ASSERT_TRUE(wrapper->pdfView()->document());
  EXPECT_EQ(wrapper->pdfView()->document()->pageCount(), DocumentServer::otherGatedPages);
  // The first load to end stopped the one indicator, the other still runs.
  EXPECT_FALSE(wrapper->loadingIndicator()->isAnimating());

  server->getGate.open();
  ASSERT_TRUE(waitForEvents(log, 2));
  EXPECT_EQ(log.names(), (std::vector<std::string>{"onPDFLoaded", "onPDFLoaded"}));
  // The older URL ended last, so its document is the one shown.
  EXPECT_EQ(wrapper->pdfView()->document()->pageCount(), DocumentServer::gatedPages);
}

TEST_F(OpeningTest, AFailingLoadLeavesTheShownDocument) {
  EventLog log;
  auto wrapper = makeWrapper(log);
  wrapper->setPdfUrl(text(server->url("/doc.pdf")));
  ASSERT_TRUE(waitForEvents(log, 1));
  auto shown = wrapper->pdfView()->document();
  wrapper->setShouldAttemptDownloadOnFailure(false);
  wrapper->setPdfUrl(text(server->url("/not-a-pdf.pdf")));
  EXPECT_TRUE(wrapper->loadingIndicator()->isAnimating());
  ASSERT_TRUE(waitForEvents(log, 2));
  EXPECT_EQ(log.names(), (std::vector<std::string>{"onPDFLoaded", "onPDFLoadingFailed"}));
  EXPECT_EQ(wrapper->pdfView()->document(), shown);
}

// The jump holds the wrapper, not the document: it goes to page 0 of the
// document shown when it runs.
TEST_F(OpeningTest, TheJumpGoesToPageZeroOfTheDocumentShownWhenItRuns) {
  EventLog log;
  auto wrapper = makeWrapper(log, ui::Rect(0, 0, 300, 200));
  wrapper->layoutIfNeeded();
  pdftest::TempDir dir;
  pdftest::writeFile(dir / "first.pdf", pdfBytes(2, "First"));
  pdftest::writeFile(dir / "second.pdf", pdfBytes(4, "Second"));
  auto first = pdfkit::PDFDocument::createWithFile(dir / "first.pdf");
  auto second = pdfkit::PDFDocument::createWithFile(dir / "second.pdf");
  auto scrollView = scrollViewOf(*wrapper->pdfView());

  wrapper->pdfView()->setDocument(first);
  wrapper->goToFirstPage();
  wrapper->pdfView()->setDocument(second);
  wrapper->pdfView()->goToPage(second->pageAtIndex(2));
  ASSERT_GT(scrollView->contentOffset().y, 0);
  // goToPage ignores a page of another document: the offset goes back to
  // the top only through a page of `second`.
  ASSERT_TRUE(runUntil([&] { return scrollView->contentOffset().y == 0; }));
  EXPECT_EQ(wrapper->pdfView()->currentPage(), second->pageAtIndex(0));

  // Without a document the jump does nothing. It holds the wrapper until
  // it has run.
  wrapper->pdfView()->setDocument(nullptr);
  wrapper->goToFirstPage();
  auto pdfView = wrapper->pdfView();
  std::weak_ptr<TestWrapper> weak = wrapper;
  wrapper.reset();
  EXPECT_FALSE(weak.expired());
  ASSERT_TRUE(runUntil([&] { return weak.expired(); }));
  EXPECT_FALSE(pdfView->document());
  EXPECT_FALSE(pdfView->currentPage());
}

// Records on which thread it was destroyed.
class DestructionWatchingWrapper : public TestWrapper {
 public:
  using TestWrapper::TestWrapper;
  ~DestructionWatchingWrapper() override { *destroyedOnMain = dispatch::isMainThread(); }
  std::shared_ptr<std::optional<bool>> destroyedOnMain = std::make_shared<std::optional<bool>>();
};

TEST_F(OpeningTest, AWrapperLetGoWhileItLoadsLivesUntilItsLastStepHasRun) {
  struct Case {
    const char* method;
    const char* path;
    Gate DocumentServer::*gate;
    std::vector<std::string> events;
  };
  for (const Case& c : {Case{"HEAD", "/held-head.pdf", &DocumentServer::headGate, loaded},
                        Case{"GET", "/gated.pdf", &DocumentServer::getGate, loaded},
                        Case{"GET", "/gated-junk.pdf", &DocumentServer::getGate, loadingFailed}}) {
    server->reset();
    EventLog log;
    auto wrapper = makeWrapper<DestructionWatchingWrapper>(log);
    auto destroyedOnMain = wrapper->destroyedOnMain;
    std::weak_ptr<DestructionWatchingWrapper> weak = wrapper;
    wrapper->setPdfUrl(text(server->url(c.path)));
    wrapper.reset();  // the script layer has let go
    ASSERT_TRUE(runUntil([&] { return server->count(c.method, c.path) == 1; }));
    EXPECT_FALSE(weak.expired()) << c.path;
    (server->*c.gate).open();
    // Its events still reach its callbacks, then it goes, on the main thread.
    ASSERT_TRUE(runUntil([&] { return weak.expired(); })) << c.path;
    EXPECT_EQ(log.names(), c.events) << c.path;
    ASSERT_TRUE(destroyedOnMain->has_value());
    EXPECT_TRUE(**destroyedOnMain) << c.path;
  }
}

// Keeps the background opening running until every other holder of the
// wrapper has let go (the download and its outcome included), so that the
// opening's reference, dropped on a global queue, is the last one.
class OpeningOutlivesTheLoad : public DestructionWatchingWrapper {
 public:
  using DestructionWatchingWrapper::DestructionWatchingWrapper;
  void downloadPDF(const foundation::URL& url) override {
    DestructionWatchingWrapper::downloadPDF(url);
    const auto deadline = Clock::now() + patience;
    while (weak_from_this().use_count() > 1 && Clock::now() < deadline) std::this_thread::yield();
  }
};

TEST_F(OpeningTest, TheLastReferenceIsAlwaysDroppedOnTheMainThread) {
  EventLog log;
  auto wrapper = makeWrapper<OpeningOutlivesTheLoad>(log);
  auto destroyedOnMain = wrapper->destroyedOnMain;
  std::weak_ptr<OpeningOutlivesTheLoad> weak = wrapper;
  wrapper->setPdfUrl(text(server->url("/not-a-pdf.pdf")));
  wrapper.reset();
  ASSERT_TRUE(runUntil([&] { return weak.expired(); }));
  EXPECT_EQ(log.names(), loadingFailed);
  ASSERT_TRUE(destroyedOnMain->has_value());
  EXPECT_TRUE(**destroyedOnMain);
}

}  // namespace
