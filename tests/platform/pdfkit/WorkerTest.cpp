// Documents in worker processes: what the app sees when a worker is killed,
// runs out of time or memory, and that nothing is left once documents go.
// Real workers, real poppler, documents generated here.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/pdfkit/PDFDocument.h"
#include "platform/pdfkit/PDFPage.h"
#include "platform/pdfkit/PDFView.h"
#include "platform/pdfkit/WorkerPool.h"
#include "platform/ui/Bitmap.h"
#include "tests/platform/pdfkit/support/PdfBuilder.h"
#include "tests/support/RunLoop.h"

namespace {

using namespace std::chrono_literals;
using pdfkit::PDFDocument;
using pdfkit::detail::WorkerPool;
using pdfkit::detail::WorkerPoolSettings;
using Pixel = ui::Bitmap::Pixel;

const Pixel white{255, 255, 255, 255};
const Pixel red{255, 0, 0, 255};

// Each test starts from the pool's defaults, changed as it says.
class WorkerTest : public testing::Test {
 protected:
  void SetUp() override { WorkerPool::shared().configure(WorkerPoolSettings{}); }
  void TearDown() override { WorkerPool::shared().configure(WorkerPoolSettings{}); }

  static void change(const std::function<void(WorkerPoolSettings&)>& edit) {
    WorkerPoolSettings settings = WorkerPool::shared().settings();
    edit(settings);
    WorkerPool::shared().configure(settings);
  }

  std::shared_ptr<PDFDocument> open(const pdftest::DocumentSpec& spec, const std::string& name) {
    pdftest::writeFile(dir_ / name, pdftest::buildPdf(spec));
    return PDFDocument::createWithFile(dir_ / name);
  }

  pdftest::TempDir dir_;
};

// Waits, with a generous bound, for `done` while other threads do the work.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The pixel at (x, y) of page `index` drawn at 1:1 through PDFPage::draw,
// which waits for the worker; black shows where nothing was painted.
std::uint32_t drawnPixel(const PDFDocument& document, std::size_t index, int x, int y) {
  auto page = document.pageAtIndex(index);
  if (!page) return 0xdeadbeef;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  page->draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  std::uint32_t pixel = reinterpret_cast<std::uint32_t*>(row)[x] & 0xffffff;
  cairo_surface_destroy(surface);
  return pixel;
}

// A page with a red square at its top left (page space 0..40).
pdftest::DocumentSpec redSquareDocument() {
  pdftest::PageSpec page;
  page.width = 200;
  page.height = 200;
  page.content = pdftest::fillRect(1, 0, 0, 0, 160, 40, 40);
  pdftest::DocumentSpec spec;
  spec.pages = {page, page};
  spec.info = std::map<std::string, std::string>{{"Title", "plain"}};
  return spec;
}

std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

TEST_F(WorkerTest, WorkerKilledMidRenderBreaksOnlyTheDocumentWhoseRenderRan) {
  change([](WorkerPoolSettings& s) { s.workerLimit = 1; });  // both documents on one worker
  auto endless = open(pdftest::formTreeDocument(10, 10), "endless.pdf");
  auto plain = open(redSquareDocument(), "plain.pdf");
  ASSERT_TRUE(endless && plain);
  const pid_t worker = endless->workerProcessID();
  ASSERT_GT(worker, 0);
  ASSERT_EQ(plain->workerProcessID(), worker);

  auto view = pdfkit::PDFView::create(ui::Rect(0, 0, 300, 300));
  view->setDocument(endless);
  view->layoutIfNeeded();
  (void)ui::Bitmap::render(*view);  // asks for the page's tiles
  ASSERT_EQ(view->pendingTileCount(), 2u * 2u);
  ASSERT_TRUE(eventually([&] { return endless->isRenderingInWorker(); }));
  ASSERT_EQ(::kill(worker, SIGKILL), 0);

  ASSERT_TRUE(velmo::test::runUntil([&] { return view->pendingTileCount() == 0; }));
  ui::Bitmap picture = ui::Bitmap::render(*view);
  EXPECT_EQ(picture.pixel(10, 10), white);    // the page stays paper
  EXPECT_EQ(picture.pixel(250, 250), white);
  EXPECT_EQ(view->pendingTileCount(), 0u);  // and is not asked for again
  EXPECT_TRUE(eventually([&] { return processIsGone(worker); }));  // killed and reaped

  // The rest of the broken document fails at once: paper, no worker.
  EXPECT_EQ(endless->workerProcessID(), 0);
  EXPECT_EQ(drawnPixel(*endless, 0, 5, 5), 0xffffffu);

  // The other document moved to a fresh worker and draws.
  EXPECT_EQ(drawnPixel(*plain, 0, 5, 5), 0xff0000u);
  EXPECT_EQ(drawnPixel(*plain, 1, 50, 50), 0xffffffu);
  EXPECT_NE(plain->workerProcessID(), worker);
  EXPECT_GT(plain->workerProcessID(), 0);

  // Opening the same file again starts afresh.
  auto again = PDFDocument::createWithFile(dir_ / "endless.pdf");
  ASSERT_TRUE(again);
  EXPECT_GT(again->workerProcessID(), 0);
}

TEST_F(WorkerTest, RenderPastItsDeadlineKillsTheWorkerAndFailsThePage) {
  change([](WorkerPoolSettings& s) { s.tileDeadline = 200ms; });
  auto endless = open(pdftest::formTreeDocument(10, 10), "endless.pdf");
  ASSERT_TRUE(endless);
  const pid_t worker = endless->workerProcessID();
  ASSERT_GT(worker, 0);

  // PDFPage::draw waits for the answer: the deadline gives it.
  EXPECT_EQ(drawnPixel(*endless, 0, 2, 62), 0xffffffu);
  EXPECT_TRUE(eventually([&] { return processIsGone(worker); }));
  EXPECT_EQ(endless->workerProcessID(), 0);
  EXPECT_EQ(drawnPixel(*endless, 0, 2, 62), 0xffffffu);  // at once now
}

TEST_F(WorkerTest, OpenPastItsDeadlineGivesNoDocumentAndALaterOpenStartsAfresh) {
  change([](WorkerPoolSettings& s) { s.openDeadline = 0ms; });
  pdftest::writeFile(dir_ / "plain.pdf", pdftest::buildPdf(redSquareDocument()));
  EXPECT_FALSE(PDFDocument::createWithFile(dir_ / "plain.pdf"));

  change([](WorkerPoolSettings& s) { s.openDeadline = 20s; });
  auto document = PDFDocument::createWithFile(dir_ / "plain.pdf");
  ASSERT_TRUE(document);
  EXPECT_EQ(drawnPixel(*document, 0, 5, 5), 0xff0000u);
}

// What poppler would take gigabytes for stays in the worker, whose address
// space is 1 GiB: the render fails there, the app's memory does not move.
TEST_F(WorkerTest, RendersThatWouldExhaustMemoryFailInTheWorker) {
  struct Case {
    const char* name;
    pdftest::DocumentSpec spec;
    bool mustFail;
  };
  const std::vector<Case> cases = {
      {"nested-saves.pdf", pdftest::nestedSavesDocument(2'000'000), true},
      {"enormous-image.pdf", pdftest::enormousImageDocument(30000, 30000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = open(c.spec, c.name);
    ASSERT_TRUE(document);
    const std::size_t before = residentBytes();
    const std::uint32_t pixel = drawnPixel(*document, 0, 5, 5);
    EXPECT_LT(residentBytes(), before + (std::size_t{64} << 20));
    // Failed: paper where the page would be black.
    if (c.mustFail) {
      EXPECT_EQ(pixel, 0xffffffu);
    }
  }
  // And the pool still serves.
  auto plain = open(redSquareDocument(), "plain.pdf");
  ASSERT_TRUE(plain);
  EXPECT_EQ(drawnPixel(*plain, 0, 5, 5), 0xff0000u);
}

// Files made to make poppler loop or grow: each gives one answer to the
// open (a document or none) and to a draw (the page or paper), within the
// deadlines, and the app's memory stays where it was.
TEST_F(WorkerTest, HostileDocumentsEndInOneAnswerEach) {
  change([](WorkerPoolSettings& s) {
    s.openDeadline = 5s;
    s.tileDeadline = 2s;
  });
  struct Case {
    const char* name;
    pdftest::DocumentSpec spec;
  };
  const std::vector<Case> cases = {
      {"self-referencing-field.pdf", pdftest::selfReferencingFieldDocument()},
      {"form-tree.pdf", pdftest::formTreeDocument(10, 10)},
      {"nested-saves.pdf", pdftest::nestedSavesDocument(2'000'000)},
  };
  const std::size_t before = residentBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdftest::writeFile(dir_ / c.name, pdftest::buildPdf(c.spec));
    auto document = PDFDocument::createWithFile(dir_ / c.name);
    if (!document) continue;
    const std::uint32_t pixel = drawnPixel(*document, 0, 5, 60);
    EXPECT_NE(pixel, 0xdeadbeefu);
  }
  EXPECT_LT(residentBytes(), before + (std::size_t{64} << 20));
}

TEST_F(WorkerTest, ManyDocumentsOpenedAndReleasedLeaveNoWorkerAndNoDescriptor) {
  change([](WorkerPoolSettings& s) {
    s.workerLimit = 3;
    s.idleLifetime = 0ms;
  });
  pdftest::writeFile(dir_ / "plain.pdf", pdftest::buildPdf(redSquareDocument()));
  auto countDescriptors = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  // The pool's own wake-up descriptor exists once the pool does.
  ASSERT_TRUE(PDFDocument::createWithFile(dir_ / "plain.pdf"));
  ASSERT_TRUE(eventually([] { return WorkerPool::shared().workerCount() == 0; }));
  const std::size_t descriptors = countDescriptors();

  std::set<pid_t> workers;
  for (int round = 0; round < 3; ++round) {
    constexpr int count = 12;
    std::vector<std::shared_ptr<PDFDocument>> documents(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] { documents[std::size_t(i)] = PDFDocument::createWithFile(dir_ / "plain.pdf"); });
    }
    for (auto& thread : threads) thread.join();
    std::set<pid_t> thisRound;
    for (const auto& document : documents) {
      ASSERT_TRUE(document);
      EXPECT_EQ(drawnPixel(*document, 0, 5, 5), 0xff0000u);
      thisRound.insert(document->workerProcessID());
    }
    EXPECT_LE(thisRound.size(), 3u);  // never more workers than the limit
    EXPECT_LE(WorkerPool::shared().workerCount(), 3u);
    workers.insert(thisRound.begin(), thisRound.end());
  }

  ASSERT_TRUE(eventually([] { return WorkerPool::shared().workerCount() == 0; }));
  for (pid_t worker : workers) EXPECT_TRUE(eventually([&] { return processIsGone(worker); })) << worker;
  EXPECT_EQ(countDescriptors(), descriptors);
  // No child of this process is left, not even a zombie.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Paper first, the page once the worker has drawn it, through the main
// queue.
TEST_F(WorkerTest, APageOfTwentyThousandPathsDrawsThroughAView) {
  auto document = open(pdftest::manyPathsDocument(20'000), "paths.pdf");
  ASSERT_TRUE(document);
  auto view = pdfkit::PDFView::create(ui::Rect(0, 0, 400, 400));
  view->setDocument(document);
  view->layoutIfNeeded();
  ui::Bitmap first = ui::Bitmap::render(*view);
  EXPECT_EQ(first.pixel(200, 200), white);  // paper while the worker draws
  ASSERT_TRUE(velmo::test::runUntil([&] { return view->pendingTileCount() == 0; }));
  ui::Bitmap drawn = ui::Bitmap::render(*view);
  int ink = 0;
  for (int y = 0; y < 400; y += 4) {
    for (int x = 0; x < 400; x += 4) ink += drawn.pixel(x, y) != white;
  }
  EXPECT_GT(ink, 100);
}

