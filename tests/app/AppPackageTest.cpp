/*
 * Checks the built package in the build directory without running it. Its Info.plist values must
 * match the build's expected settings, and the executable must be executable by its owner. The
 * example bundle must register VelmoApp with every setting substituted. The file URL it names must
 * point at welcome.pdf inside the package, with the same bytes as the source example.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/foundation/ApplicationPackage.h"
#include "platform/foundation/URL.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPackage = fs::path(VELMO_BINARY_DIR) / "VelmoApp.app";

std::string contentsOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened gives an empty string, which then
  // fails the comparisons below.
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(AppPackageTest, InfoPlistCarriesTheBuildSettings) {
  auto loaded = foundation::ApplicationPackage::load(kPackage);
  ASSERT_TRUE(std::holds_alternative<foundation::ApplicationPackage>(loaded)) << std::get<std::string>(loaded);
  const auto& package = std::get<foundation::ApplicationPackage>(loaded);
  EXPECT_EQ(package.bundleIdentifier(), VELMO_EXPECTED_IDENTIFIER);
  EXPECT_EQ(package.shortVersion(), VELMO_EXPECTED_VERSION);
  EXPECT_EQ(package.urlSchemes(), std::vector<std::string>{"velmo"});
  const std::string key = VELMO_EXPECTED_PUBLIC_KEY;
  // An empty expected key means the package must carry no updater key at all, not an empty one.
  EXPECT_EQ(package.updaterPublicKey(), key.empty() ? std::nullopt : std::optional<std::string>(key));
}

TEST(AppPackageTest, TheExecutableAndTheExampleBundleAreInThePackage) {
  EXPECT_EQ(fs::status(kPackage / "VelmoApp").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  const std::string bundle = contentsOf(kPackage / "app.bundle.js");
  EXPECT_NE(bundle.find("native.registerComponent(\"VelmoApp\""), std::string::npos);
  // Any '@' left in the bundle fails the test as an unsubstituted setting.
  EXPECT_EQ(bundle.find('@'), std::string::npos) << "a setting left unreplaced";
}

TEST(AppPackageTest, TheExampleNamesTheDocumentShippedInThePackage) {
  const std::string bundle = contentsOf(kPackage / "app.bundle.js");
  std::smatch match;
  // The first double-quoted string starting with "file:" is taken as the document's URL.
  ASSERT_TRUE(std::regex_search(bundle, match, std::regex("\"(file:[^\"]*)\"")));
  auto url = foundation::URL::parse(match[1].str());
  ASSERT_TRUE(url);
  EXPECT_EQ(fs::path(url->path()), kPackage / "welcome.pdf");
  EXPECT_EQ(contentsOf(url->path()), contentsOf(fs::path(VELMO_SOURCE_DIR) / "examples" / "welcome.pdf"));
}

}  // namespace
