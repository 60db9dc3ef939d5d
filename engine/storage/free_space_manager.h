// Which page number a new page gets, and giving numbers back.  Two kinds of
// maps live in pages of the file: PFS pages (one bit per page, 1 = used) at
// i * P, and EAM pages (two bits per extent: 3 = full, 1 = has a free page,
// 0 = never set) at j * E, or j * E + 1 when that is a PFS page.  The file
// grows in steps when no free page is found and shrinks in steps when
// enough pages at its end are free.  Map pages and the header's page counts
// are written at once under the header lock, outside any transaction.
//
// Map pages read or written while the process holds the header lock are
// kept for as long as the lock is held: nobody else can change them then,
// so one change (a page allocation, a release, a whole commit with its
// releases) reads each map page and the header at most once and works on
// them in memory.  Inside a change made under a HeaderWriteScope, a
// changed map page is written once, when the scope commits (before the
// change is finished, through the journal like every write); elsewhere
// each write goes to the file at once.  The copies are dropped when the
// lock is given up (the disk page manager's FreeSpaceEpoch), when the file
// is rolled back from a journal, and when an operation fails; a change
// that is rolled back drops the unwritten map pages with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace engine {

class TDIZDiskPageManager;
class TDIZPage;

class TDIZDatabaseFreeSpaceManager {
public:
    explicit TDIZDatabaseFreeSpaceManager(TDIZDiskPageManager* pageManager);

    // A page number now marked used (desiredStartPageNo is not used).
    int32_t GetPage(int32_t desiredStartPageNo = -1);
    // The same, but only a page the file already has: -1 (and nothing
    // changed) when the file would have to grow.
    int32_t GetFreePage();
    void FreePage(int32_t pageNo);
    void CheckPageNoForSystemPages(int32_t pageNo) const;
    bool IsSystemPage(int32_t pageNo) const;
    bool GetPageUsageFromPFS(int32_t pageNo);
    // Growing the file adds at least this many pages (0: the usual step).
    void SetGrowAtLeast(int32_t pages) { FGrowAtLeast = pages; }
    // One beyond the highest page the PFS pages mark used that is not a map
    // page (0 when none is); the caller holds the header lock.
    int32_t UsedPagesEnd();

    int32_t PFSPagesAddressed() const { return FPFSPage_PagesAddressed; }
    int32_t EAMPagesAddressed() const { return FEAMPage_PagesAddressed; }
    int32_t EAMExtentsAddressed() const { return FEAMPage_ExtentsAddressed; }
    int32_t AddPagesStep() const;
    int32_t DelPagesStep() const { return AddPagesStep(); }
    int32_t LastUsedPageNo() const { return FLastUsedPageNo; }
    int32_t TotalPageCount() const { return FTotalPageCount; }
    bool SuppressDBHeaderErrors = false;

    // Page number of PFS page i and of EAM page j.
    int32_t PFSPageNo(int32_t i) const { return i * FPFSPage_PagesAddressed; }
    int32_t EAMPageNo(int32_t j) const;

    // The map pages (PFS, then EAM) whose bits say whether pageNo is used:
    // the pages an allocation or release of pageNo writes.
    std::pair<int32_t, int32_t> MapPagesOf(int32_t pageNo) const;

    // How many map pages were read from the file so far (for tests and
    // benchmarks of the kept copies).
    int64_t MapPageReads() const { return FMapPageReads; }
    // Writes the map pages changed in memory by the running change, in
    // page order (the disk page manager, before it finishes the change).
    void WriteBackMapPages();

private:
    int32_t TakePage(bool mayGrow);
    void ReloadFromHeader();
    void SaveToHeader();
    // The map page, from the kept copy when it is still good, else read
    // from the file; its type is checked on every use (code on mismatch).
    // The page stays the manager's.
    TDIZPage* ReadMapPage(int32_t pageNo, uint16_t pageType, int code);
    void WriteMapPage(TDIZPage* page);
    // Forgets every kept copy (their buffers stay for reuse).
    void DropMapCopies();
    // After a failed operation: the changed copies are written, then all
    // forgotten.
    void DropMapCopiesAfterFailure();
    void DropMapCopiesFrom(int32_t firstPageNo);
    bool CopiesUsable() const;
    void WriteNewMapPage(int32_t pageNo, uint16_t pageType);
    void SetPFSBit(int32_t pageNo, bool used);
    void UpdateEAM(int32_t pageNo);
    void MarkPage(int32_t pageNo, bool used);
    // The first free page by the maps, not yet marked; -1 when none.
    int32_t FindFreePage();
    // Records the before-images of the header and of the map pages of
    // pageNo in the journal at once, so the change that follows seals
    // its journal once instead of once per region it writes.
    void JournalAheadFor(int32_t pageNo);
    int32_t SearchEAM(int32_t j);
    // The page's bit in its PFS page, whatever the header's last used page
    // says (false beyond the file's pages).
    bool MarkedUsedInPFS(int32_t pageNo);
    // After growing the file from oldTotal pages: the map bits of the new
    // pages in map pages that were there before are cleared.  Normally
    // they are clear already; an allocation whose map bytes a power loss
    // kept without the header that counted its pages leaves them set.
    void ForgetMarksFrom(int32_t oldTotal);
    int32_t AllocatePageAtEnd();
    int32_t FindLastUsedPage();
    int32_t LastEAMIndexFor(int32_t totalPageCount) const;

    TDIZDiskPageManager* LPageManager;
    int32_t FPageCountInExtent;
    int32_t FPFSPage_PagesAddressed;
    int32_t FEAMPage_ExtentsAddressed;
    int32_t FEAMPage_PagesAddressed;
    int32_t FLastUsedPageNo;
    int32_t FTotalPageCount;
    int32_t FGrowAtLeast = 0;
    // The run of ordinary pages around the one IsSystemPage last found to
    // be ordinary, as (first - 1) << 32 | (last + 1): the pages between two
    // map pages (the layout of the maps does not change while the manager
    // lives).  One word, so that a thread never sees half of another's.
    mutable std::atomic<uint64_t> FOrdinaryRun {0};

    struct MapCopy {
        std::unique_ptr<TDIZPage> Page;
        // The page manager's FreeSpaceEpoch the copy is good for; 0: not good.
        uint64_t Epoch = 0;
        // Changed and not yet written (counts only while Epoch is good).
        bool Dirty = false;
    };
    // The epoch in which the header was last read or written by this
    // manager; 0: not good.
    uint64_t FHeaderEpoch = 0;
    // A write of changed copies after a failure failed: the running
    // change must be rolled back, not finished.
    bool FLostMapWrites = false;
    std::map<int32_t, MapCopy> FMapCopies;
    int64_t FMapPageReads = 0;
};

}  // namespace engine
