// What the SQL engine reaches of the dataset components: the tables its
// statements name (also tables of other database files, opened through a
// database component of their own), and through the expression engine's
// hooks the table behind LASTAUTOINC and the database and session names of
// a dataset.
//
// A statement reaches a table that it names through OpenCommandTable /
// FreeCommandTable (TDIZSQLCommand calls them): a table of the query's own
// database, or of another database file ("file.table" with an optional
// PASSWORD), opened on demand through a private database component.  The
// two routines are settable (RegisterTableComponentHooks sets the
// components' own); until they are registered, both raise 30910.
#pragma once

#include <functional>
#include <string>

namespace data {
class TDataSet;
}

namespace engine {

class TDIZDatabase;
class TDIZTable;

// Creates (does not open) the table component for tableName: with a
// databaseFileName, also a database component of its own for that file
// (password, silent mode, the query's multi-user and temporary-file
// settings) under a unique name; without one, the table names the query's
// database.  Both are new and owned by the caller; on failure nothing is
// left behind and database and table stay null.
using TDIZOpenCommandTable = void (*)(data::TDataSet* query, const std::string& databaseFileName,
                                      TDIZDatabase*& database, TDIZTable*& table, bool inMemory,
                                      const std::string& password, const std::string& tableName);
// Frees both when present (the table first) and sets them null.
using TDIZFreeCommandTable = void (*)(TDIZTable*& table, TDIZDatabase*& database);

// Null forgets them.
void RegisterCommandTables(TDIZOpenCommandTable open, TDIZFreeCommandTable free);

// The registered routines; 30910 "Operation '%s' is not supported yet"
// while none is registered.
void OpenCommandTable(data::TDataSet* query, const std::string& databaseFileName, TDIZDatabase*& database,
                      TDIZTable*& table, bool inMemory, const std::string& password, const std::string& tableName);
void FreeCommandTable(TDIZTable*& table, TDIZDatabase*& database);

// Registers the components' command tables and the expression engine's two
// hooks (LASTAUTOINC's table, dataset names); called once at start-up
// (from RegisterEngine and test set-ups), before the first statement runs.
void RegisterTableComponentHooks();

// The components' side of OpenCommandTable: for a databaseFileName, a new
// database component without owner for that file, named "TEMP_DB" + a new
// GUID (a name the session refuses is replaced by another), with the
// query's multi-user and temporary-file settings, the password and silent
// mode, and a new table component in the query's session on it; without
// a file only the table component, on the query's database (database
// stays null).  Nothing is opened.  On failure both stay null.
void OpenCommandTableComponents(data::TDataSet* query, const std::string& databaseFileName, TDIZDatabase*& database,
                                TDIZTable*& table, bool inMemory, const std::string& password,
                                const std::string& tableName);
void FreeCommandTableComponents(TDIZTable*& table, TDIZDatabase*& database);

// The name source of the private database components ("TEMP_DB" + GUID);
// tests replace it to provoke a refused name.  Empty restores the default.
void SetCommandDatabaseNameSource(std::function<std::string()> source);

}  // namespace engine
