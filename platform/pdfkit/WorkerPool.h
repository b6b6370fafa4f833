#pragma once

// Internal to the PDF layer: the worker processes that open and render
// documents, and the app's handle on a document opened in one.
//
// One thread of the pool's own (the supervisor) starts, feeds, watches and
// reaps every worker; other threads only hand it work and are answered
// through callbacks, so no thread but a blocking open's caller ever waits
// for a worker. Each worker runs one request at a time; the supervisor
// kills it when a request outlives its deadline, and a worker that dies
// (killed, crashed, out of address space) takes down only the request it
// was running: the other documents it held are reopened on a fresh worker
// from the descriptors the app keeps.

#include <sys/resource.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/Value.h"
#include "platform/pdfkit/TileCache.h"
#include "platform/pdfkit/WorkerProtocol.h"

namespace pdfkit::detail {

struct WorkerPoolSettings {
  std::chrono::milliseconds openDeadline{20'000};
  std::chrono::milliseconds tileDeadline{10'000};
  // How long a worker that holds no document is kept for the next one.
  std::chrono::milliseconds idleLifetime{5'000};
  // Workers at most; 0: one per core, at least 2.
  std::size_t workerLimit = 0;
  // Each worker's address space.
  rlim_t addressSpace = rlim_t{1} << 30;
};

// What opening gives, fixed for the document's life.
struct PageGeometry {
  bool loads = false;  // poppler could load the page
  double width = 0;    // points, rotation applied
  double height = 0;
};
struct OpenedContents {
  enum class State { Opened, Locked, Failed } state = State::Failed;
  foundation::Dictionary attributes;
  std::vector<PageGeometry> pages;
};

// A box of a page at a scale, in the page's pixels at that scale, cut into
// square tiles of `tileSide` pixels from the box's top left.
struct TileArea {
  std::size_t page = 0;
  double scale = 1;
  long x = 0;
  long y = 0;
  long width = 0;
  long height = 0;
  long tileSide = 256;
};
struct RenderedTile {
  long column = 0;  // within the box
  long row = 0;
  SurfacePtr surface;
};
// Null when the render failed (the worker failed it, died, or ran out of
// time, or the document is broken).
using TilesDone = std::function<void(std::optional<std::vector<RenderedTile>>)>;

// One character of a page's text and its box in page space (points from
// the page's top left as shown), in reading order.
struct Glyph {
  std::string text;  // one character in UTF-8; "\n" between lines
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
// Null when the worker could not give the text (it failed, died or ran out
// of time, or the document is broken).
using PageTextDone = std::function<void(std::optional<std::vector<Glyph>>)>;

// A render request that its maker may drop before it runs: a dropped
// request is not sent, and if it already runs its answer is not delivered.
class TileRequest {
 public:
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

struct DocumentState;
class WorkerPool;

// A document open in a worker. Any thread. Releasing it closes the
// document in its worker (without waiting).
class RemoteDocument {
 public:
  ~RemoteDocument();
  RemoteDocument(const RemoteDocument&) = delete;
  RemoteDocument& operator=(const RemoteDocument&) = delete;

  // Asks for the tiles of `area`; `done` runs once, on the pool's thread
  // (or at once on this thread when the document is broken), unless the
  // request is cancelled first.
  std::shared_ptr<TileRequest> render(const TileArea& area, TilesDone done);
  // Asks for the text layout of page `page`, the same way.
  std::shared_ptr<TileRequest> pageText(std::size_t page, PageTextDone done);

  // A request of this document was running when its worker died or was
  // killed: every later request fails at once.
  bool isBroken() const;
  // The worker holding the document now (0 while it has none). For tests.
  pid_t workerProcessID() const;
  // Whether a render of this document runs in its worker now. For tests.
  bool isRendering() const;

  RemoteDocument(WorkerPool& pool, std::shared_ptr<DocumentState> state);

 private:
  // Queues a request of this document; `done` gets the worker's answer, or
  // null when the request failed before one came.
  std::shared_ptr<TileRequest> submit(protocol::Kind kind, std::string payload,
                                      std::function<void(std::optional<protocol::Message>)> done);

  WorkerPool& pool_;
  std::shared_ptr<DocumentState> state_;
};

class WorkerPool {
 public:
  // The app's pool; lives as long as the process.
  static WorkerPool& shared();

  // Tests and benchmarks change the deadlines and limits; requests already
  // running keep theirs.
  void configure(const WorkerPoolSettings& settings);
  WorkerPoolSettings settings() const;

  // Opens `file` in a worker: blocks until the worker answers, the open
  // deadline passes or the worker dies. Never on the main thread. The
  // remote document is set only when the state is Opened.
  std::shared_ptr<RemoteDocument> open(foundation::FileDescriptor file, OpenedContents& contents);

  // Starts a worker now if none is free, so that an open soon after (once
  // a download ends, say) does not wait for one to start. Any thread.
  void prepare();

  // Workers running now. For tests.
  std::size_t workerCount() const;

  struct Supervisor;

 private:
  friend class RemoteDocument;
  WorkerPool();
  void post(std::function<void(Supervisor&)> command);

  mutable std::mutex mutex_;
  WorkerPoolSettings settings_;
  std::vector<std::function<void(Supervisor&)>> inbox_;
  foundation::FileDescriptor wake_;  // an eventfd the supervisor polls
  std::atomic<std::size_t> workerCount_{0};
  std::atomic<std::uint64_t> nextDocumentId_{1};
};

}  // namespace pdfkit::detail
