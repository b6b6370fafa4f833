#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/ApplicationPackage.h"
#include "platform/foundation/URL.h"
#include "platform/modules/BundleStore.h"
#include "platform/runtime/BridgeDelegate.h"

namespace modules {

// The over-the-air bundle updater of one application package. It installs
// script bundles signed with the private key that matches the package's
// BundleUpdaterPublicKey, each for the package's CFBundleShortVersionString,
// and answers which bundle to run. Its files live in
// <data directory>/BundleUpdater.
class BundleUpdater : public std::enable_shared_from_this<BundleUpdater> {
 public:
  static constexpr std::size_t kDefaultMaximumBundleSize = 32 * 1024 * 1024;

  // Any thread.
  static std::shared_ptr<BundleUpdater> create(std::shared_ptr<const foundation::ApplicationPackage> package,
                                               std::size_t maximumBundleSize = kDefaultMaximumBundleSize);
  // The running program's updater, over foundation::ApplicationPackage::main()
  // as it is at the call; null when the program has no package. Any thread.
  static std::shared_ptr<BundleUpdater> forMainPackage();

  // The bundle to run, decided afresh at every call: the installed bundle
  // when its file exists, it was recorded for the running version, and its
  // bytes match the recorded SHA-256 and the Ed25519 signature under the
  // package's key: its file URL with those very bytes, read once and checked
  // in memory (the runtime runs them, whatever becomes of the file); else the
  // shipped bundle's file URL, with no bytes, when that file exists; else
  // nothing. Any thread; reads the disk.
  std::optional<runtime::BundleLocation> currentBundle() const;
  // currentBundle()'s URL.
  std::optional<foundation::URL> currentBundleURL() const;

  // Verifies `bytes` against `signature` (base64) and the package's key and,
  // only when they pass, stores them and records them for the running
  // version, replacing the record atomically; the previous bundle's file is
  // then deleted. Answers nothing on success, else why. Any thread; blocks on
  // the disk and on the store's lock: installations are serialised across
  // every process sharing the data directory.
  std::optional<UpdateError> installBytes(std::span<const unsigned char> bytes, std::string_view signature);

  using InstallCompletion = std::function<void(std::optional<UpdateError>)>;
  // Downloads `url` (http or https) through the shared URL session and
  // installs what it gets with installBytes(); a body over
  // maximumBundleSize() bytes or an HTTP status other than 2xx is refused.
  // `completion` is called once, with nothing on success or the reason of
  // the failure, on a global queue. Any thread; returns at once.
  void install(const std::string& url, const std::string& signature, InstallCompletion completion);

  const std::shared_ptr<const foundation::ApplicationPackage>& package() const { return package_; }
  BundleStore store() const;
  std::size_t maximumBundleSize() const { return maximumBundleSize_; }

 private:
  BundleUpdater(std::shared_ptr<const foundation::ApplicationPackage> package, std::size_t maximumBundleSize)
      : package_(std::move(package)), maximumBundleSize_(maximumBundleSize) {}

  // The package's public key when it has a well-formed one, else why not.
  std::optional<UpdateError> checkPublicKey() const;

  std::shared_ptr<const foundation::ApplicationPackage> package_;
  std::size_t maximumBundleSize_;
};

}  // namespace modules
