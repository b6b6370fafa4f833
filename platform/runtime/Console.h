#pragma once

namespace runtime {

class ScriptContext;

// Installs `console`: log, info and debug write one line to standard output,
// warn and error to standard error. The arguments are joined by single
// spaces; strings are written as they are, errors as "Name: message", other
// values as JSON, and values JSON cannot write (undefined, functions,
// cycles) as String(value). Each line is flushed as it is written.
// Script thread.
void installConsole(ScriptContext& context);

}  // namespace runtime
