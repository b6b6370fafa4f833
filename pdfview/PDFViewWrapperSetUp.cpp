// Construction and layout of the wrapper: the PDF view edge to edge, the
// indicator centred above it.

#include "pdfview/PDFViewWrapper.h"
#include "platform/dispatch/Thread.h"
#include "platform/pdfkit/PDFDocument.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ScrollView.h"

std::shared_ptr<PDFViewWrapper> PDFViewWrapper::create(const ui::Rect& frame) {
  auto wrapper = std::make_shared<PDFViewWrapper>(frame);
  wrapper->setUp();
  return wrapper;
}

// The fields take their initial values (PDFViewWrapperFields) before the
// view initialises with the frame.
PDFViewWrapper::PDFViewWrapper(const ui::Rect& frame) : PDFViewWrapperFields(), View(frame) {}

PDFViewWrapper::~PDFViewWrapper() = default;

void PDFViewWrapper::setUp() {
  VELMO_ASSERT_MAIN_THREAD();
  setUpPDFView();
  setUpLoadingIndicator();
}

void PDFViewWrapper::setUpPDFView() {
  VELMO_ASSERT_MAIN_THREAD();
  pdfView_ = CustomPDFView::create(bounds());
  pdfView_->setAutoScales(false);
  pdfView_->setDisplayMode(pdfkit::PDFDisplayMode::SinglePageContinuous);
  pdfView_->setDisplayDirection(pdfkit::PDFDisplayDirection::Vertical);
  // Both limits take the fit scale of this moment (no document yet); no
  // later step sets them again.
  pdfView_->setMinScaleFactor(pdfView_->scaleFactorForSizeToFit());
  pdfView_->setMaxScaleFactor(pdfView_->scaleFactorForSizeToFit());
  pdfView_->setAutoresizingMask(ui::AutoresizingMask::flexibleWidth | ui::AutoresizingMask::flexibleHeight);
  // Only the first direct scroll-view child loses its indicators.
  for (const auto& subview : pdfView_->subviews()) {
    if (auto scrollView = std::dynamic_pointer_cast<ui::ScrollView>(subview)) {
      scrollView->setShowsHorizontalScrollIndicator(false);
      scrollView->setShowsVerticalScrollIndicator(false);
      break;
    }
  }
  addSubview(pdfView_);
  pdfView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  ui::LayoutConstraint::activateConstraints({
      pdfView_->leadingAnchor().constraintEqualToAnchor(leadingAnchor()),
      pdfView_->trailingAnchor().constraintEqualToAnchor(trailingAnchor()),
      pdfView_->topAnchor().constraintEqualToAnchor(topAnchor()),
      pdfView_->bottomAnchor().constraintEqualToAnchor(bottomAnchor()),
  });
  applyTextSelectionSettings();
}

void PDFViewWrapper::setUpLoadingIndicator() {
  VELMO_ASSERT_MAIN_THREAD();
  loadingIndicator_ = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::large);
  // The wrapper's own center, in its superview's coordinates; the
  // constraints below decide from the next layout pass on.
  loadingIndicator_->setCenter(center());
  loadingIndicator_->setHidesWhenStopped(true);
  addSubview(loadingIndicator_);
  loadingIndicator_->setTranslatesAutoresizingMaskIntoConstraints(false);
  ui::LayoutConstraint::activateConstraints({
      loadingIndicator_->centerXAnchor().constraintEqualToAnchor(centerXAnchor()),
      loadingIndicator_->centerYAnchor().constraintEqualToAnchor(centerYAnchor()),
  });
}

void PDFViewWrapper::layoutSubviews() {
  VELMO_ASSERT_MAIN_THREAD();
  View::layoutSubviews();
  pdfView_->setFrame(bounds());
  if (pdfView_->document()) pdfView_->setScaleFactor(pdfView_->scaleFactorForSizeToFit());
}
