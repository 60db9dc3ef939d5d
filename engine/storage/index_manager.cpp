/*
 * Keeps a table's index definitions and the open B-tree objects over them in step while indexes
 * are created, filled, rebuilt and dropped. Work on one index goes by its object ID: OpenIndex
 * looks up the definition, opens a tree over the page manager that fits it and holds the object in
 * a list that the other methods share. Record changes are passed to every defined index in turn,
 * and the table state kept in a definition tells whether a temporary index has missed some.
 * TDIZRecordChange wraps such a change and, when it raises, cancels its pages or reports the
 * failed transaction.
 */
#include "engine/storage/index_manager.h"

#include <algorithm>

#include "engine/base/error_codes.h"
#include "engine/base/unique_names.h"
#include "engine/storage/storage_support.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

namespace engine {

using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

// Without a page manager of their own, temporary indexes live in the table's. newObjectId is
// called once for each index that CreateIndex makes.
TDIZBaseIndexManager::TDIZBaseIndexManager(const TDIZIndexTable& table, TDIZPageManager* temporaryPageManager,
                                           std::function<int32_t()> newObjectId)
    : LTable(table), LTemporaryPageManager(temporaryPageManager ? temporaryPageManager : table.PageManager),
      FNewObjectId(std::move(newObjectId))
{
}

TDIZBaseIndexManager::~TDIZBaseIndexManager() = default;

void TDIZBaseIndexManager::LoadMetadata(rtl::TStream& stream)
{
    // Reading the definitions replaces them all: the open index objects
    // belong to the old ones.
    FOpenIndexList.clear();
    FIndexDefs.LoadFromStream(stream);
}

// Takes the definitions from memory instead of a stream; as there, the open objects must go with
// the definitions they were opened from.
void TDIZBaseIndexManager::LoadMetadata(const TDIZIndexDefs& indexDefs)
{
    FOpenIndexList.clear();
    FIndexDefs.AssignWithoutNameCheck(indexDefs);
}

void TDIZBaseIndexManager::SaveMetadata(rtl::TStream& stream) const
{
    // Temporary indexes belong to the session that made them, their pages
    // to a store of this process: they are no part of the table's stored
    // definition (read back, they would be persistent indexes over pages
    // of another store).
    TDIZIndexDefs stored;
    stored.Assign(FIndexDefs);
    // Runs from the end, so that a deletion does not shift the entries still to be looked at.
    for (int32_t i = stored.Count() - 1; i >= 0; --i)
        if (stored.GetIndexDef(i)->Temporary())
            stored.Delete(i);
    stored.SaveToStream(stream);
}

void TDIZBaseIndexManager::CreateIndexDefs(const TDIZIndexDefs& indexDefs)
{
    FOpenIndexList.clear();
    FIndexDefs.Assign(indexDefs);
}

TDIZPageManager* TDIZBaseIndexManager::GetPageManager(const TDIZIndexDef& def) const
{
    return def.Temporary() ? LTemporaryPageManager : LTable.PageManager;
}

// The copy differs from LTable in its page manager alone: a temporary index still reads the
// table's own records and fields, but keeps its tree in the other store.
TDIZIndexTable TDIZBaseIndexManager::TableFor(const TDIZIndexDef& def) const
{
    TDIZIndexTable t = LTable;
    t.PageManager = GetPageManager(def);
    return t;
}

// Gives the object ID of a matching index, or -1, which FindOrCreateIndex takes as the sign to
// make one. The session is passed along because temporary indexes belong to one.
int32_t TDIZBaseIndexManager::FindIndex(const rtl::TStrings& fieldNames, const rtl::TStrings& ascDesc,
                                        const rtl::TStrings& caseSens, int32_t sessionID) const
{
    return FIndexDefs.FindIndex(&fieldNames, &ascDesc, &caseSens, sessionID, &LTable.FieldManager->FieldDefs());
}

// An unknown ID is ignored, so a cleanup may call this whether or not the definition is still
// held.
void TDIZBaseIndexManager::DeleteDefinition(int32_t indexID)
{
    int32_t n = FIndexDefs.GetDefNumberByObjectId(indexID);
    if (n >= 0)
        FIndexDefs.Delete(n);
}

// Expects the definition to be in FIndexDefs already, under def's ID. The tree is built through a
// local object that never enters the open list; what CreateIndex wrote into def, such as the root
// page, is then copied to the held definition.
void TDIZBaseIndexManager::CreateIndexStructure(int32_t sessionID, TDIZIndexDef& def)
{
    int32_t id = def.ObjectID();
    // If building the tree raises, the definition goes again, so that the list names no index
    // without a tree. The guard is dismissed only after the copy back.
    auto dropDefinition = rtl::ScopeExit([this, id] { DeleteDefinition(id); });
    {
        TDIZBTreeRecordIndex index(TableFor(def));
        index.CreateIndex(sessionID, def, true);
        if (TDIZIndexDef* held = static_cast<TDIZIndexDef*>(FIndexDefs.GetDefByObjectId(id)))
            held->Assign(def);
    }
    dropDefinition.Dismiss();
}

void TDIZBaseIndexManager::CreateIndexesByIndexDefs(int32_t sessionID)
{
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i)
        ids.push_back(FIndexDefs.GetIndexDef(i)->ObjectID());
    // Each definition is passed as a copy, because CreateIndexStructure assigns its argument back
    // to the held one. An exception ends the loop; indexes built before it stay, and undoing them
    // is up to the caller.
    for (int32_t id : ids) {
        TDIZIndexDef def;
        def.Assign(*FIndexDefs.GetDefByObjectId(id));
        CreateIndexStructure(sessionID, def);
    }
}

// Works on a copy under a fresh object ID, so the caller's definition keeps its own; the new ID is
// returned. The definition is entered in the list first, since CreateIndexStructure looks it up
// there and removes it on failure.
int32_t TDIZBaseIndexManager::CreateIndex(int32_t sessionID, const TDIZIndexDef& indexDef)
{
    TDIZIndexDef def;
    def.Assign(indexDef);
    // Temporary flag, session and table state are set one by one, here and on the held definition,
    // instead of being left to Assign. The flag has to be right before the tree is built: it picks
    // the page manager.
    def.SetTemporary(indexDef.Temporary());
    def.SetSessionID(indexDef.SessionID());
    def.SetTableState(indexDef.TableState());
    def.SetObjectID(FNewObjectId());
    TDIZIndexDef* held = FIndexDefs.AddCreated();
    held->Assign(def);
    held->SetTemporary(def.Temporary());
    held->SetSessionID(def.SessionID());
    held->SetTableState(def.TableState());
    CreateIndexStructure(sessionID, def);
    return def.ObjectID();
}

int32_t TDIZBaseIndexManager::CreateTemporaryIndex(int32_t sessionID, const rtl::TStrings& fieldNames,
                                                   const rtl::TStrings& ascDesc, const rtl::TStrings& caseSens)
{
    TDIZIndexDef def;
    std::string name;
    // Draws names until one is not yet in the list.
    do
        name = MakeUniqueNameWithGUID("TEMPORARY_INDEX_");
    while (FIndexDefs.GetDefNumberByName(name) >= 0);
    def.SetName(name);
    def.SetTemporary(true);
    def.SetIndexType(TDIZIndexType::itBTree);
    def.SetUnique(false);
    def.SetPrimary(false);
    def.AssignByNames(fieldNames, ascDesc, caseSens);
    def.SetSessionID(sessionID);
    // Starting from the records' present state marks the index as up to date; with an older number
    // SynchronizeTemporaryIndexes would rebuild it at once.
    def.SetTableState(LTable.RecordManager ? LTable.RecordManager->TableState() : 0);
    return CreateIndex(sessionID, def);
}

// isCreated tells the caller that a temporary index was made for this request, owned by sessionID.
int32_t TDIZBaseIndexManager::FindOrCreateIndex(int32_t sessionID, const rtl::TStrings& fieldNames,
                                                const rtl::TStrings& ascDesc, const rtl::TStrings& caseSens,
                                                bool& isCreated)
{
    int32_t id = FindIndex(fieldNames, ascDesc, caseSens, sessionID);
    isCreated = id == -1;
    if (isCreated)
        id = CreateTemporaryIndex(sessionID, fieldNames, ascDesc, caseSens);
    return id;
}

TDIZBTreeRecordIndex* TDIZBaseIndexManager::FindOpenIndex(int32_t indexID) const
{
    for (const auto& index : FOpenIndexList)
        if (index->IndexID() == indexID)
            return index.get();
    return nullptr;
}

// The list owns the object. The pointer stays good while other indexes are opened, as the list
// holds unique_ptrs, but ends with CloseIndex, DropIndex, EmptyIndex or a reload of the
// definitions.
TDIZBTreeRecordIndex* TDIZBaseIndexManager::OpenIndex(int32_t indexID)
{
    if (TDIZBTreeRecordIndex* open = FindOpenIndex(indexID))
        return open;
    auto* def = static_cast<TDIZIndexDef*>(FIndexDefs.GetDefByObjectId(indexID));
    if (!def)
        RaiseDIZ(ec::OpenIndexIndexNotFound, "Index not found");
    auto index = std::make_unique<TDIZBTreeRecordIndex>(TableFor(*def));
    index->OpenIndex(*def);
    index->IndexDef().SetTemporary(def->Temporary());
    index->IndexDef().SetSessionID(def->SessionID());
    // Entered only after opening succeeded: a raise above leaves no half-open object for
    // FindOpenIndex to return.
    FOpenIndexList.push_back(std::move(index));
    return FOpenIndexList.back().get();
}

void TDIZBaseIndexManager::CloseIndex(int32_t indexID)
{
    FOpenIndexList.erase(std::remove_if(FOpenIndexList.begin(), FOpenIndexList.end(),
                                        [&](const auto& i) { return i->IndexID() == indexID; }),
                         FOpenIndexList.end());
}

// The definition goes last because OpenIndex needs it to reach the tree. An unknown ID raises
// there.
void TDIZBaseIndexManager::DropIndex(int32_t sessionID, int32_t indexID)
{
    OpenIndex(indexID)->DropIndex(sessionID);
    CloseIndex(indexID);
    DeleteDefinition(indexID);
}

void TDIZBaseIndexManager::DropAllIndexes(int32_t sessionID)
{
    // Each drop removes the first definition, so the next one moves to position 0 until none is
    // left.
    while (FIndexDefs.Count() > 0)
        DropIndex(sessionID, FIndexDefs.GetIndexDef(0)->ObjectID());
}

// An ownerSessionID of -1 drops the temporary indexes of all sessions. The position advances only
// past entries that stay: with a persistent index at 0 and temporary ones at 1 and 2, dropping 1
// moves the last one to 1, where it is looked at next.
void TDIZBaseIndexManager::DropTemporaryIndexes(int32_t sessionID, int32_t ownerSessionID)
{
    for (int32_t i = 0; i < FIndexDefs.Count();) {
        const TDIZIndexDef* def = FIndexDefs.GetIndexDef(i);
        if (def->Temporary() && (ownerSessionID == -1 || def->SessionID() == ownerSessionID))
            DropIndex(sessionID, def->ObjectID());
        else
            ++i;
    }
}

void TDIZBaseIndexManager::EmptyIndex(int32_t sessionID, int32_t indexID)
{
    OpenIndex(indexID)->EmptyIndex(sessionID);
    // The object is discarded after emptying, and the next use opens a new one from the
    // definition.
    CloseIndex(indexID);
}

void TDIZBaseIndexManager::EmptyAllIndexes(int32_t sessionID)
{
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i)
        EmptyIndex(sessionID, FIndexDefs.GetIndexDef(i)->ObjectID());
}

// Moves through the index from nav's position. Before a step, the record at that position is read
// to see whether it is still there; if that read gives grrError, the index looks for the closest
// entry instead of stepping from a record that is gone.
void TDIZBaseIndexManager::GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav, TDIZIndexPositionCache* cache,
                                           int32_t tableState)
{
    TDIZBTreeRecordIndex* index = OpenIndex(nav.IndexID);
    // A step from the position delivered last, in the same table state:
    // the current record is still there, it need not be read again.
    const bool cached = cache && cache->Position && cache->IndexID == nav.IndexID && cache->RecordID == nav.RecordID &&
                        cache->TableState == tableState;
    // Starts from either end have no current record to check.
    if (!nav.FirstPosition && !nav.LastPosition && LTable.RecordManager && !cached) {
        // The check runs on a copy, so nav keeps the mode, flags and result the real step needs.
        TDIZNavigationInfo current = nav;
        current.GetRecordMode = grmCurrent;
        current.FirstPosition = false;
        current.LastPosition = false;
        current.GetRecordResult = grrOK;
        LTable.RecordManager->GetRecordBuffer(sessionID, current);
        if (current.GetRecordResult == grrError) {
            index->GetClosestRecordBuffer(sessionID, nav, cache, tableState);
            return;
        }
    }
    index->GetRecordBuffer(sessionID, nav, cache, tableState);
}

// Does not check uniqueness. If an index raises, those before it already hold the entry; taking it
// out again is left to the caller, for instance through TDIZRecordChange.
void TDIZBaseIndexManager::InsertRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* recordBuffer)
{
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TDIZIndexDef* def = FIndexDefs.GetIndexDef(i);
        TDIZBTreeRecordIndex* index = OpenIndex(def->ObjectID());
        index->InsertRecord(sessionID, recordID, recordBuffer);
        def->SetTableState(def->TableState() + 1);
        // An insert can give the tree another root page. The definition must follow, as the index
        // is opened from it later.
        if (def->RootPageNo() != index->RootPageNo())
            def->SetRootPageNo(index->RootPageNo());
    }
}

void TDIZBaseIndexManager::UpdateRecord(int32_t sessionID, const TDIZPageItemID& recordID,
                                        const uint8_t* oldRecordBuffer, const uint8_t* newRecordBuffer,
                                        bool beforeNewRecordIsStored)
{
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TDIZIndexDef* def = FIndexDefs.GetIndexDef(i);
        OpenIndex(def->ObjectID())
            ->UpdateRecord(sessionID, recordID, oldRecordBuffer, newRecordBuffer, beforeNewRecordIsStored);
        // Only the call made after the new record is stored counts. An update that calls this
        // before and after storing thus moves the state from 7 to 8, not to 9.
        if (!beforeNewRecordIsStored)
            def->SetTableState(def->TableState() + 1);
    }
}

// With a record manager, the stored record is first read into currentRecordBuffer, overwriting
// what the caller had there, so entries are searched by the values really stored.
void TDIZBaseIndexManager::DeleteRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* currentRecordBuffer)
{
    if (LTable.RecordManager) {
        TDIZNavigationInfo nav;
        nav.GetRecordMode = grmCurrent;
        nav.RecordID = recordID;
        nav.RecordBuffer = currentRecordBuffer;
        LTable.RecordManager->GetRecordBuffer(sessionID, nav);
        if (nav.GetRecordResult != grrOK)
            return;  // deleted by another session already
    }
    DeleteReadRecord(sessionID, recordID, currentRecordBuffer);
}

// For callers that have already read the record; DeleteRecord comes here after its own read.
void TDIZBaseIndexManager::DeleteReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* stored)
{
    // The stored record just read serves every index's search for its entry
    // (none reads it again); without a record manager the values are the
    // caller's, and a cut key's entry is checked against its stored record.
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TDIZIndexDef* def = FIndexDefs.GetIndexDef(i);
        TDIZBTreeRecordIndex* index = OpenIndex(def->ObjectID());
        if (LTable.RecordManager)
            index->DeleteStoredRecord(sessionID, recordID, stored);
        else
            index->DeleteRecord(sessionID, recordID, stored);
        def->SetTableState(def->TableState() + 1);
    }
}

// Works in two phases: every persistent tree is dropped and created empty, then the records are
// read once to fill them all. A raise in between leaves trees partly filled, so the caller has to
// cancel the page changes.
void TDIZBaseIndexManager::RebuildIndexes(int32_t sessionID, bool keepUnsoundTrees)
{
    std::vector<TDIZBTreeRecordIndex*> rebuilt;
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TDIZIndexDef* def = FIndexDefs.GetIndexDef(i);
        if (def->Temporary())
            continue;
        TDIZBTreeRecordIndex* index = OpenIndex(def->ObjectID());
        if (keepUnsoundTrees)
            index->DropIndexIfSound(sessionID);
        else
            index->DropIndex(sessionID);
        index->CreateIndex(sessionID, index->IndexDef(), false);
        def->SetRootPageNo(index->RootPageNo());
        rebuilt.push_back(index);
    }
    if (rebuilt.empty() || !LTable.RecordManager)
        return;
    // One pass over the records fills every tree.
    std::vector<uint8_t> buf(size_t(LTable.FieldManager->MemoryRecordBufferSize()), 0);
    TDIZNavigationInfo nav;
    nav.RecordBuffer = buf.data();
    // FirstPosition with grmNext makes the first call deliver the first record; the following
    // calls go on from the RecordID left in nav.
    nav.FirstPosition = true;
    nav.GetRecordMode = grmNext;
    for (LTable.RecordManager->GetRecordBuffer(sessionID, nav); nav.GetRecordResult == grrOK;
         LTable.RecordManager->GetRecordBuffer(sessionID, nav)) {
        for (TDIZBTreeRecordIndex* index : rebuilt) {
            const TDIZIndexDef& def = index->IndexDef();
            // Tested before the insert, since afterwards the record would collide with its own
            // entry. Example: a unique index without case, built under Turkish, holds "DIN" and
            // "din"; rebuilt under German, the second of them raises here.
            if ((def.Unique() || def.Primary()) && !index->CanInsertRecord(sessionID, buf.data()))
                RaiseDIZ(ec::CheckConstraintsConstraintUniqueViolated,
                         "Constraint unique '%s' violated. Duplicate found.", {def.Name()});
            index->InsertRecord(sessionID, nav.RecordID, buf.data());
        }
    }
}

// Rebuilds each temporary index whose table state differs from the records': with the records at
// 12, an index at 10 is rebuilt and set to 12, one at 12 is left alone. isChanged reports whether
// any was rebuilt.
void TDIZBaseIndexManager::SynchronizeTemporaryIndexes(int32_t sessionID, bool& isChanged)
{
    isChanged = false;
    if (FSynchronizingTemporaryIndexes || !LTable.RecordManager)
        return;
    int32_t state = LTable.RecordManager->TableState();
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TDIZIndexDef* def = FIndexDefs.GetIndexDef(i);
        if (!def->Temporary() || def->TableState() == state)
            continue;
        FSynchronizingTemporaryIndexes = true;
        // While the flag is set, a nested call returns at once instead of starting another
        // rebuild. The guard clears it on a raise too; the definition then keeps its old state,
        // and the next call tries again.
        auto synchronized = rtl::ScopeExit([this] { FSynchronizingTemporaryIndexes = false; });
        TDIZBTreeRecordIndex* index = OpenIndex(def->ObjectID());
        index->RebuildTemporaryIndex(sessionID);
        def->SetRootPageNo(index->RootPageNo());
        def->SetTableState(state);
        isChanged = true;
    }
}

// Field names are compared without case. An open index carries its own copy of the definition, so
// both are changed; FindOpenIndex is used so that no index is opened just for this.
void TDIZBaseIndexManager::RenameField(const std::string& fieldName, const std::string& newFieldName)
{
    std::string wanted = rtl::AnsiLowerCase(fieldName);
    for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
        TDIZIndexDef* def = FIndexDefs.GetIndexDef(i);
        for (int32_t c = 0; c < def->ColumnCount(); ++c)
            if (rtl::AnsiLowerCase(def->GetColumn(c).FieldName) == wanted)
                def->GetColumn(c).FieldName = newFieldName;
        if (TDIZBTreeRecordIndex* open = FindOpenIndex(def->ObjectID()))
            for (int32_t c = 0; c < open->IndexDef().ColumnCount(); ++c)
                if (rtl::AnsiLowerCase(open->IndexDef().GetColumn(c).FieldName) == wanted)
                    open->IndexDef().GetColumn(c).FieldName = newFieldName;
    }
}

// ---------------------------------------------------------------------------

TDIZRecordChange::TDIZRecordChange(TDIZPageManager* pageManager, int32_t sessionID, TDIZBaseRecordManager* records,
                                   bool inTransaction, std::function<void()> onFailedTransaction)
    : LPageManager(pageManager), FSessionID(sessionID), LRecords(records), FInTransaction(inTransaction),
      FOnFailedTransaction(std::move(onFailedTransaction))
{
}

// Null, the main page manager and repeats are skipped, so Run cancels each manager once.
void TDIZRecordChange::AlsoCancel(TDIZPageManager* pageManager)
{
    if (pageManager && pageManager != LPageManager &&
        std::find(FOthers.begin(), FOthers.end(), pageManager) == FOthers.end())
        FOthers.push_back(pageManager);
}

// Success applies nothing: writing the pages out is left to the caller. In a transaction a failure
// only calls the callback, as cancelling here would also discard the transaction's earlier
// changes.
void TDIZRecordChange::Run(const std::function<void()>& change)
{
    // Taken before the change, because cancelling pages does not by itself reset the record
    // manager's counters. If a failed insert moved them from 5 records and state 9 to 6 and 10,
    // they go back to 5 and 9.
    const int64_t count = LRecords ? LRecords->RecordCount() : 0;
    const int32_t state = LRecords ? LRecords->TableState() : 0;
    try {
        change();
    } catch (...) {  // not a guard: cancelling the changes may raise
        if (FInTransaction) {
            if (FOnFailedTransaction)
                FOnFailedTransaction();
        } else {
            LPageManager->CancelChanges(FSessionID);
            for (TDIZPageManager* other : FOthers)
                other->CancelChanges(FSessionID);
            if (LRecords)
                LRecords->RestoreCounters(count, state);
        }
        throw;
    }
}

}  // namespace engine
