// The built app with a display: its key window on a private X server,
// driven with real input (xdotool) and read back from the server (its
// pixels, its size, the clipboard through xclip).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "tests/app/AppProcess.h"
#include "tests/app/XServer.h"

namespace {

using app::testing::AppProcess;
using app::testing::XServer;
using Stream = AppProcess::Stream;
using Clock = std::chrono::steady_clock;

// welcome.pdf's page is 595 points wide: this window shows it at one pixel
// a point, so the text sits where poppler's layout puts it.
constexpr int kWidth = 595;
constexpr int kHeight = 700;
constexpr auto kTimeout = std::chrono::seconds(60);

constexpr ui::Bitmap::Pixel kBand{33, 89, 191, 255};
constexpr ui::Bitmap::Pixel kPaper{255, 255, 255, 255};

bool near(ui::Bitmap::Pixel a, ui::Bitmap::Pixel b) {
  auto close = [](int x, int y) { return x - y <= 6 && y - x <= 6; };
  return close(a.red, b.red) && close(a.green, b.green) && close(a.blue, b.blue);
}

bool samePicture(const ui::Bitmap& a, const ui::Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      auto p = a.pixel(x, y), q = b.pixel(x, y);
      if (p.red != q.red || p.green != q.green || p.blue != q.blue) return false;
    }
  return true;
}

class AppWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = XServer::start();
    if (auto* reason = std::get_if<std::string>(&started)) GTEST_SKIP() << "no X server can start here: " << *reason;
    server_ = std::move(std::get<std::unique_ptr<XServer>>(started));
    app_.emplace(AppProcess::Options{.screen = std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                     .display = server_->display()});
    ASSERT_TRUE(app_->waitForLine(Stream::Output, "PDFView onPDFLoaded {}")) << app_->transcript();
    // The document is laid out: its band runs across the top of the window.
    ASSERT_TRUE(app_->waitForSnapshot([](const ui::Bitmap& bitmap) {
      return near(bitmap.pixel(0, 5), kBand) && near(bitmap.pixel(bitmap.width() - 1, 5), kBand);
    })) << app_->transcript();
    auto window = server_->findWindow("VelmoApp");
    ASSERT_TRUE(window) << app_->transcript();
    window_ = *window;
  }

  void TearDown() override {
    app_.reset();  // before the server it draws on
    server_.reset();
  }

  // Waits until the window's pixels satisfy `accept`; the last capture.
  std::optional<ui::Bitmap> waitForScreen(const std::function<bool(const ui::Bitmap&)>& accept) {
    std::optional<ui::Bitmap> shown;
    const auto deadline = Clock::now() + kTimeout;
    while (Clock::now() < deadline) {
      shown = server_->capture(window_);
      if (shown && accept(*shown)) return shown;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  XServer::Result xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return server_->run(arguments);
  }
  std::string at(int coordinate) { return std::to_string(coordinate); }

  std::unique_ptr<XServer> server_;
  std::optional<AppProcess> app_;
  unsigned long window_ = 0;
};

TEST_F(AppWindowTest, TheWindowMapsAtTheScreenSizeShowsTheSnapshotsPictureAndClosingItEndsTheApp) {
  auto geometry = xdotool({"getwindowgeometry", "--shell", std::to_string(window_)});
  EXPECT_NE(geometry.output.find("WIDTH=" + std::to_string(kWidth) + "\n"), std::string::npos) << geometry.output;
  EXPECT_NE(geometry.output.find("HEIGHT=" + std::to_string(kHeight) + "\n"), std::string::npos) << geometry.output;

  // What the screen shows is the picture the snapshot holds, pixel for pixel.
  const auto snapshotPath = app_->snapshotDirectory() / "window.png";
  EXPECT_TRUE(waitForScreen([&](const ui::Bitmap& shown) {
    auto snapshot = ui::Bitmap::readPNG(snapshotPath);
    return snapshot && samePicture(shown, *snapshot);
  })) << app_->transcript();

  ASSERT_TRUE(server_->requestClose(window_));
  auto status = app_->waitForExit();
  ASSERT_TRUE(status) << "still running after its window was closed\n" << app_->transcript();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                                << app_->transcript();
}

TEST_F(AppWindowTest, ADragOverTextThenControlCPutsExactlyThatTextOnTheClipboardAndTheWheelScrollsToPageTwo) {
  // From inside the "W" of "Welcome" to inside the "o" of "to" on the
  // title line (y 46 to 86).
  const std::string id = std::to_string(window_);
  xdotool({"mousemove", "--window", id, at(42), at(66), "mousedown", "1", "mousemove", "--window", id, at(150), at(66),
           "mousemove", "--window", id, at(262), at(66), "mouseup", "1"});
  // The selection comes back from the document's worker; Ctrl+C is pressed
  // again until the copy carries it (or the time-out passes).
  std::string copied;
  const auto deadline = Clock::now() + kTimeout;
  while (Clock::now() < deadline && copied != "Welcome to") {
    xdotool({"key", "--window", id, "ctrl+c"});
    copied = server_->run({"xclip", "-o", "-selection", "clipboard"}).output;
  }
  EXPECT_EQ(copied, "Welcome to") << app_->transcript();

  // Five notches down: 200 points, which brings the band at the top of page
  // two up to where page one's paper was.
  const int probeY = kHeight - 20;
  ASSERT_TRUE(waitForScreen([&](const ui::Bitmap& shown) { return near(shown.pixel(kWidth / 2, probeY), kPaper); }));
  xdotool({"mousemove", "--window", id, at(kWidth / 2), at(kHeight / 2), "click", "--repeat", "5", "5"});
  EXPECT_TRUE(waitForScreen([&](const ui::Bitmap& shown) {
    return near(shown.pixel(kWidth / 2, probeY), kBand) && near(shown.pixel(0, probeY), kBand);
  })) << app_->transcript();

  auto status = app_->stop(SIGTERM);
  ASSERT_TRUE(status) << app_->transcript();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

}  // namespace
