// The table object: one per table in use within a database object, shared
// by every cursor of the table.  This is the part of it that the database
// object relies on: its name, its place in the database object's list and
// the rollback of a session's changes.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class TDIZDatabaseData;

class TDIZTableData {
public:
    // Appends itself to the database object's table list.
    TDIZTableData(TDIZDatabaseData* databaseData, std::string tableName);
    // Removes itself from the database object's table list.
    virtual ~TDIZTableData();
    TDIZTableData(const TDIZTableData&) = delete;
    TDIZTableData& operator=(const TDIZTableData&) = delete;

    const std::string& TableName() const { return FTableName; }
    void SetTableName(std::string name) { FTableName = std::move(name); }
    TDIZDatabaseData* DatabaseData() const { return LDatabaseData; }

    // The session's transaction was discarded: forget what was read or
    // built from its pages.
    virtual void Rollback(int32_t sessionID) { (void)sessionID; }

    // The database lock (the table object has none of its own).
    void Lock();
    void Unlock();

private:
    TDIZDatabaseData* LDatabaseData;
    std::string FTableName;
};

}  // namespace engine
