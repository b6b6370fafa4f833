/*
 * Installs JavaScript bundles into a BundleStore under the package's data directory and picks the
 * bundle to run. The installed bundle is used when its record matches the app version, digest and
 * signature under the package's public key; otherwise the shipped one is used. install() checks
 * the key, signature and URL, then downloads with a length cap. Its handler reads the downloaded
 * file, and installBytes() then verifies the bytes and writes them under the store lock on the
 * utility queue. Every completion runs asynchronously on that queue.
 */
#include "platform/modules/BundleUpdater.h"


#include "platform/dispatch/GlobalQueue.h"
#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSession.h"

namespace modules {

namespace {

namespace fs = std::filesystem;

dispatch::Queue& completionQueue() { return dispatch::globalQueue(dispatch::QualityOfService::Utility); }

// Even early refusals complete asynchronously, so the completion never runs inside install().
void complete(BundleUpdater::InstallCompletion completion, std::optional<UpdateError> error) {
  completionQueue().async([completion = std::move(completion), error = std::move(error)] { completion(error); });
}

// The downloaded body, or why it is not acceptable as a bundle.
std::variant<Bytes, UpdateError> downloadedBundle(const std::optional<foundation::URL>& location,
                                                  const std::shared_ptr<const foundation::URLResponse>& response,
                                                  const std::optional<foundation::Error>& error,
                                                  std::size_t limit) {
  // The transfer's length cap becomes the same size message as the check below.
  if (error && foundation::isURLError(*error, foundation::URLErrorCode::DataLengthExceedsMaximum))
    return UpdateError{"the bundle is larger than the updater accepts (" + std::to_string(limit) + " bytes)"};
  if (error) return UpdateError{"the download failed: " + error->description};
  // Status is checked only for HTTP responses.
  auto http = std::dynamic_pointer_cast<const foundation::HTTPURLResponse>(response);
  if (http && (http->statusCode() < 200 || http->statusCode() > 299))
    return UpdateError{"the server answered with status " + std::to_string(http->statusCode())};
  if (!location) return UpdateError{"the download gave no file"};
  std::error_code sizeError;
  auto size = fs::file_size(location->path(), sizeError);
  // When the size cannot be taken, readRegularFile() still enforces the limit.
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
  // A null package gives a null updater.
  if (!package) return nullptr;
  return std::shared_ptr<BundleUpdater>(new BundleUpdater(std::move(package), maximumBundleSize));
}

std::shared_ptr<BundleUpdater> BundleUpdater::forMainPackage() { return create(foundation::ApplicationPackage::main()); }

// A new BundleStore is made on each call; it holds only a path.
BundleStore BundleUpdater::store() const { return BundleStore(package_->dataDirectory() / "BundleUpdater"); }

std::optional<runtime::BundleLocation> BundleUpdater::currentBundle() const {
  auto store = this->store();
  const auto& key = package_->updaterPublicKey();
  // Without a public key the installed bundle is never read, so the shipped one is used.
  auto installed = key ? store.readInstalled(maximumBundleSize_) : std::nullopt;
  // A record made under another app version is ignored in favour of the shipped bundle.
  if (installed && installed->record.appVersion == package_->shortVersion()) {
    const auto& record = installed->record;
    auto bytes = bytesView(installed->text);
    // Digest and signature are checked again on every read, against the bytes just read.
    if (sha256Hex(bytes) == record.sha256 && signatureVerifies(bytes, record.signature, *key))
      return runtime::BundleLocation{foundation::URL::fileURLWithPath(store.pathOf(record).string()),
                                     std::make_shared<const std::string>(std::move(installed->text))};
  }
  auto shipped = package_->shippedBundlePath();
  // The shipped bundle goes without preloaded text; when it is missing there is nothing.
  if (isRegularFile(shipped)) return runtime::BundleLocation{foundation::URL::fileURLWithPath(shipped.string())};
  return std::nullopt;
}

std::optional<foundation::URL> BundleUpdater::currentBundleURL() const {
  auto bundle = currentBundle();
  if (!bundle) return std::nullopt;
  return std::move(bundle->url);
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
  // All these checks come before the lock, so a refused bundle leaves the store untouched.
  if (auto error = checkPublicKey()) return error;
  if (!decodeSignature(signature)) return UpdateError{"the signature is not a base64 Ed25519 signature"};
  if (bytes.size() > maximumBundleSize_) return UpdateError{"the bundle is larger than the updater accepts"};
  if (!signatureVerifies(bytes, signature, *package_->updaterPublicKey()))
    return UpdateError{"the bundle's signature does not verify against BundleUpdaterPublicKey"};

  // Held from the first file written to the last one removed, so that no
  // other installation, in this process or another, removes a file of this
  // one or commits in between.
  auto store = this->store();
  auto locked = store.lock();
  if (auto* error = std::get_if<UpdateError>(&locked)) return *error;
  const auto& lock = std::get<BundleStore::StoreLock>(locked);

  auto written = store.writeBundle(bytes);
  if (auto* error = std::get_if<UpdateError>(&written)) return *error;
  // The digest is of the same bytes whose signature was verified above.
  BundleRecord record{std::get<std::string>(written), package_->shortVersion(), sha256Hex(bytes),
                      std::string(signature)};
  auto staged = store.stageRecord(record);
  std::optional<UpdateError> error;
  if (auto* failure = std::get_if<UpdateError>(&staged)) error = *failure;
  // The commit runs only when staging succeeded.
  if (!error) error = store.commitRecord(std::get<std::string>(staged));
  // What this installation superseded goes; on a failure, what it wrote
  // (unless the rename got through before the failure).
  store.removeSuperseded(lock);
  return error;
}

void BundleUpdater::install(const std::string& url, const std::string& signature, InstallCompletion completion) {
  // Refused before anything is fetched.
  if (auto error = checkPublicKey()) return complete(std::move(completion), error);
  // The signature's form is checked now; it is verified against the bytes after the download.
  if (!decodeSignature(signature))
    return complete(std::move(completion), UpdateError{"the signature is not a base64 Ed25519 signature"});
  // Only http and https URLs are fetched.
  auto parsed = foundation::URL::parse(url);
  if (!parsed || !parsed->isHTTPURL())
    return complete(std::move(completion), UpdateError{"\"" + url + "\" is not an http or https URL"});

  // The cap holds during the transfer, so a hostile server cannot fill the disk.
  foundation::URLRequest request(*parsed);
  request.setMaximumBodyLength(maximumBundleSize_);
  auto task = foundation::URLSession::shared()->downloadTaskWithRequest(
      request, [self = shared_from_this(), signature, completion = std::move(completion)](
                   std::optional<foundation::URL> location, std::shared_ptr<const foundation::URLResponse> response,
                   std::optional<foundation::Error> error) mutable {
        // Read now: the URL layer deletes the file when this handler returns,
        // so nothing unverified stays on the disk.
        auto bundle = downloadedBundle(location, response, error, self->maximumBundleSize_);
        // A failed download completes with its error; nothing is installed.
        if (auto* failure = std::get_if<UpdateError>(&bundle)) return complete(std::move(completion), *failure);
        // Installation moves off the download handler onto the utility queue, with the bytes moved
        // into the closure.
        completionQueue().async([self, signature, completion = std::move(completion),
                                 bytes = std::get<Bytes>(std::move(bundle))] {
          completion(self->installBytes(bytes, signature));
        });
      });
  // resume() starts the download.
  task->resume();
}

}  // namespace modules
