#pragma once

// Internal to the PDF layer: the messages between the app and a document
// worker process, over one stream socket of a socketpair. Built into both
// sides (the worker links no layer of ours), so it uses the C library only.
//
// A message is a header (kind, request id, payload length) and a payload of
// little-endian-free native fields (both ends are the same build), with
// descriptors riding on the header's first byte as SCM_RIGHTS. The app sends
// one request at a time to a worker, which answers each with a message of
// the same kind and id whose payload starts with a Status. A kind the worker
// does not know is answered with Status::Unsupported, so new kinds (text
// layout for selection, say) can be added on both sides without breaking
// the others.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/FileDescriptor.h"

namespace pdfkit::detail::protocol {

enum class Kind : std::uint32_t {
  // App → worker: documentId (u64) and the document's descriptor.
  // Answer: Status, then for Opened the attributes, the page count and each
  // page's size (see OpenAnswer in the worker and the app).
  Open = 1,
  // App → worker: documentId. Answer: Status::Ok.
  Close = 2,
  // App → worker: documentId, page (u64), scale (f64), the box in the page's
  // pixels at that scale (x, y, width, height: i32) and the tile side (i32).
  // Answer: Status, then the tile count (u32) and for each tile column, row,
  // width, height and stride (i32), one sealed memfd per tile.
  RenderTiles = 3,
  // App → worker: documentId, page (u64). Answer: Status, then the glyph
  // count (u32) and for each glyph in reading order its text (string, one
  // character in UTF-8, "\n" between lines) and its box in page space
  // (x, y, width, height: f64, points from the page's top left).
  PageText = 4,
};

enum class Status : std::uint8_t {
  Ok = 0,
  Locked = 1,       // Open: encrypted with a user password
  Failed = 2,       // not a document poppler can open, no such page, a render that failed
  Unsupported = 3,  // a kind this worker does not know
};

// The descriptor a worker finds its channel on.
inline constexpr int channelDescriptor = 3;

// Bounds on what either side accepts, so a broken peer cannot make the
// other allocate without end.
inline constexpr std::size_t largestPayload = std::size_t{64} << 20;
inline constexpr std::size_t largestDescriptorCount = 64;

struct Header {
  std::uint32_t kind = 0;
  std::uint32_t id = 0;
  std::uint32_t length = 0;
};

struct Message {
  Header header;
  std::string payload;
  std::vector<foundation::FileDescriptor> descriptors;
};

class Writer {
 public:
  Writer& u8(std::uint8_t value) { return raw(&value, sizeof value); }
  Writer& u32(std::uint32_t value) { return raw(&value, sizeof value); }
  Writer& i32(std::int32_t value) { return raw(&value, sizeof value); }
  Writer& u64(std::uint64_t value) { return raw(&value, sizeof value); }
  Writer& f64(double value) { return raw(&value, sizeof value); }
  Writer& string(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    bytes_.append(value);
    return *this;
  }
  std::string& bytes() { return bytes_; }

 private:
  Writer& raw(const void* data, std::size_t size) {
    bytes_.append(static_cast<const char*>(data), size);
    return *this;
  }
  std::string bytes_;
};

// Reads fields in order; once a read runs past the end every later one
// fails too, so a caller checks ok() once at the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t u8() { return raw<std::uint8_t>(); }
  std::uint32_t u32() { return raw<std::uint32_t>(); }
  std::int32_t i32() { return raw<std::int32_t>(); }
  std::uint64_t u64() { return raw<std::uint64_t>(); }
  double f64() { return raw<double>(); }
  std::string string();
  bool ok() const { return ok_; }
  std::size_t remaining() const { return bytes_.size() - offset_; }

 private:
  template <class T>
  T raw() {
    T value{};
    if (!ok_ || remaining() < sizeof(T)) {
      ok_ = false;
      return value;
    }
    __builtin_memcpy(&value, bytes_.data() + offset_, sizeof(T));
    offset_ += sizeof(T);
    return value;
  }
  std::string_view bytes_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

// Writes the whole message, blocking until the socket took it; false when
// the peer is gone. The descriptors are duplicated into the peer, not given
// up. Any thread, one writer per socket at a time.
bool send(int socket, Kind kind, std::uint32_t id, std::string_view payload, const std::vector<int>& descriptors = {});

// Collects messages from a socket as its bytes arrive, for a caller that
// polls (the app) or blocks (the worker).
class Receiver {
 public:
  enum class Outcome { Message, Pending, Closed };
  // Reads what is there (blocking only when the socket blocks); Message
  // when one is complete (take it with take()), Pending when more bytes
  // are needed, Closed when the peer is gone or broke the framing.
  Outcome receive(int socket);
  Message take();

 private:
  std::string buffer_;
  std::vector<foundation::FileDescriptor> descriptors_;
  std::optional<Message> ready_;
};

}  // namespace pdfkit::detail::protocol
