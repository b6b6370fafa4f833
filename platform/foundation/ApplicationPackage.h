#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace foundation {

// The application's package: a directory holding the executable, Info.plist
// (an XML property list) and the shipped script bundle app.bundle.js.
// Immutable once loaded; any thread.
class ApplicationPackage {
 public:
  // Reads <directory>/Info.plist (XML or binary). A list that is missing,
  // unreadable, empty, over 1 MiB, malformed, not a dictionary, or without
  // CFBundleIdentifier or CFBundleShortVersionString as non-empty strings
  // gives one line of text: the file's path, then what is wrong with it.
  static std::variant<ApplicationPackage, std::string> load(const std::filesystem::path& directory);

  // The running program's package, loaded once from the executable's own
  // directory; null when it could not be loaded (mainLoadError() says why).
  static std::shared_ptr<const ApplicationPackage> main();
  static std::string mainLoadError();
  // Puts another package in place of the running program's (tests).
  static void setMain(std::shared_ptr<const ApplicationPackage> package);

  const std::filesystem::path& directory() const { return directory_; }
  const std::string& bundleIdentifier() const { return bundleIdentifier_; }
  const std::string& shortVersion() const { return shortVersion_; }
  // CFBundleURLSchemes of every entry of CFBundleURLTypes, lower-cased.
  const std::vector<std::string>& urlSchemes() const { return urlSchemes_; }
  bool registersScheme(const std::string& scheme) const;
  // BundleUpdaterPublicKey: a base64 Ed25519 public key, when set.
  const std::optional<std::string>& updaterPublicKey() const { return updaterPublicKey_; }

  std::filesystem::path shippedBundlePath() const { return directory_ / "app.bundle.js"; }
  // $XDG_DATA_HOME/<CFBundleIdentifier>, or ~/.local/share/<CFBundleIdentifier>
  // when XDG_DATA_HOME is unset or not absolute. Read at each call.
  std::filesystem::path dataDirectory() const;

 private:
  ApplicationPackage() = default;

  std::filesystem::path directory_;
  std::string bundleIdentifier_;
  std::string shortVersion_;
  std::vector<std::string> urlSchemes_;
  std::optional<std::string> updaterPublicKey_;
};

}  // namespace foundation
