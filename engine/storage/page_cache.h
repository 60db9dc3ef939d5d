// The page cache every store of the engine works through: pages shared by
// all sessions (limited, evicted by least recent use) and, per session, the
// pages it changed, added and removed.  Those per-session lists are the
// session's transaction; ApplyChanges writes them, CancelChanges drops them.
//
// Calling order for a store: GetPage or AddPage, read or change the buffer
// (setting IsDirty after a change), PutPage exactly once per get or add,
// and finally ApplyChanges (commit) or CancelChanges (rollback).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/file_format.h"

namespace engine {

class TDIZPageManager;
class TDIZSortedPageList;

// The table state a page was last validated against, per session.  The
// table id is part of the tag: table states are small per-table counters,
// so a state alone does not say which table it belongs to.
struct TDIZPageTableStateInfo {
    int32_t TableID = -1;
    int32_t TableState = -1;
    bool IsTableStateValueAssigned = false;
};

class TDIZPage {
public:
    explicit TDIZPage(TDIZPageManager* pageManager);
    ~TDIZPage();
    TDIZPage(const TDIZPage&) = delete;
    TDIZPage& operator=(const TDIZPage&) = delete;

    void AllocPageBuffer();
    // A buffer a read of the page fills at once: neither cleared nor given
    // a header first.
    void AllocPageBufferForRead();
    void InitHeader();
    void ClearPageBuffer();
    void FreeAndNilPageBuffer();
    void EnlargePageBuffer(int32_t newSize);

    bool GetTableState(int32_t sessionID, int32_t& tableID, int32_t& tableState) const;
    void SetTableState(int32_t sessionID, int32_t tableID, int32_t tableState);
    // Re-validates a cached page against the file (multi-user disk only).
    void Synchronize();

    TDIZPageManager* PageManager() const { return LPageManager; }
    uint16_t PageSize() const;
    uint16_t PageHeaderSize() const;
    uint8_t* PageHeader() const { return FPageBuffer; }
    uint8_t* PageData() const { return FPageBuffer + PageHeaderSize(); }
    int32_t PageDataSize() const;

    // Header fields of the page image.
    int32_t State() const { return GetI32(FPageBuffer + page_header::State); }
    void SetState(int32_t v) { PutI32(FPageBuffer + page_header::State, v); }
    uint16_t PageType() const { return GetU16(FPageBuffer + page_header::PageType); }
    void SetPageType(uint16_t v) { PutU16(FPageBuffer + page_header::PageType, v); }
    int32_t NextPageNo() const { return GetI32(FPageBuffer + page_header::NextPageNo); }
    void SetNextPageNo(int32_t v) { PutI32(FPageBuffer + page_header::NextPageNo, v); }

    int32_t PageNo = -1;
    bool OwnBuffer = true;
    bool IsDirty = false;
    int32_t UseCount = 0;
    int32_t SessionID = 0;
    bool Reloaded = false;
    bool EncryptionEnabled = true;
    // An older copy that a commit of another session superseded while it
    // was in use; it is dropped at its last PutPage.
    bool Stale = false;
    TDIZSortedPageList* ParentList = nullptr;
    uint8_t* PageBufferPtr() const { return FPageBuffer; }
    void SetPageBuffer(uint8_t* buffer, bool own);

private:
    friend class TDIZPageManager;
    friend class TDIZSortedPageList;
    TDIZPageManager* LPageManager;
    // The page's entry in the list it was last inserted into: a hint that
    // the list checks before it uses it.
    int32_t FListEntry = -1;
    uint8_t* FPageBuffer = nullptr;
    int32_t FBufferSize = 0;
    std::vector<TDIZPageTableStateInfo> FTableStates;
};

// The accessor base of page-format classes.
class TDIZPageController {
public:
    explicit TDIZPageController(TDIZPage* page = nullptr) : LPage(page) {}
    virtual ~TDIZPageController() = default;
    TDIZPage* Page() const { return LPage; }
    void SetPage(TDIZPage* page) { LPage = page; }
    int32_t PageNo() const { return LPage->PageNo; }
    uint16_t PageSize() const { return LPage->PageSize(); }
    uint8_t* PageBuffer() const { return LPage->PageBufferPtr(); }
    uint8_t* PageData() const { return LPage->PageData(); }
    int32_t PageDataSize() const { return LPage->PageDataSize(); }
    bool IsDirty() const { return LPage->IsDirty; }
    void SetIsDirty(bool v) { LPage->IsDirty = v; }
    int32_t UseCount() const { return LPage->UseCount; }
    TDIZPageManager* PageManager() const { return LPage->PageManager(); }
    void EnlargePageBuffer(int32_t newSize) { LPage->EnlargePageBuffer(newSize); }

protected:
    TDIZPage* LPage;
};

// Pages keyed by page number, each with a least-recently-used stamp.
// Membership, insert and removal take constant time: a hash index over a
// pool of entries.  The entries also form a list in stamp order, so the
// least-recently-used walk steps in constant time; ascending page-number
// order is produced when asked for (SortedPages).
//
// Page numbers are unique in a list as the page manager uses it.  Should a
// number be inserted twice, the newer entry hides the older one until it
// is deleted (Find, UpdateLRU and Delete see the newer one; SortedPages
// lists the newer one first).
class TDIZSortedPageList {
public:
    explicit TDIZSortedPageList(int32_t size = 0);
    TDIZSortedPageList(const TDIZSortedPageList&) = delete;
    TDIZSortedPageList& operator=(const TDIZSortedPageList&) = delete;

    int32_t Count() const { return FCount; }
    TDIZPage* Find(int32_t key) const;
    void Insert(TDIZPage* page);
    void Delete(int32_t pageNo);
    void Clear() noexcept;
    void UpdateLRU(TDIZPage* page);
    TDIZPage* FirstByLRU();
    TDIZPage* NextByLRU();
    // The pages in ascending page-number order, as a copy: the list may be
    // changed while the copy is walked.
    std::vector<TDIZPage*> SortedPages() const;
    // Calls visit(page) for every page, from least to most recently used.
    // visit must not change the list (it may raise).
    template <class Visit> void ForEachPage(Visit&& visit) const
    {
        for (int32_t n = FHead; n >= 0; n = FEntries[size_t(n)].Next)
            visit(FEntries[size_t(n)].Page);
    }

private:
    struct Entry {
        TDIZPage* Page;
        int64_t LRUCount;
        int32_t Key;
        // Neighbours in stamp order; Next also links the free entries.
        int32_t Prev;
        int32_t Next;
        // The older entry of the same page number, -1 for none.
        int32_t Hidden;
        // A newer entry of the same page number hides this one.
        bool Shadowed;
    };
    // A hash slot: the newest entry of Key, or Entry -1 when free.
    struct Slot {
        int32_t Key;
        int32_t Entry;
    };
    size_t HomeSlot(int32_t key) const { return size_t((uint32_t(key) * 0x9E3779B9u) >> FShift); }
    // The slot of key, or the free slot where it would go.
    size_t SlotOf(int32_t key) const;
    void EraseSlot(size_t slot);
    void Rehash(size_t slotCount);
    int32_t NewEntry(TDIZPage* page);
    void Unlink(int32_t n);
    void Append(int32_t n);

    std::vector<Entry> FEntries;
    std::vector<Slot> FSlots;
    uint32_t FShift = 32;
    int32_t FFreeEntry = -1;
    int32_t FCount = 0;
    int32_t FKeyCount = 0;  // distinct page numbers (used slots)
    int32_t FHead = -1;  // least recently used
    int32_t FTail = -1;  // most recently used
    int64_t FLRUCount = 0;
    int64_t FLRULastFound = 0;
    // The entry FirstByLRU/NextByLRU returned last, while it keeps its
    // place; -1 makes NextByLRU look the stamp up.
    int32_t FLRULastEntry = -1;
    // The entry Find returned last, while it is the newest of its key:
    // the records of a page are read one after the other, so the same
    // page is looked up many times in a row.
    mutable int32_t FLastFound = -1;
};

class TDIZPageManager {
public:
    TDIZPageManager();
    virtual ~TDIZPageManager();
    TDIZPageManager(const TDIZPageManager&) = delete;
    TDIZPageManager& operator=(const TDIZPageManager&) = delete;

    // Raises 20097 when a session still has uncommitted pages; call it
    // before destroying a manager whose sessions may still be open.
    void CheckNoUncommittedPages() const;

    virtual int32_t GetPageCount() { return FPageCount; }
    // One beyond the highest page a walk over all pages can find in use:
    // where a free-space map says so, the pages past it are free (the page
    // count where nothing says more).
    virtual int32_t GetUsedPagesEnd() { return GetPageCount(); }
    // Whether a cached page needs no check against its storage before it is
    // handed out.  Storage no other process writes has nothing to check a
    // page against: true.
    virtual bool IsPageUpToDate(int32_t sessionID, TDIZPage* page) { return true; }
    virtual void SetPageTableState(int32_t sessionID, TDIZPage* page) {}
    virtual void SynchronizePage(TDIZPage* page) {}

    TDIZPage* AddPage(int32_t sessionID, uint16_t pageType);
    // count new pages, numbered and filled in as count AddPage calls would
    // give them, each taken once (PutPage each).  A manager whose storage
    // changes under a lock makes them one change of it (the disk: one hold
    // of the header lock and one journal).  All or nothing: when a page
    // cannot be added, none of the call's pages stays in the transaction
    // and their numbers are given back.
    virtual std::vector<TDIZPage*> AddPages(int32_t sessionID, uint16_t pageType, int32_t count);
    virtual TDIZPage* GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronizeAllowed);
    void PutPage(TDIZPage* page);
    // A hint before GetPage calls for these pages of pageType (in the order
    // they will be taken): those neither in the session's changes nor in
    // the cache are read into the cache ahead, runs of adjacent page
    // numbers with one read each (a run also reads again the few pages
    // between them that the cache holds, and drops those copies), up to
    // half of what the cache holds.  A page that cannot be read ahead, or
    // is not of pageType, is left for GetPage, which then reads and reports
    // it; so is a page of another type that GetPage finds in the cache.
    void ReadPagesAhead(int32_t sessionID, const std::vector<int32_t>& pageNumbers, uint16_t pageType);
    virtual void RemovePage(int32_t sessionID, int32_t pageNo);
    virtual void ApplyChanges(int32_t sessionID);
    virtual void CancelChanges(int32_t sessionID);

    uint16_t PageSize() const { return FPageSize; }
    uint16_t PageHeaderSize() const { return FPageHeaderSize; }
    uint16_t PageDataSize() const { return FPageDataSize; }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool v) { FMultiUser = v; }
    bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
    void SetIgnoreCRCErrors(bool v) { FIgnoreCRCErrors = v; }
    // How many unused pages the shared cache keeps.  A database file's
    // manager sizes it to memory when it learns the page size (see
    // SizeCacheToMemory); a capacity set here stays as it is.
    int32_t CacheCapacity() const { return FCacheCapacity; }
    void SetCacheCapacity(int32_t v)
    {
        FCacheCapacity = v;
        FCacheCapacitySet = true;
    }
    // The memory the shared cache may take at most: a tenth of the free
    // memory, at most 256 MiB.
    static int64_t CacheMemoryBudget();
    // The memory one cached page takes: its image (decrypted, for an
    // encrypted file; no second copy is kept) and its bookkeeping.
    static int64_t CachedPageBytes(uint16_t pageSize);

    // Inspection, for the engine's own checks and tests.
    int32_t SharedPageCount() const { return FSharedPages.Count(); }
    TDIZPage* FindSharedPage(int32_t pageNo) const { return FSharedPages.Find(pageNo); }
    int32_t DirtyPageCount(int32_t sessionID) const;
    bool HasChanges(int32_t sessionID) const;

protected:
    struct SessionPageInfo {
        int32_t SessionID;
        TDIZSortedPageList DirtyPages;
        std::vector<int32_t> AddedPageNumbers;
        std::vector<int32_t> RemovedPageNumbers;
    };

    virtual void InternalAddPage(TDIZPage* page) = 0;
    virtual void InternalRemovePage(int32_t pageNo) = 0;
    virtual bool InternalReadPage(TDIZPage* page) = 0;
    virtual void InternalWritePage(TDIZPage* page) = 0;
    // Pages whose numbers follow one another, written as one: the disk
    // manager with one write of the file.  All are written or the call
    // raises (the file then holds any mix of them, as after a failed
    // commit, which is rolled back).  By default one InternalWritePage each.
    virtual void InternalWritePages(TDIZPage* const* pages, size_t count);
    // Whether a commit hands InternalWritePages runs of more than one page.
    virtual bool WritesRuns() const { return false; }
    // Reads pages whose numbers follow one another; how many of the first
    // of them were read whole (fewer than count where the storage ends
    // before the last).  By default one InternalReadPage each.
    virtual size_t InternalReadPages(TDIZPage* const* pages, size_t count);

    // The checks of a commit that precede any write: 20152 for a shared
    // page still taken by the session, 20085/20086 for its dirty pages.
    void ValidateCommit(int32_t sessionID) const;
    SessionPageInfo* FindSession(int32_t sessionID) const;
    // The session's entry, made when it has none.  Every page fetch asks,
    // nearly always for the session asked for last: that answer is inline.
    SessionPageInfo& SessionEntry(int32_t sessionID)
    {
        return FLastSession && FLastSession->SessionID == sessionID ? *FLastSession : FindOrAddSession(sessionID);
    }
    SessionPageInfo& FindOrAddSession(int32_t sessionID);
    // Puts a page just written by a commit into the shared list.  An older
    // copy of the same page there is replaced and freed, or, while in use,
    // marked stale and taken out of the list.
    void InsertCommittedPage(TDIZPage* page);
    // Pages a commit wrote, out of the session's dirty list: into the
    // shared list while it has room, else freed.
    void ShareCommittedPages(TDIZPage* const* pages, size_t count);
    // Takes a page out of the shared list: freed when unused, else marked
    // stale (freed at its last PutPage).
    void DropSharedPage(int32_t pageNo);
    // Frees a page no list holds any more; its buffer is kept for
    // NewReadPage.
    void FreePage(TDIZPage* page);
    // A new page object for a read of page pageNo, with a buffer FreePage
    // kept when there is one.
    std::unique_ptr<TDIZPage> NewReadPage(int32_t sessionID, int32_t pageNo);
    void ReleaseSpareBuffers();
    // Page buffers FreePage kept, at most kSpareBuffers, all of
    // FSpareBufferSize bytes.
    static constexpr size_t kSpareBuffers = 256;
    std::vector<uint8_t*> FSpareBuffers;
    int32_t FSpareBufferSize = 0;
    // AddPage count times, each page appended to pages as it is added (the
    // room is reserved first).
    void AppendAddedPages(int32_t sessionID, uint16_t pageType, int32_t count, std::vector<TDIZPage*>& pages);
    // Takes pages that AddPage just handed out (still taken) out of the
    // session's transaction and frees them; giveBack also releases their
    // numbers in storage (a failure there only leaves unused space).
    void DiscardAddedPages(int32_t sessionID, const std::vector<TDIZPage*>& pages, bool giveBack);

    // Pages the running base commit wrote; the disk manager drops them
    // from the cache again when the commit fails and is rolled back.
    std::vector<int32_t> FWrittenByCommit;
    // The pages the running commit's session had added.
    std::vector<int32_t> FAddedByCommit;

    // Sets the capacity from CacheMemoryBudget and the page size, unless
    // SetCacheCapacity was called.
    void SizeCacheToMemory();
    // ReadPagesAhead keeping only pages of pageType and objectID (-1: of
    // any object); with indexPagesToo also the index pages a run holds,
    // and the page missed whatever it is (GetPage checks its type) with the
    // pages of its own kind.  False when a run could not be read whole.
    bool ReadPagesAheadOf(int32_t sessionID, const std::vector<int32_t>& pageNumbers, uint16_t pageType,
                          int64_t objectID, bool indexPagesToo = false, int32_t missed = -1);
    // After GetPage read a table's record page or an index page from
    // storage: a read that follows the previous ones of its walk in page
    // order (a walk over the table's pages or along an index's leaves), or
    // precedes them (a walk from the end), reads the next pages in that
    // direction ahead.  A record walk keeps the same table's record pages
    // and the index pages between them (the leaves of its indexes lie
    // among its records), an index walk the index pages.
    void ReadAheadAfterMiss(int32_t sessionID, const TDIZPage* missed);
    // One walk the misses are followed for: a table's record pages (Owner
    // its object id) or the index pages (Owner -1).  Each kind keeps its
    // own walk, so that the walks of a master table, its detail and their
    // indexes, whose pages lie among each other, do not break each other's
    // runs.  Start and End are the lowest and highest page numbers its
    // reads (or their read-ahead) reached, Pages how many the next
    // read-ahead takes.
    struct ReadAheadWalk {
        uint16_t Type = 0;
        int64_t Owner = -1;
        int32_t Start = -1;
        int32_t End = -1;
        int32_t Pages = 0;
        uint64_t LastUse = 0;
    };
    static constexpr size_t kReadAheadWalks = 8;
    // 1 when a miss of page no continues the walk in page order, -1 when
    // it continues it the other way, 0 when it is not the walk's.
    static int WalkDirection(const ReadAheadWalk& walk, int32_t no);
    static void ExtendWalk(ReadAheadWalk& walk, int32_t no, int direction, int32_t count);
    // The walk a page's miss is followed in: its table for a record page,
    // -1 for any other (the index pages form one walk).
    static int64_t WalkOwner(const TDIZPage* page);
    // How many pages the walk's next read-ahead takes: 8 at first, each
    // further one twice as many, up to 128.
    static int32_t NextReadAhead(const ReadAheadWalk& walk);
    // The walk starts again from page at (-1: from nowhere).
    static void RestartWalk(ReadAheadWalk& walk, int32_t at);
    // The page numbers of a run of pages from page no in direction (with
    // no itself where withMissed) and how many past no it takes (count);
    // false when the run would pass the highest page number.
    static bool WalkRun(int32_t no, int direction, int32_t pages, bool withMissed, std::vector<int32_t>& run,
                        int32_t& count);
    // The walk of a kind of pages (a new one in place of the walk left
    // longest), marked as used now.
    ReadAheadWalk& WalkOf(uint16_t type, int64_t owner);
    // Before a page missed by GetPage is read alone: when it continues a
    // walk of its kind, it is read with the walk's next pages in one run
    // and taken from the cache; null where GetPage reads it itself.
    TDIZPage* ReadContinuingWalk(int32_t sessionID, int32_t no, uint16_t pageType);
    ReadAheadWalk FWalks[kReadAheadWalks];
    uint64_t FWalkClock = 0;

    // Uniform in [0, below): initial page states.
    virtual uint32_t NextRandom(uint32_t below);
    uint64_t FRandomState;

    int32_t FCacheCapacity;
    bool FCacheCapacitySet = false;
    TDIZSortedPageList FSharedPages;
    std::vector<std::unique_ptr<SessionPageInfo>> FSessions;
    // The entry FindSession found last.
    mutable SessionPageInfo* FLastSession = nullptr;
    uint16_t FPageSize = 0;
    uint16_t FPageHeaderSize = 0;
    uint16_t FPageDataSize = 0;
    int32_t FPageCount = 0;
    bool FMultiUser = false;
    bool FIgnoreCRCErrors = false;
    // Pages taken out of every list while still in use (stale copies).
    std::vector<TDIZPage*> FOrphans;
    // Pages with a use count above 0, of any list and session (counted as
    // their count leaves and returns to 0): while none is in use, a commit
    // need not look through the shared pages for one of its session.
    int64_t FPagesInUse = 0;
};

// Asked for on every access to a page's data: inline.
inline uint16_t TDIZPage::PageSize() const
{
    return LPageManager->PageSize();
}
inline uint16_t TDIZPage::PageHeaderSize() const
{
    return LPageManager->PageHeaderSize();
}
inline int32_t TDIZPage::PageDataSize() const
{
    return int32_t(PageSize()) - int32_t(PageHeaderSize());
}

}  // namespace engine
