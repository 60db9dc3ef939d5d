// Start-up and shut-down of the SQL engine.  RegisterSqlEngine is called
// from main (and test set-ups) before EngineStartup: it registers the SQL
// engine's module steps, which hand the expression services to the
// metadata layer (computed column defaults) at start-up and take them back
// at shut-down.  The built-in function productions register themselves in
// RegisterSqlEngine as well (see expression_functions.h).
#pragma once

namespace engine {

void RegisterSqlEngine();

}  // namespace engine
