#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace ui {

// A display screen. Its size comes from the VELMO_SCREEN setting:
// "WIDTHxHEIGHT" in points (default 1280x800), or "none" for no screen.
// Immutable; any thread.
class Screen {
 public:
  static constexpr Size defaultSize{1280, 800};
  // A side beyond this would make a picture of over a gigabyte.
  static constexpr int kLargestSide = 16384;

  explicit Screen(Size size) : size_(size) {}
  static std::shared_ptr<const Screen> create(Size size) { return std::make_shared<const Screen>(size); }

  // The main screen, or null when there is none. Read from VELMO_SCREEN on
  // first use (a value it does not accept is reported then, on standard
  // error), unless a MainScreenOverride is in place.
  static std::shared_ptr<const Screen> mainScreen();
  // What a VELMO_SCREEN value gives: "WIDTHxHEIGHT", each side a whole
  // number from 1 to kLargestSide in plain digits, or "none" for no screen
  // (null). Unset (null) gives the default size; anything else gives the
  // default size and the line that says what was wrong.
  struct Setting {
    std::shared_ptr<const Screen> screen;
    std::optional<std::string> problem;
  };
  static Setting fromSetting(const char* value);

  // Origin 0, 0 and the screen's size.
  Rect bounds() const { return Rect(Point{}, size_); }

  // Puts `screen` (null: no screen) in place of the main screen while it
  // lives, for tests; overrides nest. Main thread.
  class MainScreenOverride {
   public:
    explicit MainScreenOverride(std::shared_ptr<const Screen> screen);
    ~MainScreenOverride();
    MainScreenOverride(const MainScreenOverride&) = delete;
    MainScreenOverride& operator=(const MainScreenOverride&) = delete;

   private:
    friend class Screen;
    std::shared_ptr<const Screen> screen_;
    const MainScreenOverride* previous_;
  };

 private:
  Size size_;
};

}  // namespace ui
