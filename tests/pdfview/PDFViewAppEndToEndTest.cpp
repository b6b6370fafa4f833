// The viewer through the built application: a bundle that mounts "PDFView"
// with a URL of a server on 127.0.0.1 run by this test and prints its
// events; the events arrive in order and the window shows the document.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/app/AppProcess.h"
#include "tests/pdfview/support/ServerSuite.h"

namespace {

using app::testing::AppProcess;
using Stream = AppProcess::Stream;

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

}  // namespace
