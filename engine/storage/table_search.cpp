#include "engine/storage/table_search.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "engine/base/cursor.h"
#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/session.h"
#include "engine/base/typed_value.h"
#include "engine/expression/expression.h"
#include "engine/expression/stored_record_filter.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/table_object.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

namespace engine {

using enum TDIZSearchCondition;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

namespace {

std::atomic<TDIZSearchObserver*> GSearchObserver {nullptr};

void ReportScan(TDIZScanKind kind)
{
    if (TDIZSearchObserver* o = GSearchObserver.load(std::memory_order_relaxed))
        o->ScanChosen(kind);
}

void ReportRecordRead()
{
    if (TDIZSearchObserver* o = GSearchObserver.load(std::memory_order_relaxed))
        o->RecordRead();
}

bool IsKeyCondition(const TDIZScanSearchCondition& c)
{
    return c.Expression == nullptr;
}

}  // namespace

TDIZSearchObserver* SetSearchObserver(TDIZSearchObserver* observer)
{
    return GSearchObserver.exchange(observer, std::memory_order_relaxed);
}

// --- merging -------------------------------------------------------------------------

TDIZMergeOutcome MergeTwoConditionsOutcome(TDIZSearchCondition c1, int32_t c1Count, TDIZSearchCondition c2,
                                           int32_t c2Count, int r)
{
    using enum TDIZMergeOutcome;
    const int32_t minCount = std::min(c1Count, c2Count), maxCount = std::max(c1Count, c2Count);
    const bool c1Max = c1Count == maxCount, c1Min = c1Count == minCount;
    const bool c2Max = c2Count == maxCount, c2Min = c2Count == minCount;
    switch (c1) {
    case scEqual:
        switch (c2) {
        case scEqual:
            return r == 0 ? TakeLonger : Contradiction;
        case scLower:
            return r < 0 ? KeepFirst : Contradiction;
        case scGreater:
            return r > 0 ? KeepFirst : Contradiction;
        case scLowerEqual:
            return r < 0 ? KeepFirst : r > 0 ? Contradiction : c1Max ? KeepFirst : KeepBoth;
        case scGreaterEqual:
            return r > 0 ? KeepFirst : r < 0 ? Contradiction : c1Max ? KeepFirst : KeepBoth;
        default:
            break;
        }
        break;
    case scLower:
        switch (c2) {
        case scEqual:
            return r > 0 ? TakeSecond : Contradiction;
        case scLower:
            return r < 0 ? KeepFirst : r == 0 ? TakeShorter : TakeSecond;
        case scGreater:
            return r > 0 ? KeepBoth : Contradiction;
        case scLowerEqual:
            return r <= 0 ? KeepFirst : TakeSecond;
        case scGreaterEqual:
            return r < 0 ? Contradiction : r == 0 ? (c1Min ? Contradiction : KeepBoth) : KeepBoth;
        default:
            break;
        }
        break;
    case scGreater:
        switch (c2) {
        case scEqual:
            return r < 0 ? TakeSecond : Contradiction;
        case scLower:
            return r < 0 ? KeepBoth : Contradiction;
        case scGreater:
            return r > 0 ? KeepFirst : r == 0 ? TakeShorter : TakeSecond;
        case scLowerEqual:
            return r > 0 ? Contradiction : r == 0 ? (c1Min ? Contradiction : KeepBoth) : KeepBoth;
        case scGreaterEqual:
            return r >= 0 ? KeepFirst : TakeSecond;
        default:
            break;
        }
        break;
    case scLowerEqual:
        switch (c2) {
        case scEqual:
            return r > 0 ? TakeSecond : r < 0 ? Contradiction : c2Max ? TakeSecond : KeepBoth;
        case scLower:
            return r < 0 ? KeepFirst : r > 0 ? TakeSecond : KeepBoth;
        case scGreater:
            return r < 0 ? Contradiction : r == 0 ? (c2Min ? Contradiction : KeepBoth) : KeepBoth;
        case scLowerEqual:
            return r < 0 ? KeepFirst : r == 0 ? TakeLonger : TakeSecond;
        case scGreaterEqual:
            return r < 0 ? Contradiction : (r == 0 && minCount == maxCount) ? TakeLongerAsEqual : KeepBoth;
        default:
            break;
        }
        break;
    case scGreaterEqual:
        switch (c2) {
        case scEqual:
            return r < 0 ? TakeSecond : r > 0 ? Contradiction : c2Max ? TakeSecond : KeepBoth;
        case scLower:
            return r > 0 ? Contradiction : r == 0 ? (c2Min ? Contradiction : KeepBoth) : KeepBoth;
        case scGreater:
            return r <= 0 ? TakeSecond : KeepFirst;
        case scLowerEqual:
            return r > 0 ? Contradiction : (r == 0 && minCount == maxCount) ? TakeLongerAsEqual : KeepBoth;
        case scGreaterEqual:
            return r > 0 ? KeepFirst : r < 0 ? TakeSecond : TakeLonger;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return KeepBoth;
}

// A condition made from a three-valued comparison of the filter (a column
// beside a column of the outer query's row) whose other operand is null
// now: the comparison holds for no record, so neither does the filter it
// is a conjunct of.  Its key cannot say so, since the index orders a null
// below every value (a null lower bound would take in every record).
// Asks found of the other operand of each of those comparisons (whose
// value decides it) until it says yes; whether it did.
template <typename Found>
bool FindThreeValuedOperand(const TDIZScanSearchConditionArray& conditions, const Found& found)
{
    for (int32_t i = 0; i < conditions.Count(); ++i) {
        const TDIZScanSearchCondition& c = *conditions.Items(i);
        if (!c.CreatedFromExpression)
            continue;
        for (TDIZExpressionNode* node : c.ParentExpressionNodes) {
            auto* cmp = dynamic_cast<TDIZExprNodeComparison*>(node);
            if (!cmp || !cmp->F3ValueLogic)
                continue;
            TDIZExprNodeField* field = nullptr;
            TDIZExprNode* value = nullptr;
            cmp->GetFieldAndConstNodes(field, value);
            if (field && value && found(value))
                return true;
        }
    }
    return false;
}

std::vector<TDIZExprNode*> ThreeValuedComparisonOperands(const TDIZScanSearchConditionArray& conditions)
{
    std::vector<TDIZExprNode*> operands;
    FindThreeValuedOperand(conditions, [&operands](TDIZExprNode* value) {
        operands.push_back(value);
        return false;
    });
    return operands;
}

bool IsNullNow(TDIZExprNode* operand)
{
    return operand->GetDataValue().IsNull();
}

bool AnyNull(const std::vector<TDIZExprNode*>& operands)
{
    return std::any_of(operands.begin(), operands.end(), IsNullNow);
}

bool MadeFromComparisonWithNull(const TDIZScanSearchConditionArray& conditions)
{
    return FindThreeValuedOperand(conditions, IsNullNow);
}

// No index has two key conditions: the merge leaves them as they are,
// whatever their keys hold.
bool OneKeyConditionPerIndex(const TDIZScanSearchConditionArray& conditions)
{
    for (int32_t i = 0; i < conditions.Count(); ++i) {
        const TDIZScanSearchCondition& a = *conditions.Items(i);
        if (!IsKeyCondition(a))
            continue;
        for (int32_t j = i + 1; j < conditions.Count(); ++j)
            if (IsKeyCondition(*conditions.Items(j)) && conditions.Items(j)->IndexID == a.IndexID)
                return false;
    }
    return true;
}

bool MayMergeConditions(const TDIZScanSearchCondition& c1, const TDIZScanSearchCondition& c2)
{
    // A prefix comparison of the last column describes no interval the
    // merge table knows: such conditions stay as they are.
    if (c1.PartialCompare || c2.PartialCompare)
        return false;
    auto strict = [](TDIZSearchCondition c) { return c == scLower || c == scGreater; };
    if (c1.Condition == scEqual && strict(c2.Condition))
        return c1.KeyFieldCount >= c2.KeyFieldCount;
    if (c2.Condition == scEqual && strict(c1.Condition))
        return c2.KeyFieldCount >= c1.KeyFieldCount;
    return true;
}

// --- view stamps and bitmaps ---------------------------------------------------------

TDIZViewStamp TDIZViewStamp::Of(const TDIZCursor& c)
{
    TDIZViewStamp s;
    s.Filter = c.FFilterExpression.get();
    s.SQLFilter = c.FSQLFilterExpression;
    s.FilterCallback = static_cast<bool>(c.FilterRecord);
    s.RangeStart = c.FRangeStartBuffer;
    s.RangeEnd = c.FRangeEndBuffer;
    s.RangeStartCount = c.FRangeStartKeyFieldCount;
    s.RangeEndCount = c.FRangeEndKeyFieldCount;
    s.RangeStartExclusive = c.FRangeStartExclusive;
    s.RangeEndExclusive = c.FRangeEndExclusive;
    s.DistinctFieldCount = c.FDistinctFieldCount;
    s.IndexID = c.IndexID();
    return s;
}

int64_t TDIZViewBitmapTable::RecordIDToBitNo(const TDIZPageItemID& recordID)
{
    return LViewTable->RecordIDToBitNo(recordID);
}
TDIZPageItemID TDIZViewBitmapTable::BitNoToRecordID(int64_t bitNo)
{
    return LViewTable->BitNoToRecordID(bitNo);
}
int32_t TDIZViewBitmapTable::TableState()
{
    return LViewTable->RecordManager() ? LViewTable->RecordManager()->TableState() : -1;
}
int32_t TDIZViewBitmapTable::GetMaxEntriesPerPage(int32_t indexID)
{
    return LViewTable->IndexManager()->OpenIndex(indexID)->GetMaxEntriesPerPage();
}
int32_t TDIZViewBitmapTable::IndexState(int32_t indexID)
{
    auto* def = dynamic_cast<TDIZIndexDef*>(LViewTable->IndexManager()->IndexDefs().GetDefByObjectId(indexID));
    return def ? def->TableState() : -1;
}

TDIZViewRecordBitmap::TDIZViewRecordBitmap(TDIZTableData* table)
    : TDIZViewBitmapTable(table), TDIZRecordBitmap(static_cast<TDIZViewBitmapTable*>(this))
{
}

bool TDIZViewRecordBitmap::IsRecordVisible(int32_t indexID, const TDIZKeyPath& position, const TDIZPageItemID& recordID)
{
    return IndexBased() ? TDIZRecordBitmap::IsRecordVisible(indexID, position)
                        : TDIZRecordBitmap::IsRecordVisible(recordID);
}

void TDIZViewRecordBitmap::HideRecord(int32_t indexID, const TDIZKeyPath& position, const TDIZPageItemID& recordID)
{
    if (IndexBased())
        TDIZRecordBitmap::HideRecord(indexID, position);
    else
        TDIZRecordBitmap::HideRecord(recordID);
}

// --- the search ----------------------------------------------------------------------------

namespace {

int32_t SessionOf(const TDIZCursor& c)
{
    return c.Session()->FSessionID;
}

bool ExpressionAccepts(TDIZScanExpression* e, uint8_t* buffer)
{
    if (!e || e->IsEmpty())
        return true;
    e->AssignCursorBuffer(buffer, false);
    return e->GetResult();
}

void SetBookmark(const TDIZCursor& c, uint8_t* buffer, const TDIZPageItemID& id)
{
    std::memcpy(buffer + c.FBookmarkOffset, &id.PageNo, 4);
    std::memcpy(buffer + c.FBookmarkOffset + 4, &id.PageItemNo, 2);
    buffer[c.FBookmarkOffset + 6] = BookmarkFlagCurrent;
}

// The dataset's own record filter sees a copy of the record with its
// identifier in the bookmark.
bool CallbackAccepts(TDIZCursor& c, const uint8_t* record, const TDIZPageItemID& id)
{
    if (!c.FilterRecord)
        return true;
    std::vector<uint8_t> copy(record, record + c.FRecordBufferSize);
    SetBookmark(c, copy.data(), id);
    return c.FilterRecord(copy.data(), c.Dataset);
}

struct SavedPosition {
    explicit SavedPosition(const TDIZCursor& c) : ID(c.CurrentRecordID), First(c.FirstPosition), Last(c.LastPosition) {}
    void RestoreTo(TDIZCursor& c) const
    {
        c.CurrentRecordID = ID;
        c.FirstPosition = First;
        c.LastPosition = Last;
    }
    TDIZPageItemID ID;
    bool First, Last;
};

// What a scan tests on the records it reads besides its range.  All but
// the null fields follow from the shape of the scan's conditions alone;
// those follow from its keys' values too.
struct RecordChecks {
    bool Prepared = false;
    bool NullsPrepared = false;
    bool CheckOnRecord = false;
    // The records are tested for something besides their null fields.
    bool CheckOnRecordBesidesNulls = false;
    // Fields a found record must not have null: a two-valued key range
    // served a three-valued comparison that was taken out of its filter.
    std::vector<int32_t> NonNullFields;
    // Per condition: an expression that is not empty.
    std::vector<bool> ActiveExpressions;
    // Per condition: its expression's tests on the stored record, and the
    // same on a record copied out.
    std::vector<TDIZStoredRecordFilter> StoredFilters;
    std::vector<TDIZStoredRecordFilter> RecordFilters;
};

// One kind of search of a cursor's view as planned: its key conditions
// after the merge, the unused ones made from expressions left out, and the
// scan chosen from them.
struct PlannedSearch {
    uint32_t Kind = 0;
    // The table's state the choice was costed in.
    int32_t TableState = -1;
    // The plan's values the keys were made from.
    uint64_t Generation = 0;
    TDIZScanSearchConditionArray Conditions;
    int32_t Start = -1, End = -1;
    int32_t KeyConditions = 0;  // after the merge, as reported
    // The records the chosen range was estimated to hold (0: not costed).
    double RangeRecords = 0;
    // Prepared at the first scan, with the chosen conditions taken out of
    // their expressions (as every later scan of this kind takes them).
    RecordChecks Checks;
    // Neither the merge nor the choice of the scan looked at a key's value
    // (one key condition of each index, a scan chosen by their shape): new
    // values of the outer row are written into the keys in place.
    bool KeysFollowValues = false;
    // The state of the last walk along the cursor's index: the next one
    // starts from the leaf it copied where that still holds (the outer
    // rows of a correlated subquery often find their entries in one leaf).
    TDIZBTreeSearchInfo Walk;
    int32_t WalkIndexID = -1;
    bool WalkInUse = false;
};

// What a cursor keeps of its searches: the view it was planned for, the
// conditions collected from it and made from its filters, and each kind of
// search planned since from them.  The conditions' keys hold the filters'
// values as they were: the cursor drops the plan when a filter is set, the
// stamp catches every other change of the view.  When only the outer row a
// correlated filter reads changed, the plan writes the keys of the made
// conditions again from the new values (the shape of what the filters make
// depends on the values only where an index key cannot hold one: then the
// plan goes); each kind of search is then merged and chosen again from
// them, and keeps its compiled record tests where its conditions keep
// their shape.
class TDIZSearchPlan final : public TDIZSearchPlanBase {
public:
    bool FilterValuesChanged(bool parameters) override
    {
        ValuesChanged = true;
        ParametersChanged = ParametersChanged || parameters;
        return true;
    }
    // Makes the kept conditions' keys from the filters' values now; false
    // when the plan cannot serve them (it must then go).
    bool Rebind(const TDIZIndexDefs& indexDefs);

    TDIZViewStamp View;
    std::vector<uint8_t> RangeStartKey, RangeEndKey;
    int32_t RecordBufferSize = 0;
    uint64_t IndexSet = 0;
    // The filters contradict each other: the view holds no record.
    bool Contradiction = false;
    std::vector<std::unique_ptr<PlannedSearch>> Searches;
    // A walk in the order of the cursor's index that tests the records it
    // passes instead of placing every match of another index's range
    // first: the record it found last (the walk goes on from there) and
    // the records it has read since it started.
    bool LazyWalk = false;
    TDIZPageItemID LazyFound {};
    int64_t LazyReads = 0;

    // The conditions every kind of search starts from, before the merge
    // (made at the first search that needs them).
    bool HasCollected = false;
    TDIZScanSearchConditionArray Collected;
    // Per collected condition: its key and key column count before any
    // filter's node wrote into it (a range bound's bytes; empty: zeros).
    std::vector<std::vector<uint8_t>> CollectedKeyOrigins;
    std::vector<int32_t> CollectedKeyOriginCounts;
    // The filters' value-dependent index use when the conditions were made.
    std::vector<std::pair<const void*, bool>> ValueUse;
    // The other operands of the three-valued comparisons the collected
    // conditions were made from (MadeFromComparisonWithNull): their nodes
    // stay while the plan does.
    std::vector<TDIZExprNode*> ThreeValuedOperands;
    // A collected condition was made from a comparison with null now.
    bool MadeFromNull() const { return AnyNull(ThreeValuedOperands); }
    // Counts the values the keys were made from; the outer row changed
    // since the last search.
    uint64_t Generation = 0;
    bool ValuesChanged = false;
    // The values changed were those of parameters: the record tests hold
    // the constants they were prepared with and are prepared again.
    bool ParametersChanged = false;
    // The range estimates made in one state of the table: every kind of
    // search that costs the same range (a walk over the whole view and the
    // first step that follows it) takes the count made first.  Keyed by the
    // index and both bounds' conditions and key bytes.
    // The descents' first and last entries start and end a forward scan
    // of the same range in that state.
    struct RangeEstimate {
        std::vector<uint8_t> Key;
        int64_t Records = 0;
        TDIZKeyPath First, Last;
    };
    int32_t EstimatesTableState = -1;
    int64_t EstimatesTableRecords = -1;
    uint64_t EstimatesViewGeneration = 0;
    std::vector<RangeEstimate> Estimates;

private:
    std::vector<TDIZScanExpression*> RebindParents;
    std::vector<TDIZExpressionNode*> RebindNodes;
};

std::vector<std::pair<const void*, bool>> ValueDependentIndexUse(const TDIZScanSearchConditionArray& conditions)
{
    std::vector<std::pair<const void*, bool>> uses;
    for (int32_t i = 0; i < conditions.Count(); ++i)
        if (TDIZScanExpression* e = conditions.Items(i)->Expression)
            e->AppendValueDependentIndexUse(uses);
    return uses;
}

bool TDIZSearchPlan::Rebind(const TDIZIndexDefs& indexDefs)
{
    Contradiction = false;
    LazyWalk = false;
    LazyReads = 0;
    ++Generation;
    if (ParametersChanged)
        for (const std::unique_ptr<PlannedSearch>& planned : Searches)
            planned->Checks = RecordChecks();
    ParametersChanged = false;
    if (!HasCollected)
        return true;
    // The filters' nodes stay while the plan does: without a comparison
    // with the outer row when the conditions were made, there is none now.
    for (const auto& [node, holds] : ValueUse) {
        // Nodes of comparisons (see ValueDependentIndexUse); whether a key
        // can hold the value decides the conditions' shape.
        auto* comparison = static_cast<TDIZExprNodeComparison*>(static_cast<TDIZExprNode*>(const_cast<void*>(node)));
        bool holdsNow = true;
        if (!comparison->IndexUseDependsOnValue(holdsNow) || holdsNow != holds)
            return false;
    }
    for (int32_t i = 0; i < Collected.Count(); ++i) {
        TDIZScanSearchCondition& c = *Collected.Items(i);
        if (c.Expression || c.ParentExpressionNodes.empty())
            continue;
        const auto* def = dynamic_cast<const TDIZIndexDef*>(indexDefs.GetDefByObjectId(c.IndexID));
        const std::vector<uint8_t>& origin = CollectedKeyOrigins[size_t(i)];
        if (!def || !c.KeyRecordBuffer || (!origin.empty() && origin.size() != size_t(c.KeyRecordBufferSize)))
            return false;
        if (origin.empty())
            std::memset(c.KeyRecordBuffer, 0, size_t(c.KeyRecordBufferSize));
        else
            std::memcpy(c.KeyRecordBuffer, origin.data(), origin.size());
        c.KeyFieldCount = CollectedKeyOriginCounts[size_t(i)];
        // The node lists are written again as the keys are (swapped with
        // lists kept for this, so no rebind allocates them).
        std::swap(c.ParentExpressions, RebindParents);
        std::swap(c.ParentExpressionNodes, RebindNodes);
        c.ParentExpressions.clear();
        c.ParentExpressionNodes.clear();
        if (RebindParents.size() != RebindNodes.size())
            return false;
        for (size_t j = 0; j < RebindNodes.size(); ++j)
            if (!RebindParents[j] || !RebindParents[j]->AddKeyValueOfNode(RebindNodes[j], c, *def))
                return false;
    }
    return true;
}

// Whether two plans of one kind of search took the same conditions of the
// same shape (their keys may differ): the record tests of one serve the
// other.
bool SameShape(const PlannedSearch& p, const TDIZScanSearchConditionArray& conditions, int32_t start, int32_t end)
{
    if (p.Start != start || p.End != end || p.Conditions.Count() != conditions.Count())
        return false;
    for (int32_t i = 0; i < conditions.Count(); ++i) {
        const TDIZScanSearchCondition& a = *p.Conditions.Items(i);
        const TDIZScanSearchCondition& b = *conditions.Items(i);
        if (a.Expression != b.Expression || a.Condition != b.Condition || a.IndexID != b.IndexID ||
            a.KeyFieldCount != b.KeyFieldCount || a.CreatedFromExpression != b.CreatedFromExpression ||
            a.PartialCompare != b.PartialCompare || a.ParentExpressions != b.ParentExpressions ||
            a.ParentExpressionNodes != b.ParentExpressionNodes)
            return false;
    }
    return true;
}

// The table's indexes as a number that changes when one is added,
// dropped or replaced.
uint64_t IndexSetOf(TDIZTableData& t)
{
    const TDIZIndexDefs& defs = t.IndexManager()->IndexDefs();
    uint64_t h = uint64_t(defs.Count());
    for (int32_t i = 0; i < defs.Count(); ++i) {
        const TDIZMetaObjectDef* def = defs.GetDef(i);
        h = h * 1000003u ^ uint64_t(reinterpret_cast<uintptr_t>(def)) ^ (uint64_t(uint32_t(def->ObjectID())) << 32);
    }
    return h;
}

// A search's record buffer, made at its first use: a step the view's
// bitmap answers reads no record.
class ScratchRecord {
public:
    explicit ScratchRecord(size_t size) : FSize(size) {}
    uint8_t* data()
    {
        if (FBytes.empty())
            FBytes.assign(FSize, 0);
        return FBytes.data();
    }

private:
    size_t FSize;
    std::vector<uint8_t> FBytes;
};

// Kinds of search: the direction, from an end, filling the bitmap, a count.
constexpr uint32_t KindForward = 1, KindRestart = 2, KindFill = 4, KindCount = 8, KindLazy = 16;

class TableSearch {
public:
    TableSearch(TDIZTableData& table, TDIZCursor& cursor)
        : T(table), C(cursor), Session(SessionOf(cursor)),
          Scratch(size_t(std::max(cursor.FRecordBufferSize, table.RecordManager()->RecordBufferSize() + 7))),
          BatchScratch(size_t(std::max(cursor.FRecordBufferSize, table.RecordManager()->RecordBufferSize() + 7)))
    {
    }

    TDIZViewRecordBitmap* Bitmap() const { return dynamic_cast<TDIZViewRecordBitmap*>(C.RecordBitmap()); }

    bool ReadByID(const TDIZPageItemID& id, uint8_t* buffer)
    {
        TDIZNavigationInfo nav;
        nav.GetRecordMode = grmCurrent;
        nav.IndexID = -1;
        nav.RecordID = id;
        nav.RecordBuffer = buffer;
        T.GetRecordBuffer(Session, nav, nullptr);
        ReportRecordRead();
        return nav.GetRecordResult == grrOK;
    }

    TDIZBTreeRecordIndex* Index(int32_t indexID) { return T.IndexManager()->OpenIndex(indexID); }
    int32_t TableState() { return T.RecordManager()->TableState(); }
    // The plan's range estimates were made in the tree the table shows now.
    bool EstimatesStand()
    {
        return Plan->EstimatesTableState == TableState() && Plan->EstimatesTableRecords == TableRecordCount &&
               Plan->EstimatesViewGeneration == T.ViewGeneration();
    }

    void ResetBitmap(TDIZViewRecordBitmap* bitmap, bool indexBased)
    {
        bitmap->Clear();
        bitmap->SetIndexBased(indexBased, indexBased ? C.IndexID() : -1);
        if (!indexBased)
            bitmap->SetSize(std::min<int64_t>(T.GetBitmapSize(Session), 1 << 30));
        bitmap->SetTableState(TableState());
        bitmap->Stamp = TDIZViewStamp::Of(C);
    }

    // The position of a record in an index; false when it is not there.
    bool PositionOf(int32_t indexID, const TDIZPageItemID& id, const uint8_t* values, TDIZKeyPath& position)
    {
        return Index(indexID)->GetIndexPosition(Session, id, values, position);
    }

    bool Find(TDIZScanExpression* expression, bool fillBitmap, TDIZViewRecordBitmap* bitmap, TDIZPageItemID& found,
              bool goForward, bool restart, const TDIZScanSearchCondition* keyCondition);
    // The record count of the cursor's view when one index range answers
    // its conditions alone: the range's entries, no record read; false
    // when the view needs its records tested.
    bool CountWithoutRecords(int64_t& count);
    // A Locate of one column's value whose first match a one-column index
    // gives by its first entries of the key (a unique index, or the cursor
    // walks the records of one key in their index's order): those entries
    // are read until a record belongs to the view.  handled is false where
    // the general search must decide.
    bool LocateByKeyEntry(TDIZScanExpression* expression, TDIZPageItemID& found, bool& handled);
    // Every record of the view to visit in one walk (VisitViewRecords).
    bool VisitAll(const TDIZViewRecordVisitor& visit);

private:
    void CollectScanConditions(TDIZScanSearchConditionArray& into, bool goForward, TDIZScanExpression* expression,
                               const TDIZScanSearchCondition* keyCondition);
    // Merges the key conditions of each index in from into to (the others
    // are copied); false for a contradiction.
    bool MergeConditions(const TDIZScanSearchConditionArray& from, TDIZScanSearchConditionArray& to);
    // The plan's collected conditions: from the view and made from its
    // filters, with the keys' origins and the filters' value-dependent
    // index use.
    void CollectForPlan(TDIZSearchPlan& plan);
    void ChooseScanConditions(bool goForward);
    // A planned search whose keys follow the values: the key of each of its
    // key conditions is copied from the collected condition of its index
    // (the one it was merged from); false where one does not fit (the
    // search must then be planned again).
    static bool CopyKeysInPlace(const TDIZSearchPlan& plan, PlannedSearch& planned);
    double EstimateConditionCost(int32_t i, int32_t j, double& records);
    // The records of an index range (GetApproxRangeRecordCount), made once
    // per state of the table for the cursor's plan.
    int64_t EstimateRange(TDIZBTreeRecordIndex& index, const TDIZScanSearchCondition& lower,
                          const TDIZScanSearchCondition& upper);
    // What identifies a range's estimate: the index, both bounds' shapes
    // and keys.
    static std::vector<uint8_t> RangeKey(TDIZBTreeRecordIndex& index, const TDIZScanSearchCondition& a,
                                         const TDIZScanSearchCondition& b);
    // A forward restart of a range estimated in this table state starts
    // and ends at the entries its estimate found.
    void SeedFromEstimate(TDIZBTreeRecordIndex& index, const TDIZScanSearchCondition& start,
                          const TDIZScanSearchCondition* end, TDIZBTreeSearchInfo& info);
    double EstimateFullScanCost();
    bool Chosen(int32_t i) const { return i == Start || i == End; }
    void ReportKeyConditions()
    {
        if (TDIZSearchObserver* o = GSearchObserver.load(std::memory_order_relaxed))
            o->KeyConditionsChosen(KeyConditionCount, Start == -1 ? scNone : Conditions->Items(Start)->Condition);
    }
    // The cursor's plan for its view (a new one when the view changed), or
    // null where a search brings conditions of its own or steps from the
    // current distinct key.
    TDIZSearchPlan* CursorPlan(TDIZScanExpression* expression, const TDIZScanSearchCondition* keyCondition);
    // The view's filters are known to contradict each other.
    bool KnownContradiction()
    {
        TDIZSearchPlan* plan = CursorPlan(nullptr, nullptr);
        return plan && plan->Contradiction;
    }
    // Collects, makes and merges the conditions and chooses the scan
    // (choose), or takes all that from the cursor's plan for this kind of
    // search; false for a contradiction.
    template <typename Choose>
    bool PlanSearch(uint32_t kind, TDIZScanExpression* expression, const TDIZScanSearchCondition* keyCondition,
                    Choose choose);
    void PrepareRecordChecks();
    // Takes the chosen conditions out of the filter's expressions, runs
    // work (with the record checks prepared) and puts them back, also when
    // work raises.
    template <typename Work> auto WithChosenConditions(Work work)
    {
        Conditions->ExtractChosenConditionsFromExpressions(Start, End);
        auto giveBack = [this] {
            Conditions->ReturnExtractedConditionsToExpressions(Start, End);
            RebindExpressions();
        };
        decltype(work()) result {};
        try {
            PrepareRecordChecks();
            result = work();
        } catch (...) {  // not a guard: returning the conditions may raise
            giveBack();
            throw;
        }
        giveBack();
        return result;
    }
    // The expressions read the cursor's own record again (the scan pointed
    // them at its scratch buffer, which goes with the search).
    void RebindExpressions()
    {
        for (int32_t k = 0; k < Conditions->Count(); ++k)
            if (TDIZScanExpression* e = Conditions->Items(k)->Expression)
                if (!e->IsEmpty())
                    e->AssignCursorBuffer(C.FCurrentRecordBuffer, false);
    }
    bool IsRecordMatching(uint8_t* record, const TDIZPageItemID& id);
    // Reads the record by its id and tests it, first where it is stored:
    // one the stored tests refuse is not copied out, and where they decide
    // (decide: StoredTestsDecide) none is.  False also for a record that
    // cannot be read.
    bool IsStoredRecordMatching(const TDIZPageItemID& id, bool decide, TDIZPageGuard& held);
    // The tests on the stored record: false when they refuse it.
    bool AcceptsStored(const uint8_t* stored) const;
    // Counts a stored record read and tests it there: false when the stored
    // tests refuse it; otherwise it is copied into Scratch unless the tests
    // decide alone (decide).
    bool TakeStored(const uint8_t* stored, bool decide);
    // Whether the tests on the stored record decide IsRecordMatching alone.
    bool StoredTestsDecide() const;
    bool IsRecordMatchingKeyCondition(const TDIZScanSearchCondition& c, const uint8_t* record);
    // One match of a scan: shown in the bitmap when filling.
    void Mark(const TDIZPageItemID& id, const uint8_t* record, const TDIZKeyPath* cursorIndexPosition);
    bool RunScan(TDIZPageItemID& found);
    // With a budget (>= 0) the walk stops after that many records read
    // without a match (exhausted).
    bool ScanWithoutIndex(TDIZPageItemID& found, int64_t budget = -1, int64_t* reads = nullptr,
                          bool* exhausted = nullptr);
    // A search of a view in the order of the cursor's index whose scan
    // runs along another index may walk the cursor's index instead.
    bool LazyWalkAllowed();
    // Whether a step's walk along the cursor's index may read the matches
    // after the one it found ahead (ReadMatchesAhead): a step asked for it,
    // and the view's filters answer for a record alone, as they would when
    // the step reaches it (no record callback, no subquery, no clock).
    bool MatchesAheadWanted() const;
    // A step's walk along a range of the cursor's index or over the stored
    // records in physical order keeps the search's hold for its first
    // records (a bounded number), the matches it reads ahead and the read
    // of the record it found; past them without a match, it lets the hold
    // go and locks for its reads as they come.
    bool StepScanKeepsHold() const;
    bool HoldsSearch() const { return SearchHold && SearchHold->Held(); }
    // Within the walk's hold of the shared lock, the cursor's index
    // position cache standing on the match just found: reads on from it
    // and keeps the matches that follow for the next steps (the cursor's
    // read-ahead), as many as the batch wants, reading a bounded number of
    // records (and no more than the walk's budget).  A filter that fails on
    // a record ends the batch before it: the step that reaches the record
    // tests it again and reports the failure.
    void ReadMatchesAhead(const TDIZPageItemID& match, int64_t budget, int64_t* reads);
    // The same within a hold of the shared lock after a match of a walk
    // along the chosen range of the cursor's index (info stands on the
    // match) and of a walk over the stored records in physical order, from
    // a step's second match on: a step from an end often wants its first
    // match alone (a subquery's EXISTS, a lookup).
    void ReadRangeMatchesAhead(TDIZBTreeRecordIndex& index, const TDIZScanSearchCondition* start,
                               const TDIZScanSearchCondition* end, TDIZBTreeSearchInfo& info,
                               const TDIZPageItemID& match);
    void ReadStoredMatchesAhead(const TDIZPageItemID& match);
    // A batch of matches begins: the table's stamp and clock for it and the
    // number of matches it wants (false: the table has no state to read
    // ahead by).  Each match is kept by KeepMatchAhead (true while the batch
    // wants more); the batch ends by noting what it was read for.
    // A batch after a step's first match starts small (small: its walk
    // reads the first matches of each step from an end, as a subquery or a
    // lookup does, which often wants no more) and grows while its matches
    // are used.
    bool BeginMatchesAhead(uint64_t& stamp, uint64_t& now, bool small = false);
    bool KeepMatchAhead(const uint8_t* record, const TDIZPageItemID& id);
    void EndMatchesAhead(const TDIZPageItemID& match, uint64_t stamp, uint64_t now);
    // The cursor stands on the last match its batch of matches served.
    bool OnServedMatch() const;
    // Within a hold: a walk on from the record from (the cursor's) may start
    // after the records its batch of matches read past its last match,
    // every one of them served (the batch still holds for the view and the
    // table, so they are still no matches).
    bool MayPassReadPast(const TDIZPageItemID& from);
    // A scan in physical order over the stored records, tested where they
    // are stored; false in found's place when the table stores none.
    bool ScanStoredRecords(TDIZPageItemID& found, bool& supported);
    bool ScanIndexInCursorOrder(TDIZPageItemID& found);
    bool ScanIndexInPhysicalOrder(TDIZPageItemID& found);
    // The records of the chosen index range handed to the visitor in the
    // physical order the steps over the view's bitmap give them; false,
    // with nothing handed on, where the table's shared lock cannot be had.
    bool VisitIndexRange(const TDIZViewRecordVisitor& visit);
    bool ScanIndexInOtherOrder(TDIZPageItemID& found);
    bool FindRecordInBitmap(TDIZPageItemID& found);

    TDIZTableData& T;
    TDIZCursor& C;
    int32_t Session;
    ScratchRecord Scratch;
    // The records read ahead after a match are tested here.
    ScratchRecord BatchScratch;
    // The conditions of this search: its own, or those of the cursor's plan.
    TDIZScanSearchConditionArray OwnConditions;
    TDIZScanSearchConditionArray* Conditions = &OwnConditions;
    TDIZSearchPlan* Plan = nullptr;
    TDIZSearchPlanBase* CheckedPlan = nullptr;
    double RangeRecords = 0;
    int32_t KeyConditionCount = 0;
    int32_t Start = -1, End = -1;
    int64_t TableRecordCount = 0;
    bool FillBitmap = false, GoForward = true, Restart = true;
    TDIZViewRecordBitmap* LBitmap = nullptr;
    // The chosen conditions are tested on the records too (a walk that
    // does not follow their range).
    bool CheckChosen = false;
    PlannedSearch* Planned = nullptr;
    RecordChecks OwnChecks;
    RecordChecks* Checks = &OwnChecks;
    // A walk over the whole view hands its records here instead of marking
    // them in a bitmap.
    const TDIZViewRecordVisitor* Visitor = nullptr;
    // The search's hold of the shared lock, while it lasts (see Find).
    TReadHold* SearchHold = nullptr;

public:
    // A held hold of the step that asked, which the next Find takes over
    // instead of taking one of its own.
    TReadHold* HandedHold = nullptr;
    // A step's search may read the matches after the one it finds into
    // the cursor's read-ahead (null: it reads none).
    TDIZStepReadAhead* MatchesAhead = nullptr;

private:
    void EndSearchHold()
    {
        if (SearchHold)
            SearchHold->Release();
        SearchHold = nullptr;
    }
    // ChooseScanConditions chose by the conditions' shape alone.
    bool ChoseByShape = false;
    // IsStoredRecordMatching's visitor, made at its first record, and what
    // it is told and tells for each record.
    TDIZStoredRecordVisitor StoredVisitor;
    bool VisitDecides = false, VisitAccepted = false;
    // The last match ReadMatchesAhead kept (when MatchesRead).
    bool MatchesRead = false;
    TDIZPageItemID LastMatchRead {};
    // The batch being read: the matches it wants and the bytes of a record
    // the read gives (the cursor's current record keeps the rest).
    size_t AheadCount = 0;
    size_t AheadRecordBytes = 0;

public:
    // The record a search found stands in Scratch as its last read gave
    // it (in the cursor's layout), so the caller need not read it again.
    bool FoundInScratch = false;
    const uint8_t* FoundRecord() { return Scratch.data(); }
};

bool TableSearch::Find(TDIZScanExpression* expression, bool fillBitmap, TDIZViewRecordBitmap* bitmap,
                       TDIZPageItemID& found, bool goForward, bool restart, const TDIZScanSearchCondition* keyCondition)
{
    FillBitmap = fillBitmap;
    GoForward = goForward;
    Restart = restart;
    LBitmap = bitmap;
    if (keyCondition && keyCondition->IndexID == -1)
        RaiseDIZ(ec::FindNoActiveIndex,
                 "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
    // Filters that contradict each other are known from the plan: the
    // table is not touched.  A bitmap that was complete for the view needs
    // no plan: it answers while it holds for the table's state, and a
    // search planned again finds the contradiction.
    const bool bitmapMayAnswer = bitmap && !fillBitmap && bitmap->Active();
    if (!bitmapMayAnswer && !expression && !keyCondition && KnownContradiction()) {
        ReportScan(TDIZScanKind::Contradiction);
        if (fillBitmap && bitmap)
            bitmap->SetActive(true);
        return false;
    }
    // The table's count (in multi-user use its state is loaded with it)
    // holds for the whole search.  The count, the plan and the first
    // records of a walk along the cursor's index share one hold of the
    // shared lock; a scan of another kind lets it go first and locks for
    // its reads as they come.
    // A hold the step handed over is the search's own from here on.
    std::optional<TReadHold> ownHold;
    SearchHold = HandedHold && HandedHold->Held() ? HandedHold : &ownHold.emplace(T, *C.Session());
    HandedHold = nullptr;
    auto forget = rtl::ScopeExit([this] { SearchHold = nullptr; });
    TableRecordCount = T.GetRecordCount(Session);
    if (TableRecordCount <= 0)
        return false;
    // A fill starts from a bitmap its caller has just reset.
    if (bitmap && !fillBitmap && bitmap->Stale(C))
        ResetBitmap(bitmap, C.IndexID() != -1);
    if (bitmap && bitmap->Active()) {
        ReportScan(TDIZScanKind::Bitmap);
        EndSearchHold();
        return FindRecordInBitmap(found);
    }
    const uint32_t kind = (goForward ? KindForward : 0) | (restart ? KindRestart : 0);
    if (!PlanSearch(kind | (fillBitmap ? KindFill : 0), expression, keyCondition,
                    [&] { ChooseScanConditions(goForward); })) {
        ReportScan(TDIZScanKind::Contradiction);
        if (fillBitmap && bitmap)
            bitmap->SetActive(true);
        return false;
    }
    ReportKeyConditions();
    if (LazyWalkAllowed()) {
        // The first matches in the order of the cursor's index are found by
        // walking it and testing each record, the view's whole filter
        // included; past a budget of as many reads as the range was
        // estimated to hold, its matches are placed as below.
        Plan->LazyWalk = false;
        const int64_t budget = int64_t(RangeRecords) - Plan->LazyReads;
        PlanSearch(kind | KindLazy, nullptr, nullptr, [&] { Start = End = -1; });
        int64_t reads = 0;
        bool exhausted = false;
        const bool result = WithChosenConditions([&] {
            ReportScan(TDIZScanKind::WithoutIndex);
            return ScanWithoutIndex(found, budget, &reads, &exhausted);
        });
        Plan->LazyReads += reads;
        if (!exhausted) {
            Plan->LazyWalk = result;
            // The walk goes on after the last match it read ahead.
            Plan->LazyFound = result && MatchesRead ? LastMatchRead : found;
            return result;
        }
        PlanSearch(kind, nullptr, nullptr, [&] { ChooseScanConditions(goForward); });
    }
    if (Plan)
        Plan->LazyWalk = false;
    if (!StepScanKeepsHold())
        EndSearchHold();
    const bool result = WithChosenConditions([&] { return RunScan(found); });
    if (fillBitmap && bitmap && !bitmap->IndexRangeExceeded())
        bitmap->SetActive(true);
    // A bitmap completed by this search shows one record per distinct key.
    if (bitmap && bitmap->Active() && C.IsDistinctApplied() && C.IndexID() != -1)
        Index(C.IndexID())->ApplyDistinctToRecordBitmap(Session, bitmap, C.FDistinctFieldCount);
    return result;
}

bool TableSearch::CountWithoutRecords(int64_t& count)
{
    count = 0;
    if (C.FilterRecord || C.IsDistinctApplied())
        return false;
    if (KnownContradiction()) {
        ReportScan(TDIZScanKind::Contradiction);
        return true;
    }
    // The cursor's own index must still be there, as for any search.
    if (C.IndexID() != -1)
        Index(C.IndexID());
    FillBitmap = true;
    GoForward = Restart = true;
    LBitmap = nullptr;
    TableRecordCount = T.GetRecordCount(Session);
    if (TableRecordCount <= 0)
        return true;
    const bool planned = PlanSearch(KindCount, nullptr, nullptr, [&] {
        // The key conditions of one index make one range: counting its
        // leaves costs less than any scan, so no estimate is needed.
        std::vector<int32_t> keys;
        for (int32_t i = 0; i < Conditions->Count(); ++i)
            if (IsKeyCondition(*Conditions->Items(i)))
                keys.push_back(i);
        Start = End = -1;
        if (keys.size() == 1) {
            Start = keys[0];
        } else if (keys.size() == 2 && Conditions->Items(keys[0])->IndexID == Conditions->Items(keys[1])->IndexID) {
            const int lowerFirst =
                TDIZBTreeRecordIndex::CompareConditions(*Conditions->Items(keys[0]), *Conditions->Items(keys[1]));
            const int upperFirst =
                TDIZBTreeRecordIndex::CompareConditions(*Conditions->Items(keys[1]), *Conditions->Items(keys[0]));
            if (lowerFirst * upperFirst < 0) {
                Start = lowerFirst < 0 ? keys[0] : keys[1];
                End = lowerFirst < 0 ? keys[1] : keys[0];
            }
        }
        if (Start == -1)
            ChooseScanConditions(true);
    });
    if (!planned) {
        ReportScan(TDIZScanKind::Contradiction);
        return true;
    }
    ReportKeyConditions();
    if (Start == -1)
        return false;
    return WithChosenConditions([&] {
        if (Checks->CheckOnRecord)
            return false;
        const TDIZScanSearchCondition* start = Conditions->Items(Start);
        ReportScan(TDIZScanKind::IndexCount);
        count = Index(start->IndexID)->CountRange(Session, *start, End == -1 ? nullptr : Conditions->Items(End));
        return true;
    });
}

bool TableSearch::LocateByKeyEntry(TDIZScanExpression* expression, TDIZPageItemID& found, bool& handled)
{
    handled = false;
    if (C.IsDistinctApplied())
        return false;
    auto* e = dynamic_cast<TDIZExpression*>(expression);
    auto* cmp = e ? dynamic_cast<TDIZExprNodeComparison*>(e->Root()) : nullptr;
    if (!cmp || cmp->Operator != TDIZDataOperator::doEQ || cmp->FPartialKey ||
        cmp->FQuantifier != TDIZQuantifier::qUNDEFINED)
        return false;
    TDIZExprNodeField* field = nullptr;
    TDIZExprNode* constant = nullptr;
    cmp->GetFieldAndConstNodes(field, constant);
    // A null key may stand in a unique index more than once.
    if (!field || !constant || field->FGetFromParent || constant->GetDataValue().IsNull())
        return false;
    // The table's count loads its state (and index definitions) in
    // multi-user use, as for any search.
    TableRecordCount = T.GetRecordCount(Session);
    // The cursor's own index must still be there, as for any search.
    if (C.IndexID() != -1)
        Index(C.IndexID());
    const TDIZIndexDefs& defs = T.IndexManager()->IndexDefs();
    const TDIZIndexDef* chosen = nullptr;
    for (int32_t i = 0; i < defs.Count(); ++i) {
        const TDIZIndexDef& def = *defs.GetIndexDef(i);
        if (def.ColumnCount() != 1 || !rtl::SameText(def.GetColumn(0).FieldName, field->FFieldName) ||
            !cmp->CanUseIndex(0, scNone, def, Session))
            continue;
        if (def.Unique() || def.Primary()) {
            chosen = &def;
            break;
        }
        // Entries of one key stand in the order of their records: the
        // first one of the view is the first in physical order and in the
        // index's own order.
        if (!chosen && (C.IndexID() == -1 || C.IndexID() == def.ObjectID()))
            chosen = &def;
    }
    if (!chosen)
        return false;
    // The key as the comparison would make it for the index (written here
    // rather than through AddAsIndexScanCondition, which makes a condition
    // array holding a copy of a key buffer of its own: two allocations and
    // a copy for each Locate, where one buffer does).
    std::vector<uint8_t> keyRecord(size_t(C.FRecordBufferSize), 0);
    TDIZScanSearchCondition keyCondition(true);
    keyCondition.Condition = scEqual;
    keyCondition.KeyRecordBuffer = keyRecord.data();
    keyCondition.KeyRecordBufferSize = C.FRecordBufferSize;
    keyCondition.IndexID = chosen->ObjectID();
    keyCondition.CreatedFromExpression = true;
    cmp->AddKeyValueToScanCondition(constant->GetDataValue(), &C, field->FFieldNo, keyCondition, e);
    const TDIZScanSearchCondition* key = &keyCondition;
    handled = true;
    if (TableRecordCount <= 0)
        return false;
    if (TDIZSearchObserver* o = GSearchObserver.load(std::memory_order_relaxed))
        o->KeyConditionsChosen(1, scEqual);
    ReportScan(C.IndexID() == -1                   ? TDIZScanKind::IndexInPhysicalOrder
               : C.IndexID() == chosen->ObjectID() ? TDIZScanKind::IndexInCursorOrder
                                                   : TDIZScanKind::IndexInOtherOrder);
    TDIZBTreeRecordIndex* index = Index(chosen->ObjectID());
    TDIZPageItemID id;
    if (!C.IsViewRestricted()) {
        // The key's first entry is the answer.
        if (!index->FindFirstRecord(Session, *key, id))
            return false;
        found = id;
        return true;
    }
    // The view's filters read the scratch record while they test it and the
    // cursor's own record again afterwards.
    auto rebind = rtl::ScopeExit([&] {
        for (TDIZScanExpression* f : {static_cast<TDIZScanExpression*>(C.FFilterExpression.get()),
                                      static_cast<TDIZScanExpression*>(C.FSQLFilterExpression)})
            if (f && !f->IsEmpty())
                f->AssignCursorBuffer(C.FCurrentRecordBuffer, false);
    });
    TDIZBTreeSearchInfo info;
    for (bool first = true;; first = false) {
        if (!index->FindRecord(Session, first, true, key, nullptr, Scratch.data(), id, &info, TableState()))
            return false;
        if (!ReadByID(id, Scratch.data()))
            continue;  // gone since the entry was read
        if (T.IsRecordInRange(C, Scratch.data()) && ExpressionAccepts(C.FFilterExpression.get(), Scratch.data()) &&
            ExpressionAccepts(C.FSQLFilterExpression, Scratch.data()) && CallbackAccepts(C, Scratch.data(), id)) {
            found = id;
            return true;
        }
    }
}

TDIZSearchPlan* TableSearch::CursorPlan(TDIZScanExpression* expression, const TDIZScanSearchCondition* keyCondition)
{
    if (expression || keyCondition || C.IsDistinctApplied())
        return nullptr;
    // Checked once per search: nothing a search does changes the view.
    if (CheckedPlan && CheckedPlan == C.SearchPlan())
        return static_cast<TDIZSearchPlan*>(CheckedPlan);
    const TDIZViewStamp view = TDIZViewStamp::Of(C);
    const uint64_t indexSet = IndexSetOf(T);
    auto* plan = dynamic_cast<TDIZSearchPlan*>(C.SearchPlan());
    if (plan && plan->View == view && plan->RecordBufferSize == C.FRecordBufferSize && plan->IndexSet == indexSet &&
        SameRangeKeyBytes(plan->RangeStartKey, C.FRangeStartBuffer, C.FKeyBufferSize) &&
        SameRangeKeyBytes(plan->RangeEndKey, C.FRangeEndBuffer, C.FKeyBufferSize)) {
        bool kept = true;
        if (plan->ValuesChanged) {
            try {
                kept = plan->Rebind(T.IndexManager()->IndexDefs());
            } catch (...) {  // not a guard: a half-made plan must not stay
                CheckedPlan = nullptr;
                C.DropSearchPlan();
                throw;
            }
            plan->ValuesChanged = false;
        }
        if (kept) {
            CheckedPlan = plan;
            return plan;
        }
    }
    auto fresh = std::make_unique<TDIZSearchPlan>();
    fresh->View = view;
    fresh->RecordBufferSize = C.FRecordBufferSize;
    fresh->IndexSet = indexSet;
    fresh->RangeStartKey = RangeKeyBytes(C.FRangeStartBuffer, C.FKeyBufferSize);
    fresh->RangeEndKey = RangeKeyBytes(C.FRangeEndBuffer, C.FKeyBufferSize);
    plan = fresh.get();
    C.SetSearchPlan(std::move(fresh));
    CheckedPlan = plan;
    return plan;
}

template <typename Choose>
bool TableSearch::PlanSearch(uint32_t kind, TDIZScanExpression* expression, const TDIZScanSearchCondition* keyCondition,
                             Choose choose)
{
    TDIZSearchPlan* plan = CursorPlan(expression, keyCondition);
    Plan = plan;
    const int32_t tableState = TableState();
    PlannedSearch* previous = nullptr;
    if (plan) {
        if (plan->Contradiction)
            return false;
        for (const std::unique_ptr<PlannedSearch>& planned : plan->Searches) {
            if (planned->Kind != kind)
                continue;
            if (planned->TableState == tableState && planned->Generation != plan->Generation &&
                planned->KeysFollowValues) {
                if (plan->MadeFromNull()) {
                    plan->Contradiction = true;
                    return false;
                }
                if (CopyKeysInPlace(*plan, *planned)) {
                    planned->Generation = plan->Generation;
                    planned->Checks.NullsPrepared = false;
                }
            }
            if (planned->TableState == tableState && planned->Generation == plan->Generation) {
                Conditions = &planned->Conditions;
                Start = planned->Start;
                End = planned->End;
                KeyConditionCount = planned->KeyConditions;
                RangeRecords = planned->RangeRecords;
                Planned = planned.get();
                return true;
            }
            previous = planned.get();
        }
    }
    Conditions = &OwnConditions;
    Planned = nullptr;
    RangeRecords = 0;
    TDIZScanSearchConditionArray collected;
    if (plan) {
        if (!plan->HasCollected)
            CollectForPlan(*plan);
    } else {
        CollectScanConditions(collected, GoForward, expression, keyCondition);
        collected.CreateIndexScanConditionsFromExpressions(&T.IndexManager()->IndexDefs(), Session);
    }
    const TDIZScanSearchConditionArray& source = plan ? plan->Collected : collected;
    const bool madeFromNull = plan ? plan->MadeFromNull() : MadeFromComparisonWithNull(source);
    if (madeFromNull || !MergeConditions(source, OwnConditions)) {
        if (plan)
            plan->Contradiction = true;
        return false;
    }
    ChoseByShape = false;
    choose();
    const bool keysFollowValues = ChoseByShape && OneKeyConditionPerIndex(source);
    KeyConditionCount = 0;
    for (int32_t i = 0; i < Conditions->Count(); ++i)
        KeyConditionCount += IsKeyCondition(*Conditions->Items(i)) ? 1 : 0;
    Conditions->RemoveUnusedConditionsCreatedFromExpressions(Start, End);
    if (!plan)
        return true;
    // The record tests of the same shape of conditions stay (the null
    // fields follow the keys); anything else is planned anew.
    PlannedSearch* planned = previous;
    if (!planned) {
        plan->Searches.push_back(std::make_unique<PlannedSearch>());
        planned = plan->Searches.back().get();
    } else if (SameShape(*planned, OwnConditions, Start, End)) {
        planned->Checks.NullsPrepared = false;
    } else {
        planned->Checks = RecordChecks();
    }
    planned->Kind = kind;
    planned->TableState = tableState;
    planned->Generation = plan->Generation;
    planned->Conditions = std::move(OwnConditions);
    planned->Start = Start;
    planned->End = End;
    planned->KeyConditions = KeyConditionCount;
    planned->RangeRecords = RangeRecords;
    planned->KeysFollowValues = keysFollowValues;
    Conditions = &planned->Conditions;
    Planned = planned;
    return true;
}

bool TableSearch::CopyKeysInPlace(const TDIZSearchPlan& plan, PlannedSearch& planned)
{
    for (int32_t k = 0; k < planned.Conditions.Count(); ++k) {
        TDIZScanSearchCondition& c = *planned.Conditions.Items(k);
        if (!IsKeyCondition(c))
            continue;
        const TDIZScanSearchCondition* source = nullptr;
        for (int32_t i = 0; i < plan.Collected.Count() && !source; ++i) {
            const TDIZScanSearchCondition* s = plan.Collected.Items(i);
            if (IsKeyCondition(*s) && s->IndexID == c.IndexID)
                source = s;
        }
        if (!source || source->Condition != c.Condition || source->PartialCompare != c.PartialCompare ||
            source->CreatedFromExpression != c.CreatedFromExpression || !source->KeyRecordBuffer ||
            !c.KeyRecordBuffer || source->KeyRecordBufferSize != c.KeyRecordBufferSize)
            return false;
        std::memcpy(c.KeyRecordBuffer, source->KeyRecordBuffer, size_t(c.KeyRecordBufferSize));
        c.KeyFieldCount = source->KeyFieldCount;
    }
    return true;
}

void TableSearch::CollectForPlan(TDIZSearchPlan& plan)
{
    plan.Collected = TDIZScanSearchConditionArray();
    plan.HasCollected = false;
    CollectScanConditions(plan.Collected, GoForward, nullptr, nullptr);
    // The keys as they stand before the filters' nodes extend them.
    plan.CollectedKeyOrigins.clear();
    plan.CollectedKeyOriginCounts.clear();
    for (int32_t i = 0; i < plan.Collected.Count(); ++i) {
        const TDIZScanSearchCondition& c = *plan.Collected.Items(i);
        plan.CollectedKeyOrigins.push_back(c.Expression ? std::vector<uint8_t>()
                                                        : RangeKeyBytes(c.KeyRecordBuffer, c.KeyRecordBufferSize));
        plan.CollectedKeyOriginCounts.push_back(c.KeyFieldCount);
    }
    plan.Collected.CreateIndexScanConditionsFromExpressions(&T.IndexManager()->IndexDefs(), Session);
    // Made from the filters: their keys start from zeros.
    plan.CollectedKeyOrigins.resize(size_t(plan.Collected.Count()));
    plan.CollectedKeyOriginCounts.resize(size_t(plan.Collected.Count()), 0);
    plan.ValueUse = ValueDependentIndexUse(plan.Collected);
    plan.ThreeValuedOperands = ThreeValuedComparisonOperands(plan.Collected);
    plan.HasCollected = true;
}

void TableSearch::CollectScanConditions(TDIZScanSearchConditionArray& into, bool goForward,
                                        TDIZScanExpression* expression, const TDIZScanSearchCondition* keyCondition)
{
    if (keyCondition)
        into.AddCondition(*keyCondition);
    for (TDIZScanExpression* e : {expression, static_cast<TDIZScanExpression*>(C.FFilterExpression.get()),
                                  static_cast<TDIZScanExpression*>(C.FSQLFilterExpression)})
        if (e)
            into.AddExpression(e);
    auto add = [&](uint8_t* key, int32_t size, int32_t count, TDIZSearchCondition condition) {
        TDIZScanSearchCondition c(true);
        c.Condition = condition;
        c.KeyRecordBuffer = key;
        c.KeyRecordBufferSize = size;
        c.KeyFieldCount = count;
        c.IndexID = C.IndexID();
        into.AddCondition(c);
    };
    if (C.FRangeStartBuffer)
        add(C.FRangeStartBuffer, C.FKeyBufferSize, C.FRangeStartKeyFieldCount,
            C.FRangeStartExclusive ? scGreater : scGreaterEqual);
    if (C.FRangeEndBuffer)
        add(C.FRangeEndBuffer, C.FKeyBufferSize, C.FRangeEndKeyFieldCount,
            C.FRangeEndExclusive ? scLower : scLowerEqual);
    if (C.FDistinctRecordBuffer && !C.FirstPosition && !C.LastPosition)
        add(C.FDistinctRecordBuffer, C.FRecordBufferSize, C.FDistinctFieldCount, goForward ? scGreater : scLower);
}

bool TableSearch::MergeConditions(const TDIZScanSearchConditionArray& from, TDIZScanSearchConditionArray& to)
{
    using enum TDIZMergeOutcome;
    enum class Step { Merged, Kept, Contradiction };
    // Merges c2 into c1 where the table allows it.
    auto merge = [&](TDIZScanSearchCondition& c1, const TDIZScanSearchCondition& c2) {
        if (!MayMergeConditions(c1, c2))
            return Step::Kept;
        const int32_t minCount = std::min(c1.KeyFieldCount, c2.KeyFieldCount);
        const int r = Index(c1.IndexID)->CompareRecordBuffersByIndex(c1.KeyRecordBuffer, c2.KeyRecordBuffer, minCount);
        const int sign = r < 0 ? -1 : r > 0 ? 1 : 0;
        const bool c1Longer = c1.KeyFieldCount >= c2.KeyFieldCount;
        const bool c1Shorter = c1.KeyFieldCount <= c2.KeyFieldCount;
        switch (MergeTwoConditionsOutcome(c1.Condition, c1.KeyFieldCount, c2.Condition, c2.KeyFieldCount, sign)) {
        case Contradiction:
            return Step::Contradiction;
        case KeepFirst:
            return Step::Merged;
        case TakeSecond:
            c1.Assign(c2);
            return Step::Merged;
        case TakeShorter:
            if (!c1Shorter)
                c1.Assign(c2);
            return Step::Merged;
        case TakeLonger:
            if (!c1Longer)
                c1.Assign(c2);
            return Step::Merged;
        case TakeLongerAsEqual:
            if (!c1Longer)
                c1.Assign(c2);
            c1.Condition = scEqual;
            return Step::Merged;
        case KeepBoth:
            break;
        }
        return Step::Kept;
    };
    std::vector<int32_t> indexes;
    for (int32_t i = 0; i < from.Count(); ++i) {
        const TDIZScanSearchCondition& c = *from.Items(i);
        if (IsKeyCondition(c) && std::find(indexes.begin(), indexes.end(), c.IndexID) == indexes.end())
            indexes.push_back(c.IndexID);
    }
    TDIZScanSearchConditionArray merged;
    for (int32_t indexID : indexes) {
        std::vector<TDIZScanSearchCondition*> result;  // of this index, in merged
        for (int32_t i = 0; i < from.Count(); ++i) {
            const TDIZScanSearchCondition& c2 = *from.Items(i);
            if (!IsKeyCondition(c2) || c2.IndexID != indexID)
                continue;
            bool absorbed = false;
            for (TDIZScanSearchCondition* c1 : result) {
                const Step step = merge(*c1, c2);
                if (step == Step::Contradiction)
                    return false;
                if (step == Step::Merged) {
                    absorbed = true;
                    break;
                }
            }
            if (!absorbed)
                result.push_back(merged.AddCondition(c2));
        }
    }
    // A condition that took another's place may now merge with one it was
    // kept beside before (a range's bound and a filter's equality): merged
    // again until nothing changes; each merge takes one condition away.
    for (bool changed = true; changed;) {
        changed = false;
        for (int32_t i = 0; i < merged.Count() && !changed; ++i)
            for (int32_t j = i + 1; j < merged.Count() && !changed; ++j) {
                TDIZScanSearchCondition& a = *merged.Items(i);
                const TDIZScanSearchCondition& b = *merged.Items(j);
                if (a.IndexID != b.IndexID)
                    continue;
                const Step step = merge(a, b);
                if (step == Step::Contradiction)
                    return false;
                if (step == Step::Merged) {
                    merged.Delete(j);
                    changed = true;
                }
            }
    }
    // One of each of equal conditions.
    for (int32_t i = 0; i < merged.Count(); ++i)
        for (int32_t j = merged.Count() - 1; j > i; --j) {
            const TDIZScanSearchCondition& a = *merged.Items(i);
            const TDIZScanSearchCondition& b = *merged.Items(j);
            if (a.IndexID == b.IndexID && a.Condition == b.Condition && a.KeyFieldCount == b.KeyFieldCount &&
                a.PartialCompare == b.PartialCompare &&
                Index(a.IndexID)->CompareRecordBuffersByIndex(a.KeyRecordBuffer, b.KeyRecordBuffer, a.KeyFieldCount) ==
                    0)
                merged.Delete(j);
        }
    for (int32_t i = 0; i < from.Count(); ++i)
        if (!IsKeyCondition(*from.Items(i)))
            merged.AddCondition(*from.Items(i));
    to = std::move(merged);
    return true;
}

void TableSearch::ChooseScanConditions(bool goForward)
{
    Start = End = -1;
    const int32_t count = Conditions->Count();
    // An equality on a unique one-column index is taken without costing;
    // so is one on any one-column index when a search in physical order
    // stops at its first match (the nearest record is its key's first
    // entry, reached by one descent of the tree).
    const bool firstMatchOfKey = !FillBitmap && C.IndexID() == -1 && (goForward || Restart);
    for (int32_t i = 0; i < count; ++i) {
        const TDIZScanSearchCondition& c = *Conditions->Items(i);
        if (!IsKeyCondition(c) || c.Condition != scEqual)
            continue;
        const TDIZIndexDef& def = Index(c.IndexID)->IndexDef();
        if (def.ColumnCount() != 1)
            continue;
        bool uniqueLike = def.Unique() || def.Primary() || (firstMatchOfKey && !c.PartialCompare);
        if (!uniqueLike) {
            const TDIZFieldDef* field = T.FieldManager()->FieldDefs().GetFieldDefByName(def.GetColumn(0).FieldName);
            uniqueLike = field && IsAutoincAdvancedFieldType(field->AdvancedFieldType());
        }
        if (uniqueLike) {
            Start = i;
            ChoseByShape = true;
            return;
        }
    }
    int32_t keyCount = 0, onlyKey = -1;
    for (int32_t i = 0; i < count; ++i)
        if (IsKeyCondition(*Conditions->Items(i))) {
            ++keyCount;
            onlyKey = i;
        }
    if (keyCount == 1 && Conditions->Items(onlyKey)->IndexID == C.IndexID()) {
        Start = onlyKey;
        ChoseByShape = true;
        return;
    }
    // The cheapest range, or none.
    double best = double(TableRecordCount), bestRecords = 0;
    int32_t bestStart = -1, bestEnd = -1;
    for (int32_t i = 0; i < count; ++i) {
        const TDIZScanSearchCondition& c = *Conditions->Items(i);
        if (!IsKeyCondition(c))
            continue;
        // A range of an index: its lower and its upper bound.
        int32_t j = -1;
        if (i + 1 < count && IsKeyCondition(*Conditions->Items(i + 1)) &&
            Conditions->Items(i + 1)->IndexID == c.IndexID &&
            TDIZBTreeRecordIndex::CompareConditions(c, *Conditions->Items(i + 1)) *
                    TDIZBTreeRecordIndex::CompareConditions(*Conditions->Items(i + 1), c) <
                0)
            j = i + 1;
        double records = 0;
        const double cost = EstimateConditionCost(i, j == -1 ? i : j, records);
        if (cost < best) {
            best = cost;
            bestRecords = records;
            bestStart = i;
            bestEnd = j;
        }
        if (j != -1)
            ++i;
    }
    if (bestStart == -1)
        return;
    Start = bestStart;
    End = bestEnd;
    RangeRecords = bestRecords;
    if (T.PageManager() && T.PageManager()->PageDataSize() != 0 && EstimateFullScanCost() < best) {
        Start = End = -1;
        return;
    }
    if (End != -1) {
        const int lowerFirst =
            TDIZBTreeRecordIndex::CompareConditions(*Conditions->Items(Start), *Conditions->Items(End));
        // Going forward the lower bound starts the scan, going backward the upper one.
        if ((goForward && lowerFirst > 0) || (!goForward && lowerFirst < 0))
            std::swap(Start, End);
    }
}

double TableSearch::EstimateConditionCost(int32_t i, int32_t j, double& records)
{
    const TDIZScanSearchCondition& ci = *Conditions->Items(i);
    TDIZBTreeRecordIndex* index = Index(ci.IndexID);
    const double n = double(EstimateRange(*index, ci, *Conditions->Items(j)));
    records = n;
    const double pageSize = T.PageManager() ? std::max<int32_t>(1, T.PageManager()->PageDataSize()) : 4096;
    const double entry = double(index->KeyRef().ShortKeySize() + 6);
    double cost = n * entry / pageSize;
    bool checks = static_cast<bool>(C.FilterRecord);
    for (int32_t k = 0; k < Conditions->Count() && !checks; ++k) {
        if (k == i || k == j)
            continue;
        const TDIZScanSearchCondition& c = *Conditions->Items(k);
        if (IsKeyCondition(c))
            checks = !c.CreatedFromExpression;
        else if (TDIZScanExpression* e = c.Expression)
            checks = !e->IsEmpty();
    }
    const bool otherIndex = C.IndexID() != -1 && C.IndexID() != ci.IndexID;
    if (checks || otherIndex)
        cost += double(T.FieldManager()->DiskRecordBufferSize()) / pageSize * n;
    if (otherIndex)
        cost += n * entry / pageSize;
    return cost;
}

std::vector<uint8_t> TableSearch::RangeKey(TDIZBTreeRecordIndex& index, const TDIZScanSearchCondition& a,
                                           const TDIZScanSearchCondition& b)
{
    // The bounds in the estimate's order: the lower one first.
    const TDIZScanSearchCondition& lower = TDIZBTreeRecordIndex::CompareConditions(a, b) < 0 ? a : b;
    const TDIZScanSearchCondition& upper = &lower == &a ? b : a;
    std::vector<uint8_t> key;
    size_t size = sizeof(int32_t) + 1;
    for (const TDIZScanSearchCondition* c : {&lower, &upper})
        size += 3 * sizeof(int32_t) + (c->KeyRecordBuffer ? size_t(std::max(c->KeyRecordBufferSize, 0)) : 0);
    key.reserve(size);
    auto put = [&key](const void* bytes, size_t size) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        key.insert(key.end(), p, p + size);
    };
    const int32_t indexID = index.IndexDef().ObjectID();
    put(&indexID, sizeof indexID);
    const uint8_t one = &a == &b ? 1 : 0;
    put(&one, 1);
    for (const TDIZScanSearchCondition* c : {&lower, &upper}) {
        const int32_t shape[3] = {int32_t(c->Condition), c->KeyFieldCount,
                                  c->KeyRecordBuffer ? c->KeyRecordBufferSize : -1};
        put(shape, sizeof shape);
        if (c->KeyRecordBuffer && c->KeyRecordBufferSize > 0)
            put(c->KeyRecordBuffer, size_t(c->KeyRecordBufferSize));
    }
    return key;
}

int64_t TableSearch::EstimateRange(TDIZBTreeRecordIndex& index, const TDIZScanSearchCondition& lower,
                                   const TDIZScanSearchCondition& upper)
{
    if (!Plan)
        return index.GetApproxRangeRecordCount(Session, TableRecordCount, lower, upper);
    const int32_t tableState = TableState();
    if (!EstimatesStand()) {
        Plan->Estimates.clear();
        Plan->EstimatesTableState = tableState;
        Plan->EstimatesTableRecords = TableRecordCount;
        Plan->EstimatesViewGeneration = T.ViewGeneration();
    }
    std::vector<uint8_t> key = RangeKey(index, lower, upper);
    for (const TDIZSearchPlan::RangeEstimate& known : Plan->Estimates)
        if (known.Key == key)
            return known.Records;
    if (Plan->Estimates.size() >= 16)
        Plan->Estimates.erase(Plan->Estimates.begin());
    TDIZSearchPlan::RangeEstimate& made = Plan->Estimates.emplace_back();
    made.Key = std::move(key);
    made.Records = index.GetApproxRangeRecordCount(Session, TableRecordCount, lower, upper, &made.First, &made.Last);
    return made.Records;
}

void TableSearch::SeedFromEstimate(TDIZBTreeRecordIndex& index, const TDIZScanSearchCondition& start,
                                   const TDIZScanSearchCondition* end, TDIZBTreeSearchInfo& info)
{
    // The estimate compares as the scan does only without prefix
    // comparisons, cut key parts (ties of their prefixes can be settled by
    // a record's values) or bounds of different column counts (the
    // estimate compares both by the lower one's).
    if (!Plan || !GoForward || !Restart || !EstimatesStand() || start.PartialCompare ||
        (end && (end->PartialCompare || end->KeyFieldCount != start.KeyFieldCount)))
        return;
    const TDIZRecordKeyRef& keys = index.KeyRef();
    const int32_t compared =
        start.KeyFieldCount > 0 ? std::min(start.KeyFieldCount, keys.PartCount()) : keys.PartCount();
    for (int32_t i = 0; i < compared; ++i)
        if (keys.Part(i).AddedSize != 0)
            return;
    const std::vector<uint8_t> key = RangeKey(index, start, end ? *end : start);
    for (const TDIZSearchPlan::RangeEstimate& known : Plan->Estimates)
        if (known.Key == key) {
            info.KnownState = TableState();
            info.KnownStart = known.First;
            info.KnownEnd = known.Last;
            return;
        }
}

double TableSearch::EstimateFullScanCost()
{
    const double c = double(TableRecordCount);
    const double p = Restart ? 0.0 : double(T.RecordManager()->GetApproximateRecNo(Session, C.CurrentRecordID));
    const double rest = std::max(0.0, c - p);
    if (C.IndexID() != -1)
        return rest;
    const double pageSize = T.PageManager() ? std::max<int32_t>(1, T.PageManager()->PageDataSize()) : 4096;
    return rest * double(T.FieldManager()->DiskRecordBufferSize()) / pageSize;
}

void TableSearch::PrepareRecordChecks()
{
    Checks = Planned ? &Planned->Checks : &OwnChecks;
    if (Checks->Prepared) {
        for (int32_t k = 0; k < Conditions->Count(); ++k)
            if (Checks->ActiveExpressions[size_t(k)])
                Conditions->Items(k)->Expression->AssignCursorBuffer(Scratch.data(), false);
    } else {
        Checks->Prepared = true;
        Checks->NullsPrepared = false;
        bool check = static_cast<bool>(C.FilterRecord);
        for (int32_t k = 0; k < Conditions->Count(); ++k) {
            if (Chosen(k))
                continue;
            const TDIZScanSearchCondition& c = *Conditions->Items(k);
            if (IsKeyCondition(c))
                check = check || !c.CreatedFromExpression;
            else if (TDIZScanExpression* e = c.Expression)
                check = check || !e->IsEmpty();
        }
        Checks->CheckOnRecordBesidesNulls = check;
        // Which expressions test anything, asked once for the whole scan,
        // and what of them can be tested on the stored record.
        Checks->ActiveExpressions.assign(size_t(Conditions->Count()), false);
        Checks->StoredFilters.assign(size_t(Conditions->Count()), TDIZStoredRecordFilter());
        Checks->RecordFilters.assign(size_t(Conditions->Count()), TDIZStoredRecordFilter());
        for (int32_t k = 0; k < Conditions->Count(); ++k)
            if (TDIZScanExpression* e = Conditions->Items(k)->Expression)
                if (!e->IsEmpty()) {
                    Checks->ActiveExpressions[size_t(k)] = true;
                    e->AssignCursorBuffer(Scratch.data(), false);
                    if (auto* expression = dynamic_cast<TDIZExpression*>(e)) {
                        Checks->StoredFilters[size_t(k)].Compile(expression, T.FieldManager()->FieldDefs());
                        Checks->RecordFilters[size_t(k)].Compile(expression, T.FieldManager()->FieldDefs(), true);
                    }
                }
    }
    if (Checks->NullsPrepared)
        return;
    // A filter compares three-valued (a null field matches no comparison),
    // the index orders nulls below every value: a one-sided range, or a
    // null key, can take in records the comparison taken out of the filter
    // would refuse.
    Checks->NonNullFields.clear();
    for (int32_t n : {Start, End}) {
        if (n < 0 || n >= Conditions->Count())
            continue;
        const TDIZScanSearchCondition& c = *Conditions->Items(n);
        if (!c.CreatedFromExpression)
            continue;
        const TDIZIndexDef& def = Index(c.IndexID)->IndexDef();
        const bool oneSided = End == -1 && c.Condition != scEqual;
        for (size_t j = 0; j < c.ParentExpressionNodes.size() && int32_t(j) < def.ColumnCount(); ++j) {
            auto* cmp = dynamic_cast<TDIZExprNodeComparison*>(c.ParentExpressionNodes[j]);
            if (!cmp || !cmp->F3ValueLogic)
                continue;
            const int32_t fieldNo =
                T.FieldManager()->FieldDefs().GetDefNumberByName(def.GetColumn(int32_t(j)).FieldName);
            if (fieldNo < 0)
                continue;
            // A range bounded by two values on both sides leaves the nulls
            // out; a null bound (a two-valued part of another filter)
            // takes them in.
            const TDIZScanSearchCondition* other = End == -1 ? nullptr : Conditions->Items(n == Start ? End : Start);
            const bool otherNull = other && other->KeyRecordBuffer && other->KeyFieldCount > int32_t(j) &&
                                   IsRecordFieldNull(other->KeyRecordBuffer, fieldNo);
            if (oneSided || otherNull || IsRecordFieldNull(c.KeyRecordBuffer, fieldNo))
                Checks->NonNullFields.push_back(fieldNo);
        }
    }
    Checks->CheckOnRecord = Checks->CheckOnRecordBesidesNulls || !Checks->NonNullFields.empty();
    Checks->NullsPrepared = true;
}

bool TableSearch::AcceptsStored(const uint8_t* stored) const
{
    // The null flags stand where a record buffer has them.
    for (int32_t field : Checks->NonNullFields)
        if (IsRecordFieldNull(stored, field))
            return false;
    for (const TDIZStoredRecordFilter& filter : Checks->StoredFilters)
        if (!filter.Accepts(stored))
            return false;
    return true;
}

bool TableSearch::StoredTestsDecide() const
{
    if (C.FilterRecord)
        return false;
    for (int32_t k = 0; k < Conditions->Count(); ++k) {
        if (IsKeyCondition(*Conditions->Items(k))) {
            if (!Chosen(k) || CheckChosen)
                return false;
        } else if (Checks->ActiveExpressions[size_t(k)] && !Checks->StoredFilters[size_t(k)].Complete()) {
            return false;
        }
    }
    return true;
}

bool TableSearch::IsRecordMatchingKeyCondition(const TDIZScanSearchCondition& c, const uint8_t* record)
{
    if (c.PartialCompare)
        return true;  // its nodes stay in their expression
    const int r = Index(c.IndexID)->CompareRecordBuffersByIndex(record, c.KeyRecordBuffer, c.KeyFieldCount);
    switch (c.Condition) {
    case scEqual:
        return r == 0;
    case scLower:
        return r < 0;
    case scGreater:
        return r > 0;
    case scLowerEqual:
        return r <= 0;
    case scGreaterEqual:
        return r >= 0;
    default:
        return true;
    }
}

bool TableSearch::TakeStored(const uint8_t* stored, bool decide)
{
    ReportRecordRead();
    if (!AcceptsStored(stored))
        return false;
    if (!decide)
        T.FieldManager()->DiskRecordBufferToMemRecordBuffer(stored, Scratch.data());
    return true;
}

bool TableSearch::IsStoredRecordMatching(const TDIZPageItemID& id, bool decide, TDIZPageGuard& held)
{
    // One visitor for every record the search tests (it holds one pointer:
    // the function keeps it without allocating).
    if (!StoredVisitor)
        StoredVisitor = [this](const uint8_t* stored, const TDIZPageItemID&) {
            VisitAccepted = TakeStored(stored, VisitDecides);
            return true;
        };
    // A record on the page held from the record before is tested there
    // straight away, as the visitor would test it.
    if (const uint8_t* stored = T.HeldStoredRecord(Session, id, held))
        return TakeStored(stored, decide) && (decide || IsRecordMatching(Scratch.data(), id));
    VisitDecides = decide;
    VisitAccepted = false;
    const TDIZStoredWalk read = T.VisitStoredRecord(Session, id, StoredVisitor, held);
    if (read == TDIZStoredWalk::Unsupported)
        return ReadByID(id, Scratch.data()) && IsRecordMatching(Scratch.data(), id);
    return VisitAccepted && (decide || IsRecordMatching(Scratch.data(), id));
}

bool TableSearch::IsRecordMatching(uint8_t* record, const TDIZPageItemID& id)
{
    for (int32_t field : Checks->NonNullFields)
        if (IsRecordFieldNull(record, field))
            return false;
    for (int32_t k = 0; k < Conditions->Count(); ++k) {
        if (Chosen(k) && !CheckChosen)
            continue;
        const TDIZScanSearchCondition& c = *Conditions->Items(k);
        if (IsKeyCondition(c)) {
            if (!IsRecordMatchingKeyCondition(c, record))
                return false;
        } else if (Checks->ActiveExpressions[size_t(k)]) {
            // The compiled tests first; the expression only where they do
            // not decide it.
            const TDIZStoredRecordFilter& tests = Checks->RecordFilters[size_t(k)];
            if (!tests.Accepts(record))
                return false;
            if (tests.Complete())
                continue;
            c.Expression->AssignCursorBuffer(record, false);
            if (!c.Expression->GetResult())
                return false;
        }
    }
    return CallbackAccepts(C, record, id);
}

void TableSearch::Mark(const TDIZPageItemID& id, const uint8_t* record, const TDIZKeyPath* cursorIndexPosition)
{
    if (!LBitmap)
        return;
    if (!LBitmap->IndexBased()) {
        LBitmap->ShowRecord(id);
        return;
    }
    if (cursorIndexPosition) {
        LBitmap->ShowRecord(C.IndexID(), *cursorIndexPosition);
        return;
    }
    TDIZKeyPath position;
    if (PositionOf(C.IndexID(), id, record, position))
        LBitmap->ShowRecord(C.IndexID(), position);
}

bool TableSearch::RunScan(TDIZPageItemID& found)
{
    if (Start != -1 && !Restart && !ReadByID(C.CurrentRecordID, Scratch.data())) {
        // The current record is gone (another user deleted it): its place
        // in the cursor's order is found from the values the cursor still
        // has, by a walk in that order.
        CheckChosen = true;
        ReportScan(TDIZScanKind::WithoutIndex);
        return ScanWithoutIndex(found);
    }
    if (Start == -1) {
        ReportScan(TDIZScanKind::WithoutIndex);
        return ScanWithoutIndex(found);
    }
    if (Start >= Conditions->Count())
        RaiseDIZ(ec::RunScanInvalidConditionNumber, "Invalid condition number = %d, count = %d",
                 {int64_t(Start), int64_t(Conditions->Count())});
    if (C.IndexID() == -1) {
        ReportScan(TDIZScanKind::IndexInPhysicalOrder);
        return ScanIndexInPhysicalOrder(found);
    }
    if (Conditions->Items(Start)->IndexID == C.IndexID()) {
        ReportScan(TDIZScanKind::IndexInCursorOrder);
        return ScanIndexInCursorOrder(found);
    }
    ReportScan(TDIZScanKind::IndexInOtherOrder);
    return ScanIndexInOtherOrder(found);
}

bool TableSearch::LazyWalkAllowed()
{
    if (FillBitmap || !Plan || RangeRecords <= 0 || Start == -1 || C.IndexID() == -1 ||
        Conditions->Items(Start)->IndexID == C.IndexID())
        return false;
    // The first match is expected within as many records as the range
    // holds: the walk costs no more reads than placing the matches would.
    if (RangeRecords * RangeRecords < double(TableRecordCount))
        return false;
    if (Restart) {
        Plan->LazyReads = 0;
        return true;
    }
    // Only a walk that goes on from the record it found last (or from a
    // match it read ahead and a step was served): a cursor put elsewhere (a
    // record number, a bookmark) has its view placed.
    return Plan->LazyWalk && (Plan->LazyFound == C.CurrentRecordID || OnServedMatch()) &&
           double(Plan->LazyReads) < RangeRecords;
}

bool TableSearch::OnServedMatch() const
{
    const TDIZStepReadAhead& ahead = C.FStepReadAhead;
    return ahead.Filtered && ahead.ViewChanges == C.ViewChanges() && ahead.Next > 0 && ahead.Next <= ahead.IDs.size() &&
           ahead.IDs[ahead.Next - 1] == C.CurrentRecordID;
}

bool TableSearch::MayPassReadPast(const TDIZPageItemID& from)
{
    const TDIZStepReadAhead& ahead = C.FStepReadAhead;
    return !Restart && ahead.Filtered && ahead.ReadPast && ahead.Mode == (GoForward ? grmNext : grmPrior) &&
           ahead.IndexID == C.IndexID() && ahead.Next >= ahead.IDs.size() && from == C.CurrentRecordID &&
           from == (ahead.IDs.empty() ? ahead.From : ahead.IDs.back()) && MatchesAheadWanted() &&
           T.MatchesReadAheadHold(C);
}

bool TableSearch::StepScanKeepsHold() const
{
    if (!HoldsSearch() || !MatchesAheadWanted())
        return false;
    if (Start == -1)
        return C.IndexID() == -1 && (!LBitmap || !LBitmap->IndexBased());
    return C.IndexID() != -1 && Start < Conditions->Count() && Conditions->Items(Start)->IndexID == C.IndexID();
}

bool TableSearch::MatchesAheadWanted() const
{
    if (!MatchesAhead || FillBitmap || Visitor || C.FilterRecord || C.IsDistinctApplied() || C.FRecordBufferSize <= 0 ||
        !C.FCurrentRecordBuffer)
        return false;
    for (const TDIZScanExpression* filter : {static_cast<const TDIZScanExpression*>(C.FFilterExpression.get()),
                                             static_cast<const TDIZScanExpression*>(C.FSQLFilterExpression)})
        if (filter && !filter->DependsOnRecordAlone())
            return false;
    return true;
}

bool TableSearch::BeginMatchesAhead(uint64_t& stamp, uint64_t& now, bool small)
{
    TDIZStepReadAhead& ahead = *MatchesAhead;
    if (!T.ReadAheadState(stamp, now))
        return false;
    AheadCount = T.NextReadAheadCount(ahead, C.FRecordBufferSize, false, !small);
    ahead.Clear();
    const size_t size = size_t(C.FRecordBufferSize);
    if (ahead.Records.size() < AheadCount * size)
        ahead.Records.resize(AheadCount * size);
    // The record's own bytes come from the page (as a step's search hands
    // them over); what the cursor keeps behind them (bookmark, calculated
    // fields) is the current record's.
    AheadRecordBytes =
        std::min(size, size_t(std::max(std::min(C.FRecordBufferSize, T.RecordManager()->RecordBufferSize()), 0)));
    return true;
}

bool TableSearch::KeepMatchAhead(const uint8_t* record, const TDIZPageItemID& id)
{
    TDIZStepReadAhead& ahead = *MatchesAhead;
    const size_t size = size_t(C.FRecordBufferSize);
    uint8_t* into = ahead.Records.data() + ahead.IDs.size() * size;
    std::memcpy(into, record, AheadRecordBytes);
    if (AheadRecordBytes < size)
        std::memcpy(into + AheadRecordBytes, C.FCurrentRecordBuffer + AheadRecordBytes, size - AheadRecordBytes);
    ahead.IDs.push_back(id);
    return ahead.IDs.size() < AheadCount;
}

void TableSearch::EndMatchesAhead(const TDIZPageItemID& match, uint64_t stamp, uint64_t now)
{
    TDIZStepReadAhead& ahead = *MatchesAhead;
    ahead.NoteBatch(C, match, GoForward ? grmNext : grmPrior, false, stamp, now);
    ahead.Filtered = true;
    ahead.ViewChanges = C.ViewChanges();
    ahead.Filter = C.FFilterExpression.get();
    ahead.SQLFilter = C.FSQLFilterExpression;
    ahead.NoteRange(C, false);
    if (!ahead.IDs.empty()) {
        MatchesRead = true;
        LastMatchRead = ahead.IDs.back();
    }
}

// A batch reads a bounded number of records under its hold: writers of
// other processes wait for it no longer than for a few steps' read-ahead.
constexpr size_t kReadsPerBatch = 256;

void TableSearch::ReadMatchesAhead(const TDIZPageItemID& match, int64_t budget, int64_t* reads)
{
    TDIZStepReadAhead& ahead = *MatchesAhead;
    uint64_t stamp = 0, now = 0;
    if (!BeginMatchesAhead(stamp, now))
        return;
    bool full = false;
    const TDIZBTreeRecordIndex::TDIZIndexRecordVisitor take = [&](uint8_t* record, const TDIZPageItemID& id) {
        if (budget >= 0 && reads && *reads >= budget)
            return false;
        ReportRecordRead();
        if (reads)
            ++*reads;
        bool matching = false;
        try {
            matching = IsRecordMatching(record, id);
        } catch (...) {  // not reported here: the step that reaches the record tests it again and reports it
            return false;
        }
        if (matching)
            full = !KeepMatchAhead(record, id);
        return true;
    };
    size_t taken = 0;
    try {
        T.ReadIndexOnward(Session, C.IndexID(), match, GoForward, C.IndexPositionCache(), BatchScratch.data(), 0,
                          kReadsPerBatch, take, taken, &full);
    } catch (const EDIZException&) {
        // Not reported here: the step that reaches the record reads it
        // again and reports what fails then.
    }
    EndMatchesAhead(match, stamp, now);
    const TDIZIndexPositionCache& cache = C.IndexPositionCache();
    if (taken > 0 && !(cache.RecordID == (ahead.IDs.empty() ? match : ahead.IDs.back()))) {
        ahead.ReadPast = true;
        ahead.ReadTo = cache.RecordID;
    }
}

void TableSearch::ReadRangeMatchesAhead(TDIZBTreeRecordIndex& index, const TDIZScanSearchCondition* start,
                                        const TDIZScanSearchCondition* end, TDIZBTreeSearchInfo& info,
                                        const TDIZPageItemID& match)
{
    uint64_t stamp = 0, now = 0;
    if (!BeginMatchesAhead(stamp, now, true))
        return;
    const TDIZBaseFieldManager* fields = T.FieldManager();
    uint8_t* record = BatchScratch.data();
    // Each entry's record is tested where it is stored and copied out when
    // those tests let it through.
    bool visited = false, accepted = false;
    const TDIZStoredRecordVisitor take = [&](const uint8_t* stored, const TDIZPageItemID&) {
        ReportRecordRead();
        visited = true;
        accepted = !Checks->CheckOnRecord || AcceptsStored(stored);
        if (accepted)
            fields->DiskRecordBufferToMemRecordBuffer(stored, record);
        return true;
    };
    TDIZPageGuard held;  // the record page read last
    TDIZPageItemID id = match;
    try {
        for (size_t read = 0; read < kReadsPerBatch; ++read) {
            if (!index.FindRecord(Session, false, GoForward, start, end, record, id, &info, TableState()))
                break;
            visited = accepted = false;
            if (T.VisitStoredRecord(Session, id, take, held) == TDIZStoredWalk::Unsupported)
                visited = accepted = ReadByID(id, record);
            // A record gone since its entry was read: the step that reaches
            // its place decides.
            if (!visited)
                break;
            if (!accepted || (Checks->CheckOnRecord && !IsRecordMatching(record, id)))
                continue;
            if (!KeepMatchAhead(record, id))
                break;
        }
    } catch (...) {  // not reported here: the step that reaches the record reads and tests it again
    }
    EndMatchesAhead(match, stamp, now);
}

void TableSearch::ReadStoredMatchesAhead(const TDIZPageItemID& match)
{
    uint64_t stamp = 0, now = 0;
    if (!BeginMatchesAhead(stamp, now, true))
        return;
    const TDIZBaseFieldManager* fields = T.FieldManager();
    uint8_t* record = BatchScratch.data();
    size_t read = 0;
    const TDIZStoredRecordVisitor visit = [&](const uint8_t* stored, const TDIZPageItemID& id) {
        if (read++ >= kReadsPerBatch)
            return false;
        ReportRecordRead();
        try {
            if (!AcceptsStored(stored))
                return true;
            fields->DiskRecordBufferToMemRecordBuffer(stored, record);
            if (!IsRecordMatching(record, id))
                return true;
        } catch (...) {  // not reported here: the step that reaches the record tests it again and reports it
            read = kReadsPerBatch;
            return false;
        }
        return KeepMatchAhead(record, id);
    };
    TDIZPageItemID position = match;
    try {
        while (T.VisitStoredRecords(Session, GoForward, false, position, visit) == TDIZStoredWalk::PageDone &&
               read < kReadsPerBatch) {}
    } catch (const EDIZException&) {
        // Not reported here: the step that reaches the record reads it
        // again and reports what fails then.
    }
    EndMatchesAhead(match, stamp, now);
}

bool TableSearch::ScanStoredRecords(TDIZPageItemID& found, bool& supported)
{
    const bool decide = StoredTestsDecide();
    const TDIZBaseFieldManager* fields = T.FieldManager();
    TDIZPageItemID position = C.CurrentRecordID;
    bool fromEdge = Restart;
    // The records of a page that the tests accept for a visitor, in the
    // stored layout: handed on after the page's walk, outside its read.
    const size_t storedSize = size_t(fields->DiskRecordBufferSize());
    std::vector<uint8_t> accepted;
    std::vector<TDIZPageItemID> acceptedIDs;
    // A record the tests let through stops the walk: it is copied out for
    // the checks the tests do not decide, which run outside the walk.
    const TDIZStoredRecordVisitor visit = [&](const uint8_t* stored, const TDIZPageItemID& id) {
        ReportRecordRead();
        if (!AcceptsStored(stored))
            return true;
        if (decide && FillBitmap) {
            if (Visitor) {
                accepted.insert(accepted.end(), stored, stored + storedSize);
                acceptedIDs.push_back(id);
            } else {
                Mark(id, nullptr, nullptr);
            }
            return true;
        }
        // A step hands the record it found over to its caller.
        if (!decide || !FillBitmap)
            fields->DiskRecordBufferToMemRecordBuffer(stored, Scratch.data());
        return false;
    };
    TDIZViewRecord record;
    record.FieldDefs = &fields->FieldDefs();
    // False when the visitor wants no more records.
    auto handOn = [&] {
        record.StoredLayout = true;
        for (size_t i = 0; i < acceptedIDs.size(); ++i) {
            record.Data = accepted.data() + i * storedSize;
            record.ID = acceptedIDs[i];
            if (!(*Visitor)(record))
                return false;
        }
        accepted.clear();
        acceptedIDs.clear();
        return true;
    };
    supported = true;
    for (;;) {
        const TDIZStoredWalk step = T.VisitStoredRecords(Session, GoForward, fromEdge, position, visit);
        fromEdge = false;
        // A step's hold covers its first page: the pages after it lock for
        // themselves.
        if (step != TDIZStoredWalk::Stopped)
            EndSearchHold();
        if (!acceptedIDs.empty() && !handOn())
            return false;
        switch (step) {
        case TDIZStoredWalk::Unsupported:
            supported = false;
            return false;
        case TDIZStoredWalk::Refused:
            // A walk over the whole view must not end early as if the view
            // ended there: its caller takes what it was handed for all.
            if (Visitor)
                RaiseDIZ(ec::InternalCreateBlobStreamTableLocked, "Table is locked");
            return false;  // as a step's read refused by the lock
        case TDIZStoredWalk::Ended:
            return false;
        case TDIZStoredWalk::PageDone:
            continue;
        case TDIZStoredWalk::Stopped:
            break;
        }
        if (!decide && !IsRecordMatching(Scratch.data(), position)) {
            EndSearchHold();
            continue;
        }
        if (!FillBitmap) {
            found = position;
            FoundInScratch = true;
            // The matches that follow, under one hold (the step's, where it
            // still has it).
            if (!Restart && MatchesAheadWanted()) {
                std::optional<TReadHold> own;
                if (HoldsSearch() || own.emplace(T, *C.Session()).Held())
                    ReadStoredMatchesAhead(found);
            }
            return true;
        }
        if (Visitor) {
            record.Data = Scratch.data();
            record.StoredLayout = false;
            record.ID = position;
            if (!(*Visitor)(record))
                return false;
            continue;
        }
        Mark(position, Scratch.data(), nullptr);
    }
}

bool TableSearch::ScanWithoutIndex(TDIZPageItemID& found, int64_t budget, int64_t* reads, bool* exhausted)
{
    // Only a walk that reads on along the cursor's index keeps the search's
    // hold, for its first records (a record callback runs outside it).
    const bool onward = !FillBitmap && C.IndexID() != -1 && !C.FilterRecord;
    const bool stored = C.IndexID() == -1 && (!LBitmap || !LBitmap->IndexBased());
    // (A step's walk over the stored records lets it go itself.)
    if (!onward && !(stored && StepScanKeepsHold()))
        EndSearchHold();
    if (stored) {
        bool supported = false;
        const bool result = ScanStoredRecords(found, supported);
        if (supported)
            return result;
        EndSearchHold();
    }
    // The cursor's own position cache: a walk that goes on from the record
    // it found last steps on from that record's place in the index instead
    // of searching it again.
    TDIZIndexPositionCache& cache = C.IndexPositionCache();
    TDIZNavigationInfo nav;
    nav.GetRecordMode = GoForward ? grmNext : grmPrior;
    nav.IndexID = C.IndexID();
    nav.RecordBuffer = Scratch.data();
    if (Restart) {
        nav.FirstPosition = GoForward;
        nav.LastPosition = !GoForward;
    } else {
        // The current record's values let the index find the place after
        // it also when the record is gone.
        nav.RecordID = C.CurrentRecordID;
        if (C.FCurrentRecordBuffer)
            std::memcpy(Scratch.data(), C.FCurrentRecordBuffer, size_t(C.FRecordBufferSize));
    }
    // A walk for the first match along the cursor's index reads on from
    // the position the cache holds, a leaf at a time, testing each record
    // as it is read; a step (below) finds the first position, and goes on
    // where the store cannot read on.  No record callback runs inside the
    // store's read.
    constexpr size_t kOnwardPerHold = 64;
    bool passTried = false;
    for (;;) {
        if (budget >= 0 && reads && *reads >= budget) {
            *exhausted = true;
            return false;
        }
        if (onward && !nav.FirstPosition && !nav.LastPosition) {
            // Every record is read into Scratch; the walk ends at a match.
            // One reference is captured, so that the visitor needs no
            // allocation of its own.
            struct {
                int64_t budget;
                int64_t* reads;
                bool matched = false, spent = false;
                TDIZPageItemID matchID;
            } walk {budget, reads, false, false, {}};
            const TDIZBTreeRecordIndex::TDIZIndexRecordVisitor take = [this, &walk](uint8_t* record,
                                                                                    const TDIZPageItemID& id) {
                if (walk.budget >= 0 && walk.reads && *walk.reads >= walk.budget) {
                    walk.spent = true;
                    return false;
                }
                ReportRecordRead();
                if (walk.reads)
                    ++*walk.reads;
                if (IsRecordMatching(record, id)) {
                    walk.matched = true;
                    walk.matchID = id;
                }
                return true;
            };
            // One hold of the table's shared lock reads up to a batch of
            // records, so that writers of other processes wait for no
            // longer than a step's read-ahead holds them.
            size_t taken = 0;
            bool walked = false;
            {
                TReadHold hold(T, *C.Session());
                // At the walk's first read, the records a batch of matches
                // read past its last one are passed over.
                TDIZPageItemID from = nav.RecordID;
                if (!passTried && hold.Held() && MayPassReadPast(from))
                    from = C.FStepReadAhead.ReadTo;
                passTried = true;
                walked = hold.Held() && T.ReadIndexOnward(Session, C.IndexID(), from, GoForward, cache, Scratch.data(),
                                                          0, kOnwardPerHold, take, taken, &walk.matched);
                // The matches that follow, under the same hold.
                if (walked && walk.matched && MatchesAheadWanted())
                    ReadMatchesAhead(walk.matchID, budget, reads);
            }
            EndSearchHold();
            if (walked) {
                if (walk.matched) {
                    found = walk.matchID;
                    FoundInScratch = true;
                    return true;
                }
                if (walk.spent) {
                    *exhausted = true;
                    return false;
                }
                if (taken > 0)
                    nav.RecordID = cache.RecordID;
                if (taken == kOnwardPerHold)
                    continue;
                // The index's end, or a record the walk could not read: a
                // step from the last record read decides, as it would have
                // without the walk.
            }
        }
        T.GetRecordBuffer(Session, nav, &cache);
        ReportRecordRead();
        if (reads)
            ++*reads;
        if (nav.GetRecordResult != grrOK)
            return false;
        if (IsRecordMatching(Scratch.data(), nav.RecordID)) {
            if (!FillBitmap) {
                found = nav.RecordID;
                FoundInScratch = true;
                // Still under the search's hold (the walk's first step):
                // the matches that follow under it too.
                if (onward && SearchHold && MatchesAheadWanted()) {
                    TReadHold hold(T, *C.Session());
                    if (hold.Held())
                        ReadMatchesAhead(found, budget, reads);
                }
                return true;
            }
            const bool cached =
                C.IndexID() != -1 && cache.Position && cache.IndexID == C.IndexID() && cache.RecordID == nav.RecordID;
            Mark(nav.RecordID, Scratch.data(), cached ? cache.Position : nullptr);
        }
        nav.FirstPosition = nav.LastPosition = false;
    }
}

bool TableSearch::ScanIndexInCursorOrder(TDIZPageItemID& found)
{
    TDIZBTreeRecordIndex* index = Index(C.IndexID());
    const TDIZScanSearchCondition* start = Conditions->Items(Start);
    const TDIZScanSearchCondition* end = End == -1 ? nullptr : Conditions->Items(End);
    TDIZBTreeSearchInfo own;
    TDIZBTreeSearchInfo* walk = &own;
    PlannedSearch* kept = Planned && !Planned->WalkInUse ? Planned : nullptr;
    if (kept) {
        if (kept->WalkIndexID != C.IndexID()) {
            kept->Walk = TDIZBTreeSearchInfo();
            kept->WalkIndexID = C.IndexID();
        } else {
            kept->Walk.StartAgain();
        }
        kept->WalkInUse = true;
        walk = &kept->Walk;
    }
    auto giveBack = rtl::ScopeExit([kept] {
        if (kept)
            kept->WalkInUse = false;
    });
    TDIZBTreeSearchInfo& info = *walk;
    TDIZPageItemID id = C.CurrentRecordID;
    if (!Restart && !ReadByID(id, Scratch.data()))
        return false;
    bool first = true;
    // A step copies the record it finds out, to hand it over.
    const bool decide = Checks->CheckOnRecord && FillBitmap && StoredTestsDecide();
    // The record page read last, for the next record on it (given back
    // before the search ends, and before a hold it was read under).
    TDIZPageGuard held;
    // A step's hold covers its first entries; the entries after them lock
    // for their reads.
    constexpr int32_t kEntriesPerHold = 64;
    int32_t entries = 0;
    auto endHold = [&] {
        held.Release();
        EndSearchHold();
    };
    for (;;) {
        if (HoldsSearch() && ++entries > kEntriesPerHold)
            endHold();
        // (A step within the leaf copied last is taken there.)
        if (!index->FindRecord(Session, first && Restart, GoForward, start, end, Scratch.data(), id, &info,
                               TableState())) {
            endHold();
            return false;
        }
        first = false;
        if (Checks->CheckOnRecord && !IsStoredRecordMatching(id, decide, held))
            continue;
        if (!FillBitmap) {
            found = id;
            FoundInScratch = Checks->CheckOnRecord || ReadByID(id, Scratch.data());
            // The matches that follow in the range, under one hold (the
            // step's, where it still has it).
            if (!Restart && MatchesAheadWanted()) {
                held.Release();
                std::optional<TReadHold> own;
                if (HoldsSearch() || own.emplace(T, *C.Session()).Held())
                    ReadRangeMatchesAhead(*index, start, end, info, id);
            }
            return true;
        }
        Mark(id, Scratch.data(), &info.ScanPosition);
    }
}

bool TableSearch::ScanIndexInPhysicalOrder(TDIZPageItemID& found)
{
    const TDIZScanSearchCondition* start = Conditions->Items(Start);
    const TDIZScanSearchCondition* end = End == -1 ? nullptr : Conditions->Items(End);
    TDIZBTreeRecordIndex* index = Index(start->IndexID);
    TDIZBaseRecordManager* records = T.RecordManager();
    const TDIZIndexDef& def = index->IndexDef();
    const bool equality = start->Condition == scEqual && !start->PartialCompare &&
                          (start->KeyFieldCount <= 0 || start->KeyFieldCount >= def.ColumnCount());
    // Entries of one key stand in the order of their references, which is
    // the record order: the first match of an equality over every column of
    // the index is the nearest record (also when the values of an
    // autoincrement column repeat), and a walk from the current record's
    // entry passes none nearer to it.
    const bool stopAtFirst = equality && (GoForward || Restart);
    const bool continueFromCurrent = !Restart && equality;
    const TDIZPageItemID current = C.CurrentRecordID;
    // A walk over the whole range fills the view's bitmap on the way, which
    // then answers the next steps until the table changes.
    TDIZViewRecordBitmap* bitmap = continueFromCurrent ? nullptr : LBitmap;
    if (bitmap)
        ResetBitmap(bitmap, false);
    TDIZBTreeSearchInfo info;
    if (!continueFromCurrent)
        SeedFromEstimate(*index, *start, end, info);
    TDIZPageItemID id = current;
    if (continueFromCurrent && !ReadByID(id, Scratch.data()))
        return false;
    bool first = true, have = false, stoppedEarly = false;
    TDIZPageItemID best;
    // The candidates are tested where they are stored; only the matches
    // need their ids here, so none is copied out where those tests decide.
    const bool decide = Checks->CheckOnRecord && StoredTestsDecide();
    TDIZPageGuard held;  // the record page read last
    for (;;) {
        if (!index->FindRecord(Session, first && !continueFromCurrent, GoForward, start, end, Scratch.data(), id, &info,
                               TableState()))
            break;
        first = false;
        if (Checks->CheckOnRecord && !IsStoredRecordMatching(id, decide, held))
            continue;
        if (bitmap)
            bitmap->ShowRecord(id);
        if (FillBitmap)
            continue;
        if (!Restart) {
            const int toCurrent = records->CompareRecordID(id, current);
            if (GoForward ? toCurrent <= 0 : toCurrent >= 0)
                continue;
        }
        const bool better =
            !have || (GoForward ? records->CompareRecordID(id, best) < 0 : records->CompareRecordID(id, best) > 0);
        if (better) {
            best = id;
            have = true;
        }
        if (stopAtFirst) {
            stoppedEarly = true;
            break;
        }
    }
    if (bitmap && !FillBitmap && !stoppedEarly)
        bitmap->SetActive(true);
    if (have)
        found = best;
    return have;
}

bool TableSearch::VisitIndexRange(const TDIZViewRecordVisitor& visit)
{
    const TDIZScanSearchCondition* start = Conditions->Items(Start);
    const TDIZScanSearchCondition* end = End == -1 ? nullptr : Conditions->Items(End);
    TDIZBTreeRecordIndex* index = Index(start->IndexID);
    TDIZBaseRecordManager* records = T.RecordManager();
    const TDIZBaseFieldManager* fields = T.FieldManager();
    const size_t storedSize = size_t(fields->DiskRecordBufferSize());
    const size_t memorySize = size_t(std::max(records->RecordBufferSize(), 0));
    const size_t slot = std::max(storedSize, memorySize);
    // The records are read in batches, each under one hold of the table's
    // shared lock (the first one with the range's entries), and handed on
    // outside it.  A batch after the first tests the records against the
    // range again: the table may have changed since its entries were read.
    constexpr size_t kBatch = 256;
    std::vector<TDIZPageItemID> ids;
    // The batch's records, each in a slot of its own (not zero-filled: a
    // slot is handed on only once a record was copied into it).
    std::unique_ptr<uint8_t[]> bytes;
    struct Taken {
        TDIZPageItemID ID;
        bool Stored;
    };
    std::vector<Taken> taken;
    // One record's read: the stored tests and the copy into its slot.
    struct Reading {
        uint8_t* Slot = nullptr;
        bool Test = false, Decide = false, Accepted = false, Stored = true;
    } reading;
    const TDIZStoredRecordVisitor readOne = [this, &reading, fields, storedSize](const uint8_t* data,
                                                                                 const TDIZPageItemID&) {
        ReportRecordRead();
        if (reading.Test && !AcceptsStored(data))
            return true;
        if (reading.Test && !reading.Decide) {
            fields->DiskRecordBufferToMemRecordBuffer(data, Scratch.data());
            reading.Stored = false;
        } else {
            std::memcpy(reading.Slot, data, storedSize);
        }
        reading.Accepted = true;
        return true;
    };
    TDIZViewRecord record;
    record.FieldDefs = &fields->FieldDefs();
    bool rangeRead = false;
    for (size_t at = 0; !rangeRead || at < ids.size();) {
        taken.clear();
        {
            TReadHold hold(T, *C.Session());
            if (!hold.Held()) {
                if (!rangeRead)
                    return false;
                RaiseDIZ(ec::InternalCreateBlobStreamTableLocked, "Table is locked");
            }
            if (!rangeRead) {
                TDIZBTreeSearchInfo info;
                SeedFromEstimate(*index, *start, end, info);
                TDIZPageItemID id;
                for (bool first = true;
                     index->FindRecord(Session, first, true, start, end, Scratch.data(), id, &info, TableState());
                     first = false)
                    ids.push_back(id);
                std::sort(ids.begin(), ids.end(), [records](const TDIZPageItemID& a, const TDIZPageItemID& b) {
                    return records->CompareRecordID(a, b) < 0;
                });
                bytes = std::make_unique_for_overwrite<uint8_t[]>(std::min(ids.size(), kBatch) * slot);
                rangeRead = true;
            } else {
                CheckChosen = true;
            }
            reading.Test = Checks->CheckOnRecord || CheckChosen;
            reading.Decide = reading.Test && StoredTestsDecide();
            TDIZPageGuard held;  // the record page read last
            for (const size_t upto = std::min(ids.size(), at + kBatch); at < upto; ++at) {
                const TDIZPageItemID& id = ids[at];
                reading.Slot = bytes.get() + taken.size() * slot;
                reading.Accepted = false;
                reading.Stored = true;
                if (T.VisitStoredRecord(Session, id, readOne, held) == TDIZStoredWalk::Unsupported) {
                    reading.Stored = false;
                    reading.Accepted = ReadByID(id, Scratch.data());
                }
                if (reading.Accepted && !reading.Stored)
                    reading.Accepted = !reading.Test || IsRecordMatching(Scratch.data(), id);
                if (!reading.Accepted)
                    continue;
                if (!reading.Stored)
                    std::memcpy(reading.Slot, Scratch.data(), memorySize);
                taken.push_back({id, reading.Stored});
            }
        }
        for (size_t i = 0; i < taken.size(); ++i) {
            record.Data = bytes.get() + i * slot;
            record.StoredLayout = taken[i].Stored;
            record.ID = taken[i].ID;
            if (!visit(record))
                return true;
        }
    }
    return true;
}

bool TableSearch::ScanIndexInOtherOrder(TDIZPageItemID& found)
{
    const TDIZScanSearchCondition* start = Conditions->Items(Start);
    const TDIZScanSearchCondition* end = End == -1 ? nullptr : Conditions->Items(End);
    TDIZBTreeRecordIndex* index = Index(start->IndexID);
    TDIZBTreeRecordIndex* cursorIndex = Index(C.IndexID());
    TDIZKeyPath currentPosition;
    if (!Restart) {
        if (!ReadByID(C.CurrentRecordID, Scratch.data()))
            RaiseDIZ(ec::TableSearchScanIndexInOtherOrderCannotFindRecord,
                     "Cannot find record position in index %d, RecordID = %d %d",
                     {int64_t(C.IndexID()), int64_t(C.CurrentRecordID.PageNo), int64_t(C.CurrentRecordID.PageItemNo)});
        if (!cursorIndex->GetIndexPosition(Session, C.CurrentRecordID, Scratch.data(), currentPosition))
            RaiseDIZ(ec::TableSearchScanIndexInOtherOrderCannotFindRecord2,
                     "Cannot find record position in index %d, RecordID = %d %d",
                     {int64_t(C.IndexID()), int64_t(C.CurrentRecordID.PageNo), int64_t(C.CurrentRecordID.PageItemNo)});
    }
    TDIZViewRecordBitmap* bitmap = LBitmap;
    if (bitmap && !FillBitmap)
        ResetBitmap(bitmap, true);
    const bool marking = bitmap && bitmap->IndexBased();
    bool have = false;
    TDIZKeyPath best;
    TDIZPageItemID bestID;
    // A match at its place in the cursor's index.
    auto place = [&](const TDIZKeyPath& position, const TDIZPageItemID& id) {
        if (marking)
            bitmap->ShowRecord(C.IndexID(), position);
        if (FillBitmap)
            return;
        if (!Restart) {
            const int toCurrent = TDIZBTreeRecordIndex::CompareRecordPositionsInIndex(&position, &currentPosition);
            if (GoForward ? toCurrent <= 0 : toCurrent >= 0)
                return;
        }
        const bool better =
            !have || (GoForward ? TDIZBTreeRecordIndex::CompareRecordPositionsInIndex(&position, &best) < 0
                                : TDIZBTreeRecordIndex::CompareRecordPositionsInIndex(&position, &best) > 0);
        if (better) {
            best = position;
            bestID = id;
            have = true;
        }
    };
    // The places of the first matches are searched from the index's root;
    // beyond that many, one walk along the cursor's index finds the places
    // of the rest (cheaper than a search for each).
    const int64_t searched = std::max<int64_t>(64, TableRecordCount / 64);
    int64_t matches = 0;
    auto keyOf = [](const TDIZPageItemID& id) { return (uint64_t(uint32_t(id.PageNo)) << 16) | id.PageItemNo; };
    std::unordered_set<uint64_t> unplaced;
    TDIZBTreeSearchInfo info;
    TDIZPageItemID id;
    bool first = true;
    for (;;) {
        if (!index->FindRecord(Session, first, GoForward, start, end, Scratch.data(), id, &info, TableState()))
            break;
        first = false;
        if (!ReadByID(id, Scratch.data()))
            continue;  // gone since the entry was read
        if (!IsRecordMatching(Scratch.data(), id))
            continue;
        if (++matches > searched) {
            unplaced.insert(keyOf(id));
            continue;
        }
        TDIZKeyPath position;
        if (!cursorIndex->GetIndexPosition(Session, id, Scratch.data(), position))
            RaiseDIZ(ec::TableSearchScanIndexInOtherOrderCannotFindRecord3,
                     "Cannot find record position in index %d, RecordID = %d %d",
                     {int64_t(C.IndexID()), int64_t(id.PageNo), int64_t(id.PageItemNo)});
        place(position, id);
    }
    if (!unplaced.empty()) {
        cursorIndex->ForEachEntry(Session, [&](const TDIZKeyPath& position, const TDIZPageItemID& entry) {
            if (unplaced.erase(keyOf(entry)))
                place(position, entry);
            return !unplaced.empty();
        });
        if (!unplaced.empty()) {
            const uint64_t missing = *unplaced.begin();
            RaiseDIZ(ec::TableSearchScanIndexInOtherOrderCannotFindRecord3,
                     "Cannot find record position in index %d, RecordID = %d %d",
                     {int64_t(C.IndexID()), int64_t(missing >> 16), int64_t(missing & 0xFFFF)});
        }
    }
    if (bitmap && !FillBitmap && marking && !bitmap->IndexRangeExceeded())
        bitmap->SetActive(true);
    if (have)
        found = bestID;
    return have;
}

bool TableSearch::FindRecordInBitmap(TDIZPageItemID& found)
{
    TDIZViewRecordBitmap* bitmap = LBitmap;
    const int32_t indexID = C.IndexID();
    if (indexID != -1 && bitmap->IndexBased()) {
        TDIZBTreeRecordIndex* index = Index(indexID);
        TDIZKeyPath current, position;
        if (!Restart) {
            if (!ReadByID(C.CurrentRecordID, Scratch.data()) ||
                !index->GetIndexPosition(Session, C.CurrentRecordID, Scratch.data(), current))
                return false;
        }
        if (!bitmap->FindRecord(Restart, GoForward, current, position, indexID))
            return false;
        return index->GetRecordIDByIndexPosition(Session, position, found);
    }
    if (indexID == -1)
        return bitmap->FindRecord(Restart, GoForward, C.CurrentRecordID, found);
    // A bitmap by record identifiers on a cursor in index order (an index
    // too deep for position numbers): the index is walked.
    TDIZIndexPositionCache cache;
    TDIZNavigationInfo nav;
    nav.GetRecordMode = GoForward ? grmNext : grmPrior;
    nav.IndexID = indexID;
    nav.RecordBuffer = Scratch.data();
    nav.FirstPosition = Restart && GoForward;
    nav.LastPosition = Restart && !GoForward;
    nav.RecordID = C.CurrentRecordID;
    for (;;) {
        T.GetRecordBuffer(Session, nav, &cache);
        ReportRecordRead();
        if (nav.GetRecordResult != grrOK)
            return false;
        if (bitmap->IsRecordVisible(nav.RecordID)) {
            found = nav.RecordID;
            return true;
        }
        nav.FirstPosition = nav.LastPosition = false;
    }
}

// Counts or finds in the cursor's index order over a bitmap by record
// identifiers.
int64_t WalkIndexForRecNo(TDIZTableData& t, TDIZCursor& c, TDIZViewRecordBitmap& bitmap, int64_t wantedRecNo,
                          const TDIZPageItemID* wantedID, TDIZPageItemID& foundID)
{
    std::vector<uint8_t> scratch(size_t(c.FRecordBufferSize));
    TDIZIndexPositionCache cache;
    TDIZNavigationInfo nav;
    nav.GetRecordMode = grmNext;
    nav.IndexID = c.IndexID();
    nav.RecordBuffer = scratch.data();
    nav.FirstPosition = true;
    int64_t n = 0;
    for (;;) {
        t.GetRecordBuffer(SessionOf(c), nav, &cache);
        if (nav.GetRecordResult != grrOK)
            return -1;
        if (bitmap.IsRecordVisible(nav.RecordID)) {
            ++n;
            if ((wantedID && nav.RecordID == *wantedID) || (!wantedID && n == wantedRecNo)) {
                foundID = nav.RecordID;
                return n;
            }
        }
        nav.FirstPosition = nav.LastPosition = false;
    }
}

}  // namespace

bool TableSearch::VisitAll(const TDIZViewRecordVisitor& visit)
{
    // A view in physical order without the steps' own state (a distinct
    // key, a range, a callback that sees the dataset's record).
    if (C.IndexID() != -1 || C.IsDistinctApplied() || C.FilterRecord || C.FRangeStartBuffer || C.FRangeEndBuffer)
        return false;
    TDIZViewRecordBitmap* bitmap = Bitmap();
    if (bitmap && bitmap->Active() && !bitmap->Stale(C))
        return false;
    FillBitmap = false;
    GoForward = Restart = true;
    LBitmap = nullptr;
    if (KnownContradiction()) {
        ReportScan(TDIZScanKind::Contradiction);
        return true;
    }
    TableRecordCount = T.GetRecordCount(Session);
    if (TableRecordCount <= 0)
        return true;
    // Planned as the steps' first search is: where it takes an index, the
    // steps go that way, and find the plan made.
    if (!PlanSearch(KindForward | KindRestart, nullptr, nullptr, [&] { ChooseScanConditions(true); })) {
        ReportScan(TDIZScanKind::Contradiction);
        return true;
    }
    ReportKeyConditions();
    if (Start != -1) {
        ReportScan(TDIZScanKind::IndexInPhysicalOrder);
        return WithChosenConditions([&] { return VisitIndexRange(visit); });
    }
    // Every match, handed to the visitor.
    FillBitmap = true;
    Visitor = &visit;
    auto noVisitor = rtl::ScopeExit([this] { Visitor = nullptr; });
    return WithChosenConditions([&] {
        TDIZPageItemID found;
        bool supported = false;
        ScanStoredRecords(found, supported);
        if (supported)
            ReportScan(TDIZScanKind::WithoutIndex);
        return supported;
    });
}

// --- what the table object's read path asks of the search --------------------------------

bool FindInView(TDIZTableData& table, TDIZCursor& cursor, bool goForward, bool restart, TDIZPageItemID& found,
                uint8_t* foundRecord, bool* recordGiven, TReadHold* stepHold, TDIZStepReadAhead* matchesAhead)
{
    TableSearch search(table, cursor);
    search.HandedHold = stepHold;
    search.MatchesAhead = matchesAhead;
    if (recordGiven)
        *recordGiven = false;
    if (!search.Find(nullptr, false, search.Bitmap(), found, goForward, restart, nullptr))
        return false;
    if (foundRecord && recordGiven && search.FoundInScratch) {
        // The bytes a read of the record fills in.
        const int32_t size = std::min(cursor.FRecordBufferSize, table.RecordManager()->RecordBufferSize());
        std::memcpy(foundRecord, search.FoundRecord(), size_t(std::max(size, 0)));
        *recordGiven = true;
    }
    return true;
}

bool ReadRecordOfView(TDIZTableData& table, TDIZCursor& cursor, const TDIZPageItemID& id, uint8_t* buffer)
{
    return TableSearch(table, cursor).ReadByID(id, buffer);
}

bool VisitViewRecords(TDIZTableData& table, TDIZCursor& cursor, const TDIZViewRecordVisitor& visit)
{
    return TableSearch(table, cursor).VisitAll(visit);
}

void TDIZViewRecord::GetFieldValue(int32_t fieldNo, TDIZVariant& value) const
{
    const int32_t count = FieldDefs ? FieldDefs->Count() : 0;
    const TDIZFieldDef* def = fieldNo >= 0 && fieldNo < count ? FieldDefs->GetFieldDef(fieldNo) : nullptr;
    if (!def || IsBlobBaseFieldType(def->BaseFieldType()))
        RaiseDIZ(ec::GetFieldValue, "Invalid field number - FieldNo = %d, FieldCount = %d",
                 {int64_t(fieldNo), int64_t(count)});
    if (IsRecordFieldNull(Data, fieldNo)) {
        value.SetNull();
        return;
    }
    // A field other than a BLOB has as many bytes stored as in memory.
    value.SetData(Data + (StoredLayout ? def->DiskOffset() : def->MemoryOffset()), def->MemoryDataSize(),
                  def->BaseFieldType(), true);
}

// --- entry points ----------------------------------------------------------------------------

bool TDIZTableData::IsRecordVisible(TDIZCursor& c)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    uint8_t* record = c.FCurrentRecordBuffer;
    if (!record)
        RaiseDIZ(ec::IsRecordVisibleNilPointer, NilPointerMessage);
    if (!IsRecordInRange(c, record))
        return false;
    if (!ExpressionAccepts(c.FFilterExpression.get(), record))
        return false;
    if (!ExpressionAccepts(c.FSQLFilterExpression, record))
        return false;
    return CallbackAccepts(c, record, c.CurrentRecordID);
}

bool TDIZTableData::Locate(TDIZCursor& c, TDIZScanExpression* expression)
{
    if (!expression)
        RaiseDIZ(ec::LocateNilPointer, NilPointerMessage);
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!SynchronizeTemporaryIndexesForRead(SessionOf(c)))
        RaiseDIZ(ec::LocateTableLocked, "Table is locked");
    const SavedPosition saved(c);
    TableSearch search(*this, c);
    TDIZPageItemID found;
    bool handled = false;
    bool located = search.LocateByKeyEntry(expression, found, handled);
    if (!handled)
        located = search.Find(expression, false, nullptr, found, true, true, nullptr);
    if (!located) {
        saved.RestoreTo(c);
        return false;
    }
    c.CurrentRecordID = found;
    c.FirstPosition = c.LastPosition = false;
    if (c.FCurrentRecordBuffer && GetRecordBuffer(c, grmCurrent) != grrOK) {
        saved.RestoreTo(c);
        // Found, but another connection's write lock refused the read: a
        // lock conflict, not a record that is not there.
        if (c.FReadRefusedByLock)
            RaiseDIZ(ec::LocateTableLocked, "Table is locked");
        return false;
    }
    return true;
}

bool TDIZTableData::FindKey(TDIZCursor& c, TDIZSearchCondition condition)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    TDIZScanSearchCondition key(true);
    key.Condition = condition;
    key.KeyFieldCount = c.FKeyFieldCount;
    key.KeyRecordBuffer = c.FKeyBuffer;
    key.KeyRecordBufferSize = c.FKeyBufferSize;
    key.IndexID = c.IndexID();
    if (key.IndexID == -1)
        RaiseDIZ(ec::FindNoActiveIndex,
                 "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
    if (!c.FKeyBuffer)
        RaiseDIZ(ec::LocateNilPointer, NilPointerMessage);
    if (!SynchronizeTemporaryIndexesForRead(SessionOf(c)))
        RaiseDIZ(ec::FindKeyTableLocked, "Table is locked");
    const SavedPosition saved(c);
    TableSearch search(*this, c);
    TDIZPageItemID found;
    if (!search.Find(nullptr, false, nullptr, found, true, true, &key)) {
        saved.RestoreTo(c);
        return false;
    }
    c.CurrentRecordID = found;
    c.FirstPosition = c.LastPosition = false;
    return true;
}

bool CountViewWithoutRecords(TDIZTableData& table, TDIZCursor& cursor, int64_t& count)
{
    return TableSearch(table, cursor).CountWithoutRecords(count);
}

void TDIZTableData::RefreshRecordBitmapIfNeeded(TDIZCursor& c)
{
    auto* bitmap = dynamic_cast<TDIZViewRecordBitmap*>(c.RecordBitmap());
    if (!bitmap)
        return;
    const bool restricted = c.IsViewRestricted();
    if (bitmap->Active() ? bitmap->Stale(c) : restricted)
        BuildRecordBitmap(c);
}

void TDIZTableData::BuildRecordBitmap(TDIZCursor& c)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    auto* bitmap = dynamic_cast<TDIZViewRecordBitmap*>(c.RecordBitmap());
    if (!bitmap)
        return;
    const int32_t session = SessionOf(c);
    TableSearch search(*this, c);
    search.ResetBitmap(bitmap, c.IndexID() != -1);
    if (GetRecordCount(session) <= 0) {
        bitmap->SetActive(true);
        return;
    }
    const SavedPosition saved(c);
    uint8_t* buffer = c.FCurrentRecordBuffer;
    TDIZPageItemID found;
    try {
        c.FirstPosition = true;
        c.LastPosition = false;
        search.Find(nullptr, true, bitmap, found, true, true, nullptr);
        if (bitmap->IndexRangeExceeded()) {
            // Positions of this index do not fit the bitmap: record ids do.
            TableSearch again(*this, c);
            again.ResetBitmap(bitmap, false);
            again.Find(nullptr, true, bitmap, found, true, true, nullptr);
        }
    } catch (...) {  // not a guard: clearing the bitmap frees memory, which may raise
        saved.RestoreTo(c);
        c.FCurrentRecordBuffer = buffer;
        bitmap->Clear();
        throw;
    }
    saved.RestoreTo(c);
    c.FCurrentRecordBuffer = buffer;
}

void TDIZTableData::SetRecNo(TDIZCursor& c, int64_t recNo)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (!SynchronizeTemporaryIndexesForRead(SessionOf(c)))
        RaiseDIZ(ec::SetRecNoTableLocked, "Table is locked");
    const int64_t n = GetRecordCount(c);
    if (n <= 0)
        return;
    recNo = std::clamp<int64_t>(recNo, 1, n);
    const int32_t session = SessionOf(c);
    auto* bitmap = dynamic_cast<TDIZViewRecordBitmap*>(c.RecordBitmap());
    const bool restricted = c.IsViewRestricted() && bitmap;
    // A count may have come from an index range alone: numbers stand on
    // the view's bitmap.
    if (restricted)
        RefreshRecordBitmapIfNeeded(c);
    TDIZPageItemID id = c.CurrentRecordID;
    if (c.IndexID() != -1 && restricted) {
        if (bitmap->IndexBased()) {
            TDIZKeyPath position;
            bitmap->GetIndexPosByRecNo(c.IndexID(), recNo, position);
            if (!FIndexManager->OpenIndex(c.IndexID())->GetRecordIDByIndexPosition(session, position, id))
                RaiseDIZ(ec::TableSearchScanIndexInOtherOrderCannotFindRecord3,
                         "Cannot find record position in index %d, RecordID = %d %d",
                         {int64_t(c.IndexID()), int64_t(-1), int64_t(-1)});
        } else if (WalkIndexForRecNo(*this, c, *bitmap, recNo, nullptr, id) < 0) {
            return;
        }
    } else if (c.IndexID() != -1) {
        id = FIndexManager->OpenIndex(c.IndexID())->GetRecordIDByRecNo(session, recNo);
    } else if (restricted) {
        id = bitmap->GetRecordIDByRecNo(recNo);
    } else {
        InternalSetRecNo(session, recNo, id);
    }
    c.CurrentRecordID = id;
    c.FirstPosition = c.LastPosition = false;
}

int64_t TDIZTableData::GetRecNo(TDIZCursor& c)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    if (c.FirstPosition || c.LastPosition)
        return -1;
    if (!SynchronizeTemporaryIndexesForRead(SessionOf(c)))
        RaiseDIZ(ec::GetRecNoTableLocked, "Table is locked");
    if (GetRecordCount(c) <= 0)
        return -1;
    const int32_t session = SessionOf(c);
    auto* bitmap = dynamic_cast<TDIZViewRecordBitmap*>(c.RecordBitmap());
    const bool restricted = c.IsViewRestricted() && bitmap;
    if (restricted)
        RefreshRecordBitmapIfNeeded(c);
    if (c.IndexID() != -1) {
        TableSearch search(*this, c);
        std::vector<uint8_t> record(size_t(std::max(c.FRecordBufferSize, FRecordManager->RecordBufferSize())));
        if (!search.ReadByID(c.CurrentRecordID, record.data()))
            return -1;
        TDIZBTreeRecordIndex* index = FIndexManager->OpenIndex(c.IndexID());
        if (restricted) {
            if (!bitmap->IndexBased()) {
                TDIZPageItemID found;
                return WalkIndexForRecNo(*this, c, *bitmap, 0, &c.CurrentRecordID, found);
            }
            TDIZKeyPath position;
            if (!index->GetIndexPosition(session, c.CurrentRecordID, record.data(), position))
                return -1;
            return bitmap->GetRecNoByIndexPos(c.IndexID(), position);
        }
        return index->GetRecNoByRecordID(session, c.CurrentRecordID, record.data());
    }
    if (restricted)
        return bitmap->GetRecNoByRecordID(c.CurrentRecordID);
    return InternalGetRecNo(session, c.CurrentRecordID);
}

std::string TDIZTableData::FindOrCreateIndex(TDIZCursor& c, const rtl::TStrings& fieldNames,
                                             const rtl::TStrings& ascDesc, const rtl::TStrings& caseSens,
                                             bool& isCreated)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    const SavedPosition saved(c);
    const TDIZTableWork work {SessionOf(c), c.Session()->InTransaction(), c.InBatchUpdate()};
    try {
        const int32_t id = FIndexManager->FindOrCreateIndex(work.SessionID, fieldNames, ascDesc, caseSens, isCreated);
        const TDIZMetaObjectDef* def = FIndexManager->IndexDefs().GetDefByObjectId(id);
        if (!def)
            RaiseDIZ(ec::DeleteIndexCannotFindIndex, "Cannot find index by ID = %d", {int64_t(id)});
        const std::string name = def->Name();
        if (isCreated)
            ApplyChanges(work);
        saved.RestoreTo(c);
        return name;
    } catch (...) {  // not a guard: cancelling the changes may raise
        CancelChanges(work);
        saved.RestoreTo(c);
        throw;
    }
}

bool TDIZTableData::IndexExists(TDIZCursor& c, const rtl::TStrings& fieldNames, const rtl::TStrings& ascDesc,
                                const rtl::TStrings& caseSens)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    return FIndexManager->IsIndexExists(fieldNames, ascDesc, caseSens, SessionOf(c));
}

}  // namespace engine
