// The index manager of a table object: the table's index definitions,
// permanent and temporary, the open index objects, and the upkeep of every
// index on every change of a record.
//
// A record change touches the record page and every index.  It is all or
// nothing: TDIZRecordChange cancels the session's pages when any step
// fails outside a transaction (where the session holds no other
// uncommitted change) and puts the in-memory counters back; inside a
// transaction it reports the failure so that the transaction is marked
// failed and its commit refuses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/metadata.h"
#include "engine/storage/btree_record_index.h"
#include "engine/storage/record_pages.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

namespace engine {

class TDIZBaseIndexManager {
public:
    // table.PageManager holds permanent indexes, temporaryPageManager the
    // temporary ones (the table's own one when null); newObjectId hands
    // out object ids for new definitions.
    TDIZBaseIndexManager(const TDIZIndexTable& table, TDIZPageManager* temporaryPageManager,
                         std::function<int32_t()> newObjectId);
    virtual ~TDIZBaseIndexManager();

    TDIZIndexDefs& IndexDefs() { return FIndexDefs; }
    const TDIZIndexTable& Table() const { return LTable; }

    virtual void LoadMetadata(rtl::TStream& stream);
    // LoadMetadata from definitions read before (copied).
    void LoadMetadata(const TDIZIndexDefs& indexDefs);
    virtual void SaveMetadata(rtl::TStream& stream) const;
    virtual void CreateIndexDefs(const TDIZIndexDefs& indexDefs);

    TDIZPageManager* GetPageManager(const TDIZIndexDef& def) const;

    int32_t FindIndex(const rtl::TStrings& fieldNames, const rtl::TStrings& ascDesc, const rtl::TStrings& caseSens,
                      int32_t sessionID) const;
    bool IsIndexExists(const rtl::TStrings& fieldNames, const rtl::TStrings& ascDesc, const rtl::TStrings& caseSens,
                       int32_t sessionID) const
    {
        return FindIndex(fieldNames, ascDesc, caseSens, sessionID) != -1;
    }
    int32_t CreateTemporaryIndex(int32_t sessionID, const rtl::TStrings& fieldNames, const rtl::TStrings& ascDesc,
                                 const rtl::TStrings& caseSens);
    int32_t FindOrCreateIndex(int32_t sessionID, const rtl::TStrings& fieldNames, const rtl::TStrings& ascDesc,
                              const rtl::TStrings& caseSens, bool& isCreated);
    // Builds the tree of every held definition (a table just created).
    void CreateIndexesByIndexDefs(int32_t sessionID);
    // A new object id, a held copy, the built and filled tree; a failure
    // leaves no definition behind.
    int32_t CreateIndex(int32_t sessionID, const TDIZIndexDef& indexDef);

    TDIZBTreeRecordIndex* FindOpenIndex(int32_t indexID) const;
    // 20018 "Index not found".
    TDIZBTreeRecordIndex* OpenIndex(int32_t indexID);
    void CloseIndex(int32_t indexID);
    // Drops the insert places the unique checks of a post kept (see
    // TDIZBTreeRecordIndex::CanInsertRecord) once the post is over.
    void ForgetInsertPositions()
    {
        for (const auto& index : FOpenIndexList)
            index->ForgetInsertPosition();
    }
    void DropIndex(int32_t sessionID, int32_t indexID);
    void DropAllIndexes(int32_t sessionID);
    // The temporary indexes made by the session; ownerSessionID -1 drops
    // those of every session.
    void DropTemporaryIndexes(int32_t sessionID, int32_t ownerSessionID = -1);
    void EmptyIndex(int32_t sessionID, int32_t indexID);
    void EmptyAllIndexes(int32_t sessionID);

    void GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav, TDIZIndexPositionCache* cache, int32_t tableState);

    // The record as stored (recordBuffer) enters, changes in or leaves
    // every index.  DeleteRecord reads the stored values first; a record
    // already gone changes nothing.  DeleteReadRecord is the same for a
    // caller that has just read the stored record into stored itself.
    void InsertRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* recordBuffer);
    void UpdateRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* oldRecordBuffer,
                      const uint8_t* newRecordBuffer, bool beforeNewRecordIsStored);
    void DeleteRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* currentRecordBuffer);
    void DeleteReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* stored);

    // Builds every persistent index again over the table's records, in
    // physical order, in the order of the runtime's collation: each old
    // tree gives its pages back, each definition gets its new root.  A
    // unique or primary index that would then hold a key twice raises
    // 30320 "Constraint unique '%s' violated. Duplicate found." (the caller
    // drops the session's pages).  Temporary indexes are left alone.
    // keepUnsoundTrees (a repair): an old tree that fails its integrity
    // check keeps its pages instead of being walked and freed.
    void RebuildIndexes(int32_t sessionID, bool keepUnsoundTrees = false);
    // Rebuilds temporary indexes that no longer reflect the table.
    void SynchronizeTemporaryIndexes(int32_t sessionID, bool& isChanged);
    void RenameField(const std::string& fieldName, const std::string& newFieldName);

private:
    void CreateIndexStructure(int32_t sessionID, TDIZIndexDef& def);
    TDIZIndexTable TableFor(const TDIZIndexDef& def) const;
    void DeleteDefinition(int32_t indexID);

    TDIZIndexTable LTable;
    TDIZPageManager* LTemporaryPageManager;
    std::function<int32_t()> FNewObjectId;
    TDIZIndexDefs FIndexDefs;
    std::vector<std::unique_ptr<TDIZBTreeRecordIndex>> FOpenIndexList;
    bool FSynchronizingTemporaryIndexes = false;
};

// One record change of a table as a unit.
class TDIZRecordChange {
public:
    // inTransaction: the session has a transaction open; onFailedTransaction
    // is then told of a failure (the transaction's commit must refuse).
    TDIZRecordChange(TDIZPageManager* pageManager, int32_t sessionID, TDIZBaseRecordManager* records,
                     bool inTransaction, std::function<void()> onFailedTransaction = {});
    // A further page manager the change writes to (the one of temporary
    // indexes); cancelled with the table's.
    void AlsoCancel(TDIZPageManager* pageManager);
    // Runs change; on any error the change is undone as far as the state
    // allows and the error passes on.
    void Run(const std::function<void()>& change);

private:
    TDIZPageManager* LPageManager;
    int32_t FSessionID;
    TDIZBaseRecordManager* LRecords;
    bool FInTransaction;
    std::function<void()> FOnFailedTransaction;
    std::vector<TDIZPageManager*> FOthers;
};

}  // namespace engine
