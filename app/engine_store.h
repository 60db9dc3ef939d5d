// The data module's store on the database file: the engine's database
// component "Database" (session "Default", several workstations sharing the
// file) with one table component per table and one query component per
// query.
#pragma once

#include "app/data_store.h"

#include <functional>
#include <memory>

namespace engine {
class TDIZDatabase;
class TDIZQuery;
class TDIZTable;
}  // namespace engine

namespace app {

class EngineStore : public DataStore {
public:
    EngineStore();
    ~EngineStore() override;

    data::TDataSet& table(Table which) override;
    data::TDataSet& query(Query which) override;
    void linkPositions(data::TDataSource& invoices) override;
    data::TDataSet& runQuery(Query which, std::optional<int> nr) override;

    void setExclusive(bool value) override;
    void setFileName(const std::string& fileName) override;
    std::string fileName() const override;
    bool connected() const override;
    void close() override;
    void createDatabase(const std::string& schemaScript) override;

    bool isIndexCollationError(const std::exception& e) const override;
    void rebuildIndexes() override;

    void startTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;

    engine::TDIZDatabase& database() { return *FDatabase; }

    // Runs work while no connection of any process can commit to the
    // database file: work runs under the file's header lock, which every
    // commit, allocation and release of pages takes (a change a dead
    // process left half done is rolled back when the lock is taken).  The
    // connection is opened for the call when closed, and closed again.
    // False, without running work, when the lock was not had within
    // waitMs (another connection is writing); errors of work propagate.
    bool whileWritesHeld(int waitMs, const std::function<void()>& work);
    // Connections of all processes to the database file, this one's
    // included (the connection is opened for the call when closed).
    int connectionCount();

private:
    std::unique_ptr<data::TComponent> FOwner;  // owns every component
    engine::TDIZDatabase* FDatabase = nullptr;
    engine::TDIZTable* FTables[9] = {};
    engine::TDIZQuery* FQueries[3] = {};
    engine::TDIZQuery* FCreaDB = nullptr;
};

}  // namespace app
