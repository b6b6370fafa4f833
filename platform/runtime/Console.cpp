/*
 * Installs a console object for script whose methods write one line per call. Each argument is
 * turned into text by trying, in order, a string, an Error instance, JSON and plain string
 * conversion.
 */
#include "platform/runtime/Console.h"

#include <cstdio>
#include <string>

#include "platform/runtime/ErrorLine.h"
#include "platform/runtime/ScriptContext.h"

namespace runtime {

namespace {

bool isError(ScriptContext& context, JSValueRef value) {
  JSValueRef constructor = context.property(context.globalObject(), "Error");
  // False when script has replaced the global Error with a non-object, so no value counts as an
  // error.
  if (!JSValueIsObject(context.get(), value) || !JSValueIsObject(context.get(), constructor)) return false;
  return JSValueIsInstanceOfConstructor(context.get(), value, JSValueToObject(context.get(), constructor, nullptr),
                                        nullptr);
}

std::string text(ScriptContext& context, JSValueRef value) {
  if (auto string = context.stringValue(value)) return *string;
  // Errors are caught before JSON, since JSON.stringify of an Error gives {} and would lose the
  // message.
  if (isError(context, value)) return context.toString(value);
  if (auto json = context.toJSON(value)) return *json;
  return context.toString(value);
}

HostFunction writer(std::FILE* stream) {
  return [stream](HostCall& call) -> JSValueRef {
    std::string line;
    for (size_t i = 0; i < call.arguments.size(); ++i) {
      // Arguments are joined by single spaces, with no separator before the first.
      if (i) line += ' ';
      line += text(call.context, call.arguments[i]);
    }
    writeLine(stream, line);
    return nullptr;
  };
}

}  // namespace

void installConsole(ScriptContext& context) {
  JSObjectRef console = context.makeObject();
  for (const char* name : {"log", "info", "debug"}) context.setProperty(console, name, context.makeFunction(name, writer(stdout)));
  for (const char* name : {"warn", "error"}) context.setProperty(console, name, context.makeFunction(name, writer(stderr)));
  // DontEnum keeps console out of any enumeration of the global object's keys.
  context.setProperty(context.globalObject(), "console", console, kJSPropertyAttributeDontEnum);
}

}  // namespace runtime
