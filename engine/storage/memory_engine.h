// The in-memory engine: the built-in database "MEMORY".  Every session of
// it gets the id 0, so all sessions share one view of its tables; object
// ids come from a counter of its own.  Its tables never touch a file: the
// records live in a record manager that grows in steps of slots, the index
// pages in a page store of 4096-byte pages without a page header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/bits_array.h"
#include "engine/base/containers.h"
#include "engine/codec/compressed_blob_stream.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/key_path.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/record_pages.h"
#include "engine/storage/table_object.h"
#include "platform/rtl/streams.h"

namespace engine {

inline constexpr const char* kMemoryDatabaseName = "MEMORY";

class TDIZMemoryTableData;

class TDIZMemoryDatabaseData : public TDIZDatabaseData {
public:
    TDIZMemoryDatabaseData();
    int32_t GetNewObjectId() override;
    // A new table object of that name in the table list (AllocRecordsBy
    // 1000).  30395 "Cannot create table. Table '%s' already exists" when the
    // database holds a table of that name (case-insensitive).
    TDIZMemoryTableData* CreateTableData(const std::string& tableName);

private:
    int32_t FLastObjectID = 0;
};

// Pages of 4096 bytes kept in memory by page number.  A number is handed
// out again once its page was removed; the page then comes back with the
// content it had.  The pages the cache hands out are copies of the stored
// ones, written back when a session's changes are applied, so cancelled
// changes leave the store as it was.
//
// Stream form (little-endian): allocated page count i32, last allocated
// page number i32, growth step i32, page size u16, page header size u16,
// page count i32, the allocation map in its own stream form, then the
// allocated count of page images.
class TDIZMemoryPageManager : public TDIZPageManager {
public:
    static constexpr uint16_t kPageSize = 4096;

    TDIZMemoryPageManager();
    ~TDIZMemoryPageManager() override;

    // Write codes 10362 .. 10368, read codes 10369 .. 10375, one per item
    // in the order above.  Loading replaces the whole store; it refuses
    // while a session has uncommitted pages (20097) or a page is taken
    // (20152).
    void SaveToStream(rtl::TStream& stream) const;
    void LoadFromStream(rtl::TStream& stream);

    int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
    int32_t LastAllocatedPageNo() const { return FLastAllocatedPageNo; }
    bool IsPageAllocated(int32_t pageNo) const;

protected:
    friend class TDIZTemporaryPageManager;

    void InternalAddPage(TDIZPage* page) override;
    void InternalRemovePage(int32_t pageNo) override;
    bool InternalReadPage(TDIZPage* page) override;
    void InternalWritePage(TDIZPage* page) override;

private:
    void FreeStore();
    void GrowDataPtrs(int32_t pageNo);

    TDIZBitsArray FAllocatedPageMap;
    int32_t FAllocatedPageCount = 0;
    int32_t FAllocateBy = 50;
    // -1 while nothing was ever handed out.
    int32_t FLastAllocatedPageNo = -1;
    std::vector<uint8_t*> FDataPtrs;  // engine memory blocks of kPageSize bytes
};

// The records of an in-memory table: slots of the memory record layout in
// blocks of allocRecordsBy slots, with a deletion bitmap (bit set = slot
// deleted).  A record's identifier is (slot, 0).  Slots are handed out in
// increasing order after the last live slot and not reused, except that a
// table that became empty starts again at slot 0; the physical order is
// slot order.
class TDIZMemoryRecordManager : public TDIZBaseRecordManager, public TDIZRecordSource {
public:
    // 10011 "Invalid record size = 0".
    TDIZMemoryRecordManager(int32_t recordBufferSize, int32_t allocRecordsBy);
    ~TDIZMemoryRecordManager() override;
    TDIZMemoryRecordManager(const TDIZMemoryRecordManager&) = delete;
    TDIZMemoryRecordManager& operator=(const TDIZMemoryRecordManager&) = delete;

    void Empty(int32_t sessionID) override;
    bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TDIZPageItemID& recordID) override;
    // False for a slot that holds no live record.
    bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer, const TDIZPageItemID& recordID) override;
    // A deleted last slot moves the caller's identifier to the new last
    // slot.
    bool DeleteRecord(int32_t sessionID, TDIZPageItemID& recordID) override;
    void GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& navigationInfo) override;
    int CompareRecordID(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2) const override;
    // The slot's place between the first and the last live slot, scaled to
    // the record count (1 .. RecordCount); -1 outside.
    int64_t GetApproximateRecNo(int32_t sessionID, const TDIZPageItemID& recordID) override;

    bool ReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* memRecordBuffer) override;

    // Record numbers count live slots from 1.  -1: no such record number /
    // the slot lies beyond the allocated slots.
    int32_t GetRecordIDByRecNo(int64_t recNo) const;
    int64_t GetRecNoByRecordID(int32_t slot) const;

    // The stored record of a live slot, or null.
    const uint8_t* StoredRecord(int32_t slot) const;
    bool IsLive(int32_t slot) const;

    int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
    int32_t AllocRecordsBy() const { return FAllocRecordsBy; }
    int32_t FirstRecordID() const { return FFirstRecordID; }
    int32_t LastRecordID() const { return FLastRecordID; }
    bool NoRecordsDeleted() const { return FNoRecordsDeleted; }

private:
    uint8_t* Slot(int32_t slot) const;
    bool IsDeleted(int32_t slot) const { return (FDeleteFlags[size_t(slot) / 8] >> (slot % 8)) & 1; }
    void SetDeleted(int32_t slot, bool deleted);
    void Grow();

    std::vector<uint8_t*> FBlocks;  // engine memory blocks of FAllocRecordsBy slots
    std::vector<uint8_t> FDeleteFlags;
    int32_t FAllocatedRecordCount = 0;
    int32_t FAllocRecordsBy;
    int32_t FFirstRecordID = 0;
    int32_t FLastRecordID = 0;
    uint8_t FBitsTable[256];
    bool FNoRecordsDeleted = true;
};

// A BLOB value opened for reading or writing: the compressed BLOB stream
// over the work stream that holds its stored bytes.
struct TDIZOpenedBlob {
    std::unique_ptr<TDIZStream> WorkStream;
    std::unique_ptr<TDIZCompressedBLOBStream> Blob;
};

// What the in-memory and the temporary tables have in common: tables that
// live only in this process, with their pages in a page store of their
// own.  Their changes are applied to the store at once, also inside a
// transaction: the records never wait for a commit, so the indexes must
// not either, or a rollback would leave records the indexes do not know.
// A record change that fails leaves the table as it was.
class TDIZVolatileTableData : public TDIZTableData {
public:
    ~TDIZVolatileTableData() override;

    // Field, index, constraint and record managers, and the indexes, built
    // as the engine's session.  Without fields: the engine's "no fields"
    // code; constraints other than primary key, unique, not null and check:
    // its "Not implemented yet" code.
    void CreateTable(const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                     const TDIZConstraintDefs& constraintDefs);
    void OpenTable(const void* cursor) { RegisterCursor(cursor); }
    void CloseTable(const void* cursor) { UnregisterCursor(cursor); }
    // The table stays when its last user closes it: it lives until it is
    // deleted or its database object goes.
    void OpenTable(const void* cursor, int32_t sessionID, bool exclusive) override;
    void CloseTable(const void* cursor, int32_t sessionID, bool exclusive) override;
    // 20017 "Cannot delete table '%s'. Table is open by another dataset"
    // while anybody else has it open; otherwise frees the object.
    void DeleteTable(const void* cursor);
    // The page store follows every change at once, also inside a
    // transaction or batch (see above): applied and cancelled whatever the
    // work's mode.
    void ApplyChanges(const TDIZTableWork& work) override;
    void CancelChanges(const TDIZTableWork& work) override;
    // Raises what DeleteTable would raise, changing nothing.
    void CheckDeleteAllowed(const void* cursor) const;
    // 10150 "Cannot rename table '%s'. Table is open by another dataset"
    // while anybody has it open.
    void RenameTable(const std::string& newTableName);
    // The records, their BLOB values and the indexes' entries; the
    // autoincrement counters start again.
    virtual void EmptyTable();
    // The new index's object id.  A unique or primary index becomes a
    // constraint unless it or its user (temporaryUser) is temporary.
    int32_t AddIndex(const TDIZIndexDef& indexDef, int32_t sessionID, bool temporaryUser = false);
    void DeleteIndex(int32_t indexID, int32_t sessionID);
    int32_t AddIndex(const TDIZIndexDef& indexDef, const TDIZTableWork& work, bool temporaryUser) override
    {
        return AddIndex(indexDef, work.SessionID, temporaryUser);
    }
    void DeleteIndex(int32_t indexID, const TDIZTableWork& work, bool) override
    {
        DeleteIndex(indexID, work.SessionID);
    }

    // Records (memory layout).  False: refused, nothing changed.
    virtual bool InsertRecord(int32_t sessionID, const uint8_t* recordBuffer, TDIZPageItemID& recordID);
    virtual bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer, const TDIZPageItemID& recordID);
    virtual bool DeleteRecord(int32_t sessionID, const TDIZPageItemID& recordID);
    bool InsertRecord(const TDIZTableWork& work, uint8_t* recordBuffer, TDIZPageItemID& recordID) override
    {
        return InsertRecord(work.SessionID, static_cast<const uint8_t*>(recordBuffer), recordID);
    }
    bool UpdateRecord(const TDIZTableWork& work, uint8_t* recordBuffer, const TDIZPageItemID& recordID) override
    {
        return UpdateRecord(work.SessionID, static_cast<const uint8_t*>(recordBuffer), recordID);
    }
    bool DeleteRecord(const TDIZTableWork& work, const TDIZPageItemID& recordID) override
    {
        return DeleteRecord(work.SessionID, recordID);
    }
    // In index order when nav.IndexID is set, else in physical order.
    void GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav, TDIZIndexPositionCache* cache = nullptr) override;
    bool ReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* recordBuffer) override;
    int64_t GetRecordCount();
    int64_t GetRecordCount(int32_t) override { return GetRecordCount(); }
    int64_t LastAutoincValue(int32_t fieldNo, const TDIZAutoincSession& session) const;

    // An opened value of a BLOB field of recordBuffer (null: none): empty
    // for bomWrite and for a null field.  The field's block size must not be
    // 0 (10420 "Stream block size = 0 is not allowed").
    virtual TDIZOpenedBlob OpenBlob(const uint8_t* recordBuffer, int32_t fieldNo, TDIZBLOBOpenMode openMode,
                                    bool toInsert) = 0;
    // A changed value into the field of recordBuffer; nothing unless
    // modified.  An empty value makes the field null.
    virtual void WriteBLOBFieldToRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo, TDIZCompressedBLOBStream& blob,
                                              bool modified) = 0;
    virtual void ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo) {}
    // The stored bytes of a BLOB field as they are kept (compressed), for
    // copies between tables without recompression.  A null field gives a
    // zero descriptor and no bytes.
    virtual void GetDirectBlobData(const uint8_t* recordBuffer, int32_t fieldNo,
                                   TDIZPartialTemporaryBLOBDescriptor& descriptor, std::vector<uint8_t>& data) = 0;
    virtual void SetDirectBlobData(uint8_t* recordBuffer, int32_t fieldNo,
                                   const TDIZPartialTemporaryBLOBDescriptor& descriptor,
                                   const std::vector<uint8_t>& data) = 0;

    TDIZPageManager* OwnPageManager() const { return FPageManager.get(); }
    bool DisableTempFiles() const { return FDisableTempFiles; }
    bool HasBlobFields() const { return FHasBlobFields; }

protected:
    struct Codes {
        int NoFields;
        int NotImplemented;
    };
    TDIZVolatileTableData(TDIZDatabaseData* databaseData, std::string tableName, Codes codes);

    virtual std::unique_ptr<TDIZPageManager> NewPageManager() = 0;
    virtual std::unique_ptr<TDIZBaseRecordManager> NewRecordManager(int32_t recordBufferSize) = 0;
    virtual TDIZRecordSource* RecordSource() const = 0;
    // The table's BLOB values follow the stored records: a record stored
    // over old (null for a new record), a record removed.
    virtual void OnRecordStored(const uint8_t* oldRecord, const uint8_t* newRecord) {}
    virtual void OnRecordRemoved(const uint8_t* record) {}
    virtual void FreeAllBlobs() {}
    // Takes back the record just added (a change that failed after it).
    virtual void UndoAdd(int32_t sessionID, const TDIZPageItemID& recordID) = 0;

    const TDIZFieldDef& BlobFieldDef(int32_t fieldNo) const;
    void Apply(int32_t sessionID) { LPageManager->ApplyChanges(sessionID); }

    std::unique_ptr<TDIZPageManager> FPageManager;
    bool FDisableTempFiles = true;
    bool FHasBlobFields = false;

private:
    void FreeTableManagers();
    Codes FCodes;
};

// A table of "MEMORY".  A BLOB field's first 4 bytes hold the handle of a
// block of the table (0: none): block count Int32, uncompressed size Int64,
// then the compressed BLOB stream's bytes.  A block belongs to the stored
// record that refers to it; a value written into an edit buffer gets a
// block of its own, and the record's old block is freed only when the
// changed record is stored, so a cancelled edit leaves the stored value as
// it was.
class TDIZMemoryTableData : public TDIZVolatileTableData {
public:
    TDIZMemoryTableData(TDIZMemoryDatabaseData* databaseData, std::string tableName, int32_t allocRecordsBy = 1000);
    ~TDIZMemoryTableData() override;

    TDIZMemoryRecordManager* MemoryRecordManager() const;
    // Record bitmaps: one bit per slot up to the last live one.
    int64_t GetBitmapSize() const;
    int64_t GetBitmapSize(int32_t) override { return GetBitmapSize(); }
    int64_t RecordIDToBitNo(const TDIZPageItemID& recordID) const override { return recordID.PageNo; }
    TDIZPageItemID BitNoToRecordID(int64_t bitNo) const override { return {int32_t(bitNo), 0}; }
    // RecNo counts from 1; a number outside 1 .. record count answers false.
    bool SetRecNo(int64_t recNo, TDIZPageItemID& recordID) const;
    int64_t GetRecNo(const TDIZPageItemID& recordID) const;
    // A number outside 1 .. record count leaves recordID as it was.
    void InternalSetRecNo(int32_t, int64_t recNo1, TDIZPageItemID& recordID) override { SetRecNo(recNo1, recordID); }
    int64_t InternalGetRecNo(int32_t, const TDIZPageItemID& recordID) override { return GetRecNo(recordID); }

    TDIZOpenedBlob OpenBlob(const uint8_t* recordBuffer, int32_t fieldNo, TDIZBLOBOpenMode openMode,
                            bool toInsert) override;
    void WriteBLOBFieldToRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo, TDIZCompressedBLOBStream& blob,
                                      bool modified) override;
    void ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo) override;
    void GetDirectBlobData(const uint8_t* recordBuffer, int32_t fieldNo, TDIZPartialTemporaryBLOBDescriptor& descriptor,
                           std::vector<uint8_t>& data) override;
    void SetDirectBlobData(uint8_t* recordBuffer, int32_t fieldNo, const TDIZPartialTemporaryBLOBDescriptor& descriptor,
                           const std::vector<uint8_t>& data) override;
    int32_t LiveBlobCount() const { return int32_t(FBlobs.size()); }

protected:
    std::unique_ptr<TDIZPageManager> NewPageManager() override;
    std::unique_ptr<TDIZBaseRecordManager> NewRecordManager(int32_t recordBufferSize) override;
    TDIZRecordSource* RecordSource() const override;
    void OnRecordStored(const uint8_t* oldRecord, const uint8_t* newRecord) override;
    void OnRecordRemoved(const uint8_t* record) override;
    void FreeAllBlobs() override;
    void UndoAdd(int32_t sessionID, const TDIZPageItemID& recordID) override;

private:
    struct Block {
        int32_t NumBlocks = 0;
        int64_t UncompressedSize = 0;
        std::vector<uint8_t> Data;
        bool Stored = false;  // a stored record refers to it
    };
    uint32_t Handle(const uint8_t* recordBuffer, int32_t fieldNo) const;
    void SetHandle(uint8_t* recordBuffer, int32_t fieldNo, uint32_t handle) const;
    uint32_t NewBlock(Block block);
    void FreeIfUnstored(uint32_t handle);

    int32_t FAllocRecordsBy;
    std::unordered_map<uint32_t, Block> FBlobs;
    uint32_t FLastHandle = 0;
};

}  // namespace engine
