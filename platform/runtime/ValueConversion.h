#pragma once

#include <JavaScriptCore/JavaScript.h>

#include "platform/foundation/Value.h"

namespace runtime {

class ScriptContext;

// Plain data between the platform's values and script values. Script thread.
//
// To script: nil is null, arrays and dictionaries become new arrays and plain
// objects, and an opaque object becomes null (script has no form for it).
JSValueRef toScript(ScriptContext& context, const foundation::Value& value);

// From script: undefined and null are nil, arrays become arrays, other
// objects dictionaries of their own enumerable properties; functions and
// symbols become nil, and so does anything nested deeper than a sane limit
// (which also stops cycles).
foundation::Value fromScript(ScriptContext& context, JSValueRef value);

// A dictionary's contents as a plain object.
JSObjectRef objectFromDictionary(ScriptContext& context, const foundation::Dictionary& dictionary);

}  // namespace runtime
