#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <functional>
#include <string_view>

#include "platform/runtime/UIOperation.h"

namespace runtime {

class ScriptContext;

// Converts a script value for a prop declared as `type`. Script thread.
//   string       a string; null/undefined nil; else nil and an error line
//   boolean      a boolean; a number: non-zero (and not NaN) is true;
//                null/undefined false; else false and an error line
//   number       a number; null/undefined 0; else 0 and an error line
//   directEvent  a function: the block `handlerFor` makes for it;
//                null/undefined no block; else no block and an error line
//   style        an object of left/top/width/height, each a number or "N%"
//                (anything else for one is an error line and leaves it
//                absent); null/undefined the empty style; else the empty
//                style and an error line
//   color        a colour string (see parseColor); null/undefined no colour;
//                else no colour and an error line
// Error lines name the component and the prop.
WrittenValue convertProp(ScriptContext& context, std::string_view component, std::string_view name,
                         std::string_view type, JSValueRef value,
                         const std::function<DirectEventBlock(JSValueRef function)>& handlerFor);

}  // namespace runtime
