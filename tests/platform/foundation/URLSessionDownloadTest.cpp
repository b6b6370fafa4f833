#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "tests/support/ScratchDirectory.h"
#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/URLSessionBlocking.h"
#include "tests/support/LocalHTTPServer.h"
#include "tests/support/ScriptedSocketServer.h"
#include "tests/support/TaskRecorder.h"

using namespace foundation;
using namespace velmo::test;
namespace fs = std::filesystem;

namespace {

// Downloads land in a folder of this program's own, set before any thread
// starts, so that files left behind can be seen.
const std::string temporaryDirectory = programTemporaryDirectory("url-download").string();

std::size_t filesLeft() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(temporaryDirectory), fs::directory_iterator()));
}

class URLSessionDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server().Get("/doc.pdf", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("%PDF-1.7 downloaded", "application/pdf");
    });
    server.server().Get("/gone.pdf", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("<html>not here</html>", "text/html");
    });
    server.start();
  }
  void TearDown() override {
    session.reset();
    EXPECT_EQ(filesLeft(), 0u) << "temporary files left behind";
  }

  TaskCall download(const std::string& text) { return runDownloadTask(*session, URLRequest(url(text))); }

  LocalHTTPServer server;
  std::shared_ptr<URLSession> session = URLSession::create("test");
};

TEST_F(URLSessionDownload, TheHandlerReadsAPrivateTemporaryFileThatIsGoneAfterwards) {
  TaskCall call = download(server.url("/doc.pdf"));
  EXPECT_FALSE(call.error.has_value());
  ASSERT_TRUE(call.location.has_value());
  EXPECT_TRUE(call.location->isFileURL());
  EXPECT_EQ(fs::path(call.location->path()).parent_path(), fs::path(temporaryDirectory));
  EXPECT_EQ(call.fileContents, "%PDF-1.7 downloaded");
  EXPECT_EQ(call.fileMode, 0600u);
  EXPECT_EQ(call.response->mimeType(), "application/pdf");
  EXPECT_TRUE(call.onCallbackQueue);
  EXPECT_FALSE(call.onMainThread);
  EXPECT_FALSE(fs::exists(call.location->path()));
}

TEST_F(URLSessionDownload, AnErrorStatusStillGivesTheBodysFile) {
  TaskCall call = download(server.url("/gone.pdf"));
  EXPECT_FALSE(call.error.has_value());
  EXPECT_EQ(call.fileContents, "<html>not here</html>");
  ASSERT_TRUE(call.http());
  EXPECT_EQ(call.http()->statusCode(), 404);
}

TEST_F(URLSessionDownload, FailuresGiveNoLocation) {
  ScriptedSocketServer cut([](auto& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
  });
  TaskCall call = download(cut.url("/doc.pdf"));
  ASSERT_TRUE(call.error.has_value());
  EXPECT_TRUE(isURLError(*call.error, URLErrorCode::NetworkConnectionLost));
  EXPECT_FALSE(call.location.has_value());
}

TEST_F(URLSessionDownload, ABodyLongerThanTheRequestAllowsEndsInAnErrorAndLeavesNoFile) {
  // Announced by Content-Length, and sent in chunks with no length at all.
  ScriptedSocketServer chunked([](auto& connection) {
    connection.readRequest();
    std::string chunk(4096, 'x');
    connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (int i = 0; i < 8; ++i) connection.send("1000\r\n" + chunk + "\r\n");
    connection.send("0\r\n\r\n");
  });
  struct Case {
    std::string url;
    std::uint64_t limit;
    bool refused;
  } cases[] = {
      {server.url("/doc.pdf"), 5, true},
      {server.url("/doc.pdf"), 19, false},  // exactly the body's length
      {chunked.url("/big"), 10000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " limited to " + std::to_string(c.limit));
    URLRequest request(url(c.url));
    request.setMaximumBodyLength(c.limit);
    TaskRecorder recorder(*session);
    session->downloadTaskWithRequest(request, recorder.downloadHandler())->resume();
    ASSERT_TRUE(recorder.waitForCalls(1));
    session->callbackQueue().sync([] {});
    TaskCall call = recorder.only();
    if (c.refused) {
      ASSERT_TRUE(call.error.has_value());
      EXPECT_TRUE(isURLError(*call.error, URLErrorCode::DataLengthExceedsMaximum)) << call.error->description;
      EXPECT_FALSE(call.location.has_value());
    } else {
      EXPECT_FALSE(call.error.has_value());
      EXPECT_EQ(call.fileContents, "%PDF-1.7 downloaded");
    }
    EXPECT_EQ(filesLeft(), 0u);
  }
}

TEST_F(URLSessionDownload, AHandlerThatMovesTheFileKeepsIt) {
  std::string kept = temporaryDirectory + "/kept.pdf";
  std::promise<bool> moved;
  session
      ->downloadTaskWithURL(url(server.url("/doc.pdf")),
                            [&](std::optional<URL> location, auto, auto) {
                              std::error_code error;
                              if (location) fs::rename(location->path(), kept, error);
                              moved.set_value(location && !error);
                            })
      ->resume();
  auto result = moved.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_TRUE(result.get());
  session->callbackQueue().sync([] {});  // past the point where the session deletes its file
  std::ifstream in(kept);
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "%PDF-1.7 downloaded");
  fs::remove(kept);
}

TEST_F(URLSessionDownload, DestroyingTheSessionDropsUnfinishedTasksAndTheirFiles) {
  constexpr int count = 3;
  std::atomic<int> halfSent{0};
  ScriptedSocketServer stalling([&halfSent](auto& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nhalf of it");
    ++halfSent;
    connection.holdSilent();
  });
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  std::atomic<int> calls{0};
  for (int i = 0; i < count; ++i) {
    session
        ->downloadTaskWithURL(url(stalling.url("/doc.pdf")), [token, &calls](auto, auto, auto) { ++calls; })
        ->resume();
  }
  token.reset();
  // Every transfer has its file and part of the body before the session goes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((halfSent < count || filesLeft() < count) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(filesLeft(), static_cast<std::size_t>(count));
  session.reset();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(filesLeft(), 0u);
}

TEST_F(URLSessionDownload, DownloadAndWaitKeepsTheFileUntilTheResultGoes) {
  DownloadedFile result;
  std::thread background([&] { result = downloadAndWait(*session, URLRequest(url(server.url("/doc.pdf")))); });
  background.join();
  ASSERT_FALSE(result.error.has_value());
  ASSERT_TRUE(result.file);
  std::ifstream in(result.file->path());
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "%PDF-1.7 downloaded");
  EXPECT_EQ(result.response->mimeType(), "application/pdf");
  std::string path = result.file->path();
  result.file.reset();
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(URLSessionDownload, DownloadAndWaitReportsFailures) {
  int port = server.port();
  server.stop();
  DownloadedFile result =
      downloadAndWait(*session, URLRequest(url("http://127.0.0.1:" + std::to_string(port) + "/doc.pdf")));
  EXPECT_FALSE(result.file);
  ASSERT_TRUE(result.error.has_value());
  EXPECT_TRUE(isURLError(*result.error, URLErrorCode::CannotConnectToHost));
}

TEST_F(URLSessionDownload, DownloadAndWaitRefusesTheCallbackQueue) {
  DownloadedFile result;
  session->callbackQueue().sync(
      [&] { result = downloadAndWait(*session, URLRequest(url(server.url("/doc.pdf")))); });
  ASSERT_TRUE(result.error.has_value());
  EXPECT_TRUE(isURLError(*result.error, URLErrorCode::Unknown));
}

}  // namespace
