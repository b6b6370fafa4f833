#pragma once

// Writes small, well-formed PDF files for the tests: pages of chosen sizes,
// crop boxes and rotations, simple content, with or without an information
// dictionary.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ScratchDirectory.h"

namespace pdftest {

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PageSpec {
  double width = 612;   // media box [0 0 width height]
  double height = 792;
  std::optional<Box> cropBox;
  int rotate = 0;
  // Content stream operators; the font /F1 (Helvetica) is available.
  std::string content;
};

struct DocumentSpec {
  std::vector<PageSpec> pages;
  // Information dictionary entries, written as literal strings; nothing
  // writes no /Info at all.
  std::optional<std::map<std::string, std::string>> info;
};

// Content operators filling a rectangle (PDF user space, origin bottom
// left) with an RGB colour, components 0..1.
std::string fillRect(double red, double green, double blue, double x, double y, double width, double height);
// Content operators showing `text` in Helvetica at `size` points from (x, y).
std::string showText(const std::string& text, double size, double x, double y);

std::string buildPdf(const DocumentSpec& spec);

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// A scratch directory for PDF files, with `dir / "name"` for the paths in it.
class TempDir : public velmo::test::ScratchDirectory {
 public:
  TempDir() : ScratchDirectory("velmo-pdf") {}
  std::filesystem::path operator/(const std::string& name) const { return path() / name; }
};

}  // namespace pdftest
