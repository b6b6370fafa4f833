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
  EXPECT_TRUE(app.waitForLine(Stream::Output, "PDFView onPDFLoaded")) << app.transcript();
  // A page of the document, not the white splash screen, fills the middle.
  EXPECT_TRUE(app.waitForSnapshot([](const ui::Bitmap& bitmap) {
    for (int x = 0; x < bitmap.width(); ++x)
      if (bitmap.pixel(x, bitmap.height() / 2) != ui::Bitmap::Pixel{255, 255, 255, 255}) return true;
    return false;
  })) << app.transcript();
#else
  EXPECT_TRUE(app.waitForLine(Stream::Output, "PDFView is not part of this build")) << app.transcript();
  EXPECT_TRUE(app.waitForSnapshot(centreIs({0x2a, 0x6f, 0x97, 255}))) << app.transcript();
#endif
  expectCleanExit(app);
}

}  // namespace
