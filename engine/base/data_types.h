// The engine's type table and the small type routines every layer uses:
// lookups between column types, storage types, the dataset layer's field
// types and the SQL type names; type predicates; the byte size of a stored
// value; the engine's own date and time encoding; the SQL date and time
// literals; wide-string case mapping.
#pragma once

#include "engine/base/engine_types.h"
#include "platform/db/db_types.h"
#include "platform/rtl/types.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The dataset layer's field types (fixed ordinals; messages print them).
using TFieldType = data::TFieldType;

struct TSQLFieldType {
    std::string_view SqlName;
    TDIZAdvancedFieldType AdvancedFieldType;
    TDIZBaseFieldType BaseFieldType;
    TFieldType FieldType;
};

inline constexpr int SQLFieldTypeCount = 62;

// Searched from the first row on; the first matching row wins.  Names and
// types that occur in several rows exist so that a dataset field type finds
// its engine type.
extern const std::array<TSQLFieldType, SQLFieldTypeCount> SQLFieldTypes;

// Lookups; each takes the first row that matches.
TDIZBaseFieldType AdvancedToBaseFieldType(TDIZAdvancedFieldType type);  // bftUnknown when none
TDIZAdvancedFieldType BaseToAdvancedFieldType(TDIZBaseFieldType type);  // aftUnknown when none
// Raises 30289 "Unknown DataType: '%s'" with the field type's ordinal.
TDIZAdvancedFieldType FieldTypeToAdvancedFieldType(TFieldType type);
TFieldType AdvancedToFieldType(TDIZAdvancedFieldType type);  // ftUnknown when none
std::string_view AdvancedFieldTypeToSQLName(TDIZAdvancedFieldType type);  // "Unknown" when none
std::string_view BaseFieldTypeToSQLName(TDIZBaseFieldType type);  // "Unknown" when none

// Type predicates.
bool IsBlobBaseFieldType(TDIZBaseFieldType type);
bool IsBlobAdvancedFieldType(TDIZAdvancedFieldType type);
bool IsStringBaseFieldType(TDIZBaseFieldType type);
bool IsStringAdvancedFieldType(TDIZAdvancedFieldType type);
bool IsWideStringBaseFieldType(TDIZBaseFieldType type);
bool IsWideStringAdvancedFieldType(TDIZAdvancedFieldType type);
bool IsBytesAdvancedFieldType(TDIZAdvancedFieldType type);
bool IsAutoincAdvancedFieldType(TDIZAdvancedFieldType type);
bool IsNumericBaseFieldType(TDIZBaseFieldType type);
bool IsNumericAdvancedFieldType(TDIZAdvancedFieldType type);
bool IsDateTimeBaseFieldType(TDIZBaseFieldType type);
bool IsDateTimeAdvancedFieldType(TDIZAdvancedFieldType type);
bool IsStringOrBytesAdvancedFieldType(TDIZAdvancedFieldType type);
// The types a CAST may take as its target.
bool IsComparableAdvancedFieldType(TDIZAdvancedFieldType type);

// Bytes a value of the type occupies in a value or record buffer; length is
// the declared length in characters or bytes and matters for the string
// and bytes types only:
//   Char, Varchar, Bytes, VarBytes   length + 1
//   WideChar, WideVarchar            (length + 1) * 2
//   Blob, Clob, WideClob             10 (the BLOB reference)
//   Logical 2, Currency 8 (a double), Extended 10 (x87 extended)
// bftUnknown and bftBFile raise 30050 "Unknown DataType: '%s'".  A length
// whose size does not fit 32 bits raises EIntOverflow.
int32_t GetDataTypeValueSize(TDIZBaseFieldType type, int32_t length);

// Copies the value at `value` into a new block of EngineMemoryManager.
// Narrow strings are copied up to their first zero byte plus one zero byte,
// wide strings (UTF-16) up to their first zero character plus one; every
// other type copies GetDataTypeValueSize(type, 0) bytes.  A missing value
// raises 30054 "Cannot copy data into new memory" (the block is freed).
void CopyValueToNewMemory(TDIZBaseFieldType type, const void* value, void*& buffer, int32_t& size);

// Engine date and time (day 1 = 0001-01-01; the runtime's date-time 0,
// 1899-12-30, is day 693,594; milliseconds since midnight).
inline constexpr int32_t DateDelta = 693594;
inline constexpr int32_t MSecsPerDay = 86400000;

rtl::TDateTime DIZDateToDateTime(int32_t date);
// Truncates toward zero.  A value outside the day-number range raises
// EConvertError.
int32_t DateTimeToDIZDate(rtl::TDateTime dateTime);
rtl::TDateTime DIZTimeToDateTime(int32_t time);
// The time of day rounded to milliseconds, halves to even.  A fraction that
// rounds up gives 86,400,000: the time alone has no day to carry into.
// Before 1899-12-30 the fraction counts without its sign (-1.25 is
// 1899-12-29 06:00), as the date-time double is read.
int32_t DateTimeToDIZTime(rtl::TDateTime dateTime);
// Dates before 1899-12-30 get the time of day away from zero (-1.25).
rtl::TDateTime DIZDateTimeToDateTime(const TDIZDateTime& value);
// A time that rounds up to midnight is carried into the next day, so the
// pair never leaves 0 .. 86,399,999 and converts back to the same instant.
TDIZDateTime DateTimeToDIZDateTime(rtl::TDateTime dateTime);

// SQL literals: YYYY-MM-DD, HH:NN:SS and YYYY-MM-DD HH:NN:SS with any one
// non-digit character between the groups and at most one character after
// the last.  False when the text has another form; a month, day, hour,
// minute or second out of range raises EConvertError.
bool TryParseSQLDate(std::string_view text, rtl::TDateTime& dateTime);
bool TryParseSQLTime(std::string_view text, rtl::TDateTime& dateTime);
bool TryParseSQLDateTime(std::string_view text, rtl::TDateTime& dateTime);
// Reads a group of digits starting at the 1-based position pos, steps past
// the character that ends it and answers whether exactly count digits were
// read (then value holds them).
bool ReadFixedDigits(std::string_view text, int count, uint16_t& value, int& pos);

// Wide (UTF-16) string comparison and in-place case mapping, as routine
// pointers that start-up sets.  The compare answers CompareLessThan,
// CompareEqual or CompareGreaterThan, 0 on failure; a length of -1 means
// "up to the terminating zero".
inline constexpr uint32_t LocaleUserDefault = 0x0400;
inline constexpr uint32_t CompareIgnoreCase = 0x00000001;
inline constexpr uint32_t CompareStringSort = 0x00001000;
inline constexpr int CompareLessThan = 1;
inline constexpr int CompareEqual = 2;
inline constexpr int CompareGreaterThan = 3;

using TCompareStringWRoutine = int (*)(uint32_t locale, uint32_t flags, const char16_t* s1, int32_t length1,
                                       const char16_t* s2, int32_t length2);
using TCharCaseBuffWRoutine = uint32_t (*)(char16_t* buffer, uint32_t length);

extern TCompareStringWRoutine CompareStringWRoutine;
extern TCharCaseBuffWRoutine CharUpperBuffWRoutine;
extern TCharCaseBuffWRoutine CharLowerBuffWRoutine;

// The default compare: the runtime's collation (the locale argument stands
// for the user's default, which is the runtime's collation locale);
// CompareIgnoreCase ignores letter case.  Never raises; 0 on failure.
int DefaultCompareStringW(uint32_t locale, uint32_t flags, const char16_t* s1, int32_t length1, const char16_t* s2,
                          int32_t length2);

// The default case routines: each UTF-16 unit is mapped on its own by the
// simple Unicode case mapping ("ß" stays "ß", nothing expands).
uint32_t DefaultCharUpperBuffW(char16_t* buffer, uint32_t length);
uint32_t DefaultCharLowerBuffW(char16_t* buffer, uint32_t length);

// The string-utility module's start-up and shut-down steps.
void InitWideStringRoutines();
void DoneWideStringRoutines();

// A copy of s, upper- or lower-cased by the routine chosen at start-up; an
// empty string is returned without a call.
std::u16string UpperCaseWideString(const std::u16string& s);
std::u16string LowerCaseWideString(const std::u16string& s);

}  // namespace engine
