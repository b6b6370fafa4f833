#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ui {

// Where copy: puts text. The general clipboard is an in-process one until
// a window system provides its own. Main thread only.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The text on the clipboard, or nothing when it holds none.
  virtual std::optional<std::string> text() const = 0;
  // Puts `text` on the clipboard; false when the clipboard refused it.
  virtual bool setText(const std::string& text) = 0;

  // The clipboard that copy: uses.
  static Clipboard& general();
  // Replaces the general clipboard (a window system's); null puts a fresh
  // in-process one back.
  static void setGeneral(std::shared_ptr<Clipboard> clipboard);
};

// A clipboard held in this process.
class InProcessClipboard : public Clipboard {
 public:
  std::optional<std::string> text() const override { return text_; }
  bool setText(const std::string& text) override {
    text_ = text;
    return true;
  }

 private:
  std::optional<std::string> text_;
};

}  // namespace ui
