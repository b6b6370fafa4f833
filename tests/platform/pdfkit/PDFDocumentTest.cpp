/*
 * Tests PDFDocument and PDFPage against PDFs built per test by PdfBuilder and against fixture
 * files. The tests cover information-dictionary attributes, page sizes from the crop box and
 * rotation, locked encrypted files, rejection of files that are not PDFs, truncated and lying
 * files, drawing through cairo, and documents shared across threads. Files are written into a
 * TempDir and opened with PDFDocument::createWithFile, which gives null when it cannot open one.
 * The empty-stderr checks rely on G_MESSAGES_DEBUG being set before main, and the descriptor
 * counts rely on openDescriptorCount draining the shared WorkerPool first.
 */
#include "platform/pdfkit/PDFDocument.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/pdfkit/PDFPage.h"
#include "platform/pdfkit/WorkerPool.h"
#include "tests/platform/pdfkit/support/PdfBuilder.h"

namespace {

using pdfkit::PDFDocument;
using pdftest::DocumentSpec;
using pdftest::PageSpec;

// Makes GLib print poppler's informational messages, which it would hide
// anyway, so that the silence checks below see whether this layer silences
// them. Set before main, before GLib reads it.
const bool debugMessagesOn = [] { return ::setenv("G_MESSAGES_DEBUG", "all", 1) == 0; }();

// The fixture directory comes from the VELMO_TEST_FIXTURES build definition.
const std::filesystem::path fixtures = std::filesystem::path(VELMO_TEST_FIXTURES) / "pdf";

// Only the page size is set; rotation, crop box and content keep PageSpec's defaults.
PageSpec page(double width, double height) {
  PageSpec spec;
  spec.width = width;
  spec.height = height;
  return spec;
}

// Always writes to document.pdf, so a second call with the same dir overwrites the first file.
std::shared_ptr<PDFDocument> openSpec(const pdftest::TempDir& dir, const DocumentSpec& spec) {
  auto path = dir / "document.pdf";
  pdftest::writeFile(path, pdftest::buildPdf(spec));
  return PDFDocument::createWithFile(path);
}

// Descriptors open in this process once no document worker is left: each
// worker holds one (its channel) while it runs, and idle workers go at once
// here.
std::size_t openDescriptorCount() {
  // Sets the shared pool's idle lifetime to zero and leaves it that way for the rest of the
  // program. It then polls every 5 ms, for up to 30 seconds, until no worker remains, so that
  // workers' channels are not counted.
  auto& pool = pdfkit::detail::WorkerPool::shared();
  auto settings = pool.settings();
  settings.idleLifetime = std::chrono::milliseconds(0);
  pool.configure(settings);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pool.workerCount() > 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(pool.workerCount(), 0u);
  std::size_t count = 0;
  // Counts the entries of /proc/self/fd, which only works on Linux. The descriptor held by the
  // iterator itself is counted in every call alike, so comparisons between calls stay fair.
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(PDFDocumentTest, ReadsEveryInformationEntryThatIsPresent) {
  // Without the variable set, the empty-stderr checks in this file could pass even if poppler's
  // messages were not silenced.
  ASSERT_TRUE(debugMessagesOn);
  pdftest::TempDir dir;
  DocumentSpec spec;
  spec.pages = {page(200, 100)};
  // Nine entries are written, but Custom is not one of the known keys, so eight attributes come
  // back: six strings and two dates as numbers.
  spec.info = std::map<std::string, std::string>{
      {"Title", "Quarterly (draft)"}, {"Author", "A. Writer"},          {"Subject", "Numbers"},
      {"Keywords", "one, two"},       {"Creator", "Velmo test builder"}, {"Producer", "PdfBuilder"},
      {"CreationDate", "D:20240102030405Z"}, {"ModDate", "D:20240203040506+01'00'"},
      {"Custom", "not one of ours"}};
  auto document = openSpec(dir, spec);
  ASSERT_TRUE(document);
  ASSERT_TRUE(document->documentAttributes().has_value());
  const foundation::Dictionary& attributes = *document->documentAttributes();

  EXPECT_EQ(attributes.at(pdfkit::PDFDocumentTitleAttribute).asString(), "Quarterly (draft)");
  EXPECT_EQ(attributes.at(pdfkit::PDFDocumentAuthorAttribute).asString(), "A. Writer");
  EXPECT_EQ(attributes.at(pdfkit::PDFDocumentSubjectAttribute).asString(), "Numbers");
  EXPECT_EQ(attributes.at(pdfkit::PDFDocumentKeywordsAttribute).asString(), "one, two");
  EXPECT_EQ(attributes.at(pdfkit::PDFDocumentCreatorAttribute).asString(), "Velmo test builder");
  EXPECT_EQ(attributes.at(pdfkit::PDFDocumentProducerAttribute).asString(), "PdfBuilder");
  // 2024-01-02 03:04:05 UTC, and 2024-02-03 04:05:06 at UTC+1.
  EXPECT_EQ(attributes.at(pdfkit::PDFDocumentCreationDateAttribute).asNumber(), 1704164645.0);
  EXPECT_EQ(attributes.at(pdfkit::PDFDocumentModificationDateAttribute).asNumber(), 1706929506.0);
  EXPECT_EQ(attributes.size(), 8u);
  EXPECT_FALSE(document->isLocked());
}

TEST(PDFDocumentTest, GivesOnlyTheEntriesPresent) {
  pdftest::TempDir dir;
  DocumentSpec spec;
  spec.pages = {page(200, 100)};
  spec.info = std::map<std::string, std::string>{{"Title", "Only a title"}};
  auto document = openSpec(dir, spec);
  ASSERT_TRUE(document);
  ASSERT_TRUE(document->documentAttributes().has_value());
  // Comparing the whole dictionary also checks that absent entries add no keys.
  EXPECT_EQ(*document->documentAttributes(),
            (foundation::Dictionary{{pdfkit::PDFDocumentTitleAttribute, "Only a title"}}));
}

TEST(PDFDocumentTest, DocumentWithoutInformationDictionaryOpensWithEmptyAttributes) {
  pdftest::TempDir dir;
  DocumentSpec spec;
  spec.pages = {page(200, 100), page(300, 400)};
  auto document = openSpec(dir, spec);
  ASSERT_TRUE(document);
  ASSERT_TRUE(document->documentAttributes().has_value());
  // A file with no information dictionary still has attributes, only empty ones; has_value is what
  // separates this case from a locked document.
  EXPECT_TRUE(document->documentAttributes()->empty());
  EXPECT_EQ(document->pageCount(), 2u);
}

struct PageSizeCase {
  const char* name;
  PageSpec spec;
  double width;
  double height;
};

TEST(PDFDocumentTest, PageSizesAreTheCropBoxWithRotationApplied) {
  auto rotated = [](PageSpec spec, int rotate) {
    spec.rotate = rotate;
    return spec;
  };
  auto cropped = [](PageSpec spec, pdftest::Box box) {
    spec.cropBox = box;
    return spec;
  };
  // Rotations of 90 and 270 swap width and height. The crop box {100, 50, 400, 650} gives 400 -
  // 100 = 300 by 650 - 50 = 600, and rotating it by 90 gives 600 by 300. A width of 5e9 is beyond
  // what the format allows, so that page reads as 0 by 0.
  const std::vector<PageSizeCase> cases = {
      {"letter", page(612, 792), 612, 792},
      {"wide", page(842, 200), 842, 200},
      {"tiny", page(3, 5), 3, 5},
      {"rotated 90", rotated(page(600, 200), 90), 200, 600},
      {"rotated 180", rotated(page(600, 200), 180), 600, 200},
      {"rotated 270", rotated(page(600, 200), 270), 200, 600},
      {"cropped", cropped(page(600, 800), {100, 50, 400, 650}), 300, 600},
      {"cropped and rotated", rotated(cropped(page(600, 800), {100, 50, 400, 650}), 90), 600, 300},
      {"largest the format allows", page(14400, 14400), 14400, 14400},
      {"absurdly large: taken as empty", page(5e9, 300), 0, 0},
  };
  DocumentSpec spec;
  // All cases become pages of one document in order, so page i answers for cases[i].
  for (const auto& c : cases) spec.pages.push_back(c.spec);
  pdftest::TempDir dir;
  auto document = openSpec(dir, spec);
  ASSERT_TRUE(document);
  ASSERT_EQ(document->pageCount(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto p = document->pageAtIndex(i);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->index(), i);
    EXPECT_DOUBLE_EQ(p->width(), cases[i].width);
    EXPECT_DOUBLE_EQ(p->height(), cases[i].height);
  }
}

TEST(PDFDocumentTest, PageAtIndexGivesTheSamePageEachTimeAndNothingOutOfRange) {
  pdftest::TempDir dir;
  DocumentSpec spec;
  spec.pages = {page(100, 100), page(200, 200), page(300, 300)};
  auto document = openSpec(dir, spec);
  ASSERT_TRUE(document);
  auto second = document->pageAtIndex(1);
  ASSERT_TRUE(second);
  // Asking twice for index 1 gives the same shared pointer, not a new page.
  EXPECT_EQ(document->pageAtIndex(1), second);
  EXPECT_EQ(second->document(), document);
  EXPECT_FALSE(document->pageAtIndex(3));
  // Neither the first index past the end nor the largest size_t gives a page.
  EXPECT_FALSE(document->pageAtIndex(static_cast<std::size_t>(-1)));

  // A page outliving its document still answers, and no longer names it.
  document.reset();
  // The page no longer keeps its document alive, yet its size is still at hand.
  EXPECT_FALSE(second->document());
  EXPECT_DOUBLE_EQ(second->width(), 200);
}

TEST(PDFDocumentTest, EncryptedWithUserPasswordIsALockedDocumentWithoutAttributes) {
  // Two user-password fixtures with different encryption. Without the password, each opens locked,
  // with no attributes and no pages.
  for (const char* name : {"user-password-aes256.pdf", "user-password-rc4-40.pdf"}) {
    SCOPED_TRACE(name);
    auto document = PDFDocument::createWithFile(fixtures / name);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isLocked());
    EXPECT_FALSE(document->documentAttributes().has_value());
    EXPECT_EQ(document->pageCount(), 0u);
    EXPECT_FALSE(document->pageAtIndex(0));
  }
}

TEST(PDFDocumentTest, EncryptedWithOnlyAnOwnerPasswordReadsAsUsual) {
  // An owner password alone does not lock the document: its title and pages read normally.
  auto document = PDFDocument::createWithFile(fixtures / "owner-password-only.pdf");
  ASSERT_TRUE(document);
  EXPECT_FALSE(document->isLocked());
  ASSERT_TRUE(document->documentAttributes().has_value());
  EXPECT_EQ(document->documentAttributes()->at(pdfkit::PDFDocumentTitleAttribute).asString(), "Locked fixture");
  EXPECT_EQ(document->pageCount(), 2u);
}

TEST(PDFDocumentTest, WhatIsNotAPDFGivesNoDocumentAndNoNoise) {
  pdftest::TempDir dir;
  pdftest::writeFile(dir / "empty.pdf", "");
  pdftest::writeFile(dir / "text.pdf", "hello, this is not a PDF\n");
  pdftest::writeFile(dir / "error.html", "<!doctype html><html><body><h1>404 Not Found</h1></body></html>\n");
  // The length 16 is passed so that the embedded zero bytes are kept rather than ending the
  // string.
  pdftest::writeFile(dir / "png.pdf", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  pdftest::writeFile(dir / "header-only.pdf", "%PDF-1.7\n");
  pdftest::writeFile(dir / "garbage-after-header.pdf", "%PDF-1.4\n" + std::string(4096, 'x'));
  // A directory and a FIFO named .pdf exercise paths that are not regular files, and missing.pdf
  // is never created.
  std::filesystem::create_directory(dir / "directory.pdf");
  ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);

  // Taken before the capture, so the pool is empty at both counts.
  std::size_t descriptors = openDescriptorCount();
  testing::internal::CaptureStderr();
  for (const char* name : {"empty.pdf", "text.pdf", "error.html", "png.pdf", "header-only.pdf",
                           "garbage-after-header.pdf", "directory.pdf", "fifo.pdf", "missing.pdf"}) {
    EXPECT_FALSE(PDFDocument::createWithFile(dir / name)) << name;
  }
  // Nothing may reach stderr, even with GLib's debug messages switched on.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(openDescriptorCount(), descriptors);
}

// Cuts a good document at points through its body: each either gives no
// document or (poppler repairs what it can) a document whose every page
// answers and draws; none crashes, prints, or keeps a descriptor.
TEST(PDFDocumentTest, TruncatedFilesNeverCrashPrintOrLeak) {
  DocumentSpec spec;
  spec.info = std::map<std::string, std::string>{{"Title", "To be cut"}};
  for (int i = 0; i < 4; ++i) {
    PageSpec p = page(200 + 50 * i, 300);
    p.content = pdftest::fillRect(1, 0, 0, 10, 10, 50, 50) + pdftest::showText("page", 12, 20, 100);
    spec.pages.push_back(p);
  }
  std::string full = pdftest::buildPdf(spec);
  pdftest::TempDir dir;

  std::size_t descriptors = openDescriptorCount();
  testing::internal::CaptureStderr();
  // Cut points are four fixed small offsets, 19 evenly spaced fractions, and four just before the
  // end. For a 2,000-byte file the fractions give 100, 200, ..., 1,900 and the tail gives 1,940,
  // 1,970, 1,993 and 1,999.
  std::vector<std::size_t> cuts = {0, 5, 9, 40};
  for (std::size_t fraction = 1; fraction < 20; ++fraction) cuts.push_back(full.size() * fraction / 20);
  for (std::size_t back : {60, 30, 7, 1}) cuts.push_back(full.size() - back);
  for (std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    pdftest::writeFile(dir / "cut.pdf", full.substr(0, cut));
    auto document = PDFDocument::createWithFile(dir / "cut.pdf");
    // Forty bytes or fewer must never yield a document; larger cuts may yield one if poppler
    // repairs them.
    if (cut <= 40) {
      EXPECT_FALSE(document);
    }
    if (!document) continue;
    EXPECT_LE(document->pageCount(), spec.pages.size());
    for (std::size_t i = 0; i < document->pageCount(); ++i) {
      auto p = document->pageAtIndex(i);
      // A page that cannot be built is skipped, but any page that is built must draw without
      // crashing.
      if (!p) continue;
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
      cairo_t* cr = cairo_create(surface);
      p->draw(cr);
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(openDescriptorCount(), descriptors);
}

// A page tree that claims more pages than it holds.
TEST(PDFDocumentTest, ClaimedPageCountBeyondThePagesPresentIsCut) {
  DocumentSpec spec;
  spec.pages = {page(100, 100), page(200, 200)};
  std::string pdf = pdftest::buildPdf(spec);
  // Both a modest and a huge false /Count replace the true one. The document may be refused, but
  // if it opens it must report at most the two real pages, each reachable.
  for (const char* claimed : {"/Count 9 >>", "/Count 2000000000 >>"}) {
    SCOPED_TRACE(claimed);
    std::string hostile = pdf;
    std::string from = "/Count 2 >>";
    hostile.replace(hostile.find(from), from.size(), claimed);
    pdftest::TempDir dir;
    pdftest::writeFile(dir / "claims.pdf", hostile);
    testing::internal::CaptureStderr();
    auto document = PDFDocument::createWithFile(dir / "claims.pdf");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (!document) continue;
    EXPECT_LE(document->pageCount(), 2u);
    for (std::size_t i = 0; i < document->pageCount(); ++i) EXPECT_TRUE(document->pageAtIndex(i)) << i;
  }
}

TEST(PDFDocumentTest, DrawPaintsThePageInPageSpaceWithRotationApplied) {
  // A red square near the bottom-left corner of user space. Unrotated it
  // shows near the bottom left; rotated by 90 degrees clockwise the bottom
  // left corner becomes the top left.
  PageSpec upright = page(200, 100);
  upright.content = pdftest::fillRect(1, 0, 0, 0, 0, 20, 20);
  PageSpec turned = upright;
  turned.rotate = 90;
  DocumentSpec spec;
  spec.pages = {upright, turned};
  pdftest::TempDir dir;
  auto document = openSpec(dir, spec);
  ASSERT_TRUE(document);

  // Renders the page over black into an RGB24 surface the size of the page in points, one pixel
  // per point. It returns the pixel at (x, y) with the unused top byte masked off, so red reads as
  // 0xff0000.
  auto pixelAt = [](const pdfkit::PDFPage& p, double x, double y) {
    int width = static_cast<int>(p.width());
    int height = static_cast<int>(p.height());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);  // black behind the page, to see the paper
    cairo_paint(cr);
    p.draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Rows are stride bytes apart, which can exceed width times 4, so the row address is computed
    // from the stride.
    auto* row = cairo_image_surface_get_data(surface) + static_cast<int>(y) * cairo_image_surface_get_stride(surface);
    std::uint32_t pixel = reinterpret_cast<std::uint32_t*>(row)[static_cast<int>(x)];
    cairo_surface_destroy(surface);
    return pixel & 0xffffff;
  };
  auto first = document->pageAtIndex(0);
  auto second = document->pageAtIndex(1);
  ASSERT_TRUE(first && second);
  // Device y grows downward, so y = 95 on the 200 by 100 page lies in the bottom 20 points where
  // the square is.
  EXPECT_EQ(pixelAt(*first, 5, 95), 0xff0000u);   // bottom left: red
  EXPECT_EQ(pixelAt(*first, 5, 5), 0xffffffu);    // top left: paper
  EXPECT_EQ(pixelAt(*second, 5, 5), 0xff0000u);   // rotated: top left
  // The rotated page is 100 by 200, so (95, 195) is its bottom-right corner, far from the square.
  EXPECT_EQ(pixelAt(*second, 95, 195), 0xffffffu);
}

// The hand-over the viewer makes: documents are opened on worker threads
// and drawn on one thread (the main thread in the app) while the workers
// keep asking the same documents for pages. Each document's poppler calls
// are serialised by its lock.
TEST(PDFDocumentTest, DocumentsOpenedOnWorkersAreDrawnWhileWorkersUseThem) {
  DocumentSpec spec;
  for (int i = 0; i < 6; ++i) {
    PageSpec p = page(100 + i, 120);
    p.content = pdftest::fillRect(0, 0, 1, 10, 10, 30, 30) + pdftest::showText("text", 10, 10, 80);
    spec.pages.push_back(p);
  }
  pdftest::TempDir dir;
  pdftest::writeFile(dir / "shared.pdf", pdftest::buildPdf(spec));

  constexpr int workers = 6;
  // Six threads open the same file at once, and each result is kept in its own slot.
  std::vector<std::shared_ptr<PDFDocument>> opened(workers);
  std::vector<std::shared_ptr<pdfkit::PDFPage>> firstPages(workers);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < workers; ++t) {
      threads.emplace_back([&, t] { opened[static_cast<std::size_t>(t)] = PDFDocument::createWithFile(dir / "shared.pdf"); });
    }
    for (auto& thread : threads) thread.join();
  }
  for (const auto& document : opened) ASSERT_TRUE(document);

  std::atomic<bool> drawing{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t) {
    // Workers keep asking every document for every page until drawing ends, so page lookups race
    // with the draws below.
    threads.emplace_back([&, t] {
      // Every worker uses every document, the one being drawn included.
      while (drawing.load()) {
        for (const auto& document : opened) {
          for (std::size_t i = 0; i < document->pageCount(); ++i) EXPECT_TRUE(document->pageAtIndex(i));
        }
      }
      // Each worker finally takes page 0 of the first document, which is compared afterwards with
      // what the main thread gets.
      firstPages[static_cast<std::size_t>(t)] = opened[0]->pageAtIndex(0);
    });
  }
  // Drawing runs on this thread while the workers loop, and each page's pixel at (25, 95) should
  // be the blue of its square.
  std::vector<std::uint32_t> centres;
  for (const auto& document : opened) {
    for (std::size_t i = 0; i < document->pageCount(); ++i) {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 120);
      cairo_t* cr = cairo_create(surface);
      document->pageAtIndex(i)->draw(cr);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
      // (25, 95) in device space is inside the blue square (PDF y 10..40).
      auto* row = cairo_image_surface_get_data(surface) + 95 * cairo_image_surface_get_stride(surface);
      centres.push_back(reinterpret_cast<std::uint32_t*>(row)[25] & 0xffffff);
      cairo_surface_destroy(surface);
    }
  }
  drawing.store(false);
  for (auto& thread : threads) thread.join();
  for (std::uint32_t centre : centres) EXPECT_EQ(centre, 0x0000ffu);
  // Six documents of six pages each give 36 samples.
  EXPECT_EQ(centres.size(), workers * spec.pages.size());
  // Pages fetched on different threads are the same object.
  for (const auto& first : firstPages) EXPECT_EQ(first, opened[0]->pageAtIndex(0));
}

}  // namespace
