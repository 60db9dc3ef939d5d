// How a statement reaches a table that it names: a table of the query's own
// database, or of another database file ("file.table" with an optional
// PASSWORD), opened on demand through a private database component.
//
// The SQL engine does not own the dataset components: the layer that does
// registers the two routines at start-up, and the statements call them
// through TDIZSQLCommand::OpenCommandTable / FreeCommandTable.  Until they
// are registered, both raise 30910.
#pragma once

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

}  // namespace engine
