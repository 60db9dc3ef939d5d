// The abstract cursor: one open view of one table (a disk, in-memory or
// temporary table) in one session.  It holds copies of the table's
// definitions, the current record buffer and position, the current index,
// the range, the filters, the distinct setting, the projection and the open
// BLOB streams.  The storage engine implements the abstract operations; the
// components and the SQL engine drive a table only through them and the
// concrete operations here.
//
// Soft failures of the record operations (InternalEdit, InternalCancel,
// InternalPost, InternalDelete) do not raise: they leave a result code in
// FErrorCode (0 success, -1 .. -13 otherwise, FErrorMessage for -8) for the
// caller's CheckCursorResult.  Every other failure raises EDIZException.
//
// Cursor record buffer: the memory record of the table's field definitions
// (null flags, then the values), then the bookmark area (the record's
// TDIZPageItemID, 6 bytes, and a bookmark flag byte: 0 current, 1 before
// first, 2 after last, 3 inserted); the dataset's calculated fields follow.
//
// All calls come from one thread.  An implementation's destructor closes
// the table (CloseTable) before the base part goes.
#pragma once

#include "engine/base/containers.h"
#include "engine/base/engine_types.h"
#include "engine/base/metadata.h"
#include "engine/base/typed_value.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rtl {
class TStrings;
class TStream;
class Variant;
}  // namespace rtl

namespace data {
class TDataSet;
}

namespace engine {

class TDIZBaseSession;
class TDIZStream;
class TDIZAO;
class TDIZFilterExpression;

// What the cursor needs of the storage engine's record bitmap: forgetting
// the cached record visibility so that it is worked out again.
class TDIZRecordBitmapBase {
public:
    virtual ~TDIZRecordBitmapBase() = default;
    virtual void Clear() = 0;
};

// What the storage engine keeps of a cursor's searches between them: the
// key conditions its filters and range make and the scan it chose.  The
// engine checks it against the cursor's view before each use; the cursor
// drops it wherever a filter is set (the same filter object may come back
// with other parameters).
class TDIZSearchPlanBase {
public:
    virtual ~TDIZSearchPlanBase() = default;
    // The outer row the view's statement filter reads changed, or the
    // values of the parameters its constants were read from (parameters),
    // the filter did not: true when the plan stays (it makes its keys and,
    // for new parameters, its record tests again from the new values before
    // its next search), false when it must go.
    virtual bool FilterValuesChanged(bool parameters)
    {
        (void)parameters;
        return false;
    }
};

// The storage engine's conversions between a record buffer and the
// dataset's field format (fieldNo numbers the definitions' fields).  Read
// answers false for a null field; Write sets or clears the null flag.
struct TDIZRecordFieldRoutines {
    bool (*ReadFieldFromRecordBuffer)(int32_t fieldNo, const TDIZFieldDefs& fieldDefs, void* buffer,
                                      const uint8_t* recordBuffer) = nullptr;
    void (*WriteFieldToRecordBuffer)(int32_t fieldNo, const TDIZFieldDefs& fieldDefs, const void* buffer,
                                     uint8_t* recordBuffer) = nullptr;
};
void SetRecordFieldRoutines(const TDIZRecordFieldRoutines& routines);
const TDIZRecordFieldRoutines& RecordFieldRoutines();

// Null flags of a record buffer laid out by field definitions.
inline bool IsRecordFieldNull(const uint8_t* recordBuffer, int32_t fieldNo)
{
    return (recordBuffer[fieldNo / 8] >> (fieldNo % 8)) & 1;
}
inline void SetRecordFieldNull(uint8_t* recordBuffer, int32_t fieldNo, bool isNull)
{
    const auto mask = static_cast<uint8_t>(1u << (fieldNo % 8));
    if (isNull)
        recordBuffer[fieldNo / 8] |= mask;
    else
        recordBuffer[fieldNo / 8] &= static_cast<uint8_t>(~mask);
}

// Result codes of the record operations in FErrorCode.
inline constexpr int32_t CursorResultOK = 0;
inline constexpr int32_t CursorResultInsertFailed = -1;
inline constexpr int32_t CursorResultUpdateFailed = -2;
inline constexpr int32_t CursorResultDeleteFailed = -3;
inline constexpr int32_t CursorResultUpdateChangedByOther = -4;
inline constexpr int32_t CursorResultDeleteChangedByOther = -5;
inline constexpr int32_t CursorResultUpdateDeletedByOther = -6;
inline constexpr int32_t CursorResultDeleteDeletedByOther = -7;
inline constexpr int32_t CursorResultMessage = -8;  // the text is in FErrorMessage
inline constexpr int32_t CursorResultTemporaryUpdate = -9;
inline constexpr int32_t CursorResultTemporaryDelete = -10;
inline constexpr int32_t CursorResultTemporaryCancel = -11;
inline constexpr int32_t CursorResultRecordLocked = -12;
inline constexpr int32_t CursorResultTableLocked = -13;

inline constexpr uint8_t BookmarkFlagCurrent = 0;
inline constexpr uint8_t BookmarkFlagBOF = 1;
inline constexpr uint8_t BookmarkFlagEOF = 2;
inline constexpr uint8_t BookmarkFlagInserted = 3;
inline constexpr int32_t SavedPositionSize = 8;

using TDIZRecordFilter = std::function<bool(const uint8_t* recordBuffer, data::TDataSet* dataset)>;

// A copy of a range bound's key bytes (empty without a bound), and whether
// such a copy still equals the bound: what a read-ahead batch and a search
// plan keep of the range they were made for.
inline std::vector<uint8_t> RangeKeyBytes(const uint8_t* key, int32_t size)
{
    return key ? std::vector<uint8_t>(key, key + size) : std::vector<uint8_t>();
}

inline bool SameRangeKeyBytes(const std::vector<uint8_t>& kept, const uint8_t* key, int32_t size)
{
    if (!key)
        return kept.empty();
    return kept.size() == size_t(size) && std::memcmp(kept.data(), key, kept.size()) == 0;
}

// The records a step of a multi-user table read ahead under the same hold
// of the table's shared lock (the storage engine fills and serves it): the
// steps that follow in the same direction from the record before are
// served from here while the table shows no change this process made or
// learnt of and the hold is recent, so a scan takes the lock once per
// batch instead of once per record.
class TDIZCursor;

struct TDIZStepReadAhead {
    std::vector<uint8_t> Records;  // IDs.size() records of RecordSize bytes
    std::vector<TDIZPageItemID> IDs;
    size_t Next = 0;  // the next record to serve
    // The first record a step from From serves: 1 where the batch's walk
    // read From itself (its record heads Records), else 0.
    size_t Start = 0;
    TDIZPageItemID From {};  // the record the first one follows
    int32_t RecordSize = 0;
    TDIZGetRecordMode Mode = TDIZGetRecordMode::grmCurrent;
    int32_t IndexID = -1;
    bool InRange = false;  // read along a range of the cursor's own index
    // Read along a range up to the first record past its far bound (or the
    // index's end): a step on from the last record ends the view.
    bool EndSeen = false;
    uint64_t Stamp = 0;  // the table's change stamp when read
    uint64_t TakenMs = 0;  // when read (the page manager's clock)
    int32_t Batch = 0;  // records wanted at the next fill
    // Read from an end of the range: From is the range's first record in
    // the direction of Mode (its values in Head), served again to a step
    // from that end while the range is still the one below.
    bool FromEnd = false;
    std::vector<uint8_t> Head;
    std::vector<uint8_t> RangeStart, RangeEnd;  // the range's key buffers (empty: none)
    // The cursor's count of writes into its range's buffers then.
    uint64_t RangeWrites = 0;
    int32_t RangeStartFieldCount = 0, RangeEndFieldCount = 0;
    bool RangeStartExclusive = false, RangeEndExclusive = false;
    // Where the columns each bound names lie in a key buffer, as the
    // range's index gave them when the batch was read (ByColumns; else the
    // bounds' whole buffers are compared): a bound's value and null flag.
    struct TBoundColumn {
        int32_t Offset = 0;
        int32_t Size = 0;
        int32_t NullByte = 0;
        uint8_t NullMask = 0;
    };
    bool ByColumns = false;
    std::vector<TBoundColumn> StartColumns, EndColumns;
    // The matches of a filtered view, each tested by the view's filters when
    // read: served only while the cursor's view is the one they were read
    // for (its ViewChanges, filters and range as they were).
    bool Filtered = false;
    uint64_t ViewChanges = 0;
    const void* Filter = nullptr;
    const void* SQLFilter = nullptr;
    // The walk read on past its last match up to ReadTo without another
    // match: a walk on from the last match starts after ReadTo while the
    // batch holds.
    bool ReadPast = false;
    TDIZPageItemID ReadTo {};
    // Notes what a batch just read was read for: its walk from `from` in
    // the direction of mode along the cursor's index, and the table's
    // stamp and clock then.
    void NoteBatch(const TDIZCursor& c, const TDIZPageItemID& from, TDIZGetRecordMode mode, bool inRange,
                   uint64_t stamp, uint64_t takenMs);
    // Notes the cursor's range bounds as the batch was read for them.
    void NoteRange(const TDIZCursor& c, bool byColumns);
    void Clear()
    {
        IDs.clear();
        Next = 0;
        Start = 0;
        FromEnd = false;
        EndSeen = false;
        Filtered = false;
        ReadPast = false;
    }
};

class TDIZCursor {
public:
    explicit TDIZCursor(TDIZBaseSession* session);
    virtual ~TDIZCursor();
    TDIZCursor(const TDIZCursor&) = delete;
    TDIZCursor& operator=(const TDIZCursor&) = delete;

    // --- table-level operations (abstract) -----------------------------

    // Creates FTableName from the definitions (an existing table of the
    // name is deleted first); the cursor is closed afterwards.
    virtual void CreateTable(const TDIZFieldDefs& fieldDefs, const TDIZIndexDefs& indexDefs,
                             const TDIZConstraintDefs& constraintDefs) = 0;
    // 20132 "Table '%s' not found"; deletes the session's named objects of
    // the table's columns.
    virtual void DeleteTable() = 0;
    virtual void EmptyTable() = 0;  // 20133
    // 20134 not found; 30451 "Table %s already exists" (another table, the
    // names compared ignoring case); 30452 "Cannot rename table '%s' into
    // itself" (identical names).
    virtual void RenameTable(const std::string& newTableName) = 0;
    // Rebuilds the definition copies and the buffer layout (see
    // InitRecordBufferLayout); the visible definitions only when no
    // projection is being set.
    virtual void InternalInitFieldDefs() = 0;
    // On the in-memory and temporary databases a missing table raises 10028
    // "Table not found, table name = %s", except in design mode, where it
    // is created from the definitions given (which may otherwise be null).
    virtual void OpenTableByFieldDefs(const TDIZFieldDefs* fieldDefs, const TDIZIndexDefs* indexDefs,
                                      const TDIZConstraintDefs* constraintDefs) = 0;
    virtual void CloseTable() = 0;
    virtual void LockTableData() = 0;  // 10260 without a table
    virtual void UnlockTableData() = 0;  // 10261
    virtual bool LockTable(TDIZLockType lockType, int32_t tryCount, int32_t delay, bool allowXIRWAfterSIRW) = 0;
    virtual bool UnlockTable(TDIZLockType lockType, bool ignoreIfNoLock) = 0;

    // Here: renames the field in FFieldDefs (30345 "Field '%s' not found",
    // 30346 "Cannot rename field '%s'. Field '%s' already exists"; changing
    // only the letter case of a name is allowed).  The storage engine
    // renames the table's field instead.
    virtual void RenameField(const std::string& fieldName, const std::string& newFieldName);
    // Here: FIndexDefs; the storage engine refreshes it from the table first.
    virtual TDIZIndexDefs& GetIndexDefs();
    // 20022 "Cannot create index '%s'. Index already exists".
    virtual void AddIndex(const TDIZIndexDef& indexDef) = 0;
    // 20021 "Cannot delete index '%s'. Index not found".
    virtual void DeleteIndex(const std::string& name) = 0;
    virtual void DeleteAllIndexes() = 0;
    // Entries of fieldNames that name a visible field but no table field
    // are replaced by the table field's name (see ReplaceVisibleFieldNames);
    // then the name of an index matching by FindIndex's rules, a temporary
    // index of the session being created when none does.
    virtual std::string FindOrCreateIndex(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                                          rtl::TStrings& caseSensitivityList, bool& isCreated) = 0;
    virtual bool IndexExists(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                             rtl::TStrings& caseSensitivityList) = 0;

    // --- records --------------------------------------------------------

    // Copies field srcFieldNo of the current record (a table field number
    // with directAccess, else visible) into visible field destFieldNo of
    // destCursor's current record: 10501 / 10502 "Invalid field number -
    // FieldNo = %d, FieldCount = %d".  Equal raw layouts are copied as
    // bytes, BLOBs through CopyBLOBFieldValue, anything else as a typed
    // value cast to the destination's type.
    virtual void CopyFieldValue(int32_t srcFieldNo, bool directAccess, int32_t destFieldNo, TDIZCursor& destCursor);
    // Every null flag set (bytes 255), the values zeroed up to the memory
    // record size, and with insertMode the column defaults written.
    virtual void InternalInitRecord(uint8_t* recordBuffer, bool insertMode) = 0;
    // Here: frees the buffer and sets it null; the storage engine first
    // releases the BLOB data cached in it.
    virtual void FreeRecordBuffer(uint8_t*& buffer);
    virtual int64_t GetRecordCount() = 0;
    virtual TDIZGetRecordResult GetRecordBuffer(TDIZGetRecordMode mode) = 0;
    virtual void SetRecNo(int64_t value) = 0;
    // -1 before the first or after the last record.
    virtual int64_t GetRecNo() = 0;
    virtual int CompareRecordsOrder(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2) = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalInsert() = 0;
    virtual void InternalEdit() = 0;
    virtual void InternalCancel(bool toInsert) = 0;
    // On insert the new record's identifier goes into the bookmark area and
    // the bookmark flag becomes BookmarkFlagInserted.
    virtual void InternalPost(bool toInsert) = 0;
    virtual void InternalDelete() = 0;
    virtual void ApplyDistinct(rtl::TStrings& fieldNames, rtl::TStrings& ascDescList,
                               rtl::TStrings& caseSensitivityList) = 0;
    virtual void ActivateFilters(const std::string& filterText, bool caseInsensitive, bool partialKey) = 0;
    virtual void DeactivateFilters() = 0;
    virtual bool Locate(const std::string& keyFields, rtl::Variant& keyValues, bool caseInsensitive,
                        bool partialKey) = 0;
    virtual bool FindKey(TDIZSearchCondition searchCondition) = 0;
    virtual bool IsAnyRecordMatchCondition(const std::string& fieldName, TDIZDataOperator op,
                                           const TDIZVariant& value) = 0;
    // 10110 bad field number; 10115 "BLOB field already opened. FieldNo =
    // %d, FieldName = %s"; null when the record can no longer be read.
    virtual TDIZStream* InternalCreateBlobStream(bool toInsert, bool toEdit, int32_t fieldNo, TDIZBLOBOpenMode openMode,
                                                 bool canDoGetRecordBuffer) = 0;
    virtual void InternalCloseBLOB(int32_t fieldNo) = 0;  // 10118
    virtual void ClearBLOBStreams(bool writeOnly) = 0;
    virtual int64_t LastAutoincValue(int32_t fieldNo) = 0;
    virtual void BeginBatchUpdate() = 0;
    virtual void EndBatchUpdate() = 0;
    virtual void CancelBatchUpdate() = 0;
    virtual bool CheckConstraints(bool toInsert) = 0;

    // --- concrete operations ------------------------------------------------

    const std::string& IndexName() const { return FIndexName; }
    // FIndexID := the object id of the index of that name in FIndexDefs
    // (compared as GetDefNumberByName), -1 when none; "" is physical order.
    void SetIndexName(const std::string& value);
    int32_t IndexID() const { return FIndexID; }

    // fieldNo is a visible field: 10005 / 10006 "Invalid field number -
    // FieldNo = %d, FieldCount = %d"; the value moves in the dataset's field
    // format through the storage engine's record field routines.
    bool GetFieldData(int32_t fieldNo, void* buffer, const uint8_t* recordBuffer);
    void SetFieldData(int32_t fieldNo, const void* buffer, uint8_t* recordBuffer);
    // Zeroes the bytes after the terminator of every string field (the
    // whole area of a null one), so equal values give equal bytes.
    void ClearStringFieldsGarbage(uint8_t* recordBuffer);
    // A field of FCurrentRecordBuffer: table numbering with directAccess
    // (20191), else visible (10317).  A null field sets only the value's
    // null flag (its type stays); otherwise value holds a copy of the
    // field's bytes in the field's storage type.
    void GetFieldValue(TDIZVariant& value, int32_t fieldNo, bool directAccess);
    // Into recordBuffer (null: FCurrentRecordBuffer); 20192 / 20193.  A null
    // value sets only the null flag.  Otherwise value is cast in place to
    // the field's storage type (the caller's value keeps it) and copied
    // with the field's memory size as the limit (20056 "Buffer size
    // exceeded"); the null flag is cleared once the value is in place, so a
    // refused value leaves the field as it was (and a value that casts to an
    // empty string makes the field null).
    void SetFieldValue(TDIZVariant& value, int32_t fieldNo, bool directAccess, uint8_t* recordBuffer = nullptr);

    // Blocks of EngineMemoryManager: a zero-filled record buffer of
    // FRecordBufferSize bytes; a key buffer of FKeyBufferSize, not cleared.
    uint8_t* AllocateRecordBuffer();
    uint8_t* AllocateKeyRecordBuffer();
    // Zeroes FKeyBufferSize bytes, then InternalInitRecord(buffer, false).
    void InternalInitKeyBuffer(uint8_t* recordBuffer);

    // An 8-byte block: FirstPosition, LastPosition, CurrentRecordID (page
    // number, item number).
    void* SavePosition();
    void RestorePosition(const void* position);
    void FreePosition(void*& position);

    // Drops the record bitmap; called at every change of the view (filters,
    // record filter callback, SQL filter and its values, range, distinct),
    // which ViewChanges counts.
    void DisableRecordBitmap();
    uint64_t ViewChanges() const { return FViewChanges; }
    // Forgets the storage engine's search plan (DisableRecordBitmap keeps it:
    // the plan depends on the view's definition, not on its records).
    void DropSearchPlan() { FSearchPlan.reset(); }
    TDIZSearchPlanBase* SearchPlan() const { return FSearchPlan.get(); }
    void SetSearchPlan(std::unique_ptr<TDIZSearchPlanBase> plan) { FSearchPlan = std::move(plan); }

    // The visible fields become the listed table fields under their
    // aliases: 10321 "Error - different list lengths. L1 = %d, L2 = %d",
    // 10322 "No fields were specified while setting projection", 10323
    // "Cannot find field %s".  A taken alias gets "_1", "_2", ...; an empty
    // alias keeps the field's own name.
    void ApplyProjection(const rtl::TStrings& fieldNamesList, const rtl::TStrings& aliasList);

    bool IsIndexApplied() const { return FIndexID != -1; }
    bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
    bool IsFilterApplied() const
    {
        return FFilterExpression != nullptr || static_cast<bool>(FilterRecord) || FSQLFilterExpression != nullptr;
    }
    bool IsRangeApplied() const { return FRangeStartBuffer != nullptr || FRangeEndBuffer != nullptr; }
    bool IsViewRestricted() const { return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied(); }

    // The range's buffers stay their holder's, who may write into them
    // without applying the range again.  A holder that counts every such
    // write (RangeBuffersWritten) says so once (CountRangeWrites): a batch
    // read along the range then holds while the count stands, and its
    // bounds' bytes are compared again only when the count moved.  The
    // cursor counts the writes it makes itself (ApplyRange, ResetRange,
    // InternalInitKeyBuffer, ClearStringFieldsGarbage).
    void CountRangeWrites() { FRangeWritesCounted = true; }
    bool RangeWritesCounted() const { return FRangeWritesCounted; }
    void RangeBuffersWritten() { ++FRangeWrites; }
    uint64_t RangeWrites() const { return FRangeWrites; }

    // The buffers stay the caller's.  Both clear the record bitmap.
    void ApplyRange(uint8_t* startBuffer, uint8_t* endBuffer, int32_t startKeyFieldCount, int32_t endKeyFieldCount,
                    bool startExclusive, bool endExclusive);
    void ResetRange();

    // Not owned; bound to this cursor and, for a correlated condition, to
    // the outer query's operator and cursor.  The record bitmap is dropped.
    void SetSQLFilter(TDIZFilterExpression* filterExpr, TDIZAO* parentQueryAO, TDIZCursor* parentCursor);
    // The outer query's row the SQL filter reads changed, or the values of
    // its parameters' constants (parameters), while the filter stays bound
    // as it is: the record bitmap goes, the search plan keeps what does not
    // depend on the values.
    void SQLFilterValuesChanged(bool parameters = false);

    int64_t RecordCount() { return GetRecordCount(); }
    TDIZBaseSession* Session() const { return FSession; }
    TDIZFieldDefs& FieldDefs() { return FFieldDefs; }
    TDIZFieldDefs& VisibleFieldDefs() { return FVisibleFieldDefs; }
    TDIZConstraintDefs& ConstraintDefs() { return FConstraintDefs; }
    TDIZIndexDefs& IndexDefs() { return GetIndexDefs(); }
    std::vector<std::unique_ptr<rtl::TStream>>& BLOBStreams() { return FBLOBStreams; }
    TDIZIndexPositionCache& IndexPositionCache() { return *FIndexPositionCache; }
    TDIZRecordBitmapBase* RecordBitmap() const { return FRecordBitmap.get(); }
    bool InBatchUpdate() const { return FBatchUpdate; }

    // --- state (read and set by the storage engine, the SQL engine and the
    // components) --------------------------------------------------------------

    bool FSettingProjection = false;
    std::string FTableName;
    bool FReadOnly = false;
    bool FExclusive = false;
    bool FInMemory = false;
    bool FTemporary = false;
    bool FIsOpen = false;
    bool FPhysicalOrder = false;
    TDIZKeyPath* FCurrentRecordPositionInIndex = nullptr;  // the storage engine's
    uint8_t* FCurrentRecordBuffer = nullptr;  // not owned
    uint8_t* FDistinctRecordBuffer = nullptr;
    uint8_t* FEditRecordBuffer = nullptr;  // not owned
    // The database's password: never log it or show it.
    TDIZPassword FPassword;
    TDIZCompression FBLOBCompression;
    bool FTableLockedByCursor = false;
    bool FDisableTempFiles = false;
    bool FIsRepairing = false;
    int32_t FErrorCode = 0;
    std::string FErrorMessage;
    // The last record read failed because another process held the table.
    bool FReadRefusedByLock = false;
    bool FIsDesignMode = false;
    int32_t FRecordBufferSize = 0;
    int32_t FRecordSize = 0;
    int32_t FKeyBufferSize = 0;
    int32_t FKeyOffset = 0;
    int32_t FKeyFieldCount = 0;
    int32_t FFieldValuesOffset = 0;
    int32_t FCalculatedFieldsOffset = 0;
    int32_t FBookmarkOffset = 0;
    std::unique_ptr<TDIZFilterExpression> FFilterExpression;
    TDIZFilterExpression* FSQLFilterExpression = nullptr;  // not owned
    uint8_t* FKeyBuffer = nullptr;  // not owned
    uint8_t* FRangeStartBuffer = nullptr;  // not owned
    uint8_t* FRangeEndBuffer = nullptr;  // not owned
    bool FRangeStartExclusive = false;
    bool FRangeEndExclusive = false;
    int32_t FRangeStartKeyFieldCount = 0;
    int32_t FRangeEndKeyFieldCount = 0;
    int32_t FDistinctFieldCount = 0;
    TDIZPageItemID CurrentRecordID {};
    int32_t CurrentIndexID = -1;
    bool FirstPosition = true;
    bool LastPosition = false;
    TDIZRecordFilter FilterRecord;
    data::TDataSet* Dataset = nullptr;  // not owned
    TDIZStepReadAhead FStepReadAhead;

protected:
    // The cursor record buffer's offsets from FFieldDefs (whose offsets
    // must be set): field values at the first field's memory offset, the
    // bookmark after the last value, the key buffer over the record and the
    // bookmark's identifier.
    void InitRecordBufferLayout();
    // Replaces entries that name a visible field but no table field by the
    // name of the table field shown.
    void ReplaceVisibleFieldNames(rtl::TStrings& fieldNames) const;
    // The BLOB value of a source field handed to the destination table as
    // the destination field's data (storage engine).
    virtual void CopyBLOBFieldValue(int32_t srcTableFieldNo, TDIZCursor& destCursor, int32_t destTableFieldNo) = 0;

    TDIZBaseSession* FSession;
    std::string FIndexName;
    int32_t FIndexID = -1;
    uint64_t FViewChanges = 0;
    uint64_t FRangeWrites = 0;
    bool FRangeWritesCounted = false;
    TDIZConstraintDefs FConstraintDefs;
    TDIZFieldDefs FFieldDefs;
    TDIZFieldDefs FVisibleFieldDefs;
    TDIZIndexDefs FIndexDefs;
    std::vector<std::unique_ptr<rtl::TStream>> FBLOBStreams;
    std::unique_ptr<TDIZRecordBitmapBase> FRecordBitmap;
    std::unique_ptr<TDIZSearchPlanBase> FSearchPlan;
    std::unique_ptr<TDIZIndexPositionCache> FIndexPositionCache;
    bool FBatchUpdate = false;

private:
    const TDIZFieldDef& TableFieldOf(int32_t fieldNo, bool directAccess, int32_t directCode, int32_t visibleCode,
                                     int32_t& tableFieldNo);
};

}  // namespace engine
