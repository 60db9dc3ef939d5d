// The disk table: the table object of a table in a database file.  It
// finds the table in the file's table list, owns the table's three
// internal files (table locks, metadata, most-updated state), builds the
// managers from the stored metadata, takes the table locks between
// processes and carries out table creation, deletion, emptying and
// renaming and every record insert, update and delete, committing each
// change at once unless the session is in a transaction or the cursor in
// batch mode.
//
// A record change is all or nothing: a change that fails or is refused
// after it touched a page leaves none of its pages behind outside a
// transaction, and marks the transaction failed inside one (its commit
// then refuses, see TDIZDatabaseData::MarkTransactionFailed).
//
// Metadata file: the field, index and constraint definitions, the record
// store's and the BLOB store's parts, zlib-compressed (mode 1).  Most-updated file: the
// autoincrement counters and the record store's state, uncompressed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/table_object.h"

namespace engine {

class TDIZDiskDatabaseData;
class TDIZDiskPageManager;
class TDIZDiskRecordManager;
class TDIZDiskBlobManager;
class TDIZInternalDBTransactedAccessFile;
class TDIZTableLocksFile;
class TDIZTemporaryPageManager;

class TDIZDiskTableData : public TDIZTableData {
public:
    TDIZDiskTableData(TDIZDiskDatabaseData* databaseData, std::string tableName);
    ~TDIZDiskTableData() override;

    // Writes the table's files and list entry as the engine's session; the
    // table stays closed.  20128 without fields; 30395 "Cannot create
    // table. Table '%s' already exists" before anything is written.
    void CreateTable(const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                     const TDIZConstraintDefs* constraintDefs = nullptr);
    // Under the tables lock: the first user loads the table; every user is
    // registered and holds ltIS (ltX when exclusive) until CloseTable.
    // 20242 exclusive while others of the process use it; 20208 / 20209
    // when the table lock cannot be had.  A failed open registers nothing.
    void OpenTable(const void* cursor, int32_t sessionID, bool exclusive) override;
    void CloseTable(const void* cursor, int32_t sessionID, bool exclusive) override;
    // Frees the object when nobody has it open; answers whether it did.
    bool FreeIfNoCursorsConnected() override;
    // 20017 while anybody has it open.  The table leaves the table list
    // only when its pages and files were freed.
    void DeleteTable(const void* cursor, int32_t sessionID);
    void EmptyTable(const void* cursor, const TDIZTableWork& work);
    // 10150 while anybody has it open.  The object keeps its name.
    void RenameTable(const std::string& newTableName, const void* cursor, int32_t sessionID);
    void RenameField(const std::string& fieldName, const std::string& newFieldName) override;

    // A new index built over the records (a unique or primary one becomes
    // a constraint unless it or the user is temporary); dropping one drops
    // its constraint.  Both keep the metadata and commit unless deferred.
    // On a multi-user database the table must be had exclusively for this
    // process (20208): other processes would not maintain the index.
    int32_t AddIndex(const TDIZIndexDef& indexDef, const TDIZTableWork& work, bool temporaryUser) override;
    void DeleteIndex(int32_t indexID, const TDIZTableWork& work, bool temporaryUser) override;

    // Index order rests on the runtime's collation.  The metadata records
    // the collation the table's indexes were built under; a table with
    // text-keyed indexes whose record names another collation is refused
    // at open with 20302 until RebuildIndexes has run (deleting and
    // renaming it still work; they do not use the index order).  A table written
    // before the record existed is taken to follow the current collation,
    // which is recorded with its next metadata change.
    //
    // RebuildIndexes builds every persistent index again over the records
    // and records the current collation; it needs the table to itself
    // (20242 / 20208 as an exclusive open) and runs outside a transaction
    // or batch (20305).  A unique index that no longer holds under the new
    // collation raises 30320 and nothing is changed.
    void RebuildIndexes(const void* user, const TDIZTableWork& work);
    // The repair open of a damaged table (the cursor's FIsRepairing): an
    // exclusive open as the first and only user of the table, refused while
    // any other connection to the file exists (20296), inside a transaction
    // or batch (20311) and while others of the process use the table
    // (20242).  The table is read as far as its metadata (which must be
    // sound); then the record-page index is built again from the record
    // pages when it does not agree with them or with the most-updated
    // state, or that state cannot be read (10512 for records too large for a page), every
    // persistent index is built again over the records (an old tree's pages
    // are freed only when its integrity check passes), the autoincrement
    // counters are raised to the highest values found in the records, and
    // the metadata and a fresh most-updated state are written and
    // committed.  On success the caller holds the table open like an
    // exclusive open; on failure nothing of the repair is kept and the
    // table is closed.
    void OpenForRepair(const void* cursor, const TDIZTableWork& work);

    // The collation the open table's indexes follow ("" while closed).
    const std::string& IndexCollation() const { return FIndexCollation; }

    // Records (memory layout).  False: refused, nothing changed.  New and
    // changed BLOB values of the buffer are stored and their references
    // written into it.
    bool InsertRecord(const TDIZTableWork& work, uint8_t* recordBuffer, TDIZPageItemID& recordID) override;
    bool UpdateRecord(const TDIZTableWork& work, uint8_t* recordBuffer, const TDIZPageItemID& recordID) override;
    bool UpdateChecksStoredRecord() const override { return true; }
    bool DeleteRecord(const TDIZTableWork& work, const TDIZPageItemID& recordID) override;
    // Under a shared read lock of a multi-user database (grrError when it
    // cannot be had); in index order when nav.IndexID is set.
    void GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav, TDIZIndexPositionCache* cache = nullptr) override;
    TDIZStoredWalk VisitStoredRecords(int32_t sessionID, bool forward, bool fromEdge, TDIZPageItemID& position,
                                      const TDIZStoredRecordVisitor& visit) override;
    TDIZStoredWalk VisitStoredRecord(int32_t sessionID, const TDIZPageItemID& recordID,
                                     const TDIZStoredRecordVisitor& visit, TDIZPageGuard& held) override;
    const uint8_t* HeldStoredRecord(int32_t sessionID, const TDIZPageItemID& recordID,
                                    const TDIZPageGuard& held) override;
    bool ReadIndexOnward(int32_t sessionID, int32_t indexID, const TDIZPageItemID& from, bool forward,
                         TDIZIndexPositionCache& cache, uint8_t* records, size_t stride, size_t max,
                         const TDIZBTreeRecordIndex::TDIZIndexRecordVisitor& take, size_t& taken,
                         const bool* stop = nullptr, bool withFrom = false) override;
    const TDIZKeyPath* KeptIndexPosition(int32_t sessionID, int32_t indexID,
                                         const TDIZIndexPositionCache& cache) override;
    // 20218 "Table is locked" when the shared lock cannot be had.
    int64_t GetRecordCount(int32_t sessionID) override;
    // Physical record numbers from 1 (20219 / 20220 "Table is locked" when
    // the shared lock cannot be had).
    void InternalSetRecNo(int32_t sessionID, int64_t recNo1, TDIZPageItemID& recordID) override;
    int64_t InternalGetRecNo(int32_t sessionID, const TDIZPageItemID& recordID) override;
    bool ReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* recordBuffer) override;

    // The pages of temporary indexes live in a temporary page store of the
    // table (memory, spilled to the engine's encrypted temporary file) and
    // follow the session's changes of the file: applied, cancelled and
    // rolled back with them.
    void ApplyChanges(const TDIZTableWork& work) override;
    void CancelChanges(const TDIZTableWork& work) override;
    void Rollback(int32_t sessionID) override;
    void AfterCommit(int32_t sessionID) override;
    // Null while the table is not open.
    TDIZTemporaryPageManager* TemporaryPageManager() const { return FTemporaryPageManager.get(); }

    // Single-user: always true.
    bool LockTable(int32_t sessionID, TDIZLockType lockType, int32_t tryCount, int32_t delayMs,
                   bool allowXIRWAfterSIRW) override;
    bool WaitForTableLock(int32_t sessionID, TDIZLockType lockType, uint64_t budgetMs, uint32_t longestPauseMs,
                          std::recursive_mutex* callerLock) override;
    bool UnlockTable(int32_t sessionID, TDIZLockType lockType, bool ignoreIfNoLock) override;
    bool LockRecord(int32_t sessionID, const TDIZPageItemID& recordID, int32_t tryCount, int32_t delayMs) override;
    bool UnlockRecord(int32_t sessionID, const TDIZPageItemID& recordID) override;

    void LoadMostUpdated(int32_t sessionID) override;
    void ForgetLoadedState() override { FStateSession = kNoStateSession; }

    bool SynchronizeTemporaryIndexesForRead(int32_t sessionID) override;
    bool BeginSharedReadHold(int32_t sessionID) override;
    void EndSharedReadHold(int32_t sessionID) override;
    // How often the table's shared lock was taken (each time with its lock
    // calls and the load of the table's state): for the engine's checks
    // and tests.
    int64_t SharedLockEntries() const { return FSharedLockEntries; }
    // Single user the clock stays at 0: no other process can change the
    // table, so what was read ahead holds for as long as the stamp.
    bool ReadAheadState(uint64_t& stamp, uint64_t& nowMs, bool notBefore = false) override;
    bool ContentStamp(int32_t sessionID, uint64_t& stamp) override;
    uint64_t ViewGeneration() const override { return FViewGeneration; }
    void SaveMostUpdated(int32_t sessionID);

    // Record bitmaps: one bit per record slot of the table's pages.
    int64_t GetBitmapSize(int32_t sessionID) override;
    int64_t RecordIDToBitNo(const TDIZPageItemID& recordID) const override;
    TDIZPageItemID BitNoToRecordID(int64_t bitNo) const override;

    // Test seam: called after each step of a record change (1 the record,
    // 2 the indexes, 3 the most-updated state); a hook that raises makes
    // the change fail there.
    void SetChangeStepHook(std::function<void(int step)> hook) { FChangeStepHook = std::move(hook); }

    int32_t TableID() const { return FTableID; }
    bool IsOpen() const { return FRecordManager != nullptr; }
    TDIZDiskRecordManager* DiskRecordManager() const;
    TDIZDiskBlobManager* BlobManager() const { return FBlobManager.get(); }
    TDIZDiskDatabaseData* DiskDatabaseData() const { return LDiskDatabaseData; }

private:
    // The pages cache learns of a table lock granted.
    void NoteTableLocked(int32_t sessionID, TDIZLockType lockType);
    void CreateTableFiles();
    void OpenTableFiles(int32_t metadataFilePageNo, int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo);
    void DeleteTableFiles();
    void FreeTableFiles();
    // Field, record and index managers, empty.
    void CreateManagers();
    void FreeManagers();
    void CreateIndexManager(const TDIZIndexDefs* indexDefs);
    // The managers and files' content of a new table, as session -2.
    void CreateTableData(const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                         const TDIZConstraintDefs* constraintDefs);
    void InitRecordManager();
    void CreateBlobManager();
    void LoadTableMetadata(int32_t sessionID);
    void SaveTableMetadata(int32_t sessionID);
    // 20302 when persistent text-keyed indexes were built under another
    // collation; otherwise the table follows the current one from now on.
    void CheckIndexCollation();
    // The repair steps on the table just opened for repair.
    void RepairOpenedTable(const TDIZTableWork& work);
    // An exclusive open for work that does not use the index order.
    void OpenWithoutCollationCheck(const void* user, int32_t sessionID);
    // Runs a record change as a unit; answers false when it was refused.
    bool RunChange(const TDIZTableWork& work, const std::function<bool()>& change);
    TDIZDiskPageManager* DiskPageManager() const;
    bool MultiUser() const;
    // Runs read under the table's shared lock (multi-user only), after the
    // table's shared state was loaded as other processes left it and, with
    // withPagesCache, inside the pages cache's work with this table.  False,
    // with nothing run, when the lock could not be had.
    // Inside the session's read hold the lock and the state it holds
    // serve: read runs at once.
    bool UnderSharedLock(int32_t sessionID, bool withPagesCache, const std::function<void()>& read);
    // The two halves of UnderSharedLock: false, with nothing held, when the
    // lock could not be had.
    bool EnterShared(int32_t sessionID, bool withPagesCache);
    void LeaveShared(int32_t sessionID, bool withPagesCache);
    // UnderSharedLock that raises lockedCode "Table is locked" instead.
    void SharedRead(int32_t sessionID, int lockedCode, const std::function<void()>& read);
    // A change of a multi-user table starts from the state other processes
    // left, with the session's temporary indexes following it.
    void CatchUpBeforeChange(int32_t sessionID, bool mostUpdatedLoaded);
    void Step(int step)
    {
        if (FChangeStepHook)
            FChangeStepHook(step);
    }

    TDIZDiskDatabaseData* LDiskDatabaseData;
    int32_t FTableID = -1;
    std::unique_ptr<TDIZDiskBlobManager> FBlobManager;
    std::unique_ptr<TDIZTemporaryPageManager> FTemporaryPageManager;
    std::unique_ptr<TDIZTableLocksFile> FTableLocksFile;
    std::unique_ptr<TDIZInternalDBTransactedAccessFile> FTableMetadataFile;
    std::unique_ptr<TDIZInternalDBTransactedAccessFile> FTableMostUpdatedFile;
    std::vector<uint8_t> FMostUpdatedBuffer;  // SaveMostUpdated's
    bool FExclusive = false;
    bool FIsChangingTableList = false;
    int32_t FLastUsedTableState = -1;
    // The session whose view of the shared state (counters, record count)
    // the managers hold as read or saved last, at which view generation;
    // kNoStateSession while a change may have left them apart from it.
    static constexpr int32_t kNoStateSession = INT32_MIN;
    int32_t FStateSession = kNoStateSession;
    uint64_t FStateView = 0;
    // The read hold of a cursor step (BeginSharedReadHold): its session
    // and depth.
    int32_t FReadHoldSession = -1;
    int32_t FReadHoldDepth = 0;
    int64_t FSharedLockEntries = 0;
    // A read of the session needs no lock of its own: single user, or
    // inside the session's read hold.
    bool ReadsWithoutLock(int32_t sessionID) const
    {
        return !MultiUser() || (FReadHoldDepth > 0 && FReadHoldSession == sessionID);
    }
    // Counts the commits and rollbacks that touched the table.  Each
    // changes the tree some session sees without moving the table state
    // (a rollback even gives an earlier state back), so index positions
    // cursors cached before are not used for a step after it.
    uint64_t FViewGeneration = 1;
    // Moves with every change of the table this process makes (by any
    // session, committed or not, kept or dropped) and with every new state
    // of the table it loads: what cursors read ahead before is not served
    // after it.
    uint64_t FReadAheadStamp = 1;
    // FReadAheadStamp joined with the record manager's state: what the
    // read-ahead batches and the content stamp compare.
    uint64_t ChangeStamp() const;
    // Moves FReadAheadStamp on and makes the record store forget the place
    // its last walk crossed to.
    void NoteChange();
    std::function<void(int step)> FChangeStepHook;
    // The running change wrote pages before it could be refused.
    bool FChangeTouchedPages = false;
    // The collation the indexes were built under (from the metadata).
    std::string FIndexCollation;
    // Opens that do not use the index order (rebuild, delete, rename)
    // skip the collation check.
    bool FSkipCollationCheck = false;
    // A repair open is running; its first load found the most-updated
    // state unreadable.
    bool FIsRepairing = false;
    bool FMostUpdatedDamaged = false;
};

}  // namespace engine
