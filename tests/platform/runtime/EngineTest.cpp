/*
 * Exercises the script engine layer directly, with no bridge: text conversion between UTF-8 and
 * UTF-16, reference-counted script strings, and evaluation and syntax checks in a ScriptContext.
 * It also covers host functions called from script, JSON and string forms of values, and
 * conversion between foundation::Value and script values. Each ScriptContext test gets a fresh
 * context from the fixture, so globals set by one test never reach another. The last test checks
 * that ProtectedValue keeps objects alive across forced collections.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/runtime/ProtectedValue.h"
#include "platform/runtime/ScriptContext.h"
#include "platform/runtime/ScriptString.h"
#include "platform/runtime/Utf16.h"
#include "platform/runtime/ValueConversion.h"

namespace runtime {
namespace {

// Each case is checked in both directions; malformed input turns into U+FFFD, so `back` is the
// replacement's UTF-8 form rather than the original bytes.
TEST(RuntimeUtf16Test, ConvertsBothWaysAndReplacesMalformedInput) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
    std::string back;  // what the UTF-16 gives again
  } cases[] = {
      {"plain", u"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},  // outside the BMP: a surrogate pair
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"\xFF", u"\uFFFD", "\xEF\xBF\xBD"},                      // not a UTF-8 byte
      {"\xC3", u"\uFFFD", "\xEF\xBF\xBD"},                      // cut short
      {"\xE2\x82x", u"\uFFFDx", "\xEF\xBF\xBDx"},               // broken off, the next byte kept
      {"\xC0\xAF", u"\uFFFD", "\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", u"\uFFFD", "\xEF\xBF\xBD"},              // an encoded surrogate
  };
  for (const Case& c : cases) {
    // Streaming `c.back` into the failure message identifies which case broke.
    EXPECT_EQ(utf16FromUtf8(c.utf8), c.utf16) << c.back;
    EXPECT_EQ(utf8FromUtf16(c.utf16), c.back);
  }
  EXPECT_EQ(utf8FromUtf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // a lone surrogate
}

// JSStringGetLength counts UTF-16 units, so 3 shows the embedded NUL was kept and not taken as a
// terminator.
TEST(RuntimeScriptStringTest, KeepsEmbeddedNulsAndSharesByReference) {
  ScriptString string(std::string("x\0y", 3));
  EXPECT_EQ(JSStringGetLength(string.get()), 3u);
  ScriptString copy = string;
  // Equal raw pointers show that copying shares the engine string rather than making a new one.
  EXPECT_EQ(copy.get(), string.get());
  EXPECT_EQ(copy.utf8(), std::string("x\0y", 3));
  ScriptString moved = std::move(copy);
  EXPECT_EQ(moved.utf8(), std::string("x\0y", 3));
}

class RuntimeScriptContextTest : public ::testing::Test {
 protected:
  ScriptContext context;

  // Evaluates `source` and gives its string form; on an exception it records a failure and returns
  // an empty string, so the calling test goes on to its later checks.
  std::string text(std::string_view source) {
    Evaluation result = context.evaluate(source, "test.js");
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? context.toString(result.value()) : std::string();
  }
};

TEST_F(RuntimeScriptContextTest, EvaluationGivesAValueOrAnExceptionWithWhereItWasThrown) {
  EXPECT_EQ(text("[1, 2].map(x => x * 2).join()"), "2,4");
  // The throwing statement is on the second line of the source, which is why the message must name
  // "(bundle.js:2)".
  Evaluation thrown = context.evaluate("let a = 1;\nnull.x;", "bundle.js");
  ASSERT_FALSE(thrown.ok());
  EXPECT_NE(thrown.error().find("TypeError"), std::string::npos) << thrown.error();
  EXPECT_NE(thrown.error().find("(bundle.js:2)"), std::string::npos) << thrown.error();
  Evaluation custom = context.evaluate("throw 'plain'", "bundle.js");
  ASSERT_FALSE(custom.ok());
  // A thrown non-Error value comes back as its bare string form, with no type name or location
  // added.
  EXPECT_EQ(custom.error(), "plain");
  // rfind with position 0 tests for a prefix; value_or("") makes a missing error fail the check
  // instead of throwing.
  EXPECT_EQ(context.syntaxError("let = ;", "b.js").value_or("").rfind("SyntaxError", 0), 0u);
  EXPECT_EQ(context.syntaxError("let a = 1;", "b.js"), std::nullopt);
  // A syntax check runs nothing.
  EXPECT_EQ(context.syntaxError("globalThis.ran = true", "b.js"), std::nullopt);
  // "undefined" proves the syntax check never ran the assignment.
  EXPECT_EQ(text("typeof globalThis.ran"), "undefined");
}

TEST_F(RuntimeScriptContextTest, HostFunctionsTakeArgumentsAnswerValuesAndThrowErrors) {
  int calls = 0;
  JSObjectRef add = context.makeFunction("add", [&](HostCall& call) -> JSValueRef {
    ++calls;
    // Calling add() with no arguments also fails this check, so that TypeError escapes the
    // evaluation at the end of the test.
    if (!JSValueIsNumber(context.get(), call.argument(0))) return call.fail(ErrorKind::TypeError, "want a number");
    double sum = 0;
    for (JSValueRef argument : call.arguments) sum += JSValueToNumber(context.get(), argument, nullptr);
    return JSValueMakeNumber(context.get(), sum);
  });
  context.setProperty(context.globalObject(), "add", add);
  EXPECT_EQ(text("add(1, 2, 3)"), "6");
  // add.call(null, 4) gives 4 and add.bind(null, 1)(1) gives 2, showing the host function has a
  // name and the usual Function methods.
  EXPECT_EQ(text("typeof add + ' ' + add.name + ' ' + add.call(null, 4) + ' ' + add.bind(null, 1)(1)"),
            "function add 4 2");
  EXPECT_EQ(text("try { add('x'); } catch (e) { e instanceof TypeError && e.message }"), "want a number");
  // Four calls: add(1, 2, 3), the call, the bound call and add('x'); typeof and .name do not call
  // it.
  EXPECT_EQ(calls, 4);
  Evaluation escaped = context.evaluate("add()", "t.js");
  EXPECT_FALSE(escaped.ok());
}

TEST_F(RuntimeScriptContextTest, JSONAndStringFormsOfValues) {
  auto valueOf = [&](const char* source) {
    Evaluation result = context.evaluate(source, "t.js");
    EXPECT_TRUE(result.ok());
    return result.value();
  };
  EXPECT_EQ(context.toJSON(valueOf("({a: [1, 'b']})")), R"({"a":[1,"b"]})");
  // toJSON has no text for undefined, a function or a cyclic object, and gives nullopt for each.
  EXPECT_EQ(context.toJSON(valueOf("undefined")), std::nullopt);
  EXPECT_EQ(context.toJSON(valueOf("(() => {})")), std::nullopt);
  EXPECT_EQ(context.toJSON(valueOf("(() => { const o = {}; o.o = o; return o; })()")), std::nullopt);
  EXPECT_EQ(context.stringValue(valueOf("'s'")), "s");
  // stringValue answers only for real strings and does not coerce the number 5.
  EXPECT_EQ(context.stringValue(valueOf("5")), std::nullopt);
}

TEST_F(RuntimeScriptContextTest, ValuesConvertBothWays) {
  const foundation::Value samples[] = {
      foundation::Value(),
      true,
      -2.5,
      "t\xC3\xA9xt",
      foundation::Array{1, "two", foundation::Array{}, foundation::Value()},
      foundation::Dictionary{{"a", 1}, {"nested", foundation::Dictionary{{"b", foundation::Array{false}}}}},
  };
  for (const foundation::Value& sample : samples) {
    JSValueRef script = toScript(context, sample);
    EXPECT_EQ(fromScript(context, script), sample) << context.toJSON(script).value_or("?");
  }
  auto from = [&](const char* source) { return fromScript(context, context.evaluate(source, "t.js").value()); };
  EXPECT_EQ(from("undefined"), foundation::Value());
  // Functions, symbols and undefined properties keep their keys but map to nil.
  EXPECT_EQ(from("({f() {}, s: Symbol('x'), u: undefined})"),
            foundation::Value(foundation::Dictionary{{"f", {}}, {"s", {}}, {"u", {}}}));
  // An array hole reads as nil, so the array keeps its length of 2.
  EXPECT_EQ(from("[, 1]"), foundation::Value(foundation::Array{{}, 1}));
  // An opaque object has no script form.
  EXPECT_TRUE(JSValueIsNull(context.get(), toScript(context, foundation::Value::object(std::make_shared<int>(1)))));
  // A cycle ends in nil at the depth limit instead of running forever.
  foundation::Value cyclic = from("(() => { const o = {}; o.self = o; return o; })()");
  int depth = 0;
  // Follows the "self" chain down, counting dictionary levels until conversion stopped; the bounds
  // only require a finite, non-trivial depth.
  for (const foundation::Value* v = &cyclic; v->isDictionary(); v = &v->asDictionary().at("self")) ++depth;
  EXPECT_GT(depth, 10);
  EXPECT_LT(depth, 1000);
}

// Counts finalizer runs for objects of the tracked class.
std::atomic<int> finalized{0};

TEST_F(RuntimeScriptContextTest, ProtectedValuesOutliveCollections) {
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.finalize = [](JSObjectRef) { ++finalized; };
  JSClassRef tracked = JSClassCreate(&definition);
  finalized = 0;
  std::vector<ProtectedValue> kept;
  for (int i = 0; i < 100; ++i) {
    JSObjectRef object = JSObjectMake(context.get(), tracked, nullptr);
    context.setProperty(object, "n", JSValueMakeNumber(context.get(), i));
    kept.emplace_back(context.get(), object);
  }
  // Plenty of garbage and collections while only the protection holds them.
  for (int round = 0; round < 5; ++round) {
    // Each round allocates 100000 short-lived objects, so the collector has real work while the
    // tracked objects are reachable only through their protection.
    EXPECT_TRUE(context.evaluate("{ let junk = []; for (let i = 0; i < 100000; i++) junk.push({i}); }", "t.js").ok());
    JSGarbageCollect(context.get());
  }
  // No finalizer ran, so none of the 100 protected objects was collected.
  EXPECT_EQ(finalized, 0);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(JSValueToNumber(context.get(), context.property(kept[i].object(), "n"), nullptr), i);
  // The protections are released before the class they were made with.
  kept.clear();
  JSClassRelease(tracked);
}

}  // namespace
}  // namespace runtime
