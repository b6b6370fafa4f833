// The wrapper's construction over the stand-in PDF view
// (filter/base/platform/pdfkit/PDFView.h), whose display settings start
// elsewhere than where the wrapper puts them and which has more than one
// scroll-view child: every setting the wrapper makes, and every one it must
// leave alone, shows.

#include <gtest/gtest.h>

#include "pdfview/PDFViewWrapper.h"
#include "platform/ui/ScrollView.h"

namespace {

std::shared_ptr<ui::ScrollView> scrollView(const std::shared_ptr<ui::View>& view) {
  return std::dynamic_pointer_cast<ui::ScrollView>(view);
}

TEST(PDFViewWrapperSetUpTest, SetsThePDFViewsDisplayAndTheFirstScrollViewsIndicators) {
  auto wrapper = PDFViewWrapper::create(ui::Rect(0, 0, 300, 200));
  const auto& pdfView = *wrapper->pdfView();
  EXPECT_FALSE(pdfView.autoScales());
  EXPECT_EQ(pdfView.displayMode(), pdfkit::PDFDisplayMode::SinglePageContinuous);
  EXPECT_EQ(pdfView.displayDirection(), pdfkit::PDFDisplayDirection::Vertical);
  // Both limits are the fit scale the view reported at construction.
  EXPECT_EQ(pdfView.minScaleFactor(), pdfView.fitScale);
  EXPECT_EQ(pdfView.maxScaleFactor(), pdfView.fitScale);
  EXPECT_EQ(pdfView.autoresizingMask(), 18u);

  // Only the first direct scroll-view child loses its indicators: not the
  // one deeper down before it, not the one after it.
  const auto& children = pdfView.subviews();
  ASSERT_EQ(children.size(), 3u);
  ASSERT_EQ(children[0]->subviews().size(), 1u);
  const auto deeper = scrollView(children[0]->subviews()[0]);
  const auto first = scrollView(children[1]);
  const auto second = scrollView(children[2]);
  ASSERT_TRUE(deeper && first && second);
  EXPECT_FALSE(first->showsHorizontalScrollIndicator());
  EXPECT_FALSE(first->showsVerticalScrollIndicator());
  for (const auto& untouched : {deeper, second}) {
    EXPECT_TRUE(untouched->showsHorizontalScrollIndicator());
    EXPECT_TRUE(untouched->showsVerticalScrollIndicator());
  }
}

}  // namespace
