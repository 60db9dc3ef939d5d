/*
 * Keeps a table's index pages, records and BLOB values in process memory and keeps the three in
 * step. Pages live in numbered blocks of the page manager, while records sit in fixed-size slots
 * and BLOB bytes in a map keyed by handle, both outside the page store. CreateTable builds the
 * managers the record operations need. An insert, update or delete then changes record and
 * indexes, applies the session's pages, and settles the BLOB blocks last; an exception cancels the
 * pages instead. The insert, update, delete and BLOB calls hold the database mutex.
 */
#include "engine/storage/memory_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/data_types.h"
#include "engine/base/error_codes.h"
#include "engine/base/memory_manager.h"
#include "engine/codec/engine_streams.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

namespace {

// The value goes out as its raw bytes in the machine's byte order, so T alone sets the width on
// the stream. SaveToStream names T at each call, and LoadFromStream has to read the same types in
// the same order.
template <typename T> void WriteValue(rtl::TStream& stream, T value, int32_t code)
{
    WriteStreamBuffer(&value, sizeof value, stream, code);
}

// Counterpart of WriteValue: T has to be the type the value was written with, or the reads after
// it start at the wrong byte.
template <typename T> T ReadValue(rtl::TStream& stream, int32_t code)
{
    T value {};
    ReadStreamBuffer(&value, sizeof value, stream, code);
    return value;
}

}  // namespace

// --- TDIZMemoryDatabaseData ------------------------------------------------------

TDIZMemoryDatabaseData::TDIZMemoryDatabaseData() : TDIZDatabaseData(kMemoryDatabaseName) {}

// Ids come from one counter raised under the lock, so two threads do not get the same number.
// CreateTable uses it for indexes and constraints alike.
int32_t TDIZMemoryDatabaseData::GetNewObjectId()
{
    std::lock_guard guard(FCSect);
    FLastObjectID = rtl::CheckedAdd(FLastObjectID, int32_t(1));
    return FLastObjectID;
}

// The result is a bare heap object without managers; CreateTable has to be called on it before
// records can be stored. Its life ends in DeleteTable, which deletes the object itself. The 1000
// is the number of record slots added each time the table grows.
TDIZMemoryTableData* TDIZMemoryDatabaseData::CreateTableData(const std::string& tableName)
{
    std::lock_guard guard(FCSect);
    if (FindTableData(tableName))
        RaiseDIZ(ec::CreateTableCannotCreateTable, "Cannot create table. Table '%s' already exists", {tableName});
    return new TDIZMemoryTableData(this, tableName, 1000);
}

// --- TDIZMemoryPageManager ---------------------------------------------------------

TDIZMemoryPageManager::TDIZMemoryPageManager()
{
    FPageSize = kPageSize;
    FPageHeaderSize = 0;
    FPageDataSize = kPageSize;
}

TDIZMemoryPageManager::~TDIZMemoryPageManager()
{
    FreeStore();
}

// Frees the blocks and empties the map, but leaves the page counters alone; LoadFromStream sets
// them again right after calling this.
void TDIZMemoryPageManager::FreeStore()
{
    for (uint8_t*& p : FDataPtrs)
        FreeEngineBlock(p);
    FDataPtrs.clear();
    FAllocatedPageMap.SetSize(0);
}

// The range test comes first so that GetBit is only asked about numbers the map covers. The read,
// write and remove paths use this as their gate, which also means a page number that passes has a
// block in FDataPtrs.
bool TDIZMemoryPageManager::IsPageAllocated(int32_t pageNo) const
{
    return pageNo >= 0 && pageNo < FAllocatedPageMap.Size() && FAllocatedPageMap.GetBit(pageNo);
}

// Grows in steps of FAllocateBy, or further if the page number demands it. With 10 blocks,
// FAllocateBy 8 and page 10, wanted is max(11, 18) = 18; page 30 would make it 31.
void TDIZMemoryPageManager::GrowDataPtrs(int32_t pageNo)
{
    if (size_t(pageNo) < FDataPtrs.size())
        return;
    size_t wanted = std::max(size_t(pageNo) + 1, FDataPtrs.size() + size_t(FAllocateBy));
    // Reserving first keeps push_back from reallocating, so it cannot throw after AllocMem has
    // returned a block that nothing else holds yet.
    FDataPtrs.reserve(wanted);
    while (FDataPtrs.size() < wanted)
        FDataPtrs.push_back(static_cast<uint8_t*>(StartedEngineMemoryManager().AllocMem(kPageSize)));
}

// Copies the block into the page's own buffer; later changes to that buffer reach the store only
// through InternalWritePage. The page gets its number last, after the steps that can raise.
void TDIZMemoryPageManager::InternalAddPage(TDIZPage* page)
{
    int32_t pageNo = -1;
    // A free number inside the map is taken first; only a full map leads to a new number at the
    // end. With last page 9, map size 10 and FAllocateBy 8, the new page is 10 and the map grows
    // to max(18, 11) = 18 bits.
    if (!FAllocatedPageMap.FindBit(false, pageNo)) {
        pageNo = rtl::CheckedAdd(FLastAllocatedPageNo, int32_t(1));
        if (pageNo >= FAllocatedPageMap.Size()) {
            int32_t size = rtl::CheckedAdd(FAllocatedPageMap.Size(), FAllocateBy);
            FAllocatedPageMap.SetSize(std::max(size, pageNo + 1));
        }
    }
    if (FAllocatedPageMap.GetBit(pageNo))
        RaiseDIZ(ec::InternalAddPageAllocationNotReleased, "Page allocation not released");
    GrowDataPtrs(pageNo);
    page->AllocPageBuffer();
    std::memcpy(page->PageBufferPtr(), FDataPtrs[size_t(pageNo)], kPageSize);
    FAllocatedPageMap.SetBit(pageNo, true);
    // This is the size of the map, free pages included, and not the number of pages in use, which
    // FPageCount holds. SaveToStream relies on that, since it writes one block for each bit of the
    // map.
    FAllocatedPageCount = FAllocatedPageMap.Size();
    FLastAllocatedPageNo = std::max(FLastAllocatedPageNo, pageNo);
    ++FPageCount;
    page->PageNo = pageNo;
}

void TDIZMemoryPageManager::InternalRemovePage(int32_t pageNo)
{
    if (!IsPageAllocated(pageNo))
        return;
    // Only the bit is cleared. The block stays in FDataPtrs, so the number can be handed out again
    // without a new allocation and the blocks of other pages keep their index.
    FAllocatedPageMap.SetBit(pageNo, false);
    --FPageCount;
}

bool TDIZMemoryPageManager::InternalReadPage(TDIZPage* page)
{
    if (!IsPageAllocated(page->PageNo))
        RaiseDIZ(ec::MemoryPageManagerInternalReadPageAllocationNotReleased, "Page allocation not released");
    // A page that has no buffer, or one it does not own, first gets its own; copying into a buffer
    // owned elsewhere would change the page for its other users.
    if (!page->PageBufferPtr() || !page->OwnBuffer)
        page->AllocPageBuffer();
    std::memcpy(page->PageBufferPtr(), FDataPtrs[size_t(page->PageNo)], kPageSize);
    return true;
}

void TDIZMemoryPageManager::InternalWritePage(TDIZPage* page)
{
    if (!IsPageAllocated(page->PageNo))
        RaiseDIZ(ec::MemoryPageManagerInternalWritePageAllocationNotReleased, "Page allocation not released");
    std::memcpy(FDataPtrs[size_t(page->PageNo)], page->PageBufferPtr(), kPageSize);
}

// Layout: a header of 20 bytes (three 4-byte values, two of 2 bytes, one of 4), then the
// allocation map, then the page blocks in page order. LoadFromStream depends on this order.
void TDIZMemoryPageManager::SaveToStream(rtl::TStream& stream) const
{
    WriteValue<int32_t>(stream, FAllocatedPageCount, ec::MemoryPageManagerSaveToStreamWriteStream);
    WriteValue<int32_t>(stream, FLastAllocatedPageNo, ec::MemoryPageManagerSaveToStreamWriteStream2);
    WriteValue<int32_t>(stream, FAllocateBy, ec::MemoryPageManagerSaveToStreamWriteStream3);
    WriteValue<uint16_t>(stream, FPageSize, ec::MemoryPageManagerSaveToStreamWriteStream4);
    WriteValue<uint16_t>(stream, FPageHeaderSize, ec::MemoryPageManagerSaveToStreamWriteStream5);
    WriteValue<int32_t>(stream, FPageCount, ec::MemoryPageManagerSaveToStreamWriteStream6);
    FAllocatedPageMap.SaveToStream(stream);
    static const uint8_t zero[kPageSize] = {};
    // Free pages are written too, so that the block at position i is always page i. The map can
    // cover numbers that have no block yet, and those go out as zeros.
    for (int32_t i = 0; i < FAllocatedPageCount; ++i) {
        const uint8_t* p = size_t(i) < FDataPtrs.size() ? FDataPtrs[size_t(i)] : zero;
        WriteStreamBuffer(p, kPageSize, stream, ec::SaveToStreamWriteP);
    }
}

// Replaces the whole store. It refuses to start while a session has uncommitted pages or holds a
// shared page, because the cached pages are deleted further down and a holder would be left with a
// dangling pointer.
void TDIZMemoryPageManager::LoadFromStream(rtl::TStream& stream)
{
    CheckNoUncommittedPages();
    FSharedPages.ForEachPage([](TDIZPage* p) {
        if (p->UseCount > 0)
            RaiseDIZ(ec::LoadFromStreamSomeSessionPages, "Some session pages not released");
    });
    auto allocated = ReadValue<int32_t>(stream, ec::LoadFromStreamReadAllocated);
    auto last = ReadValue<int32_t>(stream, ec::LoadFromStreamReadLast);
    auto allocateBy = ReadValue<int32_t>(stream, ec::LoadFromStreamReadAllocateBy);
    auto pageSize = ReadValue<uint16_t>(stream, ec::LoadFromStreamReadPageSize);
    auto headerSize = ReadValue<uint16_t>(stream, ec::LoadFromStreamReadHeaderSize);
    auto pageCount = ReadValue<int32_t>(stream, ec::LoadFromStreamReadPageCount);
    // Everything that sizes memory is checked against the stream first.
    int64_t rest = stream.Size() - stream.Position();
    // The last page must lie below the allocated count: with 4 allocated, 3 passes and 4 is
    // rejected. With none allocated, -1 and 0 both pass. The product is taken in 64 bits so that a
    // large count cannot overflow before it is compared with the bytes left.
    if (allocated < 0 || last < -1 || last >= std::max(allocated, 1) || allocateBy < 1 || pageSize != kPageSize ||
        headerSize != 0 || pageCount < 0 || pageCount > allocated || int64_t(allocated) * kPageSize > rest)
        RaiseDIZ(ec::LoadFromStreamInvalidPageStore, "Invalid page store in stream");
    TDIZBitsArray map;
    map.LoadFromStream(stream);
    // The map carries its own size and bits, so both are held against the header. If they
    // disagreed, a page could be marked allocated without a block behind it, or FPageCount would
    // drift from the bits.
    if (map.Size() != allocated || map.NonZeroBitCount() != pageCount)
        RaiseDIZ(ec::LoadFromStreamInvalidPageStore, "Invalid page store in stream");
    // The new blocks are gathered here, and the guard frees them if a read fails halfway. The
    // current store has not been touched up to this point.
    std::vector<uint8_t*> pages;
    auto freePages = rtl::ScopeExit([&pages] {
        for (uint8_t*& p : pages)
            FreeEngineBlock(p);
    });
    for (int32_t i = 0; i < allocated; ++i) {
        pages.push_back(static_cast<uint8_t*>(StartedEngineMemoryManager().AllocMem(kPageSize)));
        ReadStreamBuffer(pages.back(), kPageSize, stream, ec::LoadFromStreamInvalidPageStore);
    }
    // The stream has been read in full and has passed the checks, so the old store can go now. An
    // exception before this line leaves the current pages in place.
    freePages.Dismiss();
    FreeStore();
    // Cached copies belong to the store that was replaced.
    FSharedPages.ForEachPage([](TDIZPage* p) { delete p; });
    FSharedPages.Clear();
    FDataPtrs = std::move(pages);
    FAllocatedPageMap.SetSize(allocated);
    for (int32_t i = 0; i < allocated; ++i)
        FAllocatedPageMap.SetBit(i, map.GetBit(i));
    FAllocatedPageCount = allocated;
    FLastAllocatedPageNo = last;
    FAllocateBy = allocateBy;
    FPageCount = pageCount;
}

// --- TDIZMemoryRecordManager -------------------------------------------------------

TDIZMemoryRecordManager::TDIZMemoryRecordManager(int32_t recordBufferSize, int32_t allocRecordsBy)
    : FAllocRecordsBy(std::max(allocRecordsBy, 1))
{
    if (recordBufferSize <= 0)
        RaiseDIZ(ec::MemoryRecordManagerInvalidRecordSize, "Invalid record size = %d", {int64_t(recordBufferSize)});
    FRecordBufferSize = recordBufferSize;
    // For each possible flag byte the table holds its number of zero bits, which is the number of
    // live slots among eight, as a set bit means deleted. For 0xF8 the three low bits are zero, so
    // the entry is 3. The record number methods use it to skip eight slots at a time.
    for (int b = 0; b < 256; ++b) {
        int zeros = 0;
        for (int bit = 0; bit < 8; ++bit)
            zeros += ((b >> bit) & 1) == 0;
        FBitsTable[b] = uint8_t(zeros);
    }
}

TDIZMemoryRecordManager::~TDIZMemoryRecordManager()
{
    Empty(-2);
}

// Slots are numbered through all blocks: with 1000 records to a block, slot 2345 is record 345 of
// block 2. There is no range check, so callers must pass a slot below FAllocatedRecordCount.
uint8_t* TDIZMemoryRecordManager::Slot(int32_t slot) const
{
    return FBlocks[size_t(slot / FAllocRecordsBy)] + size_t(slot % FAllocRecordsBy) * size_t(FRecordBufferSize);
}

void TDIZMemoryRecordManager::SetDeleted(int32_t slot, bool deleted)
{
    uint8_t mask = uint8_t(1u << (slot % 8));
    if (deleted)
        FDeleteFlags[size_t(slot) / 8] |= mask;
    else
        FDeleteFlags[size_t(slot) / 8] &= uint8_t(~mask);
}

bool TDIZMemoryRecordManager::IsLive(int32_t slot) const
{
    // The count is tested first because an empty manager has both bounds at 0, and slot 0 would
    // otherwise fall within them. The bounds also keep IsDeleted away from slots that have no
    // flag.
    return FRecordCount > 0 && slot >= FFirstRecordID && slot <= FLastRecordID && !IsDeleted(slot);
}

// The pointer leads straight into the block. Adding records does not move it, because Grow appends
// blocks and never resizes one, but Empty frees the memory behind it.
const uint8_t* TDIZMemoryRecordManager::StoredRecord(int32_t slot) const
{
    return IsLive(slot) ? Slot(slot) : nullptr;
}

// Adds one block of slots. FAllocatedRecordCount is raised only at the end, so after a failure the
// manager still works with its former slots.
void TDIZMemoryRecordManager::Grow()
{
    int32_t grown = rtl::CheckedAdd(FAllocatedRecordCount, FAllocRecordsBy);
    auto* block =
        static_cast<uint8_t*>(StartedEngineMemoryManager().AllocMem(int64_t(FAllocRecordsBy) * FRecordBufferSize));
    // Covers a throw from push_back as well as from the resize of the flags. The block is taken
    // off FBlocks only if it got there, and is freed in both cases.
    auto dropBlock = rtl::ScopeExit([this, &block] {
        if (!FBlocks.empty() && FBlocks.back() == block)
            FBlocks.pop_back();
        FreeEngineBlock(block);
    });
    FBlocks.push_back(block);
    // Slots not handed out yet count as deleted, so that counting the
    // live slots never needs to know where the last one is.
    FDeleteFlags.resize(size_t(TDIZBitsArray::ByteCount(grown)), 0xFF);
    for (int32_t s = FAllocatedRecordCount; s < grown; ++s)
        SetDeleted(s, true);
    dropBlock.Dismiss();
    FAllocatedRecordCount = grown;
}

void TDIZMemoryRecordManager::Empty(int32_t)
{
    for (uint8_t*& b : FBlocks)
        FreeEngineBlock(b);
    FBlocks.clear();
    FDeleteFlags.clear();
    FAllocatedRecordCount = 0;
    FRecordCount = 0;
    FFirstRecordID = 0;
    FLastRecordID = 0;
    // Emptying is a change: views built for the records (filter bitmaps,
    // positions) must not be taken as current.
    AdvanceTableState();
}

// A new record goes behind the last live one, so gaps in the middle are not refilled. With slots 0
// to 4 live, deleting 2 makes the next record 5; deleting 4 instead moves the last slot back to 3,
// and 4 is used again. Slot numbers therefore keep the order of insertion.
bool TDIZMemoryRecordManager::AddRecord(int32_t, const uint8_t* recordBuffer, TDIZPageItemID& recordID)
{
    try {
        int32_t slot = FRecordCount > 0 ? rtl::CheckedAdd(FLastRecordID, int32_t(1)) : 0;
        // Growing comes before any bound or count is changed, so if memory runs out the method
        // returns false with the records as they were.
        while (slot >= FAllocatedRecordCount)
            Grow();
        std::memcpy(Slot(slot), recordBuffer, size_t(FRecordBufferSize));
        SetDeleted(slot, false);
        if (FRecordCount == 0) {
            FFirstRecordID = slot;
            FLastRecordID = slot;
        } else {
            FFirstRecordID = std::min(FFirstRecordID, slot);
            FLastRecordID = std::max(FLastRecordID, slot);
        }
        ++FRecordCount;
        AdvanceTableState();
        recordID = {slot, 0};
        return true;
    } catch (...) {  // swallowed: false tells the caller the record could not be added
        return false;
    }
}

bool TDIZMemoryRecordManager::UpdateRecord(int32_t, const uint8_t* recordBuffer, const TDIZPageItemID& recordID)
{
    if (!IsLive(recordID.PageNo))
        return false;
    std::memcpy(Slot(recordID.PageNo), recordBuffer, size_t(FRecordBufferSize));
    AdvanceTableState();
    return true;
}

// The id is an output as well: deleting the last record moves it to the new last one, while in
// other cases its slot stays. With slots 0, 1 and 3 live, deleting 3 returns 1. Callers that still
// need the original id must pass a copy.
bool TDIZMemoryRecordManager::DeleteRecord(int32_t, TDIZPageItemID& recordID)
{
    recordID.PageItemNo = 0;
    int32_t slot = recordID.PageNo;
    if (!IsLive(slot))
        return false;
    SetDeleted(slot, true);
    --FRecordCount;
    if (FRecordCount > 0) {
        if (slot == FFirstRecordID) {
            // The scan needs no bound, because the count is above zero and so a live slot remains
            // between the two ends. The same holds for the scan from the other end.
            while (IsDeleted(FFirstRecordID))
                ++FFirstRecordID;
        }
        if (slot == FLastRecordID) {
            while (IsDeleted(FLastRecordID))
                --FLastRecordID;
            recordID.PageNo = FLastRecordID;
        }
    } else {
        FFirstRecordID = 0;
        FLastRecordID = 0;
    }
    // From here on record numbers and slots may differ, so the record number methods have to count
    // flags instead of subtracting the first slot.
    FNoRecordsDeleted = false;
    AdvanceTableState();
    return true;
}

// The outcome is left in nav.GetRecordResult. Unless it is grrOK, the id, the position flags and
// the buffer stay as they came in. FirstPosition stands before the first record, so only a step
// forward finds one; LastPosition is its mirror image. An empty table answers grrEOF whatever the
// direction.
void TDIZMemoryRecordManager::GetRecordBuffer(int32_t, TDIZNavigationInfo& nav)
{
    using enum TDIZGetRecordMode;
    using enum TDIZGetRecordResult;
    int32_t slot = nav.RecordID.PageNo;
    TDIZGetRecordResult result = grrOK;
    if (FRecordCount == 0) {
        result = grrEOF;
    } else if (nav.FirstPosition) {
        if (nav.GetRecordMode == grmNext)
            slot = FFirstRecordID;
        else
            result = nav.GetRecordMode == grmPrior ? grrBOF : grrError;
    } else if (nav.LastPosition) {
        if (nav.GetRecordMode == grmPrior)
            slot = FLastRecordID;
        else
            result = nav.GetRecordMode == grmNext ? grrEOF : grrError;
    } else if (nav.GetRecordMode == grmCurrent) {
        if (!IsLive(slot))
            result = grrError;
    } else if (nav.GetRecordMode == grmNext) {
        // From a slot before the first live one (a stale position) the
        // next record is the first.
        slot = slot < FFirstRecordID ? FFirstRecordID : slot + 1;
        // The starting slot need not be live. With slots 2 and 7 live and a position on the
        // deleted slot 5, stepping forward passes 6 and lands on 7, and stepping back passes 4 and
        // 3 and lands on 2.
        while (slot <= FLastRecordID && IsDeleted(slot))
            ++slot;
        if (slot > FLastRecordID)
            result = grrEOF;
    } else {
        slot = slot > FLastRecordID ? FLastRecordID : slot - 1;
        while (slot >= FFirstRecordID && IsDeleted(slot))
            --slot;
        if (slot < FFirstRecordID)
            result = grrBOF;
    }
    nav.GetRecordResult = result;
    if (result != grrOK)
        return;
    nav.RecordID.PageNo = slot;
    nav.FirstPosition = false;
    nav.LastPosition = false;
    if (nav.RecordBuffer) {
        try {
            std::memcpy(nav.RecordBuffer, Slot(slot), size_t(FRecordBufferSize));
        } catch (...) {  // translated: a record that cannot be copied is the retrieval error
            RaiseDIZ(ec::GetRecordBufferErrorRetrievingRecord, "Error retrieving record");
        }
    }
}

int TDIZMemoryRecordManager::CompareRecordID(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2) const
{
    return recordID1.PageNo > recordID2.PageNo ? 1 : recordID1.PageNo < recordID2.PageNo ? -1 : 0;
}

// Estimates the record number from where the slot lies between the first and the last, without
// reading flags. With slots 0 to 10, 6 records and slot 4, the share is 0.4, times 5 gives 2, so
// the result is 3. It is exact only if the live slots are evenly spread. A slot outside the bounds
// gives -1.
int64_t TDIZMemoryRecordManager::GetApproximateRecNo(int32_t, const TDIZPageItemID& recordID)
{
    int32_t slot = recordID.PageNo;
    if (FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID)
        return -1;
    // Equal bounds would make the divisor below zero.
    if (FRecordCount == 1 || FLastRecordID == FFirstRecordID)
        return 1;
    double share = double(slot - FFirstRecordID) / double(FLastRecordID - FFirstRecordID);
    return int64_t(std::llround(share * double(FRecordCount - 1))) + 1;
}

bool TDIZMemoryRecordManager::ReadRecord(int32_t, const TDIZPageItemID& recordID, uint8_t* memRecordBuffer)
{
    if (!IsLive(recordID.PageNo))
        return false;
    std::memcpy(memRecordBuffer, Slot(recordID.PageNo), size_t(FRecordBufferSize));
    return true;
}

// Record numbers start at 1 and count live slots only. Whole flag bytes are skipped through
// FBitsTable, then the bits of the byte reached are counted. If byte 0 is 0x0A, slots 1 and 3 are
// deleted and 6 are live; for record 8 with byte 1 all live, counting goes on at 7 for slot 8 and
// ends at slot 9.
int32_t TDIZMemoryRecordManager::GetRecordIDByRecNo(int64_t recNo) const
{
    if (recNo < 1 || recNo > FRecordCount)
        return -1;
    // Without deletions the live slots follow one another without a gap, so the number is a plain
    // offset from the first slot.
    if (FNoRecordsDeleted)
        return int32_t(recNo - 1) + FFirstRecordID;
    int64_t total = 0;
    size_t byte = 0;
    for (; byte < FDeleteFlags.size(); ++byte) {
        int64_t next = total + FBitsTable[FDeleteFlags[byte]];
        if (next >= recNo)
            break;
        total = next;
    }
    for (int bit = 0; bit < 8; ++bit) {
        if (((FDeleteFlags[byte] >> bit) & 1) == 0 && ++total == recNo)
            return int32_t(byte * 8) + bit;
    }
    return -1;  // not reached: the live slots add up to the record count
}

// Inverse of GetRecordIDByRecNo: counts the live slots up to and including this one. With byte 0
// at 0x0A and byte 1 all live, slot 9 gives 6 + 2 = 8. When flags are counted, a deleted slot gets
// the number of the live record before it, or 0 if there is none.
int64_t TDIZMemoryRecordManager::GetRecNoByRecordID(int32_t slot) const
{
    if (slot < 0 || slot >= FAllocatedRecordCount)
        return -1;
    if (FNoRecordsDeleted)
        return int64_t(slot - FFirstRecordID) + 1;
    int64_t total = 0;
    size_t byte = size_t(slot) / 8;
    for (size_t b = 0; b < byte; ++b)
        total += FBitsTable[FDeleteFlags[b]];
    for (int bit = 0; bit <= slot % 8; ++bit)
        total += ((FDeleteFlags[byte] >> bit) & 1) == 0;
    return total;
}

// --- TDIZVolatileTableData ---------------------------------------------------------

TDIZVolatileTableData::TDIZVolatileTableData(TDIZDatabaseData* databaseData, std::string tableName, Codes codes)
    : TDIZTableData(databaseData, std::move(tableName)), FCodes(codes)
{
}

// The derived part of the object is already gone here, so FreeTableManagers must not come to
// depend on a virtual method of the derived class.
TDIZVolatileTableData::~TDIZVolatileTableData()
{
    FreeTableManagers();
}

void TDIZVolatileTableData::FreeTableManagers()
{
    // The index objects and the constraints refer to the other managers;
    // the page store goes last.
    FConstraintManager.reset();
    FIndexManager.reset();
    FRecordManager.reset();
    FFieldManager.reset();
    LPageManager = nullptr;
    FPageManager.reset();
}

// Checks the field number and the field type before a BLOB call touches the record buffer. Several
// callers ignore the result and call it for the check alone.
const TDIZFieldDef& TDIZVolatileTableData::BlobFieldDef(int32_t fieldNo) const
{
    if (!FFieldManager || fieldNo < 0 || fieldNo >= FFieldManager->FieldDefs().Count())
        RaiseDIZ(ec::ReadFieldFromRecordBufferInvalidFieldNumber,
                 "Invalid field number - FieldNo = %d, FieldCount = %d",
                 {int64_t(fieldNo), int64_t(FFieldManager ? FFieldManager->FieldDefs().Count() : 0)});
    const TDIZFieldDef& def = *FFieldManager->FieldDefs().GetFieldDef(fieldNo);
    if (!IsBlobBaseFieldType(def.BaseFieldType()))
        RaiseDIZ(ec::ReadFieldFromRecordBufferInvalidFieldNumber, "Field %s is not a BLOB field", {def.Name()});
    return def;
}

// Builds the managers in order of dependence: fields, records, indexes, constraints. All page work
// runs under the one session id -2, so that Apply or CancelChanges at the end covers everything
// done here. After a failure the table has no managers, as if it had never been created.
void TDIZVolatileTableData::CreateTable(const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                                        const TDIZConstraintDefs& constraintDefs)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (fieldDefs.Count() == 0)
        RaiseDIZ(FCodes.NoFields, "Error creating table - no fields were specified");
    // Unsupported constraints are rejected before the existing managers are freed, so such a call
    // leaves the table as it was.
    for (int32_t i = 0; i < constraintDefs.Count(); ++i) {
        TDIZConstraintType type = constraintDefs.GetConstraintDef(i)->ConstraintType();
        if (type != TDIZConstraintType::ctPK && type != TDIZConstraintType::ctUnique &&
            type != TDIZConstraintType::ctNotNull && type != TDIZConstraintType::ctCheck)
            RaiseDIZ(FCodes.NotImplemented, "Not implemented yet");
    }
    FreeTableManagers();
    try {
        FPageManager = NewPageManager();
        LPageManager = FPageManager.get();
        CreateFieldManager(fieldDefs);
        FHasBlobFields = FFieldManager->BlobFieldsPresent();
        FRecordManager = NewRecordManager(GetMemoryRecordSize());
        // Captures the database pointer and not this table. The index and constraint managers
        // share the function and so draw from the same counter.
        auto newId = [db = LDatabaseData] { return db->GetNewObjectId(); };
        // RecordSource looks at FRecordManager, so the record manager has to be in place before
        // this line or the indexes would be given a null source.
        FIndexManager = std::make_unique<TDIZBaseIndexManager>(
            TDIZIndexTable {LPageManager, FFieldManager.get(), FRecordManager.get(), RecordSource()}, LPageManager,
            newId);
        TDIZIndexDefs indexes;
        indexes.Assign(indexDefs);
        AssignObjectIDs(indexes);
        FIndexManager->CreateIndexDefs(indexes);
        FConstraintManager =
            std::make_unique<TDIZBaseConstraintManager>(FFieldManager.get(), FIndexManager.get(), newId);
        FConstraintManager->ConstraintDefs().Assign(constraintDefs);
        AssignObjectIDs(FConstraintManager->ConstraintDefs());
        for (int32_t i = 0; i < FConstraintManager->ConstraintDefs().Count(); ++i) {
            TDIZConstraintDef* def = FConstraintManager->ConstraintDefs().GetConstraintDef(i);
            if (auto* column = dynamic_cast<TDIZConstraintDefNotNull*>(def))
                column->SetTableName(FTableName);
            else if (auto* unique = dynamic_cast<TDIZConstraintDefUnique*>(def))
                unique->SetTableName(FTableName);
        }
        FConstraintManager->LinkObjectIds();
        FConstraintManager->FillConstraintAutoNames();
        FIndexManager->CreateIndexesByIndexDefs(-2);
        Apply(-2);
    } catch (...) {  // not a guard: cancelling the changes may raise
        if (LPageManager)
            LPageManager->CancelChanges(-2);
        FreeTableManagers();
        throw;
    }
}

void TDIZVolatileTableData::ApplyChanges(const TDIZTableWork& work)
{
    if (LPageManager)
        LPageManager->ApplyChanges(work.SessionID);
}

void TDIZVolatileTableData::CancelChanges(const TDIZTableWork& work)
{
    if (LPageManager)
        LPageManager->CancelChanges(work.SessionID);
}

// The caller's own cursor does not block the deletion, but any other registered one does. Cursors
// are compared by address and never dereferenced.
void TDIZVolatileTableData::CheckDeleteAllowed(const void* cursor) const
{
    std::lock_guard guard(LDatabaseData->Mutex());
    for (const void* user : FCursorList)
        if (user != cursor)
            RaiseDIZ(ec::DeleteTableCannotDeleteTable, "Cannot delete table '%s'. Table is open by another dataset",
                     {FTableName});
}

// The object must have been created with new, and nobody may touch it after this returns. The
// guard still works after the delete because the mutex belongs to the database. CheckDeleteAllowed
// locks the same mutex again, so it has to be one that a thread can take twice.
void TDIZVolatileTableData::DeleteTable(const void* cursor)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    CheckDeleteAllowed(cursor);
    delete this;
}

// Stricter than deletion: any open cursor blocks the renaming, the caller's own included.
void TDIZVolatileTableData::RenameTable(const std::string& newTableName)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!FCursorList.empty())
        RaiseDIZ(ec::DiskTableDataRenameTableCannotRenameTable,
                 "Cannot rename table '%s'. Table is open by another dataset", {FTableName});
    FTableName = newTableName;
}

void TDIZVolatileTableData::EmptyTable()
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!FRecordManager)
        return;
    // Emptying the indexes comes first because it is the part that works on pages. If it or Apply
    // raises, the records and their BLOB blocks are still there.
    FIndexManager->EmptyAllIndexes(-2);
    Apply(-2);
    FreeAllBlobs();
    FRecordManager->Empty(-2);
    FFieldManager->InitLastAutoIncValues();
}

void TDIZVolatileTableData::OpenTable(const void* cursor, int32_t, bool)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::OpenTableTableNotFound, "Table not found, table name = %s", {FTableName});
    RegisterCursor(cursor);
}

void TDIZVolatileTableData::CloseTable(const void* cursor, int32_t, bool)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    UnregisterCursor(cursor);
}

int32_t TDIZVolatileTableData::AddIndex(const TDIZIndexDef& indexDef, int32_t sessionID, bool temporaryUser)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!FIndexManager)
        RaiseDIZ(ec::AddIndexNilPointer, NilPointerMessage);
    int32_t id;
    try {
        id = FIndexManager->CreateIndex(sessionID, indexDef);
        // A permanent primary or unique index also stands for a constraint, so one is added to
        // match. DeleteIndex removes that constraint again along with its index.
        if (!indexDef.Temporary() && !temporaryUser && (indexDef.Primary() || indexDef.Unique()))
            FConstraintManager->AddConstraintFromIndex(
                *static_cast<TDIZIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(id)));
        Apply(sessionID);
    } catch (...) {  // not a guard: cancelling the changes may raise
        LPageManager->CancelChanges(sessionID);
        throw;
    }
    return id;
}

void TDIZVolatileTableData::DeleteIndex(int32_t indexID, int32_t sessionID)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!FIndexManager)
        RaiseDIZ(ec::AddIndexNilPointer, NilPointerMessage);
    try {
        FIndexManager->DropIndex(sessionID, indexID);
        FConstraintManager->DeleteConstraintForIndexID(indexID);
        Apply(sessionID);
    } catch (...) {  // not a guard: cancelling the changes may raise
        LPageManager->CancelChanges(sessionID);
        throw;
    }
}

// The record is added first, since the index entries need the id it receives. Returns false
// without an exception if the record manager could not take it; errors from the indexes are passed
// on after the insert has been undone.
bool TDIZVolatileTableData::InsertRecord(int32_t sessionID, const uint8_t* recordBuffer, TDIZPageItemID& recordID)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::VolatileTableDataInsertRecordNilPointer, NilPointerMessage);
    if (!recordBuffer)
        RaiseDIZ(ec::VolatileTableDataInsertRecordNilPointer2, NilPointerMessage);
    if (!FRecordManager->AddRecord(sessionID, recordBuffer, recordID))
        return false;
    try {
        FIndexManager->InsertRecord(sessionID, recordID, recordBuffer);
        Apply(sessionID);
    } catch (...) {  // not a guard: cancelling the changes may raise
        LPageManager->CancelChanges(sessionID);
        // Cancelling the pages takes back the index entries only. The record lies outside the page
        // store and has to be removed separately.
        UndoAdd(sessionID, recordID);
        throw;
    }
    // Runs only after Apply, so that a failed insert does not mark its BLOB blocks as belonging to
    // a stored record.
    OnRecordStored(nullptr, recordBuffer);
    return true;
}

// The old record is read first, for three uses: finding its index entries, restoring it after a
// failure, and telling which BLOB blocks were replaced. Returns false if there is no such record.
bool TDIZVolatileTableData::UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer, const TDIZPageItemID& recordID)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::VolatileTableDataUpdateRecordNilPointer, NilPointerMessage);
    if (!recordBuffer)
        RaiseDIZ(ec::VolatileTableDataUpdateRecordNilPointer2, NilPointerMessage);
    std::vector<uint8_t> old(size_t(FRecordManager->RecordBufferSize()));
    if (!RecordSource()->ReadRecord(sessionID, recordID, old.data()))
        return false;
    // Tells the handler whether the old bytes must be written back. If the first index pass
    // raises, the record has not been overwritten yet.
    bool stored = false;
    try {
        FIndexManager->UpdateRecord(sessionID, recordID, old.data(), recordBuffer, true);
        if (!FRecordManager->UpdateRecord(sessionID, recordBuffer, recordID))
            RaiseDIZ(ec::VolatileTableDataUpdateRecordNilPointer, "Error updating record");
        stored = true;
        FIndexManager->UpdateRecord(sessionID, recordID, old.data(), recordBuffer, false);
        Apply(sessionID);
    } catch (...) {  // not a guard: cancelling the changes may raise
        LPageManager->CancelChanges(sessionID);
        if (stored)
            FRecordManager->UpdateRecord(sessionID, old.data(), recordID);
        throw;
    }
    // The blocks of replaced BLOB values are freed only now. Until Apply has succeeded, the old
    // record might be put back and would still name them.
    OnRecordStored(old.data(), recordBuffer);
    return true;
}

bool TDIZVolatileTableData::DeleteRecord(int32_t sessionID, const TDIZPageItemID& recordID)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::VolatileTableDataDeleteRecordNilPointer, NilPointerMessage);
    std::vector<uint8_t> current(size_t(FRecordManager->RecordBufferSize()));
    if (!RecordSource()->ReadRecord(sessionID, recordID, current.data()))
        return false;
    try {
        FIndexManager->DeleteReadRecord(sessionID, recordID, current.data());
        // DeleteRecord may move the id to another record, so it works on a copy and the caller's
        // id stays as it is.
        TDIZPageItemID id = recordID;
        if (!FRecordManager->DeleteRecord(sessionID, id))
            RaiseDIZ(ec::VolatileTableDataDeleteRecordNilPointer, "Error deleting record");
        Apply(sessionID);
    } catch (...) {  // not a guard: cancelling the changes may raise
        LPageManager->CancelChanges(sessionID);
        throw;
    }
    OnRecordRemoved(current.data());
    return true;
}

void TDIZVolatileTableData::GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav, TDIZIndexPositionCache* cache)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::AddIndexNilPointer, NilPointerMessage);
    // An index id of -1 means slot order and goes straight to the record manager. With an index,
    // the table state is handed over along with the position cache.
    if (nav.IndexID != -1) {
        FIndexManager->GetRecordBuffer(sessionID, nav, cache, FRecordManager->TableState());
        // Reading leaves no pages behind in the session's lists.
        Apply(sessionID);
    } else {
        FRecordManager->GetRecordBuffer(sessionID, nav);
    }
}

// Without a created table this returns false, where GetRecordBuffer and GetRecordCount raise an
// error.
bool TDIZVolatileTableData::ReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* recordBuffer)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    return FRecordManager && RecordSource()->ReadRecord(sessionID, recordID, recordBuffer);
}

int64_t TDIZVolatileTableData::GetRecordCount()
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!FRecordManager)
        RaiseDIZ(ec::AddIndexNilPointer, NilPointerMessage);
    return FRecordManager->RecordCount();
}

int64_t TDIZVolatileTableData::LastAutoincValue(int32_t fieldNo, const TDIZAutoincSession& session) const
{
    if (!FFieldManager)
        RaiseDIZ(ec::AddIndexNilPointer, NilPointerMessage);
    return FFieldManager->GetLastAutoinc(session, fieldNo);
}

// --- TDIZMemoryTableData -----------------------------------------------------------

TDIZMemoryTableData::TDIZMemoryTableData(TDIZMemoryDatabaseData* databaseData, std::string tableName,
                                         int32_t allocRecordsBy)
    : TDIZVolatileTableData(databaseData, std::move(tableName),
                            {ec::MemoryTableDataCode, ec::CreateConstraintManagerNotImplementedYet}),
      FAllocRecordsBy(allocRecordsBy)
{
    FDisableTempFiles = true;
}

TDIZMemoryTableData::~TDIZMemoryTableData()
{
    // The blocks go with the table; the managers with the base.
    FBlobs.clear();
}

std::unique_ptr<TDIZPageManager> TDIZMemoryTableData::NewPageManager()
{
    return std::make_unique<TDIZMemoryPageManager>();
}

std::unique_ptr<TDIZBaseRecordManager> TDIZMemoryTableData::NewRecordManager(int32_t recordBufferSize)
{
    return std::make_unique<TDIZMemoryRecordManager>(recordBufferSize, FAllocRecordsBy);
}

// The cast holds because NewRecordManager creates no other type. The result is null until
// CreateTable has made the record manager.
TDIZMemoryRecordManager* TDIZMemoryTableData::MemoryRecordManager() const
{
    return static_cast<TDIZMemoryRecordManager*>(FRecordManager.get());
}

TDIZRecordSource* TDIZMemoryTableData::RecordSource() const
{
    return MemoryRecordManager();
}

// The id is copied because DeleteRecord changes it, while the caller's id is to stay as it was.
void TDIZMemoryTableData::UndoAdd(int32_t sessionID, const TDIZPageItemID& recordID)
{
    TDIZPageItemID id = recordID;
    MemoryRecordManager()->DeleteRecord(sessionID, id);
}

// With slots 0, 2 and 7 live the bitmap needs 8 bits, not 3.
int64_t TDIZMemoryTableData::GetBitmapSize() const
{
    // Slots, not records: the bit of a record is its slot number, and slots
    // of deleted records stay in between.
    const TDIZMemoryRecordManager* rm = MemoryRecordManager();
    return rm && rm->RecordCount() > 0 ? int64_t(rm->LastRecordID()) + 1 : 0;
}

// The id is written only on success; a number outside 1 to the record count returns false and
// leaves it alone.
bool TDIZMemoryTableData::SetRecNo(int64_t recNo, TDIZPageItemID& recordID) const
{
    if (!FRecordManager)
        RaiseDIZ(ec::MemoryTableDataSetRecNoNilPointer, NilPointerMessage);
    int32_t slot = MemoryRecordManager()->GetRecordIDByRecNo(recNo);
    if (slot < 0)
        return false;
    recordID = {slot, 0};
    return true;
}

int64_t TDIZMemoryTableData::GetRecNo(const TDIZPageItemID& recordID) const
{
    if (!FRecordManager)
        RaiseDIZ(ec::MemoryTableDataGetRecNoNilPointer, NilPointerMessage);
    return MemoryRecordManager()->GetRecNoByRecordID(recordID.PageNo);
}

// A record holds only a 4-byte handle; the bytes of the value are in FBlobs. A null field gives 0,
// which NewBlock never hands out, so 0 can stand for no value. The copy through memcpy is needed
// because the offset in the buffer need not be aligned.
uint32_t TDIZMemoryTableData::Handle(const uint8_t* recordBuffer, int32_t fieldNo) const
{
    if (IsFieldNull(recordBuffer, fieldNo))
        return 0;
    uint32_t handle;
    std::memcpy(&handle, recordBuffer + BlobFieldDef(fieldNo).MemoryOffset(), 4);
    return handle;
}

// Sets the null flag together with the handle, so that a handle of 0 and a null field always go
// together here.
void TDIZMemoryTableData::SetHandle(uint8_t* recordBuffer, int32_t fieldNo, uint32_t handle) const
{
    std::memcpy(recordBuffer + BlobFieldDef(fieldNo).MemoryOffset(), &handle, 4);
    SetFieldNull(recordBuffer, fieldNo, handle == 0);
}

uint32_t TDIZMemoryTableData::NewBlock(Block block)
{
    // Handles are not reused while a value may still name them; after a
    // wrap the next free one is taken.
    do {
        ++FLastHandle;
    } while (FLastHandle == 0 || FBlobs.count(FLastHandle));
    FBlobs.emplace(FLastHandle, std::move(block));
    return FLastHandle;
}

// A block not yet marked Stored belongs only to a record still being edited and can go at once. A
// stored block stays, since the record in the table still names it and the edit may be dropped;
// OnRecordStored frees it once the change has gone through.
void TDIZMemoryTableData::FreeIfUnstored(uint32_t handle)
{
    auto it = FBlobs.find(handle);
    if (it != FBlobs.end() && !it->second.Stored)
        FBlobs.erase(it);
}

// Hands the blocks over to the stored record. If a field goes from handle 5 to 9, block 9 is
// marked and 5 is erased; if it stays at 5, nothing is erased; if it becomes null, 0 matches no
// block and 5 is erased. An insert passes null for the old record.
void TDIZMemoryTableData::OnRecordStored(const uint8_t* oldRecord, const uint8_t* newRecord)
{
    if (!FHasBlobFields)
        return;
    const TDIZFieldDefs& defs = FFieldManager->FieldDefs();
    for (int32_t f = 0; f < defs.Count(); ++f) {
        if (!IsBlobBaseFieldType(defs.GetFieldDef(f)->BaseFieldType()))
            continue;
        uint32_t now = Handle(newRecord, f);
        if (auto it = FBlobs.find(now); it != FBlobs.end())
            it->second.Stored = true;
        if (oldRecord) {
            uint32_t before = Handle(oldRecord, f);
            if (before != 0 && before != now)
                FBlobs.erase(before);
        }
    }
}

// Must be given the bytes read before the deletion, as they are the last place that names these
// handles.
void TDIZMemoryTableData::OnRecordRemoved(const uint8_t* record)
{
    if (!FHasBlobFields)
        return;
    const TDIZFieldDefs& defs = FFieldManager->FieldDefs();
    for (int32_t f = 0; f < defs.Count(); ++f)
        if (IsBlobBaseFieldType(defs.GetFieldDef(f)->BaseFieldType()))
            if (uint32_t h = Handle(record, f))
                FBlobs.erase(h);
}

void TDIZMemoryTableData::FreeAllBlobs()
{
    FBlobs.clear();
}

// Opens the value on a private copy of its compressed bytes, so changes made through the stream do
// not reach the table until WriteBLOBFieldToRecordBuffer. Write mode, a missing buffer and a null
// field all start with an empty value.
TDIZOpenedBlob TDIZMemoryTableData::OpenBlob(const uint8_t* recordBuffer, int32_t fieldNo, TDIZBLOBOpenMode openMode,
                                             bool)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    const TDIZFieldDef& def = BlobFieldDef(fieldNo);
    if (def.BLOBBlockSize() == 0)
        RaiseDIZ(ec::OpenBlobStreamBlockSize, "Stream block size = 0 is not allowed");
    TDIZOpenedBlob opened;
    opened.WorkStream = std::make_unique<TDIZMemoryStream>();
    TDIZBLOBDescriptor descriptor {};
    descriptor.BlockSize = def.BLOBBlockSize();
    descriptor.CompressionAlgorithm = uint8_t(def.BLOBCompressionAlgorithm());
    descriptor.CompressionMode = def.BLOBCompressionMode();
    descriptor.StartPosition = 0;
    bool create = openMode == TDIZBLOBOpenMode::bomWrite || !recordBuffer || IsFieldNull(recordBuffer, fieldNo);
    if (!create) {
        auto it = FBlobs.find(Handle(recordBuffer, fieldNo));
        if (it == FBlobs.end())
            RaiseDIZ(ec::MemoryTableDataOpenBlobNilPointer, NilPointerMessage);
        WriteStreamBuffer(it->second.Data.data(), int64_t(it->second.Data.size()), *opened.WorkStream,
                          ec::MemoryTableDataOpenBlobNilPointer);
        // Writing the copy left the position at its end, and the BLOB stream is to start from the
        // beginning.
        opened.WorkStream->Seek(0, rtl::soBeginning);
        descriptor.NumBlocks = it->second.NumBlocks;
        descriptor.UncompressedSize = it->second.UncompressedSize;
    }
    // The BLOB stream works on WorkStream by reference, which is why the result carries both.
    // Moving the result keeps the stream at its address.
    opened.Blob = std::make_unique<TDIZCompressedBLOBStream>(*opened.WorkStream, descriptor, create, false);
    return opened;
}

// Puts the compressed bytes into a new block and its handle into the buffer. The block of a stored
// record is never overwritten, so a failed or dropped edit leaves that value whole. An empty value
// becomes null and takes no block.
void TDIZMemoryTableData::WriteBLOBFieldToRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo,
                                                       TDIZCompressedBLOBStream& blob, bool modified)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    BlobFieldDef(fieldNo);
    if (!modified)
        return;
    // An earlier value of this edit that no stored record refers to.
    FreeIfUnstored(Handle(recordBuffer, fieldNo));
    if (blob.Size() == 0) {
        SetHandle(recordBuffer, fieldNo, 0);
        return;
    }
    Block block;
    block.NumBlocks = int32_t(blob.BLOBDescriptor().NumBlocks);
    block.UncompressedSize = blob.BLOBDescriptor().UncompressedSize;
    rtl::TStream& compressed = blob.CompressedStream();
    block.Data.resize(size_t(compressed.Size()));
    int64_t position = compressed.Position();
    compressed.Seek(0, rtl::soBeginning);
    int64_t got = compressed.Read(block.Data.data(), int64_t(block.Data.size()));
    // The position is put back before the byte count is checked, so the caller's stream is
    // restored even when the read came up short.
    compressed.Seek(position, rtl::soBeginning);
    if (got != int64_t(block.Data.size()))
        RaiseDIZ(ec::WriteBLOBFieldToRecordBufferCannotReadStream,
                 "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                 {int64_t(0), int64_t(block.Data.size()), int64_t(block.Data.size()), got});
    SetHandle(recordBuffer, fieldNo, NewBlock(std::move(block)));
}

void TDIZMemoryTableData::ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!FHasBlobFields || IsFieldNull(recordBuffer, fieldNo))
        return;
    uint32_t handle = Handle(recordBuffer, fieldNo);
    if (handle == 0)
        RaiseDIZ(ec::InternalCloseBLOBInvalidFieldNumber, NilPointerMessage);
    FreeIfUnstored(handle);
    // Only the null flag changes and the old handle bytes remain in the buffer. That does no harm
    // because Handle looks at the flag first.
    SetFieldNull(recordBuffer, fieldNo, true);
}

// Hands out the compressed bytes as they are, without unpacking them, together with the sizes
// needed to pass them to SetDirectBlobData. A null field gives a cleared descriptor and no data.
void TDIZMemoryTableData::GetDirectBlobData(const uint8_t* recordBuffer, int32_t fieldNo,
                                            TDIZPartialTemporaryBLOBDescriptor& descriptor, std::vector<uint8_t>& data)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    BlobFieldDef(fieldNo);
    descriptor = {};
    data.clear();
    if (IsFieldNull(recordBuffer, fieldNo))
        return;
    auto it = FBlobs.find(Handle(recordBuffer, fieldNo));
    if (it == FBlobs.end())
        RaiseDIZ(ec::MemoryTableDataGetDirectBlobDataNilPointer, NilPointerMessage);
    descriptor.NumBlocks = it->second.NumBlocks;
    descriptor.UncompressedSize = it->second.UncompressedSize;
    descriptor.CompressedSize = int64_t(it->second.Data.size());
    data = it->second.Data;
}

// Takes bytes that are already compressed and trusts the descriptor for the block count and the
// uncompressed size. Only CompressedSize bytes are kept: with 300 in the descriptor and 512 in
// data, the first 300. A size of 0 or less makes the field null, whatever data holds.
void TDIZMemoryTableData::SetDirectBlobData(uint8_t* recordBuffer, int32_t fieldNo,
                                            const TDIZPartialTemporaryBLOBDescriptor& descriptor,
                                            const std::vector<uint8_t>& data)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    BlobFieldDef(fieldNo);
    FreeIfUnstored(Handle(recordBuffer, fieldNo));
    if (descriptor.CompressedSize <= 0) {
        SetHandle(recordBuffer, fieldNo, 0);
        return;
    }
    if (descriptor.CompressedSize > int64_t(data.size()))
        RaiseDIZ(ec::MemoryTableDataGetDirectBlobDataNilPointer, "Invalid BLOB data size");
    Block block;
    block.NumBlocks = descriptor.NumBlocks;
    block.UncompressedSize = descriptor.UncompressedSize;
    block.Data.assign(data.begin(), data.begin() + descriptor.CompressedSize);
    SetHandle(recordBuffer, fieldNo, NewBlock(std::move(block)));
}

}  // namespace engine
