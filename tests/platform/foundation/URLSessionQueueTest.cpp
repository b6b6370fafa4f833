// Tasks beyond a host's six connections wait in the session as tasks: they
// cost no libcurl transfer (and no receive buffer) until a connection is
// free, still time out, and can be cancelled while they wait.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSession.h"
#include "tests/support/HeapUsage.h"
#include "tests/support/ScriptedSocketServer.h"
#include "tests/support/TaskRecorder.h"

using namespace foundation;
using namespace velmo::test;

namespace {

URLRequest request(const std::string& text, double timeout) {
  return URLRequest(URL::parse(text).value(), URLRequestCachePolicy::UseProtocolCachePolicy, timeout);
}

// Polls `condition` until it holds or a minute has passed.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(URLSessionQueue, QueuedTasksCostFarLessThanATransferBufferEach) {
  ScriptedSocketServer silent([](auto& connection) { connection.holdSilent(); });
  auto session = URLSession::create("test");
  TaskRecorder recorder(*session);
  constexpr int tasks = 400;
  const std::size_t before = heapBytesInUse();
  for (int i = 0; i < tasks; ++i) {
    session->dataTaskWithRequest(request(silent.url("/doc-" + std::to_string(i) + ".pdf"), 60),
                                 recorder.dataHandler())
        ->resume();
  }
  // A task to another host, resumed after them, completes only after the
  // network thread has taken them all in and started what it may.
  ScriptedSocketServer answering([](auto& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  TaskCall marker = runDataTask(*session, request(answering.url("/marker"), 60));
  EXPECT_EQ(marker.body(), "ok");
  const std::size_t grown = heapBytesInUse() - before;
  // libcurl gives each transfer it runs a 256 KB receive buffer: 400 of
  // them would be 100 MB. Six run; the rest are a task and a request each.
  EXPECT_LT(grown, std::size_t(16) << 20) << grown;
  EXPECT_TRUE(recorder.calls().empty());
  session.reset();  // drops the unfinished tasks unheard
  EXPECT_TRUE(recorder.calls().empty());
}

TEST(URLSessionQueue, ATaskWaitingForAConnectionTimesOutOnItsOwnTimeOut) {
  ScriptedSocketServer silent([](auto& connection) { connection.holdSilent(); });
  auto session = URLSession::create("test");
  TaskRecorder recorder(*session);
  // Six hold the host's connections; the seventh only ever waits.
  for (int i = 0; i < 7; ++i)
    session->dataTaskWithRequest(request(silent.url("/doc.pdf"), 0.5), recorder.dataHandler())->resume();
  ASSERT_TRUE(recorder.waitForCalls(7));
  for (const TaskCall& call : recorder.calls()) {
    ASSERT_TRUE(call.error.has_value());
    EXPECT_TRUE(isURLError(*call.error, URLErrorCode::TimedOut)) << call.error->description;
    EXPECT_TRUE(call.onCallbackQueue);
  }
}

TEST(URLSessionQueue, AWaitingTaskCanBeCancelledAndTheNextOneTakesAFreedConnection) {
  // Only /answered.pdf gets an answer.
  ScriptedSocketServer server([](auto& connection) {
    if (connection.readRequest().find("GET /answered.pdf ") == std::string::npos) return connection.holdSilent();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  auto session = URLSession::create("test");
  TaskRecorder held(*session);
  std::vector<std::shared_ptr<URLSessionTask>> running;
  for (int i = 0; i < 6; ++i) {
    running.push_back(session->dataTaskWithRequest(request(server.url("/held.pdf"), 60), held.dataHandler()));
    running.back()->resume();
  }
  // The six hold the host's connections before anything else is asked.
  ASSERT_TRUE(eventually([&] { return server.connectionCount() == 6; }));
  TaskRecorder waiting(*session);
  auto cancelled = session->dataTaskWithRequest(request(server.url("/cancelled.pdf"), 60), waiting.dataHandler());
  cancelled->resume();
  auto answered = session->dataTaskWithRequest(request(server.url("/answered.pdf"), 60), waiting.dataHandler());
  answered->resume();

  cancelled->cancel();
  ASSERT_TRUE(waiting.waitForCalls(1));
  ASSERT_TRUE(waiting.calls()[0].error.has_value());
  EXPECT_TRUE(isURLError(*waiting.calls()[0].error, URLErrorCode::Cancelled));

  // A connection frees up: the next waiting task gets it.
  running[0]->cancel();
  ASSERT_TRUE(waiting.waitForCalls(2));
  const TaskCall call = waiting.calls()[1];
  EXPECT_FALSE(call.error.has_value()) << call.error->description;
  EXPECT_EQ(call.body(), "ok");
  EXPECT_EQ(server.connectionCount(), 7);
}

}  // namespace
