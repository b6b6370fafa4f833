/*
 * Tests BundleUpdater against a package made per test from PackageOptions, with a SigningKey to
 * sign bundles. The table test installs kUpdateBundle under one package and tampers with the
 * store. It then builds a second updater for the running package and checks whether
 * currentBundleURL and currentBundle pick the installed bundle, the shipped one or nothing. Other
 * tests check that a new install replaces the old and leaves a read-only file, and that refused
 * installs or a missing or bad key leave the store as it was. The rest cover a crash before the
 * record rename, which must keep the old record, and that the store makes and accepts only its own
 * file names.
 */
#include "platform/modules/BundleUpdater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/platform/modules/ModulesTestSupport.h"

namespace modules {
namespace {

namespace fs = std::filesystem;
using namespace modules::testing;


class BundleUpdaterTest : public ::testing::Test {
 protected:
  // A missing key in options is filled with the fixture's key, so an absent key has to be set
  // through makePackage directly.
  std::shared_ptr<BundleUpdater> updaterFor(PackageOptions options) {
    if (!options.publicKey) options.publicKey = key.publicKeyBase64();
    auto package = makePackage(currentTestIdentifier(), options);
    return BundleUpdater::create(package);
  }

  // Every entry but the record file, so a leftover staged record or stray file shows up as an
  // extra name.
  std::vector<std::string> bundleFiles(const BundleStore& store) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(store.directory(), error), end; !error && it != end; it.increment(error))
      if (it->path().filename() != BundleStore::kRecordName) names.push_back(it->path().filename().string());
    return names;
  }

  // Replaces the record in force, as the updater itself does.
  static void putRecord(BundleStore store, const BundleRecord& record) {
    // stageRecord gives the staged name as a string; commitRecord puts that name in force and
    // gives nothing when it succeeds.
    auto staged = store.stageRecord(record);
    ASSERT_TRUE(std::holds_alternative<std::string>(staged));
    ASSERT_FALSE(store.commitRecord(std::get<std::string>(staged)));
  }

  static void overwrite(const fs::path& path, const std::string& text) {
    // Installed bundles are read-only, so write permission is added back before the tampering
    // write.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    writeText(path, text);
  }

  SigningKey key;
};

// What the running updater should answer: the installed bundle, the shipped one, or no bundle at
// all.
enum class Answer { Installed, Shipped, None };

TEST_F(BundleUpdaterTest, CurrentBundleURLFollowsTheDecisionTable) {
  SigningKey otherKey;
  struct Case {
    const char* name;
    bool shipped = true;
    bool install = true;
    // Runs after a good installation of kUpdateBundle for version 1.0.
    std::function<void(BundleStore&, const BundleRecord&)> change = {};
    std::string runningVersion = "1.0";
    std::optional<std::string> runningKey = {};  // the running package's key; empty: the signing key
    Answer expected;
  };
  const std::string otherSignature = otherKey.signBase64(kUpdateBundle);
  std::vector<Case> cases = {
      {.name = "nothing installed", .install = false, .expected = Answer::Shipped},
      {.name = "nothing installed and no shipped bundle", .shipped = false, .install = false, .expected = Answer::None},
      {.name = "a good installation", .expected = Answer::Installed},
      {.name = "a good installation, no shipped bundle", .shipped = false, .expected = Answer::Installed},
      {.name = "recorded for another version", .runningVersion = "1.1", .expected = Answer::Shipped},
      {.name = "recorded for another version, no shipped bundle", .shipped = false, .runningVersion = "1.1",
       .expected = Answer::None},
      {.name = "the file gone",
       .change = [](BundleStore& s, const BundleRecord& r) { fs::remove(s.pathOf(r)); },
       .expected = Answer::Shipped},
      {.name = "a changed byte",
       .change =
           [](BundleStore& s, const BundleRecord& r) {
             auto text = readText(s.pathOf(r));
             // Flipping the low bit of the eleventh byte keeps the length the same, so only a
             // check of the content can notice.
             text[10] ^= 1;
             overwrite(s.pathOf(r), text);
           },
       .expected = Answer::Shipped},
      {.name = "a truncated file",
       .change =
           [](BundleStore& s, const BundleRecord& r) {
             // Only the first 20 bytes are kept.
             overwrite(s.pathOf(r), readText(s.pathOf(r)).substr(0, 20));
           },
       .expected = Answer::Shipped},
      {.name = "the file replaced by another bundle with a matching digest in the record",
       .change =
           [](BundleStore& s, const BundleRecord& r) {
             // The record's digest is made to match the new bytes, but its signature is still over
             // kUpdateBundle, so the signature alone must catch this.
             overwrite(s.pathOf(r), kNewerUpdateBundle);
             auto changed = r;
             changed.sha256 = sha256Hex(bytesOf(kNewerUpdateBundle));
             putRecord(s, changed);
           },
       .expected = Answer::Shipped},
      {.name = "a recorded digest that is not the file's",
       .change =
           [](BundleStore& s, const BundleRecord& r) {
             // The file is left intact; only the digest in the record is wrong.
             auto changed = r;
             changed.sha256 = sha256Hex(bytesOf(kNewerUpdateBundle));
             putRecord(s, changed);
           },
       .expected = Answer::Shipped},
      {.name = "a signature by another key",
       .change =
           [&](BundleStore& s, const BundleRecord& r) {
             auto changed = r;
             changed.signature = otherSignature;
             putRecord(s, changed);
           },
       .expected = Answer::Shipped},
      {.name = "a malformed signature",
       .change =
           [](BundleStore& s, const BundleRecord& r) {
             auto changed = r;
             changed.signature = "not base64!";
             putRecord(s, changed);
           },
       .expected = Answer::Shipped},
      {.name = "the package's key changed", .runningKey = otherKey.publicKeyBase64(), .expected = Answer::Shipped},
      {.name = "the package has no key any more", .runningKey = "", .expected = Answer::Shipped},
      {.name = "an unreadable record",
       .change = [](BundleStore& s, const BundleRecord&) { writeText(s.directory() / "record.json", "{\"file\": "); },
       .expected = Answer::Shipped},
      {.name = "a record of the wrong shape",
       .change =
           [](BundleStore& s, const BundleRecord& r) {
             // appVersion as a number instead of a string makes valid JSON of the wrong shape.
             writeText(s.directory() / "record.json", "{\"file\": \"" + r.file + "\", \"appVersion\": 1}");
           },
       .expected = Answer::Shipped},
      {.name = "a record naming a file outside the directory",
       .change =
           [](BundleStore& s, const BundleRecord& r) {
             // A good copy of the bundle sits one level up, so only refusing the "../" name keeps
             // it from being served.
             auto outside = s.directory().parent_path() / r.file;
             fs::copy_file(s.pathOf(r), outside);
             auto changed = r;
             changed.file = "../" + r.file;
             putRecord(s, changed);
           },
       .expected = Answer::Shipped},
      {.name = "a record naming an absolute path",
       .change =
           [](BundleStore& s, const BundleRecord& r) {
             auto changed = r;
             // An absolute path to the real, good file is still refused.
             changed.file = s.pathOf(r).string();
             putRecord(s, changed);
           },
       .expected = Answer::Shipped},
      {.name = "the recorded name a link to a good bundle outside",
       .change =
           [](BundleStore& s, const BundleRecord& r) {
             // The link points at intact signed bytes, so only refusing to follow the link gives
             // the shipped answer.
             auto outside = s.directory().parent_path() / "elsewhere.js";
             fs::rename(s.pathOf(r), outside);
             fs::create_symlink(outside, s.pathOf(r));
           },
       .expected = Answer::Shipped},
  };

  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own package identifier, so its store starts empty.
    auto identifier = currentTestIdentifier() + "." + std::to_string(index++);
    PackageOptions installing{.version = "1.0", .publicKey = key.publicKeyBase64()};
    if (c.shipped) installing.shippedBundle = kShippedBundle;
    // This updater installs; the one built below stands for the same package at a later run,
    // possibly updated.
    auto installer = BundleUpdater::create(makePackage(identifier, installing));
    ASSERT_TRUE(installer);
    std::optional<BundleRecord> record;
    if (c.install) {
      auto bytes = bytesOf(kUpdateBundle);
      ASSERT_FALSE(installer->installBytes(bytes, key.signBase64(bytes)));
      record = installer->store().readRecord();
      ASSERT_TRUE(record);
    }
    if (c.change) {
      auto store = installer->store();
      // auto makes a copy of the store, which the lambda can take by non-const reference.
      c.change(store, *record);
    }

    // The running program, possibly updated since the installation.
    PackageOptions running = installing;
    running.version = c.runningVersion;
    // An empty runningKey means the running package has no key at all; nullopt keeps the
    // installing key.
    if (c.runningKey) running.publicKey = c.runningKey->empty() ? std::nullopt : c.runningKey;
    auto updater = BundleUpdater::create(makePackage(identifier, running));
    auto url = updater->currentBundleURL();
    auto location = updater->currentBundle();
    // Both accessors must agree on whether there is a bundle.
    EXPECT_EQ(location.has_value(), url.has_value());
    switch (c.expected) {
      case Answer::Installed:
        ASSERT_TRUE(url);
        EXPECT_TRUE(url->isFileURL());
        EXPECT_EQ(url->path(), updater->store().pathOf(*record).string());
        EXPECT_EQ(readText(url->path()), kUpdateBundle);
        // The verified bytes travel with the URL.
        ASSERT_TRUE(location && location->checkedText);
        EXPECT_EQ(location->url, *url);
        EXPECT_EQ(*location->checkedText, kUpdateBundle);
        break;
      case Answer::Shipped:
        ASSERT_TRUE(url);
        EXPECT_TRUE(url->isFileURL());
        EXPECT_EQ(url->path(), updater->package()->shippedBundlePath().string());
        ASSERT_TRUE(location);
        // The shipped bundle carries no checked text; only an installed bundle carries the bytes
        // that were verified.
        EXPECT_EQ(location->checkedText, nullptr);
        break;
      case Answer::None:
        // gtest builds the message only on failure, when url holds a value, so the dereference is
        // reached only then.
        EXPECT_FALSE(url) << url->absoluteString();
        break;
    }
  }
}

TEST_F(BundleUpdaterTest, AGoodInstallationReplacesThePreviousOne) {
  auto updater = updaterFor({.shippedBundle = kShippedBundle});
  auto first = bytesOf(kUpdateBundle);
  // installBytes gives no error when the install succeeds.
  ASSERT_FALSE(updater->installBytes(first, key.signBase64(first)));
  auto firstRecord = updater->store().readRecord();
  ASSERT_TRUE(firstRecord);
  EXPECT_TRUE(BundleStore::isBundleFileName(firstRecord->file));
  EXPECT_EQ(firstRecord->appVersion, "1.0");
  EXPECT_EQ(firstRecord->sha256, sha256Hex(first));
  EXPECT_EQ(readText(updater->currentBundleURL()->path()), kUpdateBundle);

  auto second = bytesOf(kNewerUpdateBundle);
  ASSERT_FALSE(updater->installBytes(second, key.signBase64(second)));
  auto secondRecord = updater->store().readRecord();
  ASSERT_TRUE(secondRecord);
  // A new install writes a new file name rather than overwriting the old file.
  EXPECT_NE(secondRecord->file, firstRecord->file);
  EXPECT_EQ(readText(updater->currentBundleURL()->path()), kNewerUpdateBundle);
  // Only the bundle in force is kept.
  EXPECT_EQ(bundleFiles(updater->store()), std::vector<std::string>{secondRecord->file});
  // Installed bundles cannot be changed in place by accident.
  auto permissions = fs::status(updater->store().pathOf(*secondRecord)).permissions();
  // Read for owner, group and others, and write for none.
  EXPECT_EQ(permissions & fs::perms::all, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(BundleUpdaterTest, RefusedInstallationsLeaveTheInstalledBundleInForce) {
  SigningKey otherKey;
  auto updater = updaterFor({.shippedBundle = kShippedBundle});
  auto good = bytesOf(kUpdateBundle);
  ASSERT_FALSE(updater->installBytes(good, key.signBase64(good)));
  auto before = updater->store().readRecord();
  ASSERT_TRUE(before);

  auto next = bytesOf(kNewerUpdateBundle);
  // The last five bytes are dropped after the signature was made over all of them.
  auto truncated = Bytes(next.begin(), next.end() - 5);
  struct Case {
    const char* name;
    Bytes bytes;
    std::string signature;
    const char* message;
  } cases[] = {
      {"signed by another key", next, otherKey.signBase64(next), "does not verify"},
      {"signature of other bytes", next, key.signBase64(good), "does not verify"},
      {"bytes cut short after signing", truncated, key.signBase64(next), "does not verify"},
      {"a signature that is not base64", next, "@@@", "not a base64 Ed25519 signature"},
      {"a signature of the wrong length", next, encodeBase64(bytesOf("short")), "not a base64 Ed25519 signature"},
      {"an empty signature", next, "", "not a base64 Ed25519 signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto error = updater->installBytes(c.bytes, c.signature);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
    // Each refusal is compared with the same earlier state: the record, the only file and the
    // served text must all be unchanged.
    EXPECT_EQ(updater->store().readRecord(), before);
    EXPECT_EQ(bundleFiles(updater->store()), std::vector<std::string>{before->file});
    EXPECT_EQ(readText(updater->currentBundleURL()->path()), kUpdateBundle);
  }
}

TEST_F(BundleUpdaterTest, WithoutAPublicKeyNothingIsInstalled) {
  struct Case {
    const char* name;
    std::optional<std::string> key;
    const char* message;
  } cases[] = {
      {"no key", std::nullopt, "no BundleUpdaterPublicKey"},
      {"not base64", "???", "not a base64 Ed25519 public key"},
      {"too short", "AAAA", "not a base64 Ed25519 public key"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackageOptions options{.shippedBundle = kShippedBundle};
    // Assigned after construction, so that std::nullopt is a value the case chooses.
    options.publicKey = c.key;
    auto package = makePackage(currentTestIdentifier() + "." + std::to_string(index++), options);
    auto updater = BundleUpdater::create(package);
    auto bytes = bytesOf(kUpdateBundle);
    auto error = updater->installBytes(bytes, key.signBase64(bytes));
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
    // The directory not existing shows the key is checked before any disk work.
    EXPECT_FALSE(fs::exists(updater->store().directory()));
    EXPECT_EQ(updater->currentBundleURL()->path(), package->shippedBundlePath().string());
  }
}

TEST_F(BundleUpdaterTest, ABundleOverTheSizeLimitIsRefused) {
  auto package = makePackage(currentTestIdentifier(), {.publicKey = key.publicKeyBase64(), .shippedBundle = kShippedBundle});
  // The test relies on 16 bytes being less than the size of kUpdateBundle.
  auto updater = BundleUpdater::create(package, /*maximumBundleSize=*/16);
  auto bytes = bytesOf(kUpdateBundle);
  auto error = updater->installBytes(bytes, key.signBase64(bytes));
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("larger"), std::string::npos) << error->message;
  // With nothing recorded, the shipped bundle stays in force.
  EXPECT_FALSE(updater->store().readRecord());
}

// A crash after the new bundle and the new record were written and flushed,
// but before the rename that puts the record in force.
TEST_F(BundleUpdaterTest, ACrashBeforeTheRecordIsRenamedLeavesTheOldRecordInForce) {
  auto updater = updaterFor({.shippedBundle = kShippedBundle});
  auto old = bytesOf(kUpdateBundle);
  ASSERT_FALSE(updater->installBytes(old, key.signBase64(old)));
  auto oldRecord = updater->store().readRecord();
  ASSERT_TRUE(oldRecord);

  auto store = updater->store();
  auto next = bytesOf(kNewerUpdateBundle);
  // Takes the store through the first half of an install by hand: write the bundle, stage the
  // record, then stop before commitRecord.
  auto written = store.writeBundle(next);
  ASSERT_TRUE(std::holds_alternative<std::string>(written));
  BundleRecord nextRecord{std::get<std::string>(written), "1.0", sha256Hex(next), key.signBase64(next)};
  auto staged = store.stageRecord(nextRecord);
  ASSERT_TRUE(std::holds_alternative<std::string>(staged));
  EXPECT_TRUE(BundleStore::isStagedRecordName(std::get<std::string>(staged)));
  // ...the process dies here; the next start reads the disk afresh.

  auto restarted = BundleUpdater::create(updater->package());
  EXPECT_EQ(restarted->store().readRecord(), oldRecord);
  auto url = restarted->currentBundleURL();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), store.pathOf(*oldRecord).string());
  EXPECT_EQ(readText(url->path()), kUpdateBundle);

  // The next installation goes through and clears what the crash left.
  auto third = bytesOf("native.registerComponent('VelmoApp', () => {}); // update 3\n");
  ASSERT_FALSE(restarted->installBytes(third, key.signBase64(third)));
  auto thirdRecord = restarted->store().readRecord();
  ASSERT_TRUE(thirdRecord);
  // bundleFiles skips only the record, so the bundle or staged record left by the crash would show
  // up here.
  EXPECT_EQ(bundleFiles(store), std::vector<std::string>{thirdRecord->file});
  EXPECT_EQ(readText(restarted->currentBundleURL()->path()), readText(store.pathOf(*thirdRecord)));
}

TEST(BundleStoreTest, MakesOnlyNamesItRecognisesAsItsOwn) {
  struct Case {
    std::string name;
    bool ours;
  } cases[] = {
      {"bundle-0123456789abcdef0123456789abcdef.js", true},
      {"bundle-0123456789ABCDEF0123456789abcdef.js", false},
      {"bundle-0123456789abcdef0123456789abcde.js", false},
      {"bundle-0123456789abcdef0123456789abcdef.jsx", false},
      {"../bundle-0123456789abcdef0123456789abcdef.js", false},
      {"bundle-../../../../etc/passwd/aaaaaaaaaa.js", false},
      {"/tmp/bundle-0123456789abcdef0123456789abcdef.js", false},
      {"", false},
  };
  // Only lowercase hex of the exact length, with a .js suffix and no directory part, counts as a
  // store name.
  for (const auto& c : cases) EXPECT_EQ(BundleStore::isBundleFileName(c.name), c.ours) << c.name;

  // A store used on its own, without an updater.
  BundleStore store(testRoot() / "store-names");
  std::set<std::string> names;
  // Twenty writes of identical bytes must get twenty distinct names, so a name does not come from
  // the content alone.
  for (int i = 0; i < 20; ++i) {
    auto written = store.writeBundle(bytesOf("x"));
    ASSERT_TRUE(std::holds_alternative<std::string>(written));
    EXPECT_TRUE(BundleStore::isBundleFileName(std::get<std::string>(written)));
    names.insert(std::get<std::string>(written));
  }
  EXPECT_EQ(names.size(), 20u);
}

}  // namespace
}  // namespace modules
