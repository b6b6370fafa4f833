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
  // More entries of the page's resource dictionary ("/XObject << ... >>").
  std::string resources;
  // More entries of the page dictionary ("/Annots [...]").
  std::string entries;
};

struct DocumentSpec {
  std::vector<PageSpec> pages;
  // Information dictionary entries, written as literal strings; nothing
  // writes no /Info at all.
  std::optional<std::map<std::string, std::string>> info;
  // Further objects, written after the pages and numbered from
  // firstExtraObject(spec) on, each a whole object body ("<< ... >>" or a
  // stream).
  std::vector<std::string> objects;
  // More entries of the catalog ("/AcroForm << ... >>").
  std::string catalog;
};

// The number of the first of spec.objects.
std::size_t firstExtraObject(const DocumentSpec& spec);
// A stream object body holding `data` as it is, with more dictionary entries.
std::string streamObject(const std::string& data, const std::string& entries = "");

// Documents that make poppler work without end or allocate without bound,
// in a few kilobytes each: one page of `width` x `height`, whose content
// is...
// ...black paper under a form drawing a form `fanout` times, `levels` deep:
// fanout^levels squares, which no render finishes in a test's lifetime at
// 10^10.
DocumentSpec formTreeDocument(int levels, int fanout);
// ...`depth` nested graphics-state saves (q), never restored.
DocumentSpec nestedSavesDocument(std::size_t depth);
// ...`count` separate stroked paths over the page.
DocumentSpec manyPathsDocument(std::size_t count);
// ...an image that claims `width` x `height` RGB pixels, with a few bytes
// of data.
DocumentSpec enormousImageDocument(long width, long height);
// ...a form field whose kid and parent are itself, shown as a widget with
// an appearance that draws itself.
DocumentSpec selfReferencingFieldDocument();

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
