// The least a program can do to run a bundle's root component in the same
// engine as the app: read the file, evaluate it in a fresh context with
// `native.registerComponent` and `console.log`, then call the component the
// bundle registered under "VelmoApp". launch_bench times it beside the app.
//
//   launch_minimal <bundle.js>

#include <JavaScriptCore/JavaScript.h>

#include <cstdio>
#include <string>

namespace {

// Set by registerComponent during evaluation and protected so the collector keeps it until main
// has called it; still null afterwards means the bundle registered no "VelmoApp", which main
// reports as failure.
JSObjectRef component = nullptr;

std::string utf8(JSContextRef context, JSValueRef value) {
  JSStringRef string = JSValueToStringCopy(context, value, nullptr);
  if (!string) return {};
  std::string out(JSStringGetMaximumUTF8CStringSize(string), '\0');
  // JSStringGetUTF8CString returns the bytes written including the terminating null, so one is
  // taken off: for "ab" it returns 3 and the string ends at 2.
  out.resize(JSStringGetUTF8CString(string, out.data(), out.size()) - 1);
  JSStringRelease(string);
  return out;
}

JSValueRef registerComponent(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
                             JSValueRef*) {
  // Only a call naming "VelmoApp" with an object as its second argument is kept; any other
  // registration is ignored, and a later matching call replaces the stored one.
  if (count >= 2 && utf8(context, arguments[0]) == "VelmoApp" && JSValueIsObject(context, arguments[1])) {
    component = JSValueToObject(context, arguments[1], nullptr);
    JSValueProtect(context, component);
  }
  return JSValueMakeUndefined(context);
}

JSValueRef log(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[], JSValueRef*) {
  std::string line;
  // Arguments are joined with single spaces after each is converted to text, so console.log('a',
  // 1) prints "a 1".
  for (size_t i = 0; i < count; ++i) line += (i ? " " : "") + utf8(context, arguments[i]);
  std::fprintf(stdout, "%s\n", line.c_str());
  // Flushed at once because launch_bench reads this through a pipe, where output would otherwise
  // sit in the buffer and delay the ready line it times.
  std::fflush(stdout);
  return JSValueMakeUndefined(context);
}

void define(JSGlobalContextRef context, JSObjectRef object, const char* name, JSValueRef value) {
  JSStringRef key = JSStringCreateWithUTF8CString(name);
  JSObjectSetProperty(context, object, key, value, kJSPropertyAttributeNone, nullptr);
  JSStringRelease(key);
}

JSObjectRef function(JSGlobalContextRef context, const char* name, JSObjectCallAsFunctionCallback callback) {
  JSStringRef key = JSStringCreateWithUTF8CString(name);
  JSObjectRef made = JSObjectMakeFunctionWithCallback(context, key, callback);
  JSStringRelease(key);
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <bundle.js>\n", argv[0]);
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (!file) return 1;
  std::string source;
  char chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) source.append(chunk, got);
  std::fclose(file);

  JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
  JSObjectRef global = JSContextGetGlobalObject(context);
  JSObjectRef native = JSObjectMake(context, nullptr, nullptr);
  define(context, native, "registerComponent", function(context, "registerComponent", registerComponent));
  define(context, global, "native", native);
  JSObjectRef console = JSObjectMake(context, nullptr, nullptr);
  define(context, console, "log", function(context, "log", log));
  define(context, global, "console", console);

  // The source is taken up to its first null byte, as the string is built from a C string.
  JSStringRef script = JSStringCreateWithUTF8CString(source.c_str());
  JSValueRef exception = nullptr;
  JSEvaluateScript(context, script, nullptr, nullptr, 1, &exception);
  JSStringRelease(script);
  // Evaluation has to have registered the component before it can be called; an exception or no
  // registration exits with 1.
  if (exception || !component) {
    std::fprintf(stderr, "the bundle failed: %s\n", exception ? utf8(context, exception).c_str() : "no component");
    return 1;
  }
  // The component is called with two fresh empty objects and no this value; an exception from it
  // makes the exit status 1.
  JSValueRef arguments[] = {JSObjectMake(context, nullptr, nullptr), JSObjectMake(context, nullptr, nullptr)};
  JSObjectCallAsFunction(context, component, nullptr, 2, arguments, &exception);
  JSValueUnprotect(context, component);
  JSGlobalContextRelease(context);
  return exception ? 1 : 0;
}
