#pragma once

namespace pdfkit {

// How a PDFView arranges pages. The numbers are the platform's own.
enum class PDFDisplayMode : int {
  SinglePage = 0,            // the current page alone
  SinglePageContinuous = 1,  // every page, one after another
  TwoUp = 2,                 // the current pair of pages side by side
  TwoUpContinuous = 3,       // every pair, one after another
};

// The direction in which the continuous modes run.
enum class PDFDisplayDirection : int {
  Vertical = 0,
  Horizontal = 1,
};

}  // namespace pdfkit
