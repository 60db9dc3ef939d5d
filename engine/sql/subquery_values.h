// The values of a one-column subquery result that IN and the quantified
// comparisons (ANY, SOME, ALL) test against.
//
// Subqueries compare two-valued: a null is lower than any value and equal to
// another null, so `NULL IN (SELECT ...)` is true when the result holds a
// null, and an answer is never null.
//
// The values are sorted (nulls first) by a row sort of row_spill.h, which
// keeps a bounded amount of memory and moves the rest to an encrypted
// temporary file.  While they are all in memory, membership is answered by a
// hash table over the distinct values; once spilled, by a binary search over
// every k-th value (at most kMaxFences of them in memory, k doubling as the
// values grow) and a short scan of the file from there.  The quantified
// comparisons need only the least and the greatest value (and membership
// for = ANY and <> ALL).  The last probe and its answer are kept, so a
// repeated probe costs nothing.
#pragma once

#include "engine/base/engine_types.h"
#include "engine/base/typed_value.h"
#include "engine/expression/expression_node.h"
#include "engine/sql/row_hash.h"
#include "engine/sql/row_spill.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

// Whether a comparison's result satisfies op, two-valued (null lowest).
bool HoldsTwoValued(TDIZCompareResult result, TDIZDataOperator op);

class TDIZSubqueryValues {
public:
    // budget below 0: RowSpillBudget().
    explicit TDIZSubqueryValues(bool disableTempFiles, int64_t budget = -1);
    ~TDIZSubqueryValues();
    TDIZSubqueryValues(const TDIZSubqueryValues&) = delete;
    TDIZSubqueryValues& operator=(const TDIZSubqueryValues&) = delete;

    void Add(const TDIZVariant& value);
    // After the last value: sorts them and makes the lookup.
    void Finish();

    int64_t Count() const { return FCount; }
    // The values went to a temporary file.
    bool Spilled() const { return FSorted && !FRandomAccess; }
    // Some value equals value (a null equals a null).
    bool Contains(const TDIZVariant& value);
    // value op ANY / ALL (the values).
    bool Compare(TDIZDataOperator op, TDIZQuantifier quantifier, const TDIZVariant& value);

    static constexpr size_t kMaxFences = 4096;

private:
    bool Equal(const TDIZVariant& a, const TDIZVariant& b) const;
    bool LookUp(const TDIZVariant& value);
    bool HashLookUp(const TDIZVariant& value, uint64_t hash);
    bool FenceLookUp(const TDIZVariant& value);
    void BuildHash();
    void BuildFences();

    bool FDisableTempFiles;
    int64_t FBudget;
    std::unique_ptr<TDIZRowSorter> FSorter;
    std::unique_ptr<TDIZRowSet> FSorted;
    int64_t FCount = 0;
    bool FHasNull = false;
    TDIZVariant FLeast, FGreatest;

    // In memory: slots of (hash tag, row number + 1), 0 empty; the distinct
    // values' rows only.  Hashing serves while every value is of one kind
    // (row_hash.h); a probe of another kind is searched by comparison.
    bool FRandomAccess = false;
    TDIZKeyKinds FHashKinds {1};
    std::vector<uint64_t> FSlots;
    // Spilled: every FFenceStep-th row's position and value.
    struct TFence {
        int64_t Position;
        std::unique_ptr<TDIZVariant> Value;
    };
    std::vector<TFence> FFences;
    int64_t FFenceStep = 64;
    std::unique_ptr<TDIZRowCursor> FProbeCursor;

    bool FHavePrior = false;
    TDIZVariant FPrior;
    bool FPriorAnswer = false;
};

}  // namespace engine
