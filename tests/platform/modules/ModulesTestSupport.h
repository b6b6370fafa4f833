#pragma once

// Test helpers of the modules layer: application packages made on disk in a
// temporary directory, and Ed25519 key pairs made afresh for each test.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/ApplicationPackage.h"
#include "platform/modules/BundleVerification.h"
#include "platform/runtime/BridgeDelegate.h"

namespace modules::testing {

// Small bundles that register the root component, told apart by a comment.
inline constexpr const char* kShippedBundle = "native.registerComponent('VelmoApp', () => {}); // shipped\n";
inline constexpr const char* kUpdateBundle = "native.registerComponent('VelmoApp', () => {}); // update 1\n";
inline constexpr const char* kNewerUpdateBundle = "native.registerComponent('VelmoApp', () => {}); // update 2\n";

// A key pair held only in memory and wiped when dropped.
class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::string publicKeyBase64() const;
  std::string signBase64(std::span<const unsigned char> bytes) const;
  std::string signBase64(const std::string& text) const;

 private:
  Bytes publicKey_;
  Bytes secretKey_;
};

struct PackageOptions {
  std::string version = "1.0";
  std::optional<std::string> publicKey = {};  // BundleUpdaterPublicKey
  std::optional<std::string> shippedBundle = {};  // app.bundle.js, when given
  std::optional<std::string> extraKeys = {};  // more plist XML inside the dict
};

// Every test program gets its own root under the temporary directory, made
// when first asked for and removed at exit, and XDG_DATA_HOME inside it, set
// once before any test runs.
std::filesystem::path testRoot();

// Writes a package directory <root>/<identifier> with an Info.plist for
// `identifier` and loads it; the data directory is <XDG_DATA_HOME>/<identifier>.
std::shared_ptr<const foundation::ApplicationPackage> makePackage(const std::string& identifier,
                                                                  const PackageOptions& options);

// The identifier of the running test, usable as a bundle identifier.
std::string currentTestIdentifier();

// Answers the bundle location as the application does: from the updater of
// the running program's package, asked afresh each time, with the bytes it
// verified. Counts the questions.
class UpdaterDelegate : public runtime::BridgeDelegate {
 public:
  std::optional<foundation::URL> sourceURL(runtime::Bridge& bridge) override;
  std::optional<runtime::BundleLocation> bundleLocation(runtime::Bridge& bridge) override;
  int asked = 0;
};

Bytes bytesOf(const std::string& text);
std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

}  // namespace modules::testing
