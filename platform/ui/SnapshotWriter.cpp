/*
 * Writes frames to a PNG file on a thread of each writer's own. open() vets the target with
 * destinationFor, and the constructor starts run() and adds the writer to a process-wide registry
 * that abandonAll() walks. present() leaves the newest frame in pending_ under mutex_ and wakes
 * the thread, and run() takes it and marks busy_. It then calls write() without mutex_, which
 * makes the temporary file, encodes, checks the target again and renames, all under fileMutex_.
 * The destructor leaves the registry, sets ending_ and joins.
 */
#include "platform/ui/SnapshotWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ui/PNGEncoder.h"

using namespace std::chrono_literals;

namespace ui {
namespace {

// Made with new and never deleted, so the registry stays usable by a thread still running while
// static objects are destroyed at exit.
std::mutex& registryMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

std::vector<SnapshotWriter*>& registry() {
  static auto* writers = new std::vector<SnapshotWriter*>();
  return *writers;
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

std::string quoted(const std::filesystem::path& path) { return path.string(); }

// Where pictures for `target` go, or why none may.
std::variant<std::filesystem::path, std::string> destinationFor(const std::filesystem::path& target) {
  struct stat status {};
  // lstat examines a link itself, not what it leads to. A missing target is accepted and comes
  // into being at the first rename.
  if (::lstat(target.c_str(), &status) != 0) {
    if (errno == ENOENT) return target;
    return quoted(target) + " cannot be examined (" + std::strerror(errno) + ")";
  }
  if (S_ISREG(status.st_mode)) return target;
  if (!S_ISLNK(status.st_mode)) return quoted(target) + " is " + kindOf(status.st_mode) + ", not a regular file";
  // realpath resolves the whole chain of links and fails on one that dangles or loops.
  char* resolved = ::realpath(target.c_str(), nullptr);
  if (!resolved)
    return quoted(target) + " is a symbolic link that leads to no file (" + std::strerror(errno) + ")";
  std::filesystem::path real(resolved);
  std::free(resolved);
  if (::stat(real.c_str(), &status) != 0)
    return quoted(target) + " is a symbolic link to " + quoted(real) + ", which cannot be examined";
  if (!S_ISREG(status.st_mode))
    return quoted(target) + " is a symbolic link to " + quoted(real) + ", which is " + kindOf(status.st_mode) +
           ", not a regular file";
  if (status.st_uid != ::geteuid())
    return quoted(target) + " is a symbolic link to " + quoted(real) + ", which belongs to another user";
  // Returning the resolved path makes write() put its temporary file in the real file's directory,
  // so the rename stays within one directory.
  return real;
}

}  // namespace

std::variant<std::unique_ptr<SnapshotWriter>, std::string> SnapshotWriter::open(const std::filesystem::path& target) {
  if (target.empty()) return std::string("the path is empty");
  auto destination = destinationFor(target);
  if (auto* refusal = std::get_if<std::string>(&destination)) return std::move(*refusal);
  return std::unique_ptr<SnapshotWriter>(new SnapshotWriter(std::get<std::filesystem::path>(destination)));
}

SnapshotWriter::SnapshotWriter(std::filesystem::path destination) : destination_(std::move(destination)) {
  thread_ = std::thread([this] { run(); });
  std::lock_guard lock(registryMutex());
  registry().push_back(this);
}

SnapshotWriter::~SnapshotWriter() {
  {
    std::lock_guard lock(registryMutex());
    auto& writers = registry();
    // Leaving the registry first keeps abandonAll() from reaching this writer once its members
    // start to go away.
    writers.erase(std::remove(writers.begin(), writers.end(), this), writers.end());
  }
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SnapshotWriter::present(const Bitmap& frame) {
  {
    std::lock_guard lock(mutex_);
    // Replacing a frame the thread has not yet taken counts that frame as skipped.
    if (pending_) skipped_.fetch_add(1);
    pending_ = frame;
  }
  changed_.notify_all();
}

void SnapshotWriter::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  // Waiting on busy_ as well covers a frame already taken out of pending_ but still being encoded.
  changed_.wait(lock, [this] { return !pending_ && !busy_; });
}

void SnapshotWriter::setObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void SnapshotWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || ending_; });
    // When ending_ is set with a frame still pending, the loop runs once more and writes it. The
    // thread returns only when nothing is left.
    if (!pending_) return;
    Bitmap frame = std::move(*pending_);
    pending_.reset();
    busy_ = true;
    Observer observer = observer_;
    lock.unlock();

    const Outcome outcome = write(frame);
    encodes_.fetch_add(1);
    if (!outcome.written && !failing_ && !abandon_.load())
      std::fprintf(stderr, "snapshot: cannot write %s: %s\n", destination_.c_str(), outcome.failure.c_str());
    // failing_ is touched only on this thread, and it keeps a run of failures to one message.
    failing_ = !outcome.written;
    if (observer) observer(outcome);

    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

SnapshotWriter::Outcome SnapshotWriter::write(const Bitmap& frame) {
  std::unique_lock file(fileMutex_);
  if (abandon_.load()) return {false, "the process is ending"};
  auto temporary = destination_;
  // Example: target shot.png in process 1234 on its third write uses .shot.png.new-1234-3 in the
  // same directory.
  temporary.replace_filename("." + destination_.filename().string() + ".new-" + std::to_string(::getpid()) + "-" +
                             std::to_string(++names_));
  // With O_EXCL the open fails rather than reuse any existing entry of that name, a link included.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return {false, std::string(std::strerror(errno))};
  std::FILE* stream = ::fdopen(fd, "wb");
  if (!stream) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return {false, "out of memory"};
  }
  // encodePNG is handed abandon_, so an abandonAll() during encoding can cut it short.
  auto failure = encodePNG(frame, stream, &abandon_);
  if (std::fclose(stream) != 0 && !failure) failure = std::strerror(errno);
  if (!failure) {
    // What the target has become since the start is checked again: only a
    // regular file, or nothing, is replaced.
    struct stat status {};
    if (::lstat(destination_.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
      failure = std::string("it is now ") + kindOf(status.st_mode) + ", not a regular file";
  }
  if (!failure && std::rename(temporary.c_str(), destination_.c_str()) != 0) failure = std::strerror(errno);
  if (failure) ::unlink(temporary.c_str());
  return failure ? Outcome{false, *failure} : Outcome{true, {}};
}

void SnapshotWriter::abandonAll() {
  std::lock_guard lock(registryMutex());
  for (auto* writer : registry()) {
    writer->abandon_.store(true);
    // An encoding stops at its next row; then the file is gone and no other
    // is made, as the lock is kept.
    (void)writer->fileMutex_.try_lock_for(200ms);
  }
}

}  // namespace ui
