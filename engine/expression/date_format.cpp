/*
 * Turns a date mask into a token list once, in the constructor, and has the other members replay
 * that list in mask order. ParseMask fills FDateFormat; ToString appends one piece of output per
 * token, while ToDate moves a cursor through the input and uses the same tokens to decide how much
 * to consume. ToDate gathers its numbers in locals and combines them only after the last token, so
 * the words may stand in any order. The size, type and debug queries are further walks over the
 * list. After construction the members are only read.
 */
#include "engine/expression/date_format.h"

#include "engine/base/errors.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/sysutils.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace engine {

using enum TDateFormatType;

namespace {

// The position in this table is the numeric value of the TDateFormatType word: ParseMask casts the
// index to the enum and DateFormatTypeName goes the other way. The order must therefore match the
// enum exactly, and a new word needs its entry in both places and a higher DateFormatWordCount.
constexpr std::array<std::string_view, DateFormatWordCount> WordNames = {
    "YYYY", "YY", "YEAR", "Q",    "MONTH", "MON", "MM",  "M", "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",  "HH12", "HH24", "HH",    "H12", "H24", "H", "NN", "N",   "SS", "S",   "AMPM",
};

constexpr size_t LongestWordName()
{
    size_t longest = 0;
    for (std::string_view name : WordNames)
        longest = std::max(longest, name.size());
    return longest;
}
constexpr size_t MaxWordLength = LongestWordName();
// A longer word would raise the limit by itself, but the build stops here until the number is
// changed as well. At present MONTH sets it.
static_assert(MaxWordLength == 5);

// VIII is the longest entry, which is why GetStringMaxSize counts four for RM.
constexpr std::array<std::string_view, 12> RomanMonths = {"I",   "II",   "III", "IV", "V",  "VI",
                                                          "VII", "VIII", "IX",  "X",  "XI", "XII"};

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through unaltered.
char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Number of whole characters of UTF-8 text (a stray byte counts as one).
size_t CharCount(std::string_view s)
{
    size_t count = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: "Mär" has four bytes
    // but gives 3.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

// The byte position after `count` characters from pos (at most the end).
size_t SkipChars(std::string_view s, size_t pos, size_t count)
{
    while (count > 0 && pos < s.size()) {
        // The first byte is taken without a test, so each round advances even when pos stands on a
        // continuation byte; the inner loop then takes the rest of the character.
        ++pos;
        while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
            ++pos;
        --count;
    }
    return pos;
}

// The width covers the digits only and the sign comes in front: 5 with width 2 gives "05", -5
// gives "-05". A number wider than the width is never cut.
std::string Padded(int value, int width)
{
    std::string digits = std::to_string(std::abs(value));
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width - static_cast<int>(digits.size())), '0');
    return value < 0 ? "-" + digits : digits;
}

int DayOfYear(rtl::TDateTime dt, int year)
{
    if (year < 1)
        return 0;  // a value outside the calendar decodes to zeros
    return static_cast<int>(std::floor(dt) - std::floor(rtl::EncodeDate(year, 1, 1))) + 1;
}

// Maps 0 and 12 to 12, and 13 to 1. Both padded and unpadded 12-hour words go through here.
int Hour12(int hour)
{
    const int h = hour % 12;
    return h == 0 ? 12 : h;
}

// Counts bytes, not characters, to suit GetStringMaxSize. The auto parameter lets it take the
// arrays of 12 months and of 7 days alike.
size_t LongestName(const auto& names)
{
    size_t longest = 0;
    for (const std::string& name : names)
        longest = std::max(longest, name.size());
    return longest;
}

}  // namespace

std::string_view DateFormatTypeName(TDateFormatType type)
{
    // dfText has the value 26, one past the table, and so falls to "Text". The returned view
    // points at static text and stays valid.
    const auto index = static_cast<size_t>(type);
    return index < WordNames.size() ? WordNames[index] : std::string_view("Text");
}

// This test and the next compare enum positions, so date words must stay together from dfYYYY to
// dfD and time words from dfHH12 to dfAMPM. GetDataType relies on this grouping.
bool IsDateFormatDateWord(TDateFormatType type)
{
    return type >= dfYYYY && type <= dfD;
}
bool IsDateFormatTimeWord(TDateFormatType type)
{
    return type >= dfHH12 && type <= dfAMPM;
}

TDateFormater::TDateFormater(std::string_view dateFormat) : TDateFormater(dateFormat, rtl::DefaultFormatSettings()) {}

TDateFormater::TDateFormater(std::string_view dateFormat, const rtl::TFormatSettings& settings)
    : FShortMonthNames(settings.ShortMonthNames), FLongMonthNames(settings.LongMonthNames),
      FShortDayNames(settings.ShortDayNames), FLongDayNames(settings.LongDayNames)
{
    ParseMask(dateFormat);
}

// Splits the mask from left to right. Characters that start no word collect in literal, which is
// flushed before each word or quoted text and at the end, so tokens keep the order of the mask and
// neighbouring plain characters share one token.
void TDateFormater::ParseMask(std::string_view mask)
{
    FDateFormat.clear();
    std::string literal;
    auto flushLiteral = [&] {
        if (!literal.empty()) {
            FDateFormat.push_back({dfText, literal});
            literal.clear();
        }
    };

    size_t i = 0;
    while (i < mask.size()) {
        const char c = mask[i];
        if (c == '\'' || c == '"') {
            flushLiteral();
            // Only the same kind of quote closes the text, and there is no escape: 'it''s' gives
            // the two tokens "it" and "s". Without a closing quote the rest of the mask is
            // literal.
            const size_t close = mask.find(c, i + 1);
            const size_t end = close == std::string_view::npos ? mask.size() : close;
            // A quoted literal is a token even when empty.
            FDateFormat.push_back({dfText, std::string(mask.substr(i + 1, end - i - 1))});
            i = close == std::string_view::npos ? mask.size() : close + 1;
            continue;
        }
        bool matched = false;
        // Tries five characters first, or what is left of the mask, then fewer, so "MMM" becomes
        // MM and M. The test of matched is needed because the break below leaves only the inner
        // loop, and by then i has already moved on. Even one letter can be a word: the h in an
        // unquoted "Uhr" is read as dfH.
        for (size_t k = std::min(MaxWordLength, mask.size() - i); k >= 1 && !matched; --k) {
            std::string upper;
            for (size_t j = 0; j < k; ++j)
                upper += AsciiUpper(mask[i + j]);
            for (size_t w = 0; w < WordNames.size(); ++w) {
                if (WordNames[w] == upper) {
                    flushLiteral();
                    FDateFormat.push_back({static_cast<TDateFormatType>(w), std::string(mask.substr(i, k))});
                    i += k;
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            literal += mask[i++];
    }
    flushLiteral();
}

// Word tokens are chosen by type alone; the letter case kept in their Text has no effect on the
// output.
std::string TDateFormater::ToString(rtl::TDateTime dt) const
{
    int year, month, day, hour, minute, second, msec;
    rtl::DecodeDate(dt, year, month, day);
    rtl::DecodeTime(dt, hour, minute, second, msec);
    // A date outside the calendar decodes to month 0. The clamp keeps the index within the name
    // arrays, so such a value shows the first month's name.
    const int monthIndex = std::clamp(month, 1, 12) - 1;
    // DayOfWeek: 1 = Sunday; the names are indexed from Sunday as well.
    const int dayIndex = rtl::DayOfWeek(dt) - 1;

    std::string out;
    for (const TDateFormatToken& token : FDateFormat) {
        switch (token.TokenType) {
        case dfYYYY:
        case dfYEAR:
            out += Padded(year, 4);
            break;
        case dfYY:
            out += Padded(year % 100, 2);
            break;
        case dfQ:
            // Integer division groups the months by three: March gives 2 / 3 + 1 = 1, April 3 / 3
            // + 1 = 2.
            out += std::to_string((month - 1) / 3 + 1);
            break;
        case dfMONTH:
            out += FLongMonthNames[monthIndex];
            break;
        case dfMON:
            out += FShortMonthNames[monthIndex];
            break;
        case dfMM:
            out += Padded(month, 2);
            break;
        case dfM:
            out += std::to_string(month);
            break;
        case dfRM:
            out += RomanMonths[monthIndex];
            break;
        case dfDDD:
            out += FShortDayNames[dayIndex];
            break;
        case dfDD:
            out += Padded(day, 2);
            break;
        case dfDAY:
            out += FLongDayNames[dayIndex];
            break;
        case dfDY:
            out += std::to_string(DayOfYear(dt, year));
            break;
        case dfDW:
            // The index counts from Sunday as 0; only Sunday has to move, to 7, as Monday is
            // already 1.
            out += std::to_string(dayIndex == 0 ? 7 : dayIndex);
            break;
        case dfD:
            out += std::to_string(day);
            break;
        case dfHH12:
        case dfHH:
            out += Padded(Hour12(hour), 2);
            break;
        case dfHH24:
            out += Padded(hour, 2);
            break;
        case dfH12:
        case dfH:
            out += std::to_string(Hour12(hour));
            break;
        case dfH24:
            out += std::to_string(hour);
            break;
        case dfNN:
            out += Padded(minute, 2);
            break;
        case dfN:
            out += std::to_string(minute);
            break;
        case dfSS:
            out += Padded(second, 2);
            break;
        case dfS:
            out += std::to_string(second);
            break;
        case dfAMPM:
            out += hour >= 12 ? "PM" : "AM";
            break;
        case dfText:
            out += token.Text;
            break;
        }
    }
    return out;
}

// Walks the tokens with one shared position. A field that occurs twice keeps the value read last,
// and Q and the month words write the same variable.
rtl::TDateTime TDateFormater::ToDate(std::string_view str) const
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Only noted during the walk and applied afterwards, because AMPM may come before the hour in
    // the mask.
    enum class TMeridiem { None, AM, PM } meridiem = TMeridiem::None;
    size_t pos = 0;

    // Never runs past the end: with too little text left it returns a shorter or empty part, and
    // an empty one makes StrToInt raise in the number readers.
    auto take = [&](size_t chars) {
        const size_t end = SkipChars(str, pos, chars);
        std::string_view part = str.substr(pos, end - pos);
        pos = end;
        return part;
    };
    auto fixedNumber = [&](size_t digits) { return rtl::StrToInt(take(digits)); };
    // One digit, or two when a digit follows the first one.
    auto shortNumber = [&] {
        // For the mask "D.M", "7.3" has a dot after the 7, so one character is taken; in "17.12"
        // both digits are. The bound check comes first so that a single last digit is not read
        // beyond.
        const bool two = pos + 1 < str.size() && str[pos + 1] >= '0' && str[pos + 1] <= '9';
        return rtl::StrToInt(take(two ? 2 : 1));
    };

    for (const TDateFormatToken& token : FDateFormat) {
        switch (token.TokenType) {
        case dfYYYY:
        case dfYEAR:
            year = fixedNumber(4);
            break;
        case dfYY: {
            const int v = fixedNumber(2);
            // Two-digit years cover 1930 to 2029: 29 becomes 2029 and 30 becomes 1930.
            year = v < 30 ? 2000 + v : 1900 + v;
            break;
        }
        case dfQ:
            // A quarter stands for its first month: 3 gives 3 * 3 - 2 = 7, July.
            month = 3 * fixedNumber(1) - 2;
            break;
        case dfMM:
            month = fixedNumber(2);
            break;
        case dfDD:
            day = fixedNumber(2);
            break;
        case dfHH24:
            hour = fixedNumber(2);
            break;
        case dfNN:
            minute = fixedNumber(2);
            break;
        case dfSS:
            second = fixedNumber(2);
            break;
        case dfM:
            month = shortNumber();
            break;
        case dfD:
            day = shortNumber();
            break;
        case dfHH12:
        case dfHH:
        case dfH12:
        case dfH:
        case dfH24:
            // Accepts one digit or two, so "1:30" and "01:30" both fit HH12; among the hour words
            // only HH24 insists on two.
            hour = shortNumber();
            break;
        case dfN:
            minute = shortNumber();
            break;
        case dfS:
            second = shortNumber();
            break;
        case dfAMPM: {
            // Upper-cased before the comparison, so "am" is accepted; the error message shows the
            // upper-cased word too.
            std::string word(take(2));
            for (char& c : word)
                c = AsciiUpper(c);
            if (word == "PM")
                meridiem = TMeridiem::PM;
            else if (word == "AM")
                meridiem = TMeridiem::AM;
            else
                throw EDIZException(ec::ToDateAMPMWord, "AM/PM word expected, but '%s' found", {word});
            break;
        }
        case dfMONTH:
        case dfMON:
        case dfRM:
        case dfDDD:
        case dfDAY:
        case dfDY:
        case dfDW:
        case dfText:
            // Counted in characters, so a literal with an umlaut still skips one character per
            // letter. MONTH skips five: "March" lines up with the text that follows, "September"
            // does not.
            take(CharCount(token.Text));
            break;
        }
    }

    // On the 12-hour clock 12 AM is midnight and 12 PM noon; an hour read by
    // a 24-hour word keeps its value beside PM.
    if (meridiem == TMeridiem::PM && hour < 12)
        hour += 12;
    else if (meridiem == TMeridiem::AM && hour == 12)
        hour = 0;

    rtl::TDateTime date = 0;
    if (year != 0 && month != 0 && day != 0)
        date = rtl::EncodeDate(year, month, day);
    // Runs even when the mask has no time words; the zeros then give midnight. With 1899-12-29 as
    // day -1, 06:00 makes the result -1.25.
    const rtl::TDateTime time = rtl::EncodeTime(hour, minute, second, 0);
    // Before 1899-12-30 the time of day counts away from the day number.
    return date < 0 ? date - time : date + time;
}

int32_t TDateFormater::GetStringMaxSize() const
{
    // Names count with at least their usual length and with their longest
    // form in the settings, so that no name is ever cut.
    const auto atLeast = [](int32_t usual, size_t longest) { return std::max(usual, static_cast<int32_t>(longest)); };
    // Adds up an upper bound token by token. "DAY, DD MONTH YYYY" with English names gives 12 + 2
    // + 2 + 1 + 9 + 1 + 4 = 31, the 2 after the 12 being the comma and space.
    int32_t size = 0;
    for (const TDateFormatToken& token : FDateFormat) {
        switch (token.TokenType) {
        case dfYYYY:
        case dfYEAR:
        case dfRM:
            size += 4;
            break;
        case dfQ:
            size += 1;
            break;
        case dfMONTH:
            size += atLeast(9, LongestName(FLongMonthNames));
            break;
        case dfMON:
            size += atLeast(3, LongestName(FShortMonthNames));
            break;
        case dfDDD:
            size += atLeast(3, LongestName(FShortDayNames));
            break;
        case dfDY:
            size += 3;
            break;
        case dfDAY:
            size += atLeast(12, LongestName(FLongDayNames));
            break;
        case dfText:
            size += static_cast<int32_t>(token.Text.size());
            break;
        default:
            // The remaining words write at most two characters, including the unpadded ones such
            // as M, which reach two from 10 on.
            size += 2;
            break;
        }
    }
    return size;
}

TDIZAdvancedFieldType TDateFormater::GetDataType() const
{
    // Literal tokens set neither flag, so separators do not affect the type, and a mask of plain
    // text falls through to the last return.
    bool hasDate = false, hasTime = false;
    for (const TDateFormatToken& token : FDateFormat) {
        hasDate = hasDate || IsDateFormatDateWord(token.TokenType);
        hasTime = hasTime || IsDateFormatTimeWord(token.TokenType);
    }
    if (hasTime && !hasDate)
        return TDIZAdvancedFieldType::aftTime;
    if (hasDate && !hasTime)
        return TDIZAdvancedFieldType::aftDate;
    return TDIZAdvancedFieldType::aftDateTime;
}

std::string TDateFormater::DebugGetTotenList() const
{
    std::string out;
    int number = 0;
    for (const TDateFormatToken& token : FDateFormat) {
        out += std::to_string(++number);
        out += " <df";
        out += DateFormatTypeName(token.TokenType);
        out += "> = '";
        out += token.Text;
        out += "'\r\n";
    }
    return out;
}

}  // namespace engine
