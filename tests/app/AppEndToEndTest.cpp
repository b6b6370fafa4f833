#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "tests/app/AppProcess.h"

namespace {

using app::testing::AppProcess;
using Stream = AppProcess::Stream;

// The pixel in the middle of the window's picture.
ui::Bitmap::Pixel centreOf(const ui::Bitmap& bitmap) { return bitmap.pixel(bitmap.width() / 2, bitmap.height() / 2); }

std::function<bool(const ui::Bitmap&)> centreIs(ui::Bitmap::Pixel colour) {
  return [colour](const ui::Bitmap& bitmap) { return centreOf(bitmap) == colour; };
}

constexpr ui::Bitmap::Pixel kGreen{0, 255, 0, 255};
constexpr ui::Bitmap::Pixel kRed{255, 0, 0, 255};
constexpr ui::Bitmap::Pixel kBand{33, 89, 191, 255};
constexpr ui::Bitmap::Pixel kPaper{255, 255, 255, 255};

// Within a few steps of each other, channel by channel (PDF rendering
// rounds colours).
[[maybe_unused]] bool near(ui::Bitmap::Pixel a, ui::Bitmap::Pixel b) {
  auto close = [](int x, int y) { return x - y <= 6 && y - x <= 6; };
  return close(a.red, b.red) && close(a.green, b.green) && close(a.blue, b.blue);
}

// A bundle that fills the window with green, says so, and hides the splash
// screen.
constexpr const char* kGreenBundle = R"(
native.registerComponent("VelmoApp", (root, initialProps) => {
  root.appendChild(native.createView("View", { backgroundColor: "#00ff00" }));
  console.log("VelmoApp started with", initialProps);
  native.modules.SplashScreen.hide();
  console.log("splash screen hidden");
});
)";

// Ends the process with SIGTERM and expects it to exit with status 0.
void expectCleanExit(AppProcess& app, int signal = SIGTERM) {
  auto status = app.stop(signal);
  ASSERT_TRUE(status) << "still running after the signal\n" << app.transcript();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "wait status " << *status << "\n" << app.transcript();
}

TEST(AppEndToEndTest, TheBundleRunsAndReleasesTheSplashScreen) {
  AppProcess app({.bundle = kGreenBundle});
  EXPECT_EQ(app.waitForLine(Stream::Output, "VelmoApp started"), "VelmoApp started with {}") << app.transcript();
  EXPECT_TRUE(app.waitForLine(Stream::Output, "splash screen hidden")) << app.transcript();
  // The white splash screen covered the window until it was released.
  EXPECT_TRUE(app.waitForSnapshot(centreIs(kGreen))) << app.transcript();
  expectCleanExit(app);
}

TEST(AppEndToEndTest, AVelmoURLGivenAsTheFirstArgumentReachesTheUrlListener) {
  // Delivered only once the launch has returned: the listener hearing it
  // shows that the splash hold ended and the launch went on.
  const std::string url = "velmo://open/welcome?page=2";
  AppProcess app({.bundle = R"(
native.registerComponent("VelmoApp", () => {
  native.modules.Linking.addEventListener("url", (event) => console.log("url event", event.url));
  native.modules.Linking.getInitialURL().then((initial) => console.log("initial url", initial));
  native.modules.SplashScreen.hide();
});
)",
                  .arguments = {url}});
  EXPECT_EQ(app.waitForLine(Stream::Output, "initial url"), "initial url " + url) << app.transcript();
  EXPECT_EQ(app.waitForLine(Stream::Output, "url event"), "url event " + url) << app.transcript();
  expectCleanExit(app);
}

TEST(AppEndToEndTest, ABundleThatFailsToLoadReleasesTheSplashScreenAndTheAppKeepsRunning) {
  struct Case {
    const char* name;
    const char* bundle;
    bool showsRed;
  };
  const Case cases[] = {
      {"throws while evaluated", "throw new Error('broken bundle');", false},
      {"does not parse", "native.registerComponent('VelmoApp', (root) => {", false},
      {"registers no VelmoApp", "native.registerComponent('Other', () => {});", false},
      // Once the splash screen is gone the red view shows.
      {"its component throws after showing a view",
       "native.registerComponent('VelmoApp', (root) => {\n"
       "  root.appendChild(native.createView('View', { backgroundColor: '#ff0000' }));\n"
       "  throw new Error('broken component');\n"
       "});",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppProcess app({.bundle = c.bundle});
    EXPECT_TRUE(app.waitForLine(Stream::Error, "failed to load")) << app.transcript();
    if (c.showsRed) {
      EXPECT_TRUE(app.waitForSnapshot(centreIs(kRed))) << app.transcript();
    }
    EXPECT_TRUE(app.running()) << app.transcript();
    expectCleanExit(app);
  }
}

TEST(AppEndToEndTest, ASignalEndsTheAppWithStatusZeroEvenWhileTheLaunchIsHeld) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    // Never hides the splash screen.
    AppProcess app({.bundle = "native.registerComponent('VelmoApp', () => console.log('holding'));"});
    ASSERT_TRUE(app.waitForLine(Stream::Output, "holding")) << app.transcript();
    EXPECT_TRUE(app.running());
    expectCleanExit(app, signal);
  }
}

TEST(AppEndToEndTest, TheShippedExampleShowsTheDocumentOrAColouredView) {
  AppProcess app({});
#ifdef VELMO_APP_HAS_PDFVIEW
  EXPECT_TRUE(app.waitForLine(Stream::Output, "PDFView onPDFLoaded {}")) << app.transcript();
  // welcome.pdf opens with a blue band across its page: fitted to the
  // window's width it runs from edge to edge, above white paper.
  EXPECT_TRUE(app.waitForSnapshot([](const ui::Bitmap& bitmap) {
    const int right = bitmap.width() - 1;
    return near(bitmap.pixel(0, 5), kBand) && near(bitmap.pixel(right / 2, 5), kBand) &&
           near(bitmap.pixel(right, 5), kBand) && near(bitmap.pixel(right - 20, bitmap.height() - 40), kPaper);
  })) << app.transcript();
#else
  EXPECT_TRUE(app.waitForLine(Stream::Output, "PDFView is not part of this build")) << app.transcript();
  EXPECT_TRUE(app.waitForSnapshot(centreIs({0x2a, 0x6f, 0x97, 255}))) << app.transcript();
#endif
  expectCleanExit(app);
}

}  // namespace
