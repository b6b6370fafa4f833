#pragma once

// Stand-in for pdfkit::PDFView in the tests built over it (filter/) only: it
// records every action question that reaches it and every clearSelection,
// and answers as the test tells it. It has the members CustomPDFView and
// the wrapper use, nothing more.
//
// Its display settings start from values other than the ones the wrapper
// sets, and it has more than one scroll-view child, so that a setting the
// wrapper leaves out shows (the real view's defaults happen to equal them).

#include <memory>
#include <vector>

#include "platform/pdfkit/PDFDisplay.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace pdfkit {

class PDFDocument;
class PDFPage;

class PDFView : public ui::View {
 public:
  struct Question {
    ui::Action action;
    ui::Sender sender;
  };

  explicit PDFView(const ui::Rect& frame) : View(frame) {}

  bool canPerformAction(ui::Action action, const ui::Sender& sender) override {
    questions.push_back({action, sender});
    return answer;
  }
  virtual void clearSelection() { ++clearSelectionCalls; }

  bool autoScales() const { return autoScales_; }
  void setAutoScales(bool autoScales) { autoScales_ = autoScales; }
  PDFDisplayMode displayMode() const { return displayMode_; }
  void setDisplayMode(PDFDisplayMode mode) { displayMode_ = mode; }
  PDFDisplayDirection displayDirection() const { return displayDirection_; }
  void setDisplayDirection(PDFDisplayDirection direction) { displayDirection_ = direction; }
  double scaleFactor() const { return scaleFactor_; }
  void setScaleFactor(double scale) { scaleFactor_ = scale; }
  double minScaleFactor() const { return minScaleFactor_; }
  void setMinScaleFactor(double scale) { minScaleFactor_ = scale; }
  double maxScaleFactor() const { return maxScaleFactor_; }
  void setMaxScaleFactor(double scale) { maxScaleFactor_ = scale; }
  double scaleFactorForSizeToFit() const { return fitScale; }

  const std::shared_ptr<PDFDocument>& document() const { return document_; }
  void setDocument(std::shared_ptr<PDFDocument> document) { document_ = std::move(document); }
  void goToPage(const std::shared_ptr<PDFPage>& page) { pagesGoneTo.push_back(page); }

  std::vector<Question> questions;
  bool answer = true;
  int clearSelectionCalls = 0;
  int setUpSubviewsCalls = 0;
  // What scaleFactorForSizeToFit answers, document or not.
  double fitScale = 0.75;
  std::vector<std::shared_ptr<PDFPage>> pagesGoneTo;

 protected:
  // A plain view holding a scroll view (deeper down), then two scroll views.
  void setUpSubviews() {
    ++setUpSubviewsCalls;
    auto plain = ui::View::create();
    plain->addSubview(ui::ScrollView::create());
    addSubview(plain);
    addSubview(ui::ScrollView::create());
    addSubview(ui::ScrollView::create());
  }

 private:
  bool autoScales_ = true;
  PDFDisplayMode displayMode_ = PDFDisplayMode::TwoUp;
  PDFDisplayDirection displayDirection_ = PDFDisplayDirection::Horizontal;
  double scaleFactor_ = 1;
  double minScaleFactor_ = 0.25;
  double maxScaleFactor_ = 4;
  std::shared_ptr<PDFDocument> document_;
};

}  // namespace pdfkit
