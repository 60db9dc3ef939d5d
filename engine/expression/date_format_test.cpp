/*
 * Pins down mask parsing, writing, reading, errors, size and result type with small hand-worked
 * cases, then compares the output with a table of reference lines read from disk. Parsing is
 * observed through Tokens and the debug list, the rest through the public conversions. Tests whose
 * result depends on names pass their own settings, so the process-wide ones cannot change the
 * outcome.
 */
#include "engine/expression/date_format.h"

#include "engine/base/errors.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace engine {
namespace {

using enum TDateFormatType;

// Adding the time is right only from 1899-12-30 on. For an earlier day the time counts downward,
// which is why the 1850 case with an hour subtracts it by hand.
rtl::TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return rtl::EncodeDate(y, mo, d) + rtl::EncodeTime(h, mi, s, 0);
}

rtl::TFormatSettings EnglishNames()
{
    // The German settings are just a starting point: the formatter takes only the four name
    // arrays, and all four are replaced below.
    rtl::TFormatSettings s = rtl::GermanFormatSettings();
    s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return s;
}

TEST(DateFormatMask, ParsesWordsLongestFirstIgnoringCaseAndQuotes)
{
    TDateFormater dotted("dd.mm.yyyy");
    // The two dots are tokens of their own: DD, ".", MM, ".", YYYY.
    ASSERT_EQ(dotted.Tokens().size(), 5u);
    EXPECT_EQ(dotted.Tokens()[0].TokenType, dfDD);
    EXPECT_EQ(dotted.Tokens()[1].TokenType, dfText);
    EXPECT_EQ(dotted.Tokens()[1].Text, ".");
    EXPECT_EQ(dotted.Tokens()[2].TokenType, dfMM);
    EXPECT_EQ(dotted.Tokens()[4].TokenType, dfYYYY);
    EXPECT_EQ(dotted.Tokens()[4].Text, "yyyy");

    // If short words were tried first, this would start with M and leave the other letters to be
    // parsed separately.
    EXPECT_EQ(TDateFormater("mOnTh").Tokens().at(0).TokenType, dfMONTH);
    EXPECT_EQ(TDateFormater("MON").Tokens().at(0).TokenType, dfMON);
    EXPECT_EQ(TDateFormater("HH24").Tokens().at(0).TokenType, dfHH24);

    EXPECT_EQ(TDateFormater("yyyy").DebugGetTotenList(), "1 <dfYYYY> = 'yyyy'\r\n");
    // Inside quotes "Day" stays text although DAY is a word. The space after it is a second text
    // token, as quoted and plain literals are not merged.
    EXPECT_EQ(TDateFormater("\"Day\" D").DebugGetTotenList(),
              "1 <dfText> = 'Day'\r\n2 <dfText> = ' '\r\n3 <dfD> = 'D'\r\n");
    // The other kind of quote belongs to the quoted text; an empty quote is
    // still a token; an open quote runs to the end.
    EXPECT_EQ(TDateFormater("'it\"s'").DebugGetTotenList(), "1 <dfText> = 'it\"s'\r\n");
    EXPECT_EQ(TDateFormater("''").Tokens().size(), 1u);
    // Without the quote the h of "Uhr" would be taken as the hour word H.
    EXPECT_EQ(TDateFormater("DD 'Uhr").DebugGetTotenList(),
              "1 <dfDD> = 'DD'\r\n2 <dfText> = ' '\r\n3 <dfText> = 'Uhr'\r\n");
    // Letters that form no word are literal text.
    EXPECT_EQ(TDateFormater("xyz").DebugGetTotenList(), "1 <dfText> = 'xyz'\r\n");
}

TEST(DateFormatMask, FormatsTheWorkedExamples)
{
    const rtl::TDateTime dt = At(2024, 3, 7, 14, 5, 9);
    // Given explicitly because DAY, MONTH, DDD and MON below expect German names.
    const rtl::TFormatSettings german = rtl::GermanFormatSettings();
    struct Case {
        const char* mask;
        const char* text;
    };
    // 7 March 2024 is a Thursday, hence DW 4, and day 31 + 29 + 7 = 67 of a leap year. 'Heute:' is
    // quoted because its H would otherwise print the hour. In the UTF-8 bytes of "März" the escape
    // \xA4 ends by itself, since r is no hex digit.
    const Case cases[] = {
        {"DD/MM/YYYY HH24:NN:SS", "07/03/2024 14:05:09"},
        {"HH12:NN AMPM", "02:05 PM"},
        {"RM", "III"},
        {"DY", "67"},
        {"DW", "4"},
        {"Q", "1"},
        {"YY-M-D H24:N:S", "24-3-7 14:5:9"},
        {"DAY, DD. MONTH YYYY", "Donnerstag, 07. M\xC3\xA4rz 2024"},
        {"DDD MON", "Do Mrz"},
        {"'Heute:' DD.MM.", "Heute: 07.03."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDateFormater(c.mask, german).ToString(dt), c.text) << c.mask;
    // The last day of a leap year is the largest value DY can show and fills the three characters
    // GetStringMaxSize counts for it.
    EXPECT_EQ(TDateFormater("DY").ToString(At(2024, 12, 31)), "366");
    EXPECT_EQ(TDateFormater("DW").ToString(At(2024, 3, 10)), "7");  // a Sunday
}

// Midnight is 12 AM and noon 12 PM, when written and when read.
TEST(DateFormatMask, TwelveHourClockRunsFromTwelveToEleven)
{
    struct Case {
        int hour;
        const char* text;
    };
    // The hours on both sides of midnight and noon, where the conversion changes, plus the last
    // hour of the day.
    const Case cases[] = {{0, "12:30 AM"},  {1, "01:30 AM"},  {11, "11:30 AM"},
                          {12, "12:30 PM"}, {13, "01:30 PM"}, {23, "11:30 PM"}};
    TDateFormater mask("HH12:NN AMPM");
    // H writes "1:30 AM" but "12:30 AM", so reading back exercises both the one-digit and the
    // two-digit path.
    TDateFormater shortMask("H:NN AMPM");
    for (const Case& c : cases) {
        // A bare time has date part 0, the same as ToDate yields for a mask without date words, so
        // the two can be compared directly.
        const rtl::TDateTime time = rtl::EncodeTime(c.hour, 30, 0, 0);
        EXPECT_EQ(mask.ToString(time), c.text);
        EXPECT_DOUBLE_EQ(mask.ToDate(c.text), time) << c.text;
        const std::string shortText = shortMask.ToString(time);
        EXPECT_DOUBLE_EQ(shortMask.ToDate(shortText), time) << shortText;
    }
    EXPECT_EQ(TDateFormater("H12").ToString(rtl::EncodeTime(0, 0, 0, 0)), "12");
    // PM adds 12 to an hour below 12, so 01 becomes 13; the next line shows that lower-case "am"
    // is accepted and leaves 11 as it is.
    EXPECT_DOUBLE_EQ(TDateFormater("HH AMPM").ToDate("01 PM"), rtl::EncodeTime(13, 0, 0, 0));
    EXPECT_DOUBLE_EQ(TDateFormater("HH AMPM").ToDate("11 am"), rtl::EncodeTime(11, 0, 0, 0));
    // AMPM before the hour works as well.
    EXPECT_DOUBLE_EQ(TDateFormater("AMPM HH").ToDate("PM 03"), rtl::EncodeTime(15, 0, 0, 0));
}

TEST(DateFormatMask, ReadsTextIntoDates)
{
    struct Case {
        const char* mask;
        const char* text;
        rtl::TDateTime expected;
    };
    // Quarter 3 reads as month 3 * 3 - 2 = 7, so "2024-3-15" is 15 July; "Q" alone sets a month
    // but no year or day and stays 0. DAY skips three characters, which "xxx" fills. In the last
    // case 06:00 is a quarter of a day, taken off because the day number is negative.
    const Case cases[] = {
        {"YY", "29", 0},  // only a year: the date part stays 0
        {"DD.MM.YY", "01.02.29", At(2029, 2, 1)},
        {"DD.MM.YY", "01.02.30", At(1930, 2, 1)},
        {"YYYY-Q-DD", "2024-3-15", At(2024, 7, 15)},
        {"Q", "3", 0},
        {"HH24:NN", "14:05", rtl::EncodeTime(14, 5, 0, 0)},
        {"DD.MM.YYYY HH24:NN:SS", "07.03.2024 14:05:09", At(2024, 3, 7, 14, 5, 9)},
        {"D.M.YYYY", "7.3.2024", At(2024, 3, 7)},
        {"D.M.YYYY", "17.12.2024", At(2024, 12, 17)},
        {"DAY, DD.MM.YYYY", "xxx, 07.03.2024", At(2024, 3, 7)},  // names are skipped by the mask's length
        {"DD'.'MM'.'YYYY", "07/03/2024", At(2024, 3, 7)},  // literals are skipped, not compared
        {"DD.MM.YYYY", "07.03.1850", At(1850, 3, 7)},
        {"DD.MM.YYYY HH24", "07.03.1850 06", At(1850, 3, 7) - 0.25},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TDateFormater(c.mask).ToDate(c.text), c.expected) << c.mask << " " << c.text;
}

TEST(DateFormatMask, BadTextRaisesClearErrors)
{
    try {
        // The two characters are consumed first and then rejected, so the message can quote them.
        TDateFormater("AMPM").ToDate("XX");
        FAIL() << "no error";
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 30129);
        EXPECT_NE(std::string(e.Message()).find("AM/PM word expected, but 'XX' found"), std::string::npos);
    }
    EXPECT_THROW(TDateFormater("DD.MM.YYYY").ToDate("ab.03.2024"), rtl::EConvertError);
    // DD and MM use up the text; the second dot then skips nothing and YYYY gets an empty string,
    // which is no number.
    EXPECT_THROW(TDateFormater("DD.MM.YYYY").ToDate("07.03"), rtl::EConvertError);  // text too short
    // Both of these read as proper numbers; the error comes only when the date or time is encoded,
    // after the last token.
    EXPECT_THROW(TDateFormater("DD.MM.YYYY").ToDate("07.13.2024"), rtl::EConvertError);  // month 13
    EXPECT_THROW(TDateFormater("HH24:NN").ToDate("24:00"), rtl::EConvertError);
}

TEST(DateFormatMask, MaximumSizeAndResultType)
{
    EXPECT_EQ(TDateFormater("DD.MM.YYYY").GetStringMaxSize(), 10);
    // DAY counts 12 although "Wednesday" has only 9 letters, because the usual length is the lower
    // limit; the total is 12 + 2 + 2 + 1 + 9 + 1 + 4.
    EXPECT_EQ(TDateFormater("DAY, DD MONTH YYYY", EnglishNames()).GetStringMaxSize(), 31);
    // Three two-digit fields, two colons, a space and two for AMPM: 6 + 2 + 1 + 2 = 11.
    EXPECT_EQ(TDateFormater("HH24:NN:SS AMPM").GetStringMaxSize(), 11);
    // "Mär" takes four bytes: the size never cuts a name.
    rtl::TFormatSettings german = rtl::GermanFormatSettings();
    german.ShortMonthNames[2] = "M\xC3\xA4r";
    TDateFormater mon("MON", german);
    EXPECT_EQ(mon.GetStringMaxSize(), 4);
    // Checks the promise itself: the text of each month, in bytes, fits the announced size.
    for (int month = 1; month <= 12; ++month)
        EXPECT_LE(static_cast<int32_t>(mon.ToString(At(2024, month, 1)).size()), mon.GetStringMaxSize());

    EXPECT_EQ(TDateFormater("HH24:NN").GetDataType(), TDIZAdvancedFieldType::aftTime);
    EXPECT_EQ(TDateFormater("DD.MM.YYYY").GetDataType(), TDIZAdvancedFieldType::aftDate);
    // A mask with both kinds of word and one with no word at all give the same type, for different
    // reasons: both flags set, or neither.
    EXPECT_EQ(TDateFormater("DD HH24").GetDataType(), TDIZAdvancedFieldType::aftDateTime);
    EXPECT_EQ(TDateFormater("'nur Text'").GetDataType(), TDIZAdvancedFieldType::aftDateTime);
}

// The masks whose meaning PostgreSQL's to_char shares, over generated
// date-times, checked against its output (fixture made once by
// make_date_mask_reference.py); numeric masks also read their own text back.
TEST(DateFormatMask, AgreesWithAnIndependentFormatter)
{
    // The path is joined by placing two string literals side by side, so the macro must expand to
    // a quoted literal.
    std::ifstream in(OSTRAFIN_TEST_DATA "/date_mask_reference.txt");
    ASSERT_TRUE(in) << "reference table missing";
    const rtl::TFormatSettings english = EnglishNames();
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // A line is "stamp|mask|expected". Splitting at the first two bars means the mask cannot
        // contain one, while the expected text may.
        const size_t bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
        const std::string stamp = line.substr(0, bar1), mask = line.substr(bar1 + 1, bar2 - bar1 - 1),
                          expected = line.substr(bar2 + 1);
        // Fixed columns: year at 0, month at 5, day at 8, hour at 11, minute at 14 and second at
        // 17. A stamp of another layout would be misread or make stoi throw.
        const int hour = std::stoi(stamp.substr(11, 2)), minute = std::stoi(stamp.substr(14, 2)),
                  second = std::stoi(stamp.substr(17, 2));
        const rtl::TDateTime dt = At(std::stoi(stamp.substr(0, 4)), std::stoi(stamp.substr(5, 2)),
                                     std::stoi(stamp.substr(8, 2)), hour, minute, second);
        TDateFormater formater(mask, english);
        EXPECT_EQ(formater.ToString(dt), expected) << line;
        if (mask == "YYYY-MM-DD HH24:NN:SS") {
            EXPECT_DOUBLE_EQ(formater.ToDate(expected), dt) << line;
        } else if (mask == "HH12:NN:SS AMPM") {
            // This mask has no date words, so the text gives back only the time of day and not the
            // whole dt.
            EXPECT_DOUBLE_EQ(formater.ToDate(expected), rtl::EncodeTime(hour, minute, second, 0)) << line;
        }
        ++checked;
    }
    // Guards against an empty or truncated table, with which the loop would pass having compared
    // little or nothing.
    EXPECT_GT(checked, 800);
}

}  // namespace
}  // namespace engine
