/*
 * Implements the test component TestView and its manager. Every setter appends a Write before it
 * stores the value, so tests can read back each value the runtime delivered, in order. Event
 * blocks from the runtime are wrapped into the view's own Callback, and they are wrapped back into
 * a block when the runtime reads the prop. The manager counts how many times it is constructed and
 * keeps each view it makes in one shared list. It also notes whether any call to its factory ran
 * off the main thread.
 */
#include "tests/platform/runtime/TestViewManager.h"

#include <atomic>

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/ModuleRegistry.h"

namespace velmo::test {

namespace {
// Shared by every manager instance, and read through instancesMade and factoryRanOffMainThread.
std::atomic<int> instances{0};
std::atomic<bool> offMain{false};
}  // namespace

void TestView::setLabel(std::optional<std::string> label) {
  writes_.push_back({"label", label});
  label_ = std::move(label);
}

void TestView::setEnabled(bool enabled) {
  writes_.push_back({"enabled", enabled});
  enabled_ = enabled;
}

void TestView::setSize(double size) {
  writes_.push_back({"size", size});
  size_ = size;
}

void TestView::setSecret(std::optional<std::string> secret) {
  writes_.push_back({"secret", secret});
  secret_ = std::move(secret);
}

TestView::Callback TestView::callbackFor(runtime::DirectEventBlock block) {
  // A null block clears the stored callback, so hasPressCallback turns false.
  if (!block) return nullptr;
  return std::make_shared<const std::function<void(const std::optional<foundation::Dictionary>&)>>(
      [block](const std::optional<foundation::Dictionary>& payload) { (*block)(payload); });
}

runtime::DirectEventBlock TestView::blockFor(const Callback& callback) {
  if (!callback) return nullptr;
  return runtime::makeDirectEventBlock(
      [callback](const std::optional<foundation::Dictionary>& payload) { (*callback)(payload); });
}

void TestView::setOnPress(runtime::DirectEventBlock block) {
  writes_.push_back({"onPress", block});
  onPress_ = callbackFor(std::move(block));
}

void TestView::setOnLongPress(runtime::DirectEventBlock block) {
  writes_.push_back({"onLongPress", block});
  onLongPress_ = callbackFor(std::move(block));
}

void TestView::firePress(std::optional<foundation::Dictionary> payload) {
  // The callback is copied first, so the function stays alive even if the handler installs a new
  // one while it runs.
  Callback callback = onPress_;
  if (callback) (*callback)(payload);
}

const runtime::ViewAccessors& TestView::runtimeAccessors() const {
  // Built once for the type. It includes secret, which declaredProps leaves out, so tests can show
  // that the runtime writes only declared props.
  static const runtime::ViewAccessors table = runtime::ViewAccessors::Builder<TestView>()
                                                  .string("label", &TestView::label, &TestView::setLabel)
                                                  .boolean("enabled", &TestView::enabled, &TestView::setEnabled)
                                                  .number("size", &TestView::size, &TestView::setSize)
                                                  .string("secret", &TestView::secret, &TestView::setSecret)
                                                  .directEvent("onPress", &TestView::onPress, &TestView::setOnPress)
                                                  .directEvent("onLongPress", &TestView::onLongPress,
                                                               &TestView::setOnLongPress)
                                                  .build();
  return table;
}

TestViewManager::TestViewManager() { ++instances; }

std::shared_ptr<ui::View> TestViewManager::view() {
  // The flag is sticky: once set, it stays true for the rest of the process.
  if (!dispatch::isMainThread()) offMain = true;
  auto view = std::make_shared<TestView>();
  made().push_back(view);
  return view;
}

std::vector<std::shared_ptr<TestView>>& TestViewManager::made() {
  // Allocated once and never freed, so the list survives static destruction at exit. Tests clear
  // it themselves.
  static auto* views = new std::vector<std::shared_ptr<TestView>>();
  return *views;
}

int TestViewManager::instancesMade() { return instances; }
bool TestViewManager::factoryRanOffMainThread() { return offMain; }

}  // namespace velmo::test

using velmo::test::TestViewManager;
VELMO_REGISTER_MODULE(TestViewManager);
