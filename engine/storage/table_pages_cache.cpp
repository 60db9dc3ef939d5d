/*
 * Counts the shared and read-write locks a session holds on each table and notes the table state
 * read under them. The lock calls discard that state whenever a table goes from or to having no
 * lock at all. GetWorkTableState answers from it for the table begun last.
 */
#include "engine/storage/table_pages_cache.h"

#include <algorithm>

#include "engine/base/error_codes.h"
#include "engine/storage/storage_support.h"

namespace engine {

void TDIZDTPCTableInfo::Reset()
{
    IsMostUpdatedLoaded = false;
    TableState = -1;
}

void TDIZDTPCTableInfo::TableIsSLocked()
{
    // Reset before counting, so a state noted while no lock was held cannot pass as read under
    // this one.
    if (TableSLockCount == 0 && TableRWLockCount == 0)
        Reset();
    ++TableSLockCount;
}

void TDIZDTPCTableInfo::TableIsSUnlocked()
{
    if (TableSLockCount > 0)
        --TableSLockCount;
    if (TableSLockCount == 0 && TableRWLockCount == 0)
        Reset();
}

void TDIZDTPCTableInfo::TableIsRWLocked()
{
    if (TableSLockCount == 0 && TableRWLockCount == 0)
        Reset();
    ++TableRWLockCount;
}

void TDIZDTPCTableInfo::TableIsRWUnlocked()
{
    if (TableRWLockCount > 0)
        --TableRWLockCount;
    if (TableSLockCount == 0 && TableRWLockCount == 0)
        Reset();
}

void TDIZDTPCTableInfo::SetIsMostUpdatedLoaded(int32_t tableState)
{
    // The first state noted stays until Reset; later calls change nothing.
    if (IsMostUpdatedLoaded)
        return;
    IsMostUpdatedLoaded = true;
    TableState = tableState;
}

TDIZDTPCTableInfo& TDIZDTPCSessionInfo::GetTableInfo(int32_t tableID)
{
    for (auto& t : FTableInfo)
        if (t->TableID == tableID)
            return *t;
    // Held by pointer, so references handed out earlier survive the vector's growth.
    FTableInfo.push_back(std::make_unique<TDIZDTPCTableInfo>(tableID));
    return *FTableInfo.back();
}

void TDIZDTPCSessionInfo::EndWorkWithTable(int32_t tableID)
{
    auto it = std::find(FWorkTableIDs.begin(), FWorkTableIDs.end(), tableID);
    if (it != FWorkTableIDs.end())
        FWorkTableIDs.erase(it);
}

bool TDIZDTPCSessionInfo::GetWorkTableState(int32_t& workTableState, int32_t* workTableID)
{
    // With no table begun, the outputs stay untouched; otherwise they are filled even when the
    // answer is false.
    if (FWorkTableIDs.empty())
        return false;
    TDIZDTPCTableInfo& t = GetTableInfo(FWorkTableIDs.back());
    workTableState = t.TableState;
    if (workTableID)
        *workTableID = t.TableID;
    return t.IsTableLockedFromModification() && t.IsMostUpdatedLoaded;
}

TDIZDTPCSessionInfo& TDIZDiskTablePagesCacheManager::Session(int32_t sessionID)
{
    if (sessionID < -2)
        RaiseDIZ(ec::AddPageInvalidSessionID, "Invalid Session ID");
    // Session -2 takes slot 0, session 1 slot 3; the loop also fills the slots below.
    size_t index = size_t(sessionID + 2);
    while (FSessionInfo.size() <= index)
        FSessionInfo.push_back(std::make_unique<TDIZDTPCSessionInfo>());
    return *FSessionInfo[index];
}

}  // namespace engine
