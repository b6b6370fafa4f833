/*
 * Keeps the updater's files on disk. Files are read without following a final symbolic link and
 * never past a limit; new files are created exclusively and flushed along with their directory.
 * Bundle files and staged records get names with 128 random bits, which the name checks recognise
 * exactly. An installation locks the store, writes its bundle, stages and commits a record, then
 * removes what was superseded, all under one lock. readInstalled() takes no lock and instead
 * retries when the record changed under it.
 */
#include "platform/modules/BundleStore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <nlohmann/json.hpp>

#include "platform/foundation/FileDescriptor.h"

namespace modules {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBundlePrefix = "bundle-";
constexpr std::string_view kBundleSuffix = ".js";
constexpr std::string_view kStagedPrefix = "record.json.";
constexpr std::string_view kStagedSuffix = ".new";
// 32 hex digits come from 16 random bytes.
constexpr std::size_t kRandomHexDigits = 32;
// The most records readInstalled() tries before giving up.
constexpr int kReadTurns = 8;
// A record is a few short strings; anything larger is not ours.
constexpr std::size_t kRecordLimit = 64 * 1024;

// Reads errno at call time, so it must be called before anything else that may change errno.
std::string systemError(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

namespace {

// Reads a whole regular file into `Buffer` (a byte vector or a string): its
// size first, so that the bytes are read straight into place, once.
template <class Buffer>
std::optional<Buffer> readRegular(const fs::path& path, std::size_t limit) {
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link.
  foundation::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  struct stat info {};
  // Type and size come from the open descriptor, so they belong to the very file that is read.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // A file already too large is refused before anything is read.
  if (static_cast<std::uintmax_t>(info.st_size) > limit) return std::nullopt;
  Buffer bytes;
  // One byte more than the size, to see the end of a file that grew.
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    // The buffer is full but the file goes on. Example: a 10-byte file that grew, limit 100: the
    // 11-byte buffer fills, 11 ≤ 100, so it grows to min(101, 22) = 22.
    if (filled == bytes.size()) {
      if (bytes.size() > limit) return std::nullopt;
      bytes.resize(std::min(limit + 1, bytes.size() * 2));
    }
    ssize_t count = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    // A read interrupted by a signal is retried.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  // The buffer never grows past limit + 1, so filling that last byte means the file is longer than
  // the limit.
  if (filled > limit) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::optional<Bytes> readRegularFile(const fs::path& path, std::size_t limit) { return readRegular<Bytes>(path, limit); }

std::optional<std::string> readRegularFileText(const fs::path& path, std::size_t limit) {
  return readRegular<std::string>(path, limit);
}

namespace {

// Partial writes advance the span; a write of zero bytes counts as failure rather than looping.
bool writeAll(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return true;
}

// Writes a new file (never an existing one) and flushes it to disk.
std::optional<UpdateError> writeNewFile(const fs::path& path, std::span<const unsigned char> bytes, mode_t mode) {
  // O_EXCL makes an existing name an error instead of overwriting it.
  foundation::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd) return UpdateError{systemError("cannot create", path)};
  // The bytes are flushed before close, so they are on disk before any record can name the file; a
  // failed file is removed.
  if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
    // The message is built before unlink, which could change errno.
    auto error = UpdateError{systemError("cannot write", path)};
    ::unlink(path.c_str());
    return error;
  }
  return std::nullopt;
}

// Makes a rename or a new name in `directory` durable.
std::optional<UpdateError> syncDirectory(const fs::path& directory) {
  // fsync on the directory makes its new or renamed entries durable.
  foundation::FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) return UpdateError{systemError("cannot flush", directory)};
  return std::nullopt;
}

bool isLowerHex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A name no other file of the store has had, in any process: 128 random bits.
std::string freshName(std::string_view prefix, std::string_view suffix) {
  ensureSodium();
  unsigned char random[kRandomHexDigits / 2];
  randombytes_buf(random, sizeof random);
  char hex[kRandomHexDigits + 1];
  // sodium_bin2hex writes lower-case digits plus a terminating NUL, hence the extra byte; lower
  // case is what isLowerHex accepts.
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return std::string(prefix) + hex + std::string(suffix);
}

bool hasRandomPart(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The length is checked first, so the substring below is in range; a bundle name is 7 + 32 + 3 =
  // 42 characters.
  if (name.size() != prefix.size() + kRandomHexDigits + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  return isLowerHex(name.substr(prefix.size(), kRandomHexDigits));
}

}  // namespace

bool BundleStore::isBundleFileName(std::string_view name) { return hasRandomPart(name, kBundlePrefix, kBundleSuffix); }

bool BundleStore::isStagedRecordName(std::string_view name) {
  return hasRandomPart(name, kStagedPrefix, kStagedSuffix);
}

std::variant<BundleStore::StoreLock, UpdateError> BundleStore::lock() {
  if (auto error = ensureDirectory()) return *error;
  foundation::FileDescriptor fd(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return UpdateError{systemError("cannot open", directory_)};
  int result;
  // Blocks until any other holder, in any process, releases the lock; an interrupted wait is
  // retried.
  do result = ::flock(fd.get(), LOCK_EX);
  while (result != 0 && errno == EINTR);
  if (result != 0) return UpdateError{systemError("cannot lock", directory_)};
  // The lock lasts as long as this descriptor stays open inside the StoreLock.
  return StoreLock(std::move(fd));
}

std::optional<BundleRecord> BundleStore::readRecord() const {
  auto bytes = readRegularFile(directory_ / kRecordName, kRecordLimit);
  if (!bytes) return std::nullopt;
  // Invalid JSON yields a discarded value rather than an exception, and that fails the object test
  // below.
  auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  // A field that is missing or not a string makes the whole record unreadable.
  auto text = [&json](const char* key) -> std::optional<std::string> {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto file = text("file");
  auto appVersion = text("appVersion");
  auto sha256 = text("sha256");
  auto signature = text("signature");
  if (!file || !appVersion || !sha256 || !signature) return std::nullopt;
  // Only a name this store made can be trusted to stay inside its directory.
  if (!isBundleFileName(*file)) return std::nullopt;
  return BundleRecord{*file, *appVersion, *sha256, *signature};
}

std::optional<InstalledBundle> BundleStore::readInstalled(std::size_t limit) const {
  auto record = readRecord();
  // Each turn that finds the file gone also finds a newer record; a store
  // replaced faster than it can be read is given up on after a few.
  for (int turn = 0; record && turn < kReadTurns; ++turn) {
    // When the file reads, it is returned together with the record that named it.
    if (auto text = readRegularFileText(pathOf(*record), limit)) return InstalledBundle{std::move(*record), std::move(*text)};
    // Example: record A names bundle-x, and an installer commits B and removes bundle-x in
    // between; this read finds B, and the next turn reads B's file.
    auto now = readRecord();
    // The record is unchanged, so the file is not missing because of a race; nothing is answered.
    // A record that vanished also ends the loop.
    if (now == record) return std::nullopt;
    record = std::move(now);
  }
  return std::nullopt;
}

std::optional<UpdateError> BundleStore::ensureDirectory() {
  std::error_code error;
  // An existing directory is not an error.
  fs::create_directories(directory_, error);
  if (error) return UpdateError{"cannot create " + directory_.string() + ": " + error.message()};
  return std::nullopt;
}

std::variant<std::string, UpdateError> BundleStore::writeBundle(std::span<const unsigned char> bytes) {
  if (auto error = ensureDirectory()) return *error;
  std::string name = freshName(kBundlePrefix, kBundleSuffix);
  // Mode 0444 leaves the bundle read-only.
  if (auto error = writeNewFile(directory_ / name, bytes, 0444)) return *error;
  if (auto error = syncDirectory(directory_)) {
    ::unlink((directory_ / name).c_str());
    return *error;
  }
  return name;
}

std::variant<std::string, UpdateError> BundleStore::stageRecord(const BundleRecord& record) {
  if (auto error = ensureDirectory()) return *error;
  nlohmann::json json = {
      {"file", record.file},
      {"appVersion", record.appVersion},
      {"sha256", record.sha256},
      {"signature", record.signature},
  };
  // dump(2) gives an indented record.
  std::string text = json.dump(2) + "\n";
  std::string name = freshName(kStagedPrefix, kStagedSuffix);
  auto bytes = std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The staged record is not flushed into its directory here; commitRecord() flushes the directory
  // after the rename.
  if (auto error = writeNewFile(directory_ / name, bytes, 0600)) return *error;
  return name;
}

std::optional<UpdateError> BundleStore::commitRecord(const std::string& staged) {
  auto from = directory_ / staged;
  auto record = directory_ / kRecordName;
  // rename replaces the record in one step, so a reader sees either the old record or the new one.
  if (::rename(from.c_str(), record.c_str()) != 0) return UpdateError{systemError("cannot replace", record)};
  // A failed flush here comes after the rename, so the new record may already be in force while an
  // error is answered.
  return syncDirectory(directory_);
}

void BundleStore::removeSuperseded(const StoreLock&) {
  // Read under the lock: no record can be committed until it is released.
  auto inForce = readRecord();
  std::error_code error;
  // Listing stops at the first error, leaving any files not yet reached.
  for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
    auto name = it->path().filename().string();
    // When no record is readable, every bundle file counts as superseded.
    bool superseded = isBundleFileName(name) && !(inForce && inForce->file == name);
    // Failures to unlink are ignored.
    if (superseded || isStagedRecordName(name)) ::unlink(it->path().c_str());
  }
}

}  // namespace modules
