// The search side of the table object: how scan conditions on one index
// are merged, which scan a search runs, and the record bitmap a cursor
// keeps of its restricted view.
//
// A search collects the cursor's conditions (a key condition, the
// expressions, the range, the distinct step), turns parts of the
// expressions into key conditions on usable indexes, merges the key
// conditions of each index (a contradiction finds nothing without reading
// a record), chooses the cheapest index range or none, and runs one of
// four scans: without an index, along the cursor's own index, along
// another index for a cursor in physical order, along another index for a
// cursor in the order of its index.
#pragma once

#include <cstdint>

#include "engine/base/engine_types.h"
#include "engine/expression/scan_conditions.h"
#include "engine/storage/btree_record_index.h"
#include "engine/storage/record_bitmap.h"

namespace engine {

class TDIZTableData;
class TDIZCursor;
class TReadHold;
struct TDIZStepReadAhead;

// What merging two key conditions C1 and C2 on one index gives.
enum class TDIZMergeOutcome {
    Contradiction,  // no record satisfies both
    KeepFirst,  // C1 stays, C2 is absorbed
    TakeSecond,  // C1 becomes C2
    TakeShorter,  // C1 becomes the one with fewer key columns
    TakeLonger,  // C1 becomes the one with more key columns
    TakeLongerAsEqual,  // the longer one, turned into an equality
    KeepBoth,  // no merge
};

// The merge of C1 (c1, over c1Count key columns) with C2, where r is the
// sign of comparing C1's key with C2's over the shorter key.
TDIZMergeOutcome MergeTwoConditionsOutcome(TDIZSearchCondition c1, int32_t c1Count, TDIZSearchCondition c2,
                                           int32_t c2Count, int r);
// Whether the two may be merged at all: an equality with a strict bound
// only when the equality has at least the bound's key columns; conditions
// that compare their last column as a prefix are never merged.
bool MayMergeConditions(const TDIZScanSearchCondition& c1, const TDIZScanSearchCondition& c2);

// Which scan a search ran.
enum class TDIZScanKind {
    None,
    Contradiction,
    Bitmap,
    WithoutIndex,
    IndexInCursorOrder,
    IndexInPhysicalOrder,
    IndexInOtherOrder,
    // A count of a view one index range answers: its entries, no record.
    IndexCount,
};
// Watches every search of the process: the scan it chose, its key
// conditions after the merge with the condition the scan starts from
// (scNone: no index), and each record it reads.  The program sets none;
// tests count with one (engine/storage/testsupport/search_counters.h).
class TDIZSearchObserver {
public:
    virtual ~TDIZSearchObserver() = default;
    virtual void ScanChosen(TDIZScanKind kind) = 0;
    virtual void KeyConditionsChosen(int32_t keyConditions, TDIZSearchCondition start) = 0;
    virtual void RecordRead() = 0;
};
// Sets the observer (null: none) and gives back the one it replaces; the
// caller keeps it alive while set.
TDIZSearchObserver* SetSearchObserver(TDIZSearchObserver* observer);

// What the table object's read path asks of the search: the next
// (goForward) or prior record of the cursor's restricted view, from the
// cursor's position or, with restart, from the end the walk starts at
// (false: the view has no further record); and one record read by its id
// as a search reads it (false: it cannot be read).  Where the search read
// the record it found and tested it, that read's values go to foundRecord
// (the bytes a read of the record fills in) and *recordGiven is set: the
// record needs no second read, and is the one the view's tests saw.
// A step that holds the table's shared lock hands its hold over (stepHold,
// held): the search goes on under it instead of taking one of its own, and
// lets it go where it would have let its own go (see TableSearch::Find).
// With matchesAhead (the cursor's read-ahead), a walk along the cursor's
// index that found its record under a hold reads the view's next matches
// under the same hold into it, for the steps that follow; a view whose
// filters do not answer for a record alone (a record filter callback, a
// subquery, the clock) reads none.
bool FindInView(TDIZTableData& table, TDIZCursor& cursor, bool goForward, bool restart, TDIZPageItemID& found,
                uint8_t* foundRecord = nullptr, bool* recordGiven = nullptr, TReadHold* stepHold = nullptr,
                TDIZStepReadAhead* matchesAhead = nullptr);
bool ReadRecordOfView(TDIZTableData& table, TDIZCursor& cursor, const TDIZPageItemID& id, uint8_t* buffer);
// The record count of the cursor's restricted view when an index range
// answers its conditions alone (no record is read); false otherwise.
bool CountViewWithoutRecords(TDIZTableData& table, TDIZCursor& cursor, int64_t& count);
// Hands every record of the cursor's view to visit, from the first in
// physical order: the records, in the order, that steps with FindInView
// from the first on would find, read in one walk over the record pages.
// The records the tests on the stored record refuse never leave their
// page; visit runs after the page was read.  False, with nothing visited,
// where the view is not walked so: a cursor with an index, a range, a
// distinct view or a record filter callback, a bitmap that answers the
// view, a scan along an index range, a table that keeps no records in the
// stored layout.  The cursor keeps its position.  A page whose shared
// lock cannot be had (another user writes the table) raises 20218 "Table
// is locked" instead of ending the walk early.
bool VisitViewRecords(TDIZTableData& table, TDIZCursor& cursor, const TDIZViewRecordVisitor& visit);

// What a view's bitmap was built for: a change of any of these makes it
// describe another view.
struct TDIZViewStamp {
    const void* Filter = nullptr;
    const void* SQLFilter = nullptr;
    bool FilterCallback = false;
    const uint8_t* RangeStart = nullptr;
    const uint8_t* RangeEnd = nullptr;
    int32_t RangeStartCount = 0;
    int32_t RangeEndCount = 0;
    bool RangeStartExclusive = false;
    bool RangeEndExclusive = false;
    int32_t DistinctFieldCount = 0;
    int32_t IndexID = -1;
    bool operator==(const TDIZViewStamp&) const = default;
    static TDIZViewStamp Of(const TDIZCursor& cursor);
};

// The table side of a cursor's record bitmap.
class TDIZViewBitmapTable : public TDIZBitmapTable {
public:
    explicit TDIZViewBitmapTable(TDIZTableData* table) : LViewTable(table) {}
    int64_t RecordIDToBitNo(const TDIZPageItemID& recordID) override;
    TDIZPageItemID BitNoToRecordID(int64_t bitNo) override;
    int32_t TableState() override;
    int32_t GetMaxEntriesPerPage(int32_t indexID) override;
    int32_t IndexState(int32_t indexID) override;

protected:
    TDIZTableData* LViewTable;
};

// The record bitmap of a cursor of a table object: the bitmap, what it
// was built for, and the visibility the index uses to thin it to one
// record per distinct key.
class TDIZViewRecordBitmap : private TDIZViewBitmapTable, public TDIZRecordBitmap, public TDIZIndexVisibility {
public:
    explicit TDIZViewRecordBitmap(TDIZTableData* table);
    TDIZTableData* Table() const { return LViewTable; }

    TDIZViewStamp Stamp;
    // Built for another view, or for another state of the table.
    bool Stale(const TDIZCursor& cursor) const { return Outdated() || !(Stamp == TDIZViewStamp::Of(cursor)); }

    bool IsRecordVisible(int32_t indexID, const TDIZKeyPath& position, const TDIZPageItemID& recordID) override;
    void HideRecord(int32_t indexID, const TDIZKeyPath& position, const TDIZPageItemID& recordID) override;
    using TDIZRecordBitmap::HideRecord;
    using TDIZRecordBitmap::IsRecordVisible;
};

}  // namespace engine
