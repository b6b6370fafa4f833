/*
 * Table-driven checks of two pure runtime helpers: frameForStyle places a style's left, top, width
 * and height inside a parent size, and parseColor turns the colour strings that scripts write into
 * a colour or into no value.
 */
#include <gtest/gtest.h>

#include "platform/runtime/ColorParsing.h"
#include "platform/runtime/Style.h"

namespace runtime {
namespace {

TEST(RuntimeStyleTest, FramesWithinTheParent) {
  const ui::Size parent{400, 300};
  struct Case {
    Style style;
    ui::Rect frame;
  } cases[] = {
      {Style{}, ui::Rect(0, 0, 400, 300)},
      {Style{Dimension{10}, Dimension{20}, std::nullopt, std::nullopt}, ui::Rect(10, 20, 390, 280)},
      {Style{std::nullopt, std::nullopt, Dimension{50, true}, Dimension{10, true}}, ui::Rect(0, 0, 200, 30)},
      {Style{Dimension{25, true}, Dimension{50, true}, Dimension{100}, Dimension{40}}, ui::Rect(100, 150, 100, 40)},
      {Style{Dimension{500}, std::nullopt, std::nullopt, Dimension{-5}}, ui::Rect(500, 0, 0, 0)},
  };
  // Unset left and top are 0, an unset width or height fills what is left, and Dimension{n, true}
  // is n percent of the parent. For example, 50% of 400 is 200 and 10% of 300 is 30. Sizes never
  // go below zero, so left 500 in a 400-wide parent gives width 0, and height -5 gives 0.
  for (const Case& c : cases) EXPECT_EQ(frameForStyle(c.style, parent), c.frame);
}

// "#F008" takes alpha 0x88 = 136 of 255. rgb and rgba clamp each channel, so 300 becomes 1 and -1
// becomes 0. Names and function names ignore case. Bad lengths, non-hex digits, missing or
// non-numeric channels, unknown names and the empty string give no value.
TEST(RuntimeColorParsingTest, TheFormsScriptWrites) {
  struct Case {
    const char* text;
    std::optional<ui::Color> color;
  } cases[] = {
      {"#f00", ui::Color(1, 0, 0, 1)},
      {"#F008", ui::Color(1, 0, 0, 136 / 255.0)},
      {"#336699", ui::Color(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1)},
      {"#33669980", ui::Color(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 0x80 / 255.0)},
      {"rgb(255, 0, 51)", ui::Color(1, 0, 0.2, 1)},
      {"rgba(0,0,255,0.25)", ui::Color(0, 0, 1, 0.25)},
      {"RGBA(300, -1, 0, 2)", ui::Color(1, 0, 0, 1)},  // clamped
      {"White", ui::Color(1, 1, 1, 1)},
      {"transparent", ui::Color(0, 0, 0, 0)},
      {"#12", std::nullopt},
      {"#ggg", std::nullopt},
      {"rgb(1, 2)", std::nullopt},
      {"rgb(1, 2, x)", std::nullopt},
      {"mauve", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parseColor(c.text);
    // Presence is asserted first, so a mismatch stops before the double dereference below. Each
    // message names the input text.
    ASSERT_EQ(parsed.has_value(), c.color.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(**parsed, *c.color) << c.text;
    }
  }
}

}  // namespace
}  // namespace runtime
