/*
 * Frames messages on a stream socket as a fixed Header (kind, id, payload length) followed by the
 * payload, with any descriptors passed as SCM_RIGHTS on the first sendmsg. `send` checks the
 * limits and writes the whole frame. `Receiver::receive` is called whenever the non-blocking
 * socket is readable and builds one message across calls, answering Pending until it is whole. It
 * then holds the message in `ready_` until `take`. Closed means end of file, a read error or a
 * frame that breaks the limits.
 */
#include "platform/pdfkit/WorkerProtocol.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pdfkit::detail::protocol {

// Reads a 32-bit length, then that many bytes; a length beyond the remaining bytes marks the
// reader failed and yields an empty string.
std::string Reader::string() {
  std::uint32_t size = u32();
  if (!ok_ || remaining() < size) {
    ok_ = false;
    return {};
  }
  std::string value(bytes_.substr(offset_, size));
  offset_ += size;
  return value;
}

namespace {

// The `first` flag makes even an empty frame issue one sendmsg, and ties the descriptors to the
// first chunk only. Partial sends advance the data, EINTR retries, and a send of 0 bytes counts as
// failure.
bool writeAll(int socket, const char* data, std::size_t size, const std::vector<int>& descriptors) {
  bool first = true;
  while (size > 0 || first) {
    iovec vector{const_cast<char*>(data), size};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    std::vector<char> control;
    if (first && !descriptors.empty()) {
      // CMSG_SPACE includes trailing padding for the buffer, while cmsg_len uses CMSG_LEN, the
      // exact size; two descriptors carry 2 * sizeof(int) bytes of data.
      control.resize(CMSG_SPACE(sizeof(int) * descriptors.size()));
      message.msg_control = control.data();
      message.msg_controllen = control.size();
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
      std::memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
    ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    first = false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

bool send(int socket, Kind kind, std::uint32_t id, std::string_view payload, const std::vector<int>& descriptors) {
  // Checked before anything is written, so an oversized frame sends no bytes at all.
  if (payload.size() > largestPayload || descriptors.size() > largestDescriptorCount) return false;
  Header header{static_cast<std::uint32_t>(kind), id, static_cast<std::uint32_t>(payload.size())};
  // The header goes out as raw bytes in host order; both ends run on the same machine.
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(payload);
  return writeAll(socket, bytes.data(), bytes.size(), descriptors);
}

Receiver::Outcome Receiver::receive(int socket) {
  // While a message waits for `take`, the socket is not read.
  if (ready_) return Outcome::Message;
  // Only as many bytes as the current message still needs, so that the
  // descriptors that arrive belong to it: each side has at most one message
  // on its way at a time.
  Header header{};
  // With the header whole and a length of 100, and 40 payload bytes buffered, `needed` is
  // sizeof(Header) + 100 - (sizeof(Header) + 40) = 60.
  std::size_t needed = sizeof(Header) - buffer_.size();
  if (buffer_.size() >= sizeof(Header)) {
    std::memcpy(&header, buffer_.data(), sizeof header);
    needed = sizeof(Header) + header.length - buffer_.size();
  }
  // Reads are capped at 1 MiB per call, so a larger payload takes several calls.
  std::string chunk(std::min<std::size_t>(needed, std::size_t{1} << 20), '\0');
  // Room for the most descriptors one message may carry; more would truncate and set MSG_CTRUNC.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * largestDescriptorCount)];
  iovec vector{chunk.data(), chunk.size()};
  msghdr message{};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // MSG_CMSG_CLOEXEC marks received descriptors close-on-exec, so they never reach later spawned
  // workers.
  ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Outcome::Pending;
  if (got <= 0) return Outcome::Closed;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The descriptor count is the control length less the header part, divided by sizeof(int).
    std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      descriptors_.emplace_back(fd);
    }
  }
  // The count is checked across every read of the same message, not per read.
  if ((message.msg_flags & MSG_CTRUNC) || descriptors_.size() > largestDescriptorCount) return Outcome::Closed;
  buffer_.append(chunk.data(), static_cast<std::size_t>(got));
  if (buffer_.size() < sizeof(Header)) return Outcome::Pending;
  std::memcpy(&header, buffer_.data(), sizeof header);
  // The length is checked as soon as the header is whole, before any payload is awaited, which
  // bounds the buffer's growth.
  if (header.length > largestPayload) return Outcome::Closed;
  if (buffer_.size() < sizeof(Header) + header.length) return Outcome::Pending;
  Message complete;
  complete.header = header;
  // Reads never pass the message's end, so everything after the header is exactly this payload.
  complete.payload = buffer_.substr(sizeof(Header));
  complete.descriptors = std::move(descriptors_);
  descriptors_.clear();
  buffer_.clear();
  ready_ = std::move(complete);
  return Outcome::Message;
}

// Only valid after `receive` returned Message; resetting `ready_` lets the next `receive` read the
// socket again.
Message Receiver::take() {
  Message message = std::move(*ready_);
  ready_.reset();
  return message;
}

}  // namespace pdfkit::detail::protocol
