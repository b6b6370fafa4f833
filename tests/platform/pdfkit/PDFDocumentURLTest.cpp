// PDFDocument::create with URLs: files from the disk, documents fetched from a
// real HTTP server on 127.0.0.1, and what gives no document.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "tests/support/ScratchDirectory.h"
#include "platform/foundation/URLSession.h"
#include "platform/pdfkit/PDFDocument.h"
#include "platform/pdfkit/PDFPage.h"
#include "tests/platform/pdfkit/support/PdfBuilder.h"
#include "tests/support/LocalHTTPServer.h"

namespace {

namespace fs = std::filesystem;
using pdfkit::PDFDocument;

// Fetched bodies land in a folder of this program's own, set before any
// thread starts, so that files left behind can be seen.
const fs::path temporaryDirectory = velmo::test::programTemporaryDirectory("pdfkit-url");

std::size_t filesIn(const fs::path& directory) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

foundation::URL url(const std::string& text) { return foundation::URL::parse(text).value(); }

std::string documentBytes(std::size_t pages, const std::string& title) {
  pdftest::DocumentSpec spec;
  spec.info = std::map<std::string, std::string>{{"Title", title}};
  for (std::size_t i = 0; i < pages; ++i) {
    pdftest::PageSpec page;
    page.width = 300 + static_cast<double>(i);
    page.height = 400;
    page.content = pdftest::fillRect(0, 0, 1, 10, 10, 50, 50);
    spec.pages.push_back(page);
  }
  return pdftest::buildPdf(spec);
}

class PDFDocumentURLTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new velmo::test::LocalHTTPServer();
    auto& s = server->server();
    // One request per connection, so that stopping the server does not wait
    // for the session's idle connections.
    s.set_keep_alive_max_count(1);
    s.Get("/doc.pdf", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(documentBytes(3, "Served"), "application/pdf");
    });
    s.Get("/long.pdf", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(documentBytes(200, "Long"), "application/pdf");
    });
    s.Get("/missing.pdf", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("<!doctype html><h1>Not Found</h1>", "text/html");
    });
    s.Get("/pdf-with-error-status.pdf", [](const httplib::Request&, httplib::Response& r) {
      r.status = 500;
      r.set_content(documentBytes(1, "Still a PDF"), "application/octet-stream");
    });
    s.Get("/moved.pdf", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/doc.pdf"); });
    s.Get("/truncated.pdf", [](const httplib::Request&, httplib::Response& r) {
      std::string bytes = documentBytes(2, "Cut");
      r.set_content(bytes.substr(0, bytes.size() / 3), "application/pdf");
    });
    server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void TearDown() override { EXPECT_EQ(filesIn(temporaryDirectory), 0u) << "temporary files left behind"; }

  static inline velmo::test::LocalHTTPServer* server = nullptr;
};

TEST_F(PDFDocumentURLTest, FileURLsOpenTheFile) {
  pdftest::TempDir dir;
  fs::path path = dir / "with space & ünïcode.pdf";
  pdftest::writeFile(path, documentBytes(2, "On disk"));

  for (const foundation::URL& u : {foundation::URL::fileURLWithPath(path.string()),
                                   url("file://localhost" + foundation::URL::fileURLWithPath(path.string()).percentEncodedPath())}) {
    SCOPED_TRACE(u.absoluteString());
    auto document = PDFDocument::create(u);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 2u);
    EXPECT_EQ(document->documentAttributes()->at(pdfkit::PDFDocumentTitleAttribute).asString(), "On disk");
  }
  EXPECT_FALSE(PDFDocument::create(url("file://elsewhere" + foundation::URL::fileURLWithPath(path.string()).percentEncodedPath())));
  EXPECT_FALSE(PDFDocument::create(foundation::URL::fileURLWithPath((dir / "absent.pdf").string())));
  EXPECT_FALSE(PDFDocument::create(foundation::URL::fileURLWithPath(dir.path().string())));
}

TEST_F(PDFDocumentURLTest, OtherSchemesGiveNoDocument) {
  pdftest::TempDir dir;
  pdftest::writeFile(dir / "doc.pdf", documentBytes(1, "x"));
  for (const char* text : {"ftp://127.0.0.1/doc.pdf", "data:application/pdf;base64,JVBERi0=", "mailto:someone@example.org",
                           "doc.pdf", "/doc.pdf", "velmo://open/doc.pdf"}) {
    EXPECT_FALSE(PDFDocument::create(url(text))) << text;
  }
}

TEST_F(PDFDocumentURLTest, HTTPDocumentsAreFetchedThenOpened) {
  auto document = PDFDocument::create(url(server->url("/doc.pdf")));
  ASSERT_TRUE(document);
  EXPECT_EQ(document->pageCount(), 3u);
  EXPECT_EQ(document->documentAttributes()->at(pdfkit::PDFDocumentTitleAttribute).asString(), "Served");
  EXPECT_EQ(document->pageAtIndex(2)->width(), 302);

  auto moved = PDFDocument::create(url(server->url("/moved.pdf")));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->pageCount(), 3u);

  // The status plays no part: the body decides.
  auto withError = PDFDocument::create(url(server->url("/pdf-with-error-status.pdf")));
  ASSERT_TRUE(withError);
  EXPECT_EQ(withError->documentAttributes()->at(pdfkit::PDFDocumentTitleAttribute).asString(), "Still a PDF");
}

TEST_F(PDFDocumentURLTest, WhatDoesNotFetchAsAPDFGivesNoDocument) {
  velmo::test::LocalHTTPServer closed;
  closed.start();
  const std::string nobodyListening = closed.url("/doc.pdf");
  closed.stop();
  for (const std::string& text : {server->url("/missing.pdf"), server->url("/truncated.pdf"), nobodyListening}) {
    EXPECT_FALSE(PDFDocument::create(url(text))) << text;
  }
}

// The fetched body stays on disk, not in memory, and is unlinked as soon as
// it is open: the document reads every page from the unlinked file.
TEST_F(PDFDocumentURLTest, FetchedBodyIsReadFromAnUnlinkedFile) {
  // Fetched on a worker thread, as the viewer does.
  auto document = std::async(std::launch::async, [] { return PDFDocument::create(url(server->url("/long.pdf"))); }).get();
  ASSERT_TRUE(document);
  EXPECT_EQ(filesIn(temporaryDirectory), 0u);
  ASSERT_EQ(document->pageCount(), 200u);
  for (std::size_t i = 0; i < document->pageCount(); i += 37) {
    auto page = document->pageAtIndex(i);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width(), 300.0 + static_cast<double>(i));
  }
  // The last page's blue square, PDF (10..60, 10..60) on a 400-point-high
  // page, shows at device rows 340..390.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 400);
  cairo_t* cr = cairo_create(surface);
  document->pageAtIndex(199)->draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  auto pixel = [&](int x, int y) {
    auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<std::uint32_t*>(row)[x] & 0xffffff;
  };
  EXPECT_EQ(pixel(30, 365), 0x0000ffu);
  EXPECT_EQ(pixel(30, 300), 0xffffffu);
  cairo_surface_destroy(surface);
}

// On the session's own callback queue a fetch could never be answered: it
// gives no document at once instead of waiting for ever.
TEST_F(PDFDocumentURLTest, FetchOnTheSessionCallbackQueueGivesNoDocument) {
  std::shared_ptr<PDFDocument> document;
  bool ran = false;
  foundation::URLSession::shared()->callbackQueue().sync([&] {
    document = PDFDocument::create(url(server->url("/doc.pdf")));
    ran = true;
  });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(document);
}

}  // namespace
