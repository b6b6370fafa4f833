/*
 * Implements CustomPDFView's two stored restriction flags and its action filter, which consults
 * them on each canPerformAction question before deferring to PDFView.
 */
#include "pdfview/CustomPDFView.h"

#include "platform/dispatch/Thread.h"
#include "platform/foundation/ClassRegistry.h"

namespace {
// Makes the class known to the view class registry under this name while the program loads.
const foundation::ClassRegistration<ui::View, CustomPDFView> registration{"VelmoApp.CustomPDFView"};
}  // namespace

std::shared_ptr<CustomPDFView> CustomPDFView::create(const ui::Rect& frame) {
  auto view = std::make_shared<CustomPDFView>(frame);
  view->setUpSubviews();
  return view;
}

CustomPDFView::CustomPDFView(const ui::Rect& frame) : CustomPDFViewFlags(), PDFView(frame) {}

bool CustomPDFView::textSelectionEnabled() const {
  VELMO_ASSERT_MAIN_THREAD();
  return textSelectionEnabled_;
}

void CustomPDFView::setTextSelectionEnabled(bool enabled) {
  VELMO_ASSERT_MAIN_THREAD();
  textSelectionEnabled_ = enabled;
}

bool CustomPDFView::copyOptionOnMenuHid() const {
  VELMO_ASSERT_MAIN_THREAD();
  return copyOptionOnMenuHid_;
}

void CustomPDFView::setCopyOptionOnMenuHid(bool hid) {
  VELMO_ASSERT_MAIN_THREAD();
  copyOptionOnMenuHid_ = hid;
}

bool CustomPDFView::canPerformAction(ui::Action action, const ui::Sender& sender) {
  VELMO_ASSERT_MAIN_THREAD();
  // Checked before the copy flag, so with both flags set even an unrelated action is refused and
  // the selection is dropped.
  if (!textSelectionEnabled()) {
    // Every question drops the selection, whether or not there is one.
    clearSelection();
    return false;
  }
  if (copyOptionOnMenuHid()) {
    if (action == ui::Action::copy() || action == ui::Action::select() || action == ui::Action::selectAll()) {
      return false;
    }
  }
  // Reached only with selection allowed; with the copy option hidden, only the three listed
  // actions were refused above.
  return PDFView::canPerformAction(action, sender);
}
