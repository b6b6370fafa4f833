/*
 * End-to-end tests of the view layer. A script registers the App component, and a RootView on the
 * main thread mounts the elements the script creates. The fixture builds a bundle, a bridge
 * harness and a 400x300 root view. It clears the shared list TestViewManager::made around each
 * test, so made(i) is the i-th TestView of the current test. The tests cover initial props, prop
 * conversion by declared type, direct events that hop to the script thread, tree edits, style and
 * colour errors on stderr, view configs and reloads.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Bridge.h"
#include "platform/runtime/RootView.h"
#include "platform/runtime/ViewAccessors.h"
#include "tests/platform/runtime/RuntimeTestSupport.h"
#include "tests/platform/runtime/TestViewManager.h"

namespace {

using velmo::test::BridgeHarness;
using velmo::test::BundleFile;
using velmo::test::ProbeLog;
using velmo::test::runUntil;
using velmo::test::TestView;
using velmo::test::TestViewManager;

class UITest : public ::testing::Test {
 protected:
  // The list is shared by all tests in the process; without this, made(0) could be a view from an
  // earlier test.
  void SetUp() override { TestViewManager::made().clear(); }
  void TearDown() override { TestViewManager::made().clear(); }

  // A bridge for `source` with a 400x300 root view for "App".
  void start(const std::string& source, std::optional<foundation::Dictionary> props = std::nullopt) {
    bundle_ = std::make_unique<BundleFile>(source);
    harness_ = std::make_unique<BridgeHarness>(bundle_->url());
    root_ = runtime::RootView::create(harness_->bridge, "App", std::move(props));
    root_->setFrame(ui::Rect(0, 0, 400, 300));
  }
  // Waits for the first notice, then requires exactly one successful load.
  bool loaded() { return harness_->notices.waitForAny() && harness_->notices.loaded() == 1; }
  std::shared_ptr<TestView> made(size_t index) {
    auto& views = TestViewManager::made();
    // Returns null when the test made fewer views, so the following ASSERT_TRUE fails instead of
    // indexing past the end.
    return index < views.size() ? views[index] : nullptr;
  }

  ~UITest() override {
    // The root view is released first and the harness with its bridge next. Member destruction
    // removes the bundle file afterwards.
    root_.reset();
    harness_.reset();
  }

  std::unique_ptr<BundleFile> bundle_;
  std::unique_ptr<BridgeHarness> harness_;
  std::shared_ptr<runtime::RootView> root_;
};

TEST_F(UITest, AComponentMountsItsElementsAndTheyAreLaidOutInTheRootView) {
  // The empty bundle only fills bundle_; the harness loads the mount.js fixture instead.
  bundle_ = std::make_unique<BundleFile>("");
  harness_ = std::make_unique<BridgeHarness>(velmo::test::fixtureBundle("mount.js"));
  root_ = runtime::RootView::create(harness_->bridge, "App", std::nullopt);
  root_->setFrame(ui::Rect(0, 0, 400, 300));
  ASSERT_TRUE(loaded());
  ASSERT_TRUE(ProbeLog::waitFor(2));
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"props {}", "tags number true true"}));

  ASSERT_EQ(root_->subviews().size(), 1u);
  auto box = root_->subviews()[0];
  // Worked numbers: 400 / 2 = 200 wide and 300 - 20 = 280 high. After the resize below: 600 / 2 =
  // 300 and 500 - 20 = 480.
  EXPECT_EQ(box->frame(), ui::Rect(10, 20, 200, 280));
  ASSERT_TRUE(box->backgroundColor());
  EXPECT_EQ(*box->backgroundColor(), ui::Color(1, 0, 0, 1));
  ASSERT_EQ(box->subviews().size(), 1u);
  auto item = made(0);
  ASSERT_TRUE(item);
  EXPECT_EQ(box->subviews()[0], item);
  EXPECT_EQ(item->frame(), ui::Rect(0, 0, 100, 40));
  EXPECT_EQ(item->label(), std::optional<std::string>("first"));
  // The view factory was called only on the main thread.
  EXPECT_FALSE(TestViewManager::factoryRanOffMainThread());

  // A new size for the root view places the elements again.
  root_->setFrame(ui::Rect(0, 0, 600, 500));
  root_->layoutIfNeeded();
  EXPECT_EQ(box->frame(), ui::Rect(10, 20, 300, 480));
}

TEST_F(UITest, TheComponentGetsTheInitialProps) {
  start(R"(native.registerComponent("App", (root, props) => native.modules.Probe.record(JSON.stringify(props)));)",
        foundation::Dictionary{{"user", "ada"}, {"n", 2}});
  ASSERT_TRUE(loaded());
  ASSERT_TRUE(ProbeLog::waitFor(1));
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{R"({"n":2,"user":"ada"})"}));
}

TEST_F(UITest, PropsAreConvertedByTheirDeclaredType) {
  struct Case {
    const char* prop;
    const char* script;
    runtime::PropValue expected;
    bool errorLine;
  };
  // Booleans follow script truthiness for numbers: 0 and NaN are false and -2.5 is true. null and
  // undefined give false with no message, and a string gives false with an error line. size takes
  // 0 for null and for a string.
  const std::vector<Case> cases = {
      {"label", R"("hi")", std::optional<std::string>("hi"), false},
      {"label", R"("")", std::optional<std::string>(""), false},
      {"label", "null", std::optional<std::string>(), false},
      {"label", "undefined", std::optional<std::string>(), false},
      {"label", "5", std::optional<std::string>(), true},
      {"label", "{}", std::optional<std::string>(), true},
      {"enabled", "true", true, false},
      {"enabled", "false", false, false},
      {"enabled", "1", true, false},
      {"enabled", "0", false, false},
      {"enabled", "-2.5", true, false},
      {"enabled", "NaN", false, false},
      {"enabled", "null", false, false},
      {"enabled", "undefined", false, false},
      {"enabled", R"("yes")", false, true},
      {"size", "3.5", 3.5, false},
      {"size", "null", 0.0, false},
      {"size", R"("3")", 0.0, true},
  };
  std::string script = "native.registerComponent('App', (root) => {\n  const v = native.createView('TestView');\n";
  // One setProps call per case, so each case yields exactly one write, at its own index.
  for (const Case& c : cases) script += "  v.setProps({" + std::string(c.prop) + ": " + c.script + "});\n";
  script += "  root.appendChild(v);\n});\n";
  testing::internal::CaptureStderr();
  start(script);
  ASSERT_TRUE(loaded());
  const std::string errors = testing::internal::GetCapturedStderr();
  auto view = made(0);
  ASSERT_TRUE(view);
  // A value of the wrong type is still written, as the type's empty value, rather than skipped.
  ASSERT_EQ(view->writes().size(), cases.size());
  size_t expectedErrors = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(view->writes()[i].name, cases[i].prop) << i;
    EXPECT_EQ(view->writes()[i].value, cases[i].expected) << cases[i].prop << " = " << cases[i].script;
    expectedErrors += cases[i].errorLine;
  }
  size_t lines = 0;
  // Counts every line with the TestView prefix, restarting one past each hit. The total must equal
  // the number of cases flagged errorLine.
  for (size_t at = errors.find("runtime: TestView."); at != std::string::npos; at = errors.find("runtime: TestView.", at + 1))
    ++lines;
  EXPECT_EQ(lines, expectedErrors) << errors;
  EXPECT_NE(errors.find("runtime: TestView.label: expected a string, got a number"), std::string::npos) << errors;
  EXPECT_NE(errors.find("runtime: TestView.enabled: expected a boolean, got a string"), std::string::npos) << errors;
}

TEST_F(UITest, DirectEventPropsInstallAndRemoveBlocks) {
  testing::internal::CaptureStderr();
  start(R"(
    native.registerComponent('App', (root) => {
      const v = native.createView('TestView', { onPress: () => {} });
      v.setProps({ onPress: null });
      v.setProps({ onPress: () => {} });
      v.setProps({ onPress: undefined });
      v.setProps({ onPress: 5 });
      root.appendChild(v);
    });
  )");
  ASSERT_TRUE(loaded());
  const std::string errors = testing::internal::GetCapturedStderr();
  auto view = made(0);
  ASSERT_TRUE(view);
  std::vector<bool> installed;
  // Each write holds the block it was given, so a null block marks a removal.
  for (const auto& write : view->writes()) installed.push_back(std::get<runtime::DirectEventBlock>(write.value) != nullptr);
  // null, undefined and the number 5 each remove the handler; only the number also prints an
  // error.
  EXPECT_EQ(installed, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_NE(errors.find("runtime: TestView.onPress: expected a function, got a number"), std::string::npos) << errors;
}

TEST_F(UITest, AnUndeclaredPropNeverReachesTheView) {
  testing::internal::CaptureStderr();
  start(R"(
    native.registerComponent('App', (root) => {
      const v = native.createView('TestView', { secret: "s", bogus: 1, label: "a" });
      v.setProps({ secret: "again", toString: "x" });
      root.appendChild(v);
    });
  )");
  ASSERT_TRUE(loaded());
  const std::string errors = testing::internal::GetCapturedStderr();
  auto view = made(0);
  ASSERT_TRUE(view);
  // secret has a setter in the accessor table but is not declared, and bogus and toString are
  // unknown, so only label is written.
  ASSERT_EQ(view->writes().size(), 1u);
  EXPECT_EQ(view->writes()[0].name, "label");
  EXPECT_EQ(view->secret(), std::nullopt);
  // Undeclared props are dropped without any message.
  EXPECT_EQ(errors.find("secret"), std::string::npos) << errors;
}

TEST_F(UITest, EventsReachTheRightElementsHandlerAfterTheCallReturnedInFiringOrder) {
  start(R"(
    native.registerComponent('App', (root) => {
      const P = native.modules.Probe;
      const a = native.createView('TestView', { onPress: e => P.record("a " + JSON.stringify(e)) });
      const b = native.createView('TestView', { onPress: e => P.record("b " + JSON.stringify(e)),
                                                onLongPress: e => P.record("b long") });
      root.appendChild(a);
      root.appendChild(b);
    });
  )");
  ASSERT_TRUE(loaded());
  auto a = made(0);
  auto b = made(1);
  ASSERT_TRUE(a && b);
  b->firePress();
  // firePress only queues the event for the script thread, so nothing is recorded before it
  // returns.
  EXPECT_EQ(ProbeLog::count(), 0u) << "a handler ran inside the native call";
  a->firePress(foundation::Dictionary{{"x", 1}, {"list", foundation::Array{"y"}}});
  // A missing payload reaches the handler as an empty object, which gives "b {}".
  b->firePress(std::nullopt);
  // Through the accessor table: the block read back leads to the stored callback.
  auto block = std::get<runtime::DirectEventBlock>(b->runtimeAccessors().find("onLongPress")->read(*b));
  ASSERT_TRUE(block);
  (*block)(foundation::Dictionary());
  EXPECT_EQ(ProbeLog::count(), 0u);
  ASSERT_TRUE(ProbeLog::waitFor(4));
  // Records appear in firing order, and each comes from the element that owns the handler.
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"b {}", R"(a {"list":["y"],"x":1})", "b {}", "b long"}));
}

TEST_F(UITest, ARemovedElementWhoseViewLivesStillDeliversAndReplacedHandlersAreNotCalled) {
  start(R"(
    native.registerComponent('App', (root) => {
      const P = native.modules.Probe;
      const a = native.createView('TestView', { onPress: () => P.record("old") });
      root.appendChild(a);
      a.setProps({ onPress: () => { P.record("new"); root.removeChild(a); } });
    });
  )");
  ASSERT_TRUE(loaded());
  auto a = made(0);
  ASSERT_TRUE(a);
  // The first handler was replaced before any press, so "old" is never recorded.
  EXPECT_EQ(a->superview(), root_);
  a->firePress();
  ASSERT_TRUE(ProbeLog::waitFor(1));
  // The removal is a tree change sent to the main thread, so the test waits for it to arrive.
  ASSERT_TRUE(runUntil([&] { return a->superview() == nullptr; }));
  // The view is out of the tree but still alive, and its handler still delivers.
  a->firePress();
  ASSERT_TRUE(ProbeLog::waitFor(2));
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"new", "new"}));
}

TEST_F(UITest, ViewConfigDescribesComponentsAndUnknownOnesThrow) {
  testing::internal::CaptureStderr();
  start(R"(
    const P = native.modules.Probe;
    P.record(JSON.stringify(native.viewConfig("TestView")));
    P.record(JSON.stringify(native.viewConfig("View")));
    P.record(native.viewConfig("Nope") === null ? "null" : "something");
    try { native.createView("Nope"); } catch (e) { P.record(e.constructor.name + ": " + e.message); }
    native.registerComponent("App", () => {});
  )");
  ASSERT_TRUE(ProbeLog::waitFor(4));
  const std::string errors = testing::internal::GetCapturedStderr();
  // TestView's config lists the base props style and backgroundColor, then its declared props in
  // declaration order, with no secret. A plain View has only the base props.
  EXPECT_EQ(ProbeLog::strings(),
            (std::vector<std::string>{
                R"({"props":{"style":"style","backgroundColor":"color","label":"string","enabled":"boolean",)"
                R"("size":"number","onPress":"directEvent","onLongPress":"directEvent"},)"
                R"("directEvents":["onPress","onLongPress"]})",
                R"({"props":{"style":"style","backgroundColor":"color"},"directEvents":[]})",
                "null",
                "Error: native.createView: unknown component Nope",
            }));
  // The exception thrown to the script is also logged to stderr.
  EXPECT_NE(errors.find("runtime: native.createView: unknown component Nope\n"), std::string::npos) << errors;
}

TEST_F(UITest, TreeChangesReachTheMainThreadInOrder) {
  testing::internal::CaptureStderr();
  start(R"(
    native.registerComponent('App', (root) => {
      const P = native.modules.Probe;
      const views = [0, 1, 2].map(i => native.createView('TestView', { label: "v" + i, style: { top: i * 10, height: 10 } }));
      views.forEach(v => root.appendChild(v));
      root.removeChild(views[1]);
      root.appendChild(views[0]);  // moves to the front
      for (const bad of [() => views[0].appendChild(views[0]), () => views[0].appendChild({ tag: views[1].tag }),
                         () => views[0].appendChild(root), () => views[0].setProps(3)]) {
        try { bad(); P.record("no exception"); } catch (e) { P.record(e.message); }
      }
    });
  )");
  ASSERT_TRUE(loaded());
  const std::string errors = testing::internal::GetCapturedStderr();
  // Each bad call throws, so no entry reads "no exception".
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{
                                     "appendChild: an element cannot be its own child",
                                     "appendChild: argument 1 must be an element",
                                     "appendChild: a root element cannot be a child",
                                     "setProps: the props must be an object",
                                 }));
  std::vector<std::optional<std::string>> labels;
  for (const auto& child : root_->subviews()) labels.push_back(std::static_pointer_cast<TestView>(child)->label());
  // v1 was removed, and appending v0 again placed it after v2.
  EXPECT_EQ(labels, (std::vector<std::optional<std::string>>{"v2", "v0"}));
  // v2 has top 2 * 10 = 20 and height 10, and its unset width fills the root's 400.
  EXPECT_EQ(root_->subviews()[0]->frame(), ui::Rect(0, 20, 400, 10));
  EXPECT_NE(errors.find("runtime: appendChild: an element cannot be its own child"), std::string::npos);
}

TEST_F(UITest, StyleAndColourValuesOfTheWrongKindAreReportedAndLeftOut) {
  testing::internal::CaptureStderr();
  start(R"js(
    native.registerComponent('App', (root) => {
      const v = native.createView('View', { style: { left: "abc", top: "10%", width: true }, backgroundColor: "nope" });
      root.appendChild(v);
      const w = native.createView('View', { style: 7, backgroundColor: "rgba(0, 0, 255, 0.5)" });
      root.appendChild(w);
    });
  )js");
  ASSERT_TRUE(loaded());
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_EQ(root_->subviews().size(), 2u);
  // left "abc" and width true are dropped with an error, while top "10%" is 30 of 300. The height
  // then fills 300 - 30 = 270.
  EXPECT_EQ(root_->subviews()[0]->frame(), ui::Rect(0, 30, 400, 270));
  EXPECT_EQ(root_->subviews()[0]->backgroundColor(), nullptr);
  // A style that is not an object is ignored as a whole, so w fills the root.
  EXPECT_EQ(root_->subviews()[1]->frame(), ui::Rect(0, 0, 400, 300));
  ASSERT_TRUE(root_->subviews()[1]->backgroundColor());
  EXPECT_EQ(*root_->subviews()[1]->backgroundColor(), ui::Color(0, 0, 1, 0.5));
  for (const char* line : {"runtime: View.style.left: expected a number or \"N%\", got \"abc\"",
                           "runtime: View.style.width: expected a number or \"N%\", got a boolean",
                           "runtime: View.backgroundColor: \"nope\" is not a colour",
                           "runtime: View.style: expected an object, got a number"})
    EXPECT_NE(errors.find(line), std::string::npos) << line << "\n" << errors;
}

TEST_F(UITest, AReloadMakesANewManagerAndNewViewsAndOldViewsNoLongerDeliver) {
  start(R"(
    native.registerComponent('App', (root) => {
      const v = native.createView('TestView', { onPress: () => native.modules.Probe.record("pressed") });
      root.appendChild(v);
    });
  )");
  ASSERT_TRUE(loaded());
  const int managers = TestViewManager::instancesMade();
  auto first = made(0);
  ASSERT_TRUE(first);
  ASSERT_EQ(root_->subviews().size(), 1u);

  harness_->bridge->reload();
  // The reload runs the bundle again, so the test waits for a second successful load.
  ASSERT_TRUE(runUntil([&] { return harness_->notices.loaded() == 2; }));
  // The harness delegate was asked once per load.
  EXPECT_EQ(harness_->delegate->timesAsked(), 2);
  // Each load makes a fresh manager, so the count rises by exactly one.
  EXPECT_EQ(TestViewManager::instancesMade(), managers + 1);
  auto second = made(1);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  ASSERT_EQ(root_->subviews().size(), 1u);
  EXPECT_EQ(root_->subviews()[0], second);
  // The old view is detached, and the new one takes its place under the root.
  EXPECT_EQ(first->superview(), nullptr);

  first->firePress();
  second->firePress();
  // Only the second view's press records; the first view's handler belonged to the ended load.
  ASSERT_TRUE(ProbeLog::waitFor(1));
  // A round trip through the script thread: anything the old view sent would be here by now.
  second->firePress();
  ASSERT_TRUE(ProbeLog::waitFor(2));
  EXPECT_EQ(ProbeLog::strings(), (std::vector<std::string>{"pressed", "pressed"}));
}

}  // namespace
