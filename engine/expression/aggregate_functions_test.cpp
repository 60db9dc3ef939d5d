/*
 * Checks the accumulator through its public calls: null and empty groups, ordinary values,
 * DISTINCT, 64-bit integer sums, error codes and declared result types. Most cases go through
 * Aggregate, which runs one whole group and leaves the answer in a result variant that is used
 * again from case to case. Accumulators are often reused as well, so these tests also show that
 * Init drops the earlier group's state.
 */
#include "engine/expression/aggregate_functions.h"

#include "engine/base/errors.h"
#include "engine/expression/sql_test_values.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;
using testing_values::TValues;

// Runs the required order of Init, one Accumulate per row, then GetValue, so each call is a fresh
// group even on a used accumulator.
void Aggregate(TDIZAggregateAccumulator& acc, const std::vector<const TDIZVariant*>& rows, TDIZVariant& result)
{
    acc.Init();
    for (const TDIZVariant* row : rows)
        acc.Accumulate(row);
    acc.GetValue(result);
}

TEST(AggregateFunctions, NullsAreSkippedAndEmptyGroupsGiveNullOrZero)
{
    TValues v;
    TDIZVariant r;
    const std::vector<const TDIZVariant*> nulls = {v.Null(), v.Null()};
    for (TDIZDataOperator op : {doSUM, doMIN, doMAX, doAVG}) {
        TDIZAggregateAccumulator acc(op, false);
        Aggregate(acc, nulls, r);
        EXPECT_TRUE(r.IsNull()) << int(op);
        // A group without rows has to end like one holding only nulls.
        Aggregate(acc, {}, r);
        EXPECT_TRUE(r.IsNull()) << int(op);
    }
    TDIZAggregateAccumulator count(doCOUNT, false), countAll(doCOUNTALL, false);
    Aggregate(count, nulls, r);
    EXPECT_EQ(r.AsInteger(), 0);
    // The same two null rows count as 0 for COUNT and 2 for COUNT(*), which never looks at the
    // value.
    Aggregate(countAll, nulls, r);
    EXPECT_EQ(r.AsInteger(), 2);
    // The given count replaces the 2 left by the rows above, so the result is 1234 and not 1236.
    countAll.SetCountAll(1234);
    countAll.GetValue(r);
    EXPECT_EQ(r.AsInteger(), 1234);
}

TEST(AggregateFunctions, ValuesOfAGroup)
{
    TValues v;
    TDIZVariant r;
    const std::vector<const TDIZVariant*> ints = {v.Int(1), v.Null(), v.Int(2)};
    TDIZAggregateAccumulator avg(doAVG, false), sum(doSUM, false), count(doCOUNT, false);
    Aggregate(avg, ints, r);
    // The null row adds to neither sum nor count, so this is 3 / 2 and not 3 / 3.
    EXPECT_DOUBLE_EQ(r.AsDouble(), 1.5);
    EXPECT_EQ(r.DataType(), bftDouble);
    Aggregate(sum, ints, r);
    EXPECT_EQ(r.AsInt64(), 3);
    EXPECT_EQ(r.DataType(), bftSignedInt64);
    Aggregate(count, ints, r);
    EXPECT_EQ(r.AsInteger(), 2);

    // Init starts a new group.
    Aggregate(sum, {v.Int(10)}, r);
    // A total kept from the previous group would give 13.
    EXPECT_EQ(r.AsInt64(), 10);

    TDIZAggregateAccumulator money(doSUM, false);
    Aggregate(money, {v.Curr(1.25), v.Curr(2.5)}, r);
    EXPECT_EQ(r.DataType(), bftCurrency);
    EXPECT_DOUBLE_EQ(r.AsCurrency(), 3.75);
    TDIZAggregateAccumulator mixed(doSUM, false);
    // Switches from integer to floating sum in mid-group, then adds another integer to the
    // floating sum.
    Aggregate(mixed, {v.Int(1), v.Dbl(0.5), v.Int(2)}, r);
    EXPECT_DOUBLE_EQ(r.AsDouble(), 3.5);

    // MIN and MAX ignore letter case.
    TDIZAggregateAccumulator min(doMIN, false), max(doMAX, false);
    // The leading null is held first and gives way to "b", then "A" is lower; the result keeps its
    // own capital although the comparison ignores case.
    Aggregate(min, {v.Null(bftVarchar), v.Str("b"), v.Str("A"), v.Null(bftVarchar)}, r);
    EXPECT_EQ(r.AsAnsiString(), "A");
    // Ordering by ASCII code would pick "b", as small letters come after capitals there.
    Aggregate(max, {v.Str("b"), v.Str("C"), v.Str("a")}, r);
    EXPECT_EQ(r.AsAnsiString(), "C");
    Aggregate(max, {v.Int(3), v.Int(-9), v.Int(7), v.Int(7)}, r);
    EXPECT_EQ(r.AsInteger(), 7);
}

// DISTINCT makes COUNT, SUM and AVG take every value once.
TEST(AggregateFunctions, DistinctTakesEachValueOnce)
{
    TValues v;
    TDIZVariant r;
    // Five non-null values add up to 17, an average of 3.4; the distinct ones, 5 and 1, add up to
    // 6, an average of 3.
    const std::vector<const TDIZVariant*> rows = {v.Int(5), v.Int(5), v.Null(), v.Int(1), v.Int(5), v.Int(1)};
    struct Case {
        TDIZDataOperator op;
        bool distinct;
        double expected;
    };
    for (const Case& c : {Case {doCOUNT, false, 5},
                          {doCOUNT, true, 2},
                          {doSUM, false, 17},
                          {doSUM, true, 6},
                          {doAVG, false, 3.4},
                          {doAVG, true, 3}}) {
        TDIZAggregateAccumulator acc(c.op, c.distinct);
        Aggregate(acc, rows, r);
        EXPECT_DOUBLE_EQ(r.AsDouble(), c.expected) << int(c.op) << " distinct " << c.distinct;
        // The seen values belong to one group only.
        Aggregate(acc, {v.Int(5)}, r);
        // If the set of seen values survived Init, the DISTINCT cases would skip this 5 and give 0
        // or null.
        EXPECT_DOUBLE_EQ(r.AsDouble(), c.op == doCOUNT ? 1 : 5);
    }
    // The second "a" is the only repeat, because DISTINCT tells "a" from "A" where MIN and MAX do
    // not.
    TDIZAggregateAccumulator texts(doCOUNT, true);
    Aggregate(texts, {v.Str("a"), v.Str("A"), v.Str("a")}, r);
    EXPECT_EQ(r.AsInteger(), 2);
}

// A SUM of 32-bit integers is a 64-bit sum, and leaving 64 bits raises.
TEST(AggregateFunctions, IntegerSumsUseSixtyFourBits)
{
    TValues v;
    TDIZVariant r;
    TDIZAggregateAccumulator sum(doSUM, false);
    Aggregate(sum, {v.Int(INT32_MAX), v.Int(INT32_MAX), v.Int(2)}, r);
    // The sum is 4294967296, or 2^32, whose low 32 bits are all zero, so a 32-bit total could not
    // hold it.
    EXPECT_EQ(r.AsInt64(), 2LL * INT32_MAX + 2);
    Aggregate(sum, {v.Int(INT32_MIN), v.Int(-1)}, r);
    // One below the smallest 32-bit integer, which checks the negative side.
    EXPECT_EQ(r.AsInt64(), static_cast<int64_t>(INT32_MIN) - 1);
    // Calls the steps directly so that the expected exception can come only from the second
    // Accumulate.
    sum.Init();
    sum.Accumulate(v.Int64(INT64_MAX));
    EXPECT_THROW(sum.Accumulate(v.Int(1)), rtl::EIntOverflow);
}

TEST(AggregateFunctions, ErrorsAndTypes)
{
    TValues v;
    // Returns the native error code, or 0 when nothing is raised. Init is not needed, because a
    // new accumulator already starts empty.
    auto code = [&](TDIZDataOperator op) {
        TDIZAggregateAccumulator acc(op, false);
        try {
            acc.Accumulate(v.Str("x"));
        } catch (const EDIZException& e) {
            return e.NativeError;
        }
        return 0;
    };
    EXPECT_EQ(code(doSUM), 30132);
    EXPECT_EQ(code(doAVG), 30133);
    // The constructor accepts any operator; an unsupported one is refused only when a value
    // arrives.
    EXPECT_EQ(code(doADD), 30134);

    EXPECT_EQ(TDIZAggregateAccumulator::ResultType(doSUM, aftInteger), aftLargeint);
    EXPECT_EQ(TDIZAggregateAccumulator::ResultType(doSUM, aftSmallint), aftLargeint);
    EXPECT_EQ(TDIZAggregateAccumulator::ResultType(doSUM, aftCurrency), aftCurrency);
    EXPECT_EQ(TDIZAggregateAccumulator::ResultType(doSUM, aftDouble), aftDouble);
    EXPECT_EQ(TDIZAggregateAccumulator::ResultType(doAVG, aftInteger), aftDouble);
    EXPECT_EQ(TDIZAggregateAccumulator::ResultType(doMIN, aftDate), aftDate);
    // COUNT gives an integer whatever the argument type, even for COUNT(*), which has none and
    // passes aftUnknown here.
    EXPECT_EQ(TDIZAggregateAccumulator::ResultType(doCOUNT, aftString), aftInteger);
    EXPECT_EQ(TDIZAggregateAccumulator::ResultType(doCOUNTALL, aftUnknown), aftInteger);
}

}  // namespace
}  // namespace engine
