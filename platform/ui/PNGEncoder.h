#pragma once

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/ui/Bitmap.h"

namespace ui {

// Writes a picture as PNG through libpng at its fastest useful setting
// (deflate level 1, no row filter): about four times faster than cairo's
// own writer for a window, at a somewhat larger file. Any thread; the
// bitmap must not change while it is written (a rendered one never does).
//
// Answers nothing when it worked, else why it did not. `abandon`, checked
// after every row and every block written, stops it early (the file is then
// incomplete and the caller removes it).
std::optional<std::string> encodePNG(const Bitmap& bitmap, std::FILE* file, const std::atomic<bool>* abandon = nullptr);

}  // namespace ui
