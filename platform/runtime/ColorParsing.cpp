/*
 * Parses colour strings from script into ui::Color values with components from 0 to 1. parseColor
 * lowercases the text once and then chooses a path by prefix. '#' goes to parseHex, and 'rgba(' or
 * 'rgb(' with a closing ')' goes to parseFunction. Anything else is looked up in a fixed table of
 * names. Each path returns nothing for malformed input rather than throwing.
 */
#include "platform/runtime/ColorParsing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

namespace runtime {

namespace {

std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Only lowercase letters are accepted; parseColor has already lowercased the text.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

std::optional<std::shared_ptr<const ui::Color>> parseHex(std::string_view digits) {
  std::vector<int> values;
  for (char c : digits) {
    auto digit = hexDigit(c);
    // Any non-hex character, such as a space in "# fff", rejects the whole colour.
    if (!digit) return std::nullopt;
    values.push_back(*digit);
  }
  // Alpha defaults to fully opaque when the text gives only three or six digits.
  std::array<double, 4> rgba{0, 0, 0, 255};
  if (values.size() == 3 || values.size() == 4) {
    // One digit per channel, scaled by 17 so that f gives 255; "#f80" gives 255, 136, 0.
    for (size_t i = 0; i < values.size(); ++i) rgba[i] = values[i] * 17;
  } else if (values.size() == 6 || values.size() == 8) {
    // Two digits per channel; "#ff8000" gives 255, 128, 0, and an eighth digit pair sets alpha.
    for (size_t i = 0; i < values.size() / 2; ++i) rgba[i] = values[2 * i] * 16 + values[2 * i + 1];
  } else {
    return std::nullopt;
  }
  // Every channel, alpha included, is on a 0 to 255 scale here and is divided down to 0 to 1.
  return ui::Color::create(rgba[0] / 255, rgba[1] / 255, rgba[2] / 255, rgba[3] / 255);
}

std::optional<double> parseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole part must be a number; "12px" or an empty part fails.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::shared_ptr<const ui::Color>> parseFunction(std::string_view arguments, bool withAlpha) {
  std::vector<double> values;
  while (true) {
    // Splits on commas. A trailing comma, as in "rgb(1,2,3,)", leaves an empty last part, which
    // fails to parse.
    const size_t comma = arguments.find(',');
    auto number = parseNumber(arguments.substr(0, comma));
    if (!number) return std::nullopt;
    values.push_back(*number);
    if (comma == std::string_view::npos) break;
    arguments.remove_prefix(comma + 1);
  }
  if (values.size() != (withAlpha ? 4u : 3u)) return std::nullopt;
  // Alpha is clamped to 0 to 1 and the channels to 0 to 255, so "rgb(300, -5, 0)" gives 1, 0, 0.
  const double alpha = withAlpha ? std::clamp(values[3], 0.0, 1.0) : 1.0;
  auto channel = [](double v) { return std::clamp(v, 0.0, 255.0) / 255; };
  return ui::Color::create(channel(values[0]), channel(values[1]), channel(values[2]), alpha);
}

}  // namespace

std::optional<std::shared_ptr<const ui::Color>> parseColor(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view s = lower;
  if (s.starts_with("#")) return parseHex(s.substr(1));
  // substr drops the five-character "rgba(" and the final ")", leaving only the arguments.
  if (s.starts_with("rgba(") && s.ends_with(")")) return parseFunction(s.substr(5, s.size() - 6), true);
  if (s.starts_with("rgb(") && s.ends_with(")")) return parseFunction(s.substr(4, s.size() - 5), false);
  struct Named {
    std::string_view name;
    double r, g, b, a;
  };
  // These are the named colours. Mid-tone names use 128/255, and "gray" and "grey" map to the same
  // values.
  static constexpr Named names[] = {
      {"transparent", 0, 0, 0, 0}, {"black", 0, 0, 0, 1},      {"white", 1, 1, 1, 1},
      {"red", 1, 0, 0, 1},         {"green", 0, 128 / 255.0, 0, 1}, {"blue", 0, 0, 1, 1},
      {"yellow", 1, 1, 0, 1},      {"gray", 128 / 255.0, 128 / 255.0, 128 / 255.0, 1},
      {"grey", 128 / 255.0, 128 / 255.0, 128 / 255.0, 1},
      {"orange", 1, 165 / 255.0, 0, 1}, {"purple", 128 / 255.0, 0, 128 / 255.0, 1},
  };
  for (const Named& named : names)
    if (s == named.name) return ui::Color::create(named.r, named.g, named.b, named.a);
  return std::nullopt;
}

}  // namespace runtime
