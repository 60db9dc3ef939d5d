/*
 * Checks the runtime's date and time routines from day numbers up to text. The first tests compare
 * encoding and decoding with a table of reference dates and with hand-picked limits. The later
 * ones format and parse text with the German settings in kDe, or with copies that change a few
 * fields. Day numbers count from 1899-12-30 and the fraction is the time of day, so 40908.5 is
 * noon on 2011-12-31. Expectations that depend on the current year read it from the clock.
 */
#include "platform/rtl/dateutils.h"

#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace rtl {
namespace {

const TFormatSettings kDe = GermanFormatSettings();

TEST(Dates, AgreeWithReferenceDayNumbers)
{
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/dates.tsv");
    ASSERT_TRUE(in) << "dates.tsv missing";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        int y, m, d, iso;
        long ordinal;
        f >> y >> m >> d >> ordinal >> iso;
        // Subtracting kDateDelta moves the file's ordinal to the 1899-12-30 epoch. Whole day
        // numbers are exact in a double, so the comparison below needs no tolerance.
        const TDateTime expected = static_cast<double>(ordinal - kDateDelta);
        EXPECT_EQ(EncodeDate(y, m, d), expected) << line;
        int yy, mm, dd;
        // With a time of day (counted away from the epoch before 1899-12-30).
        DecodeDate(expected < 0 ? expected - 0.75 : expected + 0.75, yy, mm, dd);
        EXPECT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d) << line;
        // The file counts Monday as 1 to Sunday as 7, so Sunday gives 7 % 7 + 1 = 1 and Saturday 6
        // + 1 = 7.
        EXPECT_EQ(DayOfWeek(expected), iso % 7 + 1) << line;  // 1 = Sunday
        ++rows;
    }
    // Without this count a shortened file would pass unnoticed. Adding or removing data rows means
    // changing the number.
    EXPECT_EQ(rows, 400);
}

TEST(Dates, EncodeRejectsBadParts)
{
    const int bad[][3] = {{0, 1, 1},     {10000, 1, 1}, {2011, 0, 1}, {2011, 13, 1}, {2011, 2, 29},
                          {1900, 2, 29}, {2011, 4, 31}, {2011, 1, 0}, {-5, 1, 1}};
    for (const auto& b : bad) {
        // The 42 shows that a failed TryEncodeDate leaves its output variable untouched.
        TDateTime d = 42;
        EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], d));
        EXPECT_EQ(d, 42);
        EXPECT_THROW(EncodeDate(b[0], b[1], b[2]), EConvertError);
    }
    try {
        // The table above already proved that this date throws, so only the message text is at
        // stake here.
        EncodeDate(2011, 2, 29);
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
    EXPECT_EQ(EncodeDate(2011, 12, 31), 40908);
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_EQ(DaysInAMonth(2012, 2), 29);
}

TEST(Times, EncodeDecodeAndRounding)
{
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    // Each of these four calls puts one field just past its largest value: 23, 59, 59 and 999.
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(1, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(1, 0, 60, 0), EConvertError);
    EXPECT_THROW(EncodeTime(1, 0, 0, 1000), EConvertError);
    // Every row goes through DecodeDate and DecodeTime separately, so both must round alike.
    // 0.99999999999 is under a microsecond short of midnight: if only the time rounded up, the
    // result would be 00:00 on the 30th, a day too early. Values with no calendar date give zeros
    // in all seven parts.
    const struct {
        TDateTime value;
        int y, m, d, h, n, s, ms;
    } cases[] = {
        {40908.5, 2011, 12, 31, 12, 0, 0, 0},
        {EncodeDate(2011, 12, 31) + EncodeTime(23, 59, 59, 999), 2011, 12, 31, 23, 59, 59, 999},
        {0.99999999999, 1899, 12, 31, 0, 0, 0, 0},  // rounds to the next midnight
        {-1.25, 1899, 12, 29, 6, 0, 0, 0},  // before the epoch: time is the fraction's size
        {0, 1899, 12, 30, 0, 0, 0, 0},
        {1e10, 0, 0, 0, 0, 0, 0, 0},  // beyond the calendar
        {std::nan(""), 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int y, m, d, h, n, s, ms;
        DecodeDate(c.value, y, m, d);
        DecodeTime(c.value, h, n, s, ms);
        // Comparing arrays shows all seven parts in one failure. The outer parentheses keep the
        // macro from splitting its arguments at the commas inside the braces.
        EXPECT_EQ((std::array<int, 7> {y, m, d, h, n, s, ms}),
                  (std::array<int, 7> {c.y, c.m, c.d, c.h, c.n, c.s, c.ms}))
            << c.value;
    }
}

TEST(Dates, ClockIsConsistent)
{
    TDateTime now = Now();
    TDateTime today = Date();
    EXPECT_GE(now, today);
    EXPECT_LT(now - today, 1.0 + 1e-6);
    int y, m, d;
    DecodeDate(today, y, m, d);
    EXPECT_GE(y, 2020);
    EXPECT_GE(Time(), 0.0);
    EXPECT_LT(Time(), 1.0);
}

TEST(FormatDateTime, Tokens)
{
    // The changed markers tell "ampm", which prints these strings, from "am/pm" and "a/p", which
    // print the letters written in the format.
    TFormatSettings fs = kDe;
    fs.TimeAMString = "vorm.";
    fs.TimePMString = "nachm.";
    const TDateTime noon = 40908.5;  // Sa 31.12.2011 12:00
    const TDateTime evening = 40908.75;  // 18:00
    // A marker anywhere in the format switches the hours to the 12-hour clock, even those before
    // it: 18:00 gives 6, and midnight gives 12. In "hh:nn mm" the minutes are already written, so
    // mm is the month again. Quoted text and characters without a meaning are copied as they
    // stand.
    const struct {
        const char* format;
        TDateTime value;
        const char* expected;
    } cases[] = {
        {"dd.mm.yyyy hh:nn:ss", noon, "31.12.2011 12:00:00"},
        {"d.m.yy", EncodeDate(2011, 2, 3), "3.2.11"},
        {"ddd dddd mmm mmmm", noon, "Sa Samstag Dez Dezember"},
        {"c", 40908, "31.12.2011"},  // time left out at midnight
        {"c", 40908.25, "31.12.2011 06:00:00"},
        {"ddddd|dddddd", 40908, "31.12.2011|Samstag, 31. Dezember 2011"},
        {"t|tt", evening, "18:00|18:00:00"},
        {"h:n:s.zzz am/pm", evening, "6:0:0.000 pm"},
        {"hh AM/PM", 40908.25, "06 AM"},
        {"a/p|A/P", evening, "p|P"},
        {"h ampm", evening, "6 nachm."},
        {"h ampm", 40908, "12 vorm."},
        {"hh:mm", evening, "18:00"},  // m after h means minutes
        {"hh:nn mm", evening, "18:00 12"},
        {"\"dd\" 'mm' yyyy", noon, "dd mm 2011"},
        {"yyyy/mm/dd", noon, "2011.12.31"},  // "/" is the date separator
        {"y yy yyy", noon, "11 11 2011"},
        {"yyyy", EncodeDate(11, 1, 1), "0011"},
        {"z|zzz", 40908 + 9.0 / kMSecsPerDay, "9|009"},
        {"dd.mm.yyyy hh:nn", -1.25, "29.12.1899 06:00"},
        {"dd.mm.yyyy hh:nn", 0.99999999999, "31.12.1899 00:00"},
        {"x#!", noon, "x#!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, c.value, fs), c.expected) << c.format;

    EXPECT_EQ(DateToStr(40908.5, kDe), "31.12.2011");
    EXPECT_EQ(TimeToStr(0.5, kDe), "12:00:00");
    EXPECT_EQ(DateTimeToStr(40908, kDe), "31.12.2011");
    EXPECT_EQ(DateTimeToStr(40908.5, kDe), "31.12.2011 12:00:00");
}

// Taken from the clock so that expectations for dates written without a year stay right as time
// passes.
int ThisYear()
{
    int y, m, d;
    DecodeDate(Date(), y, m, d);
    return y;
}

TEST(StrToDate, OrderSeparatorAndYearWindow)
{
    const int year = ThisYear();
    // The parser must use up the whole text: one closing separator and outer blanks are accepted,
    // but a time, a stray letter or a fifth year digit is refused.
    const struct {
        const char* text;
        int y, m, d;  // 0 = invalid
    } cases[] = {
        {"31.12.2011", 2011, 12, 31},
        {" 1.2.2011 ", 2011, 2, 1},
        {"1.2.0011", 11, 2, 1},  // four digits written: the year as it stands
        {"1.2.011", 11, 2, 1},
        {"1.2", year, 2, 1},  // no year: this year
        {"1.2.2011.", 2011, 2, 1},
        {"29.2.2000", 2000, 2, 29},
        {"31.12.9999", 9999, 12, 31},
        {"31.02.2011", 0, 0, 0},
        {"29.2.1900", 0, 0, 0},
        {"0.1.2000", 0, 0, 0},
        {"1.2.2011x", 0, 0, 0},
        {"12/31/2011", 0, 0, 0},
        {"1.2.12345", 0, 0, 0},
        {"", 0, 0, 0},
        {" ", 0, 0, 0},
        {"1", 0, 0, 0},
        {"31.12.2011 10:00", 0, 0, 0},
    };
    for (const auto& c : cases) {
        TDateTime v = -7;
        bool ok = TryStrToDate(c.text, v, kDe);
        EXPECT_EQ(ok, c.y != 0) << c.text;
        // Testing c.y as well keeps a wrongly accepted text from reaching EncodeDate(0, 0, 0),
        // which would throw and end the loop.
        if (ok && c.y) {
            EXPECT_EQ(v, EncodeDate(c.y, c.m, c.d)) << c.text;
        }
    }
    try {
        StrToDate("31.02.2011", kDe);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'31.02.2011' is not a valid date");
    }
    EXPECT_EQ(StrToDateDef("x", 5, kDe), 5);

    // ShortDateFormat sets the order of the parts. When the year is left out, the other two keep
    // their order, so "2/1" is 1 February here and "12-31" is 31 December under the ISO settings.
    TFormatSettings us = kDe;
    us.ShortDateFormat = "m/d/yyyy";
    us.DateSeparator = '/';
    EXPECT_EQ(StrToDate("12/31/2011", us), 40908);
    EXPECT_EQ(StrToDate("2/1", us), EncodeDate(year, 2, 1));
    TFormatSettings iso = kDe;
    iso.ShortDateFormat = "yyyy-mm-dd";
    iso.DateSeparator = '-';
    EXPECT_EQ(StrToDate("2011-12-31", iso), 40908);
    EXPECT_EQ(StrToDate("12-31", iso), EncodeDate(year, 12, 31));
}

TEST(StrToDate, TwoDigitYearWindow)
{
    // The window reaches back from the current year and spans a hundred years. For 2026 and 50 it
    // runs from 1976 to 2075, so 76 becomes 1976 and 75 becomes 2075. A window of 0 means the
    // current century, whatever the year.
    const struct {
        int written, window, current, expected;
    } cases[] = {
        {49, 50, 2026, 2049}, {76, 50, 2026, 1976}, {75, 50, 2026, 2075}, {99, 50, 2026, 1999}, {0, 50, 2026, 2000},
        {11, 50, 2011, 2011}, {61, 50, 2011, 1961}, {60, 50, 2011, 2060}, {11, 0, 2026, 2011},  {99, 0, 2026, 2099},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandTwoDigitYear(c.written, c.window, c.current), c.expected) << c.written << "/" << c.current;
    // Through StrToDate, with the window seen from this year.
    const int year = ThisYear();
    TDateTime v = StrToDate("1.2.11", kDe);
    int y, m, d;
    DecodeDate(v, y, m, d);
    EXPECT_EQ(y, ExpandTwoDigitYear(11, 50, year));
    TFormatSettings noWindow = kDe;
    noWindow.TwoDigitYearCenturyWindow = 0;
    DecodeDate(StrToDate("1.2.99", noWindow), y, m, d);
    EXPECT_EQ(y, year / 100 * 100 + 99);
}

TEST(StrToTime, HoursMinutesSecondsAndMarkers)
{
    // Unlike a date, a time may not end in a separator. With a marker the hour must fit the
    // 12-hour clock: 12 AM is 0, 12 PM stays 12, 3 PM is 15 and 13 PM is refused.
    const struct {
        const char* text;
        bool ok;
        int h, n, s, ms;
    } cases[] = {
        {"10:00", true, 10, 0, 0, 0},
        {"10:00:30", true, 10, 0, 30, 0},
        {"10", true, 10, 0, 0, 0},
        {" 10:00 ", true, 10, 0, 0, 0},
        {"9:05 PM", true, 21, 5, 0, 0},
        {"9:05 pm", true, 21, 5, 0, 0},
        {"12:00 AM", true, 0, 0, 0, 0},
        {"12:00 PM", true, 12, 0, 0, 0},
        {"3 PM", true, 15, 0, 0, 0},
        {"10:00:30,5", true, 10, 0, 30, 500},  // a fraction of a second, not 5 ms
        {"10:00:30,123", true, 10, 0, 30, 123},
        {"25:00", false, 0, 0, 0, 0},
        {"10:60", false, 0, 0, 0, 0},
        {"10:00:61", false, 0, 0, 0, 0},
        {"10:", false, 0, 0, 0, 0},
        {"13:00 PM", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"10.00", false, 0, 0, 0, 0},
        {"10:00 x", false, 0, 0, 0, 0},
        {"100:00", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TDateTime v = -7;
        bool ok = TryStrToTime(c.text, v, kDe);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok && c.ok) {
            EXPECT_EQ(v, EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
        }
    }
    EXPECT_THROW(StrToTime("x", kDe), EConvertError);
    EXPECT_EQ(StrToTimeDef("x", 0.5, kDe), 0.5);
}

TEST(StrToDateTime, DateTimeOrBoth)
{
    // A time alone lands on day 0. Before the epoch the time is taken off the day number, so 06:00
    // on day -1 is -1 - 0.25 = -1.25, not -0.75. At least one blank must part date and time.
    const struct {
        const char* text;
        bool ok;
        TDateTime value;
    } cases[] = {
        {"31.12.2011 10:00", true, 40908 + 10.0 / 24},
        {"31.12.2011", true, 40908},
        {"10:00", true, 10.0 / 24},
        {"31.12.2011  10:00:30", true, 40908 + EncodeTime(10, 0, 30, 0)},
        {"29.12.1899 06:00", true, -1.25},
        {"31.12.2011 x", false, 0},
        {"31.12.2011x10:00", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        TDateTime v = -7;
        bool ok = TryStrToDateTime(c.text, v, kDe);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok && c.ok) {
            // 1e-9 of a day is about 0.09 ms, so differences in the last bits pass while an error
            // of one millisecond fails.
            EXPECT_NEAR(v, c.value, 1e-9) << c.text;
        }
    }
    try {
        StrToDateTime("x", kDe);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x' is not a valid date and time");
    }
    // Text written by DateTimeToStr reads back.
    for (TDateTime v : {40908.0, 40908.5, 40908.75 + 1.0 / kSecsPerDay, -700.25})
        EXPECT_NEAR(StrToDateTime(DateTimeToStr(v, kDe), kDe), v, 1e-9) << v;
}

}  // namespace
}  // namespace rtl
