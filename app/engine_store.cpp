/*
 * Builds the engine components that hold the application's data and hands them out by enumeration
 * value. The constructor creates one database component, nine table cursors and four queries under
 * a single owner and ties them together by the shared database name, so a change of file or mode
 * on the database component reaches them all. The caller sets the file name before opening or
 * creating a database. Closing goes from queries to tables to the connection, and the maintenance
 * calls at the end work on the connection itself.
 */
#include "app/engine_store.h"

#include "app/schema.h"
#include "engine/base/errors.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/local_session.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"

#include <algorithm>

namespace app {

namespace {

constexpr const char* DatabaseName = "Database";

// Describes one table component. Two entries may name the same table: aAuftrag and aRechCheck are
// separate cursors on Auftrag, so moving one leaves the other's position alone.
struct TableSpec {
    const char* component;
    const char* tableName;
    const char* indexName;  // "" physical order
};

// In the order of the Table enumeration.
constexpr TableSpec TableSpecs[] = {
    {"aAuftrag", "Auftrag", "Auftrag"}, {"aPos", "AufPos", "AufPos"},
    {"aMwst", "MwSt", "MwSt"},          {"aFirma", "Firma", ""},
    {"aTitel", "Titel", "Titel"},       {"aArtikel", "Artikel", "Artikel"},
    {"aAdresse", "Adresse", "Adresse"}, {"aKontxt", "Kontxt", "Kontxt"},
    {"aRechCheck", "Auftrag", ""},
};

}  // namespace

EngineStore::EngineStore() : FOwner(std::make_unique<data::TComponent>())
{
    FDatabase = new engine::TDIZDatabase(FOwner.get());
    FDatabase->SetName("DIZDatabase1");
    FDatabase->SetDatabaseName(DatabaseName);
    FDatabase->SetSessionName("Default");
    FDatabase->SetMultiUser(true);
    FDatabase->SetMaxConnections(50);

    // The loop index becomes the slot in FTables, and table() uses the enumeration value as that
    // slot, so the specs and the enumeration have to change together.
    for (size_t i = 0; i < std::size(TableSpecs); ++i) {
        auto* t = new engine::TDIZTable(FOwner.get());
        t->SetName(TableSpecs[i].component);
        t->SetDatabaseName(DatabaseName);
        t->SetTableName(TableSpecs[i].tableName);
        if (*TableSpecs[i].indexName)
            t->SetIndexName(TableSpecs[i].indexName);
        t->SetFilterOptionsProp({data::foCaseInsensitive});
        FTables[i] = t;
    }

    // Names and texts run in parallel and follow the Query enumeration, because query() and
    // runQuery() index FQueries by its value.
    const char* names[] = {"qPosTot", "qMwstPos", "qRechNr"};
    const std::string* texts[] = {&posTotSql(), &mwstPosSql(), &rechNrSql()};
    for (size_t i = 0; i < 3; ++i) {
        auto* q = new engine::TDIZQuery(FOwner.get());
        q->SetName(names[i]);
        q->SetDatabaseName(DatabaseName);
        q->SQL().SetText(*texts[i]);
        FQueries[i] = q;
    }
    // Kept outside FQueries, so no Query value leads to the component that runs the schema script.
    FCreaDB = new engine::TDIZQuery(FOwner.get());
    FCreaDB->SetName("qCreaDB");
    FCreaDB->SetDatabaseName(DatabaseName);
}

EngineStore::~EngineStore()
{
    // Runs while FOwner still holds the components; they are freed only after this body ends.
    try {
        close();
    } catch (...) {  // swallowed: a destructor must not raise
    }
}

data::TDataSet& EngineStore::table(Table which)
{
    return *FTables[static_cast<size_t>(which)];
}

data::TDataSet& EngineStore::query(Query which)
{
    return *FQueries[static_cast<size_t>(which)];
}

// Makes the positions the detail of the invoices: the table then shows just the rows whose AuftrNr
// matches the invoice the data source stands on.
void EngineStore::linkPositions(data::TDataSource& invoices)
{
    auto* pos = FTables[static_cast<size_t>(Table::Pos)];
    pos->SetMasterSource(&invoices);
    pos->SetMasterFields("AuftrNr");
}

// Closes the query first so that opening it executes it again with the new number. Without nr the
// parameters stay untouched. The result is the shared component, so the next run of the same query
// replaces the rows a caller still holds.
data::TDataSet& EngineStore::runQuery(Query which, std::optional<int> nr)
{
    engine::TDIZQuery& q = *FQueries[static_cast<size_t>(which)];
    q.Close();
    if (nr)
        q.Params().ParamByName("Nr").SetAsInteger(*nr);
    q.Open();
    return q;
}

void EngineStore::setExclusive(bool value)
{
    FDatabase->SetExclusive(value);
}

void EngineStore::setFileName(const std::string& fileName)
{
    FDatabase->SetDatabaseFileName(fileName);
}

std::string EngineStore::fileName() const
{
    return FDatabase->DatabaseFileName();
}

bool EngineStore::connected() const
{
    return FDatabase->Connected();
}

void EngineStore::close()
{
    // The queries first, then the tables from last to first, then the
    // connection.
    for (engine::TDIZQuery* q : FQueries)
        q->Close();
    FCreaDB->Close();
    for (size_t i = std::size(FTables); i-- > 0;)
        FTables[i]->Close();
    FDatabase->Close();
}

// The file has to exist before the script can run, since qCreaDB reaches it through the database
// component.
void EngineStore::createDatabase(const std::string& schemaScript)
{
    FDatabase->CreateDatabase();
    FCreaDB->SQL().SetText(schemaScript);
    FCreaDB->ExecSQL();
}

bool EngineStore::isIndexCollationError(const std::exception& e) const
{
    auto* dizError = dynamic_cast<const engine::EDIZException*>(&e);
    return dizError && dizError->NativeError == 20302;
}

// Leaves everything closed, so callers must open their tables again. The first close releases this
// store's own cursors before the repair; each table then gets a temporary component of its own.
void EngineStore::rebuildIndexes()
{
    close();
    rtl::TStringList names;
    FDatabase->GetTablesList(names);
    for (int i = 0; i < names.Count(); ++i) {
        engine::TDIZTable t;
        t.SetDatabaseName(DatabaseName);
        t.SetTableName(names[i]);
        t.RepairTable();
    }
    close();
}

namespace {

// Opens the database component for a call when it is closed, and closes it
// again at the end.
class OpenForCall {
public:
    // FOpened records the state before the call, so a connection that was already open stays open
    // afterwards.
    explicit OpenForCall(engine::TDIZDatabase& db) : FDb(db), FOpened(!db.Connected())
    {
        if (FOpened)
            FDb.Open();
    }
    ~OpenForCall()
    {
        if (FOpened)
            FDb.Close();
    }
    OpenForCall(const OpenForCall&) = delete;
    OpenForCall& operator=(const OpenForCall&) = delete;

private:
    engine::TDIZDatabase& FDb;
    bool FOpened;
};

}  // namespace

bool EngineStore::whileWritesHeld(int waitMs, const std::function<void()>& work)
{
    OpenForCall open(*FDatabase);
    // Only a local session on a disk file has a page manager. Anything else leaves pages null and
    // raises, so work never runs without the lock.
    auto* local = dynamic_cast<engine::TDIZLocalSession*>(FDatabase->Handle());
    auto* disk = local ? dynamic_cast<engine::TDIZDiskDatabaseData*>(local->DatabaseData()) : nullptr;
    engine::TDIZDiskPageManager* pages = disk ? disk->DiskPageManager() : nullptr;
    if (!pages)
        throw rtl::Exception("The database file is not open");
    constexpr uint32_t DelayMs = 20;
    // One attempt more than the full delays that fit: waitMs 100 gives 100 / 20 + 1 = 6 tries, and
    // 0 or a negative value still gives one.
    const int32_t tries = std::max(1, waitMs / int(DelayMs) + 1);
    if (!pages->RetryLock(tries, DelayMs, [pages] { return pages->LockDBHeader(); }))
        return false;
    // Declared after open and therefore destroyed before it: the header is unlocked while the
    // connection still exists, also when work throws.
    struct Unlock {
        engine::TDIZDiskPageManager* pages;
        ~Unlock() { pages->UnlockDBHeader(); }
    } unlock {pages};
    work();
    return true;
}

int EngineStore::connectionCount()
{
    OpenForCall open(*FDatabase);
    return FDatabase->GetDBFileConnectionsCount();
}

void EngineStore::startTransaction()
{
    FDatabase->StartTransaction();
}

void EngineStore::commit()
{
    FDatabase->Commit();
}

void EngineStore::rollback()
{
    FDatabase->Rollback();
}

bool EngineStore::inTransaction() const
{
    return FDatabase->InTransaction();
}

}  // namespace app
