// The grammar of the built-in functions: set functions, CAST, the numeric,
// string and date-time functions, CASE and COALESCE, MIMETOBIN.  Each
// production starts at its reserved word and, once the word is read, does
// not give way silently: a missing parenthesis, separator or argument
// raises an error naming the function, at the token where it is missing.
//
// RegisterBuiltInFunctions registers the productions and the node
// factories of +, -, *, / and || with the parser (engine start-up, before
// any parse).  LASTAUTOINC needs a table opener (see function_nodes.h);
// without one it raises the parser's "not supported yet" error.
#pragma once

#include "engine/base/engine_types.h"

namespace engine {

void RegisterBuiltInFunctions();

}  // namespace engine
