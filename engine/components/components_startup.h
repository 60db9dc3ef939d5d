// Start-up of the whole engine as the program runs it.  RegisterEngine is
// called from main before EngineStartup (and by the tests and benchmarks
// that run the engine as the program does).  In this order it registers
//
//   - the storage engine (RegisterStorageEngine: codec, database list,
//     key-path factory),
//   - the SQL engine (RegisterSqlEngine),
//   - the session list and the "Default" session (RegisterSessionsModule),
//   - the table component's hooks of the SQL layer: statement tables,
//     LASTAUTOINC's table, dataset names (RegisterTableComponentHooks),
//   - the database repair run when a file was not closed cleanly
//     (RegisterDatabaseRebuild),
//   - the dataset module's design-mode flag (RegisterDataSetModule).
//
// The contract: it may be called any number of times; it raises while the
// engine is started and then changes nothing.  The single registrations
// stay available for tests that need less of the engine.
#pragma once

#include <string>
#include <vector>

namespace engine {

void RegisterEngine();

// The names of the engine's built-in databases ("MEMORY", "TEMP") in the
// order of the process-wide database list; empty while the engine is not
// started.
std::vector<std::string> BuiltInDatabaseNames();

}  // namespace engine
