#include "engine/storage/page_cache.h"

#include "engine/base/memory_manager.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <unistd.h>

namespace engine {

namespace {

constexpr int32_t kMaxCacheCapacity = 1000;
constexpr int64_t kBytesPerCachedPage = 65536;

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
    uint8_t* fresh = static_cast<uint8_t*>(StartedEngineMemoryManager().AllocMem(PageSize()));
    if (OwnBuffer)
        FreeEngineBlock(FPageBuffer);
    FPageBuffer = fresh;
    OwnBuffer = true;
    FBufferSize = PageSize();
    InitHeader();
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
        RaiseDIZ(20038, "Invalid page buffer. Buffer is Nil");
    if (newSize < PageSize())
        RaiseDIZ(20039, "Invalid page modification");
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

void TDIZPage::Synchronize() { LPageManager->SynchronizePage(this); }

// --- TDIZSortedPageList -----------------------------------------------------

TDIZSortedPageList::TDIZSortedPageList(int32_t size)
{
    FKeys.reserve(size_t(std::max(size, 0)));
    FValues.reserve(size_t(std::max(size, 0)));
}

int32_t TDIZSortedPageList::IndexOf(int32_t key) const
{
    auto it = std::lower_bound(FKeys.begin(), FKeys.end(), key);
    if (it == FKeys.end() || *it != key)
        return -1;
    return int32_t(it - FKeys.begin());
}

TDIZPage* TDIZSortedPageList::Find(int32_t key) const
{
    int32_t i = IndexOf(key);
    return i < 0 ? nullptr : FValues[size_t(i)].Page;
}

void TDIZSortedPageList::Insert(TDIZPage* page)
{
    auto it = std::lower_bound(FKeys.begin(), FKeys.end(), page->PageNo);
    size_t pos = size_t(it - FKeys.begin());
    FKeys.insert(it, page->PageNo);
    FValues.insert(FValues.begin() + long(pos), Element{page, ++FLRUCount});
}

void TDIZSortedPageList::Delete(int32_t pageNo)
{
    if (FKeys.empty())
        RaiseDIZ(20165, "TSortedPageList.Delete - no elements in array!");
    int32_t i = IndexOf(pageNo);
    if (i < 0)
        RaiseDIZ(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                 {int64_t(pageNo), int64_t(FKeys.size())});
    FKeys.erase(FKeys.begin() + i);
    FValues.erase(FValues.begin() + i);
}

void TDIZSortedPageList::Clear()
{
    FKeys.clear();
    FValues.clear();
}

void TDIZSortedPageList::UpdateLRU(TDIZPage* page)
{
    int32_t i = IndexOf(page->PageNo);
    if (i < 0 || FValues[size_t(i)].Page != page)
        RaiseDIZ(20167, "Page not found");
    FValues[size_t(i)].LRUCount = ++FLRUCount;
}

TDIZPage* TDIZSortedPageList::FirstByLRU()
{
    const Element* best = nullptr;
    for (const Element& e : FValues)
        if (!best || e.LRUCount < best->LRUCount)
            best = &e;
    if (!best)
        return nullptr;
    FLRULastFound = best->LRUCount;
    return best->Page;
}

TDIZPage* TDIZSortedPageList::NextByLRU()
{
    const Element* best = nullptr;
    for (const Element& e : FValues)
        if (e.LRUCount > FLRULastFound && (!best || e.LRUCount < best->LRUCount))
            best = &e;
    if (!best)
        return nullptr;
    FLRULastFound = best->LRUCount;
    return best->Page;
}

// --- TDIZPageManager --------------------------------------------------------

TDIZPageManager::TDIZPageManager()
{
    int64_t byMemory = StartedEngineMemoryManager().GetFreeMemorySize() / kBytesPerCachedPage;
    FCacheCapacity = int32_t(std::min<int64_t>(byMemory, kMaxCacheCapacity));
    FRandomState = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
}

TDIZPageManager::~TDIZPageManager()
{
    for (auto& s : FSessions) {
        for (int32_t i = 0; i < s->DirtyPages.Count(); ++i)
            delete s->DirtyPages.Item(i);
    }
    for (int32_t i = 0; i < FSharedPages.Count(); ++i)
        delete FSharedPages.Item(i);
    for (TDIZPage* p : FOrphans)
        delete p;
}

void TDIZPageManager::CheckNoUncommittedPages() const
{
    for (const auto& s : FSessions)
        if (s->DirtyPages.Count() > 0)
            RaiseDIZ(20097, "Cannot free non-commited pages");
}

TDIZPageManager::SessionPageInfo* TDIZPageManager::FindSession(int32_t sessionID) const
{
    for (const auto& s : FSessions)
        if (s->SessionID == sessionID)
            return s.get();
    return nullptr;
}

TDIZPageManager::SessionPageInfo& TDIZPageManager::SessionEntry(int32_t sessionID)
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

void TDIZPageManager::FreePage(TDIZPage* page) { delete page; }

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
        RaiseDIZ(20186, "Invalid Session ID");
    SessionPageInfo& entry = SessionEntry(sessionID);
    auto page = std::make_unique<TDIZPage>(this);
    InternalAddPage(page.get());
    if (page->PageNo == -1)
        RaiseDIZ(20064, "Invalid page number");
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

TDIZPage* TDIZPageManager::GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronizeAllowed)
{
    if (sessionID == -1)
        RaiseDIZ(20186, "Invalid Session ID");
    SessionPageInfo& entry = SessionEntry(sessionID);
    TDIZPage* page = entry.DirtyPages.Find(pageNo);
    if (!page) {
        page = FSharedPages.Find(pageNo);
        if (page) {
            if (synchronizeAllowed && !IsPageUpToDate(sessionID, page)) {
                page->Synchronize();
                SetPageTableState(sessionID, page);
            }
        } else {
            auto fresh = std::make_unique<TDIZPage>(this);
            fresh->PageNo = pageNo;
            fresh->SessionID = sessionID;
            bool ok = InternalReadPage(fresh.get());
            if (!ok)
                RaiseDIZ(20299, "Error reading database file page. Page No: %d, type %d",
                         {int64_t(pageNo), int64_t(pageType)});
            if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && pageType != ptAny && fresh->PageType() != pageType)
                RaiseDIZ(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                         {int64_t(pageType), int64_t(fresh->PageType())});
            page = fresh.release();
            FSharedPages.Insert(page);
            page->ParentList = &FSharedPages;
            SetPageTableState(sessionID, page);
        }
    }
    if (page->UseCount > 0 && page->SessionID != sessionID)
        RaiseDIZ(20090, "Page is used by other session");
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
            RaiseDIZ(20090, "Page is used by other session");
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
        RaiseDIZ(20186, "Invalid Session ID");
    SessionEntry(sessionID).RemovedPageNumbers.push_back(pageNo);
}

void TDIZPageManager::ValidateCommit(int32_t sessionID) const
{
    for (int32_t i = 0; FPagesInUse != 0 && i < FSharedPages.Count(); ++i) {
        TDIZPage* p = FSharedPages.Item(i);
        if (p->SessionID == sessionID && p->UseCount > 0)
            RaiseDIZ(20152, "Some session pages not released");
    }
    SessionPageInfo* entry = FindSession(sessionID);
    if (!entry)
        return;
    for (int32_t i = 0; i < entry->DirtyPages.Count(); ++i) {
        TDIZPage* p = entry->DirtyPages.Item(i);
        if (std::find(entry->RemovedPageNumbers.begin(), entry->RemovedPageNumbers.end(), p->PageNo) !=
            entry->RemovedPageNumbers.end())
            continue;
        if (!p->IsDirty)
            RaiseDIZ(20085, "Invalid page");
        if (p->UseCount > 0)
            RaiseDIZ(20086, "Cannot write used page");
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
    // Each page leaves the dirty list as it is written, so a failure part
    // way leaves exactly the unwritten pages there.
    while (entry->DirtyPages.Count() > 0) {
        TDIZPage* p = entry->DirtyPages.Item(0);
        InternalWritePage(p);
        p->IsDirty = false;
        entry->DirtyPages.Delete(p->PageNo);
        FWrittenByCommit.push_back(p->PageNo);
        if (FSharedPages.Count() < FCacheCapacity) {
            InsertCommittedPage(p);
        } else {
            DropSharedPage(p->PageNo);
            FreePage(p);
        }
    }
}

void TDIZPageManager::CancelChanges(int32_t sessionID)
{
    SessionPageInfo* entry = FindSession(sessionID);
    if (!entry)
        return;
    for (int32_t i = 0; i < entry->DirtyPages.Count(); ++i) {
        TDIZPage* p = entry->DirtyPages.Item(i);
        if (!p->IsDirty)
            RaiseDIZ(20087, "Invalid index page");
        if (p->UseCount > 0)
            RaiseDIZ(20088, "Cannot remove used page");
    }
    for (int32_t i = 0; i < entry->DirtyPages.Count(); ++i)
        FreePage(entry->DirtyPages.Item(i));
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
