#include "platform/modules/BundleUpdater.h"

#include <mutex>

namespace modules {

namespace {

namespace fs = std::filesystem;

// One installation at a time in the whole process: they share the staged
// record's name.
std::mutex& installMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::shared_ptr<BundleUpdater> BundleUpdater::create(std::shared_ptr<const foundation::ApplicationPackage> package,
                                                     std::size_t maximumBundleSize) {
  if (!package) return nullptr;
  return std::shared_ptr<BundleUpdater>(new BundleUpdater(std::move(package), maximumBundleSize));
}

std::shared_ptr<BundleUpdater> BundleUpdater::forMainPackage() { return create(foundation::ApplicationPackage::main()); }

BundleStore BundleUpdater::store() const { return BundleStore(package_->dataDirectory() / "BundleUpdater"); }

std::optional<foundation::URL> BundleUpdater::currentBundleURL() const {
  auto store = this->store();
  const auto& key = package_->updaterPublicKey();
  auto record = store.readRecord();
  if (record && key && record->appVersion == package_->shortVersion()) {
    // The bytes checked here are the bytes the runtime will read: the file is
    // read once and both checks run over that one copy.
    auto bytes = store.readBundle(*record, maximumBundleSize_);
    if (bytes && sha256Hex(*bytes) == record->sha256 && signatureVerifies(*bytes, record->signature, *key))
      return foundation::URL::fileURLWithPath(store.pathOf(*record).string());
  }
  auto shipped = package_->shippedBundlePath();
  if (isRegularFile(shipped)) return foundation::URL::fileURLWithPath(shipped.string());
  return std::nullopt;
}

std::optional<UpdateError> BundleUpdater::checkPublicKey() const {
  const auto& key = package_->updaterPublicKey();
  if (!key) return UpdateError{"no BundleUpdaterPublicKey in Info.plist: bundle updates are disabled"};
  if (!decodePublicKey(*key))
    return UpdateError{"BundleUpdaterPublicKey in Info.plist is not a base64 Ed25519 public key"};
  return std::nullopt;
}

std::optional<UpdateError> BundleUpdater::installBytes(std::span<const unsigned char> bytes,
                                                       std::string_view signature) {
  if (auto error = checkPublicKey()) return error;
  if (!decodeSignature(signature)) return UpdateError{"the signature is not a base64 Ed25519 signature"};
  if (bytes.size() > maximumBundleSize_) return UpdateError{"the bundle is larger than the updater accepts"};
  if (!signatureVerifies(bytes, signature, *package_->updaterPublicKey()))
    return UpdateError{"the bundle's signature does not verify against BundleUpdaterPublicKey"};

  std::lock_guard lock(installMutex());
  auto store = this->store();
  auto written = store.writeBundle(bytes);
  if (auto* error = std::get_if<UpdateError>(&written)) return *error;
  BundleRecord record{std::get<std::string>(written), package_->shortVersion(), sha256Hex(bytes),
                      std::string(signature)};
  auto error = store.stageRecord(record);
  if (!error) error = store.commitRecord();
  if (error) {
    // The new file goes unless the rename got through before the failure.
    auto inForce = store.readRecord();
    if (!inForce || inForce->file != record.file) {
      std::error_code ignored;
      fs::remove(store.pathOf(record), ignored);
    }
    return error;
  }
  store.removeAllBut(record.file);
  return std::nullopt;
}

}  // namespace modules
