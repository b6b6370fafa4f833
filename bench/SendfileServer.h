/*
 * The constructor binds a loopback port the kernel picks and starts one accepting thread. Each
 * accepted socket is listed under the mutex and handed to a thread of its own, which reads
 * requests up to their blank line, takes the method and path from the request line and answers
 * them one after another. The destructor stops accepting first, then shuts down every socket still
 * listed so that the blocked reads return, then joins the connection threads.
 */
#pragma once

// An HTTP/1.1 file server on 127.0.0.1 for the benchmarks, made so that it is
// never what is measured: GET answers with sendfile (the kernel copies from
// the page cache to the socket), HEAD with the same headers, connections are
// kept alive and TCP_NODELAY is set, as production servers do. A thread per
// connection; files under one directory, `.pdf` as application/pdf.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class SendfileServer {
 public:
  explicit SendfileServer(std::filesystem::path root) : root_(std::move(root)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Left at zero, the port asks the kernel for a free one, which getsockname reads back into the
    // same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // On any failure port_ stays zero and no accepting thread starts.
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~SendfileServer() {
    // Set before the shutdown so that the accept loop, woken by a failing accept, leaves instead
    // of retrying.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
      // Shutting down rather than closing makes each thread's recv return, so the thread closes
      // and unlists its own socket.
      std::lock_guard lock(mutex_);
      for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& thread : threads_) thread.join();
    ::close(listener_);
  }
  SendfileServer(const SendfileServer&) = delete;
  SendfileServer& operator=(const SendfileServer&) = delete;

  // Zero when the server could not start.
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void acceptLoop() {
    while (!stopping_) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::lock_guard lock(mutex_);
      connections_.push_back(fd);
      threads_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      std::size_t end;
      // Bytes after the blank line stay in pending as the start of the next request on the
      // kept-alive connection.
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return close(fd);
        pending.append(buffer, static_cast<std::size_t>(got));
      }
      std::string request = pending.substr(0, end);
      pending.erase(0, end + 4);
      // From "GET /one.pdf HTTP/1.1" this gives method GET and path /one.pdf; a line with fewer
      // than two spaces ends the connection.
      std::size_t space = request.find(' ');
      std::size_t second = request.find(' ', space + 1);
      if (space == std::string::npos || second == std::string::npos) return close(fd);
      const std::string method = request.substr(0, space);
      const std::string path = request.substr(space + 1, second - space - 1);
      if (!answer(fd, method, path)) return close(fd);
    }
  }

  bool answer(int fd, const std::string& method, const std::string& path) {
    // A path containing .. anywhere gets a 404 without being opened; any other path is appended to
    // the root as it stands.
    int file = path.find("..") == std::string::npos ? ::open((root_.string() + path).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
      if (file >= 0) ::close(file);
      return sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
    const bool pdf = path.ends_with(".pdf");
    std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(pdf ? "application/pdf" : "application/octet-stream") +
                          "\r\nContent-Length: " + std::to_string(info.st_size) + "\r\n\r\n";
    bool ok = sendAll(fd, headers);
    if (ok && method == "GET") {
      // sendfile advances offset itself; a zero or failed send returns false, which ends the
      // connection.
      off_t offset = 0;
      while (ok && offset < info.st_size) ok = ::sendfile(fd, file, &offset, static_cast<std::size_t>(info.st_size - offset)) > 0;
    }
    ::close(file);
    return ok;
  }

  static bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  void close(int fd) {
    std::lock_guard lock(mutex_);
    std::erase(connections_, fd);
    ::close(fd);
  }

  std::filesystem::path root_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
};

}  // namespace bench
