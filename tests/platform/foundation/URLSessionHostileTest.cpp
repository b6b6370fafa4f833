/*
 * Feeds a data task and a download task, one malformed or cut-off server answer per table row, and
 * checks both end in that row's URL error, with no data, no file location, and delivery on the
 * callback queue. The server script reads the request, sends the row's bytes, then closes or
 * resets the connection. After the whole suite, TearDownTestSuite checks that the program's
 * temporary folder is empty, so a failed download must leave no partial file there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/ScratchDirectory.h"
#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSession.h"
#include "tests/support/ScriptedSocketServer.h"
#include "tests/support/TaskRecorder.h"

using namespace foundation;
using namespace velmo::test;

namespace {

// Downloads land in a folder of this program's own, to see that none is left.
const std::string temporaryDirectory = velmo::test::programTemporaryDirectory("url-hostile").string();

struct Hostile {
  const char* name;
  std::string answer;  // sent after the request has been read
  bool reset;          // then a TCP reset instead of a close
  URLErrorCode expected;
};

// A single header line of about 100 KB: the name plus 102,400 'a' characters.
std::string hugeHeaderLine() { return "X-Filler: " + std::string(100 * 1024, 'a') + "\r\n"; }

class URLSessionHostile : public ::testing::TestWithParam<Hostile> {
 protected:
  static void TearDownTestSuite() {
    EXPECT_TRUE(std::filesystem::is_empty(temporaryDirectory)) << "temporary files left behind";
  }
};

TEST_P(URLSessionHostile, EndsInTheHandlersErrorForBothKindsOfTask) {
  const Hostile& hostile = GetParam();
  ScriptedSocketServer server([&hostile](auto& connection) {
    connection.readRequest();
    connection.send(hostile.answer);
    if (hostile.reset) connection.reset();
  });
  auto session = URLSession::create("test");
  // A 30-second timeout, so each row should end through the server's answer rather than in
  // TimedOut.
  URLRequest request(URL::parse(server.url("/doc.pdf")).value(), URLRequestCachePolicy::UseProtocolCachePolicy, 30);
  TaskRecorder recorder(*session);
  session->dataTaskWithRequest(request, recorder.dataHandler())->resume();
  session->downloadTaskWithRequest(request, recorder.downloadHandler())->resume();
  ASSERT_TRUE(recorder.waitForCalls(2));
  for (const TaskCall& call : recorder.calls()) {
    ASSERT_TRUE(call.error.has_value()) << hostile.name;
    EXPECT_TRUE(isURLError(*call.error, hostile.expected)) << hostile.name << ": " << call.error->code << " "
                                                           << call.error->description;
    EXPECT_FALSE(call.data.has_value());
    EXPECT_FALSE(call.location.has_value());
    EXPECT_TRUE(call.onCallbackQueue);
  }
  // Draining the callback queue first lets any duplicate completion show up in the count.
  session->callbackQueue().sync([] {});
  EXPECT_EQ(recorder.calls().size(), 2u);
}

// Rows cover bodies cut short of their Content-Length or chunk size, resets before and during the
// answer, an empty answer, an oversized header line, and a greeting that is not HTTP.
INSTANTIATE_TEST_SUITE_P(
    Table, URLSessionHostile,
    ::testing::Values(
        Hostile{"LongerContentLengthThanBody", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this", false,
                URLErrorCode::NetworkConnectionLost},
        Hostile{"ResetHalfWay", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nsome of it", true,
                URLErrorCode::NetworkConnectionLost},
        Hostile{"TruncatedChunkedBody", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nonly", false,
                URLErrorCode::NetworkConnectionLost},
        Hostile{"HundredKilobyteHeaderLine", "HTTP/1.1 200 OK\r\n" + hugeHeaderLine() + "Content-Length: 2\r\n\r\nok",
                false, URLErrorCode::BadServerResponse},
        Hostile{"NothingAtAll", "", false, URLErrorCode::NetworkConnectionLost},
        Hostile{"ResetBeforeAnswering", "", true, URLErrorCode::NetworkConnectionLost},
        Hostile{"NotHTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, URLErrorCode::BadServerResponse}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
