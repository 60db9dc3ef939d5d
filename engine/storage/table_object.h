// The table object: one per table in use within a database object, shared
// by every cursor of the table.  It owns the table's field, index and
// record managers, keeps the list of cursors that have the table open and
// gives the engine-independent part of definition changes and of the
// transaction hooks.  The engines derive their table objects from it.
//
// Callers name who works on the table with a TDIZTableWork: the session,
// whether it has a transaction open, whether its cursor is in batch mode.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/metadata.h"
#include "engine/base/session.h"
#include "engine/storage/constraint_manager.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/record_pages.h"

namespace engine {

class TDIZDatabaseData;
class TDIZPageManager;
class TDIZCursor;
struct TDIZStepReadAhead;
class TDIZScanExpression;

// An update's hold on the record the cursor read: the table refuses the
// update when the stored record is gone or (with Before) differs from it in
// its fields, and says which.
struct TDIZStoredCheck {
    enum class TResult : uint8_t { Same, Gone, Changed };
    const uint8_t* Before = nullptr;  // the record before the edit; null: not compared
    TResult Result = TResult::Same;
};

struct TDIZTableWork {
    int32_t SessionID = 0;
    bool InTransaction = false;
    bool BatchUpdate = false;
    // The caller loaded the table's most-updated state under its write
    // lock already (and may have taken autoincrement values from it).
    bool MostUpdatedLoaded = false;
    // An update checked against the stored record (tables whose
    // UpdateChecksStoredRecord holds).
    TDIZStoredCheck* Check = nullptr;
    // Changes stay in the session's pages instead of being committed now.
    bool Deferred() const { return InTransaction || BatchUpdate; }
};

// Where a record lies against a cursor's range (TDIZTableData::PlaceInRange).
enum class TDIZRangePlace : uint8_t { Inside, PastFarBound, ShortOfNearBound };

class TDIZTableData {
public:
    // Appends itself to the database object's table list.
    TDIZTableData(TDIZDatabaseData* databaseData, std::string tableName);
    // Frees the managers and leaves the database object's table list.
    virtual ~TDIZTableData();
    TDIZTableData(const TDIZTableData&) = delete;
    TDIZTableData& operator=(const TDIZTableData&) = delete;

    const std::string& TableName() const { return FTableName; }
    void SetTableName(std::string name) { FTableName = std::move(name); }
    TDIZDatabaseData* DatabaseData() const { return LDatabaseData; }
    TDIZPageManager* PageManager() const { return LPageManager; }
    TDIZBaseFieldManager* FieldManager() const { return FFieldManager.get(); }
    TDIZBaseIndexManager* IndexManager() const { return FIndexManager.get(); }
    TDIZBaseRecordManager* RecordManager() const { return FRecordManager.get(); }
    TDIZBaseConstraintManager* ConstraintManager() const { return FConstraintManager.get(); }
    // The cursors (or other users) that have the table open; not owned,
    // only compared.
    const std::vector<const void*>& CursorList() const { return FCursorList; }
    bool IsCursorRegistered(const void* cursor) const;

    // --- what each engine gives its cursors ----------------------------------
    //
    // The cursor drives disk, in-memory and temporary tables through these
    // alone.  Records are in the memory layout; false from a record change
    // means refused, nothing changed.

    // Registers the user (a cursor) for as long as it has the table open.
    virtual void OpenTable(const void* cursor, int32_t sessionID, bool exclusive) = 0;
    virtual void CloseTable(const void* cursor, int32_t sessionID, bool exclusive) = 0;
    // Frees the object when nobody has it open and the engine frees its
    // tables with their last user; answers whether it did.
    virtual bool FreeIfNoCursorsConnected() { return false; }
    // The new index's object id.
    virtual int32_t AddIndex(const TDIZIndexDef& indexDef, const TDIZTableWork& work, bool temporaryUser) = 0;
    virtual void DeleteIndex(int32_t indexID, const TDIZTableWork& work, bool temporaryUser) = 0;
    virtual bool InsertRecord(const TDIZTableWork& work, uint8_t* recordBuffer, TDIZPageItemID& recordID) = 0;
    virtual bool UpdateRecord(const TDIZTableWork& work, uint8_t* recordBuffer, const TDIZPageItemID& recordID) = 0;
    // Whether UpdateRecord checks the stored record against work.Check
    // (with the read it makes for the update anyway); else the caller reads
    // and compares it first.
    virtual bool UpdateChecksStoredRecord() const { return false; }
    virtual bool DeleteRecord(const TDIZTableWork& work, const TDIZPageItemID& recordID) = 0;
    // In index order when nav.IndexID is set, else in physical order.
    virtual void GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav,
                                 TDIZIndexPositionCache* cache = nullptr) = 0;
    virtual bool ReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* recordBuffer) = 0;
    // One page of a walk over the stored records in physical order (see
    // TDIZBaseRecordManager::VisitStoredRecords), read as one record step
    // reads; a lock that cannot be had ends the walk (Refused) as a step's
    // grrError ends a scan.
    virtual TDIZStoredWalk VisitStoredRecords(int32_t sessionID, bool forward, bool fromEdge, TDIZPageItemID& position,
                                              const TDIZStoredRecordVisitor& visit)
    {
        return TDIZStoredWalk::Unsupported;
    }
    // One record by its id as it is stored (TDIZBaseRecordManager::
    // VisitStoredRecord), read as ReadRecord reads it: Ended where that
    // would fail, also for a lock that cannot be had.  held keeps the page
    // read for the next visit only where no lock of its own is taken (the
    // caller holds the table's mutex while it keeps held).
    virtual TDIZStoredWalk VisitStoredRecord(int32_t sessionID, const TDIZPageItemID& recordID,
                                             const TDIZStoredRecordVisitor& visit, TDIZPageGuard& held)
    {
        return TDIZStoredWalk::Unsupported;
    }
    // The record's stored bytes where held keeps its page from a visit
    // before and VisitStoredRecord would hand them on: the bytes that visit
    // would see, valid while held is.  Null where VisitStoredRecord must
    // read the record (another page, a lock of its own, no such record).
    // The caller holds the table's mutex, as it does while it keeps held.
    virtual const uint8_t* HeldStoredRecord(int32_t /*sessionID*/, const TDIZPageItemID& /*recordID*/,
                                            const TDIZPageGuard& /*held*/)
    {
        return nullptr;
    }
    // Reads on along an index from the position the cache holds for from
    // (TDIZBTreeRecordIndex::ReadOnward, withFrom as there), within the
    // session's read hold of the table; false, nothing read, where the
    // store cannot.
    virtual bool ReadIndexOnward(int32_t sessionID, int32_t indexID, const TDIZPageItemID& from, bool forward,
                                 TDIZIndexPositionCache& cache, uint8_t* records, size_t stride, size_t max,
                                 const TDIZBTreeRecordIndex::TDIZIndexRecordVisitor& take, size_t& taken,
                                 const bool* stop = nullptr, bool withFrom = false)
    {
        taken = 0;
        return false;
    }
    // The position the cache keeps in index indexID where it still stands
    // in the tree as the session sees it now (the table unchanged since,
    // within the session's read hold of the table); null where the store
    // cannot tell.  Valid until the session's next change or read.
    virtual const TDIZKeyPath* KeptIndexPosition(int32_t sessionID, int32_t indexID,
                                                 const TDIZIndexPositionCache& cache)
    {
        return nullptr;
    }
    virtual int64_t GetRecordCount(int32_t sessionID) = 0;
    // Physical record numbers from 1.
    virtual void InternalSetRecNo(int32_t sessionID, int64_t recNo1, TDIZPageItemID& recordID) = 0;
    virtual int64_t InternalGetRecNo(int32_t sessionID, const TDIZPageItemID& recordID) = 0;
    // Record bitmaps: the bits a bitmap needs and a record's bit.
    virtual int64_t GetBitmapSize(int32_t sessionID) = 0;
    virtual int64_t RecordIDToBitNo(const TDIZPageItemID& recordID) const = 0;
    virtual TDIZPageItemID BitNoToRecordID(int64_t bitNo) const = 0;
    // Locks between processes; tables that live in this process alone need
    // none and always answer true.
    virtual bool LockTable(int32_t sessionID, TDIZLockType lockType, int32_t tryCount, int32_t delayMs,
                           bool allowXIRWAfterSIRW)
    {
        return true;
    }
    // The wait of a change or a read for its table lock, up to budgetMs of
    // the clock, in turns with the readers and writers of other processes
    // (TDIZDatabaseTableLockManager::WaitForTableLock); callerLock is let
    // go during its pauses.
    virtual bool WaitForTableLock(int32_t sessionID, TDIZLockType lockType, uint64_t budgetMs, uint32_t longestPauseMs,
                                  std::recursive_mutex* callerLock)
    {
        return true;
    }
    virtual bool UnlockTable(int32_t sessionID, TDIZLockType lockType, bool ignoreIfNoLock) { return true; }
    virtual bool LockRecord(int32_t sessionID, const TDIZPageItemID& recordID, int32_t tryCount, int32_t delayMs)
    {
        return true;
    }
    virtual bool UnlockRecord(int32_t sessionID, const TDIZPageItemID& recordID) { return true; }
    // The table's shared state as other processes left it (counters,
    // record count); nothing for tables of this process alone.
    virtual void LoadMostUpdated(int32_t sessionID) {}
    // Before the shared state is changed in memory (an autoinc value
    // handed out): the next LoadMostUpdated reads it again.
    virtual void ForgetLoadedState() {}
    // Before a read through the indexes: the session's temporary indexes
    // follow the rows other processes changed since they were built.  False
    // when the table's shared lock could not be had (nothing was read);
    // nothing to do for tables of this process alone.
    virtual bool SynchronizeTemporaryIndexesForRead(int32_t sessionID) { return true; }
    // One cursor step's reads under one hold of the table's shared lock,
    // with the shared state loaded once: until the matching end, the
    // session's reads of the table take neither again.  False when the
    // lock could not be had (nothing is held).  Holds nest; tables of this
    // process alone hold nothing.
    virtual bool BeginSharedReadHold(int32_t sessionID) { return true; }
    virtual void EndSharedReadHold(int32_t sessionID) {}
    // Whether a cursor step reads ahead (tables whose steps cost a page
    // fetch and, shared between processes, a hold of the shared lock): the
    // table's change stamp, which moves with every change of the table this
    // process makes or learns of, and the clock's time (0 where no other
    // process can change the table).  False: steps read one record each.
    // With notBefore the time is read by the quicker clock that is never
    // earlier than the time (for the age of a batch at each step).
    virtual bool ReadAheadState(uint64_t& stamp, uint64_t& nowMs, bool notBefore = false) { return false; }
    // The table's contents as the session sees them now, as a stamp that
    // moves with every change this process makes to the table (by any
    // session, committed or not, kept or dropped) and with every new state
    // of it another process committed: rows read under the same stamp are
    // still the table's.  Takes the shared lock for the look where it must
    // (false when it cannot be had, or for a table without such a stamp).
    virtual bool ContentStamp(int32_t sessionID, uint64_t& stamp) { return false; }
    // How many records of recordSize bytes the next batch read into ahead
    // holds (its size noted in it): few after a step the last batch could
    // not serve (more for a batch of a filtered view's matches), twice as
    // many as the last one while the steps use each batch up, the most with
    // full; bounded in records and bytes.
    size_t NextReadAheadCount(TDIZStepReadAhead& ahead, int32_t recordSize, bool full, bool matches = false);
    // The cursor's batch of a filtered view's matches was read for its view
    // as it is now and still holds for the table (its change stamp, its age).
    bool MatchesReadAheadHold(const TDIZCursor& cursor);

    // Outside a transaction (and batch): commits the session's pages.
    virtual void ApplyChanges(const TDIZTableWork& work);
    // Outside a transaction (and batch): drops the session's pages.
    virtual void CancelChanges(const TDIZTableWork& work);

    // 30343 "Field '%s' not found"; 30344 "Cannot rename field '%s'. Field
    // '%s' already exists" (another field: a change of letter case only is
    // allowed); index columns follow.
    virtual void RenameField(const std::string& fieldName, const std::string& newFieldName);

    // Whether storing the record would duplicate a key of the unique index
    // indexID: false on a table without records; an insert asks the index
    // whether the new record fits, an update whether the change does.
    bool IsUniqueConstraintFailed(int32_t sessionID, int32_t indexID, const uint8_t* newRecordBuffer,
                                  const uint8_t* oldRecordBuffer, bool toInsert);

    // The session's transaction was discarded: the session's temporary
    // indexes follow the data again.
    virtual void Rollback(int32_t sessionID);
    // Moves with every commit and rollback that touched the table.  A
    // rollback gives an earlier table state back, so what was learnt of the
    // tree in one table state holds only with the same generation too.
    virtual uint64_t ViewGeneration() const { return 0; }
    // The session's transaction was committed to the database's pages:
    // pages the table keeps in stores of its own follow.
    virtual void AfterCommit(int32_t sessionID) {}

    // The database lock (the table object has none of its own).
    void Lock();
    void Unlock();

    // --- reading (table_object.cpp) and searching (table_search.cpp)
    // through a cursor's view ----------------------------------------------
    // A cursor's view is restricted by its filter, SQL filter, record
    // filter callback, range and distinct setting.  Every entry takes the
    // database lock.

    // The current, next or prior record of the view into the cursor's
    // current buffer; the cursor's position follows (a restricted view that
    // has no further record answers grrBOF / grrEOF and keeps it).  The
    // one entry the caller calls with the database lock held (a cursor's
    // step takes it once, not twice).
    TDIZGetRecordResult GetRecordBuffer(TDIZCursor& cursor, TDIZGetRecordMode mode);
    // Every record of the view from the first on, to visit, in one walk
    // over the record pages (VisitViewRecords); false, with nothing
    // visited, where the view must be read step by step (also when the
    // table's shared lock cannot be had now: the steps report that).
    bool VisitView(TDIZCursor& cursor, const TDIZViewRecordVisitor& visit);
    // The first record of the view that satisfies expression (10272 without
    // one); the cursor stands on it and has it read, else keeps its place.
    bool Locate(TDIZCursor& cursor, TDIZScanExpression* expression);
    // The first record whose key on the cursor's index satisfies condition
    // against the cursor's key buffer (20258 without an index); the cursor
    // stands on it without reading it, else keeps its place.
    bool FindKey(TDIZCursor& cursor, TDIZSearchCondition condition);
    int64_t GetRecordCount(TDIZCursor& cursor);
    // 1-based numbers in the view; a number beyond it lands on the last
    // record, one below 1 on the first; an empty view does nothing.
    void SetRecNo(TDIZCursor& cursor, int64_t recNo);
    // -1 at either end or on an empty view.
    int64_t GetRecNo(TDIZCursor& cursor);
    // Whether the cursor's current buffer belongs to its view.
    bool IsRecordVisible(TDIZCursor& cursor);
    bool IsRecordInRange(TDIZCursor& cursor, const uint8_t* recordBuffer);
    // Where the record lies against the cursor's range for a step in the
    // direction given: inside it (also when no range applies), past its far
    // bound (after the end going forward, before the start going back), or
    // outside at the near bound only.  Each bound is compared once.
    TDIZRangePlace PlaceInRange(TDIZCursor& cursor, const uint8_t* recordBuffer, bool forward);
    // Builds the cursor's record bitmap again when it no longer describes
    // the view of the table as it is.
    void RefreshRecordBitmapIfNeeded(TDIZCursor& cursor);
    void BuildRecordBitmap(TDIZCursor& cursor);

    // The name of an index with these leading columns, or of a new
    // temporary index of the session (isCreated); committed unless in a
    // transaction.
    std::string FindOrCreateIndex(TDIZCursor& cursor, const rtl::TStrings& fieldNames, const rtl::TStrings& ascDesc,
                                  const rtl::TStrings& caseSens, bool& isCreated);
    bool IndexExists(TDIZCursor& cursor, const rtl::TStrings& fieldNames, const rtl::TStrings& ascDesc,
                     const rtl::TStrings& caseSens);

protected:
    // The cursor's next record from what its last step read ahead; false
    // when that does not hold what a step would read now.
    bool ServeReadAhead(TDIZCursor& cursor, TDIZGetRecordMode mode);
    // The step after the last record read ahead along the range, when the
    // batch saw the range end there and still holds.
    bool ReadAheadShowsRangeEnd(TDIZCursor& cursor, TDIZGetRecordMode mode);
    // The table is as the batch saw it, and the batch is young enough.
    bool ReadAheadStillValid(const TDIZStepReadAhead& ahead);
    // The open index a range of the cursor lies on (null without one).
    TDIZBTreeRecordIndex* RangeIndex(const TDIZCursor& cursor);
    // Inside the step's hold, a view restricted by a range of the cursor's
    // own index alone, the cursor at an end: the range's first record in
    // the step's direction, found by one search of the index from the
    // range's bound (grrEOF / grrBOF when the range holds none).
    TDIZGetRecordResult StepToRangeEnd(TDIZCursor& cursor, TDIZGetRecordMode mode);
    // Inside the step's hold: reads ahead the records that follow the one
    // the cursor now stands on (along its range when inRange; fromEnd: that
    // record is the range's first in the step's direction).  With
    // withCurrent the cursor stands on the entry its index position cache
    // holds, its record not yet read: the walk reads it first, into the
    // cursor's buffer (the batch then holds none where that record could
    // not be read or lies outside the range).
    void FillReadAhead(TDIZCursor& cursor, TDIZGetRecordMode mode, bool inRange, bool fromEnd = false,
                       bool withCurrent = false);
    // The two ways of filling: step after step through the cursor's index
    // or the records, or (false when the table keeps no stored records)
    // page after page in physical order, one page fetch for each page's run
    // (index: the open index of the range read along, else null).
    void FillReadAheadByStep(TDIZCursor& cursor, TDIZGetRecordMode mode, bool inRange, TDIZBTreeRecordIndex* index,
                             size_t count, bool withCurrent = false);
    // StepToRangeEnd's read of the range's first entry (found at position)
    // and the batch after it in one walk of the index; false where that
    // walk could not decide (the caller reads the record on its own).
    bool ReadRangeFromFirst(TDIZCursor& cursor, TDIZGetRecordMode mode, const TDIZPageItemID& found,
                            const TDIZKeyPath& position, TDIZGetRecordResult& result);
    bool FillReadAheadInPhysicalOrder(TDIZCursor& cursor, bool forward, size_t count);
    void RegisterCursor(const void* cursor);
    void UnregisterCursor(const void* cursor);
    // Each definition gets a new object id of the database.
    void AssignObjectIDs(TDIZMetaObjectDefs& defs);
    // 10131 "Error creating table - no fields were specified".
    int32_t GetMemoryRecordSize() const;
    void CreateFieldManager(const TDIZFieldDefs& fieldDefs);
    // New ids; only primary key, unique, not null and check constraints
    // (others: 30040 "Not implemented yet"); each gets the table name.
    void CreateConstraintManager(const TDIZConstraintDefs* constraintDefs);

    TDIZDatabaseData* LDatabaseData;
    TDIZPageManager* LPageManager = nullptr;
    std::string FTableName;
    std::unique_ptr<TDIZBaseFieldManager> FFieldManager;
    std::unique_ptr<TDIZBaseRecordManager> FRecordManager;
    std::unique_ptr<TDIZBaseIndexManager> FIndexManager;
    std::unique_ptr<TDIZBaseConstraintManager> FConstraintManager;
    std::vector<const void*> FCursorList;
    // A cursor step's record before it is taken (under the database lock).
    std::vector<uint8_t> FStepBuffer;
};

// A hold of the table's shared lock (BeginSharedReadHold) for a cursor
// step or a walk, ended with its scope; while the scope unwinds an error,
// ending the hold raises nothing.  A session of a database no other
// process uses takes none (its reads need no lock).
class TReadHold {
public:
    TReadHold(TDIZTableData& table, const TDIZBaseSession& session)
        : LTable(table), FSessionID(session.FSessionID), FUnwinding(std::uncaught_exceptions()),
          FShared(session.FMultiUser), FHeld(!FShared || table.BeginSharedReadHold(FSessionID))
    {
    }
    ~TReadHold() noexcept(false)
    {
        if (!FHeld || !FShared)
            return;
        if (std::uncaught_exceptions() == FUnwinding) {
            Release();
            return;
        }
        try {
            LTable.EndSharedReadHold(FSessionID);
        } catch (...) {  // the error that ends the step is the one reported
        }
    }
    TReadHold(const TReadHold&) = delete;
    TReadHold& operator=(const TReadHold&) = delete;

    bool Held() const { return FHeld; }
    void Release()
    {
        if (!FHeld)
            return;
        FHeld = false;
        if (FShared)
            LTable.EndSharedReadHold(FSessionID);
    }

private:
    TDIZTableData& LTable;
    int32_t FSessionID;
    int FUnwinding;
    bool FShared;
    bool FHeld;
};

}  // namespace engine
