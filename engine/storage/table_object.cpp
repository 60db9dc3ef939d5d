#include "engine/storage/table_object.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "engine/base/cursor.h"
#include "engine/base/error_codes.h"
#include "engine/base/errors.h"
#include "engine/base/session.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/table_search.h"
#include "platform/rtl/strings.h"

namespace engine {

using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

TDIZTableData::TDIZTableData(TDIZDatabaseData* databaseData, std::string tableName)
    : LDatabaseData(databaseData), LPageManager(databaseData->PageManager()), FTableName(std::move(tableName))
{
    LDatabaseData->AddTableData(this);
}

TDIZTableData::~TDIZTableData()
{
    // The index objects refer to the record and field managers.
    FConstraintManager.reset();
    FIndexManager.reset();
    FRecordManager.reset();
    FFieldManager.reset();
    LDatabaseData->RemoveTableData(this);
}

void TDIZTableData::Lock()
{
    LDatabaseData->Lock();
}
void TDIZTableData::Unlock()
{
    LDatabaseData->Unlock();
}

bool TDIZTableData::IsCursorRegistered(const void* cursor) const
{
    return std::find(FCursorList.begin(), FCursorList.end(), cursor) != FCursorList.end();
}

void TDIZTableData::RegisterCursor(const void* cursor)
{
    if (!IsCursorRegistered(cursor))
        FCursorList.push_back(cursor);
}

void TDIZTableData::UnregisterCursor(const void* cursor)
{
    FCursorList.erase(std::remove(FCursorList.begin(), FCursorList.end(), cursor), FCursorList.end());
}

void TDIZTableData::ApplyChanges(const TDIZTableWork& work)
{
    if (!work.Deferred() && LPageManager)
        LPageManager->ApplyChanges(work.SessionID);
}

void TDIZTableData::CancelChanges(const TDIZTableWork& work)
{
    if (!work.Deferred() && LPageManager)
        LPageManager->CancelChanges(work.SessionID);
}

void TDIZTableData::RenameField(const std::string& fieldName, const std::string& newFieldName)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    TDIZFieldDefs& defs = FFieldManager->FieldDefs();
    int32_t fieldNo = defs.GetDefNumberByName(fieldName);
    if (fieldNo < 0)
        RaiseDIZ(ec::TableDataRenameFieldFieldNotFound, "Field '%s' not found", {fieldName});
    int32_t other = defs.GetDefNumberByName(newFieldName);
    if (other >= 0 && other != fieldNo)
        RaiseDIZ(ec::TableDataRenameFieldCannotRenameField, "Cannot rename field '%s'. Field '%s' already exists",
                 {fieldName, newFieldName});
    defs.GetFieldDef(fieldNo)->SetName(newFieldName);
    if (FIndexManager)
        FIndexManager->RenameField(fieldName, newFieldName);
}

void TDIZTableData::Rollback(int32_t sessionID)
{
    if (!FIndexManager)
        return;
    bool changed = false;
    FIndexManager->SynchronizeTemporaryIndexes(sessionID, changed);
}

bool TDIZTableData::IsUniqueConstraintFailed(int32_t sessionID, int32_t indexID, const uint8_t* newRecordBuffer,
                                             const uint8_t* oldRecordBuffer, bool toInsert)
{
    if (!FRecordManager || FRecordManager->RecordCount() <= 0)
        return false;
    TDIZBTreeRecordIndex* index = FIndexManager->OpenIndex(indexID);
    if (toInsert)
        return !index->CanInsertRecord(sessionID, newRecordBuffer);
    return !index->CanUpdateRecord(sessionID, oldRecordBuffer, newRecordBuffer);
}

void TDIZTableData::AssignObjectIDs(TDIZMetaObjectDefs& defs)
{
    for (int32_t i = 0; i < defs.Count(); ++i)
        defs.GetDef(i)->SetObjectID(LDatabaseData->GetNewObjectId());
}

int32_t TDIZTableData::GetMemoryRecordSize() const
{
    if (!FFieldManager || FFieldManager->FieldDefs().Count() == 0)
        RaiseDIZ(ec::GetMemoryRecordSizeErrorCreatingTable, "Error creating table - no fields were specified");
    return FFieldManager->MemoryRecordBufferSize();
}

void TDIZTableData::CreateConstraintManager(const TDIZConstraintDefs* constraintDefs)
{
    auto manager = std::make_unique<TDIZBaseConstraintManager>(FFieldManager.get(), FIndexManager.get(),
                                                               [db = LDatabaseData] { return db->GetNewObjectId(); });
    if (constraintDefs) {
        TDIZConstraintDefs& defs = manager->ConstraintDefs();
        defs.Assign(*constraintDefs);
        for (int32_t i = 0; i < defs.Count(); ++i) {
            TDIZConstraintDef* def = defs.GetConstraintDef(i);
            switch (def->ConstraintType()) {
            case TDIZConstraintType::ctPK:
            case TDIZConstraintType::ctUnique:
            case TDIZConstraintType::ctNotNull:
            case TDIZConstraintType::ctCheck:
                break;
            default:
                RaiseDIZ(ec::CreateConstraintManagerNotImplementedYet, "Not implemented yet");
            }
            def->SetObjectID(LDatabaseData->GetNewObjectId());
            if (auto* notNull = dynamic_cast<TDIZConstraintDefNotNull*>(def))
                notNull->SetTableName(FTableName);
            else if (auto* unique = dynamic_cast<TDIZConstraintDefUnique*>(def))
                unique->SetTableName(FTableName);
        }
        manager->LinkObjectIds();
        manager->FillConstraintAutoNames();
    }
    FConstraintManager = std::move(manager);
}

void TDIZTableData::CreateFieldManager(const TDIZFieldDefs& fieldDefs)
{
    auto manager = std::make_unique<TDIZBaseFieldManager>();
    manager->FieldDefs().Assign(fieldDefs);
    AssignObjectIDs(manager->FieldDefs());
    manager->RecalcFieldOffsets();
    manager->InitLastAutoIncValues();
    FFieldManager = std::move(manager);
}

// --- reading through a cursor's view -------------------------------------------------------

namespace {

// Whether the record lies outside the cursor's range at one bound: after
// the end (end) or before the start; false where that bound is open.
bool IsRecordPastBound(const TDIZCursor& c, TDIZBTreeRecordIndex& index, const uint8_t* record, bool end)
{
    const uint8_t* bound = end ? c.FRangeEndBuffer : c.FRangeStartBuffer;
    if (!bound)
        return false;
    const int r =
        index.CompareRecordBuffersByIndex(record, bound, end ? c.FRangeEndKeyFieldCount : c.FRangeStartKeyFieldCount);
    if (end)
        return c.FRangeEndExclusive ? r >= 0 : r > 0;
    return c.FRangeStartExclusive ? r <= 0 : r < 0;
}

}  // namespace

TDIZRangePlace TDIZTableData::PlaceInRange(TDIZCursor& c, const uint8_t* record, bool forward)
{
    if (c.IndexID() == -1 || !c.IsRangeApplied())
        return TDIZRangePlace::Inside;
    TDIZBTreeRecordIndex& index = *FIndexManager->OpenIndex(c.IndexID());
    if (IsRecordPastBound(c, index, record, forward))
        return TDIZRangePlace::PastFarBound;
    if (IsRecordPastBound(c, index, record, !forward))
        return TDIZRangePlace::ShortOfNearBound;
    return TDIZRangePlace::Inside;
}

bool TDIZTableData::IsRecordInRange(TDIZCursor& c, const uint8_t* record)
{
    return PlaceInRange(c, record, true) == TDIZRangePlace::Inside;
}

TDIZGetRecordResult TDIZTableData::StepToRangeEnd(TDIZCursor& c, TDIZGetRecordMode mode)
{
    const bool forward = mode == grmNext;
    const TDIZGetRecordResult none = forward ? grrEOF : grrBOF;
    // The entry nearest the bound the step starts from, then its record,
    // which must lie within the other bound too.
    using enum TDIZSearchCondition;
    TDIZScanSearchCondition bound(true);
    bound.Condition = forward ? (c.FRangeStartExclusive ? scGreater : scGreaterEqual)
                              : (c.FRangeEndExclusive ? scLower : scLowerEqual);
    bound.KeyRecordBuffer = forward ? c.FRangeStartBuffer : c.FRangeEndBuffer;
    bound.KeyRecordBufferSize = c.FKeyBufferSize;
    bound.KeyFieldCount = forward ? c.FRangeStartKeyFieldCount : c.FRangeEndKeyFieldCount;
    bound.IndexID = c.IndexID();
    const int32_t session = c.Session()->FSessionID;
    TDIZKeyPath position;
    TDIZPageItemID found;
    // The search starts from the place the cursor's last step left where
    // that still stands: the range of the next or prior master mostly
    // begins in the same leaf or the one beside it.
    const TDIZKeyPath* near = KeptIndexPosition(session, c.IndexID(), c.IndexPositionCache());
    if (!FIndexManager->OpenIndex(c.IndexID())->FindEdgeRecord(session, bound, forward, found, position, near))
        return none;
    if (TDIZGetRecordResult result = grrError; ReadRangeFromFirst(c, mode, found, position, result))
        return result;
    FStepBuffer.assign(size_t(c.FRecordBufferSize), 0);
    TDIZNavigationInfo nav;
    nav.GetRecordMode = grmCurrent;
    nav.RecordID = found;
    nav.RecordBuffer = FStepBuffer.data();
    GetRecordBuffer(session, nav, &c.IndexPositionCache());
    c.FReadRefusedByLock = nav.LockRefused;
    if (nav.GetRecordResult != grrOK)
        return nav.GetRecordResult;
    if (!IsRecordInRange(c, FStepBuffer.data()))
        return none;
    std::memcpy(c.FCurrentRecordBuffer, FStepBuffer.data(), FStepBuffer.size());
    c.CurrentRecordID = found;
    // The entry's position, as a step to it leaves it: the batch below
    // reads on from there.
    KeepPosition(c.IndexPositionCache(), c.IndexID(), FRecordManager->TableState(), found, position);
    c.FirstPosition = c.LastPosition = false;
    FillReadAhead(c, mode, true, true);
    return grrOK;
}

bool TDIZTableData::ReadRangeFromFirst(TDIZCursor& c, TDIZGetRecordMode mode, const TDIZPageItemID& found,
                                       const TDIZKeyPath& position, TDIZGetRecordResult& result)
{
    TDIZIndexPositionCache& cache = c.IndexPositionCache();
    // The cursor stands on the found entry, its record to be read by the
    // batch's walk as the first one; behind the record's own bytes the
    // buffer is cleared, as a record read on its own would leave it.
    if (!KeepPosition(cache, c.IndexID(), FRecordManager->TableState(), found, position))
        return false;
    const TDIZPageItemID before = c.CurrentRecordID;
    const size_t size = size_t(c.FRecordBufferSize);
    const size_t recordBytes = std::min(size, size_t(std::max(FFieldManager->MemoryRecordBufferSize(), 0)));
    uint8_t* const tail = c.FCurrentRecordBuffer + recordBytes;
    // The current record's part behind its bytes comes back where the walk
    // brings no record.
    FStepBuffer.assign(tail, tail + (size - recordBytes));
    std::memset(tail, 0, size - recordBytes);
    c.CurrentRecordID = found;
    TDIZStepReadAhead& ahead = c.FStepReadAhead;
    ahead.Clear();
    FillReadAhead(c, mode, true, true, true);
    if (!ahead.IDs.empty()) {
        c.FirstPosition = c.LastPosition = false;
        result = grrOK;
        return true;
    }
    // The range's first entry lies past its far bound: the range is empty.
    // Otherwise (a record that could not be read, one short of the near
    // bound, a walk the store cannot make) the record is read on its own,
    // which reports what fails.
    const bool empty = ahead.EndSeen;
    ahead.Clear();
    c.CurrentRecordID = before;
    std::copy(FStepBuffer.begin(), FStepBuffer.end(), tail);
    if (empty) {
        result = mode == grmNext ? grrEOF : grrBOF;
        return true;
    }
    cache.IndexID = -1;
    return false;
}

TDIZGetRecordResult TDIZTableData::GetRecordBuffer(TDIZCursor& c, TDIZGetRecordMode mode)
{
    if (!c.FCurrentRecordBuffer)
        RaiseDIZ(ec::IsRecordVisibleNilPointer, NilPointerMessage);
    const int32_t session = c.Session()->FSessionID;
    c.FReadRefusedByLock = false;
    if (mode != grmCurrent && ServeReadAhead(c, mode))
        return grrOK;
    if (mode != grmCurrent && ReadAheadShowsRangeEnd(c, mode))
        return mode == grmNext ? grrEOF : grrBOF;
    // The temporary indexes' catch-up, the count and the read share one
    // hold of the shared lock.
    TReadHold hold(*this, *c.Session());
    if (!hold.Held() || !SynchronizeTemporaryIndexesForRead(session)) {
        c.FReadRefusedByLock = true;
        return grrError;
    }
    int64_t recordCount = 0;
    try {
        recordCount = GetRecordCount(session);
    } catch (const EDIZException& e) {
        // Another connection holds the table's write lock: the read is
        // refused as a record read under that lock is, a conflict the
        // statements try again, not an error of its own.
        if (e.NativeError != ec::InternalCreateBlobStreamTableLocked)
            throw;
        c.FReadRefusedByLock = true;
        return grrError;
    }
    if (recordCount <= 0) {
        // Nothing to stand on: an empty table ends in the direction asked.
        if (mode == grmPrior) {
            c.FirstPosition = true;
            c.LastPosition = false;
            return grrBOF;
        }
        c.FirstPosition = false;
        c.LastPosition = true;
        return grrEOF;
    }
    const bool restricted = c.IsViewRestricted();
    if (mode != grmCurrent && restricted && !c.IsFilterApplied() && !c.IsDistinctApplied() && c.IndexID() != -1 &&
        !c.FirstPosition && !c.LastPosition) {
        // A range on the cursor's own index (a detail of its master): the
        // record beside the current one in the index is the view's next
        // when it lies in the range.  Otherwise the search below decides.
        FStepBuffer.assign(c.FCurrentRecordBuffer, c.FCurrentRecordBuffer + c.FRecordBufferSize);
        TDIZNavigationInfo nav;
        nav.GetRecordMode = mode;
        nav.IndexID = c.IndexID();
        nav.RecordID = c.CurrentRecordID;
        nav.RecordBuffer = FStepBuffer.data();
        GetRecordBuffer(session, nav, &c.IndexPositionCache());
        if (nav.LockRefused) {
            c.FReadRefusedByLock = true;
            return grrError;
        }
        // No neighbour, or one past the range's far bound: so is every
        // record after it in the index, and the view ends here.
        const TDIZGetRecordResult end = mode == grmNext ? grrEOF : grrBOF;
        if (nav.GetRecordResult == end)
            return end;
        if (nav.GetRecordResult == grrOK) {
            const TDIZRangePlace place = PlaceInRange(c, FStepBuffer.data(), mode == grmNext);
            if (place == TDIZRangePlace::PastFarBound)
                return end;
            if (place == TDIZRangePlace::Inside) {
                std::memcpy(c.FCurrentRecordBuffer, FStepBuffer.data(), FStepBuffer.size());
                c.CurrentRecordID = nav.RecordID;
                c.FirstPosition = c.LastPosition = false;
                FillReadAhead(c, mode, true);
                return grrOK;
            }
        }
    }
    if (mode != grmCurrent && restricted) {
        // The search of the view reads under a lock of its own for each
        // record: writers of other processes are not kept waiting while it
        // walks.  A range on the cursor's own index keeps the hold (its
        // search goes straight to the range's end); a filtered view hands
        // it to the search, which lets it go where it would let its own go
        // (the count, the plan and the first records of a walk along the
        // cursor's index share it).  A distinct view's bitmap and key read
        // come first and lock for themselves.
        const bool rangeOnly = !c.IsFilterApplied() && !c.IsDistinctApplied() && c.IndexID() != -1;
        if (c.IsDistinctApplied())
            hold.Release();
        // Past the end in the direction asked, nothing follows (a search
        // from there would start over at the other end).
        if (mode == grmNext && c.LastPosition)
            return grrEOF;
        if (mode == grmPrior && c.FirstPosition)
            return grrBOF;
        if (rangeOnly && (c.FirstPosition || c.LastPosition) && c.FRangeStartBuffer && c.FRangeEndBuffer)
            return StepToRangeEnd(c, mode);
        // A distinct view walks its bitmap, thinned to the first record of
        // each key in the index's order: both directions show the same
        // records, and their numbers agree with the count.
        if (c.IsDistinctApplied())
            RefreshRecordBitmapIfNeeded(c);
        std::vector<uint8_t> distinct;
        if (c.IsDistinctApplied() && !c.FirstPosition && !c.LastPosition) {
            // Beyond the current distinct key: every record with the same
            // values is skipped.
            distinct.assign(size_t(c.FRecordBufferSize), 0);
            if (!ReadRecordOfView(*this, c, c.CurrentRecordID, distinct.data()))
                return grrError;
        }
        struct DistinctBuffer {
            TDIZCursor& C;
            ~DistinctBuffer() { C.FDistinctRecordBuffer = nullptr; }
        } distinctBuffer {c};
        c.FDistinctRecordBuffer = distinct.empty() ? nullptr : distinct.data();
        TDIZPageItemID found;
        const bool fromEnd = c.FirstPosition || c.LastPosition;
        // Where the search read and tested the record it found, it hands
        // that record over (into the cursor's buffer, only when it found
        // one): no second read.
        bool given = false;
        if (!FindInView(*this, c, mode == grmNext, fromEnd, found, c.FCurrentRecordBuffer, &given,
                        rangeOnly ? nullptr : &hold, rangeOnly ? nullptr : &c.FStepReadAhead))
            return mode == grmNext ? grrEOF : grrBOF;
        TDIZNavigationInfo nav;
        nav.GetRecordMode = grmCurrent;
        nav.RecordID = found;
        nav.RecordBuffer = c.FCurrentRecordBuffer;
        if (!given)
            GetRecordBuffer(session, nav, &c.IndexPositionCache());
        c.FReadRefusedByLock = nav.LockRefused;
        if (nav.GetRecordResult == grrOK) {
            c.CurrentRecordID = found;
            c.FirstPosition = c.LastPosition = false;
            if (rangeOnly && hold.Held())
                FillReadAhead(c, mode, true, fromEnd);
        }
        return nav.GetRecordResult;
    }
    TDIZNavigationInfo nav;
    nav.GetRecordMode = mode;
    nav.IndexID = mode == grmCurrent ? -1 : c.IndexID();
    nav.RecordID = c.CurrentRecordID;
    nav.RecordBuffer = c.FCurrentRecordBuffer;
    nav.FirstPosition = c.FirstPosition;
    nav.LastPosition = c.LastPosition;
    GetRecordBuffer(session, nav, &c.IndexPositionCache());
    c.FReadRefusedByLock = nav.LockRefused;
    if (nav.GetRecordResult == grrOK && restricted) {
        // The record read must belong to the view.
        const TDIZPageItemID saved = c.CurrentRecordID;
        c.CurrentRecordID = nav.RecordID;
        const bool visible = IsRecordVisible(c);
        c.CurrentRecordID = saved;
        if (!visible)
            return grrError;
    }
    switch (nav.GetRecordResult) {
    case grrOK:
        c.CurrentRecordID = nav.RecordID;
        c.FirstPosition = c.LastPosition = false;
        if (mode != grmCurrent && !restricted)
            FillReadAhead(c, mode, false);
        break;
    case grrBOF:
        c.FirstPosition = true;
        c.LastPosition = false;
        break;
    case grrEOF:
        c.FirstPosition = false;
        c.LastPosition = true;
        break;
    case grrError:
        break;
    }
    return nav.GetRecordResult;
}

bool TDIZTableData::VisitView(TDIZCursor& c, const TDIZViewRecordVisitor& visit)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    // The records are handed out with the table's fields: the cursor must
    // number its fields as the table does.
    if (!FieldManager() || c.FieldDefs().Count() != FieldManager()->FieldDefs().Count())
        return false;
    const int32_t session = c.Session()->FSessionID;
    {
        // The temporary indexes' catch-up and the count as a step has them;
        // a lock that cannot be had now is left to the steps to report.
        TReadHold hold(*this, *c.Session());
        if (!hold.Held() || !SynchronizeTemporaryIndexesForRead(session))
            return false;
        try {
            GetRecordCount(session);
        } catch (const EDIZException& e) {
            if (e.NativeError != ec::InternalCreateBlobStreamTableLocked)
                throw;
            return false;
        }
    }
    return VisitViewRecords(*this, c, visit);
}

namespace {

// A read-ahead batch starts small (a single step after a jump reads little
// more than it needs), doubles while its records are all used, and holds
// at most this many records or bytes.  Its records are served for at most
// kReadAheadMs after they were read: another process's commit shows at the
// latest then, or at the next batch.
constexpr int32_t kReadAheadFirstBatch = 4;
// A batch of a filtered view's matches starts larger: it costs a hold of
// the shared lock and a walk over the records between its matches, and the
// hold costs as much as reading a dozen records ahead.
constexpr int32_t kReadAheadFirstMatches = 16;
constexpr int32_t kReadAheadMaxBatch = 64;
constexpr int32_t kReadAheadMaxBytes = 64 * 1024;
constexpr uint64_t kReadAheadMs = 20;

// Whether two records (or key buffers) hold the same null flags and, where
// not null, the same bytes in the columns given.  Asked at every step served
// from a batch and for every record a range's batch reads: kept inline.
[[gnu::always_inline]] inline bool SameColumnBytes(const uint8_t* a, const uint8_t* b,
                                                   const std::vector<TDIZStepReadAhead::TBoundColumn>& columns)
{
    for (const TDIZStepReadAhead::TBoundColumn& column : columns) {
        const bool null = (a[column.NullByte] & column.NullMask) != 0;
        if (null != ((b[column.NullByte] & column.NullMask) != 0))
            return false;
        if (!null && !SameBytes(a + column.Offset, b + column.Offset, size_t(column.Size)))
            return false;
    }
    return true;
}

// Whether the cursor's range is the one the batch was read along: the same
// bounds with the same column counts and ends, and in the columns a bound
// names (by the cursor's index, as the batch noted them) the same bytes
// and nulls.  Nothing else of a bound's buffer takes part in a search or a
// comparison with it.
bool SameRange(const TDIZStepReadAhead& ahead, const TDIZCursor& c)
{
    if (ahead.RangeStartFieldCount != c.FRangeStartKeyFieldCount ||
        ahead.RangeEndFieldCount != c.FRangeEndKeyFieldCount || ahead.RangeStartExclusive != c.FRangeStartExclusive ||
        ahead.RangeEndExclusive != c.FRangeEndExclusive)
        return false;
    auto same = [&](const std::vector<uint8_t>& kept, const uint8_t* bound,
                    const std::vector<TDIZStepReadAhead::TBoundColumn>& columns) {
        if (!ahead.ByColumns || !bound)
            return SameRangeKeyBytes(kept, bound, c.FKeyBufferSize);
        return kept.size() == size_t(c.FKeyBufferSize) && SameColumnBytes(kept.data(), bound, columns);
    };
    return same(ahead.RangeStart, c.FRangeStartBuffer, ahead.StartColumns) &&
           same(ahead.RangeEnd, c.FRangeEndBuffer, ahead.EndColumns);
}

// Whether the cursor's range still stands as the batch was read along it:
// no write into its buffers since, where their holder counts the writes;
// else (or after a write) their bytes decide, and bounds found as they were
// hold from the count they have now.
bool RangeStands(TDIZStepReadAhead& ahead, const TDIZCursor& c)
{
    if (c.RangeWritesCounted() && ahead.RangeWrites == c.RangeWrites())
        return true;
    if (!SameRange(ahead, c))
        return false;
    ahead.RangeWrites = c.RangeWrites();
    return true;
}

// Whether the cursor's view is the one a batch of matches was read for:
// no change of the view since (filters, their values, the record filter
// callback, range, distinct), the same filters and the same range bytes.
bool SameFilteredView(const TDIZStepReadAhead& ahead, const TDIZCursor& c)
{
    return c.IsFilterApplied() && !c.FilterRecord && !c.IsDistinctApplied() && ahead.ViewChanges == c.ViewChanges() &&
           ahead.Filter == c.FFilterExpression.get() && ahead.SQLFilter == c.FSQLFilterExpression &&
           SameRange(ahead, c);
}

// Notes where the columns of a bound over the first count columns of the
// index (all for 0) lie.
void NoteBoundColumns(TDIZBTreeRecordIndex& index, int32_t count, std::vector<TDIZStepReadAhead::TBoundColumn>& columns)
{
    const TDIZRecordKeyRef& key = index.KeyRef();
    const int32_t parts = key.PartCount();
    columns.clear();
    for (int32_t i = 0; i < (count > 0 && count <= parts ? count : parts); ++i) {
        const TDIZKeyPart& p = key.Part(i);
        columns.push_back({p.OffsetInRecordBuffer, p.FullSize - 1, p.FieldNo / 8, uint8_t(1u << (p.FieldNo % 8))});
    }
}

}  // namespace

TDIZBTreeRecordIndex* TDIZTableData::RangeIndex(const TDIZCursor& c)
{
    return c.IndexID() != -1 && FIndexManager ? FIndexManager->OpenIndex(c.IndexID()) : nullptr;
}

size_t TDIZTableData::NextReadAheadCount(TDIZStepReadAhead& ahead, int32_t recordSize, bool full, bool matches)
{
    // The batch grows while the steps use all of it and starts small again
    // after a step that could not be served.
    const bool usedUp = !ahead.IDs.empty() && ahead.Next >= ahead.IDs.size();
    ahead.Batch = full      ? kReadAheadMaxBatch
                  : usedUp  ? std::min(ahead.Batch * 2, kReadAheadMaxBatch)
                  : matches ? kReadAheadFirstMatches
                            : kReadAheadFirstBatch;
    return std::min(size_t(ahead.Batch), std::max<size_t>(kReadAheadMaxBytes / size_t(std::max(recordSize, 1)), 1));
}

bool TDIZTableData::MatchesReadAheadHold(const TDIZCursor& c)
{
    return c.FStepReadAhead.Filtered && SameFilteredView(c.FStepReadAhead, c) && ReadAheadStillValid(c.FStepReadAhead);
}

bool TDIZTableData::ReadAheadStillValid(const TDIZStepReadAhead& ahead)
{
    uint64_t stamp = 0, now = 0;
    // The batch's time was read by the exact clock, now by one that is
    // never earlier: its age is never taken as less than it is.
    return ReadAheadState(stamp, now, true) && stamp == ahead.Stamp && now - ahead.TakenMs <= kReadAheadMs;
}

bool TDIZTableData::ServeReadAhead(TDIZCursor& c, TDIZGetRecordMode mode)
{
    TDIZStepReadAhead& ahead = c.FStepReadAhead;
    // A step from the end of a range the batch was read from (the first
    // step after a range change, then again from the dataset's own First):
    // the range's first record is the one the batch started at.
    if (ahead.FromEnd && (mode == grmNext ? c.FirstPosition : c.LastPosition) && ahead.Mode == mode &&
        ahead.IndexID == c.IndexID() && ahead.RecordSize == c.FRecordBufferSize && c.IsRangeApplied() &&
        !c.IsFilterApplied() && !c.IsDistinctApplied() && RangeStands(ahead, c)) {
        if (!ReadAheadStillValid(ahead))
            return false;
        std::memcpy(c.FCurrentRecordBuffer, ahead.Head.data(), size_t(ahead.RecordSize));
        c.CurrentRecordID = ahead.From;
        ahead.Next = ahead.Start;
        c.FirstPosition = c.LastPosition = false;
        return true;
    }
    if (ahead.Next >= ahead.IDs.size() || ahead.Mode != mode || ahead.IndexID != c.IndexID() ||
        ahead.RecordSize != c.FRecordBufferSize || c.FirstPosition || c.LastPosition)
        return false;
    if (!(c.CurrentRecordID == (ahead.Next == 0 ? ahead.From : ahead.IDs[ahead.Next - 1])))
        return false;
    // Matches of a filtered view hold for the view they were tested for.
    // Read along the range of the cursor's own index, the records follow
    // each other in that index: each must still lie in the range the view
    // has now.  Read without a range, the view must still be the table.
    if (ahead.Filtered ? !MatchesReadAheadHold(c)
                       : c.IsFilterApplied() || c.IsDistinctApplied() || c.IsRangeApplied() != ahead.InRange ||
                             !ReadAheadStillValid(ahead))
        return false;
    const uint8_t* record = ahead.Records.data() + ahead.Next * size_t(ahead.RecordSize);
    // Each record was in the range it was read along.
    if (ahead.InRange && !RangeStands(ahead, c) && !IsRecordInRange(c, record))
        return false;
    std::memcpy(c.FCurrentRecordBuffer, record, size_t(ahead.RecordSize));
    c.CurrentRecordID = ahead.IDs[ahead.Next++];
    c.FirstPosition = c.LastPosition = false;
    return true;
}

bool TDIZTableData::ReadAheadShowsRangeEnd(TDIZCursor& c, TDIZGetRecordMode mode)
{
    // The step after the batch's last record, which the batch saw followed
    // by one past the range (as a step under the lock would find it).
    TDIZStepReadAhead& ahead = c.FStepReadAhead;
    if (!ahead.EndSeen || !ahead.InRange || ahead.Mode != mode || ahead.IndexID != c.IndexID() ||
        ahead.RecordSize != c.FRecordBufferSize || ahead.Next < ahead.IDs.size() || c.FirstPosition || c.LastPosition ||
        !c.IsRangeApplied() || c.IsFilterApplied() || c.IsDistinctApplied())
        return false;
    if (!(c.CurrentRecordID == (ahead.IDs.empty() ? ahead.From : ahead.IDs.back())))
        return false;
    return RangeStands(ahead, c) && ReadAheadStillValid(ahead);
}

void TDIZTableData::FillReadAhead(TDIZCursor& c, TDIZGetRecordMode mode, bool inRange, bool fromEnd, bool withCurrent)
{
    TDIZStepReadAhead& ahead = c.FStepReadAhead;
    uint64_t stamp = 0, now = 0;
    if (!ReadAheadState(stamp, now) || c.FRecordBufferSize <= 0)
        return;
    // Along a range the batch is full at once: the range's end bounds what
    // it reads.
    const size_t size = size_t(c.FRecordBufferSize);
    const size_t count = NextReadAheadCount(ahead, c.FRecordBufferSize, inRange);
    ahead.Clear();
    if (ahead.Records.size() < count * size)
        ahead.Records.resize(count * size);
    TDIZBTreeRecordIndex* const index = inRange ? RangeIndex(c) : nullptr;
    // Where the bounds' columns lie, for the walk's range test and for the
    // steps served from the batch.
    if (index) {
        NoteBoundColumns(*index, c.FRangeStartKeyFieldCount, ahead.StartColumns);
        NoteBoundColumns(*index, c.FRangeEndKeyFieldCount, ahead.EndColumns);
    }
    try {
        if (c.IndexID() != -1 || inRange || !FillReadAheadInPhysicalOrder(c, mode == grmNext, count))
            FillReadAheadByStep(c, mode, inRange, index, count, withCurrent);
    } catch (const EDIZException&) {
        // Not reported here: the step that reaches the record reads it
        // again and reports what fails then.
    }
    if (withCurrent) {
        // The walk's first record is the cursor's own.
        if (ahead.IDs.empty())
            return;
        std::memcpy(c.FCurrentRecordBuffer, ahead.Records.data(), size);
        ahead.Start = ahead.Next = 1;
    }
    ahead.NoteBatch(c, c.CurrentRecordID, mode, inRange, stamp, now);
    ahead.FromEnd = inRange && fromEnd;
    if (ahead.FromEnd)
        ahead.Head.assign(c.FCurrentRecordBuffer, c.FCurrentRecordBuffer + size);
    if (inRange)
        ahead.NoteRange(c, index != nullptr);
}

void TDIZTableData::FillReadAheadByStep(TDIZCursor& c, TDIZGetRecordMode mode, bool inRange,
                                        TDIZBTreeRecordIndex* index, size_t count, bool withCurrent)
{
    TDIZStepReadAhead& ahead = c.FStepReadAhead;
    const size_t size = size_t(c.FRecordBufferSize);
    const int32_t session = c.Session()->FSessionID;
    const uint8_t* previous = c.FCurrentRecordBuffer;
    TDIZPageItemID previousID = c.CurrentRecordID;
    // The record's own bytes come from the page; what the cursor keeps
    // behind them (bookmark, calculated fields) is the current record's.
    const size_t recordBytes = std::min(size, size_t(std::max(FFieldManager->MemoryRecordBufferSize(), 0)));
    const uint8_t* tail = c.FCurrentRecordBuffer + recordBytes;
    const bool forward = mode == grmNext;
    // Along a range, a record with the bytes of the last one kept in the
    // columns the bounds name lies in the range as that one does: only a
    // record of other values is compared with the bounds (a detail's
    // positions share their master's key, the last one shows the end).
    const int32_t parts = index ? index->KeyRef().PartCount() : 0;
    auto columns = [parts](int32_t count) { return count > 0 && count <= parts ? count : parts; };
    const int32_t startColumns = c.FRangeStartBuffer ? columns(c.FRangeStartKeyFieldCount) : 0;
    const int32_t boundColumns = std::max(startColumns, c.FRangeEndBuffer ? columns(c.FRangeEndKeyFieldCount) : 0);
    // Those columns as FillReadAhead noted them for the longer bound.
    const std::vector<TDIZStepReadAhead::TBoundColumn>& sameColumns =
        startColumns == boundColumns ? ahead.StartColumns : ahead.EndColumns;
    const uint8_t* lastInRange = nullptr;
    auto placeNow = [&](const uint8_t* record) {
        if (index && lastInRange && boundColumns > 0 && SameColumnBytes(record, lastInRange, sameColumns)) {
            lastInRange = record;
            return TDIZRangePlace::Inside;
        }
        const TDIZRangePlace place = PlaceInRange(c, record, forward);
        if (place == TDIZRangePlace::Inside)
            lastInRange = record;
        return place;
    };
    // A record outside the range ends the batch; the range's end is seen
    // when it lies past the far bound.
    auto take = [&](uint8_t* record, const TDIZPageItemID& id) {
        if (recordBytes < size)
            std::memcpy(record + recordBytes, tail, size - recordBytes);
        if (inRange) {
            const TDIZRangePlace place = placeNow(record);
            if (place != TDIZRangePlace::Inside) {
                ahead.EndSeen = place == TDIZRangePlace::PastFarBound;
                return false;
            }
        }
        ahead.IDs.push_back(id);
        return true;
    };
    while (ahead.IDs.size() < count) {
        // From a position the cursor's cache holds, the index is read on
        // leaf by leaf; else one step finds the position first.
        size_t taken = 0;
        if (c.IndexID() != -1 && ReadIndexOnward(session, c.IndexID(), previousID, mode == grmNext,
                                                 c.IndexPositionCache(), ahead.Records.data() + ahead.IDs.size() * size,
                                                 size, count - ahead.IDs.size(), take, taken, nullptr, withCurrent))
            break;
        // A step would pass the current record by: only the walk reads it.
        if (withCurrent)
            break;
        uint8_t* into = ahead.Records.data() + ahead.IDs.size() * size;
        std::memcpy(into, previous, size);
        TDIZNavigationInfo nav;
        nav.GetRecordMode = mode;
        nav.IndexID = c.IndexID();
        nav.RecordID = previousID;
        nav.RecordBuffer = into;
        GetRecordBuffer(session, nav, &c.IndexPositionCache());
        const bool read = !nav.LockRefused && nav.GetRecordResult == grrOK;
        const TDIZRangePlace place = read && inRange ? placeNow(into) : TDIZRangePlace::Inside;
        if (inRange && !nav.LockRefused)
            ahead.EndSeen = nav.GetRecordResult == (forward ? grrEOF : grrBOF) || place == TDIZRangePlace::PastFarBound;
        if (!read || place != TDIZRangePlace::Inside)
            break;
        ahead.IDs.push_back(nav.RecordID);
        previous = into;
        previousID = nav.RecordID;
    }
}

bool TDIZTableData::FillReadAheadInPhysicalOrder(TDIZCursor& c, bool forward, size_t count)
{
    TDIZStepReadAhead& ahead = c.FStepReadAhead;
    const size_t size = size_t(c.FRecordBufferSize);
    const TDIZBaseFieldManager& fields = *FFieldManager;
    // The record's own bytes come from the page; what the cursor keeps
    // behind them (bookmark, calculated fields) is the current record's.
    const size_t recordBytes = std::min(size, size_t(std::max(fields.MemoryRecordBufferSize(), 0)));
    const uint8_t* tail = c.FCurrentRecordBuffer + recordBytes;
    TDIZPageItemID position = c.CurrentRecordID;
    auto take = [&](const uint8_t* stored, const TDIZPageItemID& id) {
        uint8_t* into = ahead.Records.data() + ahead.IDs.size() * size;
        fields.DiskRecordBufferToMemRecordBuffer(stored, into);
        if (recordBytes < size)
            std::memcpy(into + recordBytes, tail, size - recordBytes);
        ahead.IDs.push_back(id);
        return ahead.IDs.size() < count;
    };
    // One page fetch for each page's run of records.
    for (;;) {
        switch (VisitStoredRecords(c.Session()->FSessionID, forward, false, position, take)) {
        case TDIZStoredWalk::Unsupported:
            return false;
        case TDIZStoredWalk::PageDone:
            if (ahead.IDs.size() < count)
                continue;
            return true;
        default:
            return true;
        }
    }
}

int64_t TDIZTableData::GetRecordCount(TDIZCursor& c)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    auto* bitmap = dynamic_cast<TDIZViewRecordBitmap*>(c.RecordBitmap());
    if (c.IsViewRestricted() && bitmap) {
        {
            // The table's state, the plan and an index range's count share
            // one hold of the shared lock; a walk that builds the bitmap
            // locks for its reads as they come.
            TReadHold hold(*this, *c.Session());
            GetRecordCount(c.Session()->FSessionID);  // the table's state as it is now
            // Without a bitmap for the view, an index range that answers it
            // alone counts its entries; the bitmap is built when a walk or a
            // record number needs it.
            int64_t count = 0;
            if ((!bitmap->Active() || bitmap->Stale(c)) && CountViewWithoutRecords(*this, c, count))
                return count;
        }
        RefreshRecordBitmapIfNeeded(c);
        return bitmap->GetRecordCount();
    }
    return GetRecordCount(c.Session()->FSessionID);
}

}  // namespace engine
