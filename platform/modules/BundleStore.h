#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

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

// What the updater recorded about the bundle it installed last.
struct BundleRecord {
  std::string file;        // a name inside the store's directory, of the store's own making
  std::string appVersion;  // CFBundleShortVersionString at the installation
  std::string sha256;      // lower-case hex of the file's bytes
  std::string signature;   // base64 Ed25519 signature of the file's bytes

  bool operator==(const BundleRecord&) const = default;
};

// The updater's files in one directory: bundle files named
// "bundle-<32 hex digits>.js" and the record "record.json". The record is
// replaced atomically (a new file, flushed, renamed over the old one), and a
// bundle file is flushed before any record names it, so that after a crash
// at any moment the record in force names a complete file.
//
// A BundleStore holds only its path; every operation goes to the disk. Any
// thread, but writers must not overlap (the updater serialises them).
class BundleStore {
 public:
  static constexpr const char* kRecordName = "record.json";
  static constexpr const char* kStagedRecordName = "record.json.new";

  explicit BundleStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

  const std::filesystem::path& directory() const { return directory_; }

  // True for the names that writeBundle() makes, and only for them.
  static bool isBundleFileName(std::string_view name);

  // The record in force; nothing when there is none or it is unreadable,
  // malformed, or names anything but a bundle file of this store.
  std::optional<BundleRecord> readRecord() const;

  std::filesystem::path pathOf(const BundleRecord& record) const { return directory_ / record.file; }

  // The bytes of the file that `record` names, read once, without following
  // a symbolic link; nothing when it is missing, not a regular file, or
  // longer than `limit`.
  std::optional<Bytes> readBundle(const BundleRecord& record, std::size_t limit) const;

  // Writes `bytes` to a new read-only file with a fresh name, flushed to
  // disk; answers the file's name.
  std::variant<std::string, UpdateError> writeBundle(std::span<const unsigned char> bytes);

  // The two halves of replacing the record: staging writes and flushes the
  // new record beside the old one, which stays in force; committing renames
  // it over the old one and flushes the directory.
  std::optional<UpdateError> stageRecord(const BundleRecord& record);
  std::optional<UpdateError> commitRecord();

  // Deletes every bundle file but `keep`, and a staged record left behind.
  void removeAllBut(std::string_view keep);

 private:
  std::optional<UpdateError> ensureDirectory();

  std::filesystem::path directory_;
};

}  // namespace modules
