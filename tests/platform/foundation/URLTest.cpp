/*
 * Table-driven checks of URL::parse and its accessors: accepted inputs must come back unchanged
 * from absoluteString and give the expected scheme, host, port, decoded path and file flag, while
 * refused inputs give no URL at all. Further tests cover fileURLWithPath, pathExtension and
 * isHTTPURL.
 */
#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using foundation::URL;

namespace {

struct Accepted {
  std::string input;
  std::optional<std::string> scheme;
  std::optional<std::string> host;
  std::optional<int> port;
  std::string path;
  bool isFile;
};

class URLAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(URLAccepted, GivesItsParts) {
  const Accepted& c = GetParam();
  auto url = URL::parse(c.input);
  ASSERT_TRUE(url.has_value()) << c.input;
  EXPECT_EQ(url->absoluteString(), c.input);
  EXPECT_EQ(url->scheme(), c.scheme);
  EXPECT_EQ(url->host(), c.host);
  if (c.port) {
    ASSERT_TRUE(url->port().has_value());
    EXPECT_EQ(*url->port(), *c.port);
  } else {
    EXPECT_FALSE(url->port().has_value());
  }
  EXPECT_EQ(url->path(), c.path);
  EXPECT_EQ(url->isFileURL(), c.isFile);
}

// path() is percent-decoded, so /a%20b%2Fc gives "/a b/c"; query and fragment never reach the
// path.
INSTANTIATE_TEST_SUITE_P(
    Table, URLAccepted,
    ::testing::Values(
        Accepted{"https://example.com/docs/a.pdf", "https", "example.com", {}, "/docs/a.pdf", false},
        Accepted{"http://127.0.0.1:8080/a.pdf?x=1#p2", "http", "127.0.0.1", 8080, "/a.pdf", false},
        Accepted{"HTTP://Example.COM", "HTTP", "Example.COM", {}, "", false},
        Accepted{"http://h:/x", "http", "h", {}, "/x", false},
        Accepted{"http://user:pw@h:65535", "http", "h", 65535, "", false},
        Accepted{"http://[::1]:9/p", "http", "::1", 9, "/p", false},
        Accepted{"http://h/a%20b%2Fc", "http", "h", {}, "/a b/c", false},
        Accepted{"file:///tmp/a.pdf", "file", "", {}, "/tmp/a.pdf", true},
        Accepted{"FILE:///tmp/x", "FILE", "", {}, "/tmp/x", true},
        Accepted{"file:/tmp/a", "file", {}, {}, "/tmp/a", true},
        Accepted{"mailto:someone@example.com", "mailto", {}, {}, "someone@example.com", false},
        Accepted{"velmo://open?doc=1", "velmo", "open", {}, "", false},
        Accepted{"docs/a.pdf", {}, {}, {}, "docs/a.pdf", false},
        Accepted{"/a.pdf", {}, {}, {}, "/a.pdf", false},
        Accepted{"//host/p", {}, "host", {}, "/p", false},
        Accepted{"?q", {}, {}, {}, "", false},
        Accepted{"#frag", {}, {}, {}, "", false},
        Accepted{"a.pdf#page=2", {}, {}, {}, "a.pdf", false}));

class URLRefused : public ::testing::TestWithParam<std::string> {};

TEST_P(URLRefused, GivesNoURL) { EXPECT_FALSE(URL::parse(GetParam()).has_value()) << GetParam(); }

// Refused: surrounding or inner spaces and control characters, raw non-ASCII characters, bad or
// cut-off percent escapes, unbalanced brackets, ports out of range or not numeric, malformed
// schemes, and characters a URL may not hold unescaped.
INSTANTIATE_TEST_SUITE_P(Table, URLRefused,
                         ::testing::Values("", " ", "http://example.com/a b.pdf", " http://example.com/",
                                           "http://example.com/ ", "http://h/a\tb", "http://h/\n",
                                           std::string("http://h/a\0b", 12), "http://h/\x7f",
                                           "http://exämple.com/", "https://h/caf\xc3\xa9", "http://h/100%",
                                           "http://h/%4", "http://h/%zz", "http://[::1/", "http://::1]/",
                                           "http://h/a[b]", "http://h:99999/", "http://h:8x/", "ht tp://h/",
                                           "1http://h/", "http://h/\"q\"", "http://h/<a>", "http://h/a\\b"));

TEST(URL, FileURLWithAbsolutePathEncodesWhatAPathMayNotHold) {
  URL url = URL::fileURLWithPath("/tmp/my doc%1é.pdf");
  EXPECT_TRUE(url.isFileURL());
  // Space becomes %20, the percent sign %25, and é its UTF-8 bytes %C3%A9.
  EXPECT_EQ(url.absoluteString(), "file:///tmp/my%20doc%251%C3%A9.pdf");
  EXPECT_EQ(url.path(), "/tmp/my doc%1é.pdf");
  EXPECT_EQ(url.host(), std::string());
  // Parsing the string back gives an equal URL.
  EXPECT_EQ(URL::parse(url.absoluteString()), url);
}

TEST(URL, FileURLWithRelativePathStartsAtTheWorkingDirectory) {
  URL url = URL::fileURLWithPath("sub/a.pdf");
  // A relative path is joined to the current working directory.
  EXPECT_EQ(url.path(), (std::filesystem::current_path() / "sub/a.pdf").string());
}

TEST(URL, PathExtensionOfTheLastComponent) {
  // Case is kept and the query is ignored; only the last component counts.
  EXPECT_EQ(URL::parse("http://h/x.y/a.PDF?q=1")->pathExtension(), "PDF");
  EXPECT_EQ(URL::parse("http://h/x.y/a")->pathExtension(), "");
  EXPECT_EQ(URL::parse("http://h/x/.hidden")->pathExtension(), "");
  // A trailing slash is skipped and only the last dot counts, so a.tar.gz/ gives gz.
  EXPECT_EQ(URL::parse("http://h/x/a.tar.gz/")->pathExtension(), "gz");
  EXPECT_EQ(URL::fileURLWithPath("/tmp/b.pdf").pathExtension(), "pdf");
}

TEST(URL, HTTPSchemesInAnyCase) {
  EXPECT_TRUE(URL::parse("HTTPS://h/")->isHTTPURL());
  EXPECT_TRUE(URL::parse("http://h/")->isHTTPURL());
  EXPECT_FALSE(URL::parse("ftp://h/")->isHTTPURL());
  // A URL with no scheme is never HTTP.
  EXPECT_FALSE(URL::parse("/a")->isHTTPURL());
}

}  // namespace
