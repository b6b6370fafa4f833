/*
 * Exposes view elements to script and turns what script does with them into UI operations for the
 * main thread. createView, setProps, appendChild and removeChild check their arguments, record
 * operations in pending_ and keep each reachable element's ViewConfig by tag. flush() adds a
 * release for each tag the collector finalised and sends the batch in order. Functions in props
 * become DirectEventBlocks through handlerFor: a shared HandlerLink posts each firing to the
 * script thread, where deliverEvent calls the protected function, and the link drops the handler
 * once the last block copy goes. CollectedElements, written from the finalizer, guards its tags
 * with a mutex.
 */
#include "platform/runtime/ElementBindings.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/runtime/ErrorLine.h"
#include "platform/runtime/PropConversion.h"
#include "platform/runtime/ScriptContext.h"
#include "platform/runtime/ScriptEnvironment.h"
#include "platform/runtime/ScriptThread.h"
#include "platform/runtime/ValueConversion.h"
#include "platform/runtime/ViewConfig.h"

namespace runtime {

namespace {

// An element object's private data: its tag, and where to report that the
// collector has taken it.
struct ElementHandle {
  int tag;
  std::shared_ptr<CollectedElements> collected;
};

void finalizeElement(JSObjectRef element) {
  // Taking ownership of the private pointer frees the handle that makeElement allocated. An object
  // with no private data gives a null handle and records nothing.
  std::unique_ptr<ElementHandle> handle(static_cast<ElementHandle*>(JSObjectGetPrivate(element)));
  if (handle) handle->collected->add(handle->tag);
}

// Element objects carry an ElementHandle; their methods come from a
// prototype that each context makes.
JSClassRef elementClass() {
  // Created once and shared by every context. The class has only a finalizer; the element methods
  // come from each context's prototype.
  static const JSClassRef cls = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "Element";
    definition.finalize = finalizeElement;
    return JSClassCreate(&definition);
  }();
  return cls;
}

// Shared by every copy of one handler's block: routes calls to the script
// thread, and releases the handler there once the last copy has gone.
class HandlerLink {
 public:
  HandlerLink(std::weak_ptr<ScriptThread> thread, std::uint64_t handler) : thread_(std::move(thread)), handler_(handler) {}
  // Runs when the last block copy, and so the last reference to the link, goes. That may be on any
  // thread, so the release is posted to the script thread that owns handlers_. If the thread has
  // gone, nothing is posted.
  ~HandlerLink() {
    if (auto thread = thread_.lock())
      thread->perform([handler = handler_](ScriptEnvironment& environment) { environment.releaseHandler(handler); });
  }
  // The payload is copied into the work item, so the caller's dictionary need not outlive the
  // call. Firings after the thread has gone are dropped.
  void fire(const std::optional<foundation::Dictionary>& payload) const {
    if (auto thread = thread_.lock())
      thread->perform([handler = handler_, payload](ScriptEnvironment& environment) {
        environment.deliverEvent(handler, payload);
      });
  }

 private:
  std::weak_ptr<ScriptThread> thread_;
  std::uint64_t handler_;
};

}  // namespace

void CollectedElements::add(int tag) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    // Only a tag that arrives at an empty list asks for a turn; later tags join the same pending
    // flush.
    first = tags_.empty();
    tags_.push_back(tag);
  }
  // A turn of the script thread ends with a flush; a collection inside a
  // work item gets one anyway, this covers one that is not.
  if (first)
    if (auto thread = thread_.lock()) thread->perform([](ScriptEnvironment&) {});
}

std::vector<int> CollectedElements::take() {
  std::lock_guard lock(mutex_);
  // Hands over the tags and empties the list, so the next add() asks for a turn again.
  return std::exchange(tags_, {});
}

ElementBindings::ElementBindings(ScriptContext& context, std::shared_ptr<const ViewConfigs> configs,
                                 std::shared_ptr<std::atomic<int>> nextTag, std::weak_ptr<ScriptThread> thread,
                                 Sender sendToMain)
    : context_(context),
      configs_(std::move(configs)),
      nextTag_(std::move(nextTag)),
      thread_(std::move(thread)),
      sendToMain_(std::move(sendToMain)),
      collected_(std::make_shared<CollectedElements>(thread_)) {}

void ElementBindings::install(JSObjectRef native) {
  JSObjectRef prototype = context_.makeObject();
  // Protected so that the prototype outlives collections while elements made later still link to
  // it.
  elementPrototype_ = ProtectedValue(context_.get(), prototype);
  context_.setProperty(prototype, "setProps",
                       context_.makeFunction("setProps", [this](HostCall& call) { return setProps(call); }),
                       kJSPropertyAttributeDontEnum);
  context_.setProperty(prototype, "appendChild",
                       context_.makeFunction("appendChild", [this](HostCall& call) { return changeChild(call, true); }),
                       kJSPropertyAttributeDontEnum);
  context_.setProperty(prototype, "removeChild",
                       context_.makeFunction("removeChild", [this](HostCall& call) { return changeChild(call, false); }),
                       kJSPropertyAttributeDontEnum);
  context_.setProperty(native, "createView",
                       context_.makeFunction("createView", [this](HostCall& call) { return createView(call); }));
  context_.setProperty(native, "viewConfig",
                       context_.makeFunction("viewConfig", [this](HostCall& call) { return viewConfig(call); }));
}

JSObjectRef ElementBindings::makeElement(int tag) {
  // The handle shares collected_ with this binding, and finalizeElement frees the handle.
  JSObjectRef element = JSObjectMake(context_.get(), elementClass(), new ElementHandle{tag, collected_});
  JSObjectSetPrototype(context_.get(), element, elementPrototype_.get());
  // Read-only and undeletable for script; tagOf does not use it but reads the private handle.
  context_.setProperty(element, "tag", JSValueMakeNumber(context_.get(), tag),
                       kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete);
  return element;
}

JSObjectRef ElementBindings::makeRootElement(int tag) {
  // Roots are entered with the root config, and changeChild uses that config to refuse a root as a
  // child.
  elements_[tag] = &configs_->root();
  return makeElement(tag);
}

std::optional<int> ElementBindings::tagOf(JSValueRef value) {
  if (!JSValueIsObjectOfClass(context_.get(), value, elementClass())) return std::nullopt;
  const auto* handle = static_cast<const ElementHandle*>(JSObjectGetPrivate(JSValueToObject(context_.get(), value, nullptr)));
  // elementClass is shared by every context, so the map check also refuses elements that were not
  // made by this binding.
  if (!handle || !elements_.count(handle->tag)) return std::nullopt;
  return handle->tag;
}

JSValueRef ElementBindings::createView(HostCall& call) {
  auto component = context_.stringValue(call.argument(0));
  if (!component)
    return call.refuse(ErrorKind::TypeError, "native.createView: argument 1 must be a component name");
  const ViewConfig* config = configs_->find(*component);
  if (!config)
    return call.refuse(ErrorKind::Error, "native.createView: unknown component " + *component);
  JSValueRef props = call.argument(1);
  // Both undefined and null mean no props at all.
  const bool hasProps = !JSValueIsUndefined(context_.get(), props) && !JSValueIsNull(context_.get(), props);
  // Functions are objects too, so they are refused here by name.
  if (hasProps && (!JSValueIsObject(context_.get(), props) || context_.isFunction(props)))
    return call.refuse(ErrorKind::TypeError, "native.createView: argument 2 must be an object of props");
  // The counter is shared with the main thread's root registration, so element tags and root tags
  // never collide.
  const int tag = nextTag_->fetch_add(1);
  elements_[tag] = config;
  // The create goes in before any prop write, so the view exists when those writes are applied.
  pending_.push_back(CreateViewOperation{tag, *component});
  // The result can be ignored: props was just checked to be a non-function object, so no refusal
  // can follow.
  if (hasProps) addPropWrites(call, tag, props, "native.createView");
  return makeElement(tag);
}

JSValueRef ElementBindings::viewConfig(HostCall& call) {
  auto component = context_.stringValue(call.argument(0));
  const ViewConfig* config = component ? configs_->find(*component) : nullptr;
  // Unknown or non-string names give null rather than throwing, unlike createView.
  if (!config) return JSValueMakeNull(context_.get());
  JSObjectRef result = context_.makeObject();
  JSObjectRef props = context_.makeObject();
  context_.setProperty(result, "props", props);
  JSObjectRef events = context_.makeArray({});
  context_.setProperty(result, "directEvents", events);
  // index counts only the event props, so directEvents stays a dense array in declaration order.
  unsigned index = 0;
  for (const PropDeclaration& declaration : config->props) {
    // props maps each declared name to its type string, events included.
    context_.setProperty(props, declaration.name, context_.makeString(declaration.type));
    if (declaration.type == PropType::DirectEvent)
      JSObjectSetPropertyAtIndex(context_.get(), events, index++, context_.makeString(declaration.name), nullptr);
  }
  return result;
}

JSValueRef ElementBindings::setProps(HostCall& call) {
  auto tag = tagOf(call.thisObject);
  if (!tag)
    return call.refuse(ErrorKind::TypeError, "setProps: called on something that is not an element");
  // On failure addPropWrites has already set the exception; undefined is returned either way.
  addPropWrites(call, *tag, call.argument(0), "setProps");
  return nullptr;
}

bool ElementBindings::addPropWrites(HostCall& call, int tag, JSValueRef props, const char* where) {
  if (!JSValueIsObject(context_.get(), props) || context_.isFunction(props)) {
    call.refuse(ErrorKind::TypeError, std::string(where) + ": the props must be an object");
    return false;
  }
  // at() cannot throw here: every caller passes a tag that createView just entered or that tagOf
  // found in the map.
  const ViewConfig& config = *elements_.at(tag);
  JSObjectRef object = JSValueToObject(context_.get(), props, nullptr);
  SetPropsOperation operation{tag, {}};
  for (const std::string& name : context_.propertyNames(object)) {
    const std::string_view type = config.typeOf(name);
    if (type.empty()) continue;  // undeclared: never reaches the view
    // For example "Switch.onChange"; it names the handler in error lines.
    const std::string description = config.component + "." + name;
    operation.props.push_back(PropWrite{
        name, type,
        convertProp(context_, config.component, name, type, context_.property(object, name),
                    [&](JSValueRef function) { return handlerFor(function, description); })});
  }
  // Handlers first: a view may fire an event while another prop of the same
  // call is written (a bad value reported at once), and a firing into an
  // empty event prop is lost.
  std::stable_partition(operation.props.begin(), operation.props.end(),
                        [](const PropWrite& write) { return write.type == PropType::DirectEvent; });
  // A call that wrote only undeclared names sends nothing.
  if (!operation.props.empty()) pending_.push_back(std::move(operation));
  return true;
}

DirectEventBlock ElementBindings::handlerFor(JSValueRef function, std::string description) {
  // Ids start at 1 and are never reused, so a late firing for a released handler finds nothing.
  const std::uint64_t id = nextHandler_++;
  // The protected value keeps the function alive until releaseHandler erases the entry.
  handlers_.emplace(id, Handler{ProtectedValue(context_.get(), function), std::move(description)});
  auto link = std::make_shared<const HandlerLink>(thread_, id);
  // The block captures the link, so the handler lives until the last copy of the block has gone.
  return makeDirectEventBlock([link](const std::optional<foundation::Dictionary>& payload) { link->fire(payload); });
}

JSValueRef ElementBindings::changeChild(HostCall& call, bool append) {
  const char* where = append ? "appendChild" : "removeChild";
  auto parent = tagOf(call.thisObject);
  auto child = tagOf(call.argument(0));
  std::string problem;
  if (!parent) {
    problem = "called on something that is not an element";
  } else if (!child) {
    problem = "argument 1 must be an element";
  } else if (*child == *parent) {
    problem = "an element cannot be its own child";
  } else if (elements_.at(*child) == &configs_->root()) {
    problem = "a root element cannot be a child";
  }
  if (!problem.empty()) return call.refuse(ErrorKind::TypeError, std::string(where) + ": " + problem);
  if (append) {
    // Only the tags are checked here; the operation records parent and child for the main thread
    // to apply.
    pending_.push_back(AppendChildOperation{*parent, *child});
  } else {
    pending_.push_back(RemoveChildOperation{*parent, *child});
  }
  return nullptr;
}

void ElementBindings::flush() {
  // Releases go after everything already pending, so operations asked of an element before its
  // collection reach the main thread first.
  for (int tag : collected_->take()) {
    // Script can no longer reach the element, so its config entry is dropped as well.
    elements_.erase(tag);
    pending_.push_back(ReleaseElementOperation{tag});
  }
  // An empty turn sends nothing to the main thread.
  if (pending_.empty()) return;
  std::vector<UIOperation> operations;
  // The swap hands over the batch and leaves pending_ empty for the next turn.
  operations.swap(pending_);
  sendToMain_(std::move(operations));
}

void ElementBindings::deliverEvent(std::uint64_t handler, const std::optional<foundation::Dictionary>& payload) {
  auto it = handlers_.find(handler);
  if (it == handlers_.end()) return;
  // Local copies of the function and the description stay valid for the whole call, whatever
  // happens to handlers_ meanwhile.
  ProtectedValue function(context_.get(), it->second.function.get());
  const std::string description = it->second.description;
  // A nil payload reaches the handler as an empty object.
  JSValueRef arguments[] = {objectFromDictionary(context_, payload.value_or(foundation::Dictionary()))};
  Evaluation result = context_.call(function.get(), nullptr, arguments);
  // A throw is written as an error line and goes no further, for example "Switch.onChange handler
  // threw: ...".
  if (!result.ok()) printErrorLine(description + " handler threw: " + result.error());
}

}  // namespace runtime
