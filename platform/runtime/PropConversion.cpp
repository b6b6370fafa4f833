/*
 * Turns script values into typed prop values for views, checking each against its declared type
 * and printing an error line when a present value does not fit. convertProp picks its branch by
 * type string and falls through to colour for any type not matched earlier. kindOf describes the
 * wrong value for wrongType's message, and dimensionOf parses each style edge as a plain number or
 * a percentage string.
 */
#include "platform/runtime/PropConversion.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/runtime/ColorParsing.h"
#include "platform/runtime/ErrorLine.h"
#include "platform/runtime/PropDeclaration.h"
#include "platform/runtime/ScriptContext.h"

namespace runtime {

namespace {

// Returns a phrase with its article for error messages; objects are split further into function,
// array or plain object, since all three share one engine type.
const char* kindOf(ScriptContext& context, JSValueRef value) {
  switch (JSValueGetType(context.get(), value)) {
    case kJSTypeUndefined:
      return "undefined";
    case kJSTypeNull:
      return "null";
    case kJSTypeBoolean:
      return "a boolean";
    case kJSTypeNumber:
      return "a number";
    case kJSTypeString:
      return "a string";
    case kJSTypeSymbol:
      return "a symbol";
    case kJSTypeBigInt:
      return "a bigint";
    case kJSTypeObject:
      break;
  }
  if (context.isFunction(value)) return "a function";
  if (JSValueIsArray(context.get(), value)) return "an array";
  return "an object";
}

void wrongType(ScriptContext& context, std::string_view component, std::string_view name, std::string_view expected,
               JSValueRef value) {
  printErrorLine(std::string(component) + "." + std::string(name) + ": expected " + std::string(expected) +
                 ", got " + kindOf(context, value));
}

std::optional<Dimension> dimensionOf(ScriptContext& context, std::string_view component, std::string_view key,
                                     JSValueRef value) {
  JSContextRef ctx = context.get();
  if (JSValueIsUndefined(ctx, value) || JSValueIsNull(ctx, value)) return std::nullopt;
  if (JSValueIsNumber(ctx, value)) {
    const double number = JSValueToNumber(ctx, value, nullptr);
    // A non-finite number such as NaN or Infinity is not returned and falls through to the error
    // line.
    if (std::isfinite(number)) return Dimension{number, false};
  } else if (auto text = context.stringValue(value); text && text->ends_with("%")) {
    double number = 0;
    // end points at the '%', so from_chars parses only the text before it; "50%" gives 50 with
    // percent true, while "50 %" stops at the space, leaves stop != end, and is rejected.
    const char* end = text->data() + text->size() - 1;
    auto [stop, error] = std::from_chars(text->data(), end, number);
    if (error == std::errc() && stop == end && std::isfinite(number)) return Dimension{number, true};
  }
  printErrorLine(std::string(component) + ".style." + std::string(key) + ": expected a number or \"N%\", got " +
                 (context.stringValue(value) ? "\"" + *context.stringValue(value) + "\"" : kindOf(context, value)));
  return std::nullopt;
}

}  // namespace

WrittenValue convertProp(ScriptContext& context, std::string_view component, std::string_view name,
                         std::string_view type, JSValueRef value,
                         const std::function<DirectEventBlock(JSValueRef function)>& handlerFor) {
  JSContextRef ctx = context.get();
  // Null and undefined both count as absent: they give the type's default without an error line.
  const bool absent = JSValueIsUndefined(ctx, value) || JSValueIsNull(ctx, value);
  if (type == PropType::String) {
    if (auto string = context.stringValue(value)) return std::optional<std::string>(*string);
    if (!absent) wrongType(context, component, name, "a string", value);
    return std::optional<std::string>();
  }
  if (type == PropType::Boolean) {
    if (JSValueIsBoolean(ctx, value)) return JSValueToBoolean(ctx, value);
    if (JSValueIsNumber(ctx, value)) {
      const double number = JSValueToNumber(ctx, value, nullptr);
      // NaN counts as false, so 0 and NaN are false while values such as 2 or -1 are true.
      return number != 0 && !std::isnan(number);
    }
    if (!absent) wrongType(context, component, name, "a boolean", value);
    return false;
  }
  if (type == PropType::Number) {
    if (JSValueIsNumber(ctx, value)) return JSValueToNumber(ctx, value, nullptr);
    if (!absent) wrongType(context, component, name, "a number", value);
    return 0.0;
  }
  if (type == PropType::DirectEvent) {
    if (context.isFunction(value)) return handlerFor(value);
    if (!absent) wrongType(context, component, name, "a function", value);
    return DirectEventBlock();
  }
  if (type == PropType::Style) {
    Style style;
    if (absent) return style;
    // Functions and arrays are objects to the engine, so they are ruled out explicitly.
    if (!JSValueIsObject(ctx, value) || context.isFunction(value) || JSValueIsArray(ctx, value)) {
      wrongType(context, component, name, "an object", value);
      return style;
    }
    JSObjectRef object = JSValueToObject(ctx, value, nullptr);
    // Each edge is read and checked on its own; a bad one is left absent while the others still
    // apply.
    style.left = dimensionOf(context, component, "left", context.property(object, "left"));
    style.top = dimensionOf(context, component, "top", context.property(object, "top"));
    style.width = dimensionOf(context, component, "width", context.property(object, "width"));
    style.height = dimensionOf(context, component, "height", context.property(object, "height"));
    return style;
  }
  // PropType::Color
  if (auto text = context.stringValue(value)) {
    if (auto color = parseColor(*text)) return *color;
    printErrorLine(std::string(component) + "." + std::string(name) + ": \"" + *text + "\" is not a colour");
  } else if (!absent) {
    wrongType(context, component, name, "a colour string", value);
  }
  // Returned both for absent values and for strings that parseColor rejects.
  return std::shared_ptr<const ui::Color>();
}

}  // namespace runtime
