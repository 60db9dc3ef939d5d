/*
 * Folds one group's argument values into a single result, choosing the arithmetic by operator.
 * Accumulate filters nulls and repeats before it touches the running state, which is a checked
 * 64-bit count or sum, a typed value or a double sum, and GetValue turns that state into the
 * result without changing it. The state carries over from call to call, so Init has to run between
 * groups.
 */
#include "engine/expression/aggregate_functions.h"

#include "engine/base/errors.h"
#include "engine/expression/scalar_functions.h"
#include "platform/rtl/checked.h"

namespace engine {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;

namespace {

bool IsIntegerType(TDIZBaseFieldType type)
{
    // Tests a range of enumerators, so it depends on the order in which TDIZBaseFieldType declares
    // them.
    return type >= bftSignedInt8 && type <= bftUnsignedInt32;
}

}  // namespace

bool TDIZAggregateAccumulator::TValueLess::operator()(const std::unique_ptr<TDIZVariant>& a,
                                                      const std::unique_ptr<TDIZVariant>& b) const
{
    // The three false flags turn off three-valued null logic, case folding and partial matching,
    // so "a" and "A" stay separate entries in the set.
    return a->Compare(*b, false, false, false) == TDIZCompareResult::cmprLower;
}

TDIZAggregateAccumulator::TDIZAggregateAccumulator(TDIZDataOperator op, bool distinct)
    : FOperator(op), FDistinct(distinct)
{
}

TDIZAggregateAccumulator::~TDIZAggregateAccumulator() = default;

void TDIZAggregateAccumulator::Init()
{
    FCount = 0;
    FIntegerSum = false;
    FIntegerTotal = 0;
    FValue.Clear();
    FAvgSum.Clear();
    // Without this, a DISTINCT aggregate would skip a 5 in the second group because the first
    // group had one.
    FSeen.clear();
}

bool TDIZAggregateAccumulator::SeenBefore(const TDIZVariant& value)
{
    auto copy = std::make_unique<TDIZVariant>();
    copy->Assign(value, true);
    // The set refuses an equivalent entry, so a failed insert means a repeat, and the unused copy
    // is freed with its pointer.
    return !FSeen.insert(std::move(copy)).second;
}

void TDIZAggregateAccumulator::Accumulate(const TDIZVariant* value)
{
    const bool isNull = value == nullptr || value->IsNull();
    switch (FOperator) {
    case doCOUNTALL:
        FCount = rtl::CheckedAdd<int64_t>(FCount, 1);
        return;
    case doCOUNT:
        // The null test comes first because SeenBefore dereferences value.
        if (isNull || (FDistinct && SeenBefore(*value)))
            return;
        FCount = rtl::CheckedAdd<int64_t>(FCount, 1);
        return;
    case doSUM:
        if (isNull)
            return;
        if (!value->IsNumericDataType())
            throw EDIZException(ec::AggregateAccumulatorAccumulateNotNumericArgument,
                                "Not numeric argument in numeric operator '%s'", {std::string("SUM")});
        if (FDistinct && SeenBefore(*value))
            return;
        // The first term picks the mode: an integer starts the 64-bit total, while anything else
        // goes to FValue, and later integers are then added there too.
        if (FCount == 0 && IsIntegerType(value->DataType())) {
            FIntegerSum = true;
            FIntegerTotal = value->AsInt64();
        } else if (FIntegerSum && IsIntegerType(value->DataType())) {
            FIntegerTotal = rtl::CheckedAdd<int64_t>(FIntegerTotal, value->AsInt64());
        } else {
            // For 1, 0.5, 2 the total 1 moves into FValue, which becomes 1.5 and then 3.5.
            if (FIntegerSum) {
                // A float or currency term after integer ones: the sum goes on
                // in the common type.
                FIntegerSum = false;
                FValue.Clear(bftSignedInt64);
                FValue.SetAsInt64(FIntegerTotal);
            }
            if (FValue.IsNull())
                FValue.Assign(*value, true);
            else
                FValue.Add(*value);
        }
        // For SUM the count only tells the first term from later ones; GetValue does not read it.
        ++FCount;
        return;
    case doAVG:
        if (isNull)
            return;
        if (!value->IsNumericDataType())
            throw EDIZException(ec::AggregateAccumulatorAccumulateNotNumericArgument2,
                                "Not numeric argument in numeric operator '%s'", {std::string("AVG")});
        if (FDistinct && SeenBefore(*value))
            return;
        if (FAvgSum.IsNull()) {
            FAvgSum.Assign(*value, true);
            // Casting the first term makes the whole sum run in double, even when every argument
            // is an integer.
            if (FAvgSum.DataType() != bftDouble)
                FAvgSum.Cast(bftDouble);
        } else {
            FAvgSum.Add(*value);
        }
        FCount = rtl::CheckedAdd<int64_t>(FCount, 1);
        return;
    case doMIN:
    case doMAX:
        // While the held value is null, any value passed replaces it, even a null one, so the
        // first non-null value is taken without a comparison.
        if (FValue.IsNull()) {
            if (value != nullptr)
                FValue.Assign(*value, true);
            return;
        }
        if (isNull)
            return;
        if (value->Compare(FValue, true, true, false) ==
            (FOperator == doMIN ? TDIZCompareResult::cmprLower : TDIZCompareResult::cmprGreater))
            FValue.Assign(*value, true);
        return;
    default:
        throw EDIZException(ec::AccumulateUnknownOperator, "Unknown operator: '%s'", {OperatorToText(FOperator)});
    }
}

void TDIZAggregateAccumulator::SetCountAll(int32_t recordCount)
{
    // Replaces the count instead of adding to it, and a later Init sets it back to zero.
    FCount = recordCount;
}

void TDIZAggregateAccumulator::GetValue(TDIZVariant& result) const
{
    switch (FOperator) {
    case doCOUNT:
    case doCOUNTALL:
        result.Clear(bftSignedInt32);
        result.SetAsInteger(rtl::CheckedCast<int32_t>(FCount));
        return;
    case doAVG: {
        result.Assign(FAvgSum, true);
        // No values means a count of 0, so returning the null here also avoids dividing by zero.
        if (result.IsNull())
            return;
        TDIZVariant divisor(bftDouble);
        divisor.SetAsDouble(static_cast<double>(FCount));
        result.Division(divisor);
        return;
    }
    case doSUM:
        if (FIntegerSum) {
            result.Clear(bftSignedInt64);
            result.SetAsInt64(FIntegerTotal);
            return;
        }
        // Stays null when no term was accumulated, since FIntegerSum is set only by an integer
        // term.
        result.Assign(FValue, true);
        return;
    default:
        result.Assign(FValue, true);
        return;
    }
}

// Works from the declared type alone, before any row is read; integer arguments widen to
// aftLargeint to match the 64-bit total in GetValue.
TDIZAdvancedFieldType TDIZAggregateAccumulator::ResultType(TDIZDataOperator op, TDIZAdvancedFieldType argumentType)
{
    switch (op) {
    case doSUM:
        if (argumentType == aftSingle || argumentType == aftDouble || argumentType == aftExtended ||
            argumentType == aftCurrency)
            return argumentType;
        return aftLargeint;
    case doAVG:
        return aftDouble;
    case doMIN:
    case doMAX:
        return argumentType;
    default:
        return aftInteger;
    }
}

}  // namespace engine
