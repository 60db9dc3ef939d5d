/*
 * Runs Format over tables of format string, arguments and expected text, then over calls that must
 * raise EConvertError. Both tables pass German settings explicitly, so the results don't depend on
 * the machine's locale. The last test compares the overload that takes settings with the one that
 * reads the process-wide object, which it changes and restores.
 */
#include "platform/rtl/format.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <limits>

namespace rtl {
namespace {

// The braces build each TVarRec implicitly, so the C++ type of a literal picks the argument kind:
// 7 is vtInteger, 1.5 is vtExtended, "a" is vtString. Rows that must raise leave expected null.
struct FormatCase {
    const char* fmt;
    TVarRecs args;
    const char* expected;
};

TEST(Format, SpecifiersUnderGermanSettings)
{
    const TFormatSettings de = GermanFormatSettings();
    // Some rows hinge on details. -1 as int prints eight hex digits, as int64_t sixteen. For "%e"
    // the precision counts all significant digits, so "%.3e" of 12345.678 gives "1,23E+004". An
    // explicit index also moves the position: after "%1:s" takes "b", the next plain "%s" takes
    // "c". A "*" consumes its argument before the value, so {8, 1, 3.14159} is width, precision,
    // number.
    const FormatCase cases[] = {
        {"%5d", {7}, "    7"},
        {"%.5d", {7}, "00007"},
        {"%.5d", {-7}, "-00007"},
        {"%-5d|", {-7}, "-7   |"},
        {"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
        {"%d", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
        {"%u", {-1}, "4294967295"},
        {"%x", {255}, "FF"},
        {"%.4x", {10}, "000A"},
        {"%x", {static_cast<int64_t>(-1)}, "FFFFFFFFFFFFFFFF"},
        {"%X", {-1}, "FFFFFFFF"},
        {"%2.2n", {1234.5}, "1.234,50"},
        {"%n", {-1234567.891}, "-1.234.567,89"},
        {"%.0n", {1234567.5}, "1.234.568"},
        {"%f", {1234.5}, "1234,50"},
        {"%.2f", {0.125}, "0,13"},  // exact tie: away from zero
        {"%.2f", {1.005}, "1,00"},  // the double lies below 1.005
        {"%.0f", {2.5}, "3"},
        {"%.0f", {-2.5}, "-3"},
        {"%.2f", {-0.001}, "0,00"},
        {"%.*f", {3, 1.0625}, "1,063"},
        {"%*.*f|", {8, 1, 3.14159}, "     3,1|"},
        {"%-8.1f|", {3.14159}, "3,1     |"},
        {"%f", {1e20}, "100000000000000000000,00"},
        {"%e", {1234.5}, "1,23450000000000E+003"},
        {"%.3e", {12345.678}, "1,23E+004"},
        {"%e", {-0.0}, "0,00000000000000E+000"},
        {"%g", {1234.5}, "1234,5"},
        {"%g", {1e20}, "1E20"},
        {"%g", {1.5e-7}, "1,5E-7"},
        {"%g", {0.0001}, "0,0001"},
        {"%.3g", {1234.5}, "1,23E3"},
        {"%m", {1234.5}, "1.234,50 \xE2\x82\xAC"},
        {"%m", {-1234.5}, "-1.234,50 \xE2\x82\xAC"},
        {"%.1m", {0.05}, "0,1 \xE2\x82\xAC"},
        {"%m", {Currency::FromRaw(-12345)}, "-1,23 \xE2\x82\xAC"},
        {"%.4f", {Currency::FromRaw(12345)}, "1,2345"},
        {"%.3f", {Currency::FromRaw(115)}, "0,012"},  // currency ties on its exact value
        {"%s|%1:s|%s|%0:s", {"a", "b", "c"}, "a|b|c|a"},
        {"%5s|%-5s|%.2s", {"e", "f", "ghij"}, "    e|f    |gh"},
        {"%-8s|", {"M\xC3\xBCller"}, "M\xC3\xBCller  |"},  // width counts characters
        {"%.2s", {"\xC3\xA4\xC3\xB6\xC3\xBC"}, "\xC3\xA4\xC3\xB6"},  // never half a character
        {"%s", {'x'}, "x"},
        {"100%%", {}, "100%"},
        {"%p", {static_cast<const void*>(nullptr)}, "0000000000000000"},
        {"Code %.5d - %s", {30004, std::string("Memory")}, "Code 30004 - Memory"},
    };
    for (const auto& c : cases) {
        // Streaming the format string names the failing row, as the loop shares one source line.
        EXPECT_EQ(Format(c.fmt, c.args, de), c.expected) << c.fmt;
    }
}

TEST(Format, WrongOrMissingArgumentsRaise)
{
    const TFormatSettings de = GermanFormatSettings();
    // No conversion between kinds is made: an integer fails for "%s" and "%f", a boolean for "%d".
    // "%*d" fails on its string width, "%y" on an unknown type, and "abc %" and "%5" end before a
    // type.
    const FormatCase cases[] = {
        {"%s", {42}, nullptr},   {"%d", {1.5}, nullptr},  {"%f", {1}, nullptr},      {"%d", {"7"}, nullptr},
        {"%d", {true}, nullptr}, {"%d", {}, nullptr},     {"%s %s", {"a"}, nullptr}, {"%*d", {"x", 1}, nullptr},
        {"%y", {1}, nullptr},    {"abc %", {1}, nullptr}, {"%5", {1}, nullptr},      {"%p", {1}, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(Format(c.fmt, c.args, de), EConvertError) << c.fmt;
    }
    // The table has already shown that these two calls throw; here only the message text is
    // checked, which differs between a wrong and a missing argument.
    try {
        Format("%s", {42}, de);
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Format '%s' invalid or incompatible with argument");
    }
    try {
        Format("%d", {}, de);
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "No argument for format '%d'");
    }
}

TEST(Format, UsesTheSettingsPassedOrTheProcessWideOnes)
{
    // Starts from the German values, so fields not set here, such as the two currency decimals,
    // stay German. NegCurrFormat 0 puts negative amounts in parentheses.
    TFormatSettings us = GermanFormatSettings();
    us.DecimalSeparator = '.';
    us.ThousandSeparator = ',';
    us.CurrencyString = "$";
    us.CurrencyFormat = 0;
    us.NegCurrFormat = 0;
    EXPECT_EQ(Format("%n|%m|%m", {1234.5, 2.0, -2.0}, us), "1,234.50|$2.00|($2.00)");

    // Later tests share this object, so a copy is kept and written back below.
    TFormatSettings saved = DefaultFormatSettings();
    DefaultFormatSettings() = us;
    // 2.25 is exact in binary, so this is a true tie and rounds up to 2.3; the point shows that
    // the process-wide settings were used.
    EXPECT_EQ(Format("%.1f", {2.25}), "2.3");
    DefaultFormatSettings() = saved;
}

}  // namespace
}  // namespace rtl
