// Elements that script drops: once the collector has taken one, its view is
// let go on the main thread, unless the view still has a place under an
// element's view.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/runtime/Bridge.h"
#include "platform/runtime/BridgeLoad.h"
#include "platform/runtime/RootView.h"
#include "platform/runtime/ScriptEnvironment.h"
#include "platform/runtime/ScriptThread.h"
#include "platform/runtime/UIManager.h"
#include "tests/platform/runtime/RuntimeTestSupport.h"
#include "tests/platform/runtime/TestViewManager.h"

namespace {

using namespace velmo::test;

// Each test starts a bundle with start(), takes weak handles to the TestViews it made, forces
// collections and watches which views expire.
class ElementCollectionTest : public ::testing::Test {
 protected:
  void SetUp() override { TestViewManager::made().clear(); }
  // The shared list is emptied, then the root view goes, then the harness; bundle_ is destroyed
  // last as the first member.
  ~ElementCollectionTest() override {
    TestViewManager::made().clear();
    root_.reset();
    harness_.reset();
  }

  void start(const std::string& source) {
    // The file must exist before the harness loads its URL, and the root view is created and sized
    // before the load is awaited.
    bundle_ = std::make_unique<BundleFile>(source);
    harness_ = std::make_unique<BridgeHarness>(bundle_->url());
    root_ = runtime::RootView::create(harness_->bridge, "App", std::nullopt);
    root_->setFrame(ui::Rect(0, 0, 400, 300));
    // A failed ASSERT here returns only from start(); the calling test goes on.
    ASSERT_TRUE(runUntil([&] { return harness_->notices.loaded() == 1; }));
  }

  // The views made so far, held only weakly from now on: the test's own
  // list lets go of them.
  std::vector<std::weak_ptr<TestView>> takeMadeViews() {
    // Weak copies are taken first, then the strong list is cleared, so afterwards only references
    // held by the runtime keep a view alive.
    std::vector<std::weak_ptr<TestView>> weak(TestViewManager::made().begin(), TestViewManager::made().end());
    TestViewManager::made().clear();
    return weak;
  }
  static size_t alive(const std::vector<std::weak_ptr<TestView>>& views) {
    return static_cast<size_t>(std::count_if(views.begin(), views.end(), [](const auto& v) { return !v.expired(); }));
  }
  // Counts the elements of the current load's UI manager, the root's own element included.
  size_t elements() { return harness_->bridge->currentLoad()->uiManager().elementCount(); }
  // A script call on the script thread, after which the test waits for the
  // probe value it records.
  void call(const std::string& function) {
    // Waits for one probe entry more than before the call, so earlier entries do not satisfy it.
    const size_t before = ProbeLog::count();
    velmo::test::evaluateInLoad(*harness_->bridge, function + "()");
    ASSERT_TRUE(ProbeLog::waitFor(before + 1));
  }

  std::unique_ptr<BundleFile> bundle_;
  std::unique_ptr<BridgeHarness> harness_;
  std::shared_ptr<runtime::RootView> root_;
};

TEST_F(ElementCollectionTest, DroppedElementsOutOfTheTreeLetGoOfTheirViewsAndHandlers) {
  start(R"(
    let kept = [];
    globalThis.drop = () => { kept = []; native.modules.Probe.record("dropped"); };
    native.registerComponent('App', (root) => {
      const P = native.modules.Probe;
      for (let i = 0; i < 50; i++) {
        const v = native.createView('TestView', { label: "v" + i, onPress: () => P.record("pressed " + i) });
        // Every other one goes into the tree and back out again.
        if (i % 2) { root.appendChild(v); root.removeChild(v); }
        kept.push(v);
      }
      // Made and dropped within one work item: made before it is let go.
      native.createView('TestView', { label: "at once" });
    });
  )");
  // 50 views kept in script plus "at once", which nothing keeps.
  auto views = takeMadeViews();
  ASSERT_EQ(views.size(), 51u);
  ASSERT_TRUE(collectGarbage(*harness_->bridge));
  // After one collection only "at once" has gone: index 50, with 50 still alive.
  ASSERT_TRUE(runUntil([&] { return alive(views) == 50; })) << alive(views);
  EXPECT_TRUE(views[50].expired());  // "at once"

  // A view still held elsewhere delivers to its handler.
  auto held = views[3].lock();
  // drop() empties kept, so after the next collection only the view the test itself holds remains.
  call("drop");
  ASSERT_TRUE(collectGarbage(*harness_->bridge));
  ASSERT_TRUE(runUntil([&] { return alive(views) == 1; })) << alive(views);
  EXPECT_EQ(elements(), 1u);  // the root's
  // Handlers stay bound even with the element gone; "pressed 3" follows "dropped".
  held->firePress();
  ASSERT_TRUE(ProbeLog::waitFor(2));
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"dropped", "pressed 3"}));
  std::weak_ptr<TestView> last = held;
  // Releasing the test's reference frees the last view, so the runtime kept none of its own.
  held.reset();
  EXPECT_TRUE(last.expired());
}

TEST_F(ElementCollectionTest, AViewInTheTreeStaysAndIsStillLaidOutAfterItsElementIsCollected) {
  start(R"(
    native.registerComponent('App', (root) => {
      const P = native.modules.Probe;
      root.appendChild(native.createView('TestView', { style: { top: 10, height: 20 }, onPress: () => P.record("pressed") }));
    });
  )");
  auto views = takeMadeViews();
  ASSERT_EQ(views.size(), 1u);
  ASSERT_TRUE(collectGarbage(*harness_->bridge));
  // Two collections, and the view under the root still exists, stays attached and gets laid out.
  ASSERT_TRUE(collectGarbage(*harness_->bridge));
  auto view = views[0].lock();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->superview(), root_);
  root_->setFrame(ui::Rect(0, 0, 200, 100));
  root_->layoutIfNeeded();
  // The style sets top 10 and height 20; the width fills the 200-point root: (0, 10, 200, 20).
  EXPECT_EQ(view->frame(), ui::Rect(0, 10, 200, 20));
  view->firePress();
  ASSERT_TRUE(ProbeLog::waitFor(1));
  EXPECT_EQ(ProbeLog::strings(), std::vector<std::string>{"pressed"});
}

TEST_F(ElementCollectionTest, CollectedChildrenGoWithTheDetachedParentThatHeldThem) {
  start(R"(
    let parent = null;
    globalThis.detach = () => {
      globalThis.root.removeChild(parent);
      parent = null;
      native.modules.Probe.record("detached");
    };
    native.registerComponent('App', (root) => {
      globalThis.root = root;
      parent = native.createView('TestView', { label: "parent" });
      const child = native.createView('TestView', { label: "child" });
      const grandchild = native.createView('TestView', { label: "grandchild" });
      child.appendChild(grandchild);
      parent.appendChild(child);
      root.appendChild(parent);
    });
  )");
  auto views = takeMadeViews();
  ASSERT_EQ(views.size(), 3u);
  ASSERT_TRUE(collectGarbage(*harness_->bridge));
  // Child and grandchild were collected but keep their places under the
  // parent, which script still holds.
  EXPECT_EQ(alive(views), 3u);
  // The four elements are the root, parent, child and grandchild; the collected child and
  // grandchild still count while they sit under the parent.
  EXPECT_EQ(elements(), 4u);

  call("detach");
  ASSERT_TRUE(collectGarbage(*harness_->bridge));
  // detach() removes the parent and drops the script reference, so after collection all three
  // views go and only the root element remains.
  ASSERT_TRUE(runUntil([&] { return alive(views) == 0; })) << alive(views);
  EXPECT_EQ(elements(), 1u);
  EXPECT_TRUE(root_->subviews().empty());
}

TEST_F(ElementCollectionTest, ADroppedRootElementLeavesTheRootViewInPlace) {
  start(R"(
    native.registerComponent('App', (root) => {
      root.appendChild(native.createView('TestView', { style: { height: 20 } }));
    });
  )");
  auto views = takeMadeViews();
  ASSERT_TRUE(collectGarbage(*harness_->bridge));
  // Two elements, the root's and its child's; the child view was never referenced by script yet
  // stays in the tree.
  EXPECT_EQ(elements(), 2u);
  ASSERT_EQ(root_->subviews().size(), 1u);
  root_->setFrame(ui::Rect(0, 0, 100, 100));
  root_->layoutIfNeeded();
  // The child keeps its style height 20 and fills the 100-point width: (0, 0, 100, 20).
  EXPECT_EQ(root_->subviews()[0]->frame(), ui::Rect(0, 0, 100, 20));
}

}  // namespace
