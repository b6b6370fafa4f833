// The viewer as the script runtime sees it: the manager's registration and
// answers, the wrapper's accessor table, and bundles run on the real engine
// that mount "PDFView" elements.

#include "pdfview/PDFViewManager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pdfview/PDFViewWrapper.h"
#include "platform/pdfkit/PDFDocument.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/ModuleRegistry.h"
#include "platform/runtime/RootView.h"
#include "tests/pdfview/support/DocumentServer.h"
#include "tests/pdfview/support/EventLog.h"
#include "tests/pdfview/support/ServerSuite.h"
#include "tests/platform/runtime/RuntimeTestSupport.h"

namespace {

using pdfviewtest::LifeCounter;
using velmo::test::BridgeHarness;
using velmo::test::BundleFile;
using velmo::test::ProbeLog;

// Searches the registry's classes by className and returns the first match. It returns nullptr
// when none matches, so the ASSERT_TRUE below fails cleanly instead of dereferencing null.
std::shared_ptr<const runtime::ModuleClass> registeredClass(const std::string& className) {
  for (const auto& moduleClass : runtime::ModuleRegistry::shared().classes()) {
    if (moduleClass->className == className) return moduleClass;
  }
  return nullptr;
}

// An empty moduleNameAnswer is expected alongside moduleName() reporting "PDFViewManager". The
// registration declares no operations and no supported events, and it is marked as a view manager
// that needs main-queue setup.
TEST(PDFViewManagerTest, RegisteredWhileTheProgramLoadsWithItsAnswers) {
  auto moduleClass = registeredClass("PDFViewManager");
  ASSERT_TRUE(moduleClass);
  EXPECT_EQ(moduleClass->moduleNameAnswer, "");
  EXPECT_EQ(moduleClass->moduleName(), "PDFViewManager");
  EXPECT_EQ(moduleClass->componentName(), "PDFView");
  EXPECT_TRUE(moduleClass->requiresMainQueueSetup);
  EXPECT_TRUE(moduleClass->isViewManager);
  EXPECT_TRUE(moduleClass->operations.empty());
  EXPECT_TRUE(moduleClass->supportedEvents.empty());
  std::vector<std::pair<std::string, std::string>> props;
  for (const auto& p : moduleClass->props) props.emplace_back(p.name, p.type);
  // Vector equality compares order as well as contents, so reordering the manager's prop
  // declarations breaks this test even when the set is unchanged.
  EXPECT_EQ(props, (std::vector<std::pair<std::string, std::string>>{
                       {"pdfUrl", "string"},
                       {"enableTextSelection", "boolean"},
                       {"hideCopyOptionOnMenu", "boolean"},
                       {"onPDFValidationFailed", "directEvent"},
                       {"onPDFLoadingFailed", "directEvent"},
                       {"onPDFLoaded", "directEvent"},
                       {"shouldAttemptDownloadOnFailure", "boolean"},
                   }));
}

// Each call to view() must give a distinct wrapper with a zero frame, and the wrapper must start
// with two children before any prop is set.
TEST(PDFViewManagerTest, EveryViewIsANewWrapperWithNothingSet) {
  PDFViewManager manager;
  auto first = std::dynamic_pointer_cast<PDFViewWrapper>(manager.view());
  auto second = std::dynamic_pointer_cast<PDFViewWrapper>(manager.view());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->frame(), ui::Rect::zero());
  // A use_count of 1 means the local shared_ptr is the only owner after view() returns.
  EXPECT_EQ(first.use_count(), 1);  // the manager keeps none
  EXPECT_EQ(first->subviews().size(), 2u);
  // The URL starts as a present empty string rather than null. This is what separates the
  // untouched state from the nil write in the next fixture, which fails the load.
  EXPECT_EQ(*first->pdfUrl(), "");
  EXPECT_FALSE(first->loadingIndicator()->isAnimating());
}

// The accessor table, driven as the runtime drives it.
class AccessorTest : public testing::Test {
 protected:
  // read and write look the accessor up by name, as the runtime does, and call it on this
  // fixture's wrapper.
  runtime::PropValue read(const char* name) { return accessor(name).read(*wrapper); }
  void write(const char* name, runtime::PropValue value) { accessor(name).write(*wrapper, std::move(value)); }
  const runtime::ViewAccessors::Accessor& accessor(const char* name) {
    const auto* found = wrapper->runtimeAccessors().find(name);
    // A missing name throws with the name attached, so a typo fails the test with a message rather
    // than a null dereference.
    if (!found) throw std::runtime_error(std::string("no accessor ") + name);
    return *found;
  }

  // gtest builds a new fixture for each test, so each test starts from a freshly created wrapper
  // with defaults.
  std::shared_ptr<PDFViewWrapper> wrapper = PDFViewWrapper::create();
};

TEST_F(AccessorTest, EveryOneOfTheSevenPropertiesHasAReadAndAWriteOfItsDeclaredType) {
  // Each declaration in declaredProps must have an accessor whose type equals the declared one.
  for (const auto& declaration : PDFViewManager::declaredProps) {
    const auto* found = wrapper->runtimeAccessors().find(declaration.name);
    ASSERT_TRUE(found) << declaration.name;
    EXPECT_EQ(found->type, declaration.type) << declaration.name;
  }
  // Defaults: an empty URL, text selection on, the copy option shown, and download on failure
  // enabled.
  EXPECT_EQ(std::get<std::optional<std::string>>(read("pdfUrl")), std::optional<std::string>(""));
  EXPECT_TRUE(std::get<bool>(read("enableTextSelection")));
  EXPECT_FALSE(std::get<bool>(read("hideCopyOptionOnMenu")));
  EXPECT_TRUE(std::get<bool>(read("shouldAttemptDownloadOnFailure")));
  for (const char* event : {"onPDFValidationFailed", "onPDFLoadingFailed", "onPDFLoaded"}) {
    // Every event block starts empty, read back as nullptr.
    EXPECT_EQ(std::get<runtime::DirectEventBlock>(read(event)), nullptr) << event;
  }
  // Nothing else: the PDF view's own flags and the children are not props.
  for (const char* other : {"textSelectionEnabled", "copyOptionOnMenuHid", "pdfView", "loadingIndicator"}) {
    EXPECT_EQ(wrapper->runtimeAccessors().find(other), nullptr) << other;
  }
}

TEST_F(AccessorTest, WritesRunTheObserversAndNilStaysNil) {
  // These writes must reach the inner PDF view through the wrapper's observers, not just be stored
  // on the wrapper.
  write("enableTextSelection", false);
  write("hideCopyOptionOnMenu", true);
  EXPECT_FALSE(wrapper->pdfView()->textSelectionEnabled());
  EXPECT_TRUE(wrapper->pdfView()->copyOptionOnMenuHid());
  write("shouldAttemptDownloadOnFailure", false);
  EXPECT_FALSE(wrapper->shouldAttemptDownloadOnFailure());

  pdfviewtest::EventLog log;
  // The listener is attached before the nil write because the failure fires at once. Only
  // onPDFLoadingFailed is expected, with no validation failure before it.
  log.listenTo(*wrapper);
  write("pdfUrl", std::optional<std::string>());  // nil: a load that fails at once
  EXPECT_EQ(wrapper->pdfUrl(), nullptr);
  EXPECT_EQ(std::get<std::optional<std::string>>(read("pdfUrl")), std::nullopt);
  EXPECT_EQ(log.names(), std::vector<std::string>{"onPDFLoadingFailed"});
}

TEST_F(AccessorTest, AnEventWriteOwnsACopyOfTheBlockAndAReadLeadsToIt) {
  // The token captured in the lambda lets captures.alive() count the live copies of the callback.
  LifeCounter captures;
  std::vector<std::optional<foundation::Dictionary>> calls;
  auto block = runtime::makeDirectEventBlock(
      [&calls, token = captures.token()](const std::optional<foundation::Dictionary>& payload) {
        calls.push_back(payload);
      });
  write("onPDFLoaded", block);
  block.reset();  // the runtime lets go of its own reference
  // After the runtime's reference is dropped, a count of 1 shows the wrapper kept its own copy of
  // the block.
  EXPECT_EQ(captures.alive(), 1);

  // Firing calls the block once with an empty, present dictionary.
  wrapper->onPDFLoaded()->operator()(foundation::Dictionary{});
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].has_value());
  EXPECT_TRUE(calls[0]->empty());

  // The block read back is a new one that leads to the stored callback.
  auto readBack = std::get<runtime::DirectEventBlock>(read("onPDFLoaded"));
  ASSERT_TRUE(readBack);
  (*readBack)(foundation::Dictionary{{"k", 1}});
  (*readBack)(std::nullopt);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], (foundation::Dictionary{{"k", 1}}));
  EXPECT_EQ(calls[2], std::nullopt);

  // Replacing releases the copy (the read-back block still holds the old
  // callback until it goes too).
  int replacements = 0;
  write("onPDFLoaded", runtime::makeDirectEventBlock([&](const auto&) { ++replacements; }));
  // The old callback is still alive after the replacing write because readBack holds it. The count
  // drops to 0 only once readBack is reset.
  EXPECT_EQ(captures.alive(), 1);
  readBack.reset();
  EXPECT_EQ(captures.alive(), 0);
  // Firing now reaches only the replacement: replacements becomes 1 and the old calls vector stays
  // at 3.
  wrapper->onPDFLoaded()->operator()(foundation::Dictionary{});
  EXPECT_EQ(replacements, 1);
  EXPECT_EQ(calls.size(), 3u);

  // Writing an empty block clears the handler, so both the getter and the accessor read give null.
  write("onPDFLoaded", runtime::DirectEventBlock());
  EXPECT_EQ(wrapper->onPDFLoaded(), nullptr);
  EXPECT_EQ(std::get<runtime::DirectEventBlock>(read("onPDFLoaded")), nullptr);
}

// Bundles on the real engine: a root view for "App" whose initial props
// carry the test server's URLs.
class ThroughTheRuntimeTest : public pdfviewtest::ServerSuite {
 protected:
  // Clearing the probe log and the server's request counts keeps records from earlier tests out of
  // this test's expectations.
  void SetUp() override {
    ProbeLog::clear();
    server->reset();
  }
  ~ThroughTheRuntimeTest() override {
    // The root view, created on the harness's bridge, is released before the harness. The bundle
    // file outlives both.
    root_.reset();
    harness_.reset();
  }

  // Writes the source to a bundle file, starts a bridge on it, and mounts "App" with the doc and
  // other URLs. The 400 by 300 frame is what gives a 150-high viewer its 400 by 150 frame below.
  void start(const std::string& source) {
    bundle_ = std::make_unique<BundleFile>(source);
    harness_ = std::make_unique<BridgeHarness>(bundle_->url());
    root_ = runtime::RootView::create(
        harness_->bridge, "App",
        foundation::Dictionary{{"doc", server->url("/doc.pdf")}, {"other", server->url("/other.txt")}});
    root_->setFrame(ui::Rect(0, 0, 400, 300));
  }
  // Waits until the bridge has reported exactly `loads` finished loads; after one reload the
  // expected count is 2.
  bool loaded(int loads = 1) {
    return velmo::test::runUntil([&] { return harness_->notices.loaded() == loads; });
  }
  // Keeps only the root's direct subviews that cast to PDFViewWrapper, in subview order.
  std::vector<std::shared_ptr<PDFViewWrapper>> wrappers() const {
    std::vector<std::shared_ptr<PDFViewWrapper>> found;
    for (const auto& child : root_->subviews()) {
      if (auto wrapper = std::dynamic_pointer_cast<PDFViewWrapper>(child)) found.push_back(wrapper);
    }
    return found;
  }

  std::unique_ptr<BundleFile> bundle_;
  std::unique_ptr<BridgeHarness> harness_;
  std::shared_ptr<runtime::RootView> root_;
};

TEST_F(ThroughTheRuntimeTest, ViewConfigListsTheSevenPropsAndTheThreeDirectEvents) {
  start(R"(
    native.modules.Probe.record(JSON.stringify(native.viewConfig("PDFView")));
    native.registerComponent("App", () => {});
  )");
  ASSERT_TRUE(ProbeLog::waitFor(1));
  // This is an exact string compare, so key order matters: style and backgroundColor come ahead of
  // the seven declared props, and directEvents lists the three events.
  EXPECT_EQ(ProbeLog::strings(),
            std::vector<std::string>{
                R"({"props":{"style":"style","backgroundColor":"color","pdfUrl":"string",)"
                R"("enableTextSelection":"boolean","hideCopyOptionOnMenu":"boolean",)"
                R"("onPDFValidationFailed":"directEvent","onPDFLoadingFailed":"directEvent",)"
                R"("onPDFLoaded":"directEvent","shouldAttemptDownloadOnFailure":"boolean"},)"
                R"("directEvents":["onPDFValidationFailed","onPDFLoadingFailed","onPDFLoaded"]})"});
}

TEST_F(ThroughTheRuntimeTest, TwoViewersGetTwoWrappersEachFiringToItsOwnHandlers) {
  start(R"(
    native.registerComponent("App", (root, props) => {
      const P = native.modules.Probe;
      const handlers = (name) => ({
        onPDFLoaded: e => P.record(name + " onPDFLoaded " + JSON.stringify(e)),
        onPDFLoadingFailed: e => P.record(name + " onPDFLoadingFailed " + JSON.stringify(e)),
        onPDFValidationFailed: e => P.record(name + " onPDFValidationFailed " + JSON.stringify(e)),
      });
      const a = native.createView("PDFView", { style: { height: 150 }, ...handlers("a") });
      const b = native.createView("PDFView", { style: { top: 150, height: 150 }, ...handlers("b") });
      root.appendChild(a);
      root.appendChild(b);
      a.setProps({ pdfUrl: props.doc });
      b.setProps({ pdfUrl: props.other });
    });
  )");
  // Viewer a loads doc.pdf, while b is given other.txt, which fails validation and then loading.
  ASSERT_TRUE(loaded());
  ASSERT_TRUE(ProbeLog::waitFor(3));
  auto strings = ProbeLog::strings();
  // Each viewer's events in its own order; the two loads interleave freely.
  std::vector<std::string> a, b;
  // Records are split by their first character, the viewer name put in front of each record by the
  // handlers.
  for (const auto& s : strings) (s[0] == 'a' ? a : b).push_back(s);
  EXPECT_EQ(a, std::vector<std::string>{"a onPDFLoaded {}"});
  EXPECT_EQ(b, (std::vector<std::string>{"b onPDFValidationFailed {}", "b onPDFLoadingFailed {}"}));

  auto views = wrappers();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_NE(views[0], views[1]);
  EXPECT_EQ(views[0]->frame(), ui::Rect(0, 0, 400, 150));
  ASSERT_TRUE(views[0]->pdfView()->document());
  EXPECT_EQ(views[0]->pdfView()->document()->pageCount(), pdfviewtest::DocumentServer::docPages);
  // The failed viewer holds no document.
  EXPECT_FALSE(views[1]->pdfView()->document());

  // A native firing reaches only the handler of the viewer that fired.
  views[1]->setPdfUrl(nullptr);
  ASSERT_TRUE(ProbeLog::waitFor(4));
  EXPECT_EQ(ProbeLog::strings().back(), "b onPDFLoadingFailed {}");
}

TEST_F(ThroughTheRuntimeTest, OnlyDeclaredPropsReachTheWrapper) {
  // Stderr is captured so that whatever the runtime prints for the undeclared props stays out of
  // the test output. It is discarded at 734 without being checked.
  testing::internal::CaptureStderr();
  start(R"(
    native.registerComponent("App", (root) => {
      const v = native.createView("PDFView", {
        textSelectionEnabled: false, copyOptionOnMenuHid: true, pdfURL: "http://127.0.0.1:9/x.pdf",
        pdfView: null, loadingIndicator: null, hidden: true,
      });
      const w = native.createView("PDFView", { enableTextSelection: 0, hideCopyOptionOnMenu: 2 });
      root.appendChild(v);
      root.appendChild(w);
      native.modules.Probe.record("mounted");
    });
  )");
  ASSERT_TRUE(loaded());
  ASSERT_TRUE(ProbeLog::waitFor(1));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(velmo::test::runUntil([&] { return wrappers().size() == 2; }));
  auto views = wrappers();
  // Undeclared names change nothing: no restriction, no load, children kept.
  EXPECT_TRUE(views[0]->pdfView()->textSelectionEnabled());
  EXPECT_FALSE(views[0]->pdfView()->copyOptionOnMenuHid());
  EXPECT_EQ(*views[0]->pdfUrl(), "");
  EXPECT_FALSE(views[0]->loadingIndicator()->isAnimating());
  EXPECT_EQ(views[0]->subviews().size(), 2u);
  EXPECT_FALSE(views[0]->isHidden());
  // Neither the misspelled pdfURL nor the other undeclared keys started a load, so the test server
  // saw no request.
  EXPECT_EQ(server->total(), 0);
  // Declared ones, with the runtime's conversion of numbers to booleans.
  EXPECT_FALSE(views[1]->enableTextSelection());
  EXPECT_TRUE(views[1]->hideCopyOptionOnMenu());
  EXPECT_FALSE(views[1]->pdfView()->textSelectionEnabled());
  EXPECT_TRUE(views[1]->pdfView()->copyOptionOnMenuHid());
}

TEST_F(ThroughTheRuntimeTest, AReloadMakesANewManagerAndNewWrappers) {
  start(R"(
    native.registerComponent("App", (root) => {
      root.appendChild(native.createView("PDFView", {}));
    });
  )");
  ASSERT_TRUE(loaded());
  // Holding a shared_ptr keeps the old manager alive, so its address cannot be reused and the
  // inequality at 769 stays meaningful.
  std::shared_ptr<PDFViewManager> manager = harness_->bridge->module<PDFViewManager>();
  ASSERT_TRUE(manager);
  ASSERT_TRUE(velmo::test::runUntil([&] { return wrappers().size() == 1; }));
  // A weak reference, so the test itself does not keep the first wrapper alive; 770 checks that it
  // goes.
  std::weak_ptr<PDFViewWrapper> first = wrappers()[0];

  harness_->bridge->reload();
  ASSERT_TRUE(loaded(2));
  // Waits until the single wrapper is a different object, not just until a wrapper exists again.
  ASSERT_TRUE(velmo::test::runUntil([&] { return wrappers().size() == 1 && wrappers()[0] != first.lock(); }));
  auto newManager = harness_->bridge->module<PDFViewManager>();
  ASSERT_TRUE(newManager);
  EXPECT_NE(newManager, manager);
  EXPECT_TRUE(velmo::test::runUntil([&] { return first.expired(); }));
}

}  // namespace
