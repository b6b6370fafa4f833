/*
 * Checks the request timeout as a limit on silence, not on total time, using ScriptedSocketServer
 * scripts. A server that never answers, for HEAD and GET alike, and one that stops mid-body both
 * end in TimedOut, while an answer trickled out longer than the timeout in total still succeeds
 * because no single gap reaches it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSession.h"
#include "tests/support/ScriptedSocketServer.h"
#include "tests/support/TaskRecorder.h"

using namespace foundation;
using namespace velmo::test;

namespace {

// Builds a request with a method and a timeout in seconds.
URLRequest request(const std::string& text, const char* method, double timeout) {
  URLRequest request(URL::parse(text).value(), URLRequestCachePolicy::UseProtocolCachePolicy, timeout);
  request.setHTTPMethod(method);
  return request;
}

TEST(URLSessionTimeout, AServerThatNeverAnswersEndsInTimedOut) {
  ScriptedSocketServer silent([](auto& connection) { connection.holdSilent(); });
  auto session = URLSession::create("test");
  for (const char* method : {"HEAD", "GET"}) {
    TaskCall call = runDataTask(*session, request(silent.url("/doc.pdf"), method, 0.3));
    ASSERT_TRUE(call.error.has_value()) << method;
    EXPECT_TRUE(isURLError(*call.error, URLErrorCode::TimedOut)) << call.error->description;
    EXPECT_FALSE(call.response);
    EXPECT_TRUE(call.onCallbackQueue);
  }
}

TEST(URLSessionTimeout, AnAnswerThatStallsHalfWayEndsInTimedOut) {
  ScriptedSocketServer stalling([](auto& connection) {
    connection.readRequest();
    // Promises 100 bytes but sends ten, then goes silent.
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part");
    connection.holdSilent();
  });
  auto session = URLSession::create("test");
  TaskCall call = runDataTask(*session, request(stalling.url("/doc.pdf"), "GET", 0.3));
  ASSERT_TRUE(call.error.has_value());
  EXPECT_TRUE(isURLError(*call.error, URLErrorCode::TimedOut)) << call.error->description;
}

TEST(URLSessionTimeout, ASlowButSteadyDownloadLongerThanTheTimeoutSucceeds) {
  constexpr int chunks = 12;
  ScriptedSocketServer trickling([](auto& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: " + std::to_string(chunks) +
                    "\r\n\r\n");
    for (int i = 0; i < chunks; ++i) {
      // Stops early when a pause is cut short or a send fails.
      if (!connection.pause(std::chrono::milliseconds(100)) || !connection.send("x")) return;
    }
  });
  auto session = URLSession::create("test");
  // The whole answer takes 1.2 s; no gap comes near 0.5 s.
  TaskRecorder recorder(*session);
  session->downloadTaskWithRequest(request(trickling.url("/slow.pdf"), "GET", 0.5), recorder.downloadHandler())
      ->resume();
  ASSERT_TRUE(recorder.waitForCalls(1));
  TaskCall call = recorder.only();
  EXPECT_FALSE(call.error.has_value()) << call.error->description;
  // The downloaded file holds all twelve 'x' bytes.
  EXPECT_EQ(call.fileContents, std::string(chunks, 'x'));
}

}  // namespace
