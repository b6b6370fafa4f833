/*
 * Checks a recording session that stands in for URLSession. It keeps the request of every resumed
 * task and completes a task only when answered, either by index or by a function that answers
 * every task. Handlers run once on its callback queue. It can also replace the shared session, and
 * when destroyed unanswered it drops its handlers.
 */
#include "tests/support/RecordingURLSession.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dispatch/Dispatch.h"
#include "tests/support/TaskRecorder.h"

using namespace foundation;
using namespace velmo::test;

namespace {

TEST(RecordingURLSession, RecordsWhatEachResumedTaskAskedFor) {
  auto session = RecordingURLSession::create();
  // The HEAD request also carries a cache policy and a 60-second timeout, so the test can check
  // that all three are recorded.
  URLRequest head(url("https://example.com/a.pdf"), URLRequestCachePolicy::UseProtocolCachePolicy, 60);
  head.setHTTPMethod("HEAD");
  session->dataTaskWithRequest(head, [](auto, auto, auto) {})->resume();
  session->downloadTaskWithURL(url("https://example.com/b.pdf"), [](auto, auto, auto) {})->resume();
  // This task is never resumed, so it is not recorded: the session holds two requests, not three.
  auto never = session->dataTaskWithURL(url("https://example.com/never"), [](auto, auto, auto) {});

  auto requests = session->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, RecordingURLSession::Kind::Data);
  EXPECT_EQ(requests[0].request.httpMethod(), "HEAD");
  EXPECT_EQ(requests[0].request.cachePolicy(), URLRequestCachePolicy::UseProtocolCachePolicy);
  EXPECT_EQ(requests[0].request.timeoutInterval(), 60.0);
  EXPECT_EQ(requests[1].kind, RecordingURLSession::Kind::Download);
  EXPECT_EQ(requests[1].request.url(), url("https://example.com/b.pdf"));
  // A request made from a bare URL defaults to GET.
  EXPECT_EQ(requests[1].request.httpMethod(), "GET");
}

TEST(RecordingURLSession, AnswersOnCueOnItsCallbackQueueOnce) {
  auto session = RecordingURLSession::create();
  // The recorder collects each handler call along with the thread it ran on.
  TaskRecorder recorder(*session);
  session->dataTaskWithURL(url("https://example.com/a.pdf"), recorder.dataHandler())->resume();
  // A zero wait shows that nothing is delivered before an answer.
  EXPECT_FALSE(recorder.waitForCalls(1, std::chrono::seconds(0)));

  // The content type "Application/PDF; q=1" is given back as mimeType "application/pdf".
  auto answer = RecordingURLSession::Answer::http(url("https://example.com/a.pdf"), 200, "Application/PDF; q=1", "%PDF");
  EXPECT_TRUE(session->answer(0, answer));
  // A task is answered only once; a second answer to index 0 is refused.
  EXPECT_FALSE(session->answer(0, answer));
  ASSERT_TRUE(recorder.waitForCalls(1));
  TaskCall call = recorder.only();
  EXPECT_EQ(call.body(), "%PDF");
  EXPECT_EQ(call.response->mimeType(), "application/pdf");
  EXPECT_EQ(call.http()->statusCode(), 200);
  EXPECT_TRUE(call.onCallbackQueue);
  EXPECT_FALSE(call.onMainThread);
}

TEST(RecordingURLSession, DownloadsGetATemporaryFileDeletedAfterTheHandler) {
  auto session = RecordingURLSession::create();
  // Every recorded task is answered by calling this function with its request.
  session->answerAutomatically([](const RecordingURLSession::Recorded& recorded) {
    return RecordingURLSession::Answer::http(recorded.request.url(), 200, "application/pdf", "%PDF-1.4");
  });
  TaskRecorder recorder(*session);
  session->downloadTaskWithURL(url("https://example.com/a.pdf"), recorder.downloadHandler())->resume();
  ASSERT_TRUE(recorder.waitForCalls(1));
  // An empty sync waits for work already queued on the callback queue, so the check that the file
  // is gone comes after the handler.
  session->callbackQueue().sync([] {});
  TaskCall call = recorder.only();
  EXPECT_EQ(call.fileContents, "%PDF-1.4");
  ASSERT_TRUE(call.location.has_value());
  EXPECT_FALSE(std::filesystem::exists(call.location->path()));
}

TEST(RecordingURLSession, FailuresAndCancelReachTheHandler) {
  auto session = RecordingURLSession::create();
  TaskRecorder recorder(*session);
  session->dataTaskWithURL(url("https://example.com/a"), recorder.dataHandler())->resume();
  auto cancelled = session->downloadTaskWithURL(url("https://example.com/b"), recorder.downloadHandler());
  cancelled->resume();
  // Task 0 fails with a timeout, and task 1 is then cancelled; after that, answering task 1 is
  // refused.
  session->answer(0, RecordingURLSession::Answer::failure(URLErrorCode::TimedOut));
  cancelled->cancel();
  EXPECT_FALSE(session->answer(1, RecordingURLSession::Answer::failure(URLErrorCode::TimedOut)));
  ASSERT_TRUE(recorder.waitForCalls(2));
  auto calls = recorder.calls();
  EXPECT_TRUE(isURLError(calls[0].error.value(), URLErrorCode::TimedOut));
  EXPECT_FALSE(calls[0].data.has_value());
  EXPECT_TRUE(isURLError(calls[1].error.value(), URLErrorCode::Cancelled));
  EXPECT_FALSE(calls[1].location.has_value());
}

TEST(RecordingURLSession, StandsInForTheSharedSession) {
  auto session = RecordingURLSession::create();
  // While override is in scope, URLSession::shared() returns the recording session.
  URLSession::SharedOverride override(session);
  URLSession::shared()->dataTaskWithURL(url("https://example.com/a"), [](auto, auto, auto) {})->resume();
  EXPECT_TRUE(session->waitForRequests(1));
}

TEST(RecordingURLSession, DestroyedUnansweredDropsHandlersAndTheirCaptures) {
  auto session = RecordingURLSession::create();
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool called = false;
  session->dataTaskWithURL(url("https://example.com/a"), [token, &called](auto, auto, auto) { called = true; })
      ->resume();
  // Once the test's own reference is dropped, only the handler's capture keeps the int alive, so
  // watch shows whether the session released it.
  token.reset();
  session.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(called);
}

}  // namespace
