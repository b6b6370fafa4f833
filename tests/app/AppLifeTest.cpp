// The built app's settings and the end of its run, as a user meets them:
// the package copied, run as a child process, its lines and status read.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/AppProcess.h"

namespace {

namespace fs = std::filesystem;
using app::testing::AppProcess;
using Stream = AppProcess::Stream;
using Clock = std::chrono::steady_clock;

// Logs its line only after the hide call, so a test that has seen "VelmoApp started" knows the
// green view was appended and the splash screen released.
constexpr const char* kGreenBundle = R"(
native.registerComponent("VelmoApp", (root) => {
  root.appendChild(native.createView("View", { backgroundColor: "#00ff00" }));
  native.modules.SplashScreen.hide();
  console.log("VelmoApp started");
});
)";

// Lines of standard error that contain `text`.
long linesWith(const std::string& transcript, const std::string& text) {
  // Counts occurrences in the whole transcript, both streams, rather than lines; each search
  // resumes one character past the last match, so "aa" in "aaa" counts 2.
  long count = 0;
  for (size_t at = transcript.find(text); at != std::string::npos; at = transcript.find(text, at + 1)) ++count;
  return count;
}

// Names are sorted so that comparisons do not depend on directory order; an empty result means
// nothing was written there.
std::vector<std::string> filesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AppLifeTest, ScreenSizesOutsideTheAcceptedOnesAreReportedAndGiveTheDefault) {
  // The tail of the app's report for a rejected value; the full expected line is VELMO_SCREEN:
  // "<value>" followed by this text.
  const std::string accepted =
      "is not a screen size; accepted: WIDTHxHEIGHT with whole numbers from 1 to 16384, or none; using 1280x800";
  // One launch per case: "32767x32767" is above 16384 and "0x480" below 1, so both are reported
  // and fall back to 1280x800, while an unset variable falls back silently and "none" draws no
  // picture.
  struct Case {
    std::optional<std::string> value;
    bool reported;
    int width, height;  // of the snapshot; 0: none is written
  } cases[] = {
      {"640x480", false, 640, 480},
      {std::nullopt, false, 1280, 800},
      {"999999x999999", true, 1280, 800},
      {"32767x32767", true, 1280, 800},
      {"infxinf", true, 1280, 800},
      {"0x480", true, 1280, 800},
      {"12.5x10", true, 1280, 800},
      {"", true, 1280, 800},
      {"none", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    // The value becomes VELMO_SCREEN in the child's environment, and nullopt removes the variable
    // instead of setting it empty, which is why the empty string is a case of its own.
    AppProcess app({.bundle = kGreenBundle, .screen = c.value});
    ASSERT_TRUE(app.waitForLine(Stream::Output, "VelmoApp started")) << app.transcript();
    if (c.width) {
      // The snapshot is rewritten as the app draws, so this waits for one of the expected size
      // with green at its centre, pixel (320, 240) for 640x480.
      EXPECT_TRUE(app.waitForSnapshot([&](const ui::Bitmap& picture) {
        return picture.width() == c.width && picture.height() == c.height &&
               picture.pixel(c.width / 2, c.height / 2) == ui::Bitmap::Pixel{0, 255, 0, 255};
      })) << app.transcript();
    }
    auto status = app.stop(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app.transcript();
    const auto transcript = app.transcript();
    if (c.reported) {
      EXPECT_EQ(linesWith(transcript, "VELMO_SCREEN: \"" + *c.value + "\" " + accepted + "\n"), 1) << transcript;
    }
    // A mention of the variable beyond the single report, or any mention in an accepted case,
    // fails here.
    EXPECT_EQ(linesWith(transcript, "VELMO_SCREEN"), c.reported ? 1 : 0) << transcript;
    if (!c.width) {
      // With "none" there is no window to picture, so the snapshot directory must still be empty
      // after the process has ended.
      EXPECT_TRUE(filesIn(app.snapshotDirectory()).empty()) << "an empty window has no picture";
    }
  }
}

// Each case damages the copied Info.plist before the process starts; the app must exit with 1 on
// its own, print exactly one line naming the file and its problem, and never draw.
TEST(AppLifeTest, AnInfoPlistThatCannotServeStopsTheAppWithOneLineAndStatus1) {
  const std::string version = "<key>CFBundleShortVersionString</key><string>1.0.0</string>";
  const std::string identifier = "<key>CFBundleIdentifier</key><string>app.velmo.Test</string>";
  // Wraps a body in the XML header and plist element, so only the body differs between the
  // well-formed cases.
  auto list = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path& plist)> make;
    std::string problem;
  } cases[] = {
      {"missing", [](const fs::path& plist) { fs::remove(plist); }, "missing"},
      {"a directory", [](const fs::path& plist) { fs::remove(plist), fs::create_directory(plist); },
       "cannot be read (Is a directory)"},
      {"empty", [](const fs::path& plist) { std::ofstream(plist, std::ios::trunc); }, "empty, not a property list"},
      {"binary garbage",
       [](const fs::path& plist) {
         // The length is given explicitly so that the bytes after the embedded zero byte are
         // written too.
         std::ofstream(plist, std::ios::binary | std::ios::trunc) << std::string("\x89PNG\0\xff\xfe\x01garbage\x7f", 17);
       },
       "malformed, not a property list"},
      {"a broken binary list",
       [](const fs::path& plist) {
         // The length is passed for the same reason; the content must still be rejected as
         // malformed.
         std::ofstream(plist, std::ios::binary | std::ios::trunc) << std::string("bplist00\xd1\x01\x02\x51", 12);
       },
       "malformed, not a property list"},
      {"unclosed XML", [&](const fs::path& plist) { std::ofstream(plist, std::ios::trunc) << "<plist><dict>"; },
       "malformed, not a property list"},
      {"an array",
       [&](const fs::path& plist) { std::ofstream(plist, std::ios::trunc) << list("<array><string>x</string></array>"); },
       "a property list, but not a dictionary"},
      {"no identifier",
       [&](const fs::path& plist) { std::ofstream(plist, std::ios::trunc) << list("<dict>" + version + "</dict>"); },
       "no CFBundleIdentifier (a non-empty string)"},
      {"an identifier that is a number",
       [&](const fs::path& plist) {
         // The key is present but holds an integer, which the app must treat like a missing
         // identifier.
         std::ofstream(plist, std::ios::trunc)
             << list("<dict><key>CFBundleIdentifier</key><integer>7</integer>" + version + "</dict>");
       },
       "no CFBundleIdentifier (a non-empty string)"},
      {"no version",
       [&](const fs::path& plist) { std::ofstream(plist, std::ios::trunc) << list("<dict>" + identifier + "</dict>"); },
       "no CFBundleShortVersionString (a non-empty string)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // prepare runs after the package is copied and the bundle written but before the spawn, so the
    // app meets the damaged file at its first start.
    AppProcess app({.bundle = kGreenBundle, .prepare = [&](const fs::path& package) { c.make(package / "Info.plist"); }});
    auto status = app.waitForExit();
    ASSERT_TRUE(status) << "still running\n" << app.transcript();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << app.transcript();
    // The whole transcript is compared, so standard output must be empty and standard error must
    // hold only this line with the file's full path.
    EXPECT_EQ(app.transcript(), "--- standard output\n--- standard error\nVelmoApp: " +
                                    (app.packageDirectory() / "Info.plist").string() + ": " + c.problem + "\n");
    EXPECT_TRUE(filesIn(app.snapshotDirectory()).empty()) << "no window was shown";
  }
}

// Sends `signal` and expects the app gone, with status 0, well within the
// bound (the app allows itself 2 s; the margin is for a loaded machine), and
// nothing left beside the snapshot.
void expectEndsSoon(AppProcess& app, int signal) {
  // Timed from just before the signal, so the span covers the app's own shutdown and stop()'s
  // reading of the pipes.
  const auto sent = Clock::now();
  auto status = app.stop(signal);
  const auto took = Clock::now() - sent;
  ASSERT_TRUE(status) << "still running after the signal\n" << app.transcript();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                              << app.transcript();
  EXPECT_LT(took, std::chrono::seconds(6)) << app.transcript();
  // Only the snapshot may remain; each other entry fails once with its name.
  for (const auto& name : filesIn(app.snapshotDirectory())) EXPECT_EQ(name, "window.png") << "left behind";
}

// Script spins forever in three places, each ended by SIGTERM and by SIGINT, six processes in all;
// the signal must end the app although the script never yields.
TEST(AppLifeTest, ASignalEndsScriptThatNeverReturns) {
  struct Case {
    const char* name;
    const char* bundle;
  } cases[] = {
      {"at load", "console.log('looping'); for (;;) {}"},
      {"in the component",
       "native.registerComponent('VelmoApp', () => { console.log('looping'); while (true) {} });"},
      {"in a timer",
       "native.registerComponent('VelmoApp', (root) => {\n"
       "  root.appendChild(native.createView('View', { backgroundColor: '#00ff00' }));\n"
       "  native.modules.SplashScreen.hide();\n"
       "  setTimeout(() => { console.log('looping'); let n = 0; for (;;) { n = (n + 1) % 7; } }, 10);\n"
       "});"},
  };
  for (const auto& c : cases) {
    for (int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + (signal == SIGTERM ? ", SIGTERM" : ", SIGINT"));
      AppProcess app({.bundle = c.bundle});
      // Waiting for the line makes the signal land while the loop is running rather than before
      // the script starts.
      ASSERT_TRUE(app.waitForLine(Stream::Output, "looping")) << app.transcript();
      expectEndsSoon(app, signal);
    }
  }
}

TEST(AppLifeTest, ASignalEndsTheAppWhileAMainQueueItemNeverReturns) {
  // An executable built to block its main queue replaces the packaged one; AppProcess removes the
  // linked copy before linking or copying this one.
  AppProcess app({.bundle = kGreenBundle, .executable = fs::path(VELMO_STUCK_MAIN_QUEUE_APP)});
  ASSERT_TRUE(app.waitForLine(Stream::Output, "main queue stuck")) << app.transcript();
  expectEndsSoon(app, SIGTERM);
}

}  // namespace
