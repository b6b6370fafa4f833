// The installed bundle as other processes can meet it: one swapping the file
// under the runtime, two installing into one store, one killed mid-install.
// Bundles run in the real engine on a real bridge and report through Probe.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "platform/foundation/FileDescriptor.h"
#include "platform/modules/BundleUpdater.h"
#include "platform/runtime/BridgeDelegate.h"
#include "tests/platform/modules/ModulesTestSupport.h"
#include "tests/platform/runtime/RuntimeTestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace modules::testing;
using velmo::test::ProbeLog;

// A bundle that says which one it is.
std::string reporting(const std::string& name) {
  return "native.registerComponent('VelmoApp', () => {});\nnative.modules.Probe.record('" + name + "');\n";
}

size_t openDescriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The store's directory listing, split into what the tests look for.
struct Listing {
  std::vector<std::string> bundleFiles;
  std::vector<std::string> stagedRecords;
  std::vector<std::string> others;
};

Listing list(const modules::BundleStore& store) {
  Listing listing;
  for (const auto& entry : fs::directory_iterator(store.directory())) {
    auto name = entry.path().filename().string();
    if (modules::BundleStore::isBundleFileName(name)) {
      listing.bundleFiles.push_back(name);
    } else if (modules::BundleStore::isStagedRecordName(name)) {
      listing.stagedRecords.push_back(name);
    } else if (name != modules::BundleStore::kRecordName) {
      listing.others.push_back(name);
    }
  }
  return listing;
}

// The bundle_installer helper as a child process, its standard input and
// output on pipes. Killed, if it still runs, and reaped when it goes.
class Installer {
 public:
  explicit Installer(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), VELMO_BUNDLE_INSTALLER);
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2 failed";
      return;
    }
    foundation::FileDescriptor childInput(input[0]), childOutput(output[1]);
    toChild_ = foundation::FileDescriptor(input[1]);
    fromChild_ = foundation::FileDescriptor(output[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childInput.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOutput.get(), STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_GT(pid_, 0) << "cannot start " << argv[0];
  }
  ~Installer() { kill(); }
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  bool send(const std::string& line) {
    std::string text = line + "\n";
    return ::write(toChild_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next line of its output; nothing at its end or after a minute.
  std::optional<std::string> readLine() {
    for (;;) {
      if (auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      pollfd poll{fromChild_.get(), POLLIN, 0};
      if (::poll(&poll, 1, 60'000) <= 0) return std::nullopt;
      char chunk[256];
      ssize_t count = ::read(fromChild_.get(), chunk, sizeof chunk);
      if (count <= 0) return std::nullopt;
      pending_.append(chunk, static_cast<size_t>(count));
    }
  }

  // SIGKILL, then waits for it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  foundation::FileDescriptor toChild_;
  foundation::FileDescriptor fromChild_;
  std::string pending_;
};

class BundleSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package = makePackage(currentTestIdentifier(), {.publicKey = key.publicKeyBase64(), .shippedBundle = reporting("shipped")});
    ASSERT_TRUE(package);
    foundation::ApplicationPackage::setMain(package);
    updater = modules::BundleUpdater::create(package);
    ProbeLog::clear();
  }

  void TearDown() override {
    bridge.reset();
    dispatch::MainRunLoop::shared().discardPending();
    foundation::ApplicationPackage::setMain(nullptr);
  }

  void install(const std::string& text) { ASSERT_EQ(updater->installBytes(bytesOf(text), key.signBase64(text)), std::nullopt); }

  // Starts the bridge, or reloads it; what the load ran, as it reported.
  std::string launch() {
    const size_t before = ProbeLog::count();
    if (bridge) {
      bridge->reload();
    } else {
      bridge = runtime::Bridge::create(delegate, std::nullopt);
    }
    if (!ProbeLog::waitFor(before + 1)) return "nothing ran";
    return ProbeLog::strings().back();
  }

  // The two bundles the installers install, in files of their own, and
  // their arguments for bundle_installer.
  std::vector<std::string> installerArguments() {
    auto directory = testRoot() / (currentTestIdentifier() + ".bundles");
    fs::create_directories(directory);
    std::vector<std::string> arguments = {package->directory().string()};
    for (const auto& text : {first, second}) {
      auto path = directory / (std::to_string(arguments.size()) + ".js");
      writeText(path, text);
      arguments.push_back(path.string());
      arguments.push_back(key.signBase64(text));
    }
    return arguments;
  }

  // The record in force names a file of the store whose bytes verify and are
  // one of the two bundles; nothing else of an installation is left.
  void expectOneGoodBundle() {
    auto record = updater->store().readRecord();
    ASSERT_TRUE(record);
    auto location = updater->currentBundle();
    ASSERT_TRUE(location && location->checkedText) << "the record names " << record->file;
    EXPECT_EQ(location->url.path(), updater->store().pathOf(*record).string());
    EXPECT_TRUE(*location->checkedText == first || *location->checkedText == second);
    auto listing = list(updater->store());
    EXPECT_EQ(listing.bundleFiles, std::vector<std::string>{record->file});
    EXPECT_TRUE(listing.stagedRecords.empty()) << listing.stagedRecords.front();
  }

  const std::string first = reporting("first");
  const std::string second = reporting("second");
  SigningKey key;
  std::shared_ptr<const foundation::ApplicationPackage> package;
  std::shared_ptr<modules::BundleUpdater> updater;
  std::shared_ptr<UpdaterDelegate> delegate = std::make_shared<UpdaterDelegate>();
  std::shared_ptr<runtime::Bridge> bridge;
};

// Another process of the same user keeps exchanging the installed file with
// an unsigned one while the runtime loads: the updater checks one read of
// the file and the runtime runs that very read, so the unsigned code can
// never be what runs.
TEST_F(BundleSharingTest, AFileSwappedUnderTheLoadNeverRunsUnsignedCode) {
  install(first);
  auto record = updater->store().readRecord();
  ASSERT_TRUE(record);
  const fs::path installed = updater->store().pathOf(*record);
  const fs::path intruder = updater->store().directory() / "intruder.js";
  writeText(intruder, reporting("unsigned"));
  ASSERT_EQ(launch(), "first");
  const size_t descriptors = openDescriptors();

  std::atomic<bool> racing = true;
  std::atomic<long> swaps = 0;
  std::thread racer([&] {
    while (racing) {
      if (::renameat2(AT_FDCWD, installed.c_str(), AT_FDCWD, intruder.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  std::map<std::string, int> ran;
  for (int i = 0; i < 200; ++i) ++ran[launch()];
  racing = false;
  racer.join();

  EXPECT_GT(swaps, 0);
  EXPECT_EQ(ran["unsigned"], 0);
  EXPECT_EQ(ran["first"] + ran["shipped"], 200) << "first " << ran["first"] << ", shipped " << ran["shipped"];
  // Each load lets go of what it took; a leak per load would show 200 here.
  EXPECT_LE(openDescriptors(), descriptors + 4);
}

// Two processes install into one store at the same time, round after round.
TEST_F(BundleSharingTest, TwoProcessesInstallingTogetherKeepOneGoodBundle) {
  auto arguments = installerArguments();
  Installer one(arguments), other(arguments);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(one.send("0"));
    ASSERT_TRUE(other.send("1"));
    EXPECT_EQ(one.readLine(), "ok");
    EXPECT_EQ(other.readLine(), "ok");
    expectOneGoodBundle();
    if (HasFailure()) break;
  }
  EXPECT_TRUE(list(updater->store()).others.empty());
}

// An installing process killed at a random moment: the next launch runs the
// bundle in force before it or the one it was installing, never the shipped
// one, and the next installation clears what the killed one left.
TEST_F(BundleSharingTest, AnInstallerKilledAnywhereLeavesTheOldOrTheNewBundle) {
  install(first);
  ASSERT_EQ(launch(), "first");
  auto arguments = installerArguments();
  arguments.push_back("cycle");

  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> microseconds(0, 30'000);
  std::map<std::string, int> ran;
  for (int kill = 0; kill < 50; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill) + ", seed " + std::to_string(seed));
    {
      Installer installer(arguments);
      ASSERT_EQ(installer.readLine(), "ready");
      std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
    }
    const std::string what = launch();
    ++ran[what];
    EXPECT_TRUE(what == "first" || what == "second") << what;
    auto location = updater->currentBundle();
    ASSERT_TRUE(location && location->checkedText);
  }
  EXPECT_EQ(ran["first"] + ran["second"], 50) << "first " << ran["first"] << ", second " << ran["second"];

  install(second);
  expectOneGoodBundle();
  EXPECT_TRUE(list(updater->store()).others.empty());
}

}  // namespace
