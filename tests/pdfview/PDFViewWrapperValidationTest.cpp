// Writing pdfUrl: the string parsed, the HEAD request and what its answer
// decides, against a real HTTP server on 127.0.0.1.

#include <gtest/gtest.h>

#include "platform/foundation/URLSession.h"
#include "platform/pdfkit/PDFDocument.h"
#include "tests/pdfview/support/LoadingFixture.h"
#include "tests/support/RecordingURLSession.h"

namespace {

using namespace pdfviewtest;

// A string that yields no URL reports only onPDFLoadingFailed, with no validation event before it.
const std::vector<std::string> loadingFailed{"onPDFLoadingFailed"};
// A HEAD that fails or is refused reports both events in this order; the tests compare whole
// vectors, so the order is checked too.
const std::vector<std::string> validationFailed{"onPDFValidationFailed", "onPDFLoadingFailed"};
// A load that is accepted and opened reports this single event.
const std::vector<std::string> loaded{"onPDFLoaded"};

// Each test gets the fixture's test server and helpers (makeWrapper, text, waitForEvents,
// runUntil).
class ValidationTest : public LoadingFixture {};

// Strings that give no URL end the load inside the write: the indicator
// stopped, onPDFLoadingFailed fired, nothing sent.
TEST_F(ValidationTest, AStringThatGivesNoURLFailsAtOnce) {
  // The name labels failure messages; a null value stands for nil, which is a different case from
  // an empty string.
  struct Case {
    const char* name;
    std::shared_ptr<const std::string> value;
  };
  // The two malformed URLs name the test server, so a request would be seen.
  for (const Case& c : {Case{"empty", text("")}, Case{"nil", nullptr}, Case{"space", text(server->url("/a b.pdf"))},
                        Case{"lonePercent", text(server->url("/%zz.pdf"))}}) {
    // Each case gets a fresh log and wrapper, so events from one case cannot reach the next.
    EventLog log;
    auto wrapper = makeWrapper(log);
    // The checks below run before the loop turns, so the failure must be reported inside this
    // call.
    wrapper->setPdfUrl(c.value);
    // Before any loop turn.
    EXPECT_EQ(log.names(), loadingFailed) << c.name;
    EXPECT_EQ(log.spinning(), spinningAt(loadingFailed)) << c.name;
    EXPECT_FALSE(wrapper->loadingIndicator()->isAnimating()) << c.name;
    EXPECT_TRUE(wrapper->loadingIndicator()->isHidden()) << c.name;
    // Flushing the main queue and then reading the names again shows that no late event was queued
    // after the failure.
    ASSERT_TRUE(flushMainQueue());
    EXPECT_EQ(log.names(), loadingFailed) << c.name;
  }
  // Across all four cases no request reached the server, not even from the two URLs that name it.
  EXPECT_EQ(server->total(), 0);
}

// Each row is one HEAD outcome. The URL is built from the running server, because the server is
// only passed in when the test runs.
struct AnswerCase {
  const char* name;
  std::string (*url)(const DocumentServer& server);
  std::vector<std::string> events;
  int gets;  // GET requests after the HEAD (the opening)
};

// gtest prints only the case name in failure output, not the struct's bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ValidationAnswerTest : public ValidationTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(ValidationAnswerTest, TheHeadAnswerDecides) {
  const AnswerCase& c = GetParam();
  EventLog log;
  auto wrapper = makeWrapper(log);
  const std::string url = c.url(*server);
  wrapper->setPdfUrl(text(url));
  // Right after the write the indicator is animating and nothing has fired, because the decision
  // waits for the HEAD answer.
  EXPECT_TRUE(wrapper->loadingIndicator()->isAnimating());
  EXPECT_TRUE(log.names().empty());  // nothing before the answer

  ASSERT_TRUE(waitForEvents(log, c.events.size()));
  EXPECT_EQ(log.names(), c.events);
  EXPECT_EQ(log.spinning(), spinningAt(c.events));
  // Every callback in every case receives an empty dictionary.
  EXPECT_TRUE(log.everyDictionaryEmpty());
  EXPECT_FALSE(wrapper->loadingIndicator()->isAnimating());
  EXPECT_TRUE(wrapper->loadingIndicator()->isHidden());
  const std::string path = url.substr(url.find('/', 7));
  // Server counts are checked only for URLs on the test server, so the closed-port and gopher rows
  // skip them.
  if (url.find(server->url("/")) == 0) {
    EXPECT_EQ(server->count("HEAD", path), 1);
    EXPECT_EQ(server->count("GET", path), c.gets);
  }
  // The PDF view holds a document exactly when the expected events are the loaded sequence.
  EXPECT_EQ(wrapper->pdfView()->document() != nullptr, c.events == loaded);
}

// Test names end with the case name, for example
// Answers/ValidationAnswerTest.TheHeadAnswerDecides/pdf.
INSTANTIATE_TEST_SUITE_P(
    Answers, ValidationAnswerTest,
    testing::Values(
        AnswerCase{"connectionRefused",
                   [](const DocumentServer&) { return "http://127.0.0.1:" + std::to_string(closedPort()) + "/doc.pdf"; }, validationFailed, 0},
        AnswerCase{"schemeTheSessionCannotLoad", [](const DocumentServer&) { return std::string("gopher://127.0.0.1/doc.pdf"); },
                   validationFailed, 0},
        AnswerCase{"noType", [](const DocumentServer& s) { return s.untypedURL(); }, validationFailed, 0},
        AnswerCase{"otherType", [](const DocumentServer& s) { return s.url("/other.txt"); }, validationFailed, 0},
        AnswerCase{"nearlyPDF", [](const DocumentServer& s) { return s.url("/x-pdf"); }, validationFailed, 0},
        // Equal, not beginning with it.
        AnswerCase{"pdfAndALetter", [](const DocumentServer& s) { return s.url("/pdfx"); }, validationFailed, 0},
        AnswerCase{"pdfAndASuffix", [](const DocumentServer& s) { return s.url("/pdf-x"); }, validationFailed, 0},
        // A PDF for GET, but the HEAD answer is all that counts.
        AnswerCase{"headAnsweredWithAnErrorPage", [](const DocumentServer& s) { return s.url("/head-error.pdf"); }, validationFailed, 0},
        // The status plays no part.
        AnswerCase{"notFoundButPDF", [](const DocumentServer& s) { return s.url("/missing.pdf"); }, loaded, 1},
        // The URL layer reports media types without parameters, lower-cased.
        AnswerCase{"typeWithParameters", [](const DocumentServer& s) { return s.url("/params.pdf"); }, loaded, 1},
        AnswerCase{"pdf", [](const DocumentServer& s) { return s.url("/doc.pdf"); }, loaded, 1}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// With all three callbacks cleared, the load still runs to the end and sends one HEAD.
TEST_F(ValidationTest, WithoutCallbacksTheSameStepsRun) {
  EventLog unused;
  auto wrapper = makeWrapper(unused);
  wrapper->setOnPDFValidationFailed(nullptr);
  wrapper->setOnPDFLoadingFailed(nullptr);
  wrapper->setOnPDFLoaded(nullptr);
  wrapper->setPdfUrl(text(server->url("/other.txt")));
  // No event can be logged, so the indicator stopping is the only sign that the load finished.
  ASSERT_TRUE(runUntil([&] { return !wrapper->loadingIndicator()->isAnimating(); }));
  EXPECT_EQ(server->count("HEAD", "/other.txt"), 1);
}

TEST_F(ValidationTest, CallbacksAreReadWhenTheAnswerArrives) {
  EventLog before;
  EventLog after;
  auto wrapper = makeWrapper(before);
  wrapper->setPdfUrl(text(server->url("/held-head.pdf")));
  // The server holds this HEAD answer behind headGate until the gate is opened, so the request is
  // in flight here.
  ASSERT_TRUE(runUntil([&] { return server->count("HEAD", "/held-head.pdf") == 1; }));
  // Changed while the request runs: the callbacks held at firing count.
  wrapper->setOnPDFValidationFailed(after.recorder("onPDFValidationFailed"));
  wrapper->setOnPDFLoadingFailed(nullptr);
  wrapper->setOnPDFLoaded(after.recorder("onPDFLoaded"));
  // The answer arrives after the callbacks were swapped. It lands in `after` and not in `before`,
  // which shows the callbacks are read when they fire, not when the load starts.
  server->headGate.open();
  ASSERT_TRUE(waitForEvents(after, 1));
  EXPECT_EQ(after.names(), loaded);
  EXPECT_TRUE(before.names().empty());
}

// Writing the same shared string twice is not de-duplicated: two HEADs are sent and two full
// failure sequences are reported.
TEST_F(ValidationTest, TheSameStringWrittenAgainLoadsAgain) {
  EventLog log;
  auto wrapper = makeWrapper(log);
  auto url = text(server->url("/other.txt"));
  wrapper->setPdfUrl(url);
  wrapper->setPdfUrl(url);
  ASSERT_TRUE(waitForEvents(log, 4));
  EXPECT_EQ(server->count("HEAD", "/other.txt"), 2);
  EXPECT_EQ(log.names(), (std::vector<std::string>{"onPDFValidationFailed", "onPDFLoadingFailed",
                                                   "onPDFValidationFailed", "onPDFLoadingFailed"}));
}

// The request itself, seen through a session that records it.
TEST_F(ValidationTest, SendsAHeadRequestWithASixtySecondTimeOut) {
  // SharedOverride installs the recording session as the shared session, so the wrapper's requests
  // reach it and go no further.
  auto session = velmo::test::RecordingURLSession::create();
  foundation::URLSession::SharedOverride override(session);
  EventLog log;
  auto wrapper = makeWrapper(log);
  // The query string is kept to show that the URL is sent unchanged.
  const std::string url = "http://127.0.0.1:9/some/doc.pdf?x=1";
  wrapper->setPdfUrl(text(url));

  // Sent before the write returned.
  ASSERT_EQ(session->requestCount(), 1u);
  const auto recorded = session->requests()[0];
  // Validation uses a data task, not a download task.
  EXPECT_EQ(recorded.kind, velmo::test::RecordingURLSession::Kind::Data);
  EXPECT_EQ(recorded.request.url().absoluteString(), url);
  EXPECT_EQ(recorded.request.httpMethod(), "HEAD");
  EXPECT_EQ(recorded.request.cachePolicy(), foundation::URLRequestCachePolicy::UseProtocolCachePolicy);
  EXPECT_EQ(recorded.request.timeoutInterval(), 60.0);

  // The layer's time-out, as it reaches the handler.
  session->answer(0, velmo::test::RecordingURLSession::Answer::failure(foundation::URLErrorCode::TimedOut));
  // A time-out fails validation the same way as any refused answer.
  ASSERT_TRUE(waitForEvents(log, 2));
  EXPECT_EQ(log.names(), validationFailed);
  EXPECT_FALSE(wrapper->loadingIndicator()->isAnimating());
}

// The download of the fallback: a plain download task of the shared
// session for the document URL, with the platform's defaults.
TEST_F(ValidationTest, TheFallbackDownloadIsAPlainDownloadOfTheURL) {
  using velmo::test::RecordingURLSession;
  auto session = RecordingURLSession::create();
  foundation::URLSession::SharedOverride override(session);
  EventLog log;
  auto wrapper = makeWrapper(log);
  const auto url = foundation::URL::parse("http://127.0.0.1:9/doc.pdf").value();
  wrapper->setPdfUrl(text(url.absoluteString()));
  // A 200 answer with application/pdf passes validation.
  session->answer(0, RecordingURLSession::Answer::http(url, 200, "application/pdf"));
  // The direct open fetches through the shared session too: refuse it.
  ASSERT_TRUE(runUntil([&] { return session->requestCount() == 2; }));
  // The second request, the direct open, gets a body that is not a PDF, and the wrapper falls back
  // to a third request.
  session->answer(1, RecordingURLSession::Answer::http(url, 200, "application/pdf", "not a PDF"));
  ASSERT_TRUE(runUntil([&] { return session->requestCount() == 3; }));
  const auto download = session->requests()[2];
  EXPECT_EQ(download.kind, RecordingURLSession::Kind::Download);
  EXPECT_EQ(download.request.url(), url);
  EXPECT_EQ(download.request.httpMethod(), "GET");
  EXPECT_EQ(download.request.cachePolicy(), foundation::URLRequestCachePolicy::UseProtocolCachePolicy);
  // The download uses the platform's default time-out, not the HEAD's 60 seconds.
  EXPECT_EQ(download.request.timeoutInterval(), foundation::URLRequest::DefaultTimeoutInterval);
  // While the download runs, no event has fired and the indicator is still animating.
  EXPECT_TRUE(log.names().empty());
  EXPECT_TRUE(wrapper->loadingIndicator()->isAnimating());

  // The download answer has no content type; no type check applies here, and the one-page PDF
  // loads.
  session->answer(2, RecordingURLSession::Answer::http(url, 200, std::nullopt, pdfBytes(1, "Downloaded")));
  ASSERT_TRUE(waitForEvents(log, 1));
  EXPECT_EQ(log.names(), loaded);
  ASSERT_TRUE(wrapper->pdfView()->document());
  EXPECT_EQ(wrapper->pdfView()->document()->pageCount(), 1u);
  // Nothing further is requested after the download.
  EXPECT_EQ(session->requestCount(), 3u);
}

}  // namespace
