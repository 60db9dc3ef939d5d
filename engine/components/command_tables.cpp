/*
 * Gives the SQL engine access to table components through routines registered at start-up, so that
 * callers need not know how the components are built. OpenCommandTable and FreeCommandTable
 * forward to two stored function pointers, which RegisterTableComponentHooks points at the
 * component versions below. Those create a table on the query's own database, or a table plus a
 * private database component for another file, and hand both to the caller as raw pointers. The
 * same registration supplies the table behind LASTAUTOINC and the reader of a dataset's names.
 * Registration has to come before the first statement.
 */
#include "engine/components/command_tables.h"

#include "engine/base/errors.h"
#include "engine/base/unique_names.h"
#include "engine/components/database_component.h"
#include "engine/components/table_component.h"
#include "engine/expression/expression.h"
#include "engine/expression/function_nodes.h"
#include "platform/rtl/exceptions.h"

#include <memory>
#include <utility>

namespace engine {

namespace {

// A GUID name is refused only when another component already has it; a
// refusal that keeps coming is something else and passes on.
constexpr int CommandDatabaseNameTries = 16;

// The function-local static is built on first use, so the source can be set or read at any point
// of start-up. An empty function means the default GUID name.
std::function<std::string()>& NameSource()
{
    static std::function<std::string()> source;
    return source;
}

std::string NewCommandDatabaseName()
{
    if (NameSource())
        return NameSource()();
    return MakeUniqueNameWithGUID("TEMP_DB");
}

// LASTAUTOINC's table: opened read-only while the expression lives.
class TComponentAutoincTable : public TDIZAutoincTable {
public:
    explicit TComponentAutoincTable(std::unique_ptr<TDIZTable> table) : FTable(std::move(table)) {}

    TDIZAdvancedFieldType FieldType(const std::string& columnName) override
    {
        // A column that does not exist is reported as aftUnknown instead of raising, which leaves
        // the error to the caller.
        const TDIZAdvFieldDef* def = FTable->AdvFieldDefs().Find(columnName);
        return def != nullptr ? def->DataType : TDIZAdvancedFieldType::aftUnknown;
    }
    int64_t LastAutoincValue(const std::string& columnName) override { return FTable->LastAutoincValue(columnName); }

private:
    std::unique_ptr<TDIZTable> FTable;
};

// Opens the table at once, unlike OpenCommandTableComponents. If Open raises, the unique_ptr frees
// the component and the exception passes on.
std::unique_ptr<TDIZAutoincTable> OpenAutoincTable(const std::string& sessionName, const std::string& databaseName,
                                                   const std::string& tableName, bool inMemory)
{
    auto table = std::make_unique<TDIZTable>(nullptr);
    table->SetSessionName(sessionName);
    table->SetDatabaseName(databaseName);
    table->SetTableName(tableName);
    table->SetInMemory(inMemory);
    table->SetReadOnly(true);
    table->Open();
    return std::make_unique<TComponentAutoincTable>(std::move(table));
}

bool ReadDatasetNames(const data::TDataSet* dataset, std::string& databaseName, std::string& sessionName)
{
    // A null dataset or one of a foreign class fails the cast; the result is then false and both
    // strings keep their old contents.
    const auto* engineDataset = dynamic_cast<const TDIZDataSet*>(dataset);
    if (engineDataset == nullptr)
        return false;
    databaseName = engineDataset->DatabaseName();
    sessionName = engineDataset->SessionName();
    return true;
}

TDIZOpenCommandTable OpenRoutine = nullptr;
TDIZFreeCommandTable FreeRoutine = nullptr;

[[noreturn]] void RaiseNotSupported(const char* operation)
{
    throw EDIZException(ec::RaiseNotSupportedOperationNotSupported, "Operation '%s' is not supported yet",
                        {std::string(operation)});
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
    // With nothing to free this returns before the check for a routine, so clean-up after a failed
    // open does not raise a second error even when nothing is registered.
    if (table == nullptr && database == nullptr)
        return;
    if (FreeRoutine == nullptr)
        RaiseNotSupported("FreeCommandTable");
    FreeRoutine(table, database);
}

void SetCommandDatabaseNameSource(std::function<std::string()> source)
{
    NameSource() = std::move(source);
}

// Both results are set to null first and assigned only at the very end, by release() calls that
// cannot throw. Until then the unique_ptrs own the components, so an exception at any step frees
// them and the caller never sees half a pair.
void OpenCommandTableComponents(data::TDataSet* query, const std::string& databaseFileName, TDIZDatabase*& database,
                                TDIZTable*& table, bool inMemory, const std::string& password,
                                const std::string& tableName)
{
    database = nullptr;
    table = nullptr;
    auto* dizQuery = dynamic_cast<TDIZDataSet*>(query);
    const std::string sessionName = dizQuery != nullptr ? dizQuery->SessionName() : std::string();

    // Without a file the table names the query's database: no private
    // database component is made (a statement that runs once per row
    // would otherwise pay a new GUID and component each time).
    auto newTable = std::make_unique<TDIZTable>(nullptr);
    newTable->SetSessionName(sessionName);
    if (databaseFileName.empty()) {
        if (dizQuery != nullptr)
            newTable->SetDatabaseName(dizQuery->DatabaseName());
        newTable->SetTableName(tableName);
        // Either side can ask for memory: the statement itself or a query that is already an
        // in-memory dataset.
        newTable->SetInMemory(inMemory || (dizQuery != nullptr && dizQuery->InMemory()));
        table = newTable.release();
        return;
    }

    auto newDatabase = std::make_unique<TDIZDatabase>(nullptr);
    // A query without a database component leaves the new one at its default settings.
    if (dizQuery != nullptr && dizQuery->Database() != nullptr) {
        newDatabase->SetMultiUser(dizQuery->Database()->MultiUser());
        newDatabase->SetDisableTempFiles(dizQuery->Database()->DisableTempFiles());
    }
    newDatabase->SetDatabaseFileName(databaseFileName);
    newDatabase->SetSessionName(sessionName);
    // Any EDatabaseError counts as a refused name and leads to another one; other exceptions pass
    // at once. If the first name is taken and the second is free, the loop ends at attempt 2. The
    // sixteenth refusal is rethrown.
    for (int attempt = 1;; ++attempt) {
        try {
            newDatabase->SetDatabaseName(NewCommandDatabaseName());
            break;
        } catch (const rtl::EDatabaseError&) {
            if (attempt >= CommandDatabaseNameTries)
                throw;
        }
    }
    newDatabase->SetPassword(password);
    // In silent mode a wrong password makes opening the table raise an error instead of prompting
    // for another.
    newDatabase->SetSilentMode(true);

    // Must follow the loop, since only now is it settled which name the session accepted; the
    // table finds its database by that name.
    newTable->SetDatabaseName(newDatabase->DatabaseName());
    newTable->SetTableName(tableName);
    newTable->SetInMemory(inMemory || (dizQuery != nullptr && dizQuery->InMemory()));

    database = newDatabase.release();
    table = newTable.release();
}

// Either pointer may be null, as the database is for a table opened without a file, because
// deleting null does nothing. Setting both to null makes a repeated call harmless.
void FreeCommandTableComponents(TDIZTable*& table, TDIZDatabase*& database)
{
    // The table lets go of the database first.
    delete table;
    table = nullptr;
    delete database;
    database = nullptr;
}

void RegisterTableComponentHooks()
{
    RegisterCommandTables(OpenCommandTableComponents, FreeCommandTableComponents);
    RegisterAutoincTableOpener(OpenAutoincTable);
    RegisterDatasetNamesReader(ReadDatasetNames);
}

}  // namespace engine
