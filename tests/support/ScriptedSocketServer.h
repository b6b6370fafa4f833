#pragma once

// A TCP server on 127.0.0.1 that answers each connection with a script of
// its own: raw bytes, pauses, a reset, silence. For answers no well-behaved
// server gives. Each connection runs on its own thread; the destructor
// closes the listener, wakes every script (stopping() turns true) and joins.
// Header-only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmo::test {

class ScriptedSocketServer {
 public:
  class Connection;
  using Script = std::function<void(Connection&)>;

  class Connection {
   public:
    Connection(int fd, ScriptedSocketServer& server) : fd_(fd), server_(server) {}
    ~Connection() {
      if (fd_ >= 0) ::close(fd_);
    }
    // Reads until the end of the request's headers (or the peer goes).
    std::string readRequest() {
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && waitReadable()) {
        ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      return request;
    }
    // False once the peer has gone.
    bool send(const std::string& bytes) {
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
      }
      return true;
    }
    // Waits `duration` or until the server stops; false when it stopped.
    bool pause(std::chrono::milliseconds duration) { return !server_.waitForStop(duration); }
    // Stays silent until the peer hangs up or the server stops.
    void holdSilent() {
      char byte;
      while (waitReadable() && ::recv(fd_, &byte, 1, 0) > 0) {
      }
    }
    // Closes with a TCP reset instead of an orderly end.
    void reset() {
      linger option{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
      ::close(fd_);
      fd_ = -1;
    }

   private:
    // Polls in slices so that the server's stop is seen.
    bool waitReadable() {
      while (!server_.stopping()) {
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, 50);
        if (ready > 0) return true;
        if (ready < 0) return false;
      }
      return false;
    }

    int fd_;
    ScriptedSocketServer& server_;
  };

  explicit ScriptedSocketServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no socket for the scripted server");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~ScriptedSocketServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    acceptor_.join();
    ::close(listener_);
    for (auto& thread : connections_) thread.join();
  }
  ScriptedSocketServer(const ScriptedSocketServer&) = delete;
  ScriptedSocketServer& operator=(const ScriptedSocketServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int connectionCount() const { return accepted_.load(); }
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

 private:
  bool waitForStop(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return stopped_.wait_for(lock, duration, [this] { return stopping_; });
  }

  void acceptLoop() {
    while (!stopping()) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted_;
      connections_.emplace_back([this, fd] {
        Connection connection(fd, *this);
        script_(connection);
      });
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // acceptor thread only, until joined
};

}  // namespace velmo::test
