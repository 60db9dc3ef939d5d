// Dates and times of the runtime: TDateTime (days since 1899-12-30, the
// fraction is the time of day) on the proleptic Gregorian calendar, years 1
// to 9999.  Text conversions use the format settings passed in, or the
// process-wide ones.
#pragma once

#include "platform/rtl/format_settings.h"
#include "platform/rtl/types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

constexpr int kHoursPerDay = 24;
constexpr int kMinsPerDay = 24 * 60;
constexpr int kSecsPerDay = 24 * 60 * 60;
constexpr int kMSecsPerDay = 24 * 60 * 60 * 1000;
// Day number of 1899-12-30 counting 0001-01-01 as day 1.
constexpr int kDateDelta = 693594;

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);  // 0 for a month outside 1..12

// Raise EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);

// The value is first rounded to the millisecond, so 0.99999999999 is the
// start of the next day.  A negative value counts days backwards, its time
// of day is the fraction's absolute value (-1.25 is 1899-12-29 06:00).  A
// value outside the years 1..9999 (or not a number) decodes to zeros.
void DecodeDate(TDateTime date, int& year, int& month, int& day);
void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime date);

// The local clock.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Format tokens: c d dd ddd dddd ddddd dddddd m mm mmm mmmm (minutes right
// after an hour) yy yyyy h hh n nn s ss z zzz t tt am/pm a/p ampm / :
// "text" 'text'; any other character stands for itself.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs);
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& fs);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& fs);
// Date and long time; the time is left out at midnight.
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);

// Dates in the order of ShortDateFormat (day, month, year) with
// DateSeparator; a missing year is the current one; a year written with one
// or two digits goes into the TwoDigitYearCenturyWindow.  Raise
// EConvertError "'<text>' is not a valid date".
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs);
TDateTime StrToDateDef(std::string_view s, TDateTime def);
TDateTime StrToDateDef(std::string_view s, TDateTime def, const TFormatSettings& fs);
bool TryStrToDate(std::string_view s, TDateTime& value);
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs);

// h[:n[:s[,fraction]]] with TimeSeparator and DecimalSeparator, optional
// AM/PM marker.  Raise EConvertError "'<text>' is not a valid time".
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs);
TDateTime StrToTimeDef(std::string_view s, TDateTime def);
TDateTime StrToTimeDef(std::string_view s, TDateTime def, const TFormatSettings& fs);
bool TryStrToTime(std::string_view s, TDateTime& value);
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs);

// A date, a time, or a date, blanks and a time.  Raise EConvertError
// "'<text>' is not a valid date and time".
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs);
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def);
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def, const TFormatSettings& fs);
bool TryStrToDateTime(std::string_view s, TDateTime& value);
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs);

// The year a one- or two-digit year stands for in the given window, seen
// from currentYear (the window's rule of StrToDate).
int ExpandTwoDigitYear(int year, int window, int currentYear);

}  // namespace rtl
