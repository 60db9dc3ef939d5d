/*
 * Compares results as raw counts of ten-thousandths, so an answer that is off by the smallest unit
 * fails. Conversions come first, then arithmetic, then compound assignment and comparison. The
 * larger tests walk a table of cases and trace the current row, so a failure shows which one
 * broke. Cases that must raise are matched on the exception type.
 */
#include "platform/rtl/currency.h"

#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using rtl::Currency;
using rtl::CurrFromDouble;
using rtl::CurrFromInt;

// Builds a value straight from ten-thousandths, so arithmetic cases need not rely on the
// conversions: Raw(15000) is 1.5.
Currency Raw(int64_t raw)
{
    return Currency::FromRaw(raw);
}
// The negative side reaches one count further than the positive one, which is why negating kMax is
// exact while negating kMin must raise.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(Currency, FromDoubleRoundsHalfToEvenInExtendedPrecision)
{
    struct {
        double in;
        int64_t raw;
    } cases[] = {
        {0.0, 0},
        {1.5, 15000},
        {-1.5, -15000},
        {0.03125, 312},  // exact tie 312.5 -> even
        {0.09375, 938},  // exact tie 937.5 -> even
        {-0.03125, -312},
        {-0.09375, -938},
        {0.00005, 1},  // the double is slightly above the tie
        {2.00005, 20000},  // the double is slightly below the tie
        {1234.5678, 12345678},
        {0.1 + 0.2, 3000},  // 0.30000000000000004
        {922337203685477.0, 922337203685477 * 10000LL},
        {-922337203685477.5, -9223372036854775000LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CurrFromDouble(c.in).Raw, c.raw);
    }
}

TEST(Currency, FromDoubleOutOfRangeRaises)
{
    // Doubles of this size are 0.125 apart, so 922337203685477.6 is held as 922337203685477.625.
    // Times 10,000 that is 9223372036854776250, just past the int64 maximum of
    // 9223372036854775807.
    for (double bad : {1e19, -1e19, 922337203685477.6, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CurrFromDouble(bad), rtl::EInvalidOp);
    }
}

TEST(Currency, ToDoubleAndWholeUnits)
{
    // Exact comparison is intended: the result must be the very double that the decimal literal
    // denotes.
    EXPECT_EQ(rtl::CurrToDouble(Raw(12345678)), 1234.5678);
    EXPECT_EQ(rtl::CurrToDouble(Raw(-5)), -0.0005);
    // Both extremes have a fraction above one half (.5807 and .5808), so rounding moves one unit
    // away from zero while truncation does not.
    struct {
        int64_t raw;
        int64_t trunc, round;
    } cases[] = {
        {29999, 2, 3},
        {-29999, -2, -3},
        {25000, 2, 2},
        {35000, 3, 4},
        {-25000, -2, -2},
        {-35000, -3, -4},
        {25001, 2, 3},
        {0, 0, 0},
        {kMax, kMax / 10000, kMax / 10000 + 1},
        {kMin, kMin / 10000, kMin / 10000 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rtl::CurrTrunc(Raw(c.raw)), c.trunc);
        EXPECT_EQ(rtl::CurrRound(Raw(c.raw)), c.round);
    }
    EXPECT_EQ(CurrFromInt(12).Raw, 120000);
    EXPECT_EQ(CurrFromInt(-922337203685477).Raw, -9223372036854770000LL);
    // 922337203685478 units would need 9223372036854780000 ten-thousandths, more than an int64
    // holds.
    EXPECT_THROW(CurrFromInt(922337203685478), rtl::EIntOverflow);
}

TEST(Currency, ArithmeticIsExactOrRaises)
{
    // The operation is stored as a callable so that it runs inside the loop, under the trace of
    // its own row.
    struct Case {
        const char* name;
        std::function<Currency()> op;
        int64_t raw;  // expected result
    } exact[] = {
        {"add", [] { return Raw(15000) + Raw(-2500); }, 12500},
        {"sub", [] { return Raw(15000) - Raw(20000); }, -5000},
        {"neg", [] { return -Raw(kMax); }, -kMax},
        {"mul by int", [] { return Raw(12345) * 3; }, 37035},
        {"int times", [] { return int64_t(-2) * Raw(12345); }, -24690},
        // 1.2345 * 1.2345 = 1.52399025 -> 1.5240
        {"mul", [] { return Raw(12345) * Raw(12345); }, 15240},
        // 0.0050 * 0.0050 = 0.000025 -> 0.0000 (tie, even)
        {"mul tie down", [] { return Raw(50) * Raw(50); }, 0},
        // 0.0150 * 0.0100 = 0.00015 -> 0.0002 (tie, even)
        {"mul tie up", [] { return Raw(150) * Raw(100); }, 2},
        {"mul negative", [] { return Raw(-150) * Raw(100); }, -2},
        // large operands keep every digit (the product exceeds 64 bits)
        {"mul large", [] { return CurrFromInt(1000000) * CurrFromInt(1000000); }, 10000000000000000LL},
        {"mul max by one", [] { return Raw(kMax) * CurrFromInt(1); }, kMax},
        // 10 / 3 = 3.33333... -> 3.3333; 2 / 3 -> 0.6667
        {"div", [] { return CurrFromInt(10) / CurrFromInt(3); }, 33333},
        {"div up", [] { return CurrFromInt(2) / CurrFromInt(3); }, 6667},
        {"div negative", [] { return CurrFromInt(-2) / CurrFromInt(3); }, -6667},
        // 0.0001 / 2 = 0.00005 -> 0.0000; 0.0003 / 2 -> 0.0002
        {"div by int tie", [] { return Raw(1) / 2; }, 0},
        {"div by int tie up", [] { return Raw(3) / 2; }, 2},
        {"div max by one", [] { return Raw(kMax) / CurrFromInt(1); }, kMax},
    };
    for (const auto& c : exact) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op().Raw, c.raw);
    }

    // Each entry leaves the range, some by a single count: kMax / 2 + 1 is 2^62, and doubled it
    // gives 2^63, one more than kMax.
    std::function<Currency()> overflows[] = {
        [] { return Raw(kMax) + Raw(1); },
        [] { return Raw(kMin) - Raw(1); },
        [] { return -Raw(kMin); },
        [] { return Raw(kMax / 2 + 1) * 2; },
        [] { return CurrFromInt(1000000000) * CurrFromInt(1000000000); },
        [] { return Raw(kMax) / Raw(1); },  // = kMax * 10000
        [] { return Raw(kMin) / -1; },
    };
    for (size_t i = 0; i < std::size(overflows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(overflows[i](), rtl::EIntOverflow);
    }
    // The zero divisor is tried as a Currency and as an integer because these are separate
    // overloads.
    EXPECT_THROW(Raw(1) / Raw(0), rtl::EZeroDivide);
    EXPECT_THROW(Raw(1) / int64_t(0), rtl::EZeroDivide);
}

TEST(Currency, CompoundAssignmentAndComparison)
{
    // In raw counts: 100000 + 5 = 100005, - 10 = 99995, * 2 = 199990.
    Currency c = CurrFromInt(10);
    c += Raw(5);
    c -= Raw(10);
    c *= 2;
    EXPECT_EQ(c.Raw, 199990);
    EXPECT_LT(Raw(-1), Raw(0));
    EXPECT_EQ(Raw(7), Raw(7));
    Currency m = Raw(kMax);
    // The sum is computed before the assignment, so the exception leaves m untouched.
    EXPECT_THROW(m += Raw(1), rtl::EIntOverflow);
    EXPECT_EQ(m.Raw, kMax);  // unchanged after the failed operation
}

}  // namespace
