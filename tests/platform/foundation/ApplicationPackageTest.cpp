/*
 * Checks how an application package loads from a directory's Info.plist. Each test has the fixture
 * write a property list into its own scratch directory, calls load, and then looks at one of two
 * things in the returned variant: the package's accessors, or the error string. The last two tests
 * read the package's data directory under different XDG_DATA_HOME values and swap the process-wide
 * main package.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/foundation/ApplicationPackage.h"
#include "tests/support/ScratchDirectory.h"

namespace foundation {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh scratch directory; dir is initialized from scratch, so scratch must stay
// declared first.
class ApplicationPackageTest : public ::testing::Test {
 protected:
  void writePlist(const std::string& body) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any load reads it.
    std::ofstream(dir / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>)" << body << "</dict></plist>\n";
  }

  velmo::test::ScratchDirectory scratch{"velmo-package"};
  fs::path dir = scratch.path();
};

// The second URL type has no CFBundleURLSchemes, so only "velmo" and "Velmo-Beta" should come out
// as schemes.
constexpr const char* kFull = R"(
  <key>CFBundleIdentifier</key><string>com.example.velmo</string>
  <key>CFBundleShortVersionString</key><string>1.4.0</string>
  <key>CFBundleURLTypes</key><array>
    <dict><key>CFBundleURLSchemes</key><array><string>velmo</string><string>Velmo-Beta</string></array></dict>
    <dict><key>CFBundleURLName</key><string>no schemes here</string></dict>
  </array>
  <key>BundleUpdaterPublicKey</key><string>AAAA</string>)";

TEST_F(ApplicationPackageTest, ReadsTheKeysOfAFullList) {
  writePlist(kFull);
  auto result = ApplicationPackage::load(dir);
  ASSERT_TRUE(std::holds_alternative<ApplicationPackage>(result)) << std::get<std::string>(result);
  auto& package = std::get<ApplicationPackage>(result);
  EXPECT_EQ(package.bundleIdentifier(), "com.example.velmo");
  EXPECT_EQ(package.shortVersion(), "1.4.0");
  // Schemes keep their order but come back lowercased, so "Velmo-Beta" becomes "velmo-beta".
  EXPECT_EQ(package.urlSchemes(), (std::vector<std::string>{"velmo", "velmo-beta"}));
  // Matching ignores case: "VELMO" finds the stored "velmo".
  EXPECT_TRUE(package.registersScheme("VELMO"));
  EXPECT_FALSE(package.registersScheme("http"));
  EXPECT_EQ(package.updaterPublicKey(), "AAAA");
  // No app.bundle.js is written, so the path is derived from the directory whether or not the file
  // exists.
  EXPECT_EQ(package.shippedBundlePath(), dir / "app.bundle.js");
}

TEST_F(ApplicationPackageTest, RefusesMissingMalformedAndIncompleteLists) {
  struct Case {
    const char* name;
    const char* body;  // null: no file at all
    const char* expected;
  } cases[] = {
      {"missing", nullptr, "Info.plist: missing"},
      {"not xml", "<<<", "Info.plist: malformed, not a property list"},
      {"no identifier", "<key>CFBundleShortVersionString</key><string>1</string>", "CFBundleIdentifier"},
      {"no version", "<key>CFBundleIdentifier</key><string>a.b</string>", "CFBundleShortVersionString"},
      {"identifier escaping the data folder",
       "<key>CFBundleIdentifier</key><string>../x</string><key>CFBundleShortVersionString</key><string>1</string>",
       "cannot name a directory"},
  };
  for (const auto& c : cases) {
    // Removing first keeps one case's file from reaching the next; the "missing" case relies on
    // this.
    fs::remove(dir / "Info.plist");
    if (c.body) {
      // The "<<<" body is written raw rather than wrapped by writePlist, so the file is not XML at
      // all.
      if (std::string(c.body) == "<<<") std::ofstream(dir / "Info.plist") << "<<<";
      else writePlist(c.body);
    }
    auto result = ApplicationPackage::load(dir);
    // ASSERT ends the loop at the first case that loads, and names that case.
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.name;
    EXPECT_NE(std::get<std::string>(result).find(c.expected), std::string::npos)
        << c.name << ": " << std::get<std::string>(result);
  }
}

TEST_F(ApplicationPackageTest, DataDirectoryFollowsXdgDataHome) {
  writePlist(kFull);
  auto package = std::get<ApplicationPackage>(ApplicationPackage::load(dir));
  // The environment is process-wide, so the old value is saved here and restored at the end.
  const char* saved = std::getenv("XDG_DATA_HOME");
  std::string savedValue = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(package.dataDirectory(), fs::path("/tmp/xdg-test/com.example.velmo"));
  ::setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
  const char* home = std::getenv("HOME");
  EXPECT_EQ(package.dataDirectory(), fs::path(home ? home : "/") / ".local/share/com.example.velmo");
  if (saved) ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

TEST_F(ApplicationPackageTest, MainPackageCanBeReplaced) {
  writePlist(kFull);
  auto package = std::make_shared<const ApplicationPackage>(std::get<ApplicationPackage>(ApplicationPackage::load(dir)));
  ApplicationPackage::setMain(package);
  EXPECT_EQ(ApplicationPackage::main(), package);
  // Clearing the main package leaves main() null with a non-empty load error.
  ApplicationPackage::setMain(nullptr);
  EXPECT_EQ(ApplicationPackage::main(), nullptr);
  EXPECT_FALSE(ApplicationPackage::mainLoadError().empty());
}

}  // namespace
}  // namespace foundation
