/*
 * Converts between TDateTime and calendar fields, and between TDateTime and text. Encoding turns a
 * date into a day number and subtracts kDateDelta; decoding first rounds to whole milliseconds in
 * ToTimeStamp, then splits the day number and the milliseconds separately. Formatting decodes the
 * value once and walks the pattern, expanding tokens that stand for patterns in the settings.
 * Parsing runs small scanners that move a common index through the text. The Try functions do the
 * parsing, the raising and default-value forms wrap them, and overloads without settings pass on
 * DefaultFormatSettings().
 */
#include "platform/rtl/dateutils.h"

#include "platform/rtl/exceptions.h"

#include <cmath>
#include <ctime>

namespace rtl {

namespace {

// Days before each month, with the leap-year row second. Month m starts after entry m - 1 and ends
// at entry m, so the thirteenth entry is the length of the year and lets December be handled like
// the other months.
constexpr int kCumulativeDays[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

constexpr int kMaxDayNumber = 3652059;  // 9999-12-31

// Adds the days of the full years before this one, their leap days, the days before the month and
// the day itself. For 1899-12-30 that is 692770 + 474 - 18 + 4 + 334 + 30 = 693594, which is
// kDateDelta. The month must already be in 1..12, since it indexes the table.
int64_t DayNumber(int year, int month, int day)
{
    int64_t y1 = year - 1;
    return y1 * 365 + y1 / 4 - y1 / 100 + y1 / 400 + kCumulativeDays[IsLeapYear(year)][month - 1] + day;
}

void FromDayNumber(int64_t dayNumber, int& year, int& month, int& day)
{
    // Day numbers outside the calendar give zeros in all three fields, which callers can tell from
    // a real date.
    if (dayNumber < 1 || dayNumber > kMaxDayNumber) {
        year = month = day = 0;
        return;
    }
    // From a zero-based day, takes out whole cycles of 400, 100, 4 and 1 years, largest first,
    // because 146097, 36524 and 1461 days already contain the leap days of their cycle.
    int64_t n = dayNumber - 1;
    int64_t n400 = n / 146097;
    n %= 146097;
    int64_t n100 = n / 36524;
    n %= 36524;
    int64_t n4 = n / 1461;
    n %= 1461;
    int64_t n1 = n / 365;
    n %= 365;
    int64_t y = n400 * 400 + n100 * 100 + n4 * 4 + n1;
    // The extra day at the end of a cycle makes the quotient 4 instead of at most 3. Day 1461 is n
    // = 1460, and 1460 / 365 = 4, so y is already the right year (4) and adding one would give the
    // wrong one.
    if (n100 == 4 || n1 == 4) {  // the last day of a leap cycle
        year = static_cast<int>(y);
        month = 12;
        day = 31;
        return;
    }
    year = static_cast<int>(y + 1);
    const int* cum = kCumulativeDays[IsLeapYear(year)];
    int m = 1;
    // Moves on while n reaches the start of the next month. In a common year n = 59 passes 31 and
    // 59 but not 90, giving month 3 and day 59 - 59 + 1 = 1, the first of March.
    while (m < 12 && n >= cum[m])
        ++m;
    month = m;
    day = static_cast<int>(n - cum[m - 1] + 1);
}

// The value rounded to the millisecond, split into a day number (1 =
// 0001-01-01) and the milliseconds of the day; false for values outside the
// calendar.
bool ToTimeStamp(TDateTime value, int64_t& dayNumber, int& msOfDay)
{
    // The limit keeps the millisecond count well inside an int64 before the cast. It is looser
    // than the calendar, whose last day is 2958465, so FromDayNumber still has to check the day
    // number.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return false;
    // Rounding comes before the split so that day and time agree: a value a fraction of a
    // millisecond before midnight moves to the next day with time zero.
    auto ms = static_cast<int64_t>(std::nearbyint(value * kMSecsPerDay));
    dayNumber = ms / kMSecsPerDay + kDateDelta;  // truncates toward zero
    // The absolute value makes the time run forwards for negative values too. -1.25 is
    // -108,000,000 ms: day -1 from the base date and 21,600,000 ms, which is 06:00.
    msOfDay = static_cast<int>((ms < 0 ? -ms : ms) % kMSecsPerDay);
    return true;
}

}  // namespace

// 1900 is a common year and 2000 a leap year. The result also serves as the row index into
// kCumulativeDays.
bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The difference of two neighbouring table entries, such as 60 - 31 = 29 for February of a leap
// year.
int DaysInAMonth(int year, int month)
{
    if (month < 1 || month > 12)
        return 0;
    return kCumulativeDays[IsLeapYear(year)][month] - kCumulativeDays[IsLeapYear(year)][month - 1];
}

// On failure the output is left as it was, and EncodeDate turns that failure into an exception.
bool TryEncodeDate(int year, int month, int day, TDateTime& date)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    date = static_cast<TDateTime>(DayNumber(year, month, day) - kDateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime d;
    if (!TryEncodeDate(year, month, day, d))
        throw EConvertError("Invalid argument to date encode");
    return d;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time)
{
    if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
        return false;
    // The result is a fraction of a day, so 06:00 is 21,600,000 / 86,400,000 = 0.25. The
    // floating-point factors keep the division from truncating to zero.
    time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime t;
    if (!TryEncodeTime(hour, min, sec, msec, t))
        throw EConvertError("Invalid argument to time encode");
    return t;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day)
{
    int64_t dn;
    int ms;
    if (!ToTimeStamp(date, dn, ms)) {
        year = month = day = 0;
        return;
    }
    FromDayNumber(dn, year, month, day);
}

void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec)
{
    int64_t dn;
    int ms;
    if (!ToTimeStamp(time, dn, ms)) {
        hour = min = sec = msec = 0;
        return;
    }
    // For 21,661,005 ms this gives 6 hours, 361 % 60 = 1 minute, 21661 % 60 = 1 second and 5 ms.
    hour = ms / 3600000;
    min = ms / 60000 % 60;
    sec = ms / 1000 % 60;
    msec = ms % 1000;
}

int DayOfWeek(TDateTime date)
{
    int64_t dn;
    int ms;
    if (!ToTimeStamp(date, dn, ms))
        return 0;
    // Day 1 has remainder 1 and yields 2, a Monday. ToTimeStamp can hand back negative day
    // numbers, whose remainder is negative in C++, hence the correction before adding one.
    int64_t r = dn % 7;
    if (r < 0)
        r += 7;
    return static_cast<int>(r) + 1;
}

TDateTime Now()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local {};
    localtime_r(&ts.tv_sec, &local);
    // Both parts start at zero because the results of the Try calls are not checked.
    TDateTime d = 0, t = 0;
    TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, d);
    // The system clock may report second 60 for a leap second. TryEncodeTime refuses it, which
    // would leave the time at midnight, so it is held at 59.
    TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                  static_cast<int>(ts.tv_nsec / 1000000), t);
    return d + t;
}

TDateTime Date()
{
    return std::floor(Now());
}

TDateTime Time()
{
    // The clock is read once, so the day and the fraction belong to the same instant even around
    // midnight.
    TDateTime n = Now();
    return n - std::floor(n);
}

// --- formatting ------------------------------------------------------------------

namespace {

// Handles ASCII letters only and does not depend on the locale.
char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool MatchNoCase(std::string_view s, size_t i, std::string_view word)
{
    // The length check must come first, as the loop indexes s without further tests.
    if (i + word.size() > s.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (Upper(s[i + k]) != Upper(word[k]))
            return false;
    return true;
}

// True when an am/pm marker follows somewhere in f after position i.
bool UsesTwelveHours(std::string_view f, size_t i)
{
    // Quoted text is skipped, so a quoted "A/P" does not switch the hour to twelve-hour form. A
    // quote is closed only by the same character that opened it.
    char quote = 0;
    for (; i < f.size(); ++i) {
        char c = f[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (Upper(c) == 'A' && (MatchNoCase(f, i, "AM/PM") || MatchNoCase(f, i, "A/P") || MatchNoCase(f, i, "AMPM")))
            return true;
    }
    return false;
}

// Pads on the left with zeros and never cuts: Pad(5, 3) is "005", while a number wider than the
// field is kept whole.
std::string Pad(int v, int width)
{
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

// The decoded value, shared by the nested Append calls. HasTime is false at midnight, which lets
// the c token leave the time out.
struct Parts {
    int Year, Month, Day, Hour, Min, Sec, MSec, Dow;
    bool HasTime;
};

// Walks the pattern and appends to out. Some tokens expand to a pattern from the settings, which
// may itself contain such tokens; level counts the nesting, and from level 2 they add nothing, so
// a pattern that refers to itself still ends.
void Append(std::string& out, std::string_view f, const Parts& p, const TFormatSettings& fs, int level)
{
    char lastToken = 0;
    size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        char token = Upper(c);
        if (token >= 'A' && token <= 'Z') {
            // An m following an hour means minutes. Separators do not touch lastToken, so "h:mm"
            // works, and since the changed token is remembered as N, a second mm after it is the
            // month again.
            if (token == 'M' && lastToken == 'H')
                token = 'N';
            lastToken = token;
        }
        // Compares with c rather than token, because token may have been changed from M to N.
        // Upper and lower case count as one run.
        size_t run = 1;
        while (i + run < f.size() && Upper(f[i + run]) == Upper(c))
            ++run;
        switch (token) {
        case 'Y':
            out += run <= 2 ? Pad(p.Year % 100, 2) : Pad(p.Year, 4);
            i += run;
            break;
        case 'M':
            // The month is 0 for a value that could not be decoded; the name tokens then add
            // nothing, as the index would be -1.
            if (run == 1)
                out += std::to_string(p.Month);
            else if (run == 2)
                out += Pad(p.Month, 2);
            else if (p.Month >= 1)
                out += run == 3 ? fs.ShortMonthNames[p.Month - 1] : fs.LongMonthNames[p.Month - 1];
            i += run;
            break;
        case 'D':
            // Dow runs from 1 to 7, and (Dow + 6) % 7 maps it to the name index 0 to 6. Five
            // letters expand to the short date pattern, six or more to the long one.
            if (run == 1)
                out += std::to_string(p.Day);
            else if (run == 2)
                out += Pad(p.Day, 2);
            else if (run == 3)
                out += fs.ShortDayNames[(p.Dow + 6) % 7];
            else if (run == 4)
                out += fs.LongDayNames[(p.Dow + 6) % 7];
            else if (level < 2)
                Append(out, run == 5 ? fs.ShortDateFormat : fs.LongDateFormat, p, fs, level + 1);
            i += run;
            break;
        case 'H': {
            int h = p.Hour;
            // Looks for a marker after the hour in the same pattern. With one, hour 0 is written
            // as 12 and 13 as 1.
            if (UsesTwelveHours(f, i + run)) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += run == 1 ? std::to_string(h) : Pad(h, 2);
            i += run;
            break;
        }
        case 'N':
            out += run == 1 ? std::to_string(p.Min) : Pad(p.Min, 2);
            i += run;
            break;
        case 'S':
            out += run == 1 ? std::to_string(p.Sec) : Pad(p.Sec, 2);
            i += run;
            break;
        case 'Z':
            out += run == 1 ? std::to_string(p.MSec) : Pad(p.MSec, 3);
            i += run;
            break;
        case 'T':
            if (level < 2)
                Append(out, run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, level + 1);
            i += run;
            break;
        case 'C':
            if (level < 2) {
                Append(out, fs.ShortDateFormat, p, fs, level + 1);
                if (p.HasTime) {
                    out += ' ';
                    Append(out, fs.LongTimeFormat, p, fs, level + 1);
                }
            }
            // Advances by one character, so repeated c letters are expanded one by one rather than
            // as a run.
            i += 1;
            break;
        case 'A':
            if (MatchNoCase(f, i, "AM/PM")) {
                // The text comes from the pattern itself, which keeps its case: "am/pm" gives "pm"
                // from offset 3 in the afternoon. Only the ampm token uses the strings of the
                // settings.
                out.append(f.substr(p.Hour >= 12 ? i + 3 : i, 2));
                i += 5;
            } else if (MatchNoCase(f, i, "A/P")) {
                out += f[p.Hour >= 12 ? i + 2 : i];
                i += 3;
            } else if (MatchNoCase(f, i, "AMPM")) {
                out += p.Hour >= 12 ? fs.TimePMString : fs.TimeAMString;
                i += 4;
            } else {
                out += c;
                i += 1;
            }
            break;
        case '/':
            out += fs.DateSeparator;
            i += 1;
            break;
        case ':':
            out += fs.TimeSeparator;
            i += 1;
            break;
        case '"':
        case '\'': {
            // Without a closing quote the rest of the pattern is literal; i then passes the end
            // and the loop stops.
            size_t end = f.find(c, i + 1);
            if (end == std::string_view::npos)
                end = f.size();
            out.append(f.substr(i + 1, end - i - 1));
            i = end + 1;
            break;
        }
        default:
            out += c;
            i += 1;
            break;
        }
    }
}

Parts Split(TDateTime value)
{
    Parts p {};
    int64_t dn;
    int ms;
    if (ToTimeStamp(value, dn, ms)) {
        FromDayNumber(dn, p.Year, p.Month, p.Day);
        // Uses the day number already at hand, so the weekday matches the rounded date.
        int64_t r = dn % 7;
        p.Dow = static_cast<int>(r < 0 ? r + 7 : r) + 1;
        p.Hour = ms / 3600000;
        p.Min = ms / 60000 % 60;
        p.Sec = ms / 1000 % 60;
        p.MSec = ms % 1000;
        p.HasTime = ms != 0;
    }
    // Only a value refused by ToTimeStamp leaves Dow at 0; the weekday tokens then use the first
    // name.
    if (p.Dow == 0)
        p.Dow = 1;
    return p;
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value)
{
    return FormatDateTime(format, value, DefaultFormatSettings());
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs)
{
    std::string out;
    Parts p = Split(value);
    // An empty pattern is treated as the general date and time token.
    if (format.empty())
        format = "c";
    Append(out, format, p, fs, 0);
    return out;
}

std::string DateToStr(TDateTime value)
{
    return DateToStr(value, DefaultFormatSettings());
}
std::string DateToStr(TDateTime value, const TFormatSettings& fs)
{
    // Five letters d select ShortDateFormat in Append.
    return FormatDateTime("ddddd", value, fs);
}
std::string TimeToStr(TDateTime value)
{
    return TimeToStr(value, DefaultFormatSettings());
}
std::string TimeToStr(TDateTime value, const TFormatSettings& fs)
{
    // Two letters t select LongTimeFormat; a single one would select the short pattern.
    return FormatDateTime("tt", value, fs);
}
std::string DateTimeToStr(TDateTime value)
{
    return DateTimeToStr(value, DefaultFormatSettings());
}
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs)
{
    return FormatDateTime("c", value, fs);
}

// --- parsing ---------------------------------------------------------------------

int ExpandTwoDigitYear(int year, int window, int currentYear)
{
    // Without a window the year falls in the current century: 5 seen from 2024 is 2005.
    if (window <= 0)
        return year + currentYear / 100 * 100;
    // The window is the hundred years beginning at start. With window 50 in 2024 it starts at
    // 1974: 80 becomes 1980, while 30 first becomes 1930, lies before the start and moves to 2030.
    int start = currentYear - window;
    year += start / 100 * 100;
    if (year < start)
        year += 100;
    return year;
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

void SkipBlanks(std::string_view s, size_t& i)
{
    while (i < s.size() && s[i] == ' ')
        ++i;
}

// Up to four digits; `digits` receives how many were read.
bool ScanNumber(std::string_view s, size_t& i, int& value, int& digits)
{
    // Stopping at four digits keeps value small and leaves a fifth digit unread, which the callers
    // then refuse.
    value = 0;
    digits = 0;
    while (i < s.size() && IsDigit(s[i]) && digits < 4) {
        value = value * 10 + (s[i] - '0');
        ++digits;
        ++i;
    }
    return digits > 0;
}

bool ScanChar(std::string_view s, size_t& i, char c)
{
    if (i < s.size() && s[i] == c) {
        ++i;
        return true;
    }
    return false;
}

enum class DateOrder { DMY, MDY, YMD };

// The first d, m or y in the pattern decides the order; a pattern with none of them counts as day
// first.
DateOrder OrderOf(std::string_view format)
{
    for (char c : format) {
        switch (Upper(c)) {
        case 'D':
            return DateOrder::DMY;
        case 'M':
            return DateOrder::MDY;
        case 'Y':
            return DateOrder::YMD;
        default:
            break;
        }
    }
    return DateOrder::DMY;
}

int CurrentYear()
{
    int y, m, d;
    DecodeDate(Date(), y, m, d);
    return y;
}

// A date at s[i...]; i is left after it (and after a trailing separator).
bool ScanDate(std::string_view s, size_t& i, TDateTime& out, const TFormatSettings& fs)
{
    // The index is moved even when the scan fails, so a caller that wants to try something else
    // must start again from its own position.
    SkipBlanks(s, i);
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    if (!ScanNumber(s, i, n1, l1) || !ScanChar(s, i, fs.DateSeparator) || !ScanNumber(s, i, n2, l2))
        return false;
    bool three = false;
    // A separator after the second number need not be followed by a year: "5.3." with a dot as
    // separator is read like "5.3".
    if (ScanChar(s, i, fs.DateSeparator)) {
        if (ScanNumber(s, i, n3, l3)) {
            three = true;
            ScanChar(s, i, fs.DateSeparator);  // a closing separator is allowed
        }
    }
    if (i < s.size() && IsDigit(s[i]))
        return false;  // a number of more than four digits
    int y, m, d, yDigits;
    DateOrder order = OrderOf(fs.ShortDateFormat);
    if (three) {
        switch (order) {
        case DateOrder::DMY:
            d = n1, m = n2, y = n3, yDigits = l3;
            break;
        case DateOrder::MDY:
            m = n1, d = n2, y = n3, yDigits = l3;
            break;
        default:
            y = n1, m = n2, d = n3, yDigits = l1;
            break;
        }
        // The number of digits written decides, not the value: "99" is placed in the window, while
        // "0099" stays the year 99.
        if (yDigits <= 2)
            y = ExpandTwoDigitYear(y, fs.TwoDigitYearCenturyWindow, CurrentYear());
    } else {
        // With two numbers, a year-first order is read as month then day, like the month-first
        // one.
        y = CurrentYear();
        if (order == DateOrder::DMY)
            d = n1, m = n2;
        else
            m = n1, d = n2;
    }
    // Rejects combinations that scan well but do not exist, such as 31 February.
    return TryEncodeDate(y, m, d, out);
}

bool MatchMarker(std::string_view s, size_t& i, std::string_view marker)
{
    // An empty marker would match at every position, so it is refused and the fixed "AM" or "PM"
    // can still be tried.
    if (marker.empty() || !MatchNoCase(s, i, marker))
        return false;
    i += marker.size();
    return true;
}

// A time at s[i...] up to the end of the text (trailing blanks allowed).
bool ScanTimeToEnd(std::string_view s, size_t i, TDateTime& out, const TFormatSettings& fs)
{
    SkipBlanks(s, i);
    // Parts that are not written stay zero, so "7" is 07:00.
    int h, n = 0, sec = 0, ms = 0, digits;
    if (!ScanNumber(s, i, h, digits) || digits > 2)
        return false;
    if (ScanChar(s, i, fs.TimeSeparator)) {
        if (!ScanNumber(s, i, n, digits) || digits > 2)
            return false;
        if (ScanChar(s, i, fs.TimeSeparator)) {
            if (!ScanNumber(s, i, sec, digits) || digits > 2)
                return false;
            if (ScanChar(s, i, fs.DecimalSeparator)) {
                // Fraction of a second, rounded to the millisecond.
                double frac = 0, scale = 0.1;
                // Takes any number of digits, each weighing a tenth of the one before: "5" is 500
                // ms.
                size_t start = i;
                while (i < s.size() && IsDigit(s[i])) {
                    frac += (s[i] - '0') * scale;
                    scale /= 10;
                    ++i;
                }
                if (i == start)
                    return false;
                ms = static_cast<int>(std::lround(frac * 1000));
                // A fraction such as .9996 rounds to 1000, which TryEncodeTime would refuse, so it
                // is held at 999 within the same second.
                if (ms == 1000)
                    ms = 999;
            }
        }
    }
    SkipBlanks(s, i);
    int marker = 0;  // 1 am, 2 pm
    if (MatchMarker(s, i, fs.TimeAMString) || MatchMarker(s, i, "AM"))
        marker = 1;
    else if (MatchMarker(s, i, fs.TimePMString) || MatchMarker(s, i, "PM"))
        marker = 2;
    SkipBlanks(s, i);
    // Anything left over makes the whole text invalid.
    if (i != s.size())
        return false;
    if (marker) {
        // On the twelve-hour clock 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15; hours
        // above 12 contradict a marker.
        if (h > 12)
            return false;
        if (h == 12)
            h = 0;
        if (marker == 2)
            h += 12;
    }
    return TryEncodeTime(h, n, sec, ms, out);
}

// Takes the index by value, so testing for the end does not move the caller past the blanks.
bool AtEnd(std::string_view s, size_t i)
{
    SkipBlanks(s, i);
    return i == s.size();
}

}  // namespace

bool TryStrToDate(std::string_view s, TDateTime& value)
{
    return TryStrToDate(s, value, DefaultFormatSettings());
}

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs)
{
    size_t i = 0;
    // Scans into a local, so value changes only on success.
    TDateTime d;
    if (!ScanDate(s, i, d, fs) || !AtEnd(s, i))
        return false;
    value = d;
    return true;
}

TDateTime StrToDate(std::string_view s)
{
    return StrToDate(s, DefaultFormatSettings());
}
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs)
{
    TDateTime d;
    if (!TryStrToDate(s, d, fs))
        throw EConvertError("'" + std::string(s) + "' is not a valid date");
    return d;
}
TDateTime StrToDateDef(std::string_view s, TDateTime def)
{
    return StrToDateDef(s, def, DefaultFormatSettings());
}
TDateTime StrToDateDef(std::string_view s, TDateTime def, const TFormatSettings& fs)
{
    TDateTime d;
    return TryStrToDate(s, d, fs) ? d : def;
}

bool TryStrToTime(std::string_view s, TDateTime& value)
{
    return TryStrToTime(s, value, DefaultFormatSettings());
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs)
{
    TDateTime t;
    if (!ScanTimeToEnd(s, 0, t, fs))
        return false;
    value = t;
    return true;
}

TDateTime StrToTime(std::string_view s)
{
    return StrToTime(s, DefaultFormatSettings());
}
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs)
{
    TDateTime t;
    if (!TryStrToTime(s, t, fs))
        throw EConvertError("'" + std::string(s) + "' is not a valid time");
    return t;
}
TDateTime StrToTimeDef(std::string_view s, TDateTime def)
{
    return StrToTimeDef(s, def, DefaultFormatSettings());
}
TDateTime StrToTimeDef(std::string_view s, TDateTime def, const TFormatSettings& fs)
{
    TDateTime t;
    return TryStrToTime(s, t, fs) ? t : def;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value)
{
    return TryStrToDateTime(s, value, DefaultFormatSettings());
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs)
{
    // Tries a date first. Once a date has been read, bad text after it fails the call rather than
    // being retried as a time.
    size_t i = 0;
    TDateTime d;
    if (ScanDate(s, i, d, fs)) {
        if (AtEnd(s, i)) {
            value = d;
            return true;
        }
        // At least one blank must separate date and time.
        if (i >= s.size() || s[i] != ' ')
            return false;
        // The time is subtracted for a negative day: 1899-12-29 06:00 is -1 - 0.25 = -1.25, which
        // ToTimeStamp decodes back to the same date and time.
        TDateTime t;
        if (!ScanTimeToEnd(s, i, t, fs))
            return false;
        // Before 1899-12-30 the time still counts forwards within the day.
        value = d < 0 ? d - t : d + t;
        return true;
    }
    // Not a date, so the text is read as a time from position 0, since ScanDate may have moved i.
    TDateTime t;
    if (!ScanTimeToEnd(s, 0, t, fs))
        return false;
    value = t;
    return true;
}

TDateTime StrToDateTime(std::string_view s)
{
    return StrToDateTime(s, DefaultFormatSettings());
}
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs)
{
    TDateTime v;
    if (!TryStrToDateTime(s, v, fs))
        throw EConvertError("'" + std::string(s) + "' is not a valid date and time");
    return v;
}
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def)
{
    return StrToDateTimeDef(s, def, DefaultFormatSettings());
}
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def, const TFormatSettings& fs)
{
    TDateTime v;
    return TryStrToDateTime(s, v, fs) ? v : def;
}

}  // namespace rtl
