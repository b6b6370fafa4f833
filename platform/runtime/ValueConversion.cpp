/*
 * Converts between foundation::Value and JavaScriptCore values on the script thread. fromScript
 * walks a script value recursively, counting depth so deep or cyclic graphs end in nil. toScript
 * builds script values recursively and hands dictionaries to objectFromDictionary, which calls
 * back into toScript for each element.
 */
#include "platform/runtime/ValueConversion.h"

#include "platform/runtime/ScriptContext.h"

namespace runtime {

namespace {

// Objects met at depth 64 or deeper become nil. A self-referencing object therefore ends at this
// limit instead of recursing forever.
constexpr int maximumDepth = 64;

foundation::Value fromScriptAt(ScriptContext& context, JSValueRef value, int depth) {
  JSContextRef ctx = context.get();
  switch (JSValueGetType(ctx, value)) {
    case kJSTypeUndefined:
    case kJSTypeNull:
    case kJSTypeSymbol:
    case kJSTypeBigInt:
      return {};
    case kJSTypeBoolean:
      return JSValueToBoolean(ctx, value);
    case kJSTypeNumber:
      return JSValueToNumber(ctx, value, nullptr);
    case kJSTypeString:
      return *context.stringValue(value);
    case kJSTypeObject:
      break;
  }
  // Depth is checked only for objects, so scalars at the limit still convert. Functions are
  // objects in the engine, so they are caught here too.
  if (depth >= maximumDepth || context.isFunction(value)) return {};
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  if (JSValueIsArray(ctx, value)) {
    // A hole in a sparse array reads as undefined and becomes a nil element, so the result keeps
    // the script array's length.
    const auto length = static_cast<unsigned>(JSValueToNumber(ctx, context.property(object, "length"), nullptr));
    foundation::Array array;
    array.reserve(length);
    for (unsigned i = 0; i < length; ++i)
      array.push_back(fromScriptAt(context, JSObjectGetPropertyAtIndex(ctx, object, i, nullptr), depth + 1));
    return array;
  }
  foundation::Dictionary dictionary;
  // insert_or_assign lets a repeated name overwrite the earlier entry rather than fail.
  for (const std::string& name : context.propertyNames(object))
    dictionary.insert_or_assign(name, fromScriptAt(context, context.property(object, name), depth + 1));
  return dictionary;
}

}  // namespace

JSValueRef toScript(ScriptContext& context, const foundation::Value& value) {
  JSContextRef ctx = context.get();
  if (value.isBool()) return JSValueMakeBoolean(ctx, value.asBool());
  if (value.isNumber()) return JSValueMakeNumber(ctx, value.asNumber());
  if (value.isString()) return context.makeString(value.asString());
  if (value.isArray()) {
    // Each element joins the array as soon as it is made: values held only in
    // native memory are invisible to the collector.
    JSObjectRef array = context.makeArray({});
    unsigned index = 0;
    for (const foundation::Value& element : value.asArray())
      JSObjectSetPropertyAtIndex(ctx, array, index++, toScript(context, element), nullptr);
    return array;
  }
  if (value.isDictionary()) return objectFromDictionary(context, value.asDictionary());
  // Any other value, such as nil or an opaque object, becomes null.
  return JSValueMakeNull(ctx);
}

JSObjectRef objectFromDictionary(ScriptContext& context, const foundation::Dictionary& dictionary) {
  JSObjectRef object = context.makeObject();
  // As with arrays, each value is stored on the object as soon as it is made.
  for (const auto& [key, element] : dictionary) context.setProperty(object, key, toScript(context, element));
  return object;
}

// Depth starts at 0 for the top-level value.
foundation::Value fromScript(ScriptContext& context, JSValueRef value) { return fromScriptAt(context, value, 0); }

}  // namespace runtime
