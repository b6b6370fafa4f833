/*
 * Builds small PDF files as text from a DocumentSpec. Helpers write content-stream operators, and
 * buildPdf numbers the objects, writes each at a recorded byte offset, and ends with the
 * cross-reference table and trailer. Generators build single pages meant to make a renderer loop
 * or grow. They claim object numbers through firstExtraObject, which must agree with buildPdf's
 * numbering: pages start at 5, two objects per page, and spec.objects follow in order. writeFile
 * and readFile move the bytes to and from disk.
 */
#include "tests/platform/pdfkit/support/PdfBuilder.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pdftest {

namespace {

// Gives ten significant digits, and whole values print without a decimal point, e.g. 160.0 becomes
// "160".
std::string number(double value) {
  std::ostringstream out;
  out.precision(10);
  out << value;
  return out.str();
}

// Backslash-escapes parentheses and backslashes so the string stays one PDF literal: "a(b" becomes
// "(a\(b)". Every other byte passes unchanged.
std::string literal(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

}  // namespace

// Sets the fill colour, then fills the rectangle. PDF space starts at the bottom left, so y 160
// with height 40 on a 200-high page is the top band.
std::string fillRect(double red, double green, double blue, double x, double y, double width, double height) {
  return number(red) + " " + number(green) + " " + number(blue) + " rg " + number(x) + " " + number(y) + " " +
         number(width) + " " + number(height) + " re f\n";
}

// Font /F1 is resolvable on every page because buildPdf adds it to each page's resources as object
// 3.
std::string showText(const std::string& text, double size, double x, double y) {
  return "BT /F1 " + number(size) + " Tf " + number(x) + " " + number(y) + " Td " + literal(text) + " Tj ET\n";
}

std::string buildPdf(const DocumentSpec& spec) {
  // Objects: 1 catalog, 2 page tree, 3 font, 4 info (always numbered, only
  // written when present), then a page and its content stream per page.
  std::vector<std::string> objects(4);
  // spec.catalog is spliced in unparsed, e.g. the AcroForm from selfReferencingFieldDocument.
  objects[0] = "<< /Type /Catalog /Pages 2 0 R " + spec.catalog + " >>";
  std::string kids;
  for (std::size_t i = 0; i < spec.pages.size(); ++i) {
    const PageSpec& page = spec.pages[i];
    // Page i is object 5 + 2i and its content is the next object: the second page (i = 1) is 7,
    // with content 8.
    std::size_t pageNumber = 5 + 2 * i;
    kids += std::to_string(pageNumber) + " 0 R ";
    std::string dict = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(page.width) + " " +
                       number(page.height) + "]";
    if (page.cropBox) {
      dict += " /CropBox [" + number(page.cropBox->x0) + " " + number(page.cropBox->y0) + " " +
              number(page.cropBox->x1) + " " + number(page.cropBox->y1) + "]";
    }
    if (page.rotate) dict += " /Rotate " + std::to_string(page.rotate);
    // page.entries is appended unparsed; when it is empty, only a space is added.
    dict += " " + page.entries;
    dict += " /Resources << /Font << /F1 3 0 R >> " + page.resources + " >> /Contents " +
            std::to_string(pageNumber + 1) + " 0 R >>";
    objects.push_back(dict);
    objects.push_back("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" + page.content +
                      "\nendstream");
  }
  // The page tree is filled in only after the loop, once every page's object number is in kids.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(spec.pages.size()) + " >>";
  objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  if (spec.info) {
    std::string dict = "<<";
    for (const auto& [key, value] : *spec.info) dict += " /" + key + " " + literal(value);
    objects[3] = dict + " >>";
  } else {
    // Object 4 is still written, as null, so the page numbers computed above stay valid.
    objects[3] = "null";
  }

  // Extra objects take numbers from firstExtraObject(spec) upward, in the order the generators
  // pushed them.
  objects.insert(objects.end(), spec.objects.begin(), spec.objects.end());

  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Recording the offset before writing the object gives the byte position of its "N 0 obj"
    // line, which the xref entry must point at.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  // Entry 0 is the free-list head, so the table and /Size count objects.size() + 1 entries.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // Each entry is exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space,
    // "n", a space and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
  if (spec.info) out += " /Info 4 0 R";
  out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Must match buildPdf: with one page, the first extra object is 7.
std::size_t firstExtraObject(const DocumentSpec& spec) { return 5 + 2 * spec.pages.size(); }

std::string streamObject(const std::string& data, const std::string& entries) {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

namespace {

DocumentSpec onePage(std::string content, std::string resources = "") {
  PageSpec page;
  page.width = 400;
  page.height = 400;
  page.content = std::move(content);
  page.resources = std::move(resources);
  DocumentSpec spec;
  spec.pages = {page};
  spec.info = std::map<std::string, std::string>{{"Title", "hostile"}};
  return spec;
}

}  // namespace

// Level 0 is a small black square. Every higher level draws the level below fanout times, so the
// page's /X(levels) paints level 0 fanout^levels times, which is 10^10 for (10, 10). Level k is
// object first + k, and it calls the level below by the local name /X.
DocumentSpec formTreeDocument(int levels, int fanout) {
  // Black under the forms: a render that never ends shows nothing of it.
  DocumentSpec spec = onePage("0 0 0 rg 0 0 400 400 re f\n/X" + std::to_string(levels) + " Do\n");
  const std::size_t first = firstExtraObject(spec);
  std::string names;
  for (int level = 0; level <= levels; ++level) {
    std::string content;
    std::string resources;
    if (level == 0) {
      content = "0 0 0 rg 0 0 4 4 re f\n";
    } else {
      for (int i = 0; i < fanout; ++i) content += "q 1 0 0 1 " + std::to_string(i % 50) + " 1 cm /X Do Q\n";
      resources = "/Resources << /XObject << /X " + std::to_string(first + std::size_t(level) - 1) + " 0 R >> >>";
    }
    spec.objects.push_back(streamObject(content, "/Type /XObject /Subtype /Form /BBox [0 0 400 400] " + resources));
    names += " /X" + std::to_string(level) + " " + std::to_string(first + std::size_t(level)) + " 0 R";
  }
  spec.pages[0].resources = "/XObject <<" + names + " >>";
  return spec;
}

// Opens depth graphics-state saves with no matching restore before the black fill; each "q\n"
// takes two bytes, hence the reserve.
DocumentSpec nestedSavesDocument(std::size_t depth) {
  std::string content;
  content.reserve(depth * 2 + 64);
  for (std::size_t i = 0; i < depth; ++i) content += "q\n";
  return onePage(content + "0 0 0 rg 0 0 400 400 re f\n");
}

// Coordinates wrap modulo 397, so each short segment stays on the 400-point page: i = 100 runs
// from (100, 303) to (103, 305).
DocumentSpec manyPathsDocument(std::size_t count) {
  std::string content = "0.2 w 0 0 1 RG\n";
  for (std::size_t i = 0; i < count; ++i) {
    const double x = double(i % 397);
    const double y = double((i * 7) % 397);
    content += number(x) + " " + number(y) + " m " + number(x + 3) + " " + number(y + 2) + " l S\n";
  }
  return onePage(content);
}

// The image declares width x height RGB samples but carries 64 bytes. At 30000 x 30000 it declares
// 2.7e9 bytes, and it is scaled to cover the whole page.
DocumentSpec enormousImageDocument(long width, long height) {
  DocumentSpec spec = onePage("q 400 0 0 400 0 0 cm /Im Do Q\n");
  spec.pages[0].resources = "/XObject << /Im " + std::to_string(firstExtraObject(spec)) + " 0 R >>";
  spec.objects.push_back(streamObject(std::string(64, '\x7f'), "/Type /XObject /Subtype /Image /Width " +
                                                                   std::to_string(width) + " /Height " +
                                                                   std::to_string(height) +
                                                                   " /ColorSpace /DeviceRGB /BitsPerComponent 8"));
  return spec;
}

// The field is its own kid and its own parent, and its appearance form draws itself through /Me.
// /P 5 0 R is the first page's object number in buildPdf's numbering.
DocumentSpec selfReferencingFieldDocument() {
  DocumentSpec spec = onePage("0 0 1 rg 0 0 50 50 re f\n");
  const std::size_t field = firstExtraObject(spec);
  const std::size_t appearance = field + 1;
  const std::string self = std::to_string(field) + " 0 R";
  spec.objects.push_back("<< /FT /Tx /T (loop) /Kids [" + self + "] /Parent " + self +
                         " /Type /Annot /Subtype /Widget /Rect [0 0 200 200] /P 5 0 R /AP << /N " +
                         std::to_string(appearance) + " 0 R >> >>");
  spec.objects.push_back(streamObject("/Me Do\n", "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << "
                                                  "/XObject << /Me " + std::to_string(appearance) + " 0 R >> >>"));
  spec.pages[0].entries = "/Annots [" + self + "]";
  spec.catalog = "/AcroForm << /Fields [" + self + "] /NeedAppearances true >>";
  return spec;
}

// Truncates any existing file and throws when the stream has failed after the write.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream out;
  out << file.rdbuf();
  return out.str();
}

}  // namespace pdftest
