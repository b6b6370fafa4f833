#pragma once

#include <memory>

#include "platform/pdfkit/PDFView.h"

// The two restriction flags of CustomPDFView. They live in a base class of
// their own, listed before PDFView, because bases are initialised in order:
// so the flags hold their initial values before PDFView initialises.
class CustomPDFViewFlags {
 protected:
  CustomPDFViewFlags() : textSelectionEnabled_(true), copyOptionOnMenuHid_(false) {}

  bool textSelectionEnabled_;
  bool copyOptionOnMenuHid_;
};

// The PDF view inside the viewer: a PDFView that can refuse every action
// and drop the selection (text selection forbidden), or refuse copy:,
// select: and selectAll: (copy option hidden). Registered with the class
// registry of views as "VelmoApp.CustomPDFView". Main thread only.
//
// Made from a frame only: the platform has no archive format, so there is
// no initialiser from a decoder.
class CustomPDFView : private CustomPDFViewFlags, public pdfkit::PDFView {
 public:
  // initWithFrame:
  static std::shared_ptr<CustomPDFView> create(const ui::Rect& frame = ui::Rect::zero());
  explicit CustomPDFView(const ui::Rect& frame);

  // Plain stored values: a write changes nothing else and counts from the
  // next action question. True and false to begin with.
  virtual bool textSelectionEnabled() const;
  virtual void setTextSelectionEnabled(bool enabled);
  virtual bool copyOptionOnMenuHid() const;
  virtual void setCopyOptionOnMenuHid(bool hid);

  // The action filter: with text selection forbidden, drops the selection
  // and answers false to everything; with the copy option hidden, answers
  // false to copy:, select: and selectAll:; otherwise answers as PDFView
  // does for the same action and sender.
  bool canPerformAction(ui::Action action, const ui::Sender& sender) override;
};
