#pragma once

// Drives a PDF view the way a person does: the view fills a window, and
// presses, drags, wheels and keys go in at the window's input entry point.
// Documents with text at known places come from PdfBuilder.

#include <memory>
#include <string>
#include <vector>

#include "platform/pdfkit/PDFDocument.h"
#include "platform/pdfkit/PDFView.h"
#include "platform/ui/Event.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/pdfkit/support/PdfBuilder.h"

namespace pdftest {

// A line of Helvetica 12 whose glyph boxes run from about `top` to
// `top` + 14 points below the page's top edge, from x = 20.
struct TextLine {
  std::string text;
  double top;
};

// A page of `width` x `height` points showing `lines`.
inline PageSpec textPage(const std::vector<TextLine>& lines, double width = 300, double height = 200) {
  PageSpec page;
  page.width = width;
  page.height = height;
  // Helvetica's ascent is about 0.72 of its size: the baseline sits 11
  // points below the top of the glyph boxes poppler gives.
  for (const auto& line : lines) page.content += showText(line.text, 12, 20, height - line.top - 11);
  return page;
}

inline std::shared_ptr<pdfkit::PDFDocument> openDocument(const DocumentSpec& spec) {
  TempDir dir;
  writeFile(dir / "text.pdf", buildPdf(spec));
  return pdfkit::PDFDocument::createWithFile(dir / "text.pdf");
}

// A window of `size` whose root view is `view`.
class WindowDriver {
 public:
  WindowDriver(const std::shared_ptr<ui::View>& view, ui::Size size)
      : window_(ui::Window::create(ui::Rect(ui::Point{0, 0}, size))) {
    auto controller = ui::ViewController::create();
    controller->setView(view);
    window_->setRootViewController(controller);
    window_->layoutIfNeeded();
  }

  const std::shared_ptr<ui::Window>& window() const { return window_; }

  void drag(ui::Point from, ui::Point to) {
    window_->sendEvent(ui::Event::pointer(ui::Event::Type::pointerDown, from));
    window_->sendEvent(ui::Event::pointer(ui::Event::Type::pointerDragged, ui::Point{(from.x + to.x) / 2, (from.y + to.y) / 2}));
    window_->sendEvent(ui::Event::pointer(ui::Event::Type::pointerDragged, to));
    window_->sendEvent(ui::Event::pointer(ui::Event::Type::pointerUp, to));
  }
  void click(ui::Point at, int clickCount = 1) {
    window_->sendEvent(ui::Event::pointer(ui::Event::Type::pointerDown, at, clickCount));
    window_->sendEvent(ui::Event::pointer(ui::Event::Type::pointerUp, at, clickCount));
  }
  void wheel(ui::Point at, double deltaY) { window_->sendEvent(ui::Event::wheel(at, 0, deltaY)); }
  void control(char32_t key) { window_->sendEvent(ui::Event::key(key, ui::Event::control)); }

 private:
  std::shared_ptr<ui::Window> window_;
};

}  // namespace pdftest
