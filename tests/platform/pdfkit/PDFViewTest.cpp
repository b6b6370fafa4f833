/*
 * Tests for PDFView: how it lays out pages in its scroll view, picks and clamps scale factors,
 * moves to pages, switches display modes, replaces documents, renders tiles and answers actions
 * and selections. pageWith turns blocks given from a page's top left into PDF fills, makeDocument
 * writes a built PDF to a scratch directory and opens it, and render lays the view out and draws
 * it again until no tile is pending. Each test builds its own view, so no state carries between
 * tests, and expected positions are computed from the view's own page gap.
 */
#include "platform/pdfkit/PDFView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/pdfkit/PDFDocument.h"
#include "platform/pdfkit/PDFPage.h"
#include "platform/pdfkit/PDFSelection.h"
#include "platform/ui/Bitmap.h"
#include "tests/support/RunLoop.h"
#include "tests/platform/pdfkit/support/PdfBuilder.h"

namespace {

using pdfkit::PDFDisplayDirection;
using pdfkit::PDFDisplayMode;
using pdfkit::PDFDocument;
using pdfkit::PDFView;
using pdftest::DocumentSpec;
using pdftest::PageSpec;
using Pixel = ui::Bitmap::Pixel;

// The spacing the view puts between pages, so the expected offsets and sizes follow whatever the
// view uses.
constexpr double gap = pdfkit::detail::pageGap;
const Pixel white{255, 255, 255, 255};
const Pixel red{255, 0, 0, 255};
const Pixel green{0, 255, 0, 255};
const Pixel blue{0, 0, 255, 255};

// A solid rectangle to paint on a page, given with a top-left origin as the view's pictures are.
struct Block {
  Pixel colour;
  double x, y, width, height;  // page space: points from the page's top left
};

// A page of `width` x `height` points with solid blocks on white paper.
PageSpec pageWith(double width, double height, const std::vector<Block>& blocks = {}) {
  PageSpec page;
  page.width = width;
  page.height = height;
  for (const Block& b : blocks) {
    // PDF user space starts at the bottom left, so y is flipped: a 80-high block at y 20 on a
    // 300-high page is filled from PDF y 300 − 20 − 80 = 200. The 0..255 channels become
    // fillRect's 0..1 components.
    page.content += pdftest::fillRect(b.colour.red / 255.0, b.colour.green / 255.0, b.colour.blue / 255.0, b.x,
                                      height - b.y - b.height, b.width, b.height);
  }
  return page;
}

std::shared_ptr<PDFDocument> makeDocument(const std::vector<PageSpec>& pages) {
  // The scratch directory lives only for this call.
  pdftest::TempDir dir;
  DocumentSpec spec;
  spec.pages = pages;
  pdftest::writeFile(dir / "view.pdf", pdftest::buildPdf(spec));
  // The document keeps its file open; the directory may go.
  return PDFDocument::createWithFile(dir / "view.pdf");
}

std::shared_ptr<ui::ScrollView> scrollViewOf(const PDFView& view) {
  // Throws if the view has no subviews, and gives null if the first one is not a ScrollView.
  return std::dynamic_pointer_cast<ui::ScrollView>(view.subviews().at(0));
}

// The view's picture once every tile it asks for has arrived: drawing
// never waits for the worker, so the first pictures show paper.
ui::Bitmap render(PDFView& view) {
  // Layout comes first so that the picture and the tiles it asks for match the current frame,
  // scale and offset.
  view.layoutIfNeeded();
  ui::Bitmap picture = ui::Bitmap::render(view);
  // Each new picture can ask for further tiles, so the loop waits and draws again until a picture
  // leaves nothing pending. If runUntil gives up, the last picture is returned after a failure is
  // recorded.
  while (view.pendingTileCount() > 0) {
    if (!velmo::test::runUntil([&] { return view.pendingTileCount() == 0; })) {
      ADD_FAILURE() << "tiles never arrived";
      break;
    }
    picture = ui::Bitmap::render(view);
  }
  return picture;
}

TEST(PDFViewTest, FirstSubviewIsAScrollViewHoldingThePages) {
  auto view = PDFView::create(ui::Rect(0, 0, 300, 400));
  auto scroll = scrollViewOf(*view);
  ASSERT_TRUE(scroll);
  // Before any document, the scroll view fills the whole view.
  EXPECT_EQ(scroll->frame(), ui::Rect(0, 0, 300, 400));

  view->setDocument(makeDocument({pageWith(100, 150), pageWith(120, 50)}));
  view->setScaleFactor(2);
  view->layoutIfNeeded();
  // Pages one after another at twice their size, the gap between them too.
  EXPECT_EQ(scroll->contentSize().height, 2 * (150 + gap + 50));

  // A new frame reaches the scroll view only through layout.
  view->setFrame(ui::Rect(0, 0, 200, 100));
  view->layoutIfNeeded();
  EXPECT_EQ(scroll->frame(), ui::Rect(0, 0, 200, 100));
}

// Page sizes and the view size are in points, and expected is the scale scaleFactorForSizeToFit
// should give.
struct FitCase {
  const char* name;
  std::vector<ui::Size> pages;
  ui::Size view;
  PDFDisplayMode mode;
  PDFDisplayDirection direction;
  double expected;
};

TEST(PDFViewTest, ScaleFactorForSizeToFit) {
  using enum PDFDisplayMode;
  const PDFDisplayDirection down = PDFDisplayDirection::Vertical;
  const PDFDisplayDirection across = PDFDisplayDirection::Horizontal;
  // Vertical runs fit the widest page to the view width (306 / 612 = 0.5), and horizontal runs fit
  // the tallest page to the height (800 / 400 = 2). Two-up fits the widest pair plus the gap
  // between the two pages (100 + 200 = 300). SinglePage fits the first page both ways and takes
  // the smaller scale, min(300 / 200, 300 / 400) = 0.75. A view with no width or no height gives
  // 0.
  const std::vector<FitCase> cases = {
      {"one page, half the width", {{612, 792}}, {306, 500}, SinglePageContinuous, down, 0.5},
      {"widest page decides", {{200, 100}, {400, 900}, {300, 50}}, {800, 100}, SinglePageContinuous, down, 2},
      {"height plays no part", {{100, 5000}}, {250, 10}, SinglePageContinuous, down, 2.5},
      {"narrow view", {{600, 800}}, {1, 800}, SinglePageContinuous, down, 1.0 / 600},
      {"empty view", {{600, 800}}, {0, 800}, SinglePageContinuous, down, 0},
      {"zero height view", {{600, 800}}, {600, 0}, SinglePageContinuous, down, 0},
      {"horizontal: tallest page", {{200, 100}, {100, 400}}, {50, 800}, SinglePageContinuous, across, 2},
      {"two up: widest pair", {{100, 100}, {200, 100}, {50, 100}}, {616, 100}, TwoUpContinuous, down,
       616 / (300 + gap)},
      {"single page fits both ways", {{200, 400}, {1000, 1000}}, {300, 300}, SinglePage, down, 0.75},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PageSpec> pages;
    for (ui::Size size : c.pages) pages.push_back(pageWith(size.width, size.height));
    auto view = PDFView::create(ui::Rect(ui::Point{0, 0}, c.view));
    view->setDisplayMode(c.mode);
    view->setDisplayDirection(c.direction);
    // With no document there is nothing to fit, so the fit scale is 0.
    EXPECT_EQ(view->scaleFactorForSizeToFit(), 0) << "no document yet";
    view->setDocument(makeDocument(pages));
    EXPECT_DOUBLE_EQ(view->scaleFactorForSizeToFit(), c.expected);
  }
}

TEST(PDFViewTest, FitFollowsRotatedPageWidth) {
  PageSpec turned = pageWith(600, 200);
  // The fit follows the rotated width, 400 / 200 = 2, not 400 / 600.
  turned.rotate = 90;  // shown 200 wide
  auto view = PDFView::create(ui::Rect(0, 0, 400, 300));
  view->setDocument(makeDocument({turned}));
  EXPECT_DOUBLE_EQ(view->scaleFactorForSizeToFit(), 2);
}

struct ClampCase {
  double min, max, requested, expected;
};

TEST(PDFViewTest, RequestedScaleIsClampedToTheLimitsThatAreSet) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // A limit of zero or below counts as unset, so {0.5, -3} keeps only the floor and {-1, 2} keeps
  // only the ceiling. Equal limits pin the scale. A request that is not a positive finite number
  // is ignored.
  const std::vector<ClampCase> cases = {
      {0, 0, 3, 3},         {0, 0, 0.1, 0.1},     {0.5, 2, 3, 2},    {0.5, 2, 0.1, 0.5},
      {0.5, 2, 1.5, 1.5},   {-1, 2, 3, 2},        {-1, 2, 0.01, 0.01}, {0.5, 0, 100, 100},
      {0.5, -3, 0.2, 0.5},  {1.25, 1.25, 4, 1.25}, {1.25, 1.25, 0.3, 1.25},
      // Never above the view's own ceiling, whatever the limits.
      {0, 0, 1e9, PDFView::largestScaleFactor}, {0, 500, 300, PDFView::largestScaleFactor},
      // Not a scale at all: the view keeps the one it had (1).
      {0, 0, 0, 1},         {0, 0, -2, 1},        {0, 0, nan, 1},    {0, 0, infinity, 1},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "limits " << c.min << ".." << c.max << ", asked " << c.requested);
    auto view = PDFView::create(ui::Rect(0, 0, 100, 100));
    view->setMinScaleFactor(c.min);
    view->setMaxScaleFactor(c.max);
    view->setScaleFactor(c.requested);
    EXPECT_DOUBLE_EQ(view->scaleFactor(), c.expected);
    // The limits read back exactly as set, negative ones included.
    EXPECT_EQ(view->minScaleFactor(), c.min);
    EXPECT_EQ(view->maxScaleFactor(), c.max);
  }
}

// A new ceiling leaves the present scale of 4 alone, and the next request, 3, is pulled down to 2.
TEST(PDFViewTest, LimitsSetAfterwardsApplyFromTheNextRequest) {
  auto view = PDFView::create(ui::Rect(0, 0, 100, 100));
  view->setScaleFactor(4);
  view->setMaxScaleFactor(2);
  EXPECT_EQ(view->scaleFactor(), 4);
  view->setScaleFactor(3);
  EXPECT_EQ(view->scaleFactor(), 2);
}

// With auto-scaling on, the scale follows the fit: 300 / 150 = 2, then 450 / 150 = 3 after the
// resize. Once it is off, a narrower frame keeps 3.
TEST(PDFViewTest, AutoScalesKeepsTheFitScaleAsTheViewChanges) {
  auto view = PDFView::create(ui::Rect(0, 0, 300, 300));
  view->setDocument(makeDocument({pageWith(150, 150)}));
  view->setAutoScales(true);
  EXPECT_EQ(view->scaleFactor(), 2);
  view->setFrame(ui::Rect(0, 0, 450, 300));
  view->layoutIfNeeded();
  EXPECT_EQ(view->scaleFactor(), 3);
  view->setAutoScales(false);
  view->setFrame(ui::Rect(0, 0, 150, 300));
  view->layoutIfNeeded();
  EXPECT_EQ(view->scaleFactor(), 3);
}

// Five pages of one width, each a different colour edge to edge, so that
// what is at the top of the view tells which page is there.
std::vector<PageSpec> colouredPages(const std::vector<Pixel>& colours, double width, double height) {
  std::vector<PageSpec> pages;
  for (const Pixel& colour : colours) pages.push_back(pageWith(width, height, {{colour, 0, 0, width, height}}));
  return pages;
}

TEST(PDFViewTest, GoToPagePutsThePageTopAtTheViewTop) {
  const std::vector<Pixel> colours = {red, green, blue, Pixel{255, 255, 0, 255}, Pixel{0, 255, 255, 255}};
  auto document = makeDocument(colouredPages(colours, 200, 300));
  auto view = PDFView::create(ui::Rect(0, 0, 200, 400));
  view->setDocument(document);
  // The 200-point pages fill the 200-point view, so the fit scale here is 1.
  view->setScaleFactor(view->scaleFactorForSizeToFit());
  EXPECT_EQ(view->currentPage(), document->pageAtIndex(0));
  EXPECT_EQ(render(*view).pixel(100, 0), red);

  view->goToPage(document->pageAtIndex(2));
  EXPECT_EQ(view->currentPage(), document->pageAtIndex(2));
  auto picture = render(*view);
  EXPECT_EQ(picture.pixel(100, 0), blue);
  EXPECT_EQ(picture.pixel(100, 299), blue);
  EXPECT_NE(picture.pixel(100, 300), blue) << "the page ends 300 points down";
  // Page 2 starts after two pages and two gaps.
  EXPECT_EQ(scrollViewOf(*view)->contentOffset().y, 2 * (300 + gap));

  // At another scale too.
  view->setScaleFactor(0.5);
  view->goToPage(document->pageAtIndex(1));
  picture = render(*view);
  // At scale 0.5 the 300-point page is 150 pixels high, rows 0..149.
  EXPECT_EQ(picture.pixel(50, 0), green);
  EXPECT_EQ(picture.pixel(50, 149), green);

  // The last page cannot scroll higher than the end of the document.
  view->setScaleFactor(1);
  view->goToPage(document->pageAtIndex(4));
  EXPECT_EQ(view->currentPage(), document->pageAtIndex(4));
  picture = render(*view);
  // The content ends 5 × 300 + 4 gaps down, so the offset stops one view height short of that and
  // the last page's bottom lands on row 399 instead of its top on row 0.
  EXPECT_EQ(picture.pixel(100, 399), (Pixel{0, 255, 255, 255}));
}

TEST(PDFViewTest, GoToPageRunningHorizontallyPutsThePageLeftEdgeAtTheViewLeft) {
  auto document = makeDocument(colouredPages({red, green, blue, red}, 300, 200));
  // No scale is set, so the view keeps its starting scale of 1 and page 1 covers columns 0..299.
  auto view = PDFView::create(ui::Rect(0, 0, 400, 200));
  view->setDisplayDirection(PDFDisplayDirection::Horizontal);
  view->setDocument(document);
  view->goToPage(document->pageAtIndex(1));
  auto picture = render(*view);
  EXPECT_EQ(picture.pixel(0, 100), green);
  EXPECT_EQ(picture.pixel(299, 100), green);
  EXPECT_EQ(scrollViewOf(*view)->contentOffset().x, 300 + gap);
}

// A page from another document or a null page leaves the current page and the offset as they were.
TEST(PDFViewTest, GoToPageIgnoresPagesOfOtherDocuments) {
  auto shown = makeDocument(colouredPages({red, green}, 100, 100));
  auto other = makeDocument(colouredPages({blue, blue}, 100, 100));
  auto view = PDFView::create(ui::Rect(0, 0, 100, 100));
  view->goToPage(other->pageAtIndex(1));  // no document yet
  EXPECT_FALSE(view->currentPage());
  view->setDocument(shown);
  view->goToPage(other->pageAtIndex(1));
  view->goToPage(nullptr);
  EXPECT_EQ(view->currentPage(), shown->pageAtIndex(0));
  EXPECT_EQ(scrollViewOf(*view)->contentOffset().y, 0);
}

TEST(PDFViewTest, SinglePageModesShowOnlyTheCurrentPageOrPair) {
  auto document = makeDocument({pageWith(100, 100), pageWith(200, 300), pageWith(50, 60)});
  auto view = PDFView::create(ui::Rect(0, 0, 1000, 1000));
  view->setDisplayMode(PDFDisplayMode::SinglePage);
  view->setDocument(document);
  auto scroll = scrollViewOf(*view);
  // In SinglePage mode the content is only the current page, at scale 1: page 0 is 100 high, page
  // 1 is 300.
  EXPECT_EQ(scroll->contentSize().height, 100);
  view->goToPage(document->pageAtIndex(1));
  EXPECT_EQ(scroll->contentSize().height, 300);
  view->setDisplayMode(PDFDisplayMode::TwoUp);  // pages 0 and 1 side by side
  // Two-up shows pages 0 and 1 together, so the taller one, 300, sets the height. Page 2 has no
  // partner and stands alone at 60.
  EXPECT_EQ(scroll->contentSize().height, 300);
  view->goToPage(document->pageAtIndex(2));  // page 2 alone
  EXPECT_EQ(scroll->contentSize().height, 60);

  // Numbers that name no mode or direction change nothing.
  view->setDisplayMode(static_cast<PDFDisplayMode>(4));
  view->setDisplayDirection(static_cast<PDFDisplayDirection>(-1));
  EXPECT_EQ(view->displayMode(), PDFDisplayMode::TwoUp);
  EXPECT_EQ(view->displayDirection(), PDFDisplayDirection::Vertical);
  EXPECT_EQ(scroll->contentSize().height, 60);
}

TEST(PDFViewTest, SetDocumentReplacesTheDocumentShown) {
  auto first = makeDocument(colouredPages({red, red, red}, 100, 100));
  auto second = makeDocument(colouredPages({green}, 100, 100));
  auto view = PDFView::create(ui::Rect(0, 0, 100, 100));
  view->setDocument(first);
  view->goToPage(first->pageAtIndex(2));
  view->setCurrentSelection(std::make_shared<pdfkit::PDFSelection>(first->pageAtIndex(2), ui::Rect(0, 0, 10, 10)));

  // A new document resets the current page to its first page, drops the selection and scrolls back
  // to the top.
  view->setDocument(second);
  EXPECT_EQ(view->document(), second);
  EXPECT_EQ(view->currentPage(), second->pageAtIndex(0));
  EXPECT_FALSE(view->currentSelection());
  EXPECT_EQ(scrollViewOf(*view)->contentOffset().y, 0);
  EXPECT_EQ(render(*view).pixel(50, 50), green);

  view->setDocument(nullptr);
  EXPECT_FALSE(view->currentPage());
  EXPECT_EQ(view->scaleFactorForSizeToFit(), 0);
}

// The block sits at known page points; at the fit scale it must appear at
// those points times the scale, the paper around it white, and the view's
// background below the page.
TEST(PDFViewTest, RenderedViewShowsThePageAtTheFitScale) {
  // Two 400-wide pages in a 200-wide view give a fit scale of 0.5.
  auto document = makeDocument({pageWith(400, 300, {{red, 40, 20, 80, 80}, {blue, 300, 200, 60, 60}}),
                                pageWith(400, 300, {{green, 0, 0, 400, 300}})});
  auto view = PDFView::create(ui::Rect(0, 0, 200, 400));
  view->setDocument(document);
  view->setScaleFactor(view->scaleFactorForSizeToFit());
  ASSERT_EQ(view->scaleFactor(), 0.5);
  auto picture = render(*view);
  // A copy of the picture is written as a PNG under VELMO_BINARY_DIR; the checks below do not read
  // it.
  picture.writePNG(std::filesystem::path(VELMO_BINARY_DIR) / "pdfkit-rendered-page.png");

  EXPECT_EQ(picture.pixel(40, 30), red);     // block at (40..120, 20..100) / 2
  // Near the corners of the red block, which is scaled to columns 20..60 and rows 10..50.
  EXPECT_EQ(picture.pixel(21, 11), red);
  EXPECT_EQ(picture.pixel(59, 49), red);
  // The blue block, scaled to columns 150..180 and rows 100..130.
  EXPECT_EQ(picture.pixel(165, 115), blue);  // (300..360, 200..260) / 2
  EXPECT_EQ(picture.pixel(100, 30), white);  // paper between them
  EXPECT_EQ(picture.pixel(10, 140), white);
  // The second page starts one scaled gap below the first.
  EXPECT_EQ(picture.pixel(100, 150 + static_cast<int>(gap / 2) + 2), green);
  // Row 151 lies in the gap, so it is neither page nor paper.
  EXPECT_NE(picture.pixel(100, 151), green);
  EXPECT_NE(picture.pixel(100, 151), white) << "the view's background shows between pages";
}

// What the view draws, tile by tile and from its cache, is the page as
// drawn straight into one picture.
TEST(PDFViewTest, TiledDrawingMatchesTheWholePageDrawnAtOnce) {
  std::vector<Block> blocks;
  for (int i = 0; i < 12; ++i) {
    const Pixel colour{static_cast<std::uint8_t>(20 * i), static_cast<std::uint8_t>(255 - 20 * i), 128, 255};
    // Twelve 90 × 70 blocks, each 37 points right and 50 down from the last, with colours stepping
    // so that neighbours differ.
    blocks.push_back({colour, 37.0 * i, 50.0 * i + 3, 90, 70});  // across tile edges at every scale used
  }
  auto document = makeDocument({pageWith(600, 700, blocks)});
  // A view of odd size, so tiles do not line up with its edges.
  auto view = PDFView::create(ui::Rect(0, 0, 333, 277));
  // The scroll indicators would be drawn over the pages.
  scrollViewOf(*view)->setShowsHorizontalScrollIndicator(false);
  scrollViewOf(*view)->setShowsVerticalScrollIndicator(false);

  for (double scale : {1.0, 1.5, 0.75}) {
    SCOPED_TRACE(scale);
    // The same document is set again for each scale.
    view->setDocument(document);
    view->setScaleFactor(scale);
    // The repeated offset comes back to tiles already drawn, so that picture checks the view's
    // cache.
    for (ui::Point offset : {ui::Point{0, 0}, ui::Point{200, 300}, ui::Point{130, 401}, ui::Point{200, 300}}) {
      SCOPED_TRACE(testing::Message() << offset);
      scrollViewOf(*view)->setContentOffset(offset);
      auto picture = render(*view);
      // The view may pull an offset back within range, so the expected picture must use the offset
      // it actually kept.
      offset = scrollViewOf(*view)->contentOffset();  // as the view kept it within range

      auto expected = ui::Bitmap::create(ui::Size{333, 277});
      cairo_t* cr = cairo_create(expected.surface());
      // Offset first and scale second, so the whole page is drawn as the view would place it.
      cairo_translate(cr, -offset.x, -offset.y);
      cairo_scale(cr, scale, scale);
      document->pageAtIndex(0)->draw(cr);
      cairo_destroy(cr);
      cairo_surface_flush(expected.surface());

      int wrong = 0;
      // The page's right and bottom edges in view pixels. The view's background beyond them is not
      // compared.
      const double pageRight = 600 * scale - offset.x;
      const double pageBottom = 700 * scale - offset.y;
      // Every third pixel in each direction is sampled.
      for (int y = 0; y < 277; y += 3) {
        for (int x = 0; x < 333; x += 3) {
          if (x >= pageRight - 1 || y >= pageBottom - 1) continue;  // the page's last, partial pixel
          if (picture.pixel(x, y) != expected.pixel(x, y)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// The largest page at the largest scale, scrolled far in: only the visible
// part is rendered, and the arithmetic stays in range.
TEST(PDFViewTest, LargestPageAtLargestScaleDrawsTheVisiblePart) {
  // A red block fills the page's last 400 points, from 14000 to 14400 on both axes.
  auto document = makeDocument({pageWith(14400, 14400, {{red, 14000, 14000, 400, 400}})});
  auto view = PDFView::create(ui::Rect(0, 0, 300, 200));
  view->setDocument(document);
  view->setScaleFactor(1e9);
  ASSERT_EQ(view->scaleFactor(), PDFView::largestScaleFactor);
  const double scale = PDFView::largestScaleFactor;
  // Scrolled so the view's top left is page point (14200, 14200). View pixel (150, 100) lies only
  // 150 / scale and 100 / scale points further in, still inside the red block.
  scrollViewOf(*view)->setContentOffset(ui::Point{14200 * scale, 14200 * scale});
  auto picture = render(*view);
  // The view keeps this offset as asked.
  EXPECT_EQ(scrollViewOf(*view)->contentOffset(), (ui::Point{14200 * scale, 14200 * scale}));
  EXPECT_EQ(picture.pixel(150, 100), red);
  // Now the view sits near page x 100, far from the block, on paper.
  scrollViewOf(*view)->setContentOffset(ui::Point{100 * scale, 14200 * scale});
  EXPECT_EQ(render(*view).pixel(150, 100), white);
}

TEST(PDFViewTest, CanPerformActionAnswers) {
  auto document = makeDocument({pageWith(100, 100)});
  auto other = makeDocument({pageWith(100, 100)});
  auto view = PDFView::create(ui::Rect(0, 0, 100, 100));
  // Any shared object can serve as a sender. The empty Sender and a null sender are answered the
  // same way.
  const ui::Sender sender = std::make_shared<int>(1);
  const auto custom = ui::Action::named("pdfViewTestCommand:");

  for (const ui::Sender& s : {ui::Sender(), sender}) {
    // With no document, none of the three actions is possible, whatever the sender.
    EXPECT_FALSE(view->canPerformAction(ui::Action::copy(), s));
    EXPECT_FALSE(view->canPerformAction(ui::Action::select(), s));
    EXPECT_FALSE(view->canPerformAction(ui::Action::selectAll(), s));
  }
  view->setDocument(document);
  // Copy needs a selection, while select and select-all need only a document.
  EXPECT_FALSE(view->canPerformAction(ui::Action::copy(), sender));
  EXPECT_TRUE(view->canPerformAction(ui::Action::select(), sender));
  EXPECT_TRUE(view->canPerformAction(ui::Action::selectAll(), nullptr));

  // A selection on a page of another document is not taken.
  view->setCurrentSelection(std::make_shared<pdfkit::PDFSelection>(other->pageAtIndex(0), ui::Rect(0, 0, 5, 5)));
  EXPECT_FALSE(view->currentSelection());
  view->setCurrentSelection(std::make_shared<pdfkit::PDFSelection>(document->pageAtIndex(0), ui::Rect(0, 0, 5, 5)));
  EXPECT_TRUE(view->currentSelection());
  EXPECT_TRUE(view->canPerformAction(ui::Action::copy(), sender));
  view->clearSelection();
  EXPECT_FALSE(view->currentSelection());
  EXPECT_FALSE(view->canPerformAction(ui::Action::copy(), sender));
  // A second clear is harmless.
  view->clearSelection();  // nothing selected: nothing happens

  // Anything else is the base responder's: true only for what it implements.
  EXPECT_FALSE(view->canPerformAction(ui::Action::cut(), sender));
  EXPECT_FALSE(view->canPerformAction(custom, sender));
  // Once a handler is set for the custom action, the base responder answers true for it.
  view->setActionHandler(custom, [](const ui::Sender&) {});
  EXPECT_TRUE(view->canPerformAction(custom, sender));
}

TEST(PDFViewTest, SelectionIsDrawnOverThePage) {
  auto document = makeDocument({pageWith(100, 100)});
  auto view = PDFView::create(ui::Rect(0, 0, 100, 100));
  view->setDocument(document);
  EXPECT_EQ(render(*view).pixel(30, 30), white);
  // At scale 1 the selection covers view pixels 20..50, so (30, 30) is tinted and (60, 60) stays
  // white.
  view->setCurrentSelection(std::make_shared<pdfkit::PDFSelection>(document->pageAtIndex(0), ui::Rect(20, 20, 30, 30)));
  auto picture = render(*view);
  EXPECT_NE(picture.pixel(30, 30), white);
  EXPECT_EQ(picture.pixel(60, 60), white);
  view->clearSelection();
  // Clearing the selection brings back plain paper.
  EXPECT_EQ(render(*view).pixel(30, 30), white);
}

}  // namespace
