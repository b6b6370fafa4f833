/*
 * Decides the main screen: a test override if one is in place, otherwise a screen built once from
 * the VELMO_SCREEN environment value. Overrides form a stack through the previous pointer each one
 * captures when made. Destroying one puts back the one before it, so they must end in reverse
 * order of creation.
 */
#include "platform/ui/Screen.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ui {
namespace {

std::atomic<const Screen::MainScreenOverride*> currentOverride{nullptr};

// A whole number of points, written in plain digits, within the bounds.
std::optional<double> parseSide(std::string_view text) {
  // Over five characters is refused before the loop, which keeps value within int. For example
  // "16384" passes, while "016384" is refused although it has the same value.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Zero is refused, as is anything above kLargestSide.
  if (value < 1 || value > Screen::kLargestSide) return std::nullopt;
  return value;
}

std::string defaultText() {
  return std::to_string(int(Screen::defaultSize.width)) + "x" + std::to_string(int(Screen::defaultSize.height));
}

}  // namespace

Screen::Setting Screen::fromSetting(const char* value) {
  if (!value) return {create(defaultSize), std::nullopt};
  std::string_view text(value);
  if (text == "none") return {nullptr, std::nullopt};
  // Splits at the first 'x'. "1280x800x2" leaves "800x2" as the height text, which parseSide
  // refuses.
  auto x = text.find('x');
  if (x != std::string_view::npos) {
    auto width = parseSide(text.substr(0, x));
    auto height = parseSide(text.substr(x + 1));
    if (width && height) return {create(Size{*width, *height}), std::nullopt};
  }
  // A value it cannot read still gives a default-sized screen, together with the problem for the
  // caller to report.
  return {create(defaultSize), "VELMO_SCREEN: \"" + std::string(text) +
                                   "\" is not a screen size; accepted: WIDTHxHEIGHT with whole numbers from 1 to " +
                                   std::to_string(kLargestSide) + ", or none; using " + defaultText()};
}

std::shared_ptr<const Screen> Screen::mainScreen() {
  // The environment is read once: a screen does not change size under us.
  static const auto* fromEnvironment = [] {
    auto setting = fromSetting(std::getenv("VELMO_SCREEN"));
    if (setting.problem) std::fprintf(stderr, "%s\n", setting.problem->c_str());
    return new std::shared_ptr<const Screen>(std::move(setting.screen));
  }();
  // The override is checked on every call, after the environment has been read once.
  if (auto* active = currentOverride.load()) return active->screen_;
  return *fromEnvironment;
}

Screen::MainScreenOverride::MainScreenOverride(std::shared_ptr<const Screen> screen)
    : screen_(std::move(screen)), previous_(currentOverride.load()) {
  currentOverride.store(this);
}

Screen::MainScreenOverride::~MainScreenOverride() { currentOverride.store(previous_); }

}  // namespace ui
