#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/FileDescriptor.h"
#include "platform/modules/BundleVerification.h"

namespace modules {

// Why an update step failed, in words for the script layer.
struct UpdateError {
  std::string message;
};

// The bytes of a regular file, read once, without following a symbolic link
// at the end of `path`; nothing when it is missing, not a regular file,
// unreadable, or longer than `limit`. Any thread.
std::optional<Bytes> readRegularFile(const std::filesystem::path& path, std::size_t limit);
// The same as text (a bundle's bytes, as the runtime takes them).
std::optional<std::string> readRegularFileText(const std::filesystem::path& path, std::size_t limit);

// What the updater recorded about the bundle it installed last.
struct BundleRecord {
  std::string file;        // a name inside the store's directory, of the store's own making
  std::string appVersion;  // CFBundleShortVersionString at the installation
  std::string sha256;      // lower-case hex of the file's bytes
  std::string signature;   // base64 Ed25519 signature of the file's bytes

  bool operator==(const BundleRecord&) const = default;
};

// The record in force and the bytes of the file it names, read together.
struct InstalledBundle {
  BundleRecord record;
  std::string text;
};

// The updater's files in one directory: bundle files named
// "bundle-<32 hex digits>.js", the record "record.json", and while an
// installation runs its staged record "record.json.<32 hex digits>.new". The
// record is replaced atomically (a new file, flushed, renamed over the old
// one), and a bundle file is flushed before any record names it, so that
// after a crash at any moment the record in force names a complete file.
//
// Several processes may share a store: an installation holds the store's
// lock (StoreLock) from writing its bundle to removing what it superseded,
// and readers take no lock (see readInstalled()).
//
// A BundleStore holds only its path; every operation goes to the disk. Any
// thread.
class BundleStore {
 public:
  static constexpr const char* kRecordName = "record.json";

  // An exclusive advisory lock (flock) on the store's directory, held while
  // it lives. The kernel drops it when the process dies, so a killed
  // installer never leaves the store locked.
  class StoreLock {
   public:
    StoreLock(StoreLock&&) noexcept = default;
    StoreLock& operator=(StoreLock&&) noexcept = default;

   private:
    friend class BundleStore;
    explicit StoreLock(foundation::FileDescriptor directory) : directory_(std::move(directory)) {}
    foundation::FileDescriptor directory_;
  };

  explicit BundleStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

  const std::filesystem::path& directory() const { return directory_; }

  // True for the names that writeBundle() makes, and only for them.
  static bool isBundleFileName(std::string_view name);
  // True for the names that stageRecord() makes, and only for them.
  static bool isStagedRecordName(std::string_view name);

  // Makes the directory when needed and waits for its lock.
  std::variant<StoreLock, UpdateError> lock();

  // The record in force; nothing when there is none or it is unreadable,
  // malformed, or names anything but a bundle file of this store.
  std::optional<BundleRecord> readRecord() const;

  std::filesystem::path pathOf(const BundleRecord& record) const { return directory_ / record.file; }

  // The record in force and the bytes of the file it names (read once,
  // without following a symbolic link, at most `limit` of them). When that
  // file is gone because another process replaced the record meanwhile (and
  // removed the file it superseded), it reads the new record: only a record
  // that stays the same while its file is missing, not a regular file or
  // too long gives nothing.
  std::optional<InstalledBundle> readInstalled(std::size_t limit) const;

  // Writes `bytes` to a new read-only file with a fresh name, flushed to
  // disk; answers the file's name.
  std::variant<std::string, UpdateError> writeBundle(std::span<const unsigned char> bytes);

  // The two halves of replacing the record: staging writes and flushes the
  // new record beside the old one under a name of its own, and answers that
  // name; the old record stays in force. Committing renames the staged
  // record over the old one and flushes the directory.
  std::variant<std::string, UpdateError> stageRecord(const BundleRecord& record);
  std::optional<UpdateError> commitRecord(const std::string& staged);

  // Deletes every bundle file that the record in force does not name, and
  // every staged record: what superseded installations and interrupted ones
  // left. Only under the store's lock, which every installation holds
  // throughout, so nothing of an installation still running is touched.
  void removeSuperseded(const StoreLock& held);

 private:
  std::optional<UpdateError> ensureDirectory();

  std::filesystem::path directory_;
};

}  // namespace modules
