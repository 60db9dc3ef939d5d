#include "engine/storage/page_cache.h"

#include "engine/base/error_codes.h"
#include "engine/base/memory_manager.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <unistd.h>

namespace engine {

namespace {

// The cache of a store without a page size of its own to size it by (the
// memory and temporary stores: their pages are in memory already).
constexpr int32_t kMaxCacheCapacity = 1000;
// A database file's cache: a tenth of the free memory, at most this much.
constexpr int64_t kMaxCacheBytes = int64_t(256) << 20;
constexpr int64_t kCacheMemoryShare = 10;
// What a cached page takes beside its image: the page object, the block
// header of its buffer, its table-state tags and its list entry and slots.
constexpr int64_t kCachedPageOverhead = 256;
// Pages written or read ahead with one system call at most (1 MB of 4 KB pages).
constexpr size_t kMaxWriteRunPages = 256;
constexpr int64_t kBytesPerCachedPage = 65536;
// Read-ahead of a walk over a table's record pages or an index's leaves: a
// read at most this many pages past the last one continues the walk
// (other tables' pages lie between a table's, records between an index's
// leaves); the first read-ahead takes 8 pages, each further one twice as
// many, up to 128 (512 KB of 4 KB pages).
constexpr int32_t kSequenceGap = 16;
constexpr int32_t kFirstReadAhead = 8;
constexpr int32_t kMaxReadAhead = 128;
// A read-ahead run goes on over at most this many pages the cache holds.
constexpr int32_t kReadBridgePages = 8;

}  // namespace

// --- TDIZPage ---------------------------------------------------------------

TDIZPage::TDIZPage(TDIZPageManager* pageManager) : LPageManager(pageManager) {}

TDIZPage::~TDIZPage()
{
    if (OwnBuffer)
        FreeEngineBlock(FPageBuffer);
}

void TDIZPage::SetPageBuffer(uint8_t* buffer, bool own)
{
    if (OwnBuffer)
        FreeEngineBlock(FPageBuffer);
    FPageBuffer = buffer;
    OwnBuffer = own;
    FBufferSize = PageSize();
}

void TDIZPage::AllocPageBuffer()
{
    SetPageBuffer(static_cast<uint8_t*>(StartedEngineMemoryManager().AllocMem(PageSize())), true);
    InitHeader();
}

void TDIZPage::AllocPageBufferForRead()
{
    SetPageBuffer(static_cast<uint8_t*>(StartedEngineMemoryManager().GetMem(PageSize())), true);
}

void TDIZPage::InitHeader()
{
    if (PageHeaderSize() < kDiskPageHeaderSize)
        return;
    WriteRecord(NewPageHeader(), FPageBuffer);
}

void TDIZPage::ClearPageBuffer()
{
    if (FPageBuffer)
        std::memset(FPageBuffer, 0, PageSize());
}

void TDIZPage::FreeAndNilPageBuffer()
{
    if (OwnBuffer)
        StartedEngineMemoryManager().FreeAndNillMem(FPageBuffer);
    FPageBuffer = nullptr;
    FBufferSize = 0;
}

void TDIZPage::EnlargePageBuffer(int32_t newSize)
{
    if (!FPageBuffer)
        RaiseDIZ(ec::EnlargePageBufferInvalidPageBuffer, "Invalid page buffer. Buffer is Nil");
    if (newSize < PageSize())
        RaiseDIZ(ec::EnlargePageBufferInvalidPageModification, "Invalid page modification");
    if (OwnBuffer) {
        StartedEngineMemoryManager().ReallocMem(FPageBuffer, newSize, false);
    } else {
        auto* copy = static_cast<uint8_t*>(StartedEngineMemoryManager().GetMem(newSize));
        std::memcpy(copy, FPageBuffer, PageSize());
        FPageBuffer = copy;
        OwnBuffer = true;
    }
    FBufferSize = newSize;
}

bool TDIZPage::GetTableState(int32_t sessionID, int32_t& tableID, int32_t& tableState) const
{
    size_t index = size_t(sessionID + 2);
    if (sessionID < -2 || index >= FTableStates.size())
        return false;
    tableID = FTableStates[index].TableID;
    tableState = FTableStates[index].TableState;
    return FTableStates[index].IsTableStateValueAssigned;
}

void TDIZPage::SetTableState(int32_t sessionID, int32_t tableID, int32_t tableState)
{
    if (sessionID < -2)
        return;
    size_t index = size_t(sessionID + 2);
    if (FTableStates.size() <= index)
        FTableStates.resize(index + 1);
    FTableStates[index] = {tableID, tableState, true};
}

void TDIZPage::Synchronize()
{
    LPageManager->SynchronizePage(this);
}

// --- TDIZSortedPageList -----------------------------------------------------

namespace {

constexpr size_t kMinSlots = 16;

}  // namespace

TDIZSortedPageList::TDIZSortedPageList(int32_t size)
{
    size_t want = kMinSlots;
    while (want < size_t(std::max(size, 0)) * 2)
        want *= 2;
    Rehash(want);
    FEntries.reserve(size_t(std::max(size, 0)));
}

size_t TDIZSortedPageList::SlotOf(int32_t key) const
{
    const size_t mask = FSlots.size() - 1;
    size_t i = HomeSlot(key);
    while (FSlots[i].Entry >= 0 && FSlots[i].Key != key)
        i = (i + 1) & mask;
    return i;
}

// Linear probing without tombstones: the slots after the freed one that
// could not sit at their home slot move back into the gap.
void TDIZSortedPageList::EraseSlot(size_t slot)
{
    const size_t mask = FSlots.size() - 1;
    size_t gap = slot;
    for (size_t j = (gap + 1) & mask; FSlots[j].Entry >= 0; j = (j + 1) & mask) {
        size_t home = HomeSlot(FSlots[j].Key);
        // j stays when its home lies cyclically in (gap, j].
        bool stays = gap < j ? (home > gap && home <= j) : (home > gap || home <= j);
        if (!stays) {
            FSlots[gap] = FSlots[j];
            gap = j;
        }
    }
    FSlots[gap].Entry = -1;
    --FKeyCount;
}

void TDIZSortedPageList::Rehash(size_t slotCount)
{
    std::vector<Slot> old = std::move(FSlots);
    FSlots.assign(slotCount, Slot {0, -1});
    FShift = 32;
    for (size_t n = slotCount; n > 1; n >>= 1)
        --FShift;
    for (const Slot& s : old)
        if (s.Entry >= 0)
            FSlots[SlotOf(s.Key)] = s;
}

int32_t TDIZSortedPageList::NewEntry(TDIZPage* page)
{
    int32_t n = FFreeEntry;
    if (n >= 0) {
        FFreeEntry = FEntries[size_t(n)].Next;
    } else {
        n = int32_t(FEntries.size());
        FEntries.emplace_back();
    }
    FEntries[size_t(n)] = Entry {page, ++FLRUCount, page->PageNo, -1, -1, -1, false};
    return n;
}

void TDIZSortedPageList::Unlink(int32_t n)
{
    Entry& e = FEntries[size_t(n)];
    (e.Prev >= 0 ? FEntries[size_t(e.Prev)].Next : FHead) = e.Next;
    (e.Next >= 0 ? FEntries[size_t(e.Next)].Prev : FTail) = e.Prev;
    if (FLRULastEntry == n)
        FLRULastEntry = -1;
}

void TDIZSortedPageList::Append(int32_t n)
{
    Entry& e = FEntries[size_t(n)];
    e.Prev = FTail;
    e.Next = -1;
    (FTail >= 0 ? FEntries[size_t(FTail)].Next : FHead) = n;
    FTail = n;
}

TDIZPage* TDIZSortedPageList::Find(int32_t key) const
{
    if (FLastFound >= 0 && FEntries[size_t(FLastFound)].Key == key)
        return FEntries[size_t(FLastFound)].Page;
    const Slot& s = FSlots[SlotOf(key)];
    if (s.Entry < 0)
        return nullptr;
    FLastFound = s.Entry;
    return FEntries[size_t(s.Entry)].Page;
}

void TDIZSortedPageList::Insert(TDIZPage* page)
{
    // At most half the slots are used.
    if (size_t(FKeyCount + 1) * 2 > FSlots.size())
        Rehash(FSlots.size() * 2);
    int32_t n = NewEntry(page);
    Append(n);
    page->FListEntry = n;
    // A remembered older entry of the same number is hidden now.
    if (FLastFound >= 0 && FEntries[size_t(FLastFound)].Key == page->PageNo)
        FLastFound = -1;
    Slot& s = FSlots[SlotOf(page->PageNo)];
    if (s.Entry >= 0) {
        FEntries[size_t(n)].Hidden = s.Entry;
        FEntries[size_t(s.Entry)].Shadowed = true;
    } else {
        s.Key = page->PageNo;
        ++FKeyCount;
    }
    s.Entry = n;
    ++FCount;
}

void TDIZSortedPageList::Delete(int32_t pageNo)
{
    if (FCount == 0)
        RaiseDIZ(ec::SortedPageListDeleteTSortedPageList, "TSortedPageList.Delete - no elements in array!");
    size_t slot = SlotOf(pageNo);
    int32_t n = FSlots[slot].Entry;
    if (n < 0)
        RaiseDIZ(ec::SortedPageListDeleteTSortedPageList2,
                 "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                 {int64_t(pageNo), int64_t(FCount)});
    Entry& e = FEntries[size_t(n)];
    if (e.Hidden >= 0) {
        FSlots[slot].Entry = e.Hidden;
        FEntries[size_t(e.Hidden)].Shadowed = false;
    } else
        EraseSlot(slot);
    Unlink(n);
    if (FLastFound == n)
        FLastFound = -1;
    if (e.Page->FListEntry == n)
        e.Page->FListEntry = -1;
    e.Page = nullptr;
    e.Next = FFreeEntry;
    FFreeEntry = n;
    --FCount;
}

void TDIZSortedPageList::Clear() noexcept
{
    // Every key goes, so no probe chain needs mending: the used slots are
    // just freed, all found while the table is still whole (each entry
    // notes its slot in its Prev link, which is not walked again).
    if (size_t(FKeyCount) * 8 < FSlots.size()) {
        for (int32_t n = FHead; n >= 0; n = FEntries[size_t(n)].Next) {
            const size_t slot = SlotOf(FEntries[size_t(n)].Key);
            FEntries[size_t(n)].Prev = FSlots[slot].Entry == n ? int32_t(slot) : -1;
        }
        for (int32_t n = FHead; n >= 0; n = FEntries[size_t(n)].Next)
            if (FEntries[size_t(n)].Prev >= 0)
                FSlots[size_t(FEntries[size_t(n)].Prev)].Entry = -1;
    } else {
        for (Slot& s : FSlots)
            s.Entry = -1;
    }
    FEntries.clear();
    FFreeEntry = -1;
    FCount = 0;
    FKeyCount = 0;
    FHead = FTail = -1;
    FLRULastEntry = -1;
    FLastFound = -1;
}

void TDIZSortedPageList::UpdateLRU(TDIZPage* page)
{
    // The page's own hint saves the hash probe; it is used only when it
    // names the newest entry of the page's number, as the probe would.
    int32_t n = page->FListEntry;
    if (n < 0 || size_t(n) >= FEntries.size() || FEntries[size_t(n)].Page != page || FEntries[size_t(n)].Shadowed)
        n = FSlots[SlotOf(page->PageNo)].Entry;
    if (n < 0 || FEntries[size_t(n)].Page != page)
        RaiseDIZ(ec::UpdateLRUPageNotFound, "Page not found");
    // A walk that returned this page goes on from its old stamp.
    if (FLRULastEntry == n)
        FLRULastEntry = -1;
    FEntries[size_t(n)].LRUCount = ++FLRUCount;
    if (FTail != n) {
        Unlink(n);
        Append(n);
    }
}

// The list in stamp order is the least-recently-used order: an entry gets
// the next stamp when it is inserted or used and moves to the end.
TDIZPage* TDIZSortedPageList::FirstByLRU()
{
    if (FHead < 0)
        return nullptr;
    FLRULastEntry = FHead;
    FLRULastFound = FEntries[size_t(FHead)].LRUCount;
    return FEntries[size_t(FHead)].Page;
}

TDIZPage* TDIZSortedPageList::NextByLRU()
{
    int32_t n;
    if (FLRULastEntry >= 0) {
        n = FEntries[size_t(FLRULastEntry)].Next;
    } else {
        // The entry returned last left its place: the next one is the first
        // with a larger stamp.
        n = FHead;
        while (n >= 0 && FEntries[size_t(n)].LRUCount <= FLRULastFound)
            n = FEntries[size_t(n)].Next;
    }
    if (n < 0)
        return nullptr;
    FLRULastEntry = n;
    FLRULastFound = FEntries[size_t(n)].LRUCount;
    return FEntries[size_t(n)].Page;
}

std::vector<TDIZPage*> TDIZSortedPageList::SortedPages() const
{
    // Every entry of the list once, by number; of one number the newer
    // entries first.  An entry inserted later has the larger stamp, and
    // only the newest entry of a number is ever stamped again.
    struct SortItem {
        int32_t Key;
        int64_t Stamp;
        TDIZPage* Page;
    };
    // A commit's few pages are sorted on the stack.
    constexpr size_t kOnStack = 64;
    std::array<SortItem, kOnStack> onStack;
    std::vector<SortItem> onHeap;
    SortItem* items = onStack.data();
    if (size_t(FCount) > kOnStack) {
        onHeap.resize(size_t(FCount));
        items = onHeap.data();
    }
    size_t count = 0;
    for (int32_t n = FHead; n >= 0; n = FEntries[size_t(n)].Next) {
        const Entry& e = FEntries[size_t(n)];
        items[count++] = {e.Key, e.LRUCount, e.Page};
    }
    std::sort(items, items + count,
              [](const SortItem& a, const SortItem& b) { return a.Key != b.Key ? a.Key < b.Key : a.Stamp > b.Stamp; });
    std::vector<TDIZPage*> pages(count);
    for (size_t i = 0; i < count; ++i)
        pages[i] = items[i].Page;
    return pages;
}

// --- TDIZPageManager --------------------------------------------------------

namespace {

// The seed of a page manager's random state: drawn from one generator
// seeded once by the system (a page manager is made for every table
// opened, and the system's random device is slow to set up).
uint64_t NewPageManagerRandomState()
{
    static std::mutex mutex;
    static std::mt19937_64 generator((uint64_t(std::random_device {}()) << 32) ^ std::random_device {}());
    std::lock_guard guard(mutex);
    // A forked process goes on with its parent's generator: its own
    // process id keeps its states apart.
    return generator() ^ (uint64_t(::getpid()) * 0x9E3779B97F4A7C15ull);
}

}  // namespace

TDIZPageManager::TDIZPageManager()
{
    int64_t byMemory = StartedEngineMemoryManager().GetFreeMemorySize() / kBytesPerCachedPage;
    FCacheCapacity = int32_t(std::min<int64_t>(byMemory, kMaxCacheCapacity));
    FRandomState = NewPageManagerRandomState();
}

int64_t TDIZPageManager::CacheMemoryBudget()
{
    return std::min(StartedEngineMemoryManager().GetFreeMemorySize() / kCacheMemoryShare, kMaxCacheBytes);
}

int64_t TDIZPageManager::CachedPageBytes(uint16_t pageSize)
{
    return int64_t(pageSize) + kCachedPageOverhead;
}

void TDIZPageManager::SizeCacheToMemory()
{
    if (FCacheCapacitySet || FPageSize == 0)
        return;
    FCacheCapacity = int32_t(std::max<int64_t>(CacheMemoryBudget() / CachedPageBytes(FPageSize), 0));
}

TDIZPageManager::~TDIZPageManager()
{
    for (auto& s : FSessions)
        s->DirtyPages.ForEachPage([](TDIZPage* p) { delete p; });
    FSharedPages.ForEachPage([](TDIZPage* p) { delete p; });
    for (TDIZPage* p : FOrphans)
        delete p;
    ReleaseSpareBuffers();
}

void TDIZPageManager::ReleaseSpareBuffers()
{
    for (uint8_t*& buffer : FSpareBuffers)
        FreeEngineBlock(buffer);
    FSpareBuffers.clear();
}

void TDIZPageManager::CheckNoUncommittedPages() const
{
    for (const auto& s : FSessions)
        if (s->DirtyPages.Count() > 0)
            RaiseDIZ(ec::CheckNoUncommittedPagesCannotFreeUncommitted, "Cannot free non-commited pages");
}

TDIZPageManager::SessionPageInfo* TDIZPageManager::FindSession(int32_t sessionID) const
{
    // Every page fetch asks, nearly always for the session asked for last
    // (entries are never removed, so the one found stays valid).
    if (FLastSession && FLastSession->SessionID == sessionID)
        return FLastSession;
    for (const auto& s : FSessions)
        if (s->SessionID == sessionID)
            return FLastSession = s.get();
    return nullptr;
}

TDIZPageManager::SessionPageInfo& TDIZPageManager::FindOrAddSession(int32_t sessionID)
{
    if (SessionPageInfo* s = FindSession(sessionID))
        return *s;
    auto entry = std::make_unique<SessionPageInfo>();
    entry->SessionID = sessionID;
    FSessions.push_back(std::move(entry));
    return *FSessions.back();
}

int32_t TDIZPageManager::DirtyPageCount(int32_t sessionID) const
{
    SessionPageInfo* s = FindSession(sessionID);
    return s ? s->DirtyPages.Count() : 0;
}

bool TDIZPageManager::HasChanges(int32_t sessionID) const
{
    SessionPageInfo* s = FindSession(sessionID);
    return s && (s->DirtyPages.Count() > 0 || !s->AddedPageNumbers.empty() || !s->RemovedPageNumbers.empty());
}

void TDIZPageManager::FreePage(TDIZPage* page)
{
    // A page's own buffer is kept for a read to come (a few hundred at
    // most): a walk whose reads push others out of the cache, and a
    // read-ahead run's pages of other kinds, allocate no page images.
    if (page && page->OwnBuffer && page->FPageBuffer && FPageSize > 0 && page->FBufferSize == FPageSize) {
        if (FSpareBufferSize != FPageSize) {
            ReleaseSpareBuffers();
            FSpareBufferSize = FPageSize;
        }
        if (FSpareBuffers.size() < kSpareBuffers) {
            FSpareBuffers.push_back(page->FPageBuffer);
            page->FPageBuffer = nullptr;
            page->FBufferSize = 0;
        }
    }
    delete page;
}

std::unique_ptr<TDIZPage> TDIZPageManager::NewReadPage(int32_t sessionID, int32_t pageNo)
{
    auto page = std::make_unique<TDIZPage>(this);
    if (!FSpareBuffers.empty() && FSpareBufferSize == FPageSize) {
        page->SetPageBuffer(FSpareBuffers.back(), true);
        FSpareBuffers.pop_back();
    }
    page->PageNo = pageNo;
    page->SessionID = sessionID;
    return page;
}

void TDIZPageManager::DropSharedPage(int32_t pageNo)
{
    TDIZPage* old = FSharedPages.Find(pageNo);
    if (!old)
        return;
    FSharedPages.Delete(pageNo);
    if (old->UseCount > 0) {
        old->Stale = true;
        old->ParentList = nullptr;
        FOrphans.push_back(old);
    } else {
        FreePage(old);
    }
}

void TDIZPageManager::InsertCommittedPage(TDIZPage* page)
{
    DropSharedPage(page->PageNo);
    FSharedPages.Insert(page);
    page->ParentList = &FSharedPages;
}

TDIZPage* TDIZPageManager::AddPage(int32_t sessionID, uint16_t pageType)
{
    if (sessionID == -1)
        RaiseDIZ(ec::AddPageInvalidSessionID, "Invalid Session ID");
    SessionPageInfo& entry = SessionEntry(sessionID);
    auto page = std::make_unique<TDIZPage>(this);
    InternalAddPage(page.get());
    if (page->PageNo == -1)
        RaiseDIZ(ec::GetIndexPageInvalidPageNumber, "Invalid page number");
    page->UseCount = 1;
    ++FPagesInUse;
    page->IsDirty = true;
    page->Reloaded = false;
    if (FPageHeaderSize > 0) {
        page->SetPageType(pageType);
        page->SetState(int32_t(NextRandom(uint32_t(kInitialPageStateBound))));
    }
    page->ParentList = &entry.DirtyPages;
    page->SessionID = sessionID;
    // A cached copy of a page number that was released and is now handed
    // out again is stale.
    DropSharedPage(page->PageNo);
    TDIZPage* raw = page.release();
    entry.DirtyPages.Insert(raw);
    entry.AddedPageNumbers.push_back(raw->PageNo);
    return raw;
}

std::vector<TDIZPage*> TDIZPageManager::AddPages(int32_t sessionID, uint16_t pageType, int32_t count)
{
    std::vector<TDIZPage*> pages;
    try {
        AppendAddedPages(sessionID, pageType, count, pages);
    } catch (...) {  // not a guard: giving the pages back may raise
        DiscardAddedPages(sessionID, pages, true);
        throw;
    }
    return pages;
}

void TDIZPageManager::AppendAddedPages(int32_t sessionID, uint16_t pageType, int32_t count,
                                       std::vector<TDIZPage*>& pages)
{
    pages.reserve(pages.size() + size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i)
        pages.push_back(AddPage(sessionID, pageType));
}

void TDIZPageManager::DiscardAddedPages(int32_t sessionID, const std::vector<TDIZPage*>& pages, bool giveBack)
{
    if (pages.empty())
        return;
    SessionPageInfo& entry = SessionEntry(sessionID);
    std::vector<int32_t> numbers;
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        TDIZPage* p = *it;
        numbers.push_back(p->PageNo);
        entry.DirtyPages.Delete(p->PageNo);
        auto& added = entry.AddedPageNumbers;
        if (auto a = std::find(added.rbegin(), added.rend(), p->PageNo); a != added.rend())
            added.erase(std::next(a).base());
        if (p->UseCount > 0)
            --FPagesInUse;
        FreePage(p);
    }
    if (!giveBack)
        return;
    for (int32_t pageNo : numbers) {
        try {
            InternalRemovePage(pageNo);
        } catch (...) {  // swallowed: a page not given back is only unused space
        }
    }
}

TDIZPage* TDIZPageManager::GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronizeAllowed)
{
    if (sessionID == -1)
        RaiseDIZ(ec::AddPageInvalidSessionID, "Invalid Session ID");
    SessionPageInfo& entry = SessionEntry(sessionID);
    TDIZPage* page = entry.DirtyPages.Count() > 0 ? entry.DirtyPages.Find(pageNo) : nullptr;
    if (!page) {
        page = FSharedPages.Find(pageNo);
        if (page) {
            if (synchronizeAllowed && !IsPageUpToDate(sessionID, page)) {
                page->Synchronize();
                SetPageTableState(sessionID, page);
            }
        } else if ((page = ReadContinuingWalk(sessionID, pageNo, pageType)) == nullptr) {
            std::unique_ptr<TDIZPage> fresh = NewReadPage(sessionID, pageNo);
            bool ok = InternalReadPage(fresh.get());
            if (!ok)
                RaiseDIZ(ec::SynchronizePageErrorReadingDatabase,
                         "Error reading database file page. Page No: %d, type %d",
                         {int64_t(pageNo), int64_t(pageType)});
            if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && pageType != ptAny && fresh->PageType() != pageType)
                RaiseDIZ(ec::GetPageInvalidPageType,
                         "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                         {int64_t(pageType), int64_t(fresh->PageType())});
            page = fresh.release();
            FSharedPages.Insert(page);
            page->ParentList = &FSharedPages;
            SetPageTableState(sessionID, page);
            // Also a record page asked for as a page of any type (a
            // record read by its position, as an index finds it).
            if ((page->PageType() == ptTableRecord || page->PageType() == ptTableIndex) &&
                (pageType == page->PageType() || pageType == ptAny) && FPageHeaderSize > 0 && !FIgnoreCRCErrors)
                ReadAheadAfterMiss(sessionID, page);
        }
        // A page a run read ahead for a walk of another kind is checked as
        // a page read for this call is.
        if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && pageType != ptAny && page->PageType() != pageType)
            RaiseDIZ(ec::GetPageInvalidPageType,
                     "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                     {int64_t(pageType), int64_t(page->PageType())});
    }
    if (page->UseCount > 0 && page->SessionID != sessionID)
        RaiseDIZ(ec::GetPagePageUsedOther, "Page is used by other session");
    page->SessionID = sessionID;
    if (page->UseCount++ == 0)
        ++FPagesInUse;
    return page;
}

void TDIZPageManager::PutPage(TDIZPage* page)
{
    if (!page)
        return;
    if (page->UseCount > 0 && --page->UseCount == 0)
        --FPagesInUse;
    if (page->UseCount > 0)
        return;
    page->Reloaded = false;
    if (page->Stale) {
        bool lostChange = page->IsDirty;
        FOrphans.erase(std::remove(FOrphans.begin(), FOrphans.end(), page), FOrphans.end());
        FreePage(page);
        if (lostChange)
            RaiseDIZ(ec::GetPagePageUsedOther, "Page is used by other session");
        return;
    }
    if (page->ParentList != &FSharedPages)
        return;
    if (page->IsDirty) {
        FSharedPages.Delete(page->PageNo);
        SessionPageInfo& entry = SessionEntry(page->SessionID);
        entry.DirtyPages.Insert(page);
        page->ParentList = &entry.DirtyPages;
    } else {
        FSharedPages.UpdateLRU(page);
    }
    if (FSharedPages.Count() <= FCacheCapacity)
        return;
    TDIZPage* p = FSharedPages.FirstByLRU();
    while (p && FSharedPages.Count() > FCacheCapacity) {
        TDIZPage* next = FSharedPages.NextByLRU();
        if (p->UseCount == 0) {
            FSharedPages.Delete(p->PageNo);
            FreePage(p);
        }
        p = next;
    }
}

void TDIZPageManager::RemovePage(int32_t sessionID, int32_t pageNo)
{
    if (sessionID == -1)
        RaiseDIZ(ec::AddPageInvalidSessionID, "Invalid Session ID");
    SessionEntry(sessionID).RemovedPageNumbers.push_back(pageNo);
}

void TDIZPageManager::ValidateCommit(int32_t sessionID) const
{
    if (FPagesInUse != 0)
        FSharedPages.ForEachPage([&](TDIZPage* p) {
            if (p->SessionID == sessionID && p->UseCount > 0)
                RaiseDIZ(ec::LoadFromStreamSomeSessionPages, "Some session pages not released");
        });
    SessionPageInfo* entry = FindSession(sessionID);
    if (!entry)
        return;
    const auto removed = [&](const TDIZPage* p) {
        return std::find(entry->RemovedPageNumbers.begin(), entry->RemovedPageNumbers.end(), p->PageNo) !=
               entry->RemovedPageNumbers.end();
    };
    const auto refused = [&](const TDIZPage* p) { return !removed(p) && (!p->IsDirty || p->UseCount > 0); };
    bool anyRefused = false;
    entry->DirtyPages.ForEachPage([&](TDIZPage* p) { anyRefused = anyRefused || refused(p); });
    if (!anyRefused)
        return;
    // The first refused page in page-number order decides the error.
    for (TDIZPage* p : entry->DirtyPages.SortedPages()) {
        if (removed(p))
            continue;
        if (!p->IsDirty)
            RaiseDIZ(ec::ValidateCommitInvalidPage, "Invalid page");
        if (p->UseCount > 0)
            RaiseDIZ(ec::ValidateCommitCannotWriteUsed, "Cannot write used page");
    }
}

void TDIZPageManager::ApplyChanges(int32_t sessionID)
{
    // Every page is checked before anything is written, so a refused
    // commit writes nothing.
    ValidateCommit(sessionID);
    SessionPageInfo* entry = FindSession(sessionID);
    if (!entry)
        return;
    FWrittenByCommit.clear();
    std::vector<int32_t> removed = entry->RemovedPageNumbers;
    for (int32_t pageNo : removed) {
        InternalRemovePage(pageNo);
        if (TDIZPage* p = entry->DirtyPages.Find(pageNo)) {
            entry->DirtyPages.Delete(pageNo);
            FreePage(p);
        }
        DropSharedPage(pageNo);
    }
    entry->RemovedPageNumbers.clear();
    entry->AddedPageNumbers.clear();
    // Pages are written in page-number order; a manager that writes runs
    // gets adjacent numbers as one run.  The written pages leave the dirty
    // list together once all are written; a failure part way moves those
    // written before it, so that exactly the unwritten pages (and those of
    // the run that failed) stay there.
    const std::vector<TDIZPage*> sorted = entry->DirtyPages.SortedPages();
    const size_t maxRun = WritesRuns() ? kMaxWriteRunPages : 1;
    size_t written = 0;
    try {
        while (written < sorted.size()) {
            size_t end = written + 1;
            while (end < sorted.size() && end - written < maxRun && sorted[end]->PageNo == sorted[end - 1]->PageNo + 1)
                ++end;
            InternalWritePages(sorted.data() + written, end - written);
            for (; written < end; ++written) {
                sorted[written]->IsDirty = false;
                FWrittenByCommit.push_back(sorted[written]->PageNo);
            }
        }
    } catch (...) {  // not a guard: the pages written so far are committed, the rest stay
        for (size_t i = 0; i < written; ++i)
            entry->DirtyPages.Delete(sorted[i]->PageNo);
        ShareCommittedPages(sorted.data(), written);
        throw;
    }
    entry->DirtyPages.Clear();
    ShareCommittedPages(sorted.data(), sorted.size());
}

void TDIZPageManager::ShareCommittedPages(TDIZPage* const* pages, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        TDIZPage* p = pages[i];
        if (FSharedPages.Count() < FCacheCapacity) {
            InsertCommittedPage(p);
        } else {
            DropSharedPage(p->PageNo);
            FreePage(p);
        }
    }
}

void TDIZPageManager::InternalWritePages(TDIZPage* const* pages, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        InternalWritePage(pages[i]);
}

size_t TDIZPageManager::InternalReadPages(TDIZPage* const* pages, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!InternalReadPage(pages[i]))
            return i;
    return count;
}

int TDIZPageManager::WalkDirection(const ReadAheadWalk& walk, int32_t no)
{
    // A miss just past the pages read so far continues a walk in page
    // order, one just before them a walk the other way (a table read from
    // its end, as the newest records are shown first).
    if (walk.End >= 0 && no > walk.End && no - walk.End <= kSequenceGap)
        return 1;
    if (walk.Start >= 0 && no < walk.Start && walk.Start - no <= kSequenceGap)
        return -1;
    return 0;
}

void TDIZPageManager::ExtendWalk(ReadAheadWalk& walk, int32_t no, int direction, int32_t count)
{
    if (direction > 0)
        walk.End = std::max(walk.End, no + count);
    else
        walk.Start = std::min(walk.Start, no - count);
}

int64_t TDIZPageManager::WalkOwner(const TDIZPage* page)
{
    return page->PageType() == ptTableRecord ? int64_t(GetI32(page->PageHeader() + page_header::ObjectID)) : -1;
}

int32_t TDIZPageManager::NextReadAhead(const ReadAheadWalk& walk)
{
    return std::min(walk.Pages > 0 ? walk.Pages * 2 : kFirstReadAhead, kMaxReadAhead);
}

void TDIZPageManager::RestartWalk(ReadAheadWalk& walk, int32_t at)
{
    walk.Start = walk.End = at;
    walk.Pages = 0;
}

bool TDIZPageManager::WalkRun(int32_t no, int direction, int32_t pages, bool withMissed, std::vector<int32_t>& run,
                              int32_t& count)
{
    if (direction > 0 && int64_t(no) + pages > INT32_MAX)
        return false;
    count = direction > 0 ? pages : std::min(pages, no);
    run.clear();
    run.reserve(size_t(std::max(count, 0)) + 1);
    for (int32_t i = withMissed ? 0 : 1; i <= count; ++i)
        run.push_back(no + direction * i);
    return true;
}

TDIZPage* TDIZPageManager::ReadContinuingWalk(int32_t sessionID, int32_t no, uint16_t pageType)
{
    if (FPageHeaderSize == 0 || FIgnoreCRCErrors)
        return nullptr;
    // The page's own kind is known only once it is read: a page asked for
    // as a page of any type (a record read by its position, as an index
    // finds it) goes with a record walk, and of the walks it may continue
    // with the one used last.
    ReadAheadWalk* walk = nullptr;
    int direction = 0;
    for (ReadAheadWalk& w : FWalks) {
        if (w.LastUse == 0 || (pageType != w.Type && !(pageType == ptAny && w.Type == ptTableRecord)))
            continue;
        const int d = WalkDirection(w, no);
        if (d != 0 && (!walk || w.LastUse > walk->LastUse)) {
            walk = &w;
            direction = d;
        }
    }
    if (!walk)
        return nullptr;
    walk->LastUse = ++FWalkClock;
    const int32_t pages = NextReadAhead(*walk);
    // The missed page leads the run: one read for it and the pages ahead.
    std::vector<int32_t> run;
    int32_t count = 0;
    if (!WalkRun(no, direction, pages, true, run, count))
        return nullptr;
    ReadPagesAheadOf(sessionID, run, walk->Type, walk->Owner, walk->Type == ptTableRecord, no);
    TDIZPage* page = FSharedPages.Find(no);
    if (!page) {
        // Past the end of the file, or no room in the cache: GetPage reads
        // the page alone.
        RestartWalk(*walk, -1);
        return nullptr;
    }
    const uint16_t type = page->PageType();
    const int64_t owner = WalkOwner(page);
    if (type == walk->Type && owner == walk->Owner) {
        walk->Pages = pages;
        ExtendWalk(*walk, no, direction, count);
    } else if (type == ptTableRecord || type == ptTableIndex) {
        // A page of another walk, whose pages the run kept too: that walk
        // goes on from the run.
        ReadAheadWalk& own = WalkOf(type, owner);
        if (WalkDirection(own, no) != direction)
            RestartWalk(own, no);
        own.Pages = NextReadAhead(own);
        ExtendWalk(own, no, direction, count);
    }
    return page;
}

TDIZPageManager::ReadAheadWalk& TDIZPageManager::WalkOf(uint16_t type, int64_t owner)
{
    ReadAheadWalk* walk = nullptr;
    for (ReadAheadWalk& w : FWalks)
        if (w.LastUse > 0 && w.Type == type && w.Owner == owner)
            walk = &w;
    if (!walk) {
        // A new kind of walk takes the place of the one left longest.
        walk = &FWalks[0];
        for (ReadAheadWalk& w : FWalks)
            if (w.LastUse < walk->LastUse)
                walk = &w;
        *walk = ReadAheadWalk {type, owner, -1, -1, 0, 0};
    }
    walk->LastUse = ++FWalkClock;
    return *walk;
}

void TDIZPageManager::ReadAheadAfterMiss(int32_t sessionID, const TDIZPage* missed)
{
    const int32_t no = missed->PageNo;
    const uint16_t type = missed->PageType();
    const int64_t owner = WalkOwner(missed);
    ReadAheadWalk& walk = WalkOf(type, owner);
    const int direction = WalkDirection(walk, no);
    if (direction == 0) {
        RestartWalk(walk, no);
        return;
    }
    walk.Pages = NextReadAhead(walk);
    std::vector<int32_t> next;
    int32_t count = 0;
    if (WalkRun(no, direction, walk.Pages, false, next, count) && !next.empty() &&
        ReadPagesAheadOf(sessionID, next, type, owner, type == ptTableRecord)) {
        ExtendWalk(walk, no, direction, count);
    } else {
        // Past either end of the file: the walk starts again.
        RestartWalk(walk, -1);
    }
}

void TDIZPageManager::ReadPagesAhead(int32_t sessionID, const std::vector<int32_t>& pageNumbers, uint16_t pageType)
{
    ReadPagesAheadOf(sessionID, pageNumbers, pageType, -1);
}

bool TDIZPageManager::ReadPagesAheadOf(int32_t sessionID, const std::vector<int32_t>& pageNumbers, uint16_t pageType,
                                       int64_t objectID, bool indexPagesToo, int32_t missed)
{
    bool allRead = true;
    if (sessionID == -1)
        return allRead;
    SessionPageInfo& entry = SessionEntry(sessionID);
    // Never more than half the cache, so that the pages read first are not
    // pushed out again by the last ones before they are taken.
    const size_t room = size_t(std::max<int64_t>(FCacheCapacity / 2 - FPagesInUse, 0));
    // Numbers that only rise or only fall (a walk's run) hold no number
    // twice; others are looked for among those taken.
    const bool distinct =
        std::adjacent_find(pageNumbers.begin(), pageNumbers.end(), std::greater_equal<>()) == pageNumbers.end() ||
        std::adjacent_find(pageNumbers.begin(), pageNumbers.end(), std::less_equal<>()) == pageNumbers.end();
    std::vector<int32_t> wanted;
    wanted.reserve(std::min(room, pageNumbers.size()));
    for (int32_t pageNo : pageNumbers) {
        if (wanted.size() >= room)
            break;
        if (pageNo >= 0 && !entry.DirtyPages.Find(pageNo) && !FSharedPages.Find(pageNo) &&
            (distinct || std::find(wanted.begin(), wanted.end(), pageNo) == wanted.end()))
            wanted.push_back(pageNo);
    }
    std::sort(wanted.begin(), wanted.end());
    std::vector<std::unique_ptr<TDIZPage>> run;
    std::vector<TDIZPage*> raw;
    std::vector<bool> keep;
    for (size_t first = 0; first < wanted.size();) {
        // A run bridges a few pages the cache already holds: reading them
        // again (and dropping the copies) costs less than a read more.
        size_t end = first + 1;
        while (end < wanted.size() && wanted[end] - wanted[end - 1] <= kReadBridgePages + 1 &&
               size_t(wanted[end] - wanted[first]) < kMaxWriteRunPages)
            ++end;
        // A single page is read by GetPage as well as here.
        if (end - first > 1) {
            run.clear();
            raw.clear();
            keep.clear();
            for (int32_t no = wanted[first], next = int32_t(first); no <= wanted[end - 1]; ++no) {
                const bool isWanted = wanted[size_t(next)] == no;
                if (isWanted)
                    ++next;
                std::unique_ptr<TDIZPage> page = NewReadPage(sessionID, no);
                raw.push_back(page.get());
                run.push_back(std::move(page));
                keep.push_back(isWanted);
            }
            size_t read = 0;
            try {
                read = InternalReadPages(raw.data(), raw.size());
            } catch (const EDIZException&) {  // swallowed: GetPage reads the page again and raises for it
                read = 0;
            }
            allRead = allRead && read == raw.size();
            // The pages of the missed page's own kind are kept as well.
            uint16_t missedType = ptUnknown;
            int64_t missedOwner = -1;
            if (missed >= wanted[first] && missed <= wanted[end - 1] && size_t(missed - wanted[first]) < read) {
                const TDIZPage* m = run[size_t(missed - wanted[first])].get();
                missedType = m->PageType();
                missedOwner = WalkOwner(m);
            }
            for (size_t i = 0; i < read; ++i) {
                auto& page = run[i];
                if (!keep[i])
                    continue;
                const int64_t owner = GetI32(page->PageHeader() + page_header::ObjectID);
                const bool keepAnyway = (indexPagesToo && page->PageType() == ptTableIndex) || page->PageNo == missed ||
                                        (missedType != ptUnknown && page->PageType() == missedType &&
                                         (missedOwner < 0 || owner == missedOwner));
                // A page of another type than expected is left for GetPage
                // to report.
                if (!keepAnyway && !FIgnoreCRCErrors && FPageHeaderSize > 0 && pageType != ptAny &&
                    page->PageType() != pageType)
                    continue;
                if (!keepAnyway && objectID >= 0 && owner != objectID)
                    continue;
                TDIZPage* p = page.release();
                FSharedPages.Insert(p);
                p->ParentList = &FSharedPages;
                SetPageTableState(sessionID, p);
            }
            // The pages the run read but the cache does not keep serve
            // the next reads.
            for (auto& page : run)
                if (page)
                    FreePage(page.release());
        }
        first = end;
    }
    return allRead;
}

void TDIZPageManager::CancelChanges(int32_t sessionID)
{
    SessionPageInfo* entry = FindSession(sessionID);
    if (!entry)
        return;
    bool anyRefused = false;
    entry->DirtyPages.ForEachPage([&](TDIZPage* p) { anyRefused = anyRefused || !p->IsDirty || p->UseCount > 0; });
    if (anyRefused) {
        // The first refused page in page-number order decides the error.
        for (TDIZPage* p : entry->DirtyPages.SortedPages()) {
            if (!p->IsDirty)
                RaiseDIZ(ec::CancelChangesInvalidIndexPage, "Invalid index page");
            if (p->UseCount > 0)
                RaiseDIZ(ec::CancelChangesCannotRemoveUsed, "Cannot remove used page");
        }
    }
    entry->DirtyPages.ForEachPage([this](TDIZPage* p) { FreePage(p); });
    entry->DirtyPages.Clear();
    entry->RemovedPageNumbers.clear();
    // Each number leaves the list once it is given back, so a failure
    // leaves exactly the rest for the next try.
    while (!entry->AddedPageNumbers.empty()) {
        InternalRemovePage(entry->AddedPageNumbers.back());
        entry->AddedPageNumbers.pop_back();
    }
}

uint32_t TDIZPageManager::NextRandom(uint32_t below)
{
    if (below == 0)
        return 0;
    FRandomState = FRandomState * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t((FRandomState >> 33) % below);
}

}  // namespace engine
