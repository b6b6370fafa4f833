#include "platform/ui/Screen.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace ui {
namespace {

std::atomic<const Screen::MainScreenOverride*> currentOverride{nullptr};

std::optional<double> parseSide(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value > 0)) return std::nullopt;
  return value;
}

}  // namespace

std::shared_ptr<const Screen> Screen::fromSetting(const char* value) {
  if (!value) return create(defaultSize);
  std::string_view text(value);
  if (text == "none") return nullptr;
  auto x = text.find('x');
  if (x == std::string_view::npos) return create(defaultSize);
  auto width = parseSide(text.substr(0, x));
  auto height = parseSide(text.substr(x + 1));
  if (!width || !height) return create(defaultSize);
  return create(Size{*width, *height});
}

std::shared_ptr<const Screen> Screen::mainScreen() {
  // The environment is read once: a screen does not change size under us.
  static const auto* fromEnvironment = new std::shared_ptr<const Screen>(fromSetting(std::getenv("VELMO_SCREEN")));
  if (auto* active = currentOverride.load()) return active->screen_;
  return *fromEnvironment;
}

Screen::MainScreenOverride::MainScreenOverride(std::shared_ptr<const Screen> screen)
    : screen_(std::move(screen)), previous_(currentOverride.load()) {
  currentOverride.store(this);
}

Screen::MainScreenOverride::~MainScreenOverride() { currentOverride.store(previous_); }

}  // namespace ui
