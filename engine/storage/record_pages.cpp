/*
 * Stores fixed-size table records in database pages and finds them again by page and slot number.
 * A record page begins with occupancy bits, followed by the slots; the page class works on one
 * such page, and the manager combines it with an index that lists the table's record pages with
 * their record counts. Adding and deleting change the page first and the index after it, then the
 * record count and the table state. Scans go slot by slot within a page and ask the index for the
 * neighbouring page at its end. Page guards keep pages held while they are read or changed, and
 * positions that have outlived their page are answered as not found or as an end of the table.
 */
#include "engine/storage/record_pages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/file_format.h"
#include "engine/storage/storage_support.h"

namespace engine {

using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;
using enum TDIZSearchCondition;

// Estimates a 1-based record number by linear interpolation of slot between first and last. For
// slot 50 in 0..100 with 11 records the share is 0.5, 0.5 * 10 rounds to 5, and the answer is 6.
// An empty table gives 0, and a range without width gives 1.
int64_t ApproximateRecNo(int64_t slot, int64_t first, int64_t last, int64_t recordCount)
{
    if (recordCount <= 0)
        return 0;
    if (last <= first)
        return 1;
    long double share = static_cast<long double>(slot - first) / static_cast<long double>(last - first);
    int64_t recNo = static_cast<int64_t>(std::llround(share * static_cast<long double>(recordCount - 1))) + 1;
    // A slot outside first..last gives a share below 0 or above 1; the clamp brings the result
    // back into 1..recordCount.
    return std::clamp<int64_t>(recNo, 1, recordCount);
}

// A record costs its own bytes plus one occupancy bit, an eighth of a byte. The byte taken off the
// page size covers the rounding up of the bits to whole bytes. With 4000 bytes and records of 100,
// 3999 / 100.125 gives 39; these need 5 + 3900 bytes and fit. A result of 0 means that not even
// one record fits.
int32_t MaxRecordsOnPage(int32_t pageDataSize, int32_t recordSize)
{
    if (recordSize <= 0)
        return 0;
    long double m = (static_cast<long double>(pageDataSize) - 1) / (static_cast<long double>(recordSize) + 0.125L);
    return m < 0 ? 0 : static_cast<int32_t>(m);
}

// ---------------------------------------------------------------------------
// TDIZSmallRecordPage

TDIZSmallRecordPage::TDIZSmallRecordPage(TDIZPage* page, int32_t recordBufferSize, int32_t maxRecordsOnPage)
    : LPage(page), FRecordBufferSize(recordBufferSize), FMaxRecordsOnPage(maxRecordsOnPage),
      FRecordDataOffset((maxRecordsOnPage + 7) / 8)
{
    // The product is computed in 64 bits so that a large slot count cannot overflow and pass the
    // check. The wrapper keeps a bare page pointer, so the caller has to hold the page for as long
    // as it uses the wrapper.
    if (maxRecordsOnPage <= 0 ||
        int64_t(FRecordDataOffset) + int64_t(maxRecordsOnPage) * recordBufferSize > page->PageDataSize())
        RaiseDIZ(ec::SmallRecordPageInvalidNumberRecords, "Invalid number of records on page");
}

// Slot 10 is bit 2 of byte 1. Numbers outside the page count as unoccupied, which lets the other
// methods take a stale slot number without a range check of their own.
bool TDIZSmallRecordPage::IsOccupied(int32_t slot) const
{
    return slot >= 0 && slot < FMaxRecordsOnPage && ((Data()[slot / 8] >> (slot % 8)) & 1);
}

int32_t TDIZSmallRecordPage::FirstFreeSlot() const
{
    // Eight bytes of the occupancy bits at a time: a full page's search
    // looks at each word once instead of at each bit.
    const uint8_t* bits = Data();
    const int32_t bytes = (FMaxRecordsOnPage + 7) / 8;
    int32_t at = 0;
    for (; at + 8 <= bytes; at += 8) {
        uint64_t word;
        // Copied rather than read through a cast pointer, as the bits need not be aligned for a
        // 64-bit read.
        std::memcpy(&word, bits + at, 8);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);  // bit 0 of the first byte is slot at * 8
        // After the inversion a set bit marks a free slot, so counting trailing zeros finds the
        // lowest one.
        word = ~word;
        if (word) {
            const int32_t slot = at * 8 + std::countr_zero(word);
            // Padding bits past the last slot also look free. As this is the lowest free bit,
            // there is no real slot behind it and the page is full.
            return slot < FMaxRecordsOnPage ? slot : -1;
        }
    }
    // The last bytes, fewer than eight, go one at a time; a whole word here would take in record
    // data as occupancy bits. With 39 slots this loop looks at all 5 bytes, and a free bit 39
    // gives -1.
    for (; at < bytes; ++at) {
        // The cast matters: the inversion is done in int, and without it a full byte 0xFF would
        // leave high bits set and look free.
        const uint8_t free = uint8_t(~bits[at]);
        if (free) {
            const int32_t slot = at * 8 + std::countr_zero(free);
            return slot < FMaxRecordsOnPage ? slot : -1;
        }
    }
    return -1;
}

// Takes the lowest free slot, so slots of deleted records are used again and a new record can get
// the identity of a deleted one. On a full page nothing is written before the error is raised.
void TDIZSmallRecordPage::AddRecord(const uint8_t* diskRecord, TDIZPageItemID& recordID)
{
    if (const int32_t i = FirstFreeSlot(); i >= 0) {
        Data()[i / 8] |= uint8_t(1u << (i % 8));
        std::memcpy(Slot(i), diskRecord, size_t(FRecordBufferSize));
        // Set after a change to the page so that the change is known to need writing; the update
        // and delete methods do the same.
        LPage->IsDirty = true;
        recordID = {LPage->PageNo, uint16_t(i)};
        return;
    }
    RaiseDIZ(ec::AddRecordCannotAddRecord, "Cannot add record to page. Page is full");
}

// Overwrites the slot in place. Only the slot number of recordID is looked at, so the caller must
// have wrapped the page that recordID names.
bool TDIZSmallRecordPage::UpdateRecord(const uint8_t* diskRecord, const TDIZPageItemID& recordID)
{
    if (!IsOccupied(recordID.PageItemNo))
        return false;
    std::memcpy(Slot(recordID.PageItemNo), diskRecord, size_t(FRecordBufferSize));
    LPage->IsDirty = true;
    return true;
}

bool TDIZSmallRecordPage::DeleteRecord(const TDIZPageItemID& recordID)
{
    int32_t i = recordID.PageItemNo;
    if (!IsOccupied(i))
        return false;
    Data()[i / 8] &= uint8_t(~(1u << (i % 8)));
    // The freed slot is zeroed and the others stay where they are, so the identities of the
    // remaining records do not change.
    std::memset(Slot(i), 0, size_t(FRecordBufferSize));
    LPage->IsDirty = true;
    return true;
}

bool TDIZSmallRecordPage::GetRecordBuffer(const TDIZPageItemID& recordID, uint8_t* diskRecord) const
{
    if (!IsOccupied(recordID.PageItemNo))
        return false;
    std::memcpy(diskRecord, Slot(recordID.PageItemNo), size_t(FRecordBufferSize));
    return true;
}

// An empty page raises instead of answering false. Callers rely on pages listed in the index
// holding at least one record.
void TDIZSmallRecordPage::GetFirstRecordID(TDIZPageItemID& recordID) const
{
    for (int32_t i = 0; i < FMaxRecordsOnPage; ++i)
        if (IsOccupied(i)) {
            recordID = {LPage->PageNo, uint16_t(i)};
            return;
        }
    RaiseDIZ(ec::GetFirstRecordIDRecordNotFound, "Record not found. PageNo=%d, PageRecordCount=%d",
             {int64_t(LPage->PageNo), int64_t(RecordCount())});
}

void TDIZSmallRecordPage::GetLastRecordID(TDIZPageItemID& recordID) const
{
    for (int32_t i = FMaxRecordsOnPage - 1; i >= 0; --i)
        if (IsOccupied(i)) {
            recordID = {LPage->PageNo, uint16_t(i)};
            return;
        }
    RaiseDIZ(ec::GetLastRecordIDRecordNotFound, "Record not found");
}

// The starting slot itself need not be occupied, so a scan can go on from a record deleted
// meanwhile. When nothing follows, recordID is left as it was.
bool TDIZSmallRecordPage::GetNextRecordID(TDIZPageItemID& recordID) const
{
    for (int32_t i = int32_t(recordID.PageItemNo) + 1; i < FMaxRecordsOnPage; ++i)
        if (IsOccupied(i)) {
            recordID = {LPage->PageNo, uint16_t(i)};
            return true;
        }
    return false;
}

bool TDIZSmallRecordPage::GetPriorRecordID(TDIZPageItemID& recordID) const
{
    // A slot number past the end of the page starts the search at the last slot, and slot 0 starts
    // it at -1, so the loop does not run.
    for (int32_t i = std::min<int32_t>(recordID.PageItemNo, FMaxRecordsOnPage) - 1; i >= 0; --i)
        if (IsOccupied(i)) {
            recordID = {LPage->PageNo, uint16_t(i)};
            return true;
        }
    return false;
}

// recNoOnPage counts from 0 over occupied slots. With slots 0, 2 and 5 in use, number 1 is slot 2.
void TDIZSmallRecordPage::GetRecordID(int32_t recNoOnPage, TDIZPageItemID& recordID) const
{
    int32_t seen = 0;
    // seen advances only on occupied slots, because the left side of the && is tested first.
    for (int32_t i = 0; i < FMaxRecordsOnPage; ++i)
        if (IsOccupied(i) && seen++ == recNoOnPage) {
            recordID = {LPage->PageNo, uint16_t(i)};
            return;
        }
    RaiseDIZ(ec::GetRecordIDRecordNotFound, "Record not found");
}

// The reverse of GetRecordID: counts the occupied slots before the given one. With slots 0, 2 and
// 5 in use, slot 5 gives 2.
int32_t TDIZSmallRecordPage::GetRecNoOnPage(const TDIZPageItemID& recordID) const
{
    int32_t n = 0;
    for (int32_t i = 0; i < std::min<int32_t>(recordID.PageItemNo, FMaxRecordsOnPage); ++i)
        n += IsOccupied(i) ? 1 : 0;
    return n;
}

int32_t TDIZSmallRecordPage::RecordCount() const
{
    // The bits of whole bytes are counted at once; those past the last
    // slot of the last byte are not slots.
    const uint8_t* bits = Data();
    const int32_t whole = FMaxRecordsOnPage / 8;
    int32_t n = 0;
    for (int32_t at = 0; at < whole; ++at)
        n += std::popcount(bits[at]);
    // With 39 slots there are 4 whole bytes and 7 bits left, masked by 0x7F. Without a remainder
    // the next byte is already record data, so it must not be read.
    if (const int32_t rest = FMaxRecordsOnPage % 8)
        n += std::popcount(uint8_t(bits[whole] & ((1u << rest) - 1)));
    return n;
}

// ---------------------------------------------------------------------------
// TDIZDiskRecordManager

TDIZDiskRecordManager::TDIZDiskRecordManager(TDIZPageManager* pageManager, const TDIZBaseFieldManager* fieldManager,
                                             int32_t tableID, TDIZRecordPageChecks* checks)
    : LPageManager(pageManager), LFieldManager(fieldManager), FTableID(tableID), LChecks(checks),
      FRecordPageIndex(pageManager)
{
}

// Sets the sizes and starts with no records. The index itself is opened or created separately, by
// LoadMetadata or CreateRecordPageIndex. The kept walk is dropped because it describes a position
// in the index used before.
void TDIZDiskRecordManager::Init(int32_t recordBufferSize, int32_t diskRecordBufferSize, int32_t)
{
    ForgetWalk();
    FRecordBufferSize = recordBufferSize;
    FDiskRecordBufferSize = diskRecordBufferSize;
    // Zeros in the stored layout, handed out where a slot has no stored record to give.
    FEmptyRecord.assign(size_t(diskRecordBufferSize), 0);
    FMaxRecordsOnPage = engine::MaxRecordsOnPage(LPageManager->PageDataSize(), diskRecordBufferSize);
    if (FMaxRecordsOnPage <= 0)
        RaiseDIZ(ec::InitCannotCreateTable,
                 "Cannot create table. Record is too large to fit in current database page. Please increase page "
                 "size of database file or decrease record size");
    FRecordPageIndex.SetMaxRecordsOnPage(FMaxRecordsOnPage);
    FRecordCount = 0;
    FTableState = 0;
}

// The metadata is just the root page number of the record page index, four bytes as SaveMetadata
// writes them. The record count comes separately, through LoadMostUpdated.
void TDIZDiskRecordManager::LoadMetadata(rtl::TStream& stream)
{
    ForgetWalk();
    uint8_t b[4];
    stream.ReadBuffer(b, 4);
    FRecordPageIndex.OpenIndex(GetI32(b));
}

void TDIZDiskRecordManager::SaveMetadata(rtl::TStream& stream) const
{
    uint8_t b[4];
    PutI32(b, FRecordPageIndex.RootPageNo());
    stream.WriteBuffer(b, 4);
}

// Reads eight bytes, the table state and then the record count, in the order SaveMostUpdated
// writes them. The offset moves on only after the size check has passed, so the caller can read
// further data behind them.
void TDIZDiskRecordManager::LoadMostUpdated(const uint8_t* buf, int32_t bufSize, int32_t& offset)
{
    if (offset < 0 || bufSize - offset < 8)
        RaiseDIZ(ec::LoadMostUpdatedInvalidMostUpdated, "Invalid most-updated state");
    FTableState = GetI32(buf + offset);
    FRecordCount = GetI32(buf + offset + 4);
    offset += 8;
    // The state is read again after a rollback or another process's
    // change: either may have given pages room again.
    FRecordPageIndex.ForgetRoomHint();
}

void TDIZDiskRecordManager::SaveMostUpdated(uint8_t* buf, int32_t bufSize, int32_t& offset) const
{
    if (offset < 0 || bufSize - offset < 8)
        RaiseDIZ(ec::LoadMostUpdatedInvalidMostUpdated, "Invalid most-updated state");
    PutI32(buf + offset, FTableState);
    PutI32(buf + offset + 4, int32_t(uint32_t(uint64_t(FRecordCount))));
    offset += 8;
}

void TDIZDiskRecordManager::CreateRecordPageIndex(int32_t sessionID)
{
    ForgetWalk();
    FRecordPageIndex.CreateIndex(sessionID);
}

// For pages that are expected to exist and belong to this table. A position that may have gone
// stale goes through GetPositionPage instead, which answers with an empty guard.
TDIZPageGuard TDIZDiskRecordManager::GetRecordPage(int32_t sessionID, int32_t pageNo)
{
    if (pageNo < 0)
        RaiseDIZ(ec::GetIndexPageInvalidPageNumber, "Invalid page number");
    return TDIZPageGuard(LPageManager, LPageManager->GetPage(sessionID, pageNo, ptTableRecord, true));
}

// The page must have a state within range, the record page type and this table's number in its
// header. While checks are suppressed the answer is true without a look at the page, so callers
// that depend on ownership compare the number themselves.
bool TDIZDiskRecordManager::IsTableRecordPage(TDIZPage* page) const
{
    if (LChecks && LChecks->SuppressPageChecks())
        return true;
    return page->State() <= kPageStateWrap && page->PageType() == ptTableRecord &&
           GetI32(page->PageHeader() + page_header::ObjectID) == FTableID;
}

// Positions can outlive their pages: the page may have been removed, cut off the file or given to
// another use. These cases return an empty guard, which callers must test before they use it.
TDIZPageGuard TDIZDiskRecordManager::GetPositionPage(int32_t sessionID, int32_t pageNo)
{
    if (pageNo < 0)
        return {};
    TDIZPageGuard page;
    try {
        // Asked for as any type, because a page now used for something else is to be judged by
        // IsTableRecordPage below and answered as a stale position.
        page = TDIZPageGuard(LPageManager, LPageManager->GetPage(sessionID, pageNo, ptAny, true));
    } catch (const EDIZException& e) {
        // A page beyond the file's end: a stale position.  Other failures
        // are real and pass on.
        if (e.NativeError != ec::SynchronizePageErrorReadingDatabase)
            throw;
        return {};
    }
    if (!IsTableRecordPage(page.Get()))
        return {};
    return page;
}

// The page numbers are collected before the index is emptied, since the index is where they are
// listed. The pages are then removed one by one.
void TDIZDiskRecordManager::Empty(int32_t sessionID)
{
    std::vector<int32_t> pages;
    TDIZKeyPath pos;
    if (FRecordPageIndex.GetFirstIndexPosition(sessionID, pos)) {
        do
            pages.push_back(FRecordPageIndex.GetPageNoAtPosition(sessionID, pos));
        while (FRecordPageIndex.GetNextIndexPosition(sessionID, pos));
    }
    FRecordPageIndex.EmptyIndex(sessionID);
    for (int32_t pageNo : pages)
        LPageManager->RemovePage(sessionID, pageNo);
    // The state counts on rather than starting again at 0: other processes
    // compare it with the one they read last, and cursors hold it for their
    // positions and bitmaps; a table refilled to the same count of changes
    // would look unchanged to both, while its new records take the
    // identities of the old ones.
    AdvanceTableState();
    FRecordCount = 0;
}

// Empty has to come first, as it needs the index to find the record pages; DropIndex then takes
// the index away as well.
void TDIZDiskRecordManager::Delete(int32_t sessionID)
{
    ForgetWalk();
    Empty(sessionID);
    FRecordPageIndex.DropIndex(sessionID);
}

namespace {

// A zeroed buffer for one record in the stored layout: on the stack for
// the usual sizes, so that adding or changing a record allocates nothing.
class DiskRecordScratch {
public:
    explicit DiskRecordScratch(int32_t size)
    {
        // A negative size is treated as 0. Up to and including 512 bytes the local array is used,
        // and only the part needed is zeroed.
        const size_t n = static_cast<size_t>(std::max(size, 0));
        if (n <= sizeof FLocal) {
            std::memset(FLocal, 0, n);
            FData = FLocal;
        } else {
            FLarge.assign(n, 0);
            FData = FLarge.data();
        }
    }
    uint8_t* data() { return FData; }

private:
    uint8_t FLocal[512];
    std::vector<uint8_t> FLarge;
    // Can point into the object's own FLocal, so an instance has to stay where it was built; a
    // copy would still point at the buffer of the first one.
    uint8_t* FData;
};

}  // namespace

// Converts the record to its stored layout, puts it on a page with room or on a new page, and then
// updates the index, the count and the table state. recordID is set only after the page and the
// index have taken the record.
bool TDIZDiskRecordManager::AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TDIZPageItemID& recordID)
{
    DiskRecordScratch disk(FDiskRecordBufferSize);
    LFieldManager->MemRecordBufferToDiskRecordBuffer(recordBuffer, disk.data());
    int32_t pageNo = -1;
    TDIZPageGuard page;
    // Where the page was found: its entry is counted up there, without a
    // second search.
    TDIZKeyPath found;
    bool listed = FRecordPageIndex.FindPageForNewRecord(sessionID, pageNo, &found);
    if (listed) {
        page = GetRecordPage(sessionID, pageNo);
    } else {
        page = TDIZPageGuard(LPageManager, LPageManager->AddPage(sessionID, ptTableRecord));
        // Zeroed occupancy bits make every slot of the new page free, and the table number in its
        // header is what IsTableRecordPage looks for later.
        std::memset(page->PageData(), 0, size_t(page->PageDataSize()));
        PutI32(page->PageHeader() + page_header::ObjectID, FTableID);
    }
    TDIZPageItemID id;
    Wrap(page.Get()).AddRecord(disk.data(), id);
    // The path found above still fits, as the index has not been changed since. A new page has no
    // entry yet, so no path is passed for it.
    FRecordPageIndex.AddRecord(sessionID, id.PageNo, 1, listed ? &found : nullptr);
    recordID = id;
    ++FRecordCount;
    AdvanceTableState();
    return true;
}

// Records have a fixed stored size, so an update stays in its slot and keeps its identity. The
// number of records on the page does not change, and the index needs no update.
bool TDIZDiskRecordManager::UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer, const TDIZPageItemID& recordID)
{
    DiskRecordScratch disk(FDiskRecordBufferSize);
    LFieldManager->MemRecordBufferToDiskRecordBuffer(recordBuffer, disk.data());
    TDIZPageGuard page = GetRecordPage(sessionID, recordID.PageNo);
    if (!Wrap(page.Get()).UpdateRecord(disk.data(), recordID))
        return false;
    AdvanceTableState();
    return true;
}

bool TDIZDiskRecordManager::DeleteRecord(int32_t sessionID, TDIZPageItemID& recordID)
{
    TDIZPageGuard page = GetRecordPage(sessionID, recordID.PageNo);
    TDIZSmallRecordPage rp = Wrap(page.Get());
    if (!rp.DeleteRecord(recordID))
        return false;
    // Counted while the page is still held, since rp points into it and must not be used after the
    // release below.
    int32_t left = rp.RecordCount();
    // The index gets the number of records left, not the number removed.
    FRecordPageIndex.DeleteRecord(sessionID, recordID.PageNo, left);
    // Our hold on the page is given up before the page is removed from the file.
    page.Release();
    if (left == 0)
        LPageManager->RemovePage(sessionID, recordID.PageNo);
    --FRecordCount;
    AdvanceTableState();
    return true;
}

// Finds the record page before or after pageNo in index order, which is ascending by page number.
// FWalk keeps the index path of the page reached last, so a scan usually needs one step in the
// index for a crossing instead of a search from the root. Returns false at the end of the index.
bool TDIZDiskRecordManager::NeighbourPage(int32_t sessionID, int32_t pageNo, bool forward, int32_t& found)
{
    TDIZKeyPath& pos = FWalk.Path;
    // The kept path counts only for the same session, page, table state and stamp. After a change
    // to the table, or after ForgetWalk, the search below is used instead.
    const bool kept = FWalk.SessionID == sessionID && FWalk.PageNo == pageNo && FWalk.TableState == FTableState &&
                      FWalk.Stamp == FWalkStamp;
    // Good again only once the crossing below completes.
    FWalk.SessionID = -1;
    bool any = false;
    if (kept) {
        any = forward ? FRecordPageIndex.GetNextIndexPosition(sessionID, pos)
                      : FRecordPageIndex.GetPriorIndexPosition(sessionID, pos);
    } else {
        // Searches for the nearest key above or below pageNo, so it works even if pageNo itself is
        // no longer listed. With pages 3, 7 and 12 listed, going forward from 8 finds 12 and going
        // back finds 7.
        uint8_t key[4];
        PutI32(key, pageNo);
        any = FRecordPageIndex.Tree().FindByCondition(sessionID, FRecordPageIndex.RootPageNo(), forward, key,
                                                      forward ? scGreater : scLower, pos);
    }
    if (!any)
        return false;
    found = FRecordPageIndex.GetPageNoAtPosition(sessionID, pos);
    // A search over keys out of order can answer an entry on the wrong
    // side; taken as the neighbour, it would lead a scan back for ever.
    if (forward ? found <= pageNo : found >= pageNo) {
        const TDIZKeyPathItem& leaf = pos.Items[size_t(pos.Count - 1)];
        RaiseDIZ(ec::RaiseIntegrityIndexIntegrityError, "Index integrity error. PageNo=%d EntryNo=%d",
                 {int64_t(leaf.PageNo), int64_t(leaf.EntryNo)});
    }
    // The path now stands at the page just found, so the next crossing from there can go on in
    // either direction.
    FWalk.SessionID = sessionID;
    FWalk.PageNo = found;
    FWalk.TableState = FTableState;
    FWalk.Stamp = FWalkStamp;
    return true;
}

// Answers false when the index lists no page or the listed page is not one of this table's. The
// page is let go on return, and callers fetch it again by the page number in recordID.
bool TDIZDiskRecordManager::EdgeRecord(int32_t sessionID, bool last, TDIZPageItemID& recordID)
{
    int32_t pageNo = -1;
    bool listed = last ? FRecordPageIndex.GetLastRecordPage(sessionID, pageNo)
                       : FRecordPageIndex.GetFirstRecordPage(sessionID, pageNo);
    if (!listed)
        return false;
    TDIZPageGuard page = GetPositionPage(sessionID, pageNo);
    if (!page)
        return false;
    if (last)
        Wrap(page.Get()).GetLastRecordID(recordID);
    else
        Wrap(page.Get()).GetFirstRecordID(recordID);
    return true;
}

// Completes a successful read. Without a record buffer only the position moves. Clearing both edge
// flags makes the next call go on from id instead of from an end of the table.
void TDIZDiskRecordManager::Deliver(TDIZPage* page, const TDIZPageItemID& id, TDIZNavigationInfo& nav)
{
    if (nav.RecordBuffer) {
        // Converted straight from the page.
        const uint8_t* stored = Wrap(page).StoredRecord(id);
        if (!stored) {
            stored = FEmptyRecord.data();
        }
        LFieldManager->DiskRecordBufferToMemRecordBuffer(stored, nav.RecordBuffer);
    }
    nav.RecordID = id;
    nav.FirstPosition = false;
    nav.LastPosition = false;
    nav.GetRecordResult = grrOK;
}

// Moves from the position in nav according to its mode and reads the record found. FirstPosition
// stands before the first record and LastPosition after the last, so neither has a current record.
// The outcome is left in nav.GetRecordResult, while damaged pages or indexes raise.
void TDIZDiskRecordManager::GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav)
{
    if (FRecordCount == 0) {
        nav.GetRecordResult = grrEOF;
        return;
    }
    auto deliverEdge = [&](bool last) {
        TDIZPageItemID id;
        if (!EdgeRecord(sessionID, last, id)) {
            nav.GetRecordResult = grrError;
            return;
        }
        TDIZPageGuard page = GetRecordPage(sessionID, id.PageNo);
        Deliver(page.Get(), id, nav);
    };
    if (nav.FirstPosition) {
        // From before the first record, next delivers the first record, prior reports the
        // beginning, and the current mode is an error. The block for LastPosition mirrors this.
        if (nav.GetRecordMode == grmNext)
            deliverEdge(false);
        else
            nav.GetRecordResult = nav.GetRecordMode == grmPrior ? grrBOF : grrError;
        return;
    }
    if (nav.LastPosition) {
        if (nav.GetRecordMode == grmPrior)
            deliverEdge(true);
        else
            nav.GetRecordResult = nav.GetRecordMode == grmNext ? grrEOF : grrError;
        return;
    }
    TDIZPageGuard page = GetPositionPage(sessionID, nav.RecordID.PageNo);
    switch (nav.GetRecordMode) {
    case grmCurrent: {
        // This mode also needs a buffer; without one it fails even if the record exists.
        if (!page || !nav.RecordBuffer || !Wrap(page.Get()).IsOccupied(nav.RecordID.PageItemNo)) {
            nav.GetRecordResult = grrError;
            return;
        }
        Deliver(page.Get(), nav.RecordID, nav);
        return;
    }
    case grmNext: {
        // With its page gone the position has no successor to look for, so going forward ends
        // here, while grmPrior starts again from the last record.
        if (!page) {
            nav.GetRecordResult = grrEOF;
            return;
        }
        TDIZPageItemID id = nav.RecordID;
        if (Wrap(page.Get()).GetNextRecordID(id)) {
            Deliver(page.Get(), id, nav);
            return;
        }
        // Let go before the index is read, so the old and the new record page are not held
        // together.
        page.Release();
        int32_t next = -1;
        if (!NeighbourPage(sessionID, nav.RecordID.PageNo, true, next)) {
            nav.GetRecordResult = grrEOF;
            return;
        }
        TDIZPageGuard np = GetRecordPage(sessionID, next);
        Wrap(np.Get()).GetFirstRecordID(id);
        Deliver(np.Get(), id, nav);
        return;
    }
    case grmPrior: {
        if (!page) {
            deliverEdge(true);
            return;
        }
        TDIZPageItemID id = nav.RecordID;
        if (Wrap(page.Get()).GetPriorRecordID(id)) {
            Deliver(page.Get(), id, nav);
            return;
        }
        page.Release();
        int32_t prior = -1;
        if (!NeighbourPage(sessionID, nav.RecordID.PageNo, false, prior)) {
            nav.GetRecordResult = grrBOF;
            return;
        }
        TDIZPageGuard pp = GetRecordPage(sessionID, prior);
        Wrap(pp.Get()).GetLastRecordID(id);
        Deliver(pp.Get(), id, nav);
        return;
    }
    }
}

// Visits the records of at most one page per call, in either direction. PageDone asks the caller
// to call again with fromEdge false and the same position, Stopped means the visitor answered
// false, and Ended that nothing was left to visit. The visitor gets the stored layout, not the
// memory layout.
TDIZStoredWalk TDIZDiskRecordManager::VisitStoredRecords(int32_t sessionID, bool forward, bool fromEdge,
                                                         TDIZPageItemID& position, const TDIZStoredRecordVisitor& visit)
{
    if (FRecordCount == 0)
        return TDIZStoredWalk::Ended;
    TDIZPageGuard page;
    TDIZPageItemID id = position;
    // The page of the position gone: backwards the walk starts again from
    // the last record, as grmPrior does.
    if (!fromEdge) {
        page = GetPositionPage(sessionID, position.PageNo);
        if (!page && forward)
            return TDIZStoredWalk::Ended;
        fromEdge = !page;
    }
    if (fromEdge) {
        if (!EdgeRecord(sessionID, !forward, id))
            return TDIZStoredWalk::Ended;
        page = GetRecordPage(sessionID, id.PageNo);
    } else if (!(forward ? Wrap(page.Get()).GetNextRecordID(id) : Wrap(page.Get()).GetPriorRecordID(id))) {
        page.Release();
        int32_t neighbour = -1;
        if (!NeighbourPage(sessionID, position.PageNo, forward, neighbour))
            return TDIZStoredWalk::Ended;
        page = GetRecordPage(sessionID, neighbour);
        if (forward)
            Wrap(page.Get()).GetFirstRecordID(id);
        else
            Wrap(page.Get()).GetLastRecordID(id);
    }
    const TDIZSmallRecordPage records = Wrap(page.Get());
    do {
        const uint8_t* stored = records.StoredRecord(id);
        // Set before the visit, so after a stop it names the record the visitor stopped at, and
        // the next call goes on behind it.
        position = id;
        if (!visit(stored ? stored : FEmptyRecord.data(), id))
            return TDIZStoredWalk::Stopped;
    } while (forward ? records.GetNextRecordID(id) : records.GetPriorRecordID(id));
    return TDIZStoredWalk::PageDone;
}

// Visits one record and returns Stopped if it was found, Ended if not; what the visitor answers is
// ignored. With held given, the page stays with the caller afterwards, and a following call for
// the same page need not fetch it again.
TDIZStoredWalk TDIZDiskRecordManager::VisitStoredRecord(int32_t sessionID, const TDIZPageItemID& recordID,
                                                        const TDIZStoredRecordVisitor& visit, TDIZPageGuard* held)
{
    // As GetRecordBuffer with grmCurrent finds it.
    if (FRecordCount == 0)
        return TDIZStoredWalk::Ended;
    TDIZPageGuard own;
    TDIZPageGuard& page = held ? *held : own;
    if (!HoldRecordPage(sessionID, recordID, page))
        return TDIZStoredWalk::Ended;
    const uint8_t* stored = Wrap(page.Get()).StoredRecord(recordID);
    if (!stored)
        stored = FEmptyRecord.data();
    visit(stored, recordID);
    return TDIZStoredWalk::Stopped;
}

// Fetches no page: it answers null unless held already holds the record's page. The pointer leads
// into that page and is good only while the guard keeps it.
const uint8_t* TDIZDiskRecordManager::HeldStoredRecord(const TDIZPageItemID& recordID, const TDIZPageGuard& held) const
{
    // As VisitStoredRecord finds it on the page it holds.
    if (FRecordCount == 0 || !held || held->PageNo != recordID.PageNo)
        return nullptr;
    return Wrap(held.Get()).StoredRecord(recordID);
}

// The general form reads through GetRecordBuffer and leaves the guard untouched, so a caller must
// not count on a page being held afterwards.
bool TDIZBaseRecordManager::ReadRecordKeepingPage(int32_t sessionID, const TDIZPageItemID& recordID,
                                                  uint8_t* memRecordBuffer, TDIZPageGuard&)
{
    TDIZNavigationInfo nav;
    nav.GetRecordMode = grmCurrent;
    nav.RecordID = recordID;
    nav.RecordBuffer = memRecordBuffer;
    GetRecordBuffer(sessionID, nav);
    return nav.GetRecordResult == grrOK;
}

// Fetches a page only when the guard does not already hold the right one. A false answer can still
// leave the page held, namely when the page belongs to the table but the slot is empty.
bool TDIZDiskRecordManager::HoldRecordPage(int32_t sessionID, const TDIZPageItemID& recordID, TDIZPageGuard& held)
{
    if (!held || held->PageNo != recordID.PageNo) {
        held.Release();
        held = GetPositionPage(sessionID, recordID.PageNo);
    }
    return held && Wrap(held.Get()).IsOccupied(recordID.PageItemNo);
}

bool TDIZDiskRecordManager::ReadRecordKeepingPage(int32_t sessionID, const TDIZPageItemID& recordID,
                                                  uint8_t* memRecordBuffer, TDIZPageGuard& held)
{
    // With no records or no buffer the guard is left as it was, because HoldRecordPage is tested
    // last.
    if (FRecordCount == 0 || !memRecordBuffer || !HoldRecordPage(sessionID, recordID, held))
        return false;
    TDIZNavigationInfo nav;
    nav.RecordBuffer = memRecordBuffer;
    Deliver(held.Get(), recordID, nav);
    return true;
}

// Orders by page and then by slot, the same order a forward scan follows.
int TDIZDiskRecordManager::CompareRecordID(const TDIZPageItemID& a, const TDIZPageItemID& b) const
{
    if (a.PageNo != b.PageNo)
        return a.PageNo < b.PageNo ? -1 : 1;
    if (a.PageItemNo != b.PageItemNo)
        return a.PageItemNo < b.PageItemNo ? -1 : 1;
    return 0;
}

// A null buffer gives false, as the current mode requires one.
bool TDIZDiskRecordManager::ReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* memRecordBuffer)
{
    TDIZNavigationInfo nav;
    nav.GetRecordMode = grmCurrent;
    nav.RecordID = recordID;
    nav.RecordBuffer = memRecordBuffer;
    GetRecordBuffer(sessionID, nav);
    return nav.GetRecordResult == grrOK;
}

// Record numbers start at 1 here and at 0 in the index. With pages of 3 and 4 records, number 5
// becomes 4, which is the second page with onPage 1.
void TDIZDiskRecordManager::SetRecNo(int32_t sessionID, int64_t recNo1, TDIZPageItemID& recordID)
{
    int32_t pageNo = -1, onPage = 0;
    FRecordPageIndex.GetRecordByRecNo(sessionID, recNo1 - 1, pageNo, onPage);
    TDIZPageGuard page = GetRecordPage(sessionID, pageNo);
    Wrap(page.Get()).GetRecordID(onPage, recordID);
}

// The reverse of SetRecNo: the place within the page is counted from its occupancy bits, and the
// index adds the records on the pages before it.
void TDIZDiskRecordManager::GetRecNo(int32_t sessionID, const TDIZPageItemID& recordID, int64_t& recNo1)
{
    TDIZPageGuard page = GetRecordPage(sessionID, recordID.PageNo);
    int32_t onPage = Wrap(page.Get()).GetRecNoOnPage(recordID);
    page.Release();
    int64_t recNo0 = 0;
    FRecordPageIndex.GetRecNoByRecord(sessionID, recordID.PageNo, onPage, recNo0);
    recNo1 = recNo0 + 1;
}

// Builds the index anew from the record pages themselves. The pages of the file are read one after
// another, and those belonging to this table are listed with the number of records their occupancy
// bits show. The record count is summed up on the way, so it comes from the pages and not from the
// stored state.
void TDIZDiskRecordManager::RebuildRecordPageIndex(int32_t sessionID)
{
    ForgetWalk();
    // The old index's pages go back to the file when its tree is sound; a
    // damaged one keeps its pages (its links could lead into other trees,
    // whose pages must not be freed).
    try {
        if (FRecordPageIndex.RootPageNo() != -1)
            FRecordPageIndex.Tree().CheckIntegrity(sessionID, FRecordPageIndex.RootPageNo());
        FRecordPageIndex.DropIndex(sessionID);
    } catch (const EDIZException&) {
        // Root -1 stands for no index: the damaged tree is forgotten without following its links.
        FRecordPageIndex.OpenIndex(-1);
    }
    FRecordPageIndex.CreateIndex(sessionID);
    FRecordCount = 0;
    // Pages the free-space map holds free are no table's: a file that grew
    // by a whole (damaged, huge) extent for the new index is not read
    // through to its end.
    const int32_t pageCount = std::min(LPageManager->GetPageCount(), LPageManager->GetUsedPagesEnd());
    for (int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
        try {
            TDIZPageGuard page(LPageManager, LPageManager->GetPage(sessionID, pageNo, ptTableRecord, true));
            // Type and table number are compared here directly, because IsTableRecordPage accepts
            // any page while checks are suppressed, and pages of other tables would then be listed
            // as ours.
            if (page->PageType() != ptTableRecord || GetI32(page->PageHeader() + page_header::ObjectID) != FTableID ||
                !IsTableRecordPage(page.Get()))
                continue;
            if (LChecks && !LChecks->IsPageUsed(pageNo))
                continue;
            int32_t count = Wrap(page.Get()).RecordCount();
            page.Release();
            // Pages without records stay out of the index, since a scan that reached one would
            // raise when asking for its first or last record.
            if (count > 0) {
                FRecordPageIndex.AddRecord(sessionID, pageNo, count);
                FRecordCount += count;
            }
        } catch (const EDIZException&) {
            // An unreadable page is skipped.
        }
    }
}

void TDIZDiskRecordManager::ValidateRecordPageIndex(int32_t sessionID)
{
    FRecordPageIndex.Validate(sessionID, int32_t(uint32_t(uint64_t(FRecordCount))));
}

// Goes further than ValidateRecordPageIndex: each listed page is read, and its owner and its
// number of records are compared with the index entry. Pages that the index does not list are not
// looked for.
void TDIZDiskRecordManager::ValidateRecordPageIndexPages(int32_t sessionID)
{
    ValidateRecordPageIndex(sessionID);
    if (FRecordPageIndex.RootPageNo() == -1)
        return;
    // The tree is checked before the walk below, which follows its links from entry to entry.
    FRecordPageIndex.Tree().CheckIntegrity(sessionID, FRecordPageIndex.RootPageNo());
    TDIZKeyPath pos;
    if (!FRecordPageIndex.GetFirstIndexPosition(sessionID, pos))
        return;
    do {
        const int32_t pageNo = FRecordPageIndex.GetPageNoAtPosition(sessionID, pos);
        const int32_t listed = FRecordPageIndex.GetValueAtPosition(sessionID, pos);
        TDIZPageGuard page(LPageManager, LPageManager->GetPage(sessionID, pageNo, ptTableRecord, true));
        if (GetI32(page->PageHeader() + page_header::ObjectID) != FTableID || !IsTableRecordPage(page.Get()) ||
            (LChecks && !LChecks->IsPageUsed(pageNo)) || Wrap(page.Get()).RecordCount() != listed)
            RaiseDIZ(
                ec::RaiseIntegrityIndexIntegrityError, "Index integrity error. PageNo=%d EntryNo=%d",
                {int64_t(pos.Items[size_t(pos.Count - 1)].PageNo), int64_t(pos.Items[size_t(pos.Count - 1)].EntryNo)});
    } while (FRecordPageIndex.GetNextIndexPosition(sessionID, pos));
}

}  // namespace engine
