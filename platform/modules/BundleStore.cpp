#include "platform/modules/BundleStore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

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
constexpr std::size_t kRandomHexDigits = 32;
// A record is a few short strings; anything larger is not ours.
constexpr std::size_t kRecordLimit = 64 * 1024;

std::string systemError(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::optional<Bytes> readRegularFile(const fs::path& path, std::size_t limit) {
  foundation::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Bytes bytes;
  unsigned char chunk[64 * 1024];
  for (;;) {
    ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    if (bytes.size() + static_cast<std::size_t>(count) > limit) return std::nullopt;
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  return bytes;
}

namespace {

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
  foundation::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd) return UpdateError{systemError("cannot create", path)};
  if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
    auto error = UpdateError{systemError("cannot write", path)};
    ::unlink(path.c_str());
    return error;
  }
  return std::nullopt;
}

// Makes a rename or a new name in `directory` durable.
std::optional<UpdateError> syncDirectory(const fs::path& directory) {
  foundation::FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) return UpdateError{systemError("cannot flush", directory)};
  return std::nullopt;
}

bool isLowerHex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A name no other file of the store has had: 128 random bits.
std::string freshBundleName() {
  ensureSodium();
  unsigned char random[kRandomHexDigits / 2];
  randombytes_buf(random, sizeof random);
  char hex[kRandomHexDigits + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return std::string(kBundlePrefix) + hex + std::string(kBundleSuffix);
}

}  // namespace

bool BundleStore::isBundleFileName(std::string_view name) {
  if (name.size() != kBundlePrefix.size() + kRandomHexDigits + kBundleSuffix.size()) return false;
  if (!name.starts_with(kBundlePrefix) || !name.ends_with(kBundleSuffix)) return false;
  return isLowerHex(name.substr(kBundlePrefix.size(), kRandomHexDigits));
}

std::optional<BundleRecord> BundleStore::readRecord() const {
  auto bytes = readRegularFile(directory_ / kRecordName, kRecordLimit);
  if (!bytes) return std::nullopt;
  auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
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

std::optional<Bytes> BundleStore::readBundle(const BundleRecord& record, std::size_t limit) const {
  if (!isBundleFileName(record.file)) return std::nullopt;
  return readRegularFile(pathOf(record), limit);
}

std::optional<UpdateError> BundleStore::ensureDirectory() {
  std::error_code error;
  fs::create_directories(directory_, error);
  if (error) return UpdateError{"cannot create " + directory_.string() + ": " + error.message()};
  return std::nullopt;
}

std::variant<std::string, UpdateError> BundleStore::writeBundle(std::span<const unsigned char> bytes) {
  if (auto error = ensureDirectory()) return *error;
  std::string name = freshBundleName();
  if (auto error = writeNewFile(directory_ / name, bytes, 0444)) return *error;
  if (auto error = syncDirectory(directory_)) {
    ::unlink((directory_ / name).c_str());
    return *error;
  }
  return name;
}

std::optional<UpdateError> BundleStore::stageRecord(const BundleRecord& record) {
  if (auto error = ensureDirectory()) return error;
  nlohmann::json json = {
      {"file", record.file},
      {"appVersion", record.appVersion},
      {"sha256", record.sha256},
      {"signature", record.signature},
  };
  std::string text = json.dump(2) + "\n";
  auto staged = directory_ / kStagedRecordName;
  // A staged record left by an interrupted installation is never in force.
  ::unlink(staged.c_str());
  return writeNewFile(staged, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()), 0600);
}

std::optional<UpdateError> BundleStore::commitRecord() {
  auto staged = directory_ / kStagedRecordName;
  auto record = directory_ / kRecordName;
  if (::rename(staged.c_str(), record.c_str()) != 0) return UpdateError{systemError("cannot replace", record)};
  return syncDirectory(directory_);
}

void BundleStore::removeAllBut(std::string_view keep) {
  std::error_code error;
  for (fs::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
    auto name = it->path().filename().string();
    if ((isBundleFileName(name) && name != keep) || name == kStagedRecordName) ::unlink(it->path().c_str());
  }
}

}  // namespace modules
