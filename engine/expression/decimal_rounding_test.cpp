/*
 * Tests decimal rounding at three levels: hand-picked examples for the modes, a reference table
 * read from a file, and the limits where rounding has to leave a value alone. The table test
 * compares decimal text, since the question is what a reader of the number would see. The
 * remaining tests compare numbers directly, with some of them in long double so that no further
 * conversion hides a difference.
 */
#include "engine/expression/decimal_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace engine {
namespace {

using enum TDecimalRoundingMode;

// The result as decimal text with the given fraction digits (whole
// numbers for negative digits), the way a user would read it.
std::string Shown(long double value, int digits)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*Lf", digits < 0 ? 0 : digits, value);
    std::string text = buffer;
    // Small negative values can print as "-0.00"; the sign is dropped because the comparison is
    // about the digits.
    if (text.starts_with("-") && std::stold(text) == 0)
        text.erase(0, 1);
    return text;
}

TEST(DecimalRound, WorkedExamples)
{
    // The modes show their differences on ties: 2.5 gives 2 or 3, and -2.345 to 2 digits gives
    // -2.34 or -2.35. The 2.3 cases check that a value already at its place isn't pushed up to 2.4
    // by the two upward modes.
    struct Case {
        double value;
        int digits;
        TDecimalRoundingMode mode;
        double expected;
    };
    const Case cases[] = {
        {2.5, 0, drHalfEven, 2},       {3.5, 0, drHalfEven, 4},      {2.5, 0, drHalfUp, 3},
        {-2.5, 0, drHalfUp, -3},       {-2.5, 0, drHalfDown, -2},    {1234.5, -2, drHalfEven, 1200},
        {1250, -2, drHalfEven, 1200},  {1350, -2, drHalfEven, 1400}, {-2.31, 1, drRndNeg, -2.4},
        {2.31, 1, drRndPos, 2.4},      {-2.7, 0, drRndDown, -2},     {2.345, 2, drHalfEven, 2.34},
        {2.345, 2, drHalfUp, 2.35},    {2.355, 2, drHalfEven, 2.36}, {-2.345, 2, drHalfPos, -2.34},
        {-2.345, 2, drHalfNeg, -2.35}, {2.3, 1, drRndPos, 2.3},      {2.3, 1, drRndUp, 2.3},
        {-7.1, 0, drRndUp, -8},        {7.9, 0, drRndDown, 7},       {0, 3, drRndUp, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " digits " << c.digits << " mode " << int(c.mode));
        // The result is narrowed to double because the expected literals are doubles; 2.34 in long
        // double would differ from the double 2.34.
        EXPECT_DOUBLE_EQ(static_cast<double>(DecimalRoundDouble(c.value, c.digits, c.mode)), c.expected);
    }
}

// Values meant as exact decimals (the double nearest 1.005 lies below it)
// round as Python's decimal module rounds the decimal text itself.
TEST(DecimalRound, IntendedDecimalValuesAgreeWithExactDecimalArithmetic)
{
    // The macro must be a string literal, as it is joined to the file name at compile time.
    std::ifstream in(OSTRAFIN_TEST_DATA "/decimal_round_reference.txt");
    ASSERT_TRUE(in) << "reference table missing";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with "#" are not cases.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string value, expected;
        int digits = 0, mode = 0;
        // A line holds the value, the digits, the mode as its enum number and the expected text.
        // Reordering the enum would silently change what the table tests.
        fields >> value >> digits >> mode >> expected;
        const long double rounded =
            DecimalRoundDouble(std::stod(value), digits, static_cast<TDecimalRoundingMode>(mode));
        EXPECT_EQ(Shown(rounded, digits), expected) << line;
        ++checked;
    }
    // Without this count an empty or cut-off table would pass, since the loop would check little
    // or nothing.
    EXPECT_GT(checked, 2000);
}

TEST(DecimalRound, SpecialValuesAndNoRoundingPassThrough)
{
    const long double inf = std::numeric_limits<long double>::infinity();
    // A NaN is unequal to itself, so it is tested with isnan and not with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(DecimalRound(std::nanl(""), 2, DoubleRoundingTolerance, drHalfEven)));
    EXPECT_EQ(DecimalRound(inf, 2, DoubleRoundingTolerance, drHalfUp), inf);
    EXPECT_EQ(DecimalRound(-inf, 0, DoubleRoundingTolerance, drRndNeg), -inf);
    EXPECT_EQ(DecimalRound(2.345L, 2, DoubleRoundingTolerance, drNone), 2.345L);
    EXPECT_TRUE(IsNanOrInfinity(inf));
    EXPECT_TRUE(IsNanOrInfinity(std::nanl("")));
    EXPECT_FALSE(IsNanOrInfinity(1e300L));
    EXPECT_FALSE(IsNanOrInfinity(0.0L));
}

// A value whose scaled magnitude leaves the 64-bit range has no digit at
// that place: it is returned as it stands, never as a wrapped integer.
TEST(DecimalRound, ValuesBeyondTheIntegerRangeStayWhole)
{
    const auto ext = [](double d) { return static_cast<long double>(d); };
    EXPECT_EQ(DecimalRoundDouble(1e300, 2, drHalfEven), ext(1e300));
    // 9.5e18 is above 2^63, about 9.22e18, so even rounding away from zero returns it as it
    // stands.
    EXPECT_EQ(DecimalRoundDouble(-9.5e18, 0, drRndUp), ext(-9.5e18));
    // 123.456 times 10^400 is finite in extended precision but far beyond 2^63, so the range test
    // returns the value. With -400 digits the scaled value is almost 0 and rounds to 0.
    EXPECT_EQ(DecimalRoundDouble(123.456, 400, drHalfEven), ext(123.456));
    EXPECT_EQ(DecimalRoundDouble(123.456, -400, drHalfEven), 0.0L);
}

// The tolerance never moves a large value by whole units of the last place.
TEST(DecimalRound, LargeValuesKeepTheirWholeUnits)
{
    const auto ext = [](double d) { return static_cast<long double>(d); };
    for (TDecimalRoundingMode mode : {drHalfEven, drHalfUp, drHalfPos, drRndNeg, drRndPos, drRndUp, drRndDown}) {
        SCOPED_TRACE(int(mode));
        // 9.0e15 to 3 digits scales to 9e18, still under 2^63, so the rounding path runs. The
        // uncapped tolerance there would be about 4,900 units; the cap of a quarter unit keeps the
        // whole number intact.
        EXPECT_EQ(DecimalRoundDouble(9.0e15, 3, mode), ext(9.0e15));
        EXPECT_EQ(DecimalRoundDouble(1e13, 2, mode), ext(1e13));
        EXPECT_EQ(DecimalRoundDouble(-4.0e14, 2, mode), ext(-4.0e14));
    }
    // Doubles near 1e15 are 0.125 apart, so the .25 is exact. Less the capped tolerance of 0.25 it
    // is 1e15 itself, an even number that the first try accepts.
    EXPECT_EQ(DecimalRoundDouble(1000000000000000.25, 0, drHalfEven), 1e15L);
}

TEST(DecimalRound, ModeTableTexts)
{
    EXPECT_EQ(DecimalRoundingModeTexts[0].Abbreviation, "None");
    EXPECT_EQ(DecimalRoundingModeTexts[1].Abbreviation, "HalfEven");
    // The trailing space belongs to the text and is compared too.
    EXPECT_EQ(DecimalRoundingModeTexts[1].Description, "Round to nearest or to even whole number (a.k.a Bankers) ");
    EXPECT_EQ(DecimalRoundingModeTexts[7].Description, "Round toward positive. (a.k.a. Ceil ) ");
    EXPECT_EQ(DecimalRoundingModeTexts[9].Abbreviation, "RndUp");
    uint64_t bits;
    // Compares the bit pattern, which a decimal literal compared with some leeway wouldn't pin
    // down.
    std::memcpy(&bits, &DoubleRoundingTolerance, sizeof bits);
    EXPECT_EQ(bits, 0x3CC3C0000001E5EDull);
    EXPECT_DOUBLE_EQ(DoubleRoundingTolerance, 5.481726184209375e-16);
}

}  // namespace
}  // namespace engine
