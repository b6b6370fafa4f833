/*
 * Runs real download tasks against a local HTTP server and against scripted socket servers. It
 * checks where the body file lives, its mode, and that it is deleted once the handler returns. It
 * also covers errors, body length limits, the size and free-space limits of TemporaryFile, and
 * dropping unfinished tasks when the session goes. Other tests cover downloadAndWait, which
 * returns an open descriptor, and the removal of leftovers from processes that have ended. The
 * fixture's TearDown destroys the session first and then requires that the program's temporary
 * directory holds no file, named or still open.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "tests/support/ScratchDirectory.h"
#include "platform/foundation/TemporaryFile.h"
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

// Counts only named entries: bodies still being written have no name and show up only in
// openBodies.
std::size_t filesLeft() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(temporaryDirectory), fs::directory_iterator()));
}

// Descriptors of this process open on files in the temporary directory,
// named or not: a body being received has no name, but holds disk space
// until its descriptor is closed.
std::size_t openBodies() {
  std::size_t count = 0;
  // Each entry in /proc/self/fd is a link to whatever that descriptor has open; a link that cannot
  // be read, such as one closed meanwhile, is skipped.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    fs::path target = fs::read_symlink(entry.path(), error);
    // The trailing "/" keeps a sibling directory whose name merely starts the same from being
    // counted.
    if (!error && target.string().starts_with(temporaryDirectory + "/")) ++count;
  }
  return count;
}

std::string readAll(int fd) {
  std::string contents;
  char buffer[65536];
  off_t offset = 0;
  // pread at an explicit offset leaves the descriptor's own position alone; the loop ends at end
  // of file (0) or on error (-1).
  for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, offset)) > 0; offset += got) contents.append(buffer, got);
  return contents;
}

// Puts limits in place for one test and restores the previous ones.
class LimitsOverride {
 public:
  // The current limits are captured before the new ones are set, so the destructor puts back
  // exactly what was there.
  explicit LimitsOverride(TemporaryFile::Limits limits) : previous_(TemporaryFile::limits()) {
    TemporaryFile::setLimits(limits);
  }
  ~LimitsOverride() { TemporaryFile::setLimits(previous_); }

 private:
  TemporaryFile::Limits previous_;
};

// Bytes free for us on the temporary directory's file system.
std::uint64_t availableBytes() {
  struct statvfs disk {};
  EXPECT_EQ(::statvfs(temporaryDirectory.c_str(), &disk), 0);
  // Blocks free to unprivileged users times the fragment size, in bytes.
  return std::uint64_t{disk.f_bavail} * disk.f_frsize;
}

// A body that never ends, in 64 KiB chunks, until the client goes.
void sendEndlessBody(ScriptedSocketServer::Connection& connection, const std::string& lengthHeader) {
  connection.readRequest();
  // With an empty lengthHeader no Content-Length is sent, so the body has no announced end and
  // stops only when the client closes.
  if (!connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n" + lengthHeader + "\r\n")) return;
  const std::string chunk(65536, 'x');
  while (connection.send(chunk)) {
  }
}

class URLSessionDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // This body is 19 bytes, a length the limit cases below depend on.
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
    // The session goes first so that the files of any task it drops are released before counting.
    session.reset();
    EXPECT_EQ(filesLeft(), 0u) << "temporary files left behind";
    EXPECT_EQ(openBodies(), 0u) << "temporary files still held open";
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
  // Only the owner may read or write the file.
  EXPECT_EQ(call.fileMode, 0600u);
  EXPECT_EQ(call.response->mimeType(), "application/pdf");
  EXPECT_TRUE(call.onCallbackQueue);
  EXPECT_FALSE(call.onMainThread);
  // The file exists only while the handler runs.
  EXPECT_FALSE(fs::exists(call.location->path()));
}

TEST_F(URLSessionDownload, AnErrorStatusStillGivesTheBodysFile) {
  // A 404 is not an error for a download: the HTML body is still delivered as the file.
  TaskCall call = download(server.url("/gone.pdf"));
  EXPECT_FALSE(call.error.has_value());
  EXPECT_EQ(call.fileContents, "<html>not here</html>");
  ASSERT_TRUE(call.http());
  EXPECT_EQ(call.http()->statusCode(), 404);
}

TEST_F(URLSessionDownload, FailuresGiveNoLocation) {
  // The server announces 100 bytes, sends 7 and closes, which has to surface as a lost connection.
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
    // Waits for the callback queue so that filesLeft runs after the session has cleaned up.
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
                              // A file moved out by the handler is expected to survive; the
                              // session's cleanup must not reach it.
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
    // The server sends 10 of the 1000 announced bytes and then stays silent, so every transfer
    // stays unfinished.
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
  // From here on, only the three handlers hold the token.
  token.reset();
  // Every transfer has its file and part of the body before the session
  // goes; the files have no name while they are written.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls for up to 60 s until all three servers have sent and three unnamed bodies are open.
  while ((halfSent < count || openBodies() < count) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(openBodies(), static_cast<std::size_t>(count));
  EXPECT_EQ(filesLeft(), 0u);
  session.reset();
  // Destroying the session calls no handler, releases their captures and closes the body
  // descriptors.
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(openBodies(), 0u);
}

TEST_F(URLSessionDownload, DownloadAndWaitGivesADescriptorOfAFileThatNeverHasAName) {
  DownloadedFile result;
  // Runs on a thread of its own and is joined before the result is read.
  std::thread background([&] { result = downloadAndWait(*session, URLRequest(url(server.url("/doc.pdf")))); });
  background.join();
  ASSERT_FALSE(result.error.has_value());
  ASSERT_TRUE(result.file);
  // The descriptor is returned positioned at its start.
  EXPECT_EQ(::lseek(result.file.get(), 0, SEEK_CUR), 0) << "read from its start";
  EXPECT_EQ(readAll(result.file.get()), "%PDF-1.7 downloaded");
  EXPECT_EQ(result.response->mimeType(), "application/pdf");
  EXPECT_EQ(filesLeft(), 0u);
  // The one open body is the descriptor held by result; it closes with the reset below.
  EXPECT_EQ(openBodies(), 1u);
  result.file.reset();
  EXPECT_EQ(openBodies(), 0u);
}

TEST_F(URLSessionDownload, ALargeBodyArrivesIntactThroughGatheredWrites) {
  // Not a multiple of the write size, with bytes that show any piece out of
  // place.
  std::string body(3 * TemporaryFile::WriteSize + 12345, '\0');
  // Bytes change along the body, so a piece written at the wrong offset shows as a mismatch.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7919) >> 8);
  // In uneven pieces, so that gathering has to join and split them.
  ScriptedSocketServer large([&body](auto& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    // Piece sizes run 1, 4, 13, 40, 121, 364 and so on (times 3, plus 1), and the modulo keeps
    // each one below 400'010 bytes.
    for (std::size_t at = 0, piece = 1; at < body.size(); at += piece, piece = piece * 3 % 400'009 + 1) {
      if (!connection.send(body.substr(at, piece))) return;
    }
  });
  DownloadedFile direct;
  std::thread background([&] { direct = downloadAndWait(*session, URLRequest(url(large.url("/large.pdf")))); });
  background.join();
  ASSERT_FALSE(direct.error.has_value()) << direct.error->description;
  // EXPECT_TRUE on == avoids printing megabytes of body on a failure.
  EXPECT_TRUE(readAll(direct.file.get()) == body);
  direct.file.reset();
  TaskCall named = download(large.url("/large.pdf"));
  ASSERT_FALSE(named.error.has_value()) << named.error->description;
  EXPECT_TRUE(named.fileContents == body);
}

TEST_F(URLSessionDownload, ABodyPastALimitEndsInTheCannotWriteErrorAndFreesItsSpace) {
  ScriptedSocketServer endless([](auto& connection) { sendEndlessBody(connection, ""); });
  // Announces 1099511627776 bytes (1 TiB), far past the 8 MiB size limit, and then keeps sending.
  ScriptedSocketServer announced([](auto& connection) { sendEndlessBody(connection, "Content-Length: 1099511627776\r\n"); });
  // Free space is measured once, and the free-space case sets its margin from it.
  const std::uint64_t free = availableBytes();
  ASSERT_GT(free, std::uint64_t{64} << 20) << "the test needs some room";
  struct Case {
    const char* name;
    std::string url;
    TemporaryFile::Limits limits;
  } cases[] = {
      {"size limit", endless.url("/doc.pdf"), {.maximumSize = 8 << 20, .minimumFreeSpace = 0}},
      // Other programs change the free space meanwhile: the margin left is
      // only a few MB of a body that never ends, so it is reached anyway.
      {"free space limit", endless.url("/doc.pdf"), {.maximumSize = ~std::uint64_t{0}, .minimumFreeSpace = free - (8 << 20)}},
      {"announced length", announced.url("/doc.pdf"), {.maximumSize = 8 << 20, .minimumFreeSpace = 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case's limits last only for its own iteration.
    LimitsOverride limits(c.limits);
    TaskCall named = download(c.url);
    ASSERT_TRUE(named.error.has_value());
    EXPECT_TRUE(isURLError(*named.error, URLErrorCode::CannotWriteToFile)) << named.error->description;
    EXPECT_FALSE(named.location.has_value());

    DownloadedFile direct;
    // The same limit must also fail downloadAndWait, with no descriptor.
    std::thread background([&] { direct = downloadAndWait(*session, URLRequest(url(c.url))); });
    background.join();
    ASSERT_TRUE(direct.error.has_value());
    EXPECT_TRUE(isURLError(*direct.error, URLErrorCode::CannotWriteToFile)) << direct.error->description;
    EXPECT_FALSE(direct.file);

    // Waits for pending callback work before checking that nothing stays named or open.
    session->callbackQueue().sync([] {});
    EXPECT_EQ(filesLeft(), 0u);
    EXPECT_EQ(openBodies(), 0u);
  }
}

// Leftovers are named prefix-pid-suffix. removeLeftovers deletes those whose process has ended,
// and keeps those of running processes, of this process, names without a pid, and any file still
// locked.
TEST(URLSessionLeftovers, FilesOfEndedProcessesGoAndThoseOfRunningOnesStay) {
  auto spawn = [](std::vector<const char*> argv) {
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv.data()), environ), 0);
    return pid;
  };
  // true exits at once and is reaped, which gives a pid of an ended process.
  pid_t ended = spawn({"true"});
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  // sleep 600 gives a pid that stays alive during the test.
  pid_t running = spawn({"sleep", "600"});
  auto touch = [](const std::string& name) {
    std::string path = temporaryDirectory + "/" + name;
    std::ofstream(path) << "left";
    return path;
  };
  const std::string ofEnded = touch("VelmoDownload-" + std::to_string(ended) + "-abc123");
  const std::string ofRunning = touch("VelmoDownload-" + std::to_string(running) + "-abc123");
  const std::string ofThisProcess = touch("VelmoDownload-" + std::to_string(::getpid()) + "-abc123");
  const std::string notOurs = touch("VelmoDownload-report.txt");

  TemporaryFile::removeLeftovers("VelmoDownload-");
  EXPECT_FALSE(fs::exists(ofEnded));
  EXPECT_TRUE(fs::exists(ofRunning));
  EXPECT_TRUE(fs::exists(ofThisProcess));
  EXPECT_TRUE(fs::exists(notOurs));

  // A file still locked by a process is in use, whatever its name says.
  auto held = TemporaryFile::create("VelmoDownload-");
  ASSERT_TRUE(held);
  std::optional<std::string> heldPath = held->link();
  ASSERT_TRUE(heldPath);
  // The alias's name points to the ended pid, yet it stays because the file behind it is still
  // locked.
  const std::string lockedAlias = temporaryDirectory + "/VelmoDownload-" + std::to_string(ended) + "-zzz999";
  ASSERT_EQ(::link(heldPath->c_str(), lockedAlias.c_str()), 0);
  TemporaryFile::removeLeftovers("VelmoDownload-");
  EXPECT_TRUE(fs::exists(lockedAlias));
  // Resetting removes the file's own name, but the alias remains until the next sweep finds it
  // unlocked.
  held.reset();
  EXPECT_FALSE(fs::exists(*heldPath));
  TemporaryFile::removeLeftovers("VelmoDownload-");
  EXPECT_FALSE(fs::exists(lockedAlias));

  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  // Once killed and reaped, the formerly running process's file is treated as a leftover.
  TemporaryFile::removeLeftovers("VelmoDownload-");
  EXPECT_FALSE(fs::exists(ofRunning));
  // These two are kept by design, so the test removes them itself.
  for (const auto& path : {ofThisProcess, notOurs}) fs::remove(path);
}

TEST_F(URLSessionDownload, DownloadAndWaitReportsFailures) {
  int port = server.port();
  // The stopped server's port no longer accepts connections, so the download must fail with
  // CannotConnectToHost.
  server.stop();
  DownloadedFile result =
      downloadAndWait(*session, URLRequest(url("http://127.0.0.1:" + std::to_string(port) + "/doc.pdf")));
  EXPECT_FALSE(result.file);
  ASSERT_TRUE(result.error.has_value());
  EXPECT_TRUE(isURLError(*result.error, URLErrorCode::CannotConnectToHost));
}

TEST_F(URLSessionDownload, DownloadAndWaitRefusesTheCallbackQueue) {
  DownloadedFile result;
  // Called from the session's own callback queue, downloadAndWait returns an Unknown error instead
  // of a file.
  session->callbackQueue().sync(
      [&] { result = downloadAndWait(*session, URLRequest(url(server.url("/doc.pdf")))); });
  ASSERT_TRUE(result.error.has_value());
  EXPECT_TRUE(isURLError(*result.error, URLErrorCode::Unknown));
}

}  // namespace
