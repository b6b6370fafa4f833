/*
 * Runs HTTP data tasks against a local cpp-httplib server and checks status, headers, MIME type,
 * redirects, connection reuse, cancellation and the thread handlers run on. SetUp registers every
 * route before start(): /doc.pdf and /missing.pdf log method and client port through record,
 * /hop/N redirects down a chain ending at /hop/0, /loop redirects to itself, and /to-ftp points at
 * another scheme. Route handlers run on server threads, so methods and ports are guarded by mutex,
 * and tests lock it before reading them. ScriptedSocketServer stands in where a hand-written or
 * silent answer is needed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSession.h"
#include "tests/support/LocalHTTPServer.h"
#include "tests/support/ScriptedSocketServer.h"
#include "tests/support/TaskRecorder.h"

using namespace foundation;
using namespace velmo::test;

namespace {

class URLSessionHTTP : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server.server();
    s.Get("/doc.pdf", [this](const httplib::Request& request, httplib::Response& response) {
      record(request);
      // Mixed case with a parameter: mimeType must come out lower-cased without the parameter,
      // while the raw header keeps the text as sent.
      response.set_content("%PDF-1.4 body", "Application/PDF; charset=binary");
    });
    s.Get("/missing.pdf", [this](const httplib::Request& request, httplib::Response& response) {
      record(request);
      // A 404 with a body and a type, to show an error status still arrives as a normal response.
      response.status = 404;
      response.set_content("no such page", "application/pdf");
    });
    // The capture holds the hops left; /hop/2 goes to /hop/1, then /hop/0, which answers, so
    // /hop/N costs N redirects.
    s.Get(R"(/hop/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      int left = std::stoi(request.matches[1]);
      if (left == 0) {
        response.set_content("arrived", "text/plain");
      } else {
        response.set_redirect(server.url("/hop/" + std::to_string(left - 1)));
      }
    });
    // A relative Location naming itself, so the chain never ends on its own.
    s.Get("/loop", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
    s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("ftp://127.0.0.1/file");
    });
    server.start();
  }

  // remote_port is the client's end of the TCP connection; requests sharing one port came over one
  // connection.
  void record(const httplib::Request& request) {
    std::lock_guard lock(mutex);
    methods.push_back(request.method);
    ports.insert(request.remote_port);
  }

  TaskCall run(const URLRequest& request) { return runDataTask(*session, request); }
  TaskCall get(const std::string& path) { return run(URLRequest(url(server.url(path)))); }
  TaskCall head(const std::string& path) {
    URLRequest request(url(server.url(path)));
    request.setHTTPMethod("HEAD");
    return run(request);
  }

  // Declared before session, so it is destroyed after it, as members go in reverse order.
  LocalHTTPServer server;
  std::shared_ptr<URLSession> session = URLSession::create("test");
  std::mutex mutex;
  std::vector<std::string> methods;
  std::set<int> ports;
};


TEST_F(URLSessionHTTP, GetGivesBodyStatusHeadersAndMimeTypeOnTheCallbackQueue) {
  TaskCall call = get("/doc.pdf");
  EXPECT_FALSE(call.error.has_value());
  EXPECT_EQ(call.body(), "%PDF-1.4 body");
  ASSERT_TRUE(call.http());
  EXPECT_EQ(call.http()->statusCode(), 200);
  EXPECT_EQ(call.response->mimeType(), "application/pdf");
  // Thirteen bytes, the length of "%PDF-1.4 body".
  EXPECT_EQ(call.response->expectedContentLength(), 13);
  // Found with a lower-case field name, though the server sends it under another spelling.
  EXPECT_EQ(call.http()->valueForHTTPHeaderField("content-type"), "Application/PDF; charset=binary");
  EXPECT_EQ(call.response->url(), url(server.url("/doc.pdf")));
  EXPECT_TRUE(call.onCallbackQueue);
  EXPECT_FALSE(call.onMainThread);
}

TEST_F(URLSessionHTTP, HeadAsksWithHeadAndReadsNoBody) {
  TaskCall call = head("/doc.pdf");
  EXPECT_FALSE(call.error.has_value());
  ASSERT_TRUE(call.data.has_value());
  // HEAD gives data that is present but empty, unlike a failure, where data is absent.
  EXPECT_TRUE(call.data->empty());
  EXPECT_EQ(call.response->mimeType(), "application/pdf");
  EXPECT_EQ(call.response->expectedContentLength(), 13);
  std::lock_guard lock(mutex);
  // Only the HEAD reached the server; no GET was sent alongside it.
  EXPECT_EQ(methods, std::vector<std::string>{"HEAD"});
}

TEST_F(URLSessionHTTP, HeadThenGetShareOneConnection) {
  head("/doc.pdf");
  get("/doc.pdf");
  std::lock_guard lock(mutex);
  EXPECT_EQ(methods, (std::vector<std::string>{"HEAD", "GET"}));
  // A single client port means the GET reused the HEAD's connection.
  EXPECT_EQ(ports.size(), 1u);
}

TEST_F(URLSessionHTTP, ErrorStatusIsAResponseNotAnError) {
  TaskCall call = head("/missing.pdf");
  EXPECT_FALSE(call.error.has_value());
  ASSERT_TRUE(call.http());
  EXPECT_EQ(call.http()->statusCode(), 404);
  EXPECT_EQ(call.response->mimeType(), "application/pdf");
}

TEST_F(URLSessionHTTP, NoContentTypeGivesNoMimeType) {
  // cpp-httplib always adds a type, so this answer is sent by hand.
  velmo::test::ScriptedSocketServer raw([](auto& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nuntyped");
  });
  TaskCall call = run(URLRequest(url(raw.url("/plain"))));
  EXPECT_FALSE(call.error.has_value());
  EXPECT_EQ(call.body(), "untyped");
  EXPECT_FALSE(call.response->mimeType().has_value());
}

TEST_F(URLSessionHTTP, RedirectsAreFollowedUpToSixteen) {
  // Sixteen hops is the most allowed; the response URL is the final one, /hop/0, not the one asked
  // for.
  TaskCall call = get("/hop/16");
  EXPECT_FALSE(call.error.has_value());
  EXPECT_EQ(call.body(), "arrived");
  EXPECT_EQ(call.response->url(), url(server.url("/hop/0")));
  EXPECT_EQ(call.response->mimeType(), "text/plain");
}

TEST_F(URLSessionHTTP, TooManyRedirectsEndInAnError) {
  // Seventeen hops and the endless loop must both stop with the same error instead of following
  // on.
  for (const char* path : {"/hop/17", "/loop"}) {
    TaskCall call = get(path);
    ASSERT_TRUE(call.error.has_value()) << path;
    EXPECT_TRUE(isURLError(*call.error, URLErrorCode::HTTPTooManyRedirects)) << call.error->description;
    EXPECT_FALSE(call.data.has_value());
    EXPECT_FALSE(call.response);
  }
}

TEST_F(URLSessionHTTP, RedirectToAnotherSchemeIsRefused) {
  TaskCall call = get("/to-ftp");
  ASSERT_TRUE(call.error.has_value());
  EXPECT_TRUE(isURLError(*call.error, URLErrorCode::UnsupportedURL)) << call.error->description;
}

TEST_F(URLSessionHTTP, ClosedPortCannotConnect) {
  // Taken before stop, so the request goes to a port nobody listens on any more.
  int port = server.port();
  server.stop();
  TaskCall call = run(URLRequest(url("http://127.0.0.1:" + std::to_string(port) + "/doc.pdf")));
  ASSERT_TRUE(call.error.has_value());
  EXPECT_TRUE(isURLError(*call.error, URLErrorCode::CannotConnectToHost)) << call.error->description;
}

TEST_F(URLSessionHTTP, SchemesOtherThanWebAndFileAreUnsupported) {
  // A schemeless relative reference fails like the foreign schemes, and the error still comes on
  // the callback queue.
  for (const char* text : {"ftp://127.0.0.1/a.pdf", "docs/a.pdf", "mailto:a@b.c"}) {
    TaskCall call = run(URLRequest(url(text)));
    ASSERT_TRUE(call.error.has_value()) << text;
    EXPECT_TRUE(isURLError(*call.error, URLErrorCode::UnsupportedURL)) << text;
    EXPECT_TRUE(call.onCallbackQueue);
  }
}

TEST_F(URLSessionHTTP, CancelEndsARunningTaskOnceWithTheCancelledError) {
  // The silent server keeps the request pending, so the cancel below hits a task that is running.
  velmo::test::ScriptedSocketServer silent([](auto& connection) { connection.holdSilent(); });
  TaskRecorder recorder(*session);
  auto task = session->dataTaskWithURL(url(silent.url("/never")), recorder.dataHandler());
  task->resume();
  task->cancel();
  // Cancelling twice and resuming after a cancel must not add a second handler call.
  task->cancel();
  task->resume();
  ASSERT_TRUE(recorder.waitForCalls(1));
  TaskCall call = recorder.only();
  ASSERT_TRUE(call.error.has_value());
  EXPECT_TRUE(isURLError(*call.error, URLErrorCode::Cancelled));
  EXPECT_TRUE(call.onCallbackQueue);
}

TEST_F(URLSessionHTTP, CancelBeforeResumeCallsTheHandlerAndSendsNothing) {
  TaskRecorder recorder(*session);
  auto task = session->dataTaskWithURL(url(server.url("/doc.pdf")), recorder.dataHandler());
  // Cancelled before it ever starts: the handler still runs once with Cancelled.
  task->cancel();
  task->resume();
  ASSERT_TRUE(recorder.waitForCalls(1));
  EXPECT_TRUE(isURLError(recorder.only().error.value(), URLErrorCode::Cancelled));
  session.reset();  // any stray transfer would have reached the server by now
  std::lock_guard lock(mutex);
  EXPECT_TRUE(methods.empty());
}

TEST_F(URLSessionHTTP, ManyTasksEachCompleteExactlyOnceAndReleaseTheirCaptures) {
  constexpr int count = 40;
  TaskRecorder recorder(*session);
  // Every handler captures token; watch shows when all those captures have been released.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  for (int i = 0; i < count; ++i) {
    // The caller keeps no task: the session keeps them running.
    auto handler = recorder.dataHandler();
    session
        ->dataTaskWithURL(url(server.url(i % 2 ? "/doc.pdf" : "/hop/2")),
                          [handler, token](auto data, auto response, auto error) {
                            handler(std::move(data), std::move(response), std::move(error));
                          })
        ->resume();
  }
  // Drops the test's own reference, leaving the handler copies as the only owners.
  token.reset();
  ASSERT_TRUE(recorder.waitForCalls(count));
  for (const TaskCall& call : recorder.calls()) {
    EXPECT_FALSE(call.error.has_value());
    EXPECT_TRUE(call.onCallbackQueue);
    EXPECT_FALSE(call.onMainThread);
  }
  // Released once run: the queue drops each item right after it returns.
  session->callbackQueue().sync([] {});
  // Expires only when every one of the forty captured copies has been destroyed.
  EXPECT_TRUE(watch.expired());
  // Still forty after the queue drained: no task completed twice.
  EXPECT_EQ(recorder.calls().size(), static_cast<std::size_t>(count));
}

}  // namespace
