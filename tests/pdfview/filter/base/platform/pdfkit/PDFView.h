#pragma once

// Stand-in for pdfkit::PDFView in the filter test only: it records every
// action question that reaches it and every clearSelection, and answers as
// the test tells it. It has the members CustomPDFView uses, nothing more.

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace pdfkit {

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

  std::vector<Question> questions;
  bool answer = true;
  int clearSelectionCalls = 0;
  int setUpSubviewsCalls = 0;

 protected:
  void setUpSubviews() { ++setUpSubviewsCalls; }
};

}  // namespace pdfkit
