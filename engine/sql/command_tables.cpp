/*
 * Forwards the opening and freeing of a statement's table to two file-level function pointers,
 * which RegisterCommandTables sets as a pair and which must be set before the first open.
 */
#include "engine/sql/command_tables.h"

#include "engine/base/errors.h"

namespace engine {

namespace {

TDIZOpenCommandTable OpenRoutine = nullptr;
TDIZFreeCommandTable FreeRoutine = nullptr;

[[noreturn]] void RaiseNotSupported(const char* operation)
{
    throw EDIZException(30910, "Operation '%s' is not supported yet", {std::string(operation)});
}

}  // namespace

void RegisterCommandTables(TDIZOpenCommandTable open, TDIZFreeCommandTable free)
{
    OpenRoutine = open;
    FreeRoutine = free;
}

void OpenCommandTable(data::TDataSet* query, const std::string& databaseFileName, TDIZDatabase*& database,
                      TDIZTable*& table, bool inMemory, const std::string& password, const std::string& tableName)
{
    if (OpenRoutine == nullptr)
        RaiseNotSupported("OpenCommandTable");
    OpenRoutine(query, databaseFileName, database, table, inMemory, password, tableName);
}

void FreeCommandTable(TDIZTable*& table, TDIZDatabase*& database)
{
    // Tested before the routine, so a cleanup with nothing opened returns quietly even while none
    // is registered; one non-null pointer is enough to go on.
    if (table == nullptr && database == nullptr)
        return;
    if (FreeRoutine == nullptr)
        RaiseNotSupported("FreeCommandTable");
    FreeRoutine(table, database);
}

}  // namespace engine
