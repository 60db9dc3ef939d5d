// The storage engine's cursor: opens the shared table object for its table
// (a table of a database file, or of the built-in databases "MEMORY" and
// "TEMP", after the database of its session), lays out its record buffers,
// reads in the order of its index (or in physical order) and forwards edits
// to the table object with the table, record and write locks a change needs
// between processes (tables of "MEMORY" and "TEMP" live in this process and
// need none).
//
// The cursor is known to its session from construction to destruction: a
// session that disconnects closes its cursors' tables first (they stay
// closed), and a session that goes away leaves its cursors without a
// session (every call that needs one then raises 10483).
//
// What it does: table creation, deletion, emptying and renaming; open and
// close; record buffers; navigation in index and physical order through
// filters, SQL filters, ranges and distinct views; record counts and
// record numbers of the view; Locate, FindKey, record-match tests,
// FindOrCreateIndex and IndexExists; edit, post, delete and batch updates
// with their result codes; record order comparison; index add and drop;
// BLOB streams (engine/storage/local_blob_stream.h) on tables of every
// engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/cursor.h"
#include "engine/storage/record_pages.h"

namespace engine {

class TDIZLocalSession;
class TDIZDatabaseData;
class TDIZDiskDatabaseData;
class TDIZDiskTableData;
class TDIZTableData;
class TDIZVolatileTableData;
class TDIZViewRecordBitmap;
class TDIZBlobTable;
class TDIZLocalBLOBStream;

class TDIZLocalCursor : public TDIZCursor {
public:
    explicit TDIZLocalCursor(TDIZLocalSession* session);
    ~TDIZLocalCursor() override;

    // Creates FTableName with its constraints; a table of that name raises 30395 "Cannot create
    // table. Table '%s' already exists" and keeps its rows (callers that
    // mean to replace it delete it first).
    void CreateTable(const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                     const TDIZConstraintDefs& constraintDefs) override;
    void DeleteTable() override;
    void EmptyTable() override;
    // A cursor of a "MEMORY" or "TEMP" table that shows it as it is (no
    // filter, range, distinct view, batch or BLOB stream of its own)
    // forgets its place and what it knew of the table's records (bitmaps,
    // search plan, read-ahead) and stands before the first record, as one
    // opened now would: for a table another cursor emptied and filled
    // again.  False, with nothing changed, for any other cursor.
    bool StartAgainOnRefilledTable();
    void RenameTable(const std::string& newTableName) override;
    // Builds every index of FTableName again over its records under the
    // runtime's collation and records that collation with the table: the
    // way out of 20302 (indexes built under another collation).  Needs the
    // table to itself, outside a transaction; the cursor is reopened when
    // it was open.  20306 "Table '%s' not found".
    void RebuildIndexes();
    void InternalInitFieldDefs() override;
    // Opens FTableName; a failed open leaves the cursor closed and nowhere
    // registered.
    void OpenTableByFieldDefs(const TDIZFieldDefs* fieldDefs, const TDIZIndexDefs* indexDefs,
                              const TDIZConstraintDefs* constraintDefs) override;
    void CloseTable() override;
    void LockTableData() override;
    void UnlockTableData() override;
    bool LockTable(TDIZLockType lockType, int32_t tryCount, int32_t delay, bool allowXIRWAfterSIRW) override;
    bool UnlockTable(TDIZLockType lockType, bool ignoreIfNoLock) override;

    // Renames the table's field (30343 / 30344), index columns follow.
    void RenameField(const std::string& fieldName, const std::string& newFieldName) override;
    TDIZIndexDefs& GetIndexDefs() override { return FIndexDefs; }
    void AddIndex(const TDIZIndexDef& indexDef) override;
    void DeleteIndex(const std::string& name) override;
    void DeleteAllIndexes() override;
    std::string FindOrCreateIndex(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                                  rtl::TStrings& caseSensitivityList, bool& isCreated) override;
    bool IndexExists(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                     rtl::TStrings& caseSensitivityList) override;

    void InternalInitRecord(uint8_t* recordBuffer, bool insertMode) override;
    int64_t GetRecordCount() override;
    TDIZGetRecordResult GetRecordBuffer(TDIZGetRecordMode mode) override;
    void SetRecNo(int64_t value) override;
    int64_t GetRecNo() override;
    int CompareRecordsOrder(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalInsert() override {}
    void InternalEdit() override;
    void InternalCancel(bool toInsert) override;
    void InternalPost(bool toInsert) override;
    void InternalDelete() override;
    // Deletes record id of the table as InternalDelete deletes the current
    // record (the same table, record and batch locks, the same result codes
    // in FErrorCode), with no copy of the record to check the stored one
    // against and no step onto another record afterwards: the delete of a
    // statement that found its rows first.  The cursor stands before the
    // first record afterwards; its current record buffer is not touched.
    void DeleteRecordByID(const TDIZPageItemID& id);
    void ApplyDistinct(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                       rtl::TStrings& caseSensitivityList) override;
    void ActivateFilters(const std::string& filterText, bool caseInsensitive, bool partialKey) override;
    void DeactivateFilters() override;
    bool Locate(const std::string& keyFields, rtl::Variant& keyValues, bool caseInsensitive, bool partialKey) override;
    bool FindKey(TDIZSearchCondition searchCondition) override;
    bool IsAnyRecordMatchCondition(const std::string& fieldName, TDIZDataOperator op,
                                   const TDIZVariant& value) override;
    // A stream over a BLOB field (a visible field number) of the current
    // record buffer, kept in the cursor's list until it is closed; the
    // caller does not own it.  In a multi-user database the stream is made
    // under a shared table lock (20218 "Table is locked" when it cannot be
    // had) and, unless the record is being edited or inserted, from the
    // record as committed now: null when that record can no longer be read.
    TDIZStream* InternalCreateBlobStream(bool toInsert, bool toEdit, int32_t fieldNo, TDIZBLOBOpenMode openMode,
                                         bool canDoGetRecordBuffer) override;
    // Closes the field's streams: a stream opened for writing that was
    // written leaves its value in the current record buffer for the post;
    // one that was not written changes nothing.
    void InternalCloseBLOB(int32_t fieldNo) override;
    // Closes every stream (writeOnly: those opened for writing) as
    // InternalCloseBLOB does; every stream is closed even when one fails
    // (the first error is raised afterwards).
    void ClearBLOBStreams(bool writeOnly) override;
    // Releases the BLOB data the table caches for the buffer first.
    void FreeRecordBuffer(uint8_t*& buffer) override;
    int64_t LastAutoincValue(int32_t fieldNo) override;
    // A batch holds ltXIRW of the table (multi-user) from its first post to
    // its end, so nobody else writes the pages its uncommitted posts rest
    // on; readers go on.  Its end commits under ltRW.
    void BeginBatchUpdate() override;
    void EndBatchUpdate() override;
    void CancelBatchUpdate() override;
    bool CheckConstraints(bool toInsert) override;
    // Stores recordBuffer, a record in this cursor's memory layout (its
    // values set through SetFieldValue), as the next record of a table of
    // "TEMP" that its maker fills, such as a query's result: the record goes
    // to the end of the table and into its indexes; there are no
    // constraints, autoincrement values or BLOB streams to handle, and the
    // cursor's position stays.  30943 for any other table and for one with
    // BLOB fields; 30944 when the table cannot take the record.
    void AppendFilledRecord(const uint8_t* recordBuffer);

    // Every record of the cursor's view from the first on, to visit, in one
    // walk over the table's record pages (TDIZTableData::VisitView); false,
    // with nothing visited, where the view must be read step by step.  The
    // cursor keeps its position and record.
    bool VisitView(const TDIZViewRecordVisitor& visit);
    // The stamp of the table's contents as this cursor's session sees them
    // (TDIZTableData::ContentStamp); false where the table has none.
    bool ContentStamp(uint64_t& stamp);

    TDIZTableData* TableData() const { return FTableData; }
    // Null unless the table is a table of a database file.
    TDIZDiskTableData* DiskTableData() const;
    TDIZDatabaseData* DatabaseData() const { return FDatabaseData; }

protected:
    // The stored (compressed) bytes move unchanged when both fields keep
    // their values alike (algorithm and block size); otherwise the value is
    // copied through streams and stored in the destination's settings.
    void CopyBLOBFieldValue(int32_t srcTableFieldNo, TDIZCursor& destCursor, int32_t destTableFieldNo) override;

private:
    friend class TDIZLocalSession;

    TDIZLocalSession* LocalSession() const;
    // The session's database object (10483 when the cursor has no
    // connected session).
    TDIZDatabaseData* Database() const;
    // Null unless the session's database is a database file.
    TDIZDiskDatabaseData* DiskDatabase() const;
    // The session went away: the cursor forgets it (its table was closed
    // when the session disconnected).
    void DetachSession();
    bool MultiUser() const;
    bool InTransaction() const;
    int32_t SessionID() const;
    // A table object of the cursor's database for FTableName: on a
    // database file a new one when there is none; on "MEMORY" and "TEMP"
    // the existing table, else notFoundCode "Table not found, table name =
    // %s".
    TDIZTableData* FindOrCreateTableData(int notFoundCode);
    void CreateVolatileTable(TDIZDatabaseData* db, const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                             const TDIZConstraintDefs& constraintDefs);
    void CheckOpen() const;
    // The cursor shows its table as it is: no filter, range or distinct
    // view, no batch and no BLOB stream of its own (what a close would drop).
    bool ShowsTableAsItIs() const;
    void PostRecord(bool toInsert);
    void DeleteCurrentRecord();
    // DeleteRecordByID's delete, under the locks DeleteUnderLocks takes.
    void DeleteStoredRecord(const TDIZPageItemID& id);
    // The write and record locks of a delete of record id around remove,
    // which sets FErrorCode.
    void DeleteUnderLocks(const TDIZPageItemID& id, const std::function<void()>& remove);
    void LockRecordForEdit();
    // 30320 "Constraint unique '%s' violated. Duplicate found."
    void CheckUniqueIndexes(bool toInsert);
    // The write lock of a post or delete: a wait as long as the tries and
    // their delay, with the database lock left during each pause.
    bool TakeWriteLock(TDIZLockType lockType, int32_t tries, uint32_t delayMs);
    void SetBookmark(uint8_t* buffer, const TDIZPageItemID& id, uint8_t flag) const;
    TDIZPageItemID Bookmark(const uint8_t* buffer) const;
    // BLOB streams.
    TDIZStream* CreateBlobStreamForField(TDIZBlobTable& blobs, bool toInsert, int32_t fieldNo,
                                         TDIZBLOBOpenMode openMode);
    TDIZLocalBLOBStream* BlobStreamAt(size_t index, int32_t nilCode) const;
    // Closes and removes stream index of the list, also when handing its
    // value on fails.
    void CloseBlobStream(TDIZBlobTable& blobs, size_t index);
    // The streams go without handing anything on (the table is closing).
    void DropBLOBStreams();
    // The record bitmap of the cursor's view, bound to the open table.
    void PrepareView();
    // The current record as stored, whether or not it belongs to the view
    // (edits, posts, deletes and record comparisons work on the record
    // itself).
    TDIZGetRecordResult ReadStoredRecord();
    // Runs store (the table's insert or update of the current buffer);
    // when it fails or is refused the buffer's written BLOB values are
    // put back as they were.
    bool StoreKeepingPendingBlobs(const std::function<bool()>& store);

    TDIZTableData* FTableData = nullptr;
    TDIZDatabaseData* FDatabaseData = nullptr;
    // FRecordBitmap as PrepareView made it (null until then and after a
    // close): a step that finds it still the cursor's bitmap, and for the
    // table open now, has its view.
    TDIZViewRecordBitmap* FViewBitmap = nullptr;
    // The batch holds ltXIRW of the table.
    bool FBatchWriteLocked = false;
    // The record the last insert stored, as a read gives it back.  Kept
    // only where the stored form is the buffer's bytes and no other
    // process can change the table before the next read (single user, or
    // under the write lock of a transaction or batch): the next read of
    // the current record is served from it while the cursor still stands
    // on it, shows the table as it is and the table is as the insert left
    // it.  Any read lets it go.
    struct TInsertedRecord {
        std::vector<uint8_t> Bytes;
        TDIZPageItemID ID;
        int32_t TableState = 0;
        // A rollback gives an earlier table state back: the state alone
        // does not say the table is as the insert left it.
        uint64_t ViewGeneration = 0;
        bool Kept = false;
        // The table's records are stored as their memory bytes stand.
        bool ReadsAsStored = false;
    } FInserted;
    void KeepInsertedRecord(const TDIZPageItemID& id);
    // Whether FInserted is what a read of the current record would give now.
    bool InsertedRecordStands() const;
};

}  // namespace engine
