// Viewers that script drops, and reloads with loads in flight: what they held
// (wrappers, documents, their descriptors and files) is let go.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdfview/PDFViewWrapper.h"
#include "platform/pdfkit/PDFDocument.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/BridgeLoad.h"
#include "platform/runtime/RootView.h"
#include "platform/runtime/ScriptEnvironment.h"
#include "platform/runtime/ScriptThread.h"
#include "platform/runtime/UIManager.h"
#include "tests/pdfview/support/DocumentServer.h"
#include "tests/pdfview/support/MainLoop.h"
#include "tests/pdfview/support/ServerSuite.h"
#include "tests/platform/runtime/RuntimeTestSupport.h"
#include "tests/support/HeapUsage.h"
#include "tests/support/ScratchDirectory.h"

namespace {

using velmo::test::BridgeHarness;
using velmo::test::BundleFile;
using velmo::test::ProbeLog;

// The session's downloads and the documents' unlinked copies land here.
const std::filesystem::path& temporaryDirectory() {
  return velmo::test::programTemporaryDirectory("pdfview-lifetime");
}
[[maybe_unused]] const bool temporaryDirectorySet = !temporaryDirectory().empty();

// Files only: the bundle has a directory of its own there.
size_t filesInTemporaryDirectory() {
  const std::filesystem::directory_iterator files(temporaryDirectory());
  return static_cast<size_t>(std::count_if(begin(files), end(files), [](const auto& entry) { return entry.is_regular_file(); }));
}

// Open descriptors of this process that name a file in the temporary
// directory (deleted or not): a document's copy or a download.
size_t temporaryDescriptors() {
  size_t count = 0;
  const std::string prefix = temporaryDirectory().string() + "/";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

template <class T>
size_t alive(const std::vector<std::weak_ptr<T>>& objects) {
  return static_cast<size_t>(std::count_if(objects.begin(), objects.end(), [](const auto& o) { return !o.expired(); }));
}

// A root view for "App" whose initial props carry the server's URLs and a
// count of viewers.
class PDFViewLifetimeTest : public pdfviewtest::ServerSuite {
 protected:
  void SetUp() override {
    server->reset();
    ProbeLog::clear();
  }
  ~PDFViewLifetimeTest() override {
    server->openGates();
    root_.reset();
    harness_.reset();
  }

  void start(const std::string& source, int viewers, const std::string& path) {
    bundle_ = std::make_unique<BundleFile>(source);
    harness_ = std::make_unique<BridgeHarness>(bundle_->url());
    root_ = runtime::RootView::create(harness_->bridge, "App",
                                      foundation::Dictionary{{"doc", server->url(path)}, {"n", viewers}});
    root_->setFrame(ui::Rect(0, 0, 400, 300));
    ASSERT_TRUE(velmo::test::runUntil([&] { return harness_->notices.loaded() == 1; }));
  }
  std::vector<std::weak_ptr<PDFViewWrapper>> wrappers() const {
    std::vector<std::weak_ptr<PDFViewWrapper>> found;
    for (const auto& child : root_->subviews())
      if (auto wrapper = std::dynamic_pointer_cast<PDFViewWrapper>(child)) found.push_back(wrapper);
    return found;
  }
  void call(const std::string& function) {
    velmo::test::evaluateInLoad(*harness_->bridge, function + "()");
  }
  size_t elements() { return harness_->bridge->currentLoad()->uiManager().elementCount(); }

  std::unique_ptr<BundleFile> bundle_;
  std::unique_ptr<BridgeHarness> harness_;
  std::shared_ptr<runtime::RootView> root_;
};

// n viewers of props.doc in the root view; every event is recorded, and
// dropAll() takes them out of the tree and forgets them. The handlers are
// made once, outside the loop, so that they refer to no element.
const char* const viewersBundle = R"(
  let viewers = [];
  native.registerComponent("App", (root, props) => {
    const P = native.modules.Probe;
    const handlers = {
      onPDFLoaded: () => P.record("loaded"),
      onPDFLoadingFailed: () => P.record("failed"),
      onPDFValidationFailed: () => P.record("validation failed"),
    };
    globalThis.dropAll = () => {
      for (const v of viewers) root.removeChild(v);
      viewers = [];
      P.record("dropped");
    };
    for (let i = 0; i < props.n; i++) {
      const v = native.createView("PDFView", { style: { top: i, height: 10 }, ...handlers });
      root.appendChild(v);
      v.setProps({ pdfUrl: props.doc });
      viewers.push(v);
    }
  });
)";

TEST_F(PDFViewLifetimeTest, DroppedViewersLetGoOfTheirDocumentsDescriptorsAndFilesOnceCollected) {
  constexpr int viewers = 200;
  ASSERT_NO_FATAL_FAILURE(start(viewersBundle, viewers, "/doc.pdf"));
  auto made = wrappers();
  ASSERT_EQ(made.size(), static_cast<size_t>(viewers));
  ASSERT_TRUE(ProbeLog::waitFor(viewers));
  EXPECT_EQ(ProbeLog::strings(), std::vector<std::string>(viewers, "loaded"));
  std::vector<std::weak_ptr<pdfkit::PDFDocument>> documents;
  for (const auto& weak : made)
    if (auto wrapper = weak.lock()) documents.push_back(wrapper->pdfView()->document());
  ASSERT_EQ(alive(documents), static_cast<size_t>(viewers));
  EXPECT_EQ(temporaryDescriptors(), static_cast<size_t>(viewers));

  call("dropAll");
  ASSERT_TRUE(ProbeLog::waitFor(viewers + 1));
  ASSERT_TRUE(velmo::test::runUntil([&] { return root_->subviews().empty(); }));
  // Out of the tree but not yet collected: still held for their elements.
  EXPECT_EQ(alive(made), static_cast<size_t>(viewers));

  ASSERT_TRUE(velmo::test::collectGarbage(*harness_->bridge));
  // The first-page jumps have long run; the wrappers go on the main thread.
  ASSERT_TRUE(velmo::test::runUntil([&] { return alive(made) == 0; })) << alive(made) << " wrappers left";
  EXPECT_EQ(alive(documents), 0u);
  // The worker pool closes a released document's descriptor on its own
  // thread, a moment after the document goes.
  EXPECT_TRUE(velmo::test::runUntil([] { return temporaryDescriptors() == 0; })) << temporaryDescriptors();
  EXPECT_EQ(filesInTemporaryDirectory(), 0u);
  EXPECT_EQ(elements(), 1u);  // the root's
}

TEST_F(PDFViewLifetimeTest, ViewersDroppedWhileLoadingFinishTheirLoadsFireOnceAndThenGo) {
  constexpr int viewers = 20;
  ASSERT_NO_FATAL_FAILURE(start(viewersBundle, viewers, "/gated.pdf"));
  auto made = wrappers();
  ASSERT_EQ(made.size(), static_cast<size_t>(viewers));
  // Loads past validation, their documents held at the server.
  ASSERT_TRUE(velmo::test::runUntil([&] { return server->count("GET", "/gated.pdf") >= 1; }));

  call("dropAll");
  ASSERT_TRUE(ProbeLog::waitFor(1));
  ASSERT_TRUE(velmo::test::collectGarbage(*harness_->bridge));
  EXPECT_EQ(elements(), 1u);
  EXPECT_TRUE(root_->subviews().empty());

  server->getGate.open();
  // Each load ends once, to its handler, although its element is gone.
  ASSERT_TRUE(ProbeLog::waitFor(viewers + 1));
  ASSERT_TRUE(velmo::test::runUntil([&] { return alive(made) == 0; })) << alive(made) << " wrappers left";
  std::vector<std::string> expected(1, "dropped");
  expected.insert(expected.end(), viewers, "loaded");
  EXPECT_EQ(ProbeLog::strings(), expected);
  // The worker pool closes a released document's descriptor on its own
  // thread, a moment after the document goes.
  EXPECT_TRUE(velmo::test::runUntil([] { return temporaryDescriptors() == 0; })) << temporaryDescriptors();
  EXPECT_EQ(filesInTemporaryDirectory(), 0u);
}

long residentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

TEST_F(PDFViewLifetimeTest, ReloadsWithLoadsInFlightGiveBackWhatTheyHeldOnceTheLoadsHaveEnded) {
  constexpr int warmUp = 5;
  constexpr int reloads = 200;
  constexpr int viewers = 10;
  constexpr long bound = 16L << 20;
  ASSERT_NO_FATAL_FAILURE(start(viewersBundle, viewers, "/doc.pdf"));
  std::vector<std::weak_ptr<PDFViewWrapper>> ended;
  std::vector<std::weak_ptr<runtime::BridgeLoad>> endedLoads;
  size_t inFlightAtReload = 0;
  auto reloadNow = [&](int notices) {
    auto current = wrappers();
    ended.insert(ended.end(), current.begin(), current.end());
    endedLoads.push_back(harness_->bridge->currentLoad());
    harness_->bridge->reload();
    inFlightAtReload += alive(current);
    return velmo::test::runUntil([&] { return harness_->notices.loaded() == notices; });
  };
  auto settle = [&] {
    // Every step of a load holds its wrapper: once they are gone, every load
    // of the ended loads has run its course.
    const bool done = velmo::test::runUntil([&] { return alive(ended) == 0; }, std::chrono::seconds(240));
    return done && pdfviewtest::flushMainQueue();
  };
  // The allocator's arenas (one per thread that loads) reach their working
  // size in the first reloads; what comes back is measured from there.
  for (int i = 0; i < warmUp; ++i) ASSERT_TRUE(reloadNow(i + 2));
  ASSERT_TRUE(settle());
  ended.clear();
  endedLoads.clear();
  const long heapAtStart = static_cast<long>(velmo::test::heapBytesInUse());
  const long residentAtStart = residentKB();

  for (int i = 0; i < reloads; ++i) ASSERT_TRUE(reloadNow(warmUp + i + 2));
  // The reloads did end loads with their documents still on the way.
  EXPECT_GT(inFlightAtReload, 0u);
  ASSERT_TRUE(settle()) << alive(ended) << " wrappers of ended loads left";
  // The current load's viewers show their documents, so their loads' files
  // are gone too.
  ASSERT_TRUE(velmo::test::runUntil([&] {
    auto current = wrappers();
    return std::all_of(current.begin(), current.end(), [](const auto& weak) {
      auto wrapper = weak.lock();
      return wrapper && wrapper->pdfView()->document();
    });
  }));
  EXPECT_EQ(alive(endedLoads), 0u);
  // The current load's documents; the ended ones' go on the pool's thread.
  EXPECT_TRUE(velmo::test::runUntil([&] { return temporaryDescriptors() <= static_cast<size_t>(viewers); }))
      << temporaryDescriptors();
  EXPECT_EQ(filesInTemporaryDirectory(), 0u);
  // The weak references keep the objects' memory: let go of it too.
  ended = {};
  endedLoads = {};
  const long heapGrowth = static_cast<long>(velmo::test::heapBytesInUse()) - heapAtStart;
  EXPECT_LT(heapGrowth, bound) << heapGrowth << " bytes more in use";
  // Under a sanitizer, freed memory waits in a quarantine and the resident
  // size says nothing about what the code holds.
  if (!velmo::test::sanitizedAllocator) {
    const long residentGrowth = (residentKB() - residentAtStart) * 1024;
    EXPECT_LT(residentGrowth, bound) << residentGrowth << " bytes more resident";
  }
}

}  // namespace
