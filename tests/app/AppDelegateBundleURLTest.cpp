#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/AppDelegate.h"
#include "platform/modules/BundleUpdater.h"
#include "platform/ui/Application.h"
#include "tests/app/AppTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace app::testing;
using modules::testing::PackageOptions;

constexpr const char* kShippedColour = "#00ff00";
constexpr const char* kUpdateColour = "#ff0000";

// The delegate with the real updater of the running package; the splash
// hold lasts until the bundle has loaded.
class AppDelegateBundleURLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package = useMainPackage(options("1.0"));
    HostModules modules = HostModules::platform();
    modules.showSplashScreen = [this] { EXPECT_TRUE(notices.waitFor(1)); };
    delegate = AppDelegate::create(std::move(modules));
    ASSERT_TRUE(delegate->didFinishLaunching(ui::Application::create(), std::nullopt));
    chain = chainOf(*delegate);
    ASSERT_TRUE(chain.bridge);
  }

  void TearDown() override {
    chain = {};
    delegate.reset();
    runUntil([] { return true; });
  }

  PackageOptions options(const std::string& version) {
    return {.version = version, .publicKey = key.publicKeyBase64(), .shippedBundle = bundleShowing(kShippedColour)};
  }

  // Installs the update bundle for the running package's version, as the
  // updater does after a verified download; its file URL.
  foundation::URL install() {
    const std::string bundle = bundleShowing(kUpdateColour);
    auto updater = modules::BundleUpdater::create(foundation::ApplicationPackage::main());
    EXPECT_EQ(updater->installBytes(modules::testing::bytesOf(bundle), key.signBase64(bundle)), std::nullopt);
    auto installed = updater->currentBundleURL();
    EXPECT_TRUE(installed && *installed != shipped());
    return installed.value_or(shipped());
  }

  foundation::URL shipped() const { return foundation::URL::fileURLWithPath(package->shippedBundlePath().string()); }

  std::optional<foundation::URL> asked() { return delegate->sourceURL(*chain.bridge); }

  modules::testing::SigningKey key;
  std::shared_ptr<const foundation::ApplicationPackage> package;
  LoadNotices notices;
  std::shared_ptr<AppDelegate> delegate;
  LaunchChain chain;
};

TEST_F(AppDelegateBundleURLTest, TheLaunchRunsTheShippedBundle) {
  EXPECT_EQ(chain.bridge->bundleURL(), shipped());
  EXPECT_EQ(notices.loaded(), 1);
  ASSERT_TRUE(runUntil([&] { return shownColour(*chain.rootView) != nullptr; }));
  EXPECT_EQ(*shownColour(*chain.rootView), colourFrom(kShippedColour));
}

TEST_F(AppDelegateBundleURLTest, EachAnswerAsksTheUpdaterAfresh) {
  EXPECT_EQ(asked(), shipped());

  // Installed for the running version.
  const foundation::URL installed = install();
  EXPECT_EQ(asked(), installed);
  // What the bridge asks carries the bytes the updater verified; the shipped
  // bundle is read by the runtime itself.
  auto location = delegate->bundleLocation(*chain.bridge);
  ASSERT_TRUE(location && location->checkedText);
  EXPECT_EQ(location->url, installed);
  EXPECT_EQ(*location->checkedText, bundleShowing(kUpdateColour));

  // The application was updated since: the installed bundle is for another
  // version.
  foundation::ApplicationPackage::setMain(modules::testing::makePackage(package->bundleIdentifier(), options("1.1")));
  EXPECT_EQ(asked(), shipped());

  // Back to the version it was installed for, then its file goes.
  foundation::ApplicationPackage::setMain(modules::testing::makePackage(package->bundleIdentifier(), options("1.0")));
  EXPECT_EQ(asked(), installed);
  fs::remove(installed.path());
  EXPECT_EQ(asked(), shipped());

  // Neither an installed nor a shipped bundle.
  fs::remove(package->shippedBundlePath());
  EXPECT_EQ(asked(), std::nullopt);
}

TEST_F(AppDelegateBundleURLTest, AReloadAfterAnInstallRunsTheInstalledBundle) {
  ASSERT_TRUE(runUntil([&] { return shownColour(*chain.rootView) != nullptr; }));
  const foundation::URL installed = install();

  // The bundle in force is the one the launch got, until the runtime reloads.
  EXPECT_EQ(chain.bridge->bundleURL(), shipped());
  chain.bridge->reload();
  EXPECT_EQ(chain.bridge->bundleURL(), installed);
  ASSERT_TRUE(notices.waitFor(2));
  EXPECT_EQ(notices.loaded(), 2);
  EXPECT_TRUE(runUntil([&] {
    auto colour = shownColour(*chain.rootView);
    return colour && *colour == colourFrom(kUpdateColour);
  }));
}

}  // namespace
