/*
 * Checks the runtime's conversions of floats, integers, Currency and booleans against expected
 * texts, values and stop positions. Most tests walk a local table of cases, call the conversion
 * and attach the input to a mismatch, so one failing row does not hide the rows after it. Text
 * that depends on a locale is produced and read with one shared set of German settings, passed
 * explicitly; a test that needs a decimal point changes its own copy. The last test takes its rows
 * from a data file instead and compares rounding with results computed outside the runtime.
 */
#include "platform/rtl/sysutils.h"

#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rtl {
namespace {

// Constant and shared by the tests, so no test can alter the separators another one relies on. The
// expected texts depend on its comma for decimals, point for grouping and euro sign after the
// amount.
const TFormatSettings kDe = GermanFormatSettings();

// Rounding to 15 significant digits comes before the choice of notation. 999999999999999.5 rounds
// up to a 16-digit number, its exponent becomes 15, and the result is 1E15. The same limit turns
// 0.1 + 0.2, stored slightly above 0.3, into 0,3.
TEST(FloatToStr, GeneralFormatWithFifteenDigits)
{
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {3.5, "3,5"},
        {-1234.5, "-1234,5"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {0.1 + 0.2, "0,3"},
        {1e14, "100000000000000"},
        {1e15, "1E15"},
        {123456789012345678.0, "1,23456789012346E17"},
        {123456789012345.6, "123456789012346"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1,5E-7"},
        {-1.5e-300, "-1,5E-300"},
        {999999999999999.5, "1E15"},  // rounding carries into a new digit
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::nan(""), "NAN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value, kDe), c.expected) << c.value;
}

TEST(FloatToStrF, FormatsPrecisionAndDigits)
{
    const struct {
        double value;
        TFloatFormat format;
        int precision, digits;
        const char* expected;
    } cases[] = {
        {1234.5, ffExponent, 4, 2, "1,235E+03"},
        {1234.5, ffExponent, 4, 0, "1,235E+3"},
        {0, ffExponent, 4, 2, "0,000E+00"},
        {1e-7, ffGeneral, 15, 3, "1E-007"},
        {1234567.891, ffNumber, 15, 2, "1.234.567,89"},
        {1e20, ffFixed, 15, 2, "100000000000000000000,00"},
        {1.0 / 3, ffFixed, 5, 10, "0,3333300000"},
        {0.125, ffFixed, 15, 2, "0,13"},
        {-0.125, ffFixed, 15, 2, "-0,13"},
        {-0.001, ffFixed, 15, 2, "0,00"},
        {-1234.5, ffCurrency, 15, 2, "-1.234,50 \xE2\x82\xAC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, kDe), c.expected) << c.value;
}

}  // namespace
}  // namespace rtl

namespace rtl {
namespace {

// The exact stored value decides a tie: 0.125 is exact and rounds up, while 2.675 is stored
// slightly lower and gives 2,67. A minus added by the first section precedes even its literals, as
// in -Betrag: 5,00; a filled negative section has to bring its own sign. A comma anywhere in the
// mask switches grouping on, even after the decimal point. In exponent masks the integer
// placeholders set the scale, so 00.0E+0 shows 1234.5 as 12,3E+2, and 9.999 carries over to
// 1,00E+01.
TEST(FormatFloat, MasksSectionsAndRounding)
{
    const struct {
        const char* mask;
        double value;
        const char* expected;
    } cases[] = {
        {"0.00", 0.125, "0,13"},  // tie away from zero
        {"0.00", -0.125, "-0,13"},
        {"0.00", 1.005, "1,00"},  // 1.005 is stored below the tie
        {"0.00", 2.675, "2,67"},
        {"0.00", 0.375, "0,38"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0", 1e20, "100000000000000000000"},
        {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0.00", 1234.5, "1.234,50"},
        {"#,##0.00", -0.5, "-0,50"},
        {"#,##0", -1234, "-1.234"},
        {"#,##0.00;;#", 0, ""},
        {"#,##0.00;;#", 0.001, ""},  // shows as zero: zero section
        {"#,##0.00;;#", 12, "12,00"},
        {"0.00;(0.00)", -5, "(5,00)"},
        {"0.00;(0.00)", -0.001, "0,00"},  // never a negative zero
        {"0.0", -0.04, "0,0"},
        {"0.0", -0.05, "-0,1"},
        {"0.00;", -5, "-5,00"},  // empty negative section: the first one with a minus
        {"0.00;;", 0, "0,00"},
        {"0.00;-0.00;\"null\"", 0, "null"},
        {"'Betrag: '0.00", -5, "-Betrag: 5,00"},
        {"#,##0.00 \"EUR\"", 1234.5, "1.234,50 EUR"},
        {"0\"%\"", 50, "50%"},
        {"#", 0, ""},
        {"#", 123, "123"},
        {"#.##", 0.5, ",5"},
        {"0.##", 1.5, "1,5"},
        {"0.##", 1.0, "1"},
        {"#0.#0", 3.1, "3,10"},
        {"000", -5, "-005"},
        {"0.0#,#", 12345.678, "12.345,678"},
        {",0.0", 1234.5, "1.234,5"},
        {"x", 5, "x"},
        {"", 1234.5, "1234,5"},
        {"0.000000000000000000000", 0.1, "0,100000000000000000000"},
        {"0", 123456789012345678.0, "123456789012346000"},
        {"00.0E+0", 1234.5, "12,3E+2"},
        {"0.00E+00", 1234.5, "1,23E+03"},
        {"0.00E-00", 1234.5, "1,23E03"},
        {"0.00E-00", 0.0012345, "1,23E-03"},
        {"0.00E+00", -0.0012345, "-1,23E-03"},
        {"#.###E+0", 0, "0E+0"},
        {"0.00E+00", 9.999, "1,00E+01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.mask, c.value, kDe), c.expected) << c.mask << " " << c.value;
}

// Raw counts ten-thousandths, so 12345678 is 1234.5678. The largest amount shows 17 significant
// digits here, more than the 15 that FormatFloat keeps of a double, so Currency must not take that
// route.
TEST(FormatFloat, CurrencyValuesAreFormattedExactly)
{
    EXPECT_EQ(FormatCurr("#,##0.00", Currency::FromRaw(12345678), kDe), "1.234,57");
    EXPECT_EQ(FormatCurr("0.000", Currency::FromRaw(-115), kDe), "-0,012");
    EXPECT_EQ(FormatCurr("0.00", Currency::FromRaw(INT64_MAX), kDe), "922337203685477,58");
    EXPECT_EQ(FormatCurr("", Currency::FromRaw(15000), kDe), "1,5");
}

// Each text is parsed at both widths because the stop position depends on the target's range. For
// 99999999999 the first nine digits fit 32 bits and the tenth overflows, giving code 10, while 64
// bits take the whole text. A sign or $ counts as a position too, so $100000000 also stops at 10.
TEST(Val, StopPositionsAndValues)
{
    const struct {
        const char* text;
        int32_t i32;
        int code32;
        int64_t i64;
        int code64;
    } cases[] = {
        {"", 0, 1, 0, 1},
        {" ", 0, 2, 0, 2},
        {"12", 12, 0, 12, 0},
        {"  12", 12, 0, 12, 0},
        {"+5", 5, 0, 5, 0},
        {"12 ", 0, 3, 0, 3},
        {"12 Stk", 0, 3, 0, 3},
        {"-3x", 0, 3, 0, 3},
        {"-", 0, 2, 0, 2},
        {"$1F", 31, 0, 31, 0},
        {"0x1F", 31, 0, 31, 0},
        {"x1f", 31, 0, 31, 0},
        {"-$10", -16, 0, -16, 0},
        {"$", 0, 2, 0, 2},
        {"$FFFFFFFF", -1, 0, 4294967295LL, 0},
        {"$100000000", 0, 10, 4294967296LL, 0},
        {"2147483647", 2147483647, 0, 2147483647, 0},
        {"-2147483648", INT32_MIN, 0, -2147483648LL, 0},
        {"2147483648", 0, 10, 2147483648LL, 0},
        {"99999999999", 0, 10, 99999999999LL, 0},
        {"9223372036854775807", 0, 10, INT64_MAX, 0},
        {"-9223372036854775808", 0, 11, INT64_MIN, 0},
        {"9223372036854775808", 0, 10, 0, 19},
        {"1.5", 0, 2, 0, 2},
        {"\t7", 0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        // Start values that no row expects, so an output that Val fails to write shows up as a
        // mismatch.
        int32_t v32 = 99;
        int64_t v64 = 99;
        int code = -1;
        Val(c.text, v32, code);
        EXPECT_EQ(code, c.code32) << c.text;
        // The value columns count only for a complete parse; in rows with a stop position their 0
        // is a filler.
        if (code == 0) {
            EXPECT_EQ(v32, c.i32) << c.text;
        }
        Val(c.text, v64, code);
        EXPECT_EQ(code, c.code64) << c.text;
        if (code == 0) {
            EXPECT_EQ(v64, c.i64) << c.text;
        }
    }
}

// This overload takes no settings and reads a point as decimal separator, so 1,5 stops at position
// 2. Too large an exponent fails behind the text (1e400 gives 5 + 1 = 6), but too small a one
// succeeds with 0.
TEST(Val, FloatStopPositions)
{
    const struct {
        const char* text;
        double value;
        int code;
    } cases[] = {
        {"", 0, 1},        {" ", 0, 2},      {"12", 12, 0},
        {"-1.5", -1.5, 0}, {"1e3", 1000, 0}, {"1.5E-2", 0.015, 0},
        {"1.5e", 0, 5},    {"1.5e+", 0, 6},  {".5", 0.5, 0},
        {"5.", 5, 0},      {"1,5", 0, 2},    {"12.5 kg", 0, 5},
        {"-", 0, 2},       {"$1F", 0, 1},    {"1e400", 0, 6},
        {"1e-400", 0, 0},  {"0.1", 0.1, 0},  {"123456789012345678901234567890", 1.2345678901234568e29, 0},
    };
    for (const auto& c : cases) {
        double v = 99;
        int code = -1;
        Val(c.text, v, code);
        EXPECT_EQ(code, c.code) << c.text;
        if (code == 0) {
            // Compares without tolerance: the parse must yield the very double the compiler makes
            // of the literal.
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(StrToInt, ParsesOrRaises)
{
    EXPECT_EQ(StrToInt(" -42"), -42);
    EXPECT_EQ(StrToInt("$7FFFFFFF"), INT32_MAX);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StrToIntDef("12 Stk", -1), -1);
    EXPECT_EQ(StrToInt64Def("x", 7), 7);
    int32_t v = 5;
    EXPECT_FALSE(TryStrToInt("2147483648", v));
    EXPECT_EQ(v, 5);  // untouched on failure
    try {
        StrToInt("12a");
        // Reached only if no exception was raised; without it a missing error would pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12a' is not a valid integer value");
    }
    EXPECT_THROW(StrToInt64(""), EConvertError);
    EXPECT_EQ(IntToStr(-5), "-5");
    // The magnitude of this value does not fit int64_t, so a conversion that simply negates first
    // would overflow.
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(IntToStr(UINT64_MAX), "18446744073709551615");
}

// Unlike Val, blanks after the number are accepted. Grouping is not, so 1.234,5 is refused even
// though FormatFloat can produce such text.
TEST(StrToFloat, UsesTheDecimalSeparator)
{
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"3,5", true, 3.5}, {" -1,25 ", true, -1.25}, {"1,5E3", true, 1500}, {",5", true, 0.5},
        {"5,", true, 5},    {"1e-2", true, 0.01},     {"3.5", false, 0},     {"1.234,5", false, 0},
        {"", false, 0},     {" ", false, 0},          {"abc", false, 0},     {"1e400", false, 0},
        {"-", false, 0},    {"1,5e", false, 0},       {"1e-400", true, 0},   {"0,1", true, 0.1},
    };
    for (const auto& c : cases) {
        double v = 99;
        EXPECT_EQ(TryStrToFloat(c.text, v, kDe), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    TFormatSettings dot = kDe;
    dot.DecimalSeparator = '.';
    EXPECT_EQ(StrToFloat("3.5", dot), 3.5);
    EXPECT_EQ(StrToFloatDef("3,5", -1, dot), -1);
    try {
        StrToFloat("x1", kDe);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x1' is not a valid floating point value");
    }
}

// Both ends of the range are included because the magnitude of INT64_MIN is one larger than
// INT64_MAX.
TEST(CurrencyText, TextRoundTrip)
{
    const struct {
        int64_t raw;
        const char* general;
        const char* fixed2;
        const char* number2;
    } cases[] = {
        {0, "0", "0,00", "0,00"},
        {15000, "1,5", "1,50", "1,50"},
        {-1, "-0,0001", "0,00", "0,00"},
        {1250, "0,125", "0,13", "0,13"},
        {-1250, "-0,125", "-0,13", "-0,13"},
        {12345678900, "1234567,89", "1234567,89", "1.234.567,89"},
        {INT64_MAX, "922337203685477,5807", "922337203685477,58", "922.337.203.685.477,58"},
        {INT64_MIN, "-922337203685477,5808", "-922337203685477,58", "-922.337.203.685.477,58"},
    };
    for (const auto& c : cases) {
        Currency v = Currency::FromRaw(c.raw);
        EXPECT_EQ(CurrToStr(v, kDe), c.general) << c.raw;
        EXPECT_EQ(CurrToStrF(v, ffFixed, 2, kDe), c.fixed2) << c.raw;
        EXPECT_EQ(CurrToStrF(v, ffNumber, 2, kDe), c.number2) << c.raw;
        // Only the general form is read back, since two decimals lose digits: raw -1 prints as
        // 0,00.
        EXPECT_EQ(StrToCurr(c.general, kDe), v) << c.general;
    }
    EXPECT_EQ(CurrToStrF(Currency::FromRaw(-12345000), ffCurrency, 2, kDe), "-1.234,50 \xE2\x82\xAC");
}

TEST(CurrencyText, ParsingRoundsHalfToEvenAndChecksRange)
{
    const struct {
        const char* text;
        bool ok;
        int64_t raw;
    } cases[] = {
        {"1,23456", true, 12346},
        {"1,23455", true, 12346},
        {"1,23445", true, 12344},
        {"1,234451", true, 12345},
        {"-1,23455", true, -12346},
        {"0,00005", true, 0},
        {"1E2", true, 1000000},
        {"1,5e-3", true, 15},
        {"1e-30", true, 0},
        {"922337203685477,5807", true, INT64_MAX},
        {"922337203685477,5808", false, 0},
        {"-922337203685477,5808", true, INT64_MIN},
        {"1e20", false, 0},
        {"1.5", false, 0},
        {"", false, 0},
        {"12 EUR", false, 0},
    };
    for (const auto& c : cases) {
        Currency v = Currency::FromRaw(-7);
        EXPECT_EQ(TryStrToCurr(c.text, v, kDe), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.Raw, c.raw) << c.text;
        }
    }
    EXPECT_THROW(StrToCurr("abc", kDe), EConvertError);
    EXPECT_EQ(StrToCurrDef("abc", Currency::FromRaw(5), kDe).Raw, 5);
}

// The default text -1 reads back as true because any number other than 0 counts as true.
TEST(Booleans, TextForms)
{
    EXPECT_EQ(BoolToStr(true), "-1");
    EXPECT_EQ(BoolToStr(false), "0");
    EXPECT_EQ(BoolToStr(true, true), "True");
    EXPECT_EQ(BoolToStr(false, true), "False");
    EXPECT_TRUE(StrToBool("true"));
    EXPECT_FALSE(StrToBool("FALSE"));
    EXPECT_TRUE(StrToBool("-1"));
    EXPECT_TRUE(StrToBool("2"));
    EXPECT_FALSE(StrToBool("0"));
    EXPECT_THROW(StrToBool("ja"), EConvertError);
    EXPECT_TRUE(StrToBoolDef("ja", true));
}

}  // namespace
}  // namespace rtl

#include "platform/rtl/format.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace rtl {
namespace {

// Rounding of the exact binary value, half away from zero, against
// Python's decimal module (testdata/make_rounding.py).
TEST(DecimalRounding, AgreesWithExactDecimalArithmetic)
{
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/rounding.tsv");
    // Ends the test at once if the data file cannot be opened.
    ASSERT_TRUE(in);
    TFormatSettings dot = GermanFormatSettings();
    dot.DecimalSeparator = '.';
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Columns are split at whitespace, so none of them may contain a blank.
        std::istringstream f(line);
        std::string bitsHex, fixed, expo;
        int decimals;
        f >> bitsHex >> decimals >> fixed >> expo;
        uint64_t bits = std::stoull(bitsHex, nullptr, 16);
        double v;
        // The double is rebuilt from its bit pattern, so the input is exact and does not depend on
        // any decimal parsing.
        std::memcpy(&v, &bits, sizeof v);
        // The star takes its precision from the first argument, the row's number of decimals.
        EXPECT_EQ(Format("%.*f", {decimals, v}, dot), fixed) << bitsHex;
        EXPECT_EQ(FloatToStrF(v, ffExponent, 15, 0, dot), expo) << bitsHex;
        ++rows;
    }
    // A file cut short or holding only comments would otherwise pass, as the loop would have
    // little or nothing to compare.
    EXPECT_GT(rows, 1200);
}

}  // namespace
}  // namespace rtl
