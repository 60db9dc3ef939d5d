// The page manager of a disk database: the page cache over the database
// file.  Creates and opens database files (header, crypto header with the
// password check, lock bytes, object-id counter), reads and writes pages
// with per-page encryption and CRC, commits a session's pages under the
// header lock with the write-state protocol, grows and shrinks the file
// through the free-space manager, hands out object ids and offers the byte
// locks of the header area and of pages.
//
// Every in-place change of the file under the header lock goes through the
// rollback journal (commit_journal.h), so a commit, a page allocation or a
// release is atomic against a killed process: the next taker of the header
// lock rolls a dead process's half-done change back.  Commits are durable
// by default: the journal and the file are synced at the right points, so a
// power loss also leaves the state before or after.  A damaged journal is
// never played in part: the open (or the header lock) is refused with
// 30913 and the journal is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/storage/commit_journal.h"
#include "engine/storage/database_file.h"
#include "engine/storage/file_format.h"
#include "engine/storage/free_space_manager.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/table_pages_cache.h"

namespace engine {

class TDIZDiskPageManager : public TDIZPageManager {
public:
    explicit TDIZDiskPageManager(WaitServices* waits = nullptr);
    ~TDIZDiskPageManager() override;

    // Header area.  Under the header lock the header is read from the
    // file once per hold: after that, the bytes this hold read or wrote are
    // the file's.
    void ReadDBHeader();
    void WriteDBHeader();
    // Inside a change under the header lock (a HeaderWriteScope), the
    // header in memory is written once when the outermost scope commits
    // (or with any WriteDBHeader before that); otherwise at once.
    void WriteDBHeaderWithChange();
    void ReadCryptoHeader();
    void WriteCryptoHeader();
    void ReadLockedBytes();
    void WriteLockedBytes();
    int64_t PageOffset(int32_t pageNo) const;

    // Byte locks, one attempt each.
    bool LockFreeSpaceManager();
    bool UnlockFreeSpaceManager();
    bool LockTables();
    bool UnlockTables();
    // Counted: nested header locks of the process cost one file lock.
    bool LockDBHeader();
    bool UnlockDBHeader();
    bool LockLastObjectID();
    bool UnlockLastObjectID();
    bool LockPageByte(int32_t pageNo, uint16_t offset);
    bool UnlockPageByte(int32_t pageNo, uint16_t offset);
    bool IsPageByteLocked(int32_t pageNo, uint16_t offset);
    bool IsPageRegionLocked(int32_t pageNo, uint16_t offset, uint16_t count);
    // Bytes beyond every page, where nothing is stored: their locks only
    // signal between processes (a waiting mark of the table locks).  Mark n
    // is the file's byte kMarkBytesOffset + n, below the share-mode bytes.
    static constexpr int64_t kMarkBytesOffset = int64_t(1) << 61;
    bool LockMarkByte(int64_t markNo);
    bool UnlockMarkByte(int64_t markNo);
    // Whether another handle holds one of count marks from firstMarkNo; the
    // marks this handle holds do not count.
    bool IsMarkRegionLockedElsewhere(int64_t firstMarkNo, int32_t count);
    // Up to tryCount attempts, sleeping delayMs after every failed one.
    bool RetryLock(int32_t tryCount, uint32_t delayMs, const std::function<bool()>& lock);

    // Direct access to bytes of a page in the file.
    void ReadPageRegion(void* buffer, int32_t pageNo, uint16_t offset, uint16_t count);
    void WritePageRegion(const void* buffer, int32_t pageNo, uint16_t offset, uint16_t count);
    int32_t InternalReadPageState(int32_t pageNo);
    void InternalWritePageState(int32_t pageNo, int32_t pageState);
    void WriteEmptyPage(int32_t pageNo);

    // Database life.
    void CreateAndOpenDatabase(const std::string& databaseFileName, const TDIZPassword& password, uint16_t pageSize,
                               uint16_t extentPageCount);
    void OpenDatabase(const std::string& databaseFileName, const TDIZPassword& password, bool& readOnly,
                      bool& repairNeeded, bool exclusive, bool& multiUser);
    void CloseDatabase();
    void ExtendFile(int32_t pageCount);
    void TruncateFile(int32_t pageCount);
    void TruncateDatabase();
    int32_t GetNextObjectID(int32_t tryCount = 4500, int32_t delayMs = 20);
    void InitObjectID(int32_t tryCount = 4500, int32_t delayMs = 20);

    // Page manager overrides.
    int32_t GetPageCount() override;
    int32_t GetUsedPagesEnd() override;
    bool IsPageUpToDate(int32_t sessionID, TDIZPage* page) override;
    void SetPageTableState(int32_t sessionID, TDIZPage* page) override;
    void SynchronizePage(TDIZPage* page) override;
    TDIZPage* GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronizeAllowed) override;
    // The pages' allocations are one change under one hold of the header
    // lock: a process killed part way leaves none of them allocated.
    std::vector<TDIZPage*> AddPages(int32_t sessionID, uint16_t pageType, int32_t count) override;
    void RemovePage(int32_t sessionID, int32_t pageNo) override;
    void ApplyChanges(int32_t sessionID) override;
    void CancelChanges(int32_t sessionID) override;
    bool InternalReadPage(TDIZPage* page) override;
    void InternalWritePage(TDIZPage* page) override;
    size_t InternalReadPages(TDIZPage* const* pages, size_t count) override;
    void InternalWritePages(TDIZPage* const* pages, size_t count) override;
    bool WritesRuns() const override { return true; }

    TDIZDatabaseFile& DatabaseFile() { return FDatabaseFile; }
    TDIZDatabaseFreeSpaceManager* FreeSpaceManager() { return FDatabaseFreeSpaceManager.get(); }
    TDIZDiskTablePagesCacheManager& TablePagesCacheManager() { return FTablePagesCacheManager; }
    TDIZDBHeader* DBHeader() { return &FDBHeader; }
    const TDIZCryptoHeader& CryptoHeader() const { return FCryptoHeader; }
    TDIZPassword* Password() { return &FPassword; }
    bool IsOpened() const { return FDatabaseFile.IsOpened(); }
    bool Encrypted() const { return FDBHeader.Encrypted != 0; }
    bool Exclusive() const { return FExclusive; }
    int64_t OffsetToDBHeader() const { return FOffsetToDBHeader; }
    int64_t OffsetToLockedBytes() const { return FOffsetToLockedBytes; }
    int64_t OffsetToFirstPage() const { return FOffsetToFirstPage; }
    int32_t LockDBHeaderCount() const { return FLockDBHeaderCount; }
    WaitServices* Waits() const { return WaitsOrCurrent(FWaits); }

    // Durable commits (the default): the journal is synced before the
    // file is changed and the file before the journal is emptied, so a
    // power loss leaves the state before or after every change.  Off, a
    // change still survives a killed process; only bulk work that is all
    // or nothing by itself (a rebuild into a new file) may turn it off.
    void SetDurableCommits(bool v) { FDurable = v; }
    bool DurableCommits() const { return FDurable; }
    // The tries and delay of every header-area wait (4,500 x 20 ms).
    void SetHeaderLockWait(int32_t tries, uint32_t delayMs)
    {
        FHeaderLockTries = tries;
        FHeaderLockDelayMs = delayMs;
    }
    int32_t HeaderLockTries() const { return FHeaderLockTries; }
    uint32_t HeaderLockDelayMs() const { return FHeaderLockDelayMs; }
    // True once this manager rolled back a change that a dead process left
    // half done, at open or at a later header lock (or, read-only, found
    // one at open that it could not roll back).
    bool RecoveredAtOpen() const { return FRecoveredAtOpen; }
    std::string JournalPath() const { return JournalPathOf(FDatabaseFile.FileName()); }
    // The journal beside a database file of that name.
    static std::string JournalPathOf(const std::string& databaseFileName) { return databaseFileName + "-journal"; }
    // Called by a reader of a multi-user file before it reads: while no
    // process holds the header lock, a valid journal can only be that of a
    // writer that died in mid-change, and taking the lock once rolls that
    // change back, so the reader never sees half of it.  Nothing happens
    // while the lock is held (the holder has rolled back any dead change
    // when it took the lock).
    void RecoverDeadWritersChange();
    // Map pages the free-space manager keeps are good only while this
    // number stays the same: it changes whenever the header lock is taken
    // anew (another process may have changed the maps in between) and
    // whenever the file is rolled back from a journal.
    uint64_t FreeSpaceEpoch() const { return FFreeSpaceEpoch; }
    // Pages taken from the maps and not yet handed out (see FReservedPages).
    int32_t ReservedPageCount() const { return int32_t(FReservedPages.size()); }
    // How many changes took pages from the maps (for tests and benchmarks).
    int64_t AllocationChanges() const { return FAllocationChanges; }

    // Takes the header lock with the normal wait (raising code with
    // "Database is locked") and ends the change made under it: the
    // outermost scope that ends without Commit() rolls the change back.
    class HeaderWriteScope {
    public:
        HeaderWriteScope(TDIZDiskPageManager* pm, int lockErrorCode);
        ~HeaderWriteScope();
        void Commit();

    private:
        TDIZDiskPageManager* FPM;
        bool FDone = false;
        bool FOutermost = false;
    };
    // True while the outermost hold of the header lock is a
    // HeaderWriteScope: its Commit ends the change, so writes of the map
    // pages may wait for it.
    bool InOutermostWriteScope() const { return FOutermostScopeOpen; }

protected:
    void InternalAddPage(TDIZPage* page) override;
    void InternalRemovePage(int32_t pageNo) override;
    uint32_t NextRandom(uint32_t below) override { return Waits()->RandomBelow(below); }

private:
    friend class TDIZDatabaseFreeSpaceManager;
    friend class HeaderWriteScope;

    // Every write of the database area goes through here; under the
    // header lock it records the before-image first.
    void FileWrite(const void* buffer, int64_t count, int64_t position, int errorCode);
    void JournalRegion(int64_t position, int64_t count);
    // The before-images of several regions, recorded with one write.
    void JournalRegions(const std::vector<std::pair<int64_t, int64_t>>& regions);
    // Under the header lock: the before-images of regions a change is
    // about to write, recorded at once so that the change's first write
    // seals them all with one set of syncs.  Nothing happens otherwise.
    void JournalAhead(const std::vector<std::pair<int64_t, int64_t>>& regions);
    // The header and the map pages a release of these pages writes.
    void AddReleaseRegions(const std::vector<int32_t>& pageNumbers, std::vector<std::pair<int64_t, int64_t>>& regions);
    void EnsureJournalStarted();
    // The bytes now in the file at pos: the header this hold of the header
    // lock read or wrote comes from memory, anything else from the file.
    void ReadBeforeImage(uint8_t* out, int64_t pos, int64_t count);
    // The header bytes just read or written, kept while the header lock is held.
    void RememberHeaderOnDisk(const uint8_t* buf);
    // Declares the journal's records whole (synced when durable) before a
    // region they protect is overwritten or the file grows.
    void SealJournal();
    [[noreturn]] void RaiseDamagedJournal(const std::string& damage);
    void FinishChange();  // journal done: sync, invalidate, deferred shrink
    void RollbackChange();  // our own change failed: restore from the journal
    bool RecoverHotJournal();
    // Before a page is read: a change of ours that failed and could not be
    // rolled back then is rolled back first.
    void RecoverBeforeRead();
    // A page just read from the file: decrypted and checked.
    void DecodeReadPage(TDIZPage* page);
    void ApplyJournalImages(int64_t originalSize, const std::vector<TDIZCommitJournal::Image>& images);
    bool IsFileReadOnly(const std::string& fileName, bool& multiUser);
    void ReleasePendingPages();
    // Pages of failed commits still to be given back to the maps.
    std::vector<int32_t> FPendingRelease;
    // Pages taken from the maps ahead of need while a transaction (or one
    // change) keeps adding pages: marked used in the file, so no other
    // process takes them, but not yet handed out.  Each batch is one
    // allocation change with one set of syncs instead of one per page;
    // batches grow with the pages added since the last commit (a page
    // allocation has to be a change of its own, visible to the other
    // processes at once, because writers of other tables allocate while
    // this transaction is open).  What is
    // left goes back to the maps inside the next commit's own change (or
    // the rollback's).  A process that dies holding some leaves them
    // unused, as it leaves the pages of its open transaction.
    std::vector<int32_t> FReservedPages;
    int32_t FAddsSinceCommit = 0;
    // The change under the header lock is an allocation (a batch of the
    // reserve, or AddPages): it writes only map pages and the header,
    // journals them without a sync and ends without one (the journal's
    // unsynced layout).  A killed process leaves its journal whole in the
    // system's cache, so the change is still undone as a whole.  A power
    // loss may keep any mix of its map and header bytes; each mix only
    // marks pages used that no committed page refers to (the allocator
    // takes such a mix as it finds it), and the next durable change (the
    // commit that uses the pages) syncs the file with these writes in it.
    // Growing the file costs one sync: the file with its new size and map
    // pages is synced before the header that counts them is written (the
    // header waits to the end of the change; FGrownUnsynced: grown since
    // that sync), so no mix has a header that
    // counts pages the file or the maps lack.  Any write of a page other
    // than a map page makes the change durable.
    bool FUnsyncedChange = false;
    bool FGrownUnsynced = false;
    bool FHeaderWriteWaits = false;  // a header write waits for that sync
    // The header in memory differs from the file's and is written when
    // the outermost write scope commits (WriteDBHeaderWithChange).
    bool FHeaderWriteDeferred = false;
    // The end of a change that grew the file unsynced: the map pages are
    // written (the caller did), the file synced, then the header written.
    void WriteHeaderAfterGrowth();
    void TakeReservedPages(int32_t count, bool mayGrow);
    // Hands the reserve back inside the caller's hold of the header lock:
    // the pages were never written, so only the maps change.
    void FreeReservedPages(const std::vector<int32_t>& pages);
    std::vector<int32_t> TakeReserve();
    void CheckOpened(int code) const;

    WaitServices* FWaits;
    std::unique_ptr<TDIZDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
    TDIZDatabaseFile FDatabaseFile;
    TDIZDBHeader FDBHeader = NewDBHeader();
    TDIZCryptoHeader FCryptoHeader = NewCryptoHeader();
    TDIZPassword FPassword;
    TDIZLockedBytes FLockedBytes = NewLockedBytes();
    int32_t FLockDBHeaderCount = 0;
    // The database header's bytes as the file holds them, known while this
    // process holds the header lock and has read or written them since it
    // took it (nobody else writes the header meanwhile): a change takes
    // the header's before-image from here instead of reading it again.
    uint8_t FHeaderOnDisk[kDBHeaderSize] = {};
    bool FHeaderOnDiskKnown = false;
    bool FExclusive = false;
    TDIZDiskTablePagesCacheManager FTablePagesCacheManager;
    int64_t FOffsetToDBHeader = 0;
    int64_t FOffsetToCryptoHeader = kDBHeaderSize;
    int64_t FOffsetToLockedBytes = kDBHeaderSize + kCryptoHeaderSize;
    int64_t FOffsetToLastObjectID = kDBHeaderSize + kCryptoHeaderSize + kLockedBytesSize;
    int64_t FOffsetToFirstPage = kDBHeaderSize + kCryptoHeaderSize + kLockedBytesSize + kObjectIDSize;

    std::unique_ptr<TDIZCommitJournal> FJournal;
    bool FDurable = true;
    bool FShrinkPending = false;
    bool FOutermostScopeOpen = false;
    bool FRecoveredAtOpen = false;
    // A change of ours failed and could not be rolled back yet.
    bool FRecoveryPending = false;
    bool FReadOnly = false;
    int32_t FHeaderLockTries = 4500;
    uint32_t FHeaderLockDelayMs = 20;
    int32_t FReadOnlyObjectID = 0;
    uint64_t FFreeSpaceEpoch = 0;
    int64_t FAllocationChanges = 0;
};

}  // namespace engine
