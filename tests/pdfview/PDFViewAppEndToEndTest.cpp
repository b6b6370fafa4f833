// The viewer through the built application: a bundle that mounts "PDFView"
// with a URL of a server on 127.0.0.1 run by this test and prints its
// events; the events arrive in order and the window shows the document.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppProcess.h"
#include "tests/pdfview/support/ServerSuite.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ScriptedSocketServer.h"

namespace {

using app::testing::AppProcess;
using Stream = AppProcess::Stream;
namespace fs = std::filesystem;
using velmo::test::ScriptedSocketServer;

// The app inherits this as its TMPDIR, so that what its loads leave there
// can be seen.
const fs::path temporaryDirectory = velmo::test::programTemporaryDirectory("pdfview-app");

std::vector<std::string> filesOfOurs() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temporaryDirectory)) {
    if (entry.path().filename().string().starts_with("VelmoDownload-")) names.push_back(entry.path().filename());
  }
  return names;
}

// Mounts one viewer filling the window for `url`, prints each of its events
// as "event <name> <payload>", and releases the splash screen once a load
// has ended.
std::string bundleFor(const std::string& url) {
  return R"(
native.registerComponent("VelmoApp", (root) => {
  const props = { pdfUrl: ")" +
         url + R"(" };
  for (const name of ["onPDFValidationFailed", "onPDFLoadingFailed", "onPDFLoaded"]) {
    props[name] = (event) => {
      console.log("event", name, event);
      if (name !== "onPDFValidationFailed") native.modules.SplashScreen.hide();
    };
  }
  root.appendChild(native.createView("PDFView", props));
});
)";
}

void expectCleanExit(AppProcess& app) {
  auto status = app.stop(SIGTERM);
  ASSERT_TRUE(status) << app.transcript();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app.transcript();
}

bool near(ui::Bitmap::Pixel a, ui::Bitmap::Pixel b) {
  return std::abs(a.red - b.red) <= 6 && std::abs(a.green - b.green) <= 6 && std::abs(a.blue - b.blue) <= 6;
}

class PDFViewAppEndToEndTest : public pdfviewtest::ServerSuite {};

TEST_F(PDFViewAppEndToEndTest, TheDocumentLoadsAndItsFirstPageFillsTheWidth) {
  AppProcess app({.bundle = bundleFor(server->url("/doc.pdf")), .screen = "320x240"});
  EXPECT_EQ(app.waitForLine(Stream::Output, "event "), "event onPDFLoaded {}") << app.transcript();

  // The pages are 300 points wide with a blue band across their top 60
  // points: fitted to 320 points, the band runs from edge to edge (unfitted,
  // grey margins would show at the sides), and page 0 is at the top.
  const ui::Bitmap::Pixel band{26, 77, 230, 255};
  const ui::Bitmap::Pixel paper{255, 255, 255, 255};
  EXPECT_TRUE(app.waitForSnapshot([&](const ui::Bitmap& bitmap) {
    return bitmap.width() == 320 && near(bitmap.pixel(0, 20), band) && near(bitmap.pixel(160, 20), band) &&
           near(bitmap.pixel(319, 20), band) && near(bitmap.pixel(0, 150), paper) &&
           near(bitmap.pixel(319, 150), paper) && near(bitmap.pixel(160, 1), band);
  })) << app.transcript();
  EXPECT_EQ(server->count("HEAD", "/doc.pdf"), 1);
  EXPECT_EQ(server->count("GET", "/doc.pdf"), 1);
  expectCleanExit(app);
}

TEST_F(PDFViewAppEndToEndTest, AnAnswerThatIsNotAPDFReportsBothFailuresInOrder) {
  AppProcess app({.bundle = bundleFor(server->url("/other.txt")), .screen = "320x240"});
  EXPECT_EQ(app.waitForLine(Stream::Output, "event "), "event onPDFValidationFailed {}") << app.transcript();
  EXPECT_EQ(app.waitForLine(Stream::Output, "event "), "event onPDFLoadingFailed {}") << app.transcript();
  expectCleanExit(app);
  EXPECT_EQ(app.transcript().find("onPDFLoaded"), std::string::npos) << app.transcript();
}

TEST_F(PDFViewAppEndToEndTest, AnEncryptedDocumentIsDownloadedOnceAndFails) {
  AppProcess app({.bundle = bundleFor(server->url("/encrypted.pdf")), .screen = "320x240"});
  EXPECT_EQ(app.waitForLine(Stream::Output, "event "), "event onPDFLoadingFailed {}") << app.transcript();
  EXPECT_EQ(server->count("GET", "/encrypted.pdf"), 2);
  expectCleanExit(app);
}

// One viewer per URL, each printing "event <name> <payload>".
std::string bundleForViewers(const std::vector<std::string>& urls) {
  std::string list;
  for (const auto& url : urls) list += "\"" + url + "\", ";
  return R"(
native.registerComponent("VelmoApp", (root) => {
  for (const url of [)" + list + R"(]) {
    const props = { pdfUrl: url };
    for (const name of ["onPDFValidationFailed", "onPDFLoadingFailed", "onPDFLoaded"]) {
      props[name] = (event) => console.log("event", name, event);
    }
    root.appendChild(native.createView("PDFView", props));
  }
  native.modules.SplashScreen.hide();
});
)";
}

// Answers HEAD as a PDF of unknown length and GET with `body`, on one
// connection as long as the client keeps it.
ScriptedSocketServer::Script pdfServer(std::atomic<int>& gets,
                                       std::function<void(ScriptedSocketServer::Connection&)> body) {
  return [&gets, body](ScriptedSocketServer::Connection& connection) {
    for (;;) {
      std::string request = connection.readRequest();
      if (request.starts_with("HEAD")) {
        if (!connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 1000000000\r\n\r\n")) {
          return;
        }
        continue;
      }
      if (!request.starts_with("GET")) return;
      ++gets;
      body(connection);
      return;
    }
  };
}

TEST(PDFViewAppKillTest, ASignalDuringTransfersLeavesNoFileAndStartSweepsThoseOfEndedProcesses) {
  // Left by a process that has ended, and by one that runs (this one).
  pid_t ended = -1;
  char* const argv[] = {const_cast<char*>("true"), nullptr};
  ASSERT_EQ(::posix_spawnp(&ended, "true", nullptr, nullptr, argv, environ), 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const fs::path ofEnded = temporaryDirectory / ("VelmoDownload-" + std::to_string(ended) + "-ended1");
  const fs::path ofRunning = temporaryDirectory / ("VelmoDownload-" + std::to_string(::getpid()) + "-alive1");
  std::ofstream(ofEnded) << "left";
  std::ofstream(ofRunning) << "kept";

  std::atomic<int> gets{0};
  std::atomic<long long> endlessSent{0};
  const std::string preamble = "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n";
  ScriptedSocketServer stall(pdfServer(gets, [&](auto& connection) {
    if (connection.send(preamble + "Content-Length: 1000000\r\n\r\n%PDF-1.4\n")) connection.holdSilent();
  }));
  ScriptedSocketServer drip(pdfServer(gets, [&](auto& connection) {
    if (!connection.send(preamble + "Content-Length: 1000000\r\n\r\n%PDF-1.4\n")) return;
    while (connection.pause(std::chrono::milliseconds(100)) && connection.send("x")) {
    }
  }));
  ScriptedSocketServer endless(pdfServer(gets, [&](auto& connection) {
    if (!connection.send(preamble + "\r\n%PDF-1.4\n")) return;
    const std::string chunk(65536, 'x');
    while (connection.send(chunk)) endlessSent += static_cast<long long>(chunk.size());
  }));

  AppProcess app({.bundle = bundleForViewers({stall.url("/a.pdf"), drip.url("/b.pdf"), endless.url("/c.pdf")})});
  const auto deadline = std::chrono::steady_clock::now() + AppProcess::kTimeout;
  while ((gets < 3 || endlessSent < (16 << 20) || fs::exists(ofEnded)) && std::chrono::steady_clock::now() < deadline &&
         app.running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(gets, 3) << app.transcript();
  ASSERT_GE(endlessSent, 16 << 20) << app.transcript();
  EXPECT_FALSE(fs::exists(ofEnded)) << "not swept at start";
  EXPECT_TRUE(fs::exists(ofRunning));

  expectCleanExit(app);
  EXPECT_EQ(filesOfOurs(), std::vector<std::string>{ofRunning.filename()});
  fs::remove(ofRunning);
}

TEST(PDFViewAppFileTest, ATerabyteFileThatIsNotAPDFFailsTheLoadWithoutCopyingIt) {
  // Sparse: takes no disk. Named .pdf, so validation passes on its type.
  velmo::test::ScratchDirectory scratch("pdfview-huge");
  const fs::path huge = scratch.path() / "huge.pdf";
  std::ofstream(huge).close();
  fs::resize_file(huge, std::uintmax_t{1} << 40);
  AppProcess app({.bundle = bundleFor("file://" + huge.string())});
  EXPECT_EQ(app.waitForLine(Stream::Output, "event "), "event onPDFLoadingFailed {}") << app.transcript();
  expectCleanExit(app);
  EXPECT_TRUE(filesOfOurs().empty());
}

}  // namespace
