// The running state of one set function (COUNT(*), COUNT, SUM, AVG, MIN,
// MAX) over the rows of a group: Init at the start of each group,
// Accumulate once per row, then GetValue.
//
// Nulls are skipped (COUNT(*) counts every row).  With DISTINCT, COUNT,
// SUM and AVG take each distinct value once; values are told apart as the
// typed value compares them, letter case included.  SUM of integers adds
// in 64 bits and raises EIntOverflow beyond them; SUM of floats or
// currency keeps the argument's type; AVG sums in double.  MIN and MAX
// compare ignoring letter case.
#pragma once

#include "engine/base/engine_types.h"
#include "engine/base/typed_value.h"

#include <cstdint>
#include <memory>
#include <set>

namespace engine {

class TDIZAggregateAccumulator {
public:
    // op: doCOUNTALL, doCOUNT, doSUM, doAVG, doMIN or doMAX; another raises
    // 30134 "Unknown operator: '%s'" when a value is accumulated.
    TDIZAggregateAccumulator(TDIZDataOperator op, bool distinct);
    ~TDIZAggregateAccumulator();
    TDIZAggregateAccumulator(const TDIZAggregateAccumulator&) = delete;
    TDIZAggregateAccumulator& operator=(const TDIZAggregateAccumulator&) = delete;

    TDIZDataOperator Operator() const { return FOperator; }
    bool Distinct() const { return FDistinct; }

    void Init();
    // value: the argument's current value (ignored by COUNT(*); may be
    // null).  SUM of a non-numeric value raises 30132, AVG 30133 "Not
    // numeric argument in numeric operator '%s'".
    void Accumulate(const TDIZVariant* value);
    // COUNT(*) of a whole input given by its record count.
    void SetCountAll(int32_t recordCount);
    // The aggregate of the values so far: COUNT as an Integer, AVG a double
    // (null without values), SUM, MIN and MAX as accumulated (null without
    // values).
    void GetValue(TDIZVariant& result) const;

    // SUM: the argument's type for floats and currency, else aftLargeint;
    // AVG aftDouble; MIN and MAX the argument's type; COUNT aftInteger.
    static TDIZAdvancedFieldType ResultType(TDIZDataOperator op, TDIZAdvancedFieldType argumentType);

private:
    // True when the value was seen before in this group (DISTINCT);
    // records it otherwise.
    bool SeenBefore(const TDIZVariant& value);

    struct TValueLess {
        bool operator()(const std::unique_ptr<TDIZVariant>& a, const std::unique_ptr<TDIZVariant>& b) const;
    };

    TDIZDataOperator FOperator;
    bool FDistinct;
    int64_t FCount = 0;
    bool FIntegerSum = false;
    int64_t FIntegerTotal = 0;
    TDIZVariant FValue;  // SUM (floats), MIN, MAX
    TDIZVariant FAvgSum;  // AVG
    std::set<std::unique_ptr<TDIZVariant>, TValueLess> FSeen;
};

}  // namespace engine
