/*
 * Drives BundleUpdater::install against a local HTTP server whose routes each count their
 * requests, and waits on a promise for the one completion callback. One test checks that a good
 * signed download is recorded and served from the store. Another checks that a file name suggested
 * by the server never reaches the disk. The table test checks that each refused install leaves no
 * file, keeps the shipped bundle in force, and touches the counter only when a fetch was expected.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

#include "platform/modules/BundleUpdater.h"
#include "tests/platform/modules/ModulesTestSupport.h"
#include "tests/support/LocalHTTPServer.h"

namespace modules {
namespace {

namespace fs = std::filesystem;
using namespace modules::testing;


// Installs through a real HTTP server on 127.0.0.1.
class BundleInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One request per connection, so that stopping the server does not wait
    // for an idle connection of the shared session to time out.
    server.server().set_keep_alive_max_count(1);
    // The counter lets tests tell whether an install reached the network at all.
    server.server().Get("/bundle.js", [this](const httplib::Request&, httplib::Response& response) {
      ++requests;
      response.set_content(kUpdateBundle, "application/javascript");
    });
    server.server().Get("/missing.js", [this](const httplib::Request&, httplib::Response& response) {
      ++requests;
      // The body is a real bundle, so only the status can make this install fail.
      response.status = 404;
      response.set_content(kUpdateBundle, "application/javascript");
    });
    // A server that suggests a file name of its own, which must not be used.
    server.server().Get(R"(/named/(.*))", [this](const httplib::Request&, httplib::Response& response) {
      ++requests;
      response.set_header("Content-Disposition", "attachment; filename=\"../../evil.js\"");
      response.set_content(kUpdateBundle, "application/javascript");
    });
    server.start();
  }

  // The package is named after the running test. The limit is the largest bundle the updater
  // takes: 1 << 20 is 1048576 bytes.
  std::shared_ptr<BundleUpdater> updater(std::optional<std::string> publicKey, std::size_t limit = 1 << 20) {
    auto package = makePackage(currentTestIdentifier(), {.publicKey = publicKey, .shippedBundle = kShippedBundle});
    return BundleUpdater::create(package, limit);
  }

  // Installs and waits for the one completion.
  std::optional<UpdateError> install(BundleUpdater& updater, const std::string& url, const std::string& signature) {
    // Held by shared_ptr and copied into the callback, so the promise stays alive even if the
    // callback fires after this function has stopped waiting.
    auto promise = std::make_shared<std::promise<std::optional<UpdateError>>>();
    auto future = promise->get_future();
    updater.install(url, signature, [promise](std::optional<UpdateError> error) { promise->set_value(error); });
    // A minute bounds a hung download. The error returned then also fails the caller's own
    // assertions.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the installation never completed";
      return UpdateError{"timed out"};
    }
    return future.get();
  }

  static std::vector<std::string> filesIn(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code form keeps a missing directory from throwing; it gives an empty list, which
    // the tests read as nothing kept.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
      names.push_back(it->path().filename().string());
    return names;
  }

  velmo::test::LocalHTTPServer server;
  // Incremented from the server's handlers and read from the test thread, hence atomic.
  std::atomic<int> requests{0};
  SigningKey key;
};

TEST_F(BundleInstallTest, DownloadsVerifiesAndRecordsABundle) {
  auto updater = this->updater(key.publicKeyBase64());
  auto error = install(*updater, server.url("/bundle.js"), key.signBase64(kUpdateBundle));
  ASSERT_FALSE(error) << error->message;

  auto record = updater->store().readRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->appVersion, "1.0");
  auto url = updater->currentBundleURL();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), updater->store().pathOf(*record).string());
  EXPECT_EQ(readText(url->path()), kUpdateBundle);
}

TEST_F(BundleInstallTest, NamesTheFileItselfWhateverTheServerSuggests) {
  auto updater = this->updater(key.publicKeyBase64());
  // %2F is an encoded slash, so both the URL path and the suggested name try to leave the store;
  // the loop below then searches the whole test root for any file named from them.
  auto error = install(*updater, server.url("/named/..%2F..%2Fevil.js"), key.signBase64(kUpdateBundle));
  ASSERT_FALSE(error) << error->message;
  auto record = updater->store().readRecord();
  ASSERT_TRUE(record);
  // isBundleFileName accepts only names the store makes itself, so the record cannot carry the
  // server's name.
  EXPECT_TRUE(BundleStore::isBundleFileName(record->file)) << record->file;
  for (auto it = fs::recursive_directory_iterator(testRoot()); it != fs::end(it); ++it)
    EXPECT_EQ(it->path().filename().string().find("evil"), std::string::npos) << it->path();
}

TEST_F(BundleInstallTest, RefusesWhatItCannotTrustAndKeepsNothingOfIt) {
  SigningKey otherKey;
  struct Case {
    const char* name;
    std::string url;
    std::string signature;
    std::size_t limit = 1 << 20;
    bool fetches = true;
    const char* message;
  };
  const std::string good = key.signBase64(kUpdateBundle);
  // Cases with fetches false must be refused before any request is made; the others fail after the
  // server answered.
  Case cases[] = {
      {.name = "signed by another key", .url = server.url("/bundle.js"), .signature = otherKey.signBase64(kUpdateBundle),
       .message = "does not verify"},
      {.name = "a signature of other bytes", .url = server.url("/bundle.js"), .signature = key.signBase64(kShippedBundle),
       .message = "does not verify"},
      {.name = "a malformed signature", .url = server.url("/bundle.js"), .signature = "c2lnbmF0dXJl",
       .fetches = false, .message = "not a base64 Ed25519 signature"},
      {.name = "an HTTP error status", .url = server.url("/missing.js"), .signature = good,
       .message = "status 404"},
      {.name = "over the size limit", .url = server.url("/bundle.js"), .signature = good, .limit = 16,
       .message = "larger than the updater accepts"},
      {.name = "not an http URL", .url = "file:///etc/passwd", .signature = good, .fetches = false,
       .message = "not an http or https URL"},
      {.name = "not a URL", .url = "http://exa mple/", .signature = good, .fetches = false,
       .message = "not an http or https URL"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a package of its own, suffixed .0, .1 and so on, so one case's store cannot
    // carry into the next.
    auto package = makePackage(currentTestIdentifier() + "." + std::to_string(index++),
                               {.publicKey = key.publicKeyBase64(), .shippedBundle = kShippedBundle});
    auto updater = BundleUpdater::create(package, c.limit);
    int before = requests.load();
    auto error = install(*updater, c.url, c.signature);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
    // A fetching case must have raised the counter and a non-fetching one must have left it as it
    // was.
    EXPECT_EQ(requests.load() > before, c.fetches);
    EXPECT_EQ(filesIn(updater->store().directory()), std::vector<std::string>{});
    // With nothing installed, the URL falls back to the shipped bundle's path.
    EXPECT_EQ(updater->currentBundleURL()->path(), package->shippedBundlePath().string());
  }
}

TEST_F(BundleInstallTest, AnUnreachableServerIsAFailure) {
  auto updater = this->updater(key.publicKeyBase64());
  auto url = server.url("/bundle.js");
  // The URL is taken before stopping, so the install aims at a server that no longer answers.
  server.stop();
  auto error = install(*updater, url, key.signBase64(kUpdateBundle));
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("the download failed"), std::string::npos) << error->message;
  EXPECT_FALSE(updater->store().readRecord());
}

TEST_F(BundleInstallTest, WithoutAPublicKeyNothingIsFetched) {
  auto updater = this->updater(std::nullopt);
  auto error = install(*updater, server.url("/bundle.js"), key.signBase64(kUpdateBundle));
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("no BundleUpdaterPublicKey in Info.plist"), std::string::npos) << error->message;
  EXPECT_EQ(requests.load(), 0);
  // A missing key is caught before even the store's directory is created.
  EXPECT_FALSE(fs::exists(updater->store().directory()));
}

}  // namespace
}  // namespace modules
