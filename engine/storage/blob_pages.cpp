/*
 * Keeps the BLOB values of a table's records in pages of the database file and holds values in use
 * in a cache. A BLOB field of a record buffer stores a page number, an item number and a cache
 * handle. Reading brings a stored value into the cache; a changed value waits there until
 * WriteBlob deletes the old stored value and stores the new one. Small values share pages that
 * FBlobPageIndex keeps account of, while a large value takes pages of its own and records them in
 * a page list. Cache entries must be released from their record buffers before Close.
 */
#include "engine/storage/blob_pages.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/base/data_types.h"
#include "engine/base/error_codes.h"
#include "engine/storage/file_format.h"
#include "engine/storage/storage_support.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

namespace {

[[noreturn]] void CannotRead(int code = ec::CannotReadBlob)
{
    RaiseDIZ(code, "Cannot read BLOB field value");
}

// Item number at byte 0, block count at 2, stored size at 6 and uncompressed size at 14. The
// readers below use these offsets directly, so a change here must be made there too. Both the
// entries of small pages and the first page of a large value start with this header.
void PutHeader(uint8_t* at, uint16_t itemID, int32_t numBlocks, int64_t storedSize, int64_t uncompressedSize)
{
    PutU16(at, itemID);
    PutI32(at + 2, numBlocks);
    PutU64(at + 6, uint64_t(storedSize));
    PutU64(at + 14, uint64_t(uncompressedSize));
}

}  // namespace

// ---------------------------------------------------------------------------
// TDIZSmallBlobPage

int32_t TDIZSmallBlobPage::BlobCount() const
{
    // The count takes the first two bytes of the page, which is why the walks over the entries
    // start at offset 2.
    return GetU16(LPage->PageData());
}
void TDIZSmallBlobPage::SetBlobCount(int32_t count)
{
    PutU16(LPage->PageData(), uint16_t(count));
}

// Entries lie back to back without a directory, so the end is found by stepping over each one. Two
// values of 10 and 20 stored bytes give 2 + 2 * BlobHeaderSize + 30. An empty page gives 2.
int32_t TDIZSmallBlobPage::UsedSize() const
{
    const uint8_t* d = LPage->PageData();
    int64_t off = 2;
    for (int32_t i = 0; i < BlobCount(); ++i) {
        // The header must lie on the page before its size field may be read.
        if (off + BlobHeaderSize > LPage->PageDataSize())
            CannotRead();
        int64_t stored = int64_t(GetU64(d + off + 6));
        // A negative size would send the walk backwards.
        if (stored < 0 || off + BlobHeaderSize + stored > LPage->PageDataSize())
            CannotRead();
        off += BlobHeaderSize + stored;
    }
    return int32_t(off);
}

// Returns the offset of the entry's header, or -1 when the page does not hold the item. The offset
// holds until DeleteBlob moves the entries behind a deleted one.
int32_t TDIZSmallBlobPage::FindEntry(uint16_t itemID) const
{
    const uint8_t* d = LPage->PageData();
    int64_t off = 2;
    for (int32_t i = 0; i < BlobCount(); ++i) {
        if (off + BlobHeaderSize > LPage->PageDataSize())
            CannotRead();
        int64_t stored = int64_t(GetU64(d + off + 6));
        if (stored < 0 || off + BlobHeaderSize + stored > LPage->PageDataSize())
            CannotRead();
        if (GetU16(d + off) == itemID)
            return int32_t(off);
        off += BlobHeaderSize + stored;
    }
    return -1;
}

// Starts at the number of entries, which is free as long as nothing was deleted. With items 0, 1
// and 2 and item 0 deleted, the count is 2, item 2 is taken and 3 is returned. The search wraps
// from 65534 to 0, and the guard ends it when no number is free.
uint16_t TDIZSmallBlobPage::NewItemID() const
{
    uint32_t id = uint32_t(BlobCount());
    for (int guard = 0; guard <= 0x10000; ++guard) {
        if (id == LargeBlobItemID)
            RaiseDIZ(ec::NewItemIDInvalidBlobField, "Invalid blob field ID");
        // The ambiguous number is passed over, as readers treat it as a value that may be small or
        // large.
        if (id != AmbiguousBlobItemID && FindEntry(uint16_t(id)) < 0)
            return uint16_t(id);
        id = id == 65534 ? 0 : id + 1;
    }
    RaiseDIZ(ec::NewItemIDInvalidBlobField, "Invalid blob field ID");
}

// Appends the value behind the last entry. The caller must have checked that header and data fit,
// as AddSmallBlob does.
void TDIZSmallBlobPage::AddBlob(const TDIZBlobCacheEntry& blob, TDIZPageItemID& pageItemID)
{
    // Number and offset are worked out before the count rises; both walk as many entries as the
    // count says and would otherwise read one that is not written yet.
    uint16_t id = NewItemID();
    int32_t off = UsedSize();
    uint8_t* at = LPage->PageData() + off;
    PutHeader(at, id, blob.NumBlocks, int64_t(blob.BlobData.size()), blob.UncompressedSize);
    if (!blob.BlobData.empty())
        std::memcpy(at + BlobHeaderSize, blob.BlobData.data(), blob.BlobData.size());
    SetBlobCount(BlobCount() + 1);
    LPage->IsDirty = true;
    pageItemID = {LPage->PageNo, id};
}

// Closes the gap by moving the later entries down. Records refer to an item by number and not by
// offset, so references to the moved entries stay good.
void TDIZSmallBlobPage::DeleteBlob(const TDIZPageItemID& pageItemID, int32_t& blobSize)
{
    int32_t off = FindEntry(pageItemID.PageItemNo);
    if (off < 0)
        RaiseDIZ(ec::DeleteBlobCannotFindBlob, "Cannot find blob field");
    uint8_t* d = LPage->PageData();
    // Taken while the count still includes the entry to delete.
    int32_t end = UsedSize();
    // Header and data together, the same measure AddSmallBlob reports to the page index, so adding
    // and deleting a value cancel out there.
    blobSize = BlobHeaderSize + int32_t(GetU64(d + off + 6));
    std::memmove(d + off, d + off + blobSize, size_t(end - off - blobSize));
    // Deleted content does not stay readable in the file.
    std::memset(d + end - blobSize, 0, size_t(blobSize));
    SetBlobCount(BlobCount() - 1);
    LPage->IsDirty = true;
}

// Returns false for an item the page does not hold and raises for an entry whose header
// contradicts itself. What a missing item means is left to the caller.
bool TDIZSmallBlobPage::ReadBlob(TDIZBlobCacheEntry& blob, const TDIZPageItemID& pageItemID) const
{
    int32_t off = FindEntry(pageItemID.PageItemNo);
    if (off < 0)
        return false;
    const uint8_t* d = LPage->PageData() + off;
    blob.NumBlocks = GetI32(d + 2);
    // FindEntry has already checked that this many bytes lie on the page, so the copy below needs
    // no further test.
    int64_t stored = int64_t(GetU64(d + 6));
    blob.UncompressedSize = int64_t(GetU64(d + 14));
    // A stored value has bytes and a size, an empty one neither.
    if (blob.NumBlocks < 0 || blob.UncompressedSize < 0 || (stored == 0) != (blob.UncompressedSize == 0))
        RaiseDIZ(ec::ReadBlobInvalidBlobEntry,
                 "Invalid BLOB entry on page %d, item %d: NumBlocks = %d, StoredSize = %d, UncompressedSize = %d",
                 {LPage->PageNo, int32_t(pageItemID.PageItemNo), blob.NumBlocks, stored, blob.UncompressedSize});
    blob.Modified = false;
    blob.BlobData.assign(d + BlobHeaderSize, d + BlobHeaderSize + stored);
    return true;
}

// ---------------------------------------------------------------------------
// TDIZDiskBlobManager

TDIZDiskBlobManager::TDIZDiskBlobManager(TDIZPageManager* pageManager, const TDIZBaseFieldManager* fieldManager,
                                         TDIZBaseRecordManager* recordManager, TDIZRecordPageChecks* checks)
    : LPageManager(pageManager), LFieldManager(fieldManager), LRecordManager(recordManager), LChecks(checks),
      FBlobPageIndex(pageManager)
{
}

TDIZDiskBlobManager::~TDIZDiskBlobManager() = default;

// Released slots stay in the list as null pointers, so its length says nothing about how many
// values are held.
int32_t TDIZDiskBlobManager::LiveCacheEntries() const
{
    return int32_t(
        std::count_if(FBlobCacheList.begin(), FBlobCacheList.end(), [](const auto& e) { return e != nullptr; }));
}

// Raises while a record buffer still holds a cached value, changed or not.
void TDIZDiskBlobManager::Close()
{
    if (LiveCacheEntries() > 0)
        RaiseDIZ(ec::CloseBlobCacheNotReleased, "Blob cache not released");
}

// The root page number of the page index is the whole metadata, four bytes, read just as
// SaveMetadata writes them.
void TDIZDiskBlobManager::LoadMetadata(rtl::TStream& stream)
{
    uint8_t b[4];
    stream.ReadBuffer(b, 4);
    FBlobPageIndex.OpenIndex(GetI32(b));
}

void TDIZDiskBlobManager::SaveMetadata(rtl::TStream& stream) const
{
    uint8_t b[4];
    PutI32(b, FBlobPageIndex.RootPageNo());
    stream.WriteBuffer(b, 4);
}

void TDIZDiskBlobManager::CreateBlobPageIndex(int32_t sessionID)
{
    FBlobPageIndex.CreateIndex(sessionID);
}

// Gives the start of the field's reference in the record: page number at byte 0, item number at 4,
// cache handle at 6. A column of another type raises, since these bytes would then be ordinary
// data.
uint8_t* TDIZDiskBlobManager::Field(uint8_t* rec, int32_t fieldNo) const
{
    const TDIZFieldDef* def = LFieldManager->FieldDefs().GetFieldDef(fieldNo);
    if (!IsBlobBaseFieldType(def->BaseFieldType()))
        RaiseDIZ(ec::DeleteBlobCannotFindBlob, "Cannot find blob field");
    return rec + def->MemoryOffset();
}

TDIZPageItemID TDIZDiskBlobManager::StoredID(const uint8_t* rec, int32_t fieldNo) const
{
    // The cast serves to share Field; nothing is written through the pointer.
    const uint8_t* f = Field(const_cast<uint8_t*>(rec), fieldNo);
    return {GetI32(f), GetU16(f + 4)};
}

// Leaves the cache handle behind the item number as it is.
void TDIZDiskBlobManager::SetStoredID(uint8_t* rec, int32_t fieldNo, const TDIZPageItemID& id) const
{
    uint8_t* f = Field(rec, fieldNo);
    PutI32(f, id.PageNo);
    PutU16(f + 4, id.PageItemNo);
}

// A handle is the slot number plus one, so 3 means FBlobCacheList[2] and 0 means no cached value.
// A handle beyond the list or one to a released slot gives null.
TDIZBlobCacheEntry* TDIZDiskBlobManager::CacheEntry(const uint8_t* rec, int32_t fieldNo) const
{
    uint32_t h = GetU32(Field(const_cast<uint8_t*>(rec), fieldNo) + 6);
    if (h == 0 || h > FBlobCacheList.size())
        return nullptr;
    return FBlobCacheList[h - 1].get();
}

// Takes the first released slot before the list grows: with slots 0 and 2 in use, slot 1 is filled
// and the handle is 2. A handle already in the field is overwritten without freeing its entry, so
// callers clear the field first or know that it has none.
TDIZBlobCacheEntry* TDIZDiskBlobManager::NewCacheEntry(uint8_t* rec, int32_t fieldNo)
{
    size_t slot = 0;
    while (slot < FBlobCacheList.size() && FBlobCacheList[slot])
        ++slot;
    if (slot == FBlobCacheList.size())
        FBlobCacheList.emplace_back();
    FBlobCacheList[slot] = std::make_unique<TDIZBlobCacheEntry>();
    PutU32(Field(rec, fieldNo) + 6, uint32_t(slot + 1));
    return FBlobCacheList[slot].get();
}

// Releases the field's cached value. A change not yet written is kept unless forceClear is set,
// since the cache holds its only copy here.
void TDIZDiskBlobManager::ClearBlobInRecordBuffer(uint8_t* rec, int32_t fieldNo, bool forceClear)
{
    uint8_t* f = Field(rec, fieldNo);
    uint32_t h = GetU32(f + 6);
    TDIZBlobCacheEntry* e = CacheEntry(rec, fieldNo);
    if (!e) {
        // A handle that leads nowhere is reset, so it cannot match an entry that later fills the
        // slot.
        PutU32(f + 6, 0);
        return;
    }
    if (e->Modified && !forceClear)
        return;
    // The slot is emptied but not removed; erasing it would shift the slots that other handles
    // refer to.
    FBlobCacheList[h - 1].reset();
    PutU32(f + 6, 0);
}

bool TDIZDiskBlobManager::IsLarge(int32_t pageDataSize, int64_t storedSize) const
{
    // With 4000 data bytes on a page, 3975 stored bytes are still small and 3976 are large. The
    // stored size counts, not the uncompressed one.
    return storedSize + 24 >= pageDataSize;
}

TDIZPageGuard TDIZDiskBlobManager::GetBlobPage(int32_t sessionID, int32_t pageNo)
{
    if (pageNo <= 0)
        CannotRead();
    return TDIZPageGuard(LPageManager, LPageManager->GetPage(sessionID, pageNo, ptTableBlob, true));
}

// The cleared page reads as a small page with no entries, so UsedSize gives 2 for it.
TDIZPageGuard TDIZDiskBlobManager::AddBlobPage(int32_t sessionID)
{
    TDIZPageGuard page(LPageManager, LPageManager->AddPage(sessionID, ptTableBlob));
    std::memset(page->PageData(), 0, size_t(page->PageDataSize()));
    return page;
}

TDIZPageItemID TDIZDiskBlobManager::AddSmallBlob(int32_t sessionID, const TDIZBlobCacheEntry& blob)
{
    // Header included, as the index accounts for whole entries.
    const int32_t needed = BlobHeaderSize + int32_t(blob.BlobData.size());
    int32_t pageNo = -1;
    // When the index knows no page with enough room, a new one is added.
    TDIZPageGuard page = FBlobPageIndex.FindPageForNewBlob(sessionID, needed, pageNo) ? GetBlobPage(sessionID, pageNo)
                                                                                      : AddBlobPage(sessionID);
    TDIZSmallBlobPage sp(page.Get());
    int32_t used = sp.UsedSize();
    // The index's answer is checked against the page itself before anything is written, because an
    // entry too long would run past the page data.
    if (used + needed > page->PageDataSize())
        RaiseDIZ(ec::AddSmallBlobCannotAddBlob,
                 "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
                 "SizeInBlobPageIndex=%d",
                 {int64_t(sp.BlobCount()), int64_t(used), int64_t(needed), int64_t(page->PageDataSize()),
                  int64_t(FBlobPageIndex.GetBlobPageAllocatedSpace(sessionID, page->PageNo))});
    TDIZPageItemID id;
    sp.AddBlob(blob, id);
    // Told after the page has been changed, with the page number the value really went to.
    FBlobPageIndex.AddBlob(sessionID, needed, id.PageNo);
    return id;
}

// The pages AddLargeBlob fills for a value of stored bytes with d data
// bytes per page: the data pages, then the pages the page list needs.
int32_t TDIZDiskBlobManager::LargeBlobPageCount(int32_t d, int64_t stored)
{
    int64_t dataPages = 1;
    int64_t off = LargeBlobDataOffset + stored;  // the end on the last data page
    if (stored > d - LargeBlobDataOffset) {
        // Say d is 100 and the data offset 32. Then 168 stored bytes leave a rest of 100, which
        // fills a second page to its end; the list needs a third page, and the result is 3. With
        // 250 bytes the rest is 182, the third page is filled to 82, and the three page numbers
        // still fit there, so the result is again 3.
        const int64_t rest = stored - (d - LargeBlobDataOffset);
        dataPages += (rest + d - 1) / d;
        off = rest - (dataPages - 2) * d;
    }
    // The list starts after the data, or on a new page when the first
    // number does not fit, and goes on to further pages.
    int64_t pages = dataPages;
    // Follows the list loop of AddLargeBlob step by step; the two must change together, or the
    // number of pages allocated no longer matches the number used.
    for (int64_t i = 0; i < dataPages; ++i) {
        if (off + 4 > d) {
            ++pages;
            off = 0;
        }
        off += 4;
    }
    return int32_t(pages);
}

// Writes the header, the data over as many pages as needed, then the numbers of the data pages as
// a list. Where the list begins is known only after the data is laid out, so the first page stays
// held until the end and gets that information last.
TDIZPageItemID TDIZDiskBlobManager::AddLargeBlob(int32_t sessionID, const TDIZBlobCacheEntry& blob)
{
    const int32_t d = LPageManager->PageDataSize();
    const int64_t stored = int64_t(blob.BlobData.size());
    // Every page the value takes is allocated in one go, in the order the
    // layout below fills them.
    std::vector<TDIZPageGuard> allocated;
    {
        std::vector<TDIZPage*> fresh = LPageManager->AddPages(sessionID, ptTableBlob, LargeBlobPageCount(d, stored));
        allocated.reserve(fresh.size());
        for (TDIZPage* p : fresh)
            allocated.emplace_back(LPageManager, p);
    }
    size_t used = 0;
    // Hands out the allocated pages in order and clears each one. If they run out, a single page
    // is added, which AddBlobPage clears itself.
    const auto nextPage = [&] {
        if (used == allocated.size())
            return AddBlobPage(sessionID);
        TDIZPageGuard page = std::move(allocated[used++]);
        std::memset(page->PageData(), 0, size_t(page->PageDataSize()));
        return page;
    };
    TDIZPageGuard first = nextPage();
    PutHeader(first->PageData(), 0, blob.NumBlocks, stored, blob.UncompressedSize);
    std::vector<int32_t> pages {first->PageNo};
    int64_t done = 0;
    int32_t off = LargeBlobDataOffset;
    TDIZPageGuard last;
    TDIZPage* cur = first.Get();
    for (;;) {
        // The first page holds less than the others, since header and list information stand
        // before its data.
        int64_t n = std::min<int64_t>(stored - done, d - off);
        std::memcpy(cur->PageData() + off, blob.BlobData.data() + done, size_t(n));
        // Marked before the next page replaces the guard that holds this one.
        cur->IsDirty = true;
        done += n;
        off += int32_t(n);
        if (done >= stored)
            break;
        last = nextPage();
        cur = last.Get();
        pages.push_back(cur->PageNo);
        off = 0;
    }
    // The page list right after the data, or on a new page when the last
    // data page is full.
    TDIZPageGuard listPage;
    // A page number takes four bytes and is not split over two pages.
    if (off + 4 > d) {
        listPage = nextPage();
        cur = listPage.Get();
        off = 0;
    }
    // Kept aside because cur and off move on while the list is written.
    const int32_t listPageNo = cur->PageNo;
    const int32_t listOffset = off;
    // The first data page is entry 0 of its own list, which LargeBlobPages later uses as proof
    // that the list belongs to the value.
    for (int32_t no : pages) {
        if (off + 4 > d) {
            // The link is set on the old page while it is still held. Readers follow it when a
            // list page is used up.
            TDIZPageGuard next = nextPage();
            cur->SetNextPageNo(next->PageNo);
            cur->IsDirty = true;
            listPage = std::move(next);
            cur = listPage.Get();
            off = 0;
        }
        PutI32(cur->PageData() + off, no);
        cur->IsDirty = true;
        off += 4;
    }
    // Page number of the list at 0, its offset on that page at 4 and the number of data pages at
    // 6, behind the header.
    uint8_t* info = first->PageData() + BlobHeaderSize;
    PutI32(info, listPageNo);
    PutU16(info + 4, uint16_t(listOffset));
    PutI32(info + 6, int32_t(pages.size()));
    first->IsDirty = true;
    return {first->PageNo, LargeBlobItemID};
}

// Requests up to kBlobReadAheadPages pages starting at index from. Numbers outside the file are
// left out, because LargeBlobPages passes list entries that it has not checked yet.
void TDIZDiskBlobManager::ReadAhead(int32_t sessionID, const std::vector<int32_t>& pages, size_t from, int32_t fileSize)
{
    std::vector<int32_t> next;
    for (size_t i = from; i < pages.size() && i < from + kBlobReadAheadPages; ++i)
        if (pages[i] > 0 && pages[i] < fileSize)
            next.push_back(pages[i]);
    LPageManager->ReadPagesAhead(sessionID, next, ptTableBlob);
}

// Collects the data and list pages of a large value and returns true only if each check holds.
// Callers use false in two ways: as damage for a value marked large, or as the sign that an
// ambiguous reference means a small one. After false the two vectors may be partly filled and must
// not be used.
bool TDIZDiskBlobManager::LargeBlobPages(int32_t sessionID, int32_t firstPageNo, std::vector<int32_t>& dataPages,
                                         std::vector<int32_t>& listPages)
{
    dataPages.clear();
    listPages.clear();
    try {
        const int32_t d = LPageManager->PageDataSize();
        const int32_t fileSize = LPageManager->GetPageCount();
        std::set<int32_t> seen;
        // A page of the value: in the file, used, a BLOB page (the cache
        // checks the type only when it reads a page afresh), and not a
        // small BLOB page.
        auto acceptable = [&](int32_t no) {
            // Without LChecks the test for a used page is skipped and the other tests still apply.
            if (no <= 0 || no >= fileSize || (LChecks && !LChecks->IsPageUsed(no)))
                return false;
            TDIZPageGuard page(LPageManager, LPageManager->GetPage(sessionID, no, ptAny, true));
            if (page->PageType() != ptTableBlob)
                return false;
            page.Release();
            // -1 says that the small BLOB index does not know the page; any other answer marks it
            // as a page shared by small values.
            return FBlobPageIndex.GetBlobPageAllocatedSpace(sessionID, no) == -1;
        };
        if (!acceptable(firstPageNo))
            return false;
        TDIZPageGuard first = GetBlobPage(sessionID, firstPageNo);
        const uint8_t* h = first->PageData();
        int64_t stored = int64_t(GetU64(h + 6));
        int32_t listPageNo = GetI32(h + BlobHeaderSize);
        int32_t listOffset = GetU16(h + BlobHeaderSize + 4);
        int32_t pageCount = GetI32(h + BlobHeaderSize + 6);
        int64_t expected =
            1 + (stored > d - LargeBlobDataOffset ? (stored - (d - LargeBlobDataOffset) + d - 1) / d : 0);
        // The page count must follow from the stored size by the same rounding up as in
        // LargeBlobPageCount, so a header whose numbers do not agree is refused before the list is
        // followed.
        if (stored < 0 || !IsLarge(d, stored) || pageCount != expected || listOffset > d)
            return false;
        first.Release();
        int32_t pageNo = listPageNo, off = listOffset;
        while (int32_t(dataPages.size()) < pageCount) {
            if (!acceptable(pageNo))
                return false;
            TDIZPageGuard page = GetBlobPage(sessionID, pageNo);
            if (listPages.empty() || listPages.back() != pageNo)
                listPages.push_back(pageNo);
            // The numbers of one list page are gathered first, so that their pages can be
            // requested in batches before each is looked at.
            std::vector<int32_t> onPage;
            for (; int32_t(dataPages.size() + onPage.size()) < pageCount && off + 4 <= d; off += 4)
                onPage.push_back(GetI32(page->PageData() + off));
            for (size_t at = 0; at < onPage.size(); ++at) {
                if (at % kBlobReadAheadPages == 0)
                    ReadAhead(sessionID, onPage, at, fileSize);
                const int32_t no = onPage[at];
                // A number seen before is refused, which also ends a list whose links run in a
                // circle.
                if (!acceptable(no) || !seen.insert(no).second)
                    return false;
                dataPages.push_back(no);
            }
            if (int32_t(dataPages.size()) < pageCount) {
                pageNo = page->NextPageNo();
                off = 0;
            }
        }
        if (dataPages.empty() || dataPages[0] != firstPageNo)
            return false;
        for (int32_t no : listPages)
            if (!seen.count(no) && !seen.insert(no).second)
                return false;
        return true;
    } catch (const EDIZException&) {
        // An engine error on the way counts as a failed proof; the caller decides what to raise.
        return false;
    }
}

// Checks the whole page list first and copies afterwards, so a damaged list leaves blob unchanged.
void TDIZDiskBlobManager::ReadLargeBlob(int32_t sessionID, int32_t firstPageNo, TDIZBlobCacheEntry& blob)
{
    std::vector<int32_t> data, lists;
    if (!LargeBlobPages(sessionID, firstPageNo, data, lists))
        CannotRead();
    const int32_t d = LPageManager->PageDataSize();
    TDIZPageGuard first = GetBlobPage(sessionID, firstPageNo);
    const uint8_t* h = first->PageData();
    blob.NumBlocks = GetI32(h + 2);
    int64_t stored = int64_t(GetU64(h + 6));
    blob.UncompressedSize = int64_t(GetU64(h + 14));
    if (blob.NumBlocks < 0 || blob.UncompressedSize <= 0 || stored <= 0)
        RaiseDIZ(ec::ReadBlobInvalidBlobEntry,
                 "Invalid BLOB entry on page %d, item %d: NumBlocks = %d, StoredSize = %d, UncompressedSize = %d",
                 {firstPageNo, int32_t(LargeBlobItemID), blob.NumBlocks, stored, blob.UncompressedSize});
    blob.Modified = false;
    // Filled page by page (no clearing of the whole value first).
    blob.BlobData.clear();
    blob.BlobData.reserve(size_t(stored));
    first.Release();
    int64_t done = 0;
    const int32_t fileSize = LPageManager->GetPageCount();
    for (size_t i = 0; i < data.size() && done < stored; ++i) {
        if (i % kBlobReadAheadPages == 0)
            ReadAhead(sessionID, data, i, fileSize);
        TDIZPageGuard page = GetBlobPage(sessionID, data[i]);
        int32_t from = i == 0 ? LargeBlobDataOffset : 0;
        // With 100 data bytes per page and a data offset of 32, a value of 250 bytes comes in
        // pieces of 68, 100 and 82.
        int64_t n = std::min<int64_t>(stored - done, d - from);
        blob.BlobData.insert(blob.BlobData.end(), page->PageData() + from, page->PageData() + from + n);
        done += n;
    }
    blob.BlobData.resize(size_t(stored));
}

bool TDIZDiskBlobManager::ReadSmallBlob(int32_t sessionID, const TDIZPageItemID& id, TDIZBlobCacheEntry& blob)
{
    TDIZPageGuard page = GetBlobPage(sessionID, id.PageNo);
    return TDIZSmallBlobPage(page.Get()).ReadBlob(blob, id);
}

// Chooses the layout by the item number. The ambiguous number does not tell the layout, so the
// value is taken as large if its page list proves right and otherwise as a small item with that
// number. DeleteStoredBlob must decide the same way, or it would delete something other than what
// was read.
void TDIZDiskBlobManager::ReadBlobToCache(int32_t sessionID, const TDIZPageItemID& id, TDIZBlobCacheEntry& blob)
{
    if (id.PageItemNo == LargeBlobItemID) {
        ReadLargeBlob(sessionID, id.PageNo, blob);
        return;
    }
    if (id.PageItemNo == AmbiguousBlobItemID) {
        std::vector<int32_t> data, lists;
        if (LargeBlobPages(sessionID, id.PageNo, data, lists)) {
            ReadLargeBlob(sessionID, id.PageNo, blob);
            return;
        }
    }
    // A record refers only to values that were stored: an item the page
    // does not hold is damage, never an empty value.
    if (!ReadSmallBlob(sessionID, id, blob))
        RaiseDIZ(ec::ReadBlobToCacheBlobNotFound, "BLOB value not found: page %d holds no item %d",
                 {id.PageNo, int32_t(id.PageItemNo)});
}

void TDIZDiskBlobManager::DeleteSmallBlob(int32_t sessionID, const TDIZPageItemID& id)
{
    TDIZPageGuard page = GetBlobPage(sessionID, id.PageNo);
    TDIZSmallBlobPage sp(page.Get());
    int32_t size = 0;
    sp.DeleteBlob(id, size);
    // Noted while the page is still held; the page is released before it is removed from the file.
    bool empty = sp.BlobCount() == 0;
    page.Release();
    FBlobPageIndex.DeleteBlob(sessionID, size, id.PageNo);
    if (empty)
        LPageManager->RemovePage(sessionID, id.PageNo);
}

void TDIZDiskBlobManager::DeleteLargeBlob(int32_t sessionID, int32_t firstPageNo)
{
    std::vector<int32_t> data, lists;
    // Pages are removed only when every one of them proves to belong to
    // this value: a damaged list must never free another table's pages.
    if (!LargeBlobPages(sessionID, firstPageNo, data, lists))
        CannotRead();
    for (int32_t no : data)
        LPageManager->RemovePage(sessionID, no);
    // The list often begins on the last data page, which is then in both vectors and must be
    // removed once only.
    for (int32_t no : lists)
        if (std::find(data.begin(), data.end(), no) == data.end())
            LPageManager->RemovePage(sessionID, no);
}

void TDIZDiskBlobManager::DeleteStoredBlob(int32_t sessionID, const TDIZPageItemID& id)
{
    if (id.PageItemNo == LargeBlobItemID) {
        DeleteLargeBlob(sessionID, id.PageNo);
        return;
    }
    if (id.PageItemNo == AmbiguousBlobItemID) {
        std::vector<int32_t> data, lists;
        if (LargeBlobPages(sessionID, id.PageNo, data, lists)) {
            DeleteLargeBlob(sessionID, id.PageNo);
            return;
        }
    }
    DeleteSmallBlob(sessionID, id);
}

// Loads the stored value unless the field already has a cached one, so a change not yet written is
// not overwritten. Page numbers 0 and -1 mean that nothing is stored; the field then stays without
// a cache entry and the callers have to check for that.
void TDIZDiskBlobManager::ReadBlob(int32_t sessionID, uint8_t* rec, int32_t fieldNo)
{
    if (CacheEntry(rec, fieldNo))
        return;
    TDIZPageItemID id = StoredID(rec, fieldNo);
    if (id.PageNo == 0 || id.PageNo == -1)
        return;
    TDIZBlobCacheEntry* e = NewCacheEntry(rec, fieldNo);
    try {
        ReadBlobToCache(sessionID, id, *e);
    } catch (...) {  // not a guard: clearing the field frees its cache, which may raise
        // Forced, so the half filled entry goes away and a later call does not take it for a
        // loaded value.
        ClearBlobInRecordBuffer(rec, fieldNo, true);
        throw;
    }
}

// Replaces the stored value by a changed cached one and does nothing for an unchanged one.
// Afterwards the cache entry is gone and the next read goes to the pages, so the record buffer
// must be stored with its new reference.
void TDIZDiskBlobManager::WriteBlob(int32_t sessionID, uint8_t* rec, int32_t fieldNo)
{
    TDIZBlobCacheEntry* e = CacheEntry(rec, fieldNo);
    if (!e || !e->Modified)
        return;
    TDIZPageItemID old = StoredID(rec, fieldNo);
    if (old.PageNo != 0 && old.PageNo != -1)
        DeleteStoredBlob(sessionID, old);
    // This reference stays in the record for an empty value, which takes no page.
    TDIZPageItemID id {-1, 0xFFFF};
    if (e->UncompressedSize > 0 && !e->BlobData.empty())
        id = IsLarge(LPageManager->PageDataSize(), int64_t(e->BlobData.size())) ? AddLargeBlob(sessionID, *e)
                                                                                : AddSmallBlob(sessionID, *e);
    SetStoredID(rec, fieldNo, id);
    // Must come before the clearing, which keeps an entry still marked as modified.
    e->Modified = false;
    ClearBlobInRecordBuffer(rec, fieldNo, false);
}

void TDIZDiskBlobManager::WriteBlobs(int32_t sessionID, uint8_t* rec)
{
    for (int32_t i = 0; i < LFieldManager->FieldDefs().Count(); ++i)
        if (IsBlobBaseFieldType(LFieldManager->FieldDefs().GetFieldDef(i)->BaseFieldType()))
            WriteBlob(sessionID, rec, i);
}

// Deletes the stored value but leaves the reference in rec, so the buffer must not be used to
// delete it again. A pending change loses its mark, and WriteBlob then passes it over.
void TDIZDiskBlobManager::DeleteBlob(int32_t sessionID, uint8_t* rec, int32_t fieldNo)
{
    if (IsFieldNull(rec, fieldNo))
        return;
    TDIZPageItemID id = StoredID(rec, fieldNo);
    if (id.PageNo != 0 && id.PageNo != -1)
        DeleteStoredBlob(sessionID, id);
    if (TDIZBlobCacheEntry* e = CacheEntry(rec, fieldNo))
        e->Modified = false;
}

void TDIZDiskBlobManager::DeleteBlobs(int32_t sessionID, uint8_t* rec)
{
    for (int32_t i = 0; i < LFieldManager->FieldDefs().Count(); ++i)
        if (IsBlobBaseFieldType(LFieldManager->FieldDefs().GetFieldDef(i)->BaseFieldType()))
            DeleteBlob(sessionID, rec, i);
}

// Writes the bytes as they are stored, without decompressing them, and fills in the block count
// and size needed to do so. A null field writes nothing and gives zeros.
void TDIZDiskBlobManager::CopyBlobFromRecordBufferToStream(int32_t sessionID, uint8_t* rec, int32_t fieldNo,
                                                           TDIZBLOBDescriptor& descriptor, rtl::TStream& stream)
{
    if (IsFieldNull(rec, fieldNo)) {
        descriptor.NumBlocks = 0;
        descriptor.UncompressedSize = 0;
        return;
    }
    ReadBlob(sessionID, rec, fieldNo);
    TDIZBlobCacheEntry* e = CacheEntry(rec, fieldNo);
    // The field is not null, yet its reference names no stored value.
    if (!e)
        CannotRead(ec::CannotReadBlob);
    if (!e->BlobData.empty())
        stream.WriteBuffer(e->BlobData.data(), int64_t(e->BlobData.size()));
    descriptor.NumBlocks = e->NumBlocks;
    descriptor.UncompressedSize = e->UncompressedSize;
}

// Puts a new value into the cache only; the pages change with WriteBlob. The old stored reference
// stays in the record, as WriteBlob needs it to delete the former value.
void TDIZDiskBlobManager::CopyBlobFromStreamToRecordBuffer(uint8_t* rec, int32_t fieldNo,
                                                           const TDIZBLOBDescriptor& descriptor,
                                                           rtl::TStream& compressed, int64_t size, bool modified)
{
    if (!modified)
        return;
    ClearBlobInRecordBuffer(rec, fieldNo, true);
    TDIZBlobCacheEntry* e = NewCacheEntry(rec, fieldNo);
    e->NumBlocks = int32_t(descriptor.NumBlocks);
    e->UncompressedSize = descriptor.UncompressedSize;
    e->Modified = true;
    int64_t stored = compressed.Size();
    if (stored > 0) {
        e->BlobData.resize(size_t(stored));
        // The stream may stand anywhere after it was written, so it is read from the start.
        compressed.SetPosition(0);
        compressed.ReadBuffer(e->BlobData.data(), stored);
    }
    // The size passed in decides about null, not the length of the stream.
    SetFieldNull(rec, fieldNo, size == 0);
}

// Hands out a pointer into the cache entry without a copy. The cache keeps ownership, and the
// pointer is good until the field is cleared or given another value. A null field gives an empty
// descriptor and a null pointer.
void TDIZDiskBlobManager::GetDirectBlobInfoFromRecordBuffer(int32_t sessionID, uint8_t* rec, int32_t fieldNo,
                                                            TDIZPartialTemporaryBLOBDescriptor& descriptor,
                                                            const uint8_t*& blobData)
{
    descriptor = {};
    blobData = nullptr;
    if (IsFieldNull(rec, fieldNo))
        return;
    ReadBlob(sessionID, rec, fieldNo);
    TDIZBlobCacheEntry* e = CacheEntry(rec, fieldNo);
    if (!e)
        CannotRead(ec::GetDirectBlobInfoFromRecordBufferCannotReadBlob);
    descriptor.NumBlocks = e->NumBlocks;
    descriptor.UncompressedSize = e->UncompressedSize;
    descriptor.CompressedSize = int64_t(e->BlobData.size());
    blobData = e->BlobData.empty() ? nullptr : e->BlobData.data();
}

// Copies the given bytes into a new cache entry that WriteBlob stores later. The field's old entry
// is freed first, so blobData must not point into it.
void TDIZDiskBlobManager::SetDirectBlobInfoFromRecordBuffer(uint8_t* rec, int32_t fieldNo,
                                                            const TDIZPartialTemporaryBLOBDescriptor& descriptor,
                                                            const uint8_t* blobData)
{
    ClearBlobInRecordBuffer(rec, fieldNo, true);
    TDIZBlobCacheEntry* e = NewCacheEntry(rec, fieldNo);
    e->NumBlocks = descriptor.NumBlocks;
    e->UncompressedSize = descriptor.UncompressedSize;
    e->Modified = true;
    if (descriptor.CompressedSize > 0)
        e->BlobData.assign(blobData, blobData + descriptor.CompressedSize);
    SetFieldNull(rec, fieldNo, descriptor.CompressedSize == 0);
}

// Walks through the records and deletes the values they refer to; the records themselves are not
// touched. It has to run while they can still be read, because large values are found through them
// alone. Without a record manager just the page index is emptied.
void TDIZDiskBlobManager::Empty(int32_t sessionID)
{
    if (!LFieldManager->BlobFieldsPresent())
        return;
    if (LRecordManager) {
        std::vector<uint8_t> buf(size_t(LFieldManager->MemoryRecordBufferSize()), 0);
        TDIZNavigationInfo nav;
        nav.RecordBuffer = buf.data();
        nav.FirstPosition = true;
        nav.GetRecordMode = grmNext;
        for (LRecordManager->GetRecordBuffer(sessionID, nav); nav.GetRecordResult == grrOK;
             LRecordManager->GetRecordBuffer(sessionID, nav))
            DeleteBlobs(sessionID, buf.data());
    }
    FBlobPageIndex.EmptyIndex(sessionID);
}

void TDIZDiskBlobManager::Delete(int32_t sessionID)
{
    if (!LFieldManager->BlobFieldsPresent())
        return;
    // The index is dropped last, since deleting small values updates it and checking large ones
    // asks it.
    Empty(sessionID);
    FBlobPageIndex.DropIndex(sessionID);
}

}  // namespace engine
