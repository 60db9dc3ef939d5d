// The native buffer forms of field values exchanged by GetFieldData and
// SetFieldData, and their conversions to and from TDateTime.
//
//   date       int32 day number, day 1 = 0001-01-01
//   time       int32 milliseconds of the day
//   date-time  double milliseconds from day 1 (read back by rounding)
//   timestamp  TSQLTimeStamp
#pragma once

#include "platform/db/db_types.h"

#include <cstdint>

namespace data {

// The TDateTime 0 (1899-12-30) as a day number with day 1 = 0001-01-01.
inline constexpr int32_t DateDelta = 693594;
inline constexpr int32_t MSecsPerDay = 86400000;

int32_t DateTimeToNativeDate(rtl::TDateTime value);
rtl::TDateTime NativeDateToDateTime(int32_t days);
int32_t DateTimeToNativeTime(rtl::TDateTime value);
rtl::TDateTime NativeTimeToDateTime(int32_t msecs);
double DateTimeToNativeDateTime(rtl::TDateTime value);
rtl::TDateTime NativeDateTimeToDateTime(double msecs);

TSQLTimeStamp DateTimeToSQLTimeStamp(rtl::TDateTime value);
// Raises EConvertError for a record that names no valid date or time.
rtl::TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& value);

// Calendar helpers (proleptic Gregorian).
bool IsValidDate(int year, int month, int day);
rtl::TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
void DecodeDateTime(rtl::TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec);

}  // namespace data
