/*
 * Implements the helpers that runtime tests share. Script reports to tests through the Probe
 * module, whose record operation appends to a process-wide, mutex-guarded log; tests poll that log
 * with runUntil while the main loop runs. NoticeLog observes the load and load-failure
 * notifications and counts them in shared state that its observer lambdas also hold. BridgeHarness
 * clears the probe log, creates a bridge with a TestDelegate, and on destruction ends the bridge
 * before dropping queued main-loop work. The garbage collection and evaluation helpers queue work
 * items on the current load's script thread.
 */
#include "tests/platform/runtime/RuntimeTestSupport.h"

#include <fstream>

#include "platform/runtime/BridgeLoad.h"
#include "platform/runtime/ModuleRegistry.h"
#include "platform/runtime/RuntimeNotifications.h"
#include "platform/runtime/ScriptEnvironment.h"
#include "platform/runtime/ScriptThread.h"

// Exported by the engine but declared only in its private headers: a full
// collection, sweep included, at once (JSGarbageCollect only hints).
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace velmo::test {

// directory_ is declared before path_, so the scratch directory exists by the time path_ is built
// from it.
BundleFile::BundleFile(const std::string& source, const std::string& name) : path_(directory_.path() / name) {
  rewrite(source);
}

void BundleFile::rewrite(const std::string& source) const {
  // The temporary stream truncates and writes in binary, and it closes at the end of the
  // statement, so a reload that follows reads the whole new source.
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << source;
}

foundation::URL fixtureBundle(const std::string& name) {
  // VELMO_SOURCE_DIR is a build-time macro giving the source tree root.
  return foundation::URL::fileURLWithPath(std::string(VELMO_SOURCE_DIR) + "/tests/platform/runtime/bundles/" + name);
}

std::optional<foundation::URL> TestDelegate::sourceURL(runtime::Bridge& bridge) {
  ++asked_;
  if (!dispatch::isMainThread()) offMain_ = true;
  lastBridge_ = &bridge;
  return url_;
}

NoticeLog::NoticeLog() {
  // The lambda holds its own copy of the shared state pointer, so both observers keep the state
  // alive.
  auto record = [state = state_](bool loaded, const foundation::Notification& notice) {
    std::lock_guard lock(state->mutex);
    (loaded ? state->loaded : state->failed)++;
    // A failure without an "error" entry records an empty string, which keeps errors the same
    // length as the failed count.
    if (!loaded) state->errors.push_back(notice.userInfo.count("error") ? notice.userInfo.at("error").asString() : "");
    if (!dispatch::isMainThread()) state->offMain = true;
    // Keeps the bridge named by the most recent notice, of either kind, that carried one.
    if (notice.userInfo.count("bridge")) state->bridge = notice.userInfo.at("bridge").asObject<runtime::Bridge>();
  };
  auto& center = foundation::NotificationCenter::defaultCenter();
  loadedToken_ = center.addObserver(runtime::JavaScriptDidLoadNotification,
                                    [record](const foundation::Notification& n) { record(true, n); });
  failedToken_ = center.addObserver(runtime::JavaScriptDidFailToLoadNotification,
                                    [record](const foundation::Notification& n) { record(false, n); });
}

int NoticeLog::loaded() const {
  std::lock_guard lock(state_->mutex);
  return state_->loaded;
}

int NoticeLog::failed() const {
  std::lock_guard lock(state_->mutex);
  return state_->failed;
}

std::vector<std::string> NoticeLog::errors() const {
  std::lock_guard lock(state_->mutex);
  return state_->errors;
}

bool NoticeLog::postedOffMainThread() const {
  std::lock_guard lock(state_->mutex);
  return state_->offMain;
}

std::shared_ptr<runtime::Bridge> NoticeLog::lastBridge() const {
  std::lock_guard lock(state_->mutex);
  return state_->bridge;
}

bool NoticeLog::waitForAny() {
  return runUntil([this] { return loaded() + failed() > 0; });
}

namespace {

struct ProbeState {
  std::mutex mutex;
  std::vector<foundation::Value> values;
};

ProbeState& probeState() {
  // Allocated once and never deleted, so the log can still be used during static destruction.
  static ProbeState* state = new ProbeState();
  return *state;
}

class Probe : public runtime::Module {
 public:
  static std::vector<runtime::ExportedOperation> exportedOperations() {
    return {runtime::exportOperation("record", &Probe::record)};
  }
  // Takes any value, so script can record numbers, strings or null alike.
  void record(foundation::Value value) { ProbeLog::add(std::move(value)); }
};

}  // namespace

// Registered globally, so every bridge made in the tests offers native.modules.Probe.
VELMO_REGISTER_MODULE(Probe);

void ProbeLog::clear() {
  std::lock_guard lock(probeState().mutex);
  probeState().values.clear();
}

std::vector<foundation::Value> ProbeLog::values() {
  std::lock_guard lock(probeState().mutex);
  return probeState().values;
}

size_t ProbeLog::count() {
  std::lock_guard lock(probeState().mutex);
  return probeState().values.size();
}

void ProbeLog::add(foundation::Value value) {
  std::lock_guard lock(probeState().mutex);
  probeState().values.push_back(std::move(value));
}

bool ProbeLog::waitFor(size_t n) {
  // At least n, not exactly n: later records do not make the wait fail.
  return runUntil([n] { return count() >= n; });
}

std::vector<std::string> ProbeLog::strings() {
  std::vector<std::string> strings;
  // Values that are not strings are left out, so the positions here can differ from those in
  // values().
  for (const auto& value : values())
    if (value.isString()) strings.push_back(value.asString());
  return strings;
}

bool collectGarbage(runtime::Bridge& bridge) {
  auto load = bridge.currentLoad();
  if (!load) return false;
  // Shared, because the flag must outlive this call if the wait gives up before the marker runs.
  auto done = std::make_shared<bool>(false);
  load->scriptThread()->perform([](runtime::ScriptEnvironment& environment) {
    JSSynchronousGarbageCollectForDebugging(environment.context().get());
  });
  // The collecting item has flushed its UI work to the main queue by the
  // time the next item runs; this marker is queued behind it.
  load->scriptThread()->perform([done](runtime::ScriptEnvironment&) {
    // Setting the flag from the main queue puts it behind UI work the collection already sent
    // there.
    dispatch::async(dispatch::mainQueue(), [done] { *done = true; });
  });
  return runUntil([done] { return *done; });
}

void evaluateInLoad(runtime::Bridge& bridge, std::string source) {
  bridge.currentLoad()->scriptThread()->perform([source = std::move(source)](runtime::ScriptEnvironment& environment) {
    runtime::Evaluation result = environment.context().evaluate(source, "test");
    // Reports the failure from the script thread, since nothing waits for this work item.
    if (!result.ok()) ADD_FAILURE() << source << " threw: " << result.error();
  });
}

BridgeHarness::BridgeHarness(std::optional<foundation::URL> url, std::optional<foundation::Dictionary> launchOptions)
    : delegate(std::make_shared<TestDelegate>(std::move(url))) {
  // Clears values left by earlier tests before the new bridge's script can record anything.
  ProbeLog::clear();
  bridge = runtime::Bridge::create(delegate, std::move(launchOptions));
}

BridgeHarness::~BridgeHarness() {
  // Ending the bridge first stops its load, so nothing queues more main-loop work after the
  // discard.
  bridge.reset();
  // Notices and UI work of the ended load that are still queued go too.
  dispatch::MainRunLoop::shared().discardPending();
}

}  // namespace velmo::test
