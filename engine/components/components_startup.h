// Start-up of the dataset components and every layer below them.
// RegisterDatasetComponents is called by RegisterEngine (engine/sql, which
// adds the SQL engine on top) and by the tests and benchmarks of the
// components.  In this order it registers
//
//   - the storage engine (RegisterStorageEngine: codec, database list,
//     key-path factory),
//   - the expression engine (RegisterExpressionEngine),
//   - the session list and the "Default" session (RegisterSessionsModule),
//   - the table component's hooks: statement tables, LASTAUTOINC's table,
//     dataset names (RegisterTableComponentHooks),
//   - the database repair run when a file was not closed cleanly
//     (RegisterDatabaseRebuild),
//   - the dataset module's design-mode flag (RegisterDataSetModule).
//
// The contract: it may be called any number of times; it raises while the
// engine is started and then changes nothing.
#pragma once

#include <string>
#include <vector>

namespace engine {

void RegisterDatasetComponents();

// The names of the engine's built-in databases ("MEMORY", "TEMP") in the
// order of the process-wide database list; empty while the engine is not
// started.
std::vector<std::string> BuiltInDatabaseNames();

}  // namespace engine
