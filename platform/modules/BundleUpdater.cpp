#include "platform/modules/BundleUpdater.h"

#include <mutex>

#include "platform/dispatch/GlobalQueue.h"
#include "platform/foundation/URLSession.h"

namespace modules {

namespace {

namespace fs = std::filesystem;

// One installation at a time in the whole process: they share the staged
// record's name.
std::mutex& installMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

dispatch::Queue& completionQueue() { return dispatch::globalQueue(dispatch::QualityOfService::Utility); }

void complete(BundleUpdater::InstallCompletion completion, std::optional<UpdateError> error) {
  completionQueue().async([completion = std::move(completion), error = std::move(error)] { completion(error); });
}

// The downloaded body, or why it is not acceptable as a bundle.
std::variant<Bytes, UpdateError> downloadedBundle(const std::optional<foundation::URL>& location,
                                                  const std::shared_ptr<const foundation::URLResponse>& response,
                                                  const std::optional<foundation::Error>& error,
                                                  std::size_t limit) {
  if (error) return UpdateError{"the download failed: " + error->description};
  auto http = std::dynamic_pointer_cast<const foundation::HTTPURLResponse>(response);
  if (http && (http->statusCode() < 200 || http->statusCode() > 299))
    return UpdateError{"the server answered with status " + std::to_string(http->statusCode())};
  if (!location) return UpdateError{"the download gave no file"};
  std::error_code sizeError;
  auto size = fs::file_size(location->path(), sizeError);
  if (!sizeError && size > limit)
    return UpdateError{"the bundle is larger than the updater accepts (" + std::to_string(limit) + " bytes)"};
  auto bytes = readRegularFile(location->path(), limit);
  if (!bytes) return UpdateError{"the downloaded bundle could not be read"};
  return std::move(*bytes);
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

void BundleUpdater::install(const std::string& url, const std::string& signature, InstallCompletion completion) {
  // Refused before anything is fetched.
  if (auto error = checkPublicKey()) return complete(std::move(completion), error);
  if (!decodeSignature(signature))
    return complete(std::move(completion), UpdateError{"the signature is not a base64 Ed25519 signature"});
  auto parsed = foundation::URL::parse(url);
  if (!parsed || !parsed->isHTTPURL())
    return complete(std::move(completion), UpdateError{"\"" + url + "\" is not an http or https URL"});

  auto task = foundation::URLSession::shared()->downloadTaskWithURL(
      *parsed, [self = shared_from_this(), signature, completion = std::move(completion)](
                   std::optional<foundation::URL> location, std::shared_ptr<const foundation::URLResponse> response,
                   std::optional<foundation::Error> error) mutable {
        // Read now: the URL layer deletes the file when this handler returns,
        // so nothing unverified stays on the disk.
        auto bundle = downloadedBundle(location, response, error, self->maximumBundleSize_);
        if (auto* failure = std::get_if<UpdateError>(&bundle)) return complete(std::move(completion), *failure);
        completionQueue().async([self, signature, completion = std::move(completion),
                                 bytes = std::get<Bytes>(std::move(bundle))] {
          completion(self->installBytes(bytes, signature));
        });
      });
  task->resume();
}

}  // namespace modules
