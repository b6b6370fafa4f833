/*
 * Builds what the modules tests need: a process-wide scratch root, application packages with a
 * generated Info.plist and an optional shipped bundle, Ed25519 key pairs from libsodium, and a
 * bridge delegate that asks the main package's BundleUpdater for the bundle. A global test
 * environment, registered during static initialisation, creates <root>/data and points
 * XDG_DATA_HOME at it before the first test runs. makePackage writes its files first and then
 * loads them with ApplicationPackage::load, so a load error becomes a test failure.
 */
#include "tests/platform/modules/ModulesTestSupport.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/modules/BundleUpdater.h"
#include "tests/support/ScratchDirectory.h"

namespace modules::testing {

namespace fs = std::filesystem;

namespace {

// SetUp runs once before any test, and setenv's last argument 1 replaces any XDG_DATA_HOME
// inherited from the shell.
class ModulesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    fs::create_directories(testRoot() / "data");
    ::setenv("XDG_DATA_HOME", (testRoot() / "data").c_str(), 1);
  }
};

// Registering from a namespace-scope initialiser makes the environment active without any code in
// main, and gtest takes ownership of the pointer.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ModulesEnvironment());

// Only <, > and & are escaped, which is enough for text placed inside <string> elements: "a<b"
// becomes "a&lt;b".
std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

}  // namespace

SigningKey::SigningKey() : publicKey_(crypto_sign_PUBLICKEYBYTES), secretKey_(crypto_sign_SECRETKEYBYTES) {
  ensureSodium();
  // The vectors were sized to libsodium's key lengths above because crypto_sign_keypair writes
  // into them without being told a length.
  crypto_sign_keypair(publicKey_.data(), secretKey_.data());
}

SigningKey::~SigningKey() { sodium_memzero(secretKey_.data(), secretKey_.size()); }

std::string SigningKey::publicKeyBase64() const { return encodeBase64(publicKey_); }

std::string SigningKey::signBase64(std::span<const unsigned char> bytes) const {
  unsigned char signature[crypto_sign_BYTES];
  // The signature length is fixed at crypto_sign_BYTES, so its out-parameter is passed as null.
  crypto_sign_detached(signature, nullptr, bytes.data(), bytes.size(), secretKey_.data());
  return encodeBase64(signature);
}

std::string SigningKey::signBase64(const std::string& text) const { return signBase64(bytesOf(text)); }

fs::path testRoot() {
  static const velmo::test::ScratchDirectory root("velmo-modules");
  return root.path();
}

// Slashes from parameterised names become dots so the result stays a single directory name under
// packages: "P/Suite" and "case/0" give "test.P.Suite.case.0".
std::string currentTestIdentifier() {
  auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("test.") + info->test_suite_name() + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '.';
  return name;
}

std::shared_ptr<const foundation::ApplicationPackage> makePackage(const std::string& identifier,
                                                                  const PackageOptions& options) {
  auto directory = testRoot() / "packages" / identifier;
  fs::create_directories(directory);
  std::ostringstream plist;
  plist << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>)"
        << xmlEscaped(identifier) << R"(</string>
  <key>CFBundleShortVersionString</key><string>)"
        << xmlEscaped(options.version) << "</string>\n";
  if (options.publicKey)
    plist << "  <key>BundleUpdaterPublicKey</key><string>" << xmlEscaped(*options.publicKey) << "</string>\n";
  if (options.extraKeys) plist << *options.extraKeys << "\n";
  plist << "</dict></plist>\n";
  writeText(directory / "Info.plist", plist.str());
  // Removes any bundle left by an earlier call with the same identifier, so a package made without
  // shippedBundle really has none.
  fs::remove(directory / "app.bundle.js");
  if (options.shippedBundle) writeText(directory / "app.bundle.js", *options.shippedBundle);

  auto loaded = foundation::ApplicationPackage::load(directory);
  // ADD_FAILURE marks the test failed but lets it continue, so callers receive nullptr and must
  // handle it.
  if (auto* error = std::get_if<std::string>(&loaded)) {
    ADD_FAILURE() << *error;
    return nullptr;
  }
  return std::make_shared<const foundation::ApplicationPackage>(std::get<foundation::ApplicationPackage>(loaded));
}

// This goes through bundleLocation, so each sourceURL call also counts in asked.
std::optional<foundation::URL> UpdaterDelegate::sourceURL(runtime::Bridge& bridge) {
  auto location = bundleLocation(bridge);
  return location ? std::optional(location->url) : std::nullopt;
}

std::optional<runtime::BundleLocation> UpdaterDelegate::bundleLocation(runtime::Bridge&) {
  ++asked;
  auto updater = BundleUpdater::forMainPackage();
  return updater ? updater->currentBundle() : std::nullopt;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace modules::testing
