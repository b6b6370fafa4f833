#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/ui/Color.h"

namespace runtime {

// A colour written as script writes them: "#rgb", "#rgba", "#rrggbb",
// "#rrggbbaa", "rgb(r, g, b)", "rgba(r, g, b, a)" (r, g, b from 0 to 255, a
// from 0 to 1), "transparent", or one of the basic names (black, white, red,
// green, blue, yellow, gray, grey, orange, purple). Case does not matter.
// Nothing when the text is none of these. Any thread.
std::optional<std::shared_ptr<const ui::Color>> parseColor(std::string_view text);

}  // namespace runtime
