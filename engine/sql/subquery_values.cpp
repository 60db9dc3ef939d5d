/*
 * Collects the values of a subquery, sorts them once and then answers membership and quantified
 * comparisons. Add feeds FSorter, and Finish swaps it for FSorted and builds either the hash slots
 * or the fences, so questions are valid only after Finish. Compare settles the ordering operators
 * from FLeast and FGreatest and hands = ANY and <> ALL to Contains, which tries its last probe
 * before LookUp picks a search. The searches read comparison results through HoldsTwoValued, whose
 * order must agree with that of the sort.
 */
#include "engine/sql/subquery_values.h"

#include "engine/base/errors.h"
#include "engine/sql/relational_operators.h"
#include "engine/sql/row_hash.h"

namespace engine {

namespace {

using enum TDIZBaseFieldType;

int CompareFirst(const TDIZVariant* a, const TDIZVariant* b)
{
    return CompareRowValues(a[0], b[0]);
}

}  // namespace

// Folds the null results into plain ones first, so the switch sees no nulls. A null against 5
// arrives as cmprLeftNull and becomes cmprLower: doLT, doLE and doNE hold, the others do not.
bool HoldsTwoValued(TDIZCompareResult r, TDIZDataOperator op)
{
    using enum TDIZDataOperator;
    using enum TDIZCompareResult;
    if (r == cmprBothNull)
        r = cmprEqual;
    else if (r == cmprLeftNull)
        r = cmprLower;
    else if (r == cmprRightNull)
        r = cmprGreater;
    switch (op) {
    case doEQ:
        return r == cmprEqual;
    case doNE:
        return r != cmprEqual;
    case doGT:
        return r == cmprGreater;
    case doLT:
        return r == cmprLower;
    case doGE:
        return r != cmprLower;
    case doLE:
        return r != cmprGreater;
    default:
        throw EDIZException(ec::ExprNodeComparisonGetDataValueUnknownOperator, "Unknown operator: '%s'",
                            {DataOperatorName(op)});
    }
}

// FBudget is declared before FSorter, so the negative default is already resolved when the sorter
// receives it. A budget of 0 is passed on as it is.
TDIZSubqueryValues::TDIZSubqueryValues(bool disableTempFiles, int64_t budget)
    : FDisableTempFiles(disableTempFiles), FBudget(budget >= 0 ? budget : RowSpillBudget()),
      FSorter(std::make_unique<TDIZRowSorter>(1, CompareFirst, disableTempFiles, FBudget))
{
}

TDIZSubqueryValues::~TDIZSubqueryValues() = default;

void TDIZSubqueryValues::Add(const TDIZVariant& value)
{
    // The sorter takes rows one column wide, so the address of a single value serves as a row.
    FSorter->AddRow(&value);
    ++FCount;
    if (value.IsNull())
        FHasNull = true;
}

void TDIZSubqueryValues::Finish()
{
    FSorted = FSorter->Finish();
    // From here on FSorter is null: Add must not follow, and Finish runs once.
    FSorter.reset();
    FRandomAccess = FSorted->RandomAccess();
    // FLeast and FGreatest stay unset for an empty set, which is why LookUp and Compare test
    // FCount first.
    if (FCount == 0)
        return;
    if (FRandomAccess) {
        FLeast.Assign(FSorted->RowAt(0)[0], true);
        FGreatest.Assign(FSorted->RowAt(FCount - 1)[0], true);
        BuildHash();
    } else {
        BuildFences();
    }
}

void TDIZSubqueryValues::BuildHash()
{
    // A slot keeps row number + 1 in its low 32 bits. With more rows FSlots stays empty and LookUp
    // searches by comparison.
    if (FCount >= int64_t(UINT32_MAX))
        return;
    // The distinct values: the first of each run of equal sorted values.
    int64_t distinct = 0;
    // For null, 3, 3, 5 the count starts at row 1 and gives 2, for 3 and 5.
    for (int64_t i = FHasNull ? 1 : 0; i < FCount; ++i)
        if (i == 0 || CompareFirst(FSorted->RowAt(i - 1), FSorted->RowAt(i)) != 0)
            ++distinct;
    // A power of two, so that a mask can replace the modulo, and at least twice the distinct
    // values: 9 of them need 32 slots. The slots left empty are what ends the loop in HashLookUp
    // for a missing value.
    size_t capacity = 16;
    while (capacity < size_t(distinct) * 2)
        capacity *= 2;
    FSlots.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (int64_t i = 0; i < FCount; ++i) {
        const TDIZVariant& v = FSorted->RowAt(i)[0];
        if (v.IsNull() || (i > 0 && CompareFirst(FSorted->RowAt(i - 1), FSorted->RowAt(i)) == 0))
            continue;
        uint64_t hash = KeyHashSeed;
        if (!FHashKinds.Add(0, v, hash)) {
            // A value no hash key stands for, or values of two kinds:
            // comparisons only.
            FSlots.clear();
            return;
        }
        // The upper half of the hash is the tag, the lower half picks the slot. With 16 slots,
        // hash 0x0000000A00000013 for row 4 starts at slot 3 and stores 0x0000000A00000005.
        const uint64_t tag = hash & 0xFFFFFFFF00000000ULL;
        for (size_t s = size_t(hash) & mask;; s = (s + 1) & mask) {
            if (FSlots[s] == 0) {
                FSlots[s] = tag | uint64_t(i + 1);
                break;
            }
        }
    }
}

void TDIZSubqueryValues::BuildFences()
{
    auto cursor = FSorted->OpenCursor();
    int64_t n = 0;
    while (const TDIZVariant* row = cursor->Next()) {
        if (n == 0)
            FLeast.Assign(row[0], true);
        if (n % FFenceStep == 0) {
            // The fences are full at row 4096 * 64 = 262144. Keeping the even ones leaves 2048, at
            // rows 0, 128, 256 and so on, which is exactly the doubled step.
            if (FFences.size() == kMaxFences) {
                // Every other one goes: the fences stay within their number.
                size_t kept = 0;
                for (size_t i = 0; i < FFences.size(); i += 2)
                    std::swap(FFences[kept++], FFences[i]);
                FFences.resize(kept);
                FFenceStep *= 2;
            }
            // Tested again because the step may just have doubled.
            if (n % FFenceStep == 0) {
                FFences.push_back({cursor->Position(), std::make_unique<TDIZVariant>()});
                FFences.back().Value->Assign(row[0], true);
            }
        }
        ++n;
        if (n == FCount)
            FGreatest.Assign(row[0], true);
    }
}

bool TDIZSubqueryValues::Equal(const TDIZVariant& a, const TDIZVariant& b) const
{
    return HoldsTwoValued(a.Compare(b, false, false, false), TDIZDataOperator::doEQ);
}

bool TDIZSubqueryValues::Contains(const TDIZVariant& value)
{
    // FHavePrior is needed because an unset FPrior is itself null and would otherwise answer a
    // first null probe with false.
    if (FHavePrior && Equal(value, FPrior) && value.IsNull() == FPrior.IsNull())
        return FPriorAnswer;
    const bool answer = LookUp(value);
    FPrior.Assign(value, true);
    FPriorAnswer = answer;
    FHavePrior = true;
    return answer;
}

bool TDIZSubqueryValues::LookUp(const TDIZVariant& value)
{
    if (FCount == 0)
        return false;
    // Nulls are not in the hash slots, so they must be answered here.
    if (value.IsNull())
        return FHasNull;
    if (FRandomAccess) {
        // A probe of the values' kind is hashed; another (a double among
        // integers) is searched by comparison.
        uint64_t hash = KeyHashSeed;
        // A copy, so that adding the probe cannot change the kinds recorded for the table.
        TDIZKeyKinds kinds = FHashKinds;
        if (!FSlots.empty() && kinds.Add(0, value, hash))
            return HashLookUp(value, hash);
        // By comparison: the last value not above value.
        int64_t low = 0, high = FCount;  // answer in [low, high)
        // Rows before low are below value, rows from high on are above it. Probing 3, 5, 9 for 7
        // tries 5, then 9, and ends with low = high = 2.
        while (low < high) {
            const int64_t mid = low + (high - low) / 2;
            const TDIZCompareResult r = value.Compare(FSorted->RowAt(mid)[0], false, false, false);
            if (HoldsTwoValued(r, TDIZDataOperator::doEQ))
                return true;
            if (HoldsTwoValued(r, TDIZDataOperator::doLT))
                high = mid;
            else
                low = mid + 1;
        }
        return false;
    }
    return FenceLookUp(value);
}

bool TDIZSubqueryValues::HashLookUp(const TDIZVariant& value, uint64_t hash)
{
    const size_t mask = FSlots.size() - 1;
    const uint64_t tag = hash & 0xFFFFFFFF00000000ULL;
    for (size_t s = size_t(hash) & mask;; s = (s + 1) & mask) {
        const uint64_t slot = FSlots[s];
        if (slot == 0)
            return false;
        // Equal tags may belong to different values, so the row itself decides; the - 1 undoes the
        // + 1 of BuildHash.
        if ((slot & 0xFFFFFFFF00000000ULL) == tag && Equal(value, FSorted->RowAt(int64_t(slot & 0xFFFFFFFFULL) - 1)[0]))
            return true;
    }
}

bool TDIZSubqueryValues::FenceLookUp(const TDIZVariant& value)
{
    // The last fence not above value; the values from there on, up to the
    // first one above it.
    size_t low = 0, high = FFences.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (HoldsTwoValued(value.Compare(*FFences[mid].Value, false, false, false), TDIZDataOperator::doLT))
            high = mid;
        else
            low = mid + 1;
    }
    if (low == 0)
        return false;  // below the least value
    if (!FProbeCursor)
        FProbeCursor = FSorted->OpenCursor();
    // The next fence, if there is one, is above value, so the scan ends there at the latest.
    FProbeCursor->Seek(FFences[low - 1].Position);
    while (const TDIZVariant* row = FProbeCursor->Next()) {
        const TDIZCompareResult r = value.Compare(row[0], false, false, false);
        if (HoldsTwoValued(r, TDIZDataOperator::doEQ))
            return true;
        if (HoldsTwoValued(r, TDIZDataOperator::doLT))
            return false;
    }
    return false;
}

bool TDIZSubqueryValues::Compare(TDIZDataOperator op, TDIZQuantifier quantifier, const TDIZVariant& value)
{
    using enum TDIZDataOperator;
    const bool all = quantifier == TDIZQuantifier::qALL;
    // Over no values ALL is true and ANY is false, whatever the operator.
    if (FCount == 0)
        return all;
    auto holds = [&](const TDIZVariant& bound, TDIZDataOperator o) {
        return HoldsTwoValued(value.Compare(bound, false, false, false), o);
    };
    switch (op) {
    case doEQ:
        // The values are sorted, so a probe equal to both ends equals everything between them.
        return all ? holds(FLeast, doEQ) && holds(FGreatest, doEQ) : Contains(value);
    case doNE:
        return all ? !Contains(value) : !(holds(FLeast, doEQ) && holds(FGreatest, doEQ));
    case doGT:
    case doGE:
        // Above some value: above the least; above all: above the greatest.
        return holds(all ? FGreatest : FLeast, op);
    case doLT:
    case doLE:
        // A null among the values is the least one, so 2 < ALL (null, 3, 9) is false.
        return holds(all ? FLeast : FGreatest, op);
    default:
        return HoldsTwoValued(TDIZCompareResult::cmprEqual, op);  // raises for an unknown operator
    }
}

}  // namespace engine
