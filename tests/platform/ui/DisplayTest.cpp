/*
 * Tests the shared Display, which composes the key window into a frame and passes it to a snapshot
 * writer that encodes a PNG at a chosen path. Each test sets a path inside its own scratch
 * directory. It drives the main run loop through turn and frameAfter, then checks framesDrawn,
 * lastFrame and the file on disk. The tests expect a frame only after a change and only while a
 * path is set, with encoding done off the main thread. They also expect a target that is not a
 * regular file to be refused as soon as its path is set. Results are read only after
 * finishSnapshots returns.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Display.h"
#include "platform/ui/SnapshotWriter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/CentredIndicator.h"
#include "tests/support/ScratchDirectory.h"

using namespace std::chrono_literals;

namespace ui {
namespace {

namespace fs = std::filesystem;

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scratch directory is new for each test, so filesInDirectory lists only what this test
    // and the display put there.
    directory = scratch.path();
    snapshot = directory / "window.png";
    Display::shared().setSnapshotPath(snapshot);
  }
  // Display is shared by every test, so the path is cleared here and the next test starts from the
  // path its own SetUp sets.
  void TearDown() override { Display::shared().setSnapshotPath(std::nullopt); }
  // Runs one main-loop turn with `work` in it.
  void turn(std::function<void()> work = [] {}) {
    bool ran = false;
    dispatch::async(dispatch::mainQueue(), [&] {
      work();
      ran = true;
    });
    // Runs the loop until the posted block has run, and fails after five seconds instead of
    // hanging.
    ASSERT_TRUE(dispatch::MainRunLoop::shared().runUntil([&] { return ran; }, 5s));
  }
  // A turn with `work` in it, then the frame that follows it.
  void frameAfter(std::function<void()> work) {
    // The count is taken before the turn, so a frame drawn during or after the work counts.
    // Waiting for any larger count leaves the exact number to the caller's own checks.
    const auto before = Display::shared().framesDrawn();
    turn(std::move(work));
    ASSERT_TRUE(dispatch::MainRunLoop::shared().runUntil([&] { return Display::shared().framesDrawn() > before; }, 5s));
  }
  // Long enough for any frame that was coming to have come.
  void severalFrameIntervals() { dispatch::MainRunLoop::shared().runFor(5 * Display::kFrameInterval); }
  std::vector<std::string> filesInDirectory() const {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    // The order of directory_iterator is unspecified, so the names are sorted before they are
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  velmo::test::ScratchDirectory scratch{"velmo-display"};
  fs::path directory, snapshot;
};

// Every pixel the same.
::testing::AssertionResult samePicture(const Bitmap& a, const Bitmap& b) {
  // Sizes are compared first, so the pixel loop never reads past the smaller picture. The first
  // pixel that differs is reported with its coordinates and both values.
  if (a.width() != b.width() || a.height() != b.height())
    return ::testing::AssertionFailure() << a.width() << "x" << a.height() << " against " << b.width() << "x"
                                         << b.height();
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return ::testing::AssertionFailure() << "at " << x << "," << y << ": " << a.pixel(x, y) << " against "
                                             << b.pixel(x, y);
  return ::testing::AssertionSuccess();
}

TEST_F(DisplayTest, AChangedKeyWindowIsComposedAndItsSnapshotEqualsTheFrame) {
  auto window = Window::create(Rect(0, 0, 160, 100));
  auto controller = ViewController::create();
  window->setRootViewController(controller);
  auto content = controller->view();
  // 230/255, 80/255 and 20/255 must come back as the 8-bit orange below, so the frame keeps each
  // channel exact.
  content->setBackgroundColor(Color::create(230 / 255.0, 80 / 255.0, 20 / 255.0, 1));
  auto indicator = addCentredIndicator(*content);
  indicator->startAnimating();
  const auto before = Display::shared().framesDrawn();

  frameAfter([&] { window->makeKeyAndVisible(); });
  // One frame for the whole setup and showing, not one for each view changed before it.
  ASSERT_EQ(Display::shared().framesDrawn(), before + 1);
  // Encoding happens off the main thread, so the PNG is read back only after this call.
  Display::shared().finishSnapshots();
  auto picture = Bitmap::readPNG(snapshot);
  ASSERT_TRUE(picture.has_value());
  ASSERT_TRUE(Display::shared().lastFrame().has_value());
  EXPECT_TRUE(samePicture(*picture, *Display::shared().lastFrame()));
  const Bitmap::Pixel orange{230, 80, 20, 255};
  EXPECT_EQ(picture->pixel(3, 3), orange);
  // Centred in the 160x100 view: 80 - 37/2 = 61.5 and 50 - 37/2 = 31.5. This shows the constraints
  // were solved before the frame was drawn.
  EXPECT_EQ(indicator->frame(), Rect(61.5, 31.5, 37, 37)) << "laid out before drawing";
  // Column 80 is the centre of the box, and row 33 is 1.5 points below its top edge at 31.5.
  EXPECT_NE(picture->pixel(80, 33), orange) << "the indicator's top spoke";
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"window.png"}) << "no temporary file left behind";

  // Nothing changed: nothing composed.
  turn();
  // An empty turn, then enough time for any frame, must leave the count unchanged.
  severalFrameIntervals();
  EXPECT_EQ(Display::shared().framesDrawn(), before + 1);

  // A change deep in the tree is composed in the frame after its turn.
  frameAfter([&] { indicator->stopAnimating(); });
  EXPECT_EQ(Display::shared().framesDrawn(), before + 2);
  Display::shared().finishSnapshots();
  picture = Bitmap::readPNG(snapshot);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->pixel(80, 33), orange);
  EXPECT_TRUE(samePicture(*picture, *Display::shared().lastFrame()));
  // The rewrite replaces window.png and leaves no other file beside it.
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"window.png"});
}

TEST_F(DisplayTest, NothingIsComposedWithoutASnapshotAndNamingOneComposesTheCurrentWindow) {
  // Clears the path SetUp set, so no writer exists while the window is shown and recoloured.
  Display::shared().setSnapshotPath(std::nullopt);
  auto window = Window::create(Rect(0, 0, 20, 10));
  window->setBackgroundColor(Color::black());
  const auto before = Display::shared().framesDrawn();
  turn([&] { window->makeKeyAndVisible(); });
  turn([&] { window->setBackgroundColor(Color::white()); });
  severalFrameIntervals();
  // Neither showing nor recolouring drew a frame while there was no path.
  EXPECT_EQ(Display::shared().framesDrawn(), before);

  Display::shared().setSnapshotPath(snapshot);
  // Setting the path is enough to get a frame. The empty turn changes nothing, yet the window,
  // white since the second turn, is composed.
  frameAfter([] {});
  EXPECT_EQ(Display::shared().framesDrawn(), before + 1);
  Display::shared().finishSnapshots();
  auto picture = Bitmap::readPNG(snapshot);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->pixel(1, 1), (Bitmap::Pixel{255, 255, 255, 255}));
}

TEST_F(DisplayTest, EncodingRunsOffTheMainThreadAndOnlyTheLatestOfABurstIsWritten) {
  // SetUp's path gave the display a writer.
  auto* writer = Display::shared().snapshotWriter();
  ASSERT_NE(writer, nullptr);
  std::vector<std::thread::id> encoders;
  std::promise<void> firstWritten, release;
  auto released = release.get_future().share();
  // The observer runs on the encoding thread. The main thread reads encoders only after release
  // and finishSnapshots.
  writer->setObserver([&](const SnapshotWriter::Outcome& outcome) {
    EXPECT_TRUE(outcome.written) << outcome.failure;
    encoders.push_back(std::this_thread::get_id());
    // The first encode holds the writer, so that the burst piles up behind it.
    if (encoders.size() == 1) {
      firstWritten.set_value();
      released.wait();
    }
  });

  auto window = Window::create(Rect(0, 0, 100, 60));
  frameAfter([&] { window->makeKeyAndVisible(); });
  // Blocks until the first frame is being encoded, so every later frame reaches the writer while
  // it is held.
  firstWritten.get_future().wait();
  // A hundred changes, each in a turn of its own; whatever frames they make
  // reach the writer while it is held.
  for (int i = 0; i < 100; ++i) turn([&] { window->setBackgroundColor(Color::create(i / 100.0, 0.5, 0.25, 1)); });
  // needsDisplay turning false means the last colour change has been composed and handed to the
  // held writer before it is released.
  ASSERT_TRUE(dispatch::MainRunLoop::shared().runUntil([&] { return !window->needsDisplay(); }, 5s))
      << "the last change composed";
  release.set_value();
  Display::shared().finishSnapshots();
  writer->setObserver(nullptr);

  // Two encodes from at least two frames: frames handed over while the writer was busy replaced
  // one another, and only the last was encoded.
  EXPECT_EQ(writer->encodes(), 2u) << "the first frame, then only the latest of the burst";
  EXPECT_GE(Display::shared().framesDrawn(), 2u);
  ASSERT_EQ(encoders.size(), 2u);
  for (auto id : encoders) EXPECT_NE(id, std::this_thread::get_id()) << "encoded on the main thread";
  auto picture = Bitmap::readPNG(snapshot);
  ASSERT_TRUE(picture.has_value());
  // The file holds the last composed frame, not the first one that held the writer.
  EXPECT_TRUE(samePicture(*picture, *Display::shared().lastFrame()));
  EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"window.png"});
}

// What a path is, to see that a refused one is left as it was.
struct Identity {
  // False when lstat fails. status then stays as zeroed by identityOf's value-initialisation, and
  // operator== ignores it.
  bool exists;
  struct stat status;
  bool operator==(const Identity& other) const {
    // Inode, type and permissions, device numbers, size and modification time together catch an
    // entry that was replaced, recreated, rewritten or given another type. Two missing paths are
    // equal.
    return exists == other.exists && (!exists || (status.st_ino == other.status.st_ino &&
                                                   status.st_mode == other.status.st_mode &&
                                                   status.st_rdev == other.status.st_rdev &&
                                                   status.st_size == other.status.st_size &&
                                                   status.st_mtim.tv_nsec == other.status.st_mtim.tv_nsec &&
                                                   status.st_mtim.tv_sec == other.status.st_mtim.tv_sec));
  }
};
Identity identityOf(const fs::path& path) {
  Identity identity{};
  // lstat, not stat, so a symbolic link is compared as the link itself and not as what it leads
  // to.
  identity.exists = ::lstat(path.c_str(), &identity.status) == 0;
  return identity;
}

TEST_F(DisplayTest, TargetsThatAreNotRegularFilesAreRefusedAtTheStartAndLeftUntouched) {
  // No path at the start, so the window below is shown without anything being composed.
  Display::shared().setSnapshotPath(std::nullopt);
  fs::create_directory(directory / "folder");
  // A device node of our own (the null device's numbers) where the system
  // lets us make one, else a named pipe: neither is a regular file.
  const bool device = ::mknod((directory / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (!device) {
    ASSERT_EQ(::mkfifo((directory / "device").c_str(), 0666), 0);
  }
  ::mkfifo((directory / "pipe").c_str(), 0666);
  fs::create_symlink(directory / "nowhere.png", directory / "dangling.png");
  fs::create_symlink(directory / "folder", directory / "to-folder.png");
  // A relative link named after itself: following it loops, and the display reports it like a link
  // that leads nowhere.
  fs::create_symlink("loop.png", directory / "loop.png");
  std::ofstream(directory / "foreign.png") << "not ours";
  const bool root = ::geteuid() == 0;
  if (root) {
    // Changes the file's owner and group, so the link below leads to a file that belongs to
    // someone else.
    ASSERT_EQ(::chown((directory / "foreign.png").c_str(), 65534, 65534), 0);
  }
  fs::create_symlink(directory / "foreign.png", directory / "to-foreign.png");

  struct Case {
    std::string name, expected;
  } cases[] = {
      {"folder", "is a directory, not a regular file"},
      {"device", device ? "is a character device, not a regular file" : "is a named pipe, not a regular file"},
      {"pipe", "is a named pipe, not a regular file"},
      {"dangling.png", "is a symbolic link that leads to no file"},
      {"to-folder.png", "which is a directory, not a regular file"},
      {"loop.png", "is a symbolic link that leads to no file"},
      {"to-foreign.png", "which belongs to another user"},
  };
  auto window = Window::create(Rect(0, 0, 8, 8));
  // Shown before the loop, so each case's recolouring would be composed if a writer existed.
  turn([&] { window->makeKeyAndVisible(); });
  severalFrameIntervals();
  for (const auto& c : cases) {
    if (c.name == "to-foreign.png" && !root) continue;  // only root can give a file away
    SCOPED_TRACE(c.name);
    const auto path = directory / c.name;
    // The identity and listing are taken before the path is named, so they can be compared after
    // both the refusal and the turns.
    const auto before = identityOf(path);
    const auto listing = filesInDirectory();
    ::testing::internal::CaptureStderr();
    Display::shared().setSnapshotPath(path);
    const std::string error = ::testing::internal::GetCapturedStderr();
    // rfind at position 0 checks that the message starts with the prefix, then the path, then a
    // space.
    EXPECT_EQ(error.rfind("VELMO_SNAPSHOT: " + path.string() + " ", 0), 0u) << "naming the path: " << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_NE(error.find("; no snapshots are written\n"), std::string::npos) << error;
    // Exactly one newline, so the whole refusal is a single line.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(Display::shared().snapshotWriter(), nullptr);
    const auto drawn = Display::shared().framesDrawn();
    turn([&] { window->setBackgroundColor(Color::create(0.1, 0.2, 0.3, 1)); });
    turn([&] { window->setBackgroundColor(Color::white()); });
    severalFrameIntervals();
    EXPECT_EQ(Display::shared().framesDrawn(), drawn) << "nothing composed for nobody";
    EXPECT_TRUE(identityOf(path) == before) << "the target was changed";
    EXPECT_EQ(filesInDirectory(), listing);
  }
}

TEST_F(DisplayTest, ALinkToAFileOfOurOwnIsWrittenThroughAndStaysALink) {
  fs::create_directory(directory / "real");
  std::ofstream(directory / "real" / "picture.png") << "old";
  const auto link = directory / "link.png";
  // An absolute link into a subdirectory, so a temporary file made beside the target would show up
  // in real.
  fs::create_symlink(directory / "real" / "picture.png", link);
  Display::shared().setSnapshotPath(link);
  auto window = Window::create(Rect(0, 0, 12, 9));
  window->setBackgroundColor(Color::black());
  frameAfter([&] { window->makeKeyAndVisible(); });
  Display::shared().finishSnapshots();
  // Written through the link: the link is still a link and was not replaced by a new file.
  EXPECT_TRUE(fs::is_symlink(link));
  auto picture = Bitmap::readPNG(directory / "real" / "picture.png");
  ASSERT_TRUE(picture.has_value());
  EXPECT_TRUE(samePicture(*picture, *Display::shared().lastFrame()));
  std::vector<std::string> inReal;
  for (auto& entry : fs::directory_iterator(directory / "real")) inReal.push_back(entry.path().filename());
  // Only the target is in real, so no temporary file was left beside it.
  EXPECT_EQ(inReal, std::vector<std::string>{"picture.png"});
}

TEST_F(DisplayTest, AFailedWriteIsReportedOnceWithItsReason) {
  const auto missing = directory / "missing" / "window.png";
  Display::shared().setSnapshotPath(missing);
  auto* writer = Display::shared().snapshotWriter();
  ASSERT_NE(writer, nullptr) << "an absent file in an absent directory is only known to fail when written";
  auto window = Window::create(Rect(0, 0, 20, 10));
  ::testing::internal::CaptureStderr();
  frameAfter([&] { window->makeKeyAndVisible(); });
  Display::shared().finishSnapshots();
  frameAfter([&] { window->setBackgroundColor(Color::white()); });
  Display::shared().finishSnapshots();
  const std::string error = ::testing::internal::GetCapturedStderr();
  // Two failed writes give one line: the failure is reported only the first time, with the
  // system's error text.
  EXPECT_EQ(error, "snapshot: cannot write " + missing.string() + ": No such file or directory\n");
  // Both frames were still encoded, and the second failure printed nothing.
  EXPECT_EQ(writer->encodes(), 2u);
  ASSERT_TRUE(Display::shared().lastFrame().has_value());
  // lastFrame follows composition, not the write, so it holds the white frame even though nothing
  // reached the file.
  EXPECT_EQ(Display::shared().lastFrame()->pixel(1, 1), (Bitmap::Pixel{255, 255, 255, 255}));
}

}  // namespace
}  // namespace ui
