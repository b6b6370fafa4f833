#pragma once

// A real HTTP server on 127.0.0.1 serving the documents and answers the
// viewer's loading tests need, counting requests per method and path, with
// gates that hold chosen requests until the test lets them go.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include "tests/platform/pdfkit/support/PdfBuilder.h"
#include "tests/support/LocalHTTPServer.h"
#include "tests/support/ScriptedSocketServer.h"

namespace pdfviewtest {

// A PDF with an information dictionary: `pages` pages of 300 x 400 points,
// each with a coloured band at its top.
inline std::string pdfBytes(std::size_t pages, const std::string& title) {
  pdftest::DocumentSpec spec;
  spec.info = std::map<std::string, std::string>{{"Title", title}};
  for (std::size_t i = 0; i < pages; ++i) {
    pdftest::PageSpec page;
    page.width = 300;
    page.height = 400;
    page.content = pdftest::fillRect(0.1, 0.3, 0.9, 0, 340, 300, 60);
    spec.pages.push_back(page);
  }
  return pdftest::buildPdf(spec);
}

// Holds requests until opened. Server threads pass; the test opens.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // Waits until open; never past a minute, so a failed test cannot hold
  // the server's shutdown for ever.
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class DocumentServer {
 public:
  // Each page count's document has its own title, so the shown one can be
  // told apart by its page count.
  static constexpr std::size_t docPages = 3;
  static constexpr std::size_t gatedPages = 2;
  static constexpr std::size_t otherGatedPages = 5;

  DocumentServer() : noType_([](auto& connection) { answerWithoutType(connection); }) {
    auto& s = server_.server();
    // One request per connection, so that stopping the server does not wait
    // for the session's idle connections.
    s.set_keep_alive_max_count(1);
    const std::string doc = pdfBytes(docPages, "Served");
    const std::string notPDF = "<!doctype html><p>This is not a PDF.</p>";
    const std::string htmlError = "<!doctype html><h1>Server error</h1>";

    route("/doc.pdf", [doc](const httplib::Request&, httplib::Response& r) { r.set_content(doc, "application/pdf"); });
    route("/other.txt", [](const httplib::Request&, httplib::Response& r) { r.set_content("plain", "text/plain"); });
    route("/x-pdf", [doc](const httplib::Request&, httplib::Response& r) { r.set_content(doc, "application/x-pdf"); });
    // Types that begin with "application/pdf" and are not it.
    route("/pdfx", [doc](const httplib::Request&, httplib::Response& r) { r.set_content(doc, "application/pdfx"); });
    route("/pdf-x", [doc](const httplib::Request&, httplib::Response& r) { r.set_content(doc, "application/pdf-x"); });
    route("/params.pdf", [doc](const httplib::Request&, httplib::Response& r) {
      r.set_content(doc, "Application/PDF; charset=binary");
    });
    route("/missing.pdf", [doc](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content(doc, "application/pdf");
    });
    route("/head-error.pdf", [doc, htmlError](const httplib::Request& q, httplib::Response& r) {
      if (q.method == "HEAD") {
        r.status = 500;
        r.set_content(htmlError, "text/html");
      } else {
        r.set_content(doc, "application/pdf");
      }
    });
    route("/not-a-pdf.pdf", [notPDF](const httplib::Request&, httplib::Response& r) {
      r.set_content(notPDF, "application/pdf");
    });
    route("/encrypted.pdf", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(pdftest::readFile(std::filesystem::path(VELMO_TEST_FIXTURES) / "pdf/user-password-aes256.pdf"),
                    "application/pdf");
    });
    route("/download-html.pdf", [htmlError](const httplib::Request& q, httplib::Response& r) {
      if (q.method == "HEAD") {
        r.set_content("", "application/pdf");
      } else {
        r.status = 404;
        r.set_content(htmlError, "text/html");
      }
    });
    // The body breaks off after its first bytes: the client sees an error.
    route("/broken.pdf", [](const httplib::Request& q, httplib::Response& r) {
      if (q.method == "HEAD") {
        r.set_content("", "application/pdf");
        return;
      }
      r.set_content_provider(100000, "application/pdf", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write("%PDF-1.4\n", 9);
        return false;
      });
    });
    // Garbage for the first GET (the direct open), an error status with a
    // good PDF for the second (the download).
    route("/second-time.pdf", [this, doc, notPDF](const httplib::Request& q, httplib::Response& r) {
      if (q.method == "GET" && count("GET", "/second-time.pdf") >= 2) {
        r.status = 410;
        r.set_content(doc, "application/pdf");
      } else {
        r.set_content(notPDF, "application/pdf");
      }
    });
    // A PDF without pages.
    const std::string noPages = pdfBytes(0, "No pages");
    route("/no-pages.pdf", [noPages](const httplib::Request&, httplib::Response& r) {
      r.set_content(noPages, "application/pdf");
    });
    // GETs wait at their gate. gated.pdf and other-gated.pdf are PDFs of
    // their own page counts; gated-junk.pdf is not a PDF.
    const std::string gated = pdfBytes(gatedPages, "Gated");
    const std::string otherGated = pdfBytes(otherGatedPages, "Other gated");
    route("/gated.pdf", [this, gated](const httplib::Request& q, httplib::Response& r) {
      if (q.method == "GET") getGate.pass();
      r.set_content(gated, "application/pdf");
    });
    route("/other-gated.pdf", [this, otherGated](const httplib::Request& q, httplib::Response& r) {
      if (q.method == "GET") otherGetGate.pass();
      r.set_content(otherGated, "application/pdf");
    });
    route("/gated-junk.pdf", [this, notPDF](const httplib::Request& q, httplib::Response& r) {
      if (q.method == "GET") getGate.pass();
      r.set_content(notPDF, "application/pdf");
    });
    // Garbage for the direct open; the download waits at the GET gate, then
    // gets gated.pdf's document.
    route("/gated-download.pdf", [this, gated, notPDF](const httplib::Request& q, httplib::Response& r) {
      if (q.method == "GET" && count("GET", "/gated-download.pdf") >= 2) {
        getGate.pass();
        r.set_content(gated, "application/pdf");
      } else {
        r.set_content(notPDF, "application/pdf");
      }
    });
    // The HEAD waits at its gate.
    route("/held-head.pdf", [this, doc](const httplib::Request& q, httplib::Response& r) {
      if (q.method == "HEAD") headGate.pass();
      r.set_content(doc, "application/pdf");
    });
    server_.start();
  }

  ~DocumentServer() {
    openGates();
    server_.stop();
  }

  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const { return server_.url(path); }
  // A URL whose answer has no Content-Type at all.
  std::string untypedURL() const { return noType_.url("/untyped.pdf"); }

  // Requests seen so far with `method` for `path`.
  int count(const std::string& method, const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(method + " " + path);
    return it == counts_.end() ? 0 : it->second;
  }
  int total() const {
    std::lock_guard lock(mutex_);
    int sum = 0;
    for (const auto& [key, n] : counts_) sum += n;
    return sum;
  }

  // Between tests: counts forgotten, gates closed.
  void reset() {
    std::lock_guard lock(mutex_);
    counts_.clear();
    getGate.close();
    otherGetGate.close();
    headGate.close();
  }
  void openGates() {
    getGate.open();
    otherGetGate.open();
    headGate.open();
  }

  Gate getGate;
  Gate otherGetGate;
  Gate headGate;

 private:
  // Counts the request before the handler runs (and before it waits at a
  // gate), for HEAD and GET alike.
  void route(const std::string& path, httplib::Server::Handler handler) {
    server_.server().Get(path, [this, path, handler](const httplib::Request& q, httplib::Response& r) {
      {
        std::lock_guard lock(mutex_);
        ++counts_[q.method + " " + path];
      }
      handler(q, r);
    });
  }

  static void answerWithoutType(velmo::test::ScriptedSocketServer::Connection& connection) {
    connection.readRequest();
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n");
  }

  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
  velmo::test::LocalHTTPServer server_;
  velmo::test::ScriptedSocketServer noType_;
};

// A port on 127.0.0.1 where nothing listens: bound, then let go.
inline int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace pdfviewtest
