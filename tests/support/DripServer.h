#pragma once

// A document server on a very slow link: on 127.0.0.1, it answers every
// request with headers for a large body and then drips that body a byte at a
// time until it is destroyed. readUntilClosed() is a client that blocks on
// it for as long. Header-only; link Threads.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "tests/support/ScriptedSocketServer.h"

namespace velmo::test {

class DripServer {
 public:
  DripServer()
      : server_([](ScriptedSocketServer::Connection& connection) {
          connection.readRequest();
          if (!connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 1000000\r\n\r\n")) {
            return;
          }
          while (connection.pause(std::chrono::milliseconds(200)) && connection.send("%")) {
          }
        }) {}

  int port() const { return std::stoi(server_.url("").substr(std::string("http://127.0.0.1:").size())); }
  int connectionCount() const { return server_.connectionCount(); }

  // Any thread. Asks the server at `port` for its body and reads until the
  // connection ends, which is when the server goes.
  static void readUntilClosed(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string request = "GET /document.pdf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      char buffer[256];
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    }
    ::close(fd);
  }

 private:
  ScriptedSocketServer server_;
};

}  // namespace velmo::test
