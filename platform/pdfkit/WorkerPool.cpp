/*
 * Runs PDF work in separate worker processes managed by one supervisor thread. Other threads post
 * commands into a locked inbox and write to an eventfd to wake it. The supervisor applies them,
 * runs one request per worker at a time, polls the workers' channels against deadlines, and calls
 * each job's callback on its own thread. When a worker dies, its running request fails and breaks
 * its document, and its other documents are reopened elsewhere with their queued requests.
 * RemoteDocument is the handle other threads hold, and destroying it posts a close.
 */
#include "platform/pdfkit/WorkerPool.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/pdfkit/TileSurface.h"
#include "platform/pdfkit/WorkerProcess.h"
#include "platform/pdfkit/WorkerProtocol.h"

namespace pdfkit::detail {

// Shared by a RemoteDocument and the supervisor. The atomics are read by
// any thread; the rest is the supervisor's.
struct DocumentState {
  std::uint64_t id = 0;
  foundation::FileDescriptor file;  // kept to reopen the document elsewhere
  // Once set, requests fail at once. It is set when a worker dies running one of the document's
  // requests, when a reopen fails, or when no worker can take the document.
  std::atomic<bool> broken{false};
  // 0 while the document is placed on no worker.
  std::atomic<pid_t> workerPid{0};
  // True from sending a RenderTiles until the worker answers or dies.
  std::atomic<bool> rendering{false};
  bool opened = false;  // a worker answered its first open
  bool closed = false;  // its RemoteDocument is gone
};

namespace {

using Clock = std::chrono::steady_clock;
using Answer = std::optional<protocol::Message>;

struct Job {
  protocol::Kind kind = protocol::Kind::Close;
  std::shared_ptr<DocumentState> document;
  std::string payload;
  bool reopen = false;  // an Open that moves a document to a new worker
  // Lets the caller cancel: a cancelled job is skipped before sending and gets no callback at all.
  std::shared_ptr<TileRequest> request;
  std::function<void(Answer)> done;  // empty: nobody waits (Close, reopen)
};

// One process, with at most one job running and the rest queued in order. runningId and deadline
// belong to the running job, documents holds the ids placed on it, and idleSince is set only while
// it holds, queues and runs nothing.
struct Worker {
  std::unique_ptr<WorkerProcess> process;
  protocol::Receiver receiver;
  std::deque<Job> queue;
  std::optional<Job> running;
  std::uint32_t runningId = 0;
  Clock::time_point deadline;
  std::set<std::uint64_t> documents;
  std::optional<Clock::time_point> idleSince;
};

void deliverFailure(Job& job) {
  // A cancelled request gets no callback, failure or not.
  if (job.request && job.request->isCancelled()) return;
  if (job.done) job.done(std::nullopt);
}

protocol::Status statusOf(const protocol::Message& message) {
  // An empty payload counts as Failed; otherwise the first byte is the status.
  return message.payload.empty() ? protocol::Status::Failed : static_cast<protocol::Status>(message.payload[0]);
}

}  // namespace

struct WorkerPool::Supervisor {
  explicit Supervisor(WorkerPool& owner) : pool(owner) {}

  WorkerPool& pool;
  WorkerPoolSettings settings;
  std::vector<std::unique_ptr<Worker>> workers;
  struct Placement {
    Worker* worker;
    std::shared_ptr<DocumentState> document;
  };
  std::unordered_map<std::uint64_t, Placement> placements;
  std::uint32_t nextRequestId = 1;

  // Each round takes the inbox and a copy of the settings under the lock, applies the commands,
  // starts queued work, retires idle workers, publishes the count and sleeps in poll. Swapping
  // holds the lock only for the swap, so posting threads never wait for command work.
  [[noreturn]] void run() {
    for (;;) {
      std::vector<std::function<void(Supervisor&)>> commands;
      {
        std::lock_guard lock(pool.mutex_);
        commands.swap(pool.inbox_);
        settings = pool.settings_;
      }
      for (auto& command : commands) command(*this);
      startQueuedRequests();
      retireIdleWorkers();
      pool.workerCount_.store(workers.size());
      waitForEvents();
    }
  }

  // --- placing documents

  Worker* spawn() {
    // Null when the process cannot start; callers fall back to the workers they have.
    auto process = WorkerProcess::start(workerExecutable(), settings.addressSpace);
    if (!process) return nullptr;
    auto worker = std::make_unique<Worker>();
    worker->process = std::move(process);
    workers.push_back(std::move(worker));
    pool.workerCount_.store(workers.size());
    return workers.back().get();
  }

  std::size_t workerLimit() const {
    if (settings.workerLimit > 0) return settings.workerLimit;
    // The default is one worker per hardware thread and at least 2, since hardware_concurrency may
    // report 0.
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
  }

  // A worker holding no document, else a new one while under the limit,
  // else the one holding fewest.
  Worker* chooseWorker() {
    for (auto& worker : workers) {
      if (worker->documents.empty()) return worker.get();
    }
    if (workers.size() < workerLimit()) {
      if (Worker* fresh = spawn()) return fresh;
    }
    Worker* best = nullptr;
    for (auto& worker : workers) {
      if (!best || worker->documents.size() < best->documents.size()) best = worker.get();
    }
    // Null only when there are no workers and none could be spawned.
    return best;
  }

  void place(const std::shared_ptr<DocumentState>& document, Worker* worker) {
    // The map entry and the worker's set change together; workerOf reads the map, and died uses
    // the set to find what to move.
    placements[document->id] = Placement{worker, document};
    worker->documents.insert(document->id);
    document->workerPid.store(worker->process->pid());
  }

  void unplace(DocumentState& document) {
    auto found = placements.find(document.id);
    if (found == placements.end()) return;
    found->second.worker->documents.erase(document.id);
    placements.erase(found);
    document.workerPid.store(0);
  }

  Worker* workerOf(const DocumentState& document) const {
    auto found = placements.find(document.id);
    return found == placements.end() ? nullptr : found->second.worker;
  }

  // --- commands from other threads

  void open(Job job) {
    Worker* worker = chooseWorker();
    if (!worker) {
      deliverFailure(job);
      return;
    }
    place(job.document, worker);
    worker->queue.push_back(std::move(job));
  }

  // A request about a document already placed (tiles, text).
  void request(Job job) {
    Worker* worker = workerOf(*job.document);
    if (!worker || job.document->broken.load()) {
      deliverFailure(job);
      return;
    }
    worker->queue.push_back(std::move(job));
  }

  void close(const std::shared_ptr<DocumentState>& document) {
    // Marked closed first, so that queued page requests fail and a pending reopen is skipped. A
    // Close is queued only when a worker holds the document and has answered its open.
    document->closed = true;
    Worker* worker = workerOf(*document);
    unplace(*document);
    if (!worker || !document->opened) return;
    Job job;
    job.kind = protocol::Kind::Close;
    job.document = document;
    protocol::Writer payload;
    payload.u64(document->id);
    job.payload = std::move(payload.bytes());
    worker->queue.push_back(std::move(job));
  }

  void prepare() {
    // Spawns a spare worker ahead of need unless one already holds no document or the limit is
    // reached.
    for (auto& worker : workers) {
      if (worker->documents.empty()) return;
    }
    if (workers.size() < workerLimit()) spawn();
  }

  // --- running requests

  bool isAlive(const Worker* worker) const {
    return std::any_of(workers.begin(), workers.end(), [&](const auto& w) { return w.get() == worker; });
  }

  // A copy of the pointers, because died and retireIdleWorkers erase from workers while loops walk
  // it; isAlive checks each pointer before use.
  std::vector<Worker*> snapshot() const {
    std::vector<Worker*> all;
    for (const auto& worker : workers) all.push_back(worker.get());
    return all;
  }

  void startQueuedRequests() {
    for (Worker* worker : snapshot()) {
      if (isAlive(worker)) startNext(*worker);
    }
  }

  void startNext(Worker& worker) {
    // Cancelled jobs are dropped silently, tile and text requests for a broken or closed document
    // fail, and a reopen for one is dropped. An Open also sends the document's file descriptor.
    while (!worker.running && !worker.queue.empty()) {
      Job job = std::move(worker.queue.front());
      worker.queue.pop_front();
      DocumentState& document = *job.document;
      if (job.request && job.request->isCancelled()) continue;
      const bool aboutPages = job.kind == protocol::Kind::RenderTiles || job.kind == protocol::Kind::PageText;
      if (aboutPages && (document.broken.load() || document.closed)) {
        deliverFailure(job);
        continue;
      }
      if (job.reopen && (document.closed || document.broken.load())) continue;
      const std::uint32_t id = nextRequestId++;
      std::vector<int> descriptors;
      if (job.kind == protocol::Kind::Open) descriptors.push_back(document.file.get());
      if (!protocol::send(worker.process->channel(), job.kind, id, job.payload, descriptors)) {
        // Gone before it could take the request: the request did not run.
        worker.queue.push_front(std::move(job));
        // The job is back at the front of this queue, so died moves it to the document's next
        // worker with the rest.
        died(worker);
        return;
      }
      if (job.kind == protocol::Kind::RenderTiles) document.rendering.store(true);
      // Opens get openDeadline; every other kind gets tileDeadline.
      worker.deadline =
          Clock::now() + (job.kind == protocol::Kind::Open ? settings.openDeadline : settings.tileDeadline);
      worker.runningId = id;
      worker.running = std::move(job);
    }
  }

  void complete(Worker& worker, protocol::Message message) {
    // The answer must match the running job's id and kind; anything else kills the worker.
    if (!worker.running || message.header.id != worker.runningId ||
        message.header.kind != static_cast<std::uint32_t>(worker.running->kind)) {
      died(worker);  // a worker that breaks the protocol is not trusted further
      return;
    }
    Job job = std::move(*worker.running);
    worker.running.reset();
    DocumentState& document = *job.document;
    // Cleared after any completed job, not only a render.
    document.rendering.store(false);
    if (job.kind == protocol::Kind::Open) {
      if (statusOf(message) == protocol::Status::Ok) {
        document.opened = true;
      } else {
        // A failed open gives the document's placement back; a failed reopen also breaks it, so
        // its later requests fail at once.
        unplace(document);
        if (job.reopen) document.broken.store(true);
      }
    }
    // A cancelled job's answer is dropped before startNext; the worker's next job starts in the
    // next round's startQueuedRequests.
    if (job.request && job.request->isCancelled()) return;
    // The callback runs here on the supervisor thread.
    if (job.done) job.done(std::move(message));
    startNext(worker);
  }

  // The worker is gone or is to go: kill and reap it, fail the request it
  // ran, and move its other documents and queued requests to other workers.
  void died(Worker& dead) {
    auto found = std::find_if(workers.begin(), workers.end(), [&](const auto& w) { return w.get() == &dead; });
    // A worker already removed is not handled twice.
    if (found == workers.end()) return;
    std::unique_ptr<Worker> worker = std::move(*found);
    workers.erase(found);
    pool.workerCount_.store(workers.size());
    worker->process.reset();

    if (worker->running) {
      Job job = std::move(*worker->running);
      worker->running.reset();
      job.document->rendering.store(false);
      // A Close that dies breaks nothing; any other kind breaks its document and unplaces it, so
      // that document's queued jobs fail below.
      if (job.kind != protocol::Kind::Close) {
        job.document->broken.store(true);
        unplace(*job.document);
      }
      deliverFailure(job);
    }
    std::vector<std::shared_ptr<DocumentState>> moving;
    // Collected first, because unplace erases from worker->documents while it would be read.
    for (std::uint64_t id : worker->documents) moving.push_back(placements.at(id).document);
    for (const auto& document : moving) {
      unplace(*document);
      if (document->broken.load()) continue;
      Worker* next = chooseWorker();
      if (!next) {
        document->broken.store(true);
        continue;
      }
      place(document, next);
      if (!document->opened) continue;  // its first open is among the queued requests
      Job reopen;
      reopen.kind = protocol::Kind::Open;
      reopen.document = document;
      reopen.reopen = true;
      protocol::Writer payload;
      payload.u64(document->id);
      reopen.payload = std::move(payload.bytes());
      next->queue.push_back(std::move(reopen));
    }
    // Each remaining job follows its document to its new worker, or fails when the document has
    // none; Closes and reopens meant for the dead worker are dropped.
    for (Job& job : worker->queue) {
      if (job.kind == protocol::Kind::Close || job.reopen) continue;
      Worker* next = workerOf(*job.document);
      if (!next) {
        deliverFailure(job);
        continue;
      }
      next->queue.push_back(std::move(job));
    }
  }

  // --- watching

  void retireIdleWorkers() {
    // A worker is idle when it holds no document, queues nothing and runs nothing. idleSince
    // starts at its first idle round and resets on any work; after idleLifetime the worker is
    // erased, which destroys its process.
    const auto now = Clock::now();
    for (Worker* worker : snapshot()) {
      const bool idle = worker->documents.empty() && worker->queue.empty() && !worker->running;
      if (!idle) {
        worker->idleSince.reset();
        continue;
      }
      if (!worker->idleSince) worker->idleSince = now;
      if (now - *worker->idleSince >= settings.idleLifetime) {
        workers.erase(std::find_if(workers.begin(), workers.end(), [&](const auto& w) { return w.get() == worker; }));
      }
    }
  }

  int timeoutMilliseconds() const {
    // The nearest running deadline or idle expiry; -1, waiting without limit, when there is none.
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point when) {
      if (!next || when < *next) next = when;
    };
    for (const auto& worker : workers) {
      if (worker->running) consider(worker->deadline);
      if (worker->idleSince) consider(*worker->idleSince + settings.idleLifetime);
    }
    if (!next) return -1;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    // Clamped to 0 to 60000 ms: a deadline already passed makes poll return at once.
    return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
  }

  void waitForEvents() {
    // Index 0 is the wake eventfd, and index i + 1 belongs to order[i].
    std::vector<pollfd> watched{{pool.wake_.get(), POLLIN, 0}};
    std::vector<Worker*> order = snapshot();
    for (Worker* worker : order) watched.push_back({worker->process->channel(), POLLIN, 0});
    int ready = ::poll(watched.data(), watched.size(), timeoutMilliseconds());
    if (ready > 0 && watched[0].revents) {
      std::uint64_t count;
      // Drains the nonblocking eventfd; the commands themselves are taken from the inbox in the
      // next round.
      while (::read(pool.wake_.get(), &count, sizeof count) > 0) {
      }
    }
    for (std::size_t i = 0; ready > 0 && i < order.size(); ++i) {
      // isAlive skips a worker already removed earlier in this round.
      if (watched[i + 1].revents && isAlive(order[i])) receiveFrom(*order[i]);
    }
    const auto now = Clock::now();
    for (Worker* worker : snapshot()) {
      // A worker past its running job's deadline is treated as dead: its job fails and its
      // documents move.
      if (worker->running && now >= worker->deadline) died(*worker);
    }
  }

  void receiveFrom(Worker& worker) {
    for (;;) {
      // Reads until no whole message is waiting; Closed means the channel has ended.
      switch (worker.receiver.receive(worker.process->channel())) {
        case protocol::Receiver::Outcome::Pending:
          return;
        case protocol::Receiver::Outcome::Closed:
          died(worker);
          return;
        case protocol::Receiver::Outcome::Message:
          complete(worker, worker.receiver.take());
          // complete kills a worker that breaks the protocol, so reading from it stops.
          if (!isAlive(&worker)) return;
          break;
      }
    }
  }
};

// --- the pool

WorkerPool& WorkerPool::shared() {
  // Never destroyed: its thread serves until the process ends, and the
  // workers die with that thread.
  static WorkerPool* pool = new WorkerPool();
  return *pool;
}

// The eventfd is nonblocking so that the drain loop ends once the counter is read; the detached
// supervisor thread keeps a reference to this pool.
WorkerPool::WorkerPool() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  std::thread([this] { Supervisor(*this).run(); }).detach();
}

void WorkerPool::configure(const WorkerPoolSettings& settings) {
  {
    std::lock_guard lock(mutex_);
    settings_ = settings;
  }
  // An empty command wakes the supervisor, which copies the new settings at the start of its next
  // round.
  post([](Supervisor&) {});
}

WorkerPoolSettings WorkerPool::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::size_t WorkerPool::workerCount() const { return workerCount_.load(); }

void WorkerPool::post(std::function<void(Supervisor&)> command) {
  {
    std::lock_guard lock(mutex_);
    inbox_.push_back(std::move(command));
  }
  const std::uint64_t one = 1;
  // The eventfd counter adds up, so several posts before a wake still make one readable event.
  [[maybe_unused]] ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void WorkerPool::prepare() {
  post([](Supervisor& supervisor) { supervisor.prepare(); });
}

namespace {

// The worker's answer to an open, read into what the document keeps. Any
// value out of its range makes the whole answer a failure.
OpenedContents readOpenAnswer(const protocol::Message& message) {
  OpenedContents contents;
  protocol::Reader reader(message.payload);
  const auto status = static_cast<protocol::Status>(reader.u8());
  if (!reader.ok()) return contents;
  // Locked is reported as a state of its own, and nothing else is read.
  if (status == protocol::Status::Locked) {
    contents.state = OpenedContents::State::Locked;
    return contents;
  }
  if (status != protocol::Status::Ok) return contents;
  const std::uint32_t count = reader.u32();
  for (std::uint32_t i = 0; reader.ok() && i < count; ++i) {
    std::string key = reader.string();
    // Each attribute is a key and then a tag byte: 0 for a string value, anything else for an f64.
    if (reader.u8() == 0) {
      contents.attributes.emplace(std::move(key), reader.string());
    } else {
      contents.attributes.emplace(std::move(key), reader.f64());
    }
  }
  const std::uint64_t pages = reader.u64();
  // Each page takes 17 bytes: a count beyond what is there is a lie.
  if (!reader.ok() || pages > reader.remaining() / 17) return OpenedContents{};
  contents.pages.reserve(pages);
  for (std::uint64_t i = 0; i < pages; ++i) {
    PageGeometry page;
    // One flag byte and two f64s: the 17 bytes checked above.
    page.loads = reader.u8() != 0;
    page.width = reader.f64();
    page.height = reader.f64();
    contents.pages.push_back(page);
  }
  // A read past the end anywhere empties the whole answer.
  if (!reader.ok()) return OpenedContents{};
  contents.state = OpenedContents::State::Opened;
  return contents;
}

std::optional<std::vector<RenderedTile>> readTiles(protocol::Message& message, const TileArea& area) {
  protocol::Reader reader(message.payload);
  if (static_cast<protocol::Status>(reader.u8()) != protocol::Status::Ok) return std::nullopt;
  const std::uint32_t count = reader.u32();
  // Each tile comes with one descriptor, so the count must equal the descriptors the message
  // carried.
  if (!reader.ok() || count != message.descriptors.size()) return std::nullopt;
  std::vector<RenderedTile> tiles;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t column = reader.i32();
    const std::int32_t row = reader.i32();
    const std::int32_t width = reader.i32();
    const std::int32_t height = reader.i32();
    const std::int32_t stride = reader.i32();
    // A tile larger than the requested side or at a negative position rejects the whole batch;
    // mapTileSurface checks the size, stride and seals.
    if (!reader.ok() || width > area.tileSide || height > area.tileSide || column < 0 || row < 0) return std::nullopt;
    SurfacePtr surface = mapTileSurface(message.descriptors[i], width, height, stride);
    if (!surface) return std::nullopt;
    tiles.push_back(RenderedTile{column, row, std::move(surface)});
  }
  return tiles;
}

// The worker's text layout of a page; any count or box out of range makes
// the whole answer a failure.
std::optional<std::vector<Glyph>> readPageText(const protocol::Message& message) {
  protocol::Reader reader(message.payload);
  if (static_cast<protocol::Status>(reader.u8()) != protocol::Status::Ok) return std::nullopt;
  const std::uint32_t count = reader.u32();
  // Each glyph takes at least 36 bytes: a count beyond what is there is a lie.
  if (!reader.ok() || count > reader.remaining() / 36) return std::nullopt;
  std::vector<Glyph> glyphs;
  glyphs.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Glyph glyph;
    glyph.text = reader.string();
    glyph.x = reader.f64();
    glyph.y = reader.f64();
    glyph.width = reader.f64();
    glyph.height = reader.f64();
    // Each glyph's text may hold at most 4 bytes, and its box must be finite.
    if (!reader.ok() || glyph.text.size() > 4 || !std::isfinite(glyph.x) || !std::isfinite(glyph.y) ||
        !std::isfinite(glyph.width) || !std::isfinite(glyph.height)) {
      return std::nullopt;
    }
    glyphs.push_back(std::move(glyph));
  }
  return glyphs;
}

}  // namespace

std::shared_ptr<RemoteDocument> WorkerPool::open(foundation::FileDescriptor file, OpenedContents& contents) {
  // Reset first, so every failure path leaves it empty.
  contents = OpenedContents{};
  auto document = std::make_shared<DocumentState>();
  document->id = nextDocumentId_.fetch_add(1);
  document->file = std::move(file);

  struct Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    Answer answer;
  };
  // Shared with the callback, which may run after this call has returned; open blocks until the
  // supervisor calls done.
  auto waiter = std::make_shared<Waiter>();
  Job job;
  job.kind = protocol::Kind::Open;
  job.document = document;
  protocol::Writer payload;
  payload.u64(document->id);
  job.payload = std::move(payload.bytes());
  job.done = [waiter](Answer answer) {
    std::lock_guard lock(waiter->mutex);
    waiter->answer = std::move(answer);
    waiter->answered = true;
    waiter->changed.notify_all();
  };
  post([job = std::move(job)](Supervisor& supervisor) mutable { supervisor.open(std::move(job)); });

  std::unique_lock lock(waiter->mutex);
  // The supervisor answers every open, by its deadline at the latest.
  waiter->changed.wait(lock, [&] { return waiter->answered; });
  // No answer: the open failed to find a worker, the worker died, or the deadline passed.
  if (!waiter->answer) return nullptr;
  const bool held = statusOf(*waiter->answer) == protocol::Status::Ok;
  // Made first, so that a document the worker holds is closed there again
  // on every path; one it did not open the supervisor has already let go.
  auto remote = held ? std::make_shared<RemoteDocument>(*this, std::move(document)) : nullptr;
  contents = readOpenAnswer(*waiter->answer);
  // Locked or unreadable answers return null; a handle made above is dropped here, which posts its
  // close.
  if (contents.state != OpenedContents::State::Opened) return nullptr;
  return remote;
}

// --- a document's handle

RemoteDocument::RemoteDocument(WorkerPool& pool, std::shared_ptr<DocumentState> state)
    : pool_(pool), state_(std::move(state)) {}

RemoteDocument::~RemoteDocument() {
  // The state moves into the command, so the supervisor keeps it until close has run.
  pool_.post([document = std::move(state_)](WorkerPool::Supervisor& supervisor) { supervisor.close(document); });
}

bool RemoteDocument::isBroken() const { return state_->broken.load(); }

pid_t RemoteDocument::workerProcessID() const { return state_->workerPid.load(); }

bool RemoteDocument::isRendering() const { return state_->rendering.load(); }

std::shared_ptr<TileRequest> RemoteDocument::submit(protocol::Kind kind, std::string payload,
                                                   std::function<void(Answer)> done) {
  auto request = std::make_shared<TileRequest>();
  // A broken document calls done at once on the calling thread, and the returned request never
  // reaches the supervisor.
  if (state_->broken.load()) {
    done(std::nullopt);
    return request;
  }
  Job job;
  job.kind = kind;
  job.document = state_;
  job.request = request;
  job.payload = std::move(payload);
  job.done = std::move(done);
  pool_.post([job = std::move(job)](WorkerPool::Supervisor& supervisor) mutable { supervisor.request(std::move(job)); });
  return request;
}

std::shared_ptr<TileRequest> RemoteDocument::render(const TileArea& area, TilesDone done) {
  protocol::Writer payload;
  // RenderTiles payload: document id, page, scale, then the area and the tile side as 32-bit
  // integers.
  payload.u64(state_->id)
      .u64(area.page)
      .f64(area.scale)
      .i32(static_cast<std::int32_t>(area.x))
      .i32(static_cast<std::int32_t>(area.y))
      .i32(static_cast<std::int32_t>(area.width))
      .i32(static_cast<std::int32_t>(area.height))
      .i32(static_cast<std::int32_t>(area.tileSide));
  return submit(protocol::Kind::RenderTiles, std::move(payload.bytes()),
                [area, done = std::move(done)](Answer answer) {
                  if (!answer) {
                    done(std::nullopt);
                    return;
                  }
                  // The answer is parsed on the supervisor thread before done sees it, and a
                  // malformed one becomes nullopt.
                  done(readTiles(*answer, area));
                });
}

std::shared_ptr<TileRequest> RemoteDocument::pageText(std::size_t page, PageTextDone done) {
  protocol::Writer payload;
  // PageText payload: document id and page index.
  payload.u64(state_->id).u64(page);
  return submit(protocol::Kind::PageText, std::move(payload.bytes()), [done = std::move(done)](Answer answer) {
    if (!answer) {
      done(std::nullopt);
      return;
    }
    done(readPageText(*answer));
  });
}

}  // namespace pdfkit::detail
