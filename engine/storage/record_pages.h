// Record stores of a table.  TDIZBaseRecordManager is the interface every
// engine implements; TDIZDiskRecordManager keeps the records of a disk
// table in fixed-size slots on record pages (page type 10).
//
// Record page data (after the page header, whose ObjectID is the table
// id): a presence bitmap of B = ceil(M / 8) bytes (slot i is bit i mod 8 of
// byte i div 8, set when occupied), then M slots of S bytes (the disk
// record size) from offset B; M = Trunc((PageDataSize - 1) / (S + 1/8)).
// A record's identifier is (page number, slot).  The physical order is the
// page order of the record-page index, then slot order.
//
// Most-updated part after the field manager's counters: TableState Int32,
// RecordCount Int32 (low 32 bits; sign-extended when read).  Metadata: the
// record-page index's root page number, Int32.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/engine_types.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/page_indexes.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"

namespace engine {

// A page taken from the page manager, returned when the guard ends.
class TDIZPageGuard {
public:
    TDIZPageGuard() = default;
    TDIZPageGuard(TDIZPageManager* pm, TDIZPage* page) : LPageManager(pm), LPage(page) {}
    ~TDIZPageGuard() { Release(); }
    TDIZPageGuard(TDIZPageGuard&& other) noexcept : LPageManager(other.LPageManager), LPage(other.LPage)
    {
        other.LPage = nullptr;
    }
    TDIZPageGuard& operator=(TDIZPageGuard&& other) noexcept
    {
        if (this != &other) {
            Release();
            LPageManager = other.LPageManager;
            LPage = other.LPage;
            other.LPage = nullptr;
        }
        return *this;
    }
    TDIZPage* operator->() const { return LPage; }
    TDIZPage* Get() const { return LPage; }
    explicit operator bool() const { return LPage != nullptr; }
    void Release() noexcept
    {
        if (!LPage)
            return;
        try {
            LPageManager->PutPage(LPage);
        } catch (...) {  // swallowed: giving the page back on the way out must not raise
        }
        LPage = nullptr;
    }

private:
    TDIZPageManager* LPageManager = nullptr;
    TDIZPage* LPage = nullptr;
};

// The approximate record number (from 1) of the record in slot of a store
// whose live records spread over slots first .. last: its share of that
// span times the record count, kept within 1 .. recordCount.
int64_t ApproximateRecNo(int64_t slot, int64_t first, int64_t last, int64_t recordCount);

// Slots per record page for a disk record of recordSize bytes.
int32_t MaxRecordsOnPage(int32_t pageDataSize, int32_t recordSize);

class TDIZSmallRecordPage {
public:
    // 20140 "Invalid number of records on page" when the slots do not fit.
    TDIZSmallRecordPage(TDIZPage* page, int32_t recordBufferSize, int32_t maxRecordsOnPage);

    // The lowest free slot (20141 "Cannot add record to page. Page is
    // full").
    void AddRecord(const uint8_t* diskRecord, TDIZPageItemID& recordID);
    bool UpdateRecord(const uint8_t* diskRecord, const TDIZPageItemID& recordID);
    // The slot's bytes are cleared with its bit: a deleted record does not
    // stay readable in the file.
    bool DeleteRecord(const TDIZPageItemID& recordID);
    bool GetRecordBuffer(const TDIZPageItemID& recordID, uint8_t* diskRecord) const;
    // The stored bytes of the record on the page; null for a free slot.
    const uint8_t* StoredRecord(const TDIZPageItemID& recordID) const
    {
        return IsOccupied(recordID.PageItemNo) ? Slot(recordID.PageItemNo) : nullptr;
    }
    bool IsOccupied(int32_t slot) const;
    void GetFirstRecordID(TDIZPageItemID& recordID) const;
    void GetLastRecordID(TDIZPageItemID& recordID) const;
    bool GetNextRecordID(TDIZPageItemID& recordID) const;
    bool GetPriorRecordID(TDIZPageItemID& recordID) const;
    // The recNoOnPage-th occupied slot, from 0 (20146 "Record not found").
    void GetRecordID(int32_t recNoOnPage, TDIZPageItemID& recordID) const;
    int32_t GetRecNoOnPage(const TDIZPageItemID& recordID) const;
    int32_t RecordCount() const;

private:
    // The lowest slot whose bit is clear; -1 for a full page.
    int32_t FirstFreeSlot() const;
    uint8_t* Data() const { return LPage->PageData(); }
    uint8_t* Slot(int32_t i) const { return Data() + FRecordDataOffset + i * FRecordBufferSize; }

    TDIZPage* LPage;
    int32_t FRecordBufferSize;
    int32_t FMaxRecordsOnPage;
    int32_t FRecordDataOffset;
};

// How one call of a walk over the stored records ended.
enum class TDIZStoredWalk {
    Unsupported,  // the store keeps no records in the stored layout
    Ended,  // no record follows the position
    Stopped,  // the visitor asked to stop at the position
    PageDone,  // the records of one page were visited; call again
    Refused,  // the table's shared lock for the page could not be had
};
// Sees one stored record (its bytes in the stored layout of the field
// manager, null flags first) and its identifier; false stops the walk.
using TDIZStoredRecordVisitor = std::function<bool(const uint8_t* stored, const TDIZPageItemID& recordID)>;

class TDIZVariant;

// One record of a cursor's view as a walk over the whole view hands it out
// (TDIZTableData::VisitView): its bytes in the stored layout where the
// tests on the stored record decided it, else copied out in the memory
// layout of a cursor's record buffer; the null flags stand first in both.
// Valid only while the visitor runs.
struct TDIZViewRecord {
    const uint8_t* Data = nullptr;
    bool StoredLayout = false;
    TDIZPageItemID ID;
    const TDIZFieldDefs* FieldDefs = nullptr;  // the table's
    // A field (a number of the table's fields) as a cursor reads it from its
    // record buffer: a null, or a copy of its bytes.  A BLOB field, whose
    // value is read through a stream, raises 20191 as a bad number does.
    void GetFieldValue(int32_t fieldNo, TDIZVariant& value) const;
};
// Sees one record of the view; false stops the walk.
using TDIZViewRecordVisitor = std::function<bool(const TDIZViewRecord& record)>;

class TDIZBaseRecordManager {
public:
    virtual ~TDIZBaseRecordManager() = default;

    int64_t RecordCount() const { return FRecordCount; }
    int32_t TableState() const { return FTableState; }
    int32_t RecordBufferSize() const { return FRecordBufferSize; }
    // Puts back counters saved before a change that failed and whose pages
    // were cancelled.
    void RestoreCounters(int64_t recordCount, int32_t tableState)
    {
        FRecordCount = recordCount;
        FTableState = tableState;
    }

    virtual void Empty(int32_t sessionID) = 0;
    virtual bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TDIZPageItemID& recordID) = 0;
    virtual bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer, const TDIZPageItemID& recordID) = 0;
    virtual bool DeleteRecord(int32_t sessionID, TDIZPageItemID& recordID) = 0;
    virtual void GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& navigationInfo) = 0;
    virtual int CompareRecordID(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2) const = 0;
    virtual int64_t GetApproximateRecNo(int32_t sessionID, const TDIZPageItemID& recordID) = 0;
    // Visits the records of one page in physical order, from the record
    // after (forward) or before position, or with fromEdge from the first
    // or last record, exactly those grmNext / grmPrior steps would reach;
    // position becomes the last record visited.
    virtual TDIZStoredWalk VisitStoredRecords(int32_t /*sessionID*/, bool /*forward*/, bool /*fromEdge*/,
                                              TDIZPageItemID& /*position*/, const TDIZStoredRecordVisitor& /*visit*/)
    {
        return TDIZStoredWalk::Unsupported;
    }
    // Visits one record as it is stored (Stopped), where a grmCurrent read
    // of it would succeed; Ended where it would fail.  With held, a store of
    // pages keeps the page it read in it, and the next visit of a record on
    // that page takes it from there.
    virtual TDIZStoredWalk VisitStoredRecord(int32_t /*sessionID*/, const TDIZPageItemID& /*recordID*/,
                                             const TDIZStoredRecordVisitor& /*visit*/, TDIZPageGuard* /*held*/)
    {
        return TDIZStoredWalk::Unsupported;
    }
    // The stored bytes VisitStoredRecord would hand on for the record when
    // held (kept by a visit before) is its page; null otherwise.
    virtual const uint8_t* HeldStoredRecord(const TDIZPageItemID& /*recordID*/, const TDIZPageGuard& /*held*/) const
    {
        return nullptr;
    }
    // Reads one record as GetRecordBuffer with grmCurrent does (false where
    // that fails); a store of pages keeps the page it read in held, and the
    // next read of a record on that page takes it from there.
    virtual bool ReadRecordKeepingPage(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* memRecordBuffer,
                                       TDIZPageGuard& held);

protected:
    // Every change moves the state on; after the largest value it starts
    // again at 0 (never -1, which a cache holds for "no state").
    void AdvanceTableState() { FTableState = FTableState < INT32_MAX ? FTableState + 1 : 0; }

    int64_t FRecordCount = 0;
    int32_t FTableState = 0;
    int32_t FRecordBufferSize = 0;
};

// What the record store asks of its database beyond the page cache.
class TDIZRecordPageChecks {
public:
    virtual ~TDIZRecordPageChecks() = default;
    // Page checks are off (header errors suppressed, or a file older than
    // version 2.99): any page counts as a record page of the table.
    virtual bool SuppressPageChecks() const = 0;
    // The free-space map marks the page used.
    virtual bool IsPageUsed(int32_t pageNo) = 0;
};

class TDIZDiskRecordManager : public TDIZBaseRecordManager, public TDIZRecordSource {
public:
    // checks may be null: strict page tests, every page counts as used.
    TDIZDiskRecordManager(TDIZPageManager* pageManager, const TDIZBaseFieldManager* fieldManager, int32_t tableID,
                          TDIZRecordPageChecks* checks = nullptr);

    TDIZBTreeRecordPageIndex& RecordPageIndex() { return FRecordPageIndex; }
    int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
    int32_t DiskRecordBufferSize() const { return FDiskRecordBufferSize; }

    // 20174 when not one record fits a page.
    void Init(int32_t recordBufferSize, int32_t diskRecordBufferSize, int32_t fieldCount);
    void LoadMetadata(rtl::TStream& stream);
    void SaveMetadata(rtl::TStream& stream) const;
    void LoadMostUpdated(const uint8_t* buf, int32_t bufSize, int32_t& offset);
    void SaveMostUpdated(uint8_t* buf, int32_t bufSize, int32_t& offset) const;
    // A new, empty record-page index, made as the engine's own session.
    void CreateRecordPageIndex(int32_t sessionID = -2);
    void Delete(int32_t sessionID);
    // Record numbers count from 1 here (recNo1).
    void SetRecNo(int32_t sessionID, int64_t recNo1, TDIZPageItemID& recordID);
    void GetRecNo(int32_t sessionID, const TDIZPageItemID& recordID, int64_t& recNo1);
    // A new index from the table's record pages in the file; the old
    // index's pages are given back first.
    void RebuildRecordPageIndex(int32_t sessionID);
    void ValidateRecordPageIndex(int32_t sessionID);
    // For a repair: besides the count, the index's tree is sound and every
    // page it lists is a used record page of this table holding the listed
    // number of records (the first fault raises its code).
    void ValidateRecordPageIndexPages(int32_t sessionID);

    void Empty(int32_t sessionID) override;
    // Errors pass on to the caller, who cancels the session's changes; the
    // counters change only when the record and its page count are stored.
    bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TDIZPageItemID& recordID) override;
    bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer, const TDIZPageItemID& recordID) override;
    bool DeleteRecord(int32_t sessionID, TDIZPageItemID& recordID) override;
    void GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& navigationInfo) override;
    int CompareRecordID(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2) const override;
    int64_t GetApproximateRecNo(int32_t, const TDIZPageItemID&) override { return FRecordCount / 2; }
    TDIZStoredWalk VisitStoredRecords(int32_t sessionID, bool forward, bool fromEdge, TDIZPageItemID& position,
                                      const TDIZStoredRecordVisitor& visit) override;
    TDIZStoredWalk VisitStoredRecord(int32_t sessionID, const TDIZPageItemID& recordID,
                                     const TDIZStoredRecordVisitor& visit, TDIZPageGuard* held) override;
    const uint8_t* HeldStoredRecord(const TDIZPageItemID& recordID, const TDIZPageGuard& held) const override;

    bool ReadRecordKeepingPage(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* memRecordBuffer,
                               TDIZPageGuard& held) override;

    // The record source of the table's indexes.
    bool ReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* memRecordBuffer) override;

    // The table changed in a way the store does not see itself (a commit,
    // a rollback, a change of another process learnt of, a change begun or
    // ended): the place the last walk crossed to is searched for again.
    void ForgetWalk() { ++FWalkStamp; }

private:
    TDIZPageGuard GetRecordPage(int32_t sessionID, int32_t pageNo);
    // The page of a position, when it still is a record page of the table.
    TDIZPageGuard GetPositionPage(int32_t sessionID, int32_t pageNo);
    // held is (made) the page of recordID, and the record's slot is taken.
    bool HoldRecordPage(int32_t sessionID, const TDIZPageItemID& recordID, TDIZPageGuard& held);
    bool IsTableRecordPage(TDIZPage* page) const;
    TDIZSmallRecordPage Wrap(TDIZPage* page) const
    {
        return TDIZSmallRecordPage(page, FDiskRecordBufferSize, FMaxRecordsOnPage);
    }
    // The nearest listed record page above (forward) or below pageNo.
    bool NeighbourPage(int32_t sessionID, int32_t pageNo, bool forward, int32_t& found);
    bool EdgeRecord(int32_t sessionID, bool last, TDIZPageItemID& recordID);
    void Deliver(TDIZPage* page, const TDIZPageItemID& id, TDIZNavigationInfo& nav);

    TDIZPageManager* LPageManager;
    const TDIZBaseFieldManager* LFieldManager;
    int32_t FTableID;
    TDIZRecordPageChecks* LChecks;
    TDIZBTreeRecordPageIndex FRecordPageIndex;
    int32_t FMaxRecordsOnPage = 0;
    int32_t FDiskRecordBufferSize = 0;
    // What a free slot reads as.
    std::vector<uint8_t> FEmptyRecord;
    // The record-page index's entry of the page a walk last crossed to:
    // the next crossing from that page steps on from it instead of
    // searching the index from its root.  Good only for the session it was
    // found for, while neither the table state nor the walk stamp moved.
    struct TWalkPosition {
        int32_t SessionID = -1;
        int32_t PageNo = -1;
        int32_t TableState = -1;
        uint64_t Stamp = 0;
        TDIZKeyPath Path;
    };
    TWalkPosition FWalk;
    uint64_t FWalkStamp = 1;
};

}  // namespace engine
