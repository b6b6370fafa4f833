#pragma once

// Pieces the runtime's tests share: a bundle written to a temporary file, a
// bridge delegate that answers a URL the test chooses, a log of the bridge's
// notices, and the "Probe" module through which script reports to the test.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/BridgeDelegate.h"
#include "platform/runtime/Module.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScratchDirectory.h"

namespace velmo::test {

// A bundle file in a directory of its own, removed with this object.
class BundleFile {
 public:
  explicit BundleFile(const std::string& source, const std::string& name = "bundle.js");

  const std::filesystem::path& path() const { return path_; }
  foundation::URL url() const { return foundation::URL::fileURLWithPath(path_.string()); }
  void rewrite(const std::string& source) const;

 private:
  ScratchDirectory directory_{"velmo-runtime"};
  std::filesystem::path path_;
};

// The path of a bundle under tests/platform/runtime/bundles.
foundation::URL fixtureBundle(const std::string& name);

// Answers the URL set last; counts the questions and checks they come on the
// main thread.
class TestDelegate : public runtime::BridgeDelegate {
 public:
  explicit TestDelegate(std::optional<foundation::URL> url = std::nullopt) : url_(std::move(url)) {}
  std::optional<foundation::URL> sourceURL(runtime::Bridge& bridge) override;

  void setURL(std::optional<foundation::URL> url) { url_ = std::move(url); }
  int timesAsked() const { return asked_; }
  bool askedOffMainThread() const { return offMain_; }
  runtime::Bridge* lastBridge() const { return lastBridge_; }

 private:
  std::optional<foundation::URL> url_;
  int asked_ = 0;
  bool offMain_ = false;
  runtime::Bridge* lastBridge_ = nullptr;
};

// The did-load and load-failure notices, as they arrive.
class NoticeLog {
 public:
  NoticeLog();
  int loaded() const;
  int failed() const;
  std::vector<std::string> errors() const;
  bool postedOffMainThread() const;
  // Runs the loop until some notice has arrived.
  bool waitForAny();
  // The bridge named in the last notice.
  std::shared_ptr<runtime::Bridge> lastBridge() const;

 private:
  struct State {
    mutable std::mutex mutex;
    int loaded = 0;
    int failed = 0;
    std::vector<std::string> errors;
    bool offMain = false;
    std::shared_ptr<runtime::Bridge> bridge;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  foundation::ObservationToken loadedToken_;
  foundation::ObservationToken failedToken_;
};

// native.modules.Probe: record(value) adds the value to a log the test reads;
// it is how bundles report to tests. Thread-safe.
class ProbeLog {
 public:
  static void clear();
  static std::vector<foundation::Value> values();
  static size_t count();
  static void add(foundation::Value value);
  // Runs the loop until at least `n` values were recorded.
  static bool waitFor(size_t n);
  // The recorded values that are strings, in order.
  static std::vector<std::string> strings();
};

// Runs a full, synchronous collection on the script thread of `bridge`'s
// current load, then runs the main loop until what that work item sent to
// the main thread (the releases of collected elements) has been applied.
// Main thread. False when the script thread never got to it.
bool collectGarbage(runtime::Bridge& bridge);

// Evaluates `source` on the script thread of `bridge`'s current load, as a
// work item of its own (so its UI work is flushed after it); what it throws
// is printed. Main thread; does not wait.
void evaluateInLoad(runtime::Bridge& bridge, std::string source);

// Owns a bridge made for a test and ends it (waiting for its script thread)
// when the test ends.
struct BridgeHarness {
  explicit BridgeHarness(std::optional<foundation::URL> url,
                         std::optional<foundation::Dictionary> launchOptions = std::nullopt);
  ~BridgeHarness();

  std::shared_ptr<TestDelegate> delegate;
  NoticeLog notices;
  std::shared_ptr<runtime::Bridge> bridge;
};

}  // namespace velmo::test
