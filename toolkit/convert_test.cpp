#include "toolkit/convert.h"

#include "platform/rtl/dateutils.h"
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace toolkit {
namespace {

// Pins German format settings for the test and puts the old ones back.
class German : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = rtl::DefaultFormatSettings();
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
        rtl::DefaultFormatSettings().CurrencyString = "";
        rtl::DefaultFormatSettings().CurrencyFormat = 0;
    }
    void TearDown() override { rtl::DefaultFormatSettings() = saved; }
    rtl::TFormatSettings saved;
};

TEST(TextToInt, LenientParse)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"12 Stk", 12},
        {"-3x", -3},
        {"$1F", 31},
        {"0x1F", 31},
        {"x1F", 31},
        {"Stk", 0},
        {"", 0},
        {" ", 0},
        {"  42", 42},
        {"+7", 7},
        {"-", 0},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        // Beyond 32 bits: the nearest limit, not the first nine digits.
        {"99999999999", 2147483647},
        {"2147483648", 2147483647},
        {"-99999999999 Stk", std::numeric_limits<int32_t>::min()},
        {"99999999999999999999999", 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(German, TextToFloat)
{
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"3,5", 3.5},
        {"1'250.50", 1250.5},
        {"12.5 kg", 12.5},
        {"-0,25", -0.25},
        // With both marks the last one is the decimal mark.
        {"1.234,56", 1234.56},
        {"1.250,50", 1250.5},
        {"1,234.56", 1234.56},
        {"1.234.567,8", 1234567.8},
        {"", 0},
        {" ", 0},
        {"abc", 0},
        {"1e3", 1000},
        {"3,5 EUR", 3.5},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(textToFloat(c.text), c.value) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(textToFloatLoc(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(TextToFloatLoc, LocaleDecimalSeparator)
{
    rtl::TFormatSettings saved = rtl::DefaultFormatSettings();
    rtl::DefaultFormatSettings().DecimalSeparator = '_';  // a locale whose mark is neither "." nor ","
    EXPECT_DOUBLE_EQ(textToFloatLoc("3_5"), 3.5);
    EXPECT_DOUBLE_EQ(textToFloat("3_5"), 3.0);
    rtl::DefaultFormatSettings() = saved;
}

TEST(TextToBool, WordsAndNumbers)
{
    struct Case {
        const char* text;
        bool value;
    };
    const Case cases[] = {
        {"JA", true}, {"Oui", true}, {"x", true},  {"2", true},    {"on", true},    {"wahr", true}, {"j", true},
        {"Y", true},  {"an", true},  {"-1", true}, {"1", true},    {"nein", false}, {"no", false},  {"false", false},
        {"0", false}, {" ", false},  {"", false},  {"aus", false}, {"00", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textToBool(c.text), c.value) << '"' << c.text << '"';
}

TEST(RoundTo, ExtendedPrecisionAndEvenHalves)
{
    struct Case {
        double value, step, expected;
    };
    const Case cases[] = {
        {1.005, 0.01, 1.0},    {2.345, 0.01, 2.35}, {0.125, 0.25, 0.0},
        {0.025, 0.05, 0.0},    {0.375, 0.25, 0.5},  {12.345, 0.05, 12.350000000000001},
        {-2.345, 0.01, -2.35}, {1.234, 0, 1.23},  // step 0 means 0.01
        {7.5, 1, 8.0},         {6.5, 1, 6.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundTo(c.value, c.step), c.expected) << c.value << " / " << c.step;
    // 247 steps of 0.05 in extended precision, not the double nearest 12.35.
    EXPECT_NE(roundTo(12.345, 0.05), 12.35);
}

TEST_F(German, NumberTexts)
{
    EXPECT_EQ(fmtMoney(true, 1234.5), "1.234,50");
    EXPECT_EQ(fmtMoney(false, 0), "");
    EXPECT_EQ(fmtMoney(true, 0), "0,00");
    EXPECT_EQ(fmtMoney(false, -1234567.125), "-1.234.567,13");  // ties away from zero
    EXPECT_EQ(fmtMoney(true, 0.125), "0,13");

    EXPECT_EQ(floatToText(0, "", 3.5), "3,5");
    EXPECT_EQ(floatToText(0, ".", 3.5), "3.5");
    EXPECT_EQ(floatToText(0, ",", 3.5), "3,5");
    EXPECT_EQ(floatToText(0, "", 1.0 / 3), "0,333333333333333");
    EXPECT_EQ(floatToText(0, "", 100), "100");
    EXPECT_EQ(floatToText(2, "", 3.14159), "3,14");
    EXPECT_EQ(floatToText(2, ".", 0.125), "0.13");

    EXPECT_EQ(intToText(-42), "-42");
    EXPECT_EQ(intToText(9000000000LL), "9000000000");

    EXPECT_EQ(boolToText(true, ""), "1");
    EXPECT_EQ(boolToText(false, ""), "0");
    EXPECT_EQ(boolToText(true, "ja;nein"), "ja");
    EXPECT_EQ(boolToText(false, "ja;nein"), "nein");
    EXPECT_EQ(boolToText(false, "x"), "");
}

TEST_F(German, VariantsAsText)
{
    EXPECT_EQ(varToText(rtl::Null()), "");
    EXPECT_EQ(varToText(rtl::Variant()), "");
    EXPECT_EQ(varToText(3.5), "3,5");
    EXPECT_EQ(varToText(rtl::Variant::FromDateTime(40908.5)), "31.12.2011 12:00:00");
    EXPECT_EQ(varToText("abc"), "abc");
    EXPECT_EQ(varToText(17), "17");
    EXPECT_EQ(varToText(rtl::VarArrayOf({1, 2})), "");  // an array has no text
}

TEST_F(German, TextToDate)
{
    struct Case {
        const char* text;
        rtl::TDateTime date;
    };
    const Case cases[] = {
        {"12/31/2011", 40908},
        {"2011-12-31", 40908},
        {"31.12.2011 10:00", 40908},  // the locale's parse fails on the time
        {"31.12.2011", 40908},
        {"31.12.11", 40908},  // two-digit year window
        {"01/02/2011", rtl::EncodeDate(2011, 1, 2)},
        {"11-12-31", rtl::EncodeDate(11, 12, 31)},  // the year as written
        {"31.02.2011", 0},
        {"0.12.2011", 0},
        {"", 0},
        {"heute", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textToDate(c.text), c.date) << '"' << c.text << '"';
}

TEST_F(German, TextToTimeAndDateTime)
{
    const rtl::TDateTime half11 = rtl::EncodeTime(10, 30, 0, 0);
    struct Case {
        const char* text;
        rtl::TDateTime time;
    };
    const Case times[] = {
        {"10:30", half11}, {"10:30:00", half11}, {"31.12.2011 10:30", half11}, {"25:00", 0}, {"abc", 0}, {"", 0},
    };
    for (const Case& c : times)
        EXPECT_DOUBLE_EQ(textToTime(c.text), c.time) << '"' << c.text << '"';

    const Case dateTimes[] = {
        {"31.12.2011 10:30", 40908 + half11},
        {" 31.12.2011 10:30 ", 40908 + half11},
        {"2011-12-31 10:30", 40908 + half11},  // through textToDate and textToTime
        {"12/31/2011", 40908},
        {"12/31/2011 25:00", 40908},
        {"", 0},
        {"  ", 0},
        {"nichts", 0},
    };
    for (const Case& c : dateTimes)
        EXPECT_DOUBLE_EQ(textToDateTime(c.text), c.time) << '"' << c.text << '"';
}

}  // namespace
}  // namespace toolkit
