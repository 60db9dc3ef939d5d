// The in-memory engine: the built-in database "MEMORY".  Every session of
// it gets the id 0, so all sessions share one view of its tables; object
// ids come from a counter of its own.  Its tables never touch a file: the
// records live in a record manager that grows in steps of slots, the index
// pages in a page store of 4096-byte pages without a page header.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/bits_array.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/key_path.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/record_pages.h"
#include "platform/rtl/streams.h"

namespace engine {

inline constexpr const char* kMemoryDatabaseName = "MEMORY";

class TDIZMemoryDatabaseData : public TDIZDatabaseData {
public:
    TDIZMemoryDatabaseData();
    int32_t GetNewObjectId() override;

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
    // (20097) while a session has uncommitted pages.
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

}  // namespace engine
