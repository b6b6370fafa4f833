#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/runtime/ProtectedValue.h"
#include "platform/runtime/UIOperation.h"

namespace runtime {

class ScriptContext;
class ScriptThread;
class ViewConfigs;
struct ViewConfig;
struct HostCall;

// The tags of elements that the collector has finalised. The finalizer runs
// inside a collection, where it must not call into the engine, so it only
// records the tag and asks the script thread for a turn; the next flush()
// sends the releases on. Any thread.
class CollectedElements {
 public:
  explicit CollectedElements(std::weak_ptr<ScriptThread> thread) : thread_(std::move(thread)) {}
  void add(int tag);
  std::vector<int> take();

 private:
  std::weak_ptr<ScriptThread> thread_;
  std::mutex mutex_;
  std::vector<int> tags_;
};

// Elements for one context: native.createView and native.viewConfig, the
// element objects (tag, setProps, appendChild, removeChild), the conversion
// of their props, and the direct-event handlers that views call back into.
// What script asks of the UI is collected here and handed to `sendToMain` in
// order by flush(); so is the release of each element the collector takes,
// after whatever was asked of it before. Script thread.
class ElementBindings {
 public:
  using Sender = std::function<void(std::vector<UIOperation> operations)>;

  ElementBindings(ScriptContext& context, std::shared_ptr<const ViewConfigs> configs,
                  std::shared_ptr<std::atomic<int>> nextTag, std::weak_ptr<ScriptThread> thread, Sender sendToMain);
  ElementBindings(const ElementBindings&) = delete;
  ElementBindings& operator=(const ElementBindings&) = delete;

  // Adds createView and viewConfig to `native`.
  void install(JSObjectRef native);
  // The element of a root view; its tag the main thread has registered.
  JSObjectRef makeRootElement(int tag);
  // Sends what has been asked and the releases of collected elements, if any.
  void flush();

  // Calls the handler behind a block with `payload` ({} for nil) as a plain
  // object; nothing when the handler has been released.
  void deliverEvent(std::uint64_t handler, const std::optional<foundation::Dictionary>& payload);
  void releaseHandler(std::uint64_t handler) { handlers_.erase(handler); }

 private:
  struct Handler {
    ProtectedValue function;
    std::string description;  // "Component.onEvent", for error lines
  };

  JSValueRef createView(HostCall& call);
  JSValueRef viewConfig(HostCall& call);
  JSValueRef setProps(HostCall& call);
  JSValueRef changeChild(HostCall& call, bool append);

  JSObjectRef makeElement(int tag);
  // The tag of an element object of this context, or nothing.
  std::optional<int> tagOf(JSValueRef value);
  // Converts the props in `props` for element `tag`; false (with an error
  // line and an exception) when `props` is not an object.
  bool addPropWrites(HostCall& call, int tag, JSValueRef props, const char* where);
  DirectEventBlock handlerFor(JSValueRef function, std::string description);

  ScriptContext& context_;
  std::shared_ptr<const ViewConfigs> configs_;
  std::shared_ptr<std::atomic<int>> nextTag_;
  std::weak_ptr<ScriptThread> thread_;
  Sender sendToMain_;

  ProtectedValue elementPrototype_;
  std::shared_ptr<CollectedElements> collected_;
  // The elements script can still reach.
  std::map<int, const ViewConfig*> elements_;
  std::map<std::uint64_t, Handler> handlers_;
  std::uint64_t nextHandler_ = 1;
  std::vector<UIOperation> pending_;
};

}  // namespace runtime
