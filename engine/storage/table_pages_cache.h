// Per session and table: the table locks the session holds and the table
// state it read under them.  While a session works on a table that no other
// process can change (it holds a shared or read-write lock there) and has
// read the table's state since, pages validated under that (table, state)
// are trusted without reading their stored state again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class TDIZDTPCTableInfo {
public:
    explicit TDIZDTPCTableInfo(int32_t tableID) : TableID(tableID) {}
    void TableIsSLocked();
    void TableIsSUnlocked();
    void TableIsRWLocked();
    void TableIsRWUnlocked();
    bool GetIsMostUpdatedLoaded() const { return IsMostUpdatedLoaded; }
    void SetIsMostUpdatedLoaded(int32_t tableState);
    bool IsTableLockedFromModification() const { return TableSLockCount + TableRWLockCount > 0; }

    int32_t TableID;
    int32_t TableSLockCount = 0;
    int32_t TableRWLockCount = 0;
    bool IsMostUpdatedLoaded = false;
    int32_t TableState = -1;

private:
    void Reset();
};

class TDIZDTPCSessionInfo {
public:
    TDIZDTPCTableInfo& GetTableInfo(int32_t tableID);
    void BeginWorkWithTable(int32_t tableID) { FWorkTableIDs.push_back(tableID); }
    void EndWorkWithTable(int32_t tableID);
    // The state of the table begun last, and whether it can be trusted.
    bool GetWorkTableState(int32_t& workTableState, int32_t* workTableID = nullptr);

private:
    std::vector<std::unique_ptr<TDIZDTPCTableInfo>> FTableInfo;
    std::vector<int32_t> FWorkTableIDs;
};

class TDIZDiskTablePagesCacheManager {
public:
    void TableIsSLocked(int32_t sessionID, int32_t tableID) { Table(sessionID, tableID).TableIsSLocked(); }
    void TableIsSUnlocked(int32_t sessionID, int32_t tableID) { Table(sessionID, tableID).TableIsSUnlocked(); }
    void TableIsRWLocked(int32_t sessionID, int32_t tableID) { Table(sessionID, tableID).TableIsRWLocked(); }
    void TableIsRWUnlocked(int32_t sessionID, int32_t tableID) { Table(sessionID, tableID).TableIsRWUnlocked(); }
    bool GetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID)
    {
        return Table(sessionID, tableID).GetIsMostUpdatedLoaded();
    }
    void SetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID, int32_t tableState)
    {
        Table(sessionID, tableID).SetIsMostUpdatedLoaded(tableState);
    }
    void BeginWorkWithTable(int32_t sessionID, int32_t tableID) { Session(sessionID).BeginWorkWithTable(tableID); }
    void EndWorkWithTable(int32_t sessionID, int32_t tableID) { Session(sessionID).EndWorkWithTable(tableID); }
    bool GetWorkTableState(int32_t sessionID, int32_t& workTableState, int32_t* workTableID = nullptr)
    {
        return Session(sessionID).GetWorkTableState(workTableState, workTableID);
    }
    TDIZDTPCTableInfo& Table(int32_t sessionID, int32_t tableID) { return Session(sessionID).GetTableInfo(tableID); }
    TDIZDTPCSessionInfo& Session(int32_t sessionID);

private:
    std::vector<std::unique_ptr<TDIZDTPCSessionInfo>> FSessionInfo;  // by session id + 2
};

}  // namespace engine
