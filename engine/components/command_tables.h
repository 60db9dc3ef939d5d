// What the SQL engine reaches of the dataset components through its hooks:
// the tables its statements name (also tables of other database files,
// opened through a database component of their own), the table behind
// LASTAUTOINC, and the database and session names of a dataset.
#pragma once

#include <functional>
#include <string>

namespace data {
class TDataSet;
}

namespace engine {

class TDIZDatabase;
class TDIZTable;

// Registers the three hooks with the SQL engine; called once at start-up
// (from main and test set-ups), before the first statement runs.
void RegisterTableComponentHooks();

// The components' side of OpenCommandTable (see engine/sql/command_tables.h):
// a new database component without owner for databaseFileName (which may be
// empty), named "TEMP_DB" + a new GUID (a name the session refuses is
// replaced by another), with the query's multi-user and temporary-file
// settings, the password and silent mode; a new table component in the
// query's session on that database when a file was given, else on the
// query's database.  Nothing is opened.  On failure both stay null.
void OpenCommandTableComponents(data::TDataSet* query, const std::string& databaseFileName,
                                TDIZDatabase*& database, TDIZTable*& table, bool inMemory,
                                const std::string& password, const std::string& tableName);
void FreeCommandTableComponents(TDIZTable*& table, TDIZDatabase*& database);

// The name source of the private database components ("TEMP_DB" + GUID);
// tests replace it to provoke a refused name.  Empty restores the default.
void SetCommandDatabaseNameSource(std::function<std::string()> source);

}  // namespace engine
