/*
 * Table-driven checks of two lookups. mimeTypeFromContentType turns a Content-Type value into a
 * lowercased media type, dropping parameters and surrounding whitespace, and gives nothing when no
 * type comes before ';'. mimeTypeForPathExtension maps an extension to a type regardless of case,
 * and gives nothing for an empty or unknown extension.
 */
#include "platform/foundation/MIMEType.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using foundation::mimeTypeForPathExtension;
using foundation::mimeTypeFromContentType;

namespace {

// One row of a table: the input, and the expected type, where nullopt means no type.
struct Case {
  std::string input;
  std::optional<std::string> expected;
};

class ContentTypeTable : public ::testing::TestWithParam<Case> {};

TEST_P(ContentTypeTable, GivesTheMediaType) { EXPECT_EQ(mimeTypeFromContentType(GetParam().input), GetParam().expected); }

// "application/x-pdf" passes through as written, so unknown types are not mapped to known ones;
// only whitespace, case and parameters change.
INSTANTIATE_TEST_SUITE_P(Table, ContentTypeTable,
                         ::testing::Values(Case{"application/pdf", "application/pdf"},
                                           Case{"application/pdf; charset=binary", "application/pdf"},
                                           Case{"Application/PDF", "application/pdf"},
                                           Case{"  text/HTML ;charset=UTF-8", "text/html"},
                                           Case{"\tapplication/pdf\t", "application/pdf"},
                                           Case{"application/pdf;a=1;b=2", "application/pdf"},
                                           Case{"application/x-pdf", "application/x-pdf"},
                                           Case{"", std::nullopt}, Case{"   ", std::nullopt},
                                           Case{"; charset=utf-8", std::nullopt}));

class ExtensionTable : public ::testing::TestWithParam<Case> {};

TEST_P(ExtensionTable, GivesTheTypeOrNothing) { EXPECT_EQ(mimeTypeForPathExtension(GetParam().input), GetParam().expected); }

// "pdfx" shows the whole extension must match, not just its start.
INSTANTIATE_TEST_SUITE_P(Table, ExtensionTable,
                         ::testing::Values(Case{"pdf", "application/pdf"}, Case{"PDF", "application/pdf"},
                                           Case{"html", "text/html"}, Case{"json", "application/json"},
                                           Case{"png", "image/png"}, Case{"jpeg", "image/jpeg"},
                                           Case{"", std::nullopt}, Case{"pdfx", std::nullopt},
                                           Case{"unknownext", std::nullopt}));

}  // namespace
