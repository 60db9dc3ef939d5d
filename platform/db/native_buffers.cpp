/*
 * Converts between TDateTime, the native day and millisecond counts, calendar fields and
 * TSQLTimeStamp. Conversions out of TDateTime go through Split, which yields a whole day and the
 * milliseconds of that day. Those that combine a day with a time go back through Join. Calendar
 * dates are calculated from days since 1970-01-01, and kEpochShift moves between that count and
 * the TDateTime day. Native days differ from TDateTime days by DateDelta.
 */
#include "platform/db/native_buffers.h"

#include <cmath>

namespace data {

namespace {

// Splits a TDateTime into its day number (days since 1899-12-30) and the
// milliseconds of the day, rounding to the nearest millisecond.  For dates
// before 1899-12-30 the fraction counts forward from the day's start, as
// TDateTime defines it (-1.25 is 1899-12-29 06:00).
void Split(rtl::TDateTime value, int64_t& day, int64_t& ms)
{
    double d = std::trunc(value);
    // The absolute value is taken because the fraction counts forward on negative days too: -1.25
    // gives day -1 and a fraction of 0.25, which is six hours.
    double frac = std::fabs(value - d);
    day = static_cast<int64_t>(d);
    ms = static_cast<int64_t>(std::llround(frac * MSecsPerDay));
    if (ms >= MSecsPerDay) {
        ms -= MSecsPerDay;
        day += value < 0 ? -1 : 1;
    }
}

// Counterpart of Split. On negative days the time is subtracted, so day -1 with six hours gives
// -1.25. Expects ms from 0 to below MSecsPerDay.
rtl::TDateTime Join(int64_t day, int64_t ms)
{
    double t = static_cast<double>(ms) / MSecsPerDay;
    return day >= 0 ? static_cast<double>(day) + t : static_cast<double>(day) - t;
}

// Counts the year from March, so the leap day falls at its end and month lengths follow one
// formula. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
// 135080 - 719468 = 0. The date is not checked.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get the era below.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970-01-01
}

// Inverse of DaysFromCivil with the same March-based year. Months with mp of 10 or 11 are January
// and February and belong to the next calendar year, which the last line adds.
void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kEpochShift = -25569;

}  // namespace

// The time of day is dropped, after rounding to the millisecond.
int32_t DateTimeToNativeDate(rtl::TDateTime value)
{
    int64_t day, ms;
    Split(value, day, ms);
    return static_cast<int32_t>(day + DateDelta);
}

rtl::TDateTime NativeDateToDateTime(int32_t days)
{
    return static_cast<double>(days) - DateDelta;
}

// Keeps just the milliseconds of the day; the date is lost.
int32_t DateTimeToNativeTime(rtl::TDateTime value)
{
    int64_t day, ms;
    Split(value, day, ms);
    return static_cast<int32_t>(ms);
}

rtl::TDateTime NativeTimeToDateTime(int32_t msecs)
{
    return static_cast<double>(msecs) / MSecsPerDay;
}

// Milliseconds in a double, built from whole numbers so that no fraction of a millisecond remains.
double DateTimeToNativeDateTime(rtl::TDateTime value)
{
    int64_t day, ms;
    Split(value, day, ms);
    return static_cast<double>(day + DateDelta) * MSecsPerDay + static_cast<double>(ms);
}

rtl::TDateTime NativeDateTimeToDateTime(double msecs)
{
    // Decode by rounding: a value stored as 08:05:00 may come back as
    // 08:04:59.9999 in floating point, which must not lose a second.
    int64_t total = std::llround(msecs);
    int64_t day = total / MSecsPerDay;
    int64_t ms = total % MSecsPerDay;
    // Remainders of negative numbers are negative in C++. A total of -1 first gives day 0 and ms
    // -1, and becomes day -1 with MSecsPerDay - 1.
    if (ms < 0) {
        ms += MSecsPerDay;
        --day;
    }
    return Join(day - DateDelta, ms);
}

bool IsValidDate(int year, int month, int day)
{
    // The month must be checked before it is used as an index into kDays.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int max = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= max;
}

// Performs no checks; callers need a valid date and time, as SQLTimeStampToDateTime ensures
// beforehand.
rtl::TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochShift;
    int64_t ms = ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + msec;
    return Join(days, ms);
}

void DecodeDateTime(rtl::TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec)
{
    int64_t d, ms;
    Split(value, d, ms);
    CivilFromDays(d + kEpochShift, year, month, day);
    // Peels off the units from the smallest up: 29100000 ms leaves 29100 seconds, then 485
    // minutes, which is 08:05.
    msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    second = static_cast<int>(ms % 60);
    ms /= 60;
    minute = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

TSQLTimeStamp DateTimeToSQLTimeStamp(rtl::TDateTime value)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    TSQLTimeStamp t;
    t.Year = static_cast<int16_t>(y);
    t.Month = static_cast<uint16_t>(mo);
    t.Day = static_cast<uint16_t>(d);
    t.Hour = static_cast<uint16_t>(h);
    t.Minute = static_cast<uint16_t>(mi);
    t.Second = static_cast<uint16_t>(s);
    t.Fraction = static_cast<uint32_t>(ms);
    return t;
}

rtl::TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& t)
{
    // A fully zero timestamp is no valid calendar date but is accepted as the TDateTime 0.
    // Converting that back gives 1899-12-30, not zeros.
    if (t.Year == 0 && t.Month == 0 && t.Day == 0 && t.Hour == 0 && t.Minute == 0 && t.Second == 0 && t.Fraction == 0)
        return 0;
    // Fraction holds milliseconds, hence the limit of 999. A second of 60 is rejected as well.
    if (!IsValidDate(t.Year, t.Month, t.Day) || t.Hour > 23 || t.Minute > 59 || t.Second > 59 || t.Fraction > 999)
        throw rtl::EConvertError("Invalid SQL timestamp value");
    return EncodeDateTime(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, static_cast<int>(t.Fraction));
}

}  // namespace data
