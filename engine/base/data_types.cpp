/*
 * Converts between the engine's advanced and base field types, the dataset field types and their
 * SQL names, and converts values to and from the engine's storage forms. The type conversions read
 * one shared table, SQLFieldTypes, where the first matching row decides, so row order is part of
 * the behaviour. Value helpers size and copy typed buffers, translate integer dates and times to
 * TDateTime and back, and parse fixed-width SQL date text. Wide-string compare and case mapping go
 * through replaceable routine pointers, which InitWideStringRoutines sets and
 * DoneWideStringRoutines clears; case mapping also works while they are null.
 */
#include "engine/base/data_types.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <unicode/uchar.h>

#include <cmath>
#include <cstring>
#include <string>

namespace engine {

namespace {
using A = TDIZAdvancedFieldType;
using B = TDIZBaseFieldType;
using F = TFieldType;
}  // namespace

// Lookups stop at the first row that matches, so the preferred spelling or type of a group must
// come first: aftString is named STRING rather than VARCHAR, and bftSignedInt32 leads to
// aftInteger because INTEGER stands above the AUTOINC rows. Rows that repeat a name, such as the
// second FLOAT or the later BLOB rows, exist for their FieldType column: ftBCD is found through
// such a row and becomes aftDouble. Reordering or inserting rows can change results in both
// directions.
const std::array<TSQLFieldType, SQLFieldTypeCount> SQLFieldTypes = {{
    {"CHAR", A::aftChar, B::bftChar, F::ftFixedChar},
    {"FIXEDCHAR", A::aftChar, B::bftChar, F::ftFixedChar},
    {"STRING", A::aftString, B::bftVarchar, F::ftString},
    {"VARCHAR", A::aftString, B::bftVarchar, F::ftString},
    {"VARCHAR2", A::aftString, B::bftVarchar, F::ftString},
    {"WIDECHAR", A::aftWideChar, B::bftWideChar, F::ftWideString},
    {"FIXEDWIDECHAR", A::aftWideChar, B::bftWideChar, F::ftWideString},
    {"WIDESTRING", A::aftWideString, B::bftWideVarchar, F::ftWideString},
    {"WIDEVARCHAR", A::aftWideString, B::bftWideVarchar, F::ftWideString},
    {"SMALLINT", A::aftSmallint, B::bftSignedInt16, F::ftSmallint},
    {"SIGNEDINT16", A::aftSmallint, B::bftSignedInt16, F::ftSmallint},
    {"SHORTINT", A::aftShortint, B::bftSignedInt8, F::ftSmallint},
    {"SIGNEDINT8", A::aftShortint, B::bftSignedInt8, F::ftSmallint},
    {"INTEGER", A::aftInteger, B::bftSignedInt32, F::ftInteger},
    {"SIGNEDINT32", A::aftInteger, B::bftSignedInt32, F::ftInteger},
    {"LARGEINT", A::aftLargeint, B::bftSignedInt64, F::ftLargeint},
    {"INT64", A::aftLargeint, B::bftSignedInt64, F::ftLargeint},
    {"SIGNEDINT64", A::aftLargeint, B::bftSignedInt64, F::ftLargeint},
    {"WORD", A::aftWord, B::bftUnsignedInt16, F::ftWord},
    {"UNSIGNEDINT16", A::aftWord, B::bftUnsignedInt16, F::ftWord},
    {"BYTE", A::aftByte, B::bftUnsignedInt8, F::ftWord},
    {"UNSIGNEDINT8", A::aftByte, B::bftUnsignedInt8, F::ftWord},
    {"CARDINAL", A::aftCardinal, B::bftUnsignedInt32, F::ftLargeint},
    {"UNSIGNEDINT32", A::aftCardinal, B::bftUnsignedInt32, F::ftLargeint},
    {"AUTOINC", A::aftAutoInc, B::bftSignedInt32, F::ftAutoInc},
    {"AUTOINCSHORTINT", A::aftAutoIncShortint, B::bftSignedInt8, F::ftAutoInc},
    {"AUTOINCSMALLINT", A::aftAutoIncSmallint, B::bftSignedInt16, F::ftAutoInc},
    {"AUTOINCINTEGER", A::aftAutoIncInteger, B::bftSignedInt32, F::ftAutoInc},
    {"AUTOINCLARGEINT", A::aftAutoIncLargeint, B::bftSignedInt64, F::ftLargeint},
    {"AUTOINCBYTE", A::aftAutoIncByte, B::bftUnsignedInt8, F::ftAutoInc},
    {"AUTOINCWORD", A::aftAutoIncWord, B::bftUnsignedInt16, F::ftAutoInc},
    {"AUTOINCCARDINAL", A::aftAutoIncCardinal, B::bftUnsignedInt32, F::ftAutoInc},
    {"FLOAT", A::aftDouble, B::bftDouble, F::ftFloat},
    {"FLOAT", A::aftDouble, B::bftDouble, F::ftBCD},
    {"SINGLE", A::aftSingle, B::bftSingle, F::ftFloat},
    {"DOUBLE", A::aftDouble, B::bftDouble, F::ftFloat},
    {"EXTENDED", A::aftExtended, B::bftExtended, F::ftFloat},
    {"LOGICAL", A::aftBoolean, B::bftLogical, F::ftBoolean},
    {"BOOLEAN", A::aftBoolean, B::bftLogical, F::ftBoolean},
    {"BOOL", A::aftBoolean, B::bftLogical, F::ftBoolean},
    {"BIT", A::aftBoolean, B::bftLogical, F::ftBoolean},
    {"CURRENCY", A::aftCurrency, B::bftCurrency, F::ftCurrency},
    {"MONEY", A::aftCurrency, B::bftCurrency, F::ftCurrency},
    {"DATE", A::aftDate, B::bftDate, F::ftDate},
    {"TIME", A::aftTime, B::bftTime, F::ftTime},
    {"DATETIME", A::aftDateTime, B::bftDateTime, F::ftDateTime},
    {"TIMESTAMP", A::aftTimeStamp, B::bftDateTime, F::ftTimeStamp},
    {"BYTES", A::aftBytes, B::bftBytes, F::ftBytes},
    {"VARBYTES", A::aftVarBytes, B::bftVarBytes, F::ftVarBytes},
    {"BLOB", A::aftBlob, B::bftBlob, F::ftBlob},
    {"BLOB", A::aftBlob, B::bftBlob, F::ftParadoxOle},
    {"BLOB", A::aftBlob, B::bftBlob, F::ftTypedBinary},
    {"BLOB", A::aftBlob, B::bftBlob, F::ftDBaseOle},
    {"BLOB", A::aftBlob, B::bftBlob, F::ftOraBlob},
    {"BLOB", A::aftBlob, B::bftBlob, F::ftOraClob},
    {"GRAPHIC", A::aftGraphic, B::bftBlob, F::ftGraphic},
    {"MEMO", A::aftMemo, B::bftClob, F::ftMemo},
    {"CLOB", A::aftMemo, B::bftClob, F::ftMemo},
    {"FORMATTEDMEMO", A::aftFormattedMemo, B::bftClob, F::ftFmtMemo},
    {"WIDEMEMO", A::aftWideMemo, B::bftWideClob, F::ftWideMemo},
    {"WIDECLOB", A::aftWideMemo, B::bftWideClob, F::ftWideMemo},
    {"GUID", A::aftGuid, B::bftChar, F::ftGuid},
}};

namespace {

// Walks the table from the top and yields null when nothing matches. The result points into
// SQLFieldTypes, so the caller must not free it.
template <typename Match> const TSQLFieldType* FirstRow(Match match)
{
    for (const TSQLFieldType& row : SQLFieldTypes)
        if (match(row))
            return &row;
    return nullptr;
}

// The first row of each value of one of the rows' type columns, found in
// one look instead of a walk over the table (a parameter or a field value
// asks for its types every time it is set).
template <typename Key> class FirstRowIndex {
public:
    // Takes a pointer to member, so the same class can index whichever one-byte type column the
    // caller names.
    explicit FirstRowIndex(Key TSQLFieldType::*column)
    {
        // -1 marks a key that no row carries; 0 can't, as it is the index of the CHAR row.
        FRow.fill(-1);
        for (size_t i = 0; i < SQLFieldTypes.size(); ++i) {
            int16_t& at = FRow[static_cast<uint8_t>(SQLFieldTypes[i].*column)];
            // Keeps the lowest row index for a repeated key, giving the same answer as FirstRow.
            // With ftSmallint, SMALLINT fills the slot and the later SHORTINT row leaves it alone.
            if (at < 0)
                at = static_cast<int16_t>(i);
        }
    }
    const TSQLFieldType* Of(Key key) const
    {
        const int16_t at = FRow[static_cast<uint8_t>(key)];
        return at < 0 ? nullptr : &SQLFieldTypes[static_cast<size_t>(at)];
    }

private:
    // A one-byte key cast to uint8_t lies in 0..255, so the 256 slots cover every possible value
    // and Of needs no bounds check. A wider enum would be cut down by the cast and hit the wrong
    // slot.
    static_assert(sizeof(Key) == 1);
    std::array<int16_t, 256> FRow;
};

const TSQLFieldType* RowOfAdvanced(A type)
{
    // Built on the first call and kept from then on; initialization of a function-local static is
    // thread-safe in C++.
    static const FirstRowIndex<A> index(&TSQLFieldType::AdvancedFieldType);
    return index.Of(type);
}

const TSQLFieldType* RowOfFieldType(F type)
{
    static const FirstRowIndex<F> index(&TSQLFieldType::FieldType);
    return index.Of(type);
}

constexpr std::string_view UnknownName = "Unknown";

}  // namespace

TDIZBaseFieldType AdvancedToBaseFieldType(TDIZAdvancedFieldType type)
{
    const TSQLFieldType* row = RowOfAdvanced(type);
    return row ? row->BaseFieldType : B::bftUnknown;
}

TDIZAdvancedFieldType BaseToAdvancedFieldType(TDIZBaseFieldType type)
{
    // The way back from a base type loses detail: aftAutoInc becomes bftSignedInt32, which returns
    // as aftInteger, and aftGuid becomes bftChar, which returns as aftChar.
    const TSQLFieldType* row = FirstRow([type](const TSQLFieldType& r) { return r.BaseFieldType == type; });
    return row ? row->AdvancedFieldType : A::aftUnknown;
}

TDIZAdvancedFieldType FieldTypeToAdvancedFieldType(TFieldType type)
{
    const TSQLFieldType* row = RowOfFieldType(type);
    // A field type without a row raises an error here, while the neighbouring conversions answer
    // with an unknown value or name. The message carries the enum's number, since there is no row
    // to take a name from.
    if (row == nullptr)
        throw EDIZException(ec::FieldTypeToAdvancedFieldTypeUnknownDataType, "Unknown DataType: '%s'",
                            {std::to_string(static_cast<int>(type))});
    return row->AdvancedFieldType;
}

TFieldType AdvancedToFieldType(TDIZAdvancedFieldType type)
{
    // Where several rows share the advanced type the first one's field type is returned, so
    // aftBlob gives ftBlob and never ftOraBlob.
    const TSQLFieldType* row = RowOfAdvanced(type);
    return row ? row->FieldType : F::ftUnknown;
}

std::string_view AdvancedFieldTypeToSQLName(TDIZAdvancedFieldType type)
{
    const TSQLFieldType* row = RowOfAdvanced(type);
    return row ? row->SqlName : UnknownName;
}

std::string_view BaseFieldTypeToSQLName(TDIZBaseFieldType type)
{
    const TSQLFieldType* row = FirstRow([type](const TSQLFieldType& r) { return r.BaseFieldType == type; });
    return row ? row->SqlName : UnknownName;
}

bool IsBlobBaseFieldType(TDIZBaseFieldType type)
{
    return type == B::bftBlob || type == B::bftClob || type == B::bftWideClob;
}

bool IsBlobAdvancedFieldType(TDIZAdvancedFieldType type)
{
    // These are the advanced types whose table rows have a base type accepted by
    // IsBlobBaseFieldType; the two lists and the table have to change together.
    return type == A::aftBlob || type == A::aftGraphic || type == A::aftMemo || type == A::aftFormattedMemo ||
           type == A::aftWideMemo;
}

bool IsStringBaseFieldType(TDIZBaseFieldType type)
{
    return type == B::bftChar || type == B::bftWideChar || type == B::bftVarchar || type == B::bftWideVarchar;
}

bool IsStringAdvancedFieldType(TDIZAdvancedFieldType type)
{
    // aftGuid counts as a string because its table row stores it as bftChar.
    return type == A::aftChar || type == A::aftString || type == A::aftWideChar || type == A::aftWideString ||
           type == A::aftGuid;
}

bool IsWideStringBaseFieldType(TDIZBaseFieldType type)
{
    return type == B::bftWideChar || type == B::bftWideVarchar;
}

bool IsWideStringAdvancedFieldType(TDIZAdvancedFieldType type)
{
    return type == A::aftWideChar || type == A::aftWideString;
}

bool IsBytesAdvancedFieldType(TDIZAdvancedFieldType type)
{
    return type == A::aftBytes || type == A::aftVarBytes;
}

bool IsAutoincAdvancedFieldType(TDIZAdvancedFieldType type)
{
    // A range test on enum order: the auto-increment enumerators must stay contiguous, from
    // aftAutoInc to aftAutoIncCardinal, and a new one has to go between those ends to be
    // recognised.
    return type >= A::aftAutoInc && type <= A::aftAutoIncCardinal;
}

bool IsNumericBaseFieldType(TDIZBaseFieldType type)
{
    // Relies on the numeric base types being declared in one run from bftSignedInt8 to
    // bftExtended; bftCurrency is tested separately.
    return (type >= B::bftSignedInt8 && type <= B::bftExtended) || type == B::bftCurrency;
}

bool IsNumericAdvancedFieldType(TDIZAdvancedFieldType type)
{
    // Asking through the base type lets auto-increment types count as numeric too:
    // aftAutoIncShortint maps to bftSignedInt8, which is in the range.
    return IsNumericBaseFieldType(AdvancedToBaseFieldType(type));
}

bool IsDateTimeBaseFieldType(TDIZBaseFieldType type)
{
    return type == B::bftDate || type == B::bftTime || type == B::bftDateTime;
}

bool IsDateTimeAdvancedFieldType(TDIZAdvancedFieldType type)
{
    return IsDateTimeBaseFieldType(AdvancedToBaseFieldType(type));
}

bool IsStringOrBytesAdvancedFieldType(TDIZAdvancedFieldType type)
{
    // Differs from IsStringAdvancedFieldType in leaving out aftGuid.
    return (IsStringAdvancedFieldType(type) && type != A::aftGuid) || IsBytesAdvancedFieldType(type);
}

bool IsComparableAdvancedFieldType(TDIZAdvancedFieldType type)
{
    // Two ranges over the enum's declaration order, so moving or inserting an enumerator in the
    // header can silently change what counts as comparable.
    return (type >= A::aftChar && type <= A::aftTimeStamp) || (type >= A::aftMemo && type <= A::aftWideMemo);
}

// Gives the bytes one value takes in a buffer. The length counts characters, or bytes for the byte
// types, without the extra element added here, and the other types ignore it.
int32_t GetDataTypeValueSize(TDIZBaseFieldType type, int32_t length)
{
    switch (type) {
    case B::bftChar:
    case B::bftVarchar:
    case B::bftBytes:
    case B::bftVarBytes:
        // A length of 20 gives 21. The checked helpers are used because INT32_MAX + 1 does not fit
        // the result.
        return rtl::CheckedAdd(length, int32_t {1});
    case B::bftWideChar:
    case B::bftWideVarchar:
        // Two bytes per UTF-16 unit, terminator included: a length of 20 gives (20 + 1) * 2 = 42.
        return rtl::CheckedMul(rtl::CheckedAdd(length, int32_t {1}), int32_t {2});
    case B::bftSignedInt8:
    case B::bftUnsignedInt8:
        return 1;
    case B::bftSignedInt16:
    case B::bftUnsignedInt16:
    case B::bftLogical:
        return 2;
    case B::bftSignedInt32:
    case B::bftUnsignedInt32:
    case B::bftSingle:
    case B::bftDate:
    case B::bftTime:
        return 4;
    case B::bftSignedInt64:
    case B::bftDouble:
    case B::bftDateTime:
    case B::bftCurrency:
        return 8;
    case B::bftExtended:
    case B::bftBlob:
    case B::bftClob:
    case B::bftWideClob:
        return 10;
    case B::bftUnknown:
    case B::bftBFile:
        break;
    }
    // Neither bftUnknown nor bftBFile has a row in the table, so the name in this message comes
    // out as "Unknown" for both.
    throw EDIZException(ec::GetDataTypeValueSizeUnknownDataType, "Unknown DataType: '%s'",
                        {std::string(BaseFieldTypeToSQLName(type))});
}

// Allocates a block, copies the value into it and hands it over through buffer and size. The block
// comes from EngineMemoryManager and must be released there. A block that buffer already points to
// is not freed, so the caller has to deal with it first.
void CopyValueToNewMemory(TDIZBaseFieldType type, const void* value, void*& buffer, int32_t& size)
{
    auto* source = static_cast<const uint8_t*>(value);
    int32_t count;
    // Strings are measured by their terminator, which must therefore be present; the terminator is
    // counted and copied as well, so "abc" takes 4 bytes.
    if (type == B::bftChar || type == B::bftVarchar) {
        count = value ? rtl::CheckedAdd(static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(source))),
                                        int32_t {1})
                      : 1;
    } else if (type == B::bftWideChar || type == B::bftWideVarchar) {
        int32_t chars = 0;
        if (value) {
            for (;; ++chars) {
                char16_t unit;
                // Read through memcpy because the untyped source may not be aligned for char16_t.
                std::memcpy(&unit, source + 2 * static_cast<size_t>(chars), sizeof unit);
                if (unit == 0)
                    break;
            }
        }
        // Three units before the terminator give (3 + 1) * 2 = 8 bytes.
        count = rtl::CheckedMul(rtl::CheckedAdd(chars, int32_t {1}), int32_t {2});
    } else {
        count = GetDataTypeValueSize(type, 0);
    }
    void* block = EngineMemoryManager->GetMem(count);
    // A null value ends in an exception for every type, and the new block is released first so
    // that it does not leak.
    if (source == nullptr) {
        EngineMemoryManager->FreeAndNillMem(block);
        throw EDIZException(ec::CopyValueToNewMemoryCannotCopyData, "Cannot copy data into new memory");
    }
    std::memcpy(block, source, static_cast<size_t>(count));
    // The outputs are set only after the copy, so a call that throws leaves the caller's buffer
    // and size as they were.
    buffer = block;
    size = count;
}

rtl::TDateTime DIZDateToDateTime(int32_t date)
{
    // The subtraction is done in 64 bits, as it could overflow int32_t for dates near the lower
    // limit. A date equal to DateDelta gives 0.0, which is 1899-12-30.
    return static_cast<rtl::TDateTime>(static_cast<int64_t>(date) - DateDelta);
}

int32_t DateTimeToDIZDate(rtl::TDateTime dateTime)
{
    // Truncation drops the time of day on both sides of zero: 1.75 gives day 1 and -1.25 gives day
    // -1. The check below is written as a negated range so that NaN, which fails every comparison,
    // is refused too.
    double days = std::trunc(dateTime);
    // Casting a double outside the integer range is undefined: refuse it.
    if (!(days >= static_cast<double>(INT32_MIN) - DateDelta && days <= static_cast<double>(INT32_MAX) - DateDelta))
        throw rtl::EConvertError("Invalid date-time value");
    return static_cast<int32_t>(static_cast<int64_t>(days) + DateDelta);
}

rtl::TDateTime DIZTimeToDateTime(int32_t time)
{
    // The stored time is a count of milliseconds; whole days are removed afterwards, so a count of
    // one and a half days gives 0.5.
    double days = static_cast<double>(time) / MSecsPerDay;
    return days - std::trunc(days);
}

int32_t DateTimeToDIZTime(rtl::TDateTime dateTime)
{
    // Infinity and NaN have no time of day, and casting the result to an integer would be
    // undefined.
    if (!std::isfinite(dateTime))
        throw rtl::EConvertError("Invalid date-time value");
    // Before 1899-12-30 the date-time double counts the days down and the
    // time of day up: -1.25 is 1899-12-29 06:00, so the fraction counts
    // without its sign.
    double fraction = std::fabs(dateTime - std::trunc(dateTime));
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<int32_t>(std::nearbyint(fraction * MSecsPerDay));
}

rtl::TDateTime DIZDateTimeToDateTime(const TDIZDateTime& value)
{
    // The time of day moves away from zero for dates before 1899-12-30.
    rtl::TDateTime date = DIZDateToDateTime(value.Date);
    rtl::TDateTime time = DIZTimeToDateTime(value.Time);
    // For the day -1 at 06:00 the result is -1 - 0.25 = -1.25; adding would give -0.75, which is
    // 18:00 on day 0.
    return date < 0 ? date - time : date + time;
}

TDIZDateTime DateTimeToDIZDateTime(rtl::TDateTime dateTime)
{
    TDIZDateTime result;
    result.Date = DateTimeToDIZDate(dateTime);
    result.Time = DateTimeToDIZTime(dateTime);
    // Rounding to whole milliseconds can reach a full day. A fraction of 0.999999999999 rounds up
    // to MSecsPerDay, which is not a valid time of day, so it becomes time 0 on the next date.
    if (result.Time >= MSecsPerDay) {
        result.Date = rtl::CheckedAdd(result.Date, int32_t {1});
        result.Time -= MSecsPerDay;
    } else if (result.Time <= -MSecsPerDay) {
        result.Date = rtl::CheckedSub(result.Date, int32_t {1});
        result.Time += MSecsPerDay;
    }
    return result;
}

namespace {

// Reads the digit groups of the given widths; true when all are valid and
// at most one character follows the last.
template <size_t N> bool ReadGroups(std::string_view text, const int (&widths)[N], uint16_t (&values)[N])
{
    // Positions are 1-based, as ReadFixedDigits expects.
    int pos = 1;
    for (size_t i = 0; i < N; ++i)
        if (!ReadFixedDigits(text, widths[i], values[i], pos))
            return false;
    // After the last group pos has moved one beyond the character that ended it. For "2024-01-31"
    // it is 12, so sizes 10 and 11 pass and a second trailing character fails.
    return static_cast<int>(text.size()) < pos;
}

}  // namespace

// Reads the whole run of digits at the 1-based pos and succeeds only if it has exactly count
// digits and fits 16 bits. The value is written on success alone, but pos advances either way.
bool ReadFixedDigits(std::string_view text, int count, uint16_t& value, int& pos)
{
    int digits = 0;
    uint32_t number = 0;
    const int length = static_cast<int>(text.size());
    while (pos >= 1 && pos <= length && text[static_cast<size_t>(pos - 1)] >= '0' &&
           text[static_cast<size_t>(pos - 1)] <= '9') {
        // Stops accumulating after nine digits so that number can't overflow 32 bits; the digits
        // are still counted, so an overlong run fails the count test.
        if (digits < 9)
            number = number * 10 + static_cast<uint32_t>(text[static_cast<size_t>(pos - 1)] - '0');
        ++digits;
        ++pos;
    }
    // The separator is skipped without being looked at, so "2024/01/31" reads the same as
    // "2024-01-31".
    ++pos;  // the character that ended the group, or past the end
    if (digits != count || number > UINT16_MAX)
        return false;
    value = static_cast<uint16_t>(number);
    return true;
}

bool TryParseSQLDate(std::string_view text, rtl::TDateTime& dateTime)
{
    uint16_t v[3];
    // False means the text does not have the 4-2-2 digit layout. Whether the month and day exist
    // is left to EncodeDate, which sees the numbers as read.
    if (!ReadGroups(text, {4, 2, 2}, v))
        return false;
    dateTime = rtl::EncodeDate(v[0], v[1], v[2]);
    return true;
}

bool TryParseSQLTime(std::string_view text, rtl::TDateTime& dateTime)
{
    uint16_t v[3];
    if (!ReadGroups(text, {2, 2, 2}, v))
        return false;
    dateTime = rtl::EncodeTime(v[0], v[1], v[2], 0);
    return true;
}

bool TryParseSQLDateTime(std::string_view text, rtl::TDateTime& dateTime)
{
    uint16_t v[6];
    // One arbitrary non-digit separates the groups, so a space or a "T" between date and time is
    // accepted, but two characters there are not.
    if (!ReadGroups(text, {4, 2, 2, 2, 2, 2}, v))
        return false;
    rtl::TDateTime date = rtl::EncodeDate(v[0], v[1], v[2]);
    rtl::TDateTime time = rtl::EncodeTime(v[3], v[4], v[5], 0);
    dateTime = date + time;
    return true;
}

// Null until InitWideStringRoutines runs and again after DoneWideStringRoutines. Code that calls
// one of these pointers directly has to run between the two; UpperCaseWideString and
// LowerCaseWideString fall back to the defaults instead.
TCompareStringWRoutine CompareStringWRoutine = nullptr;
TCharCaseBuffWRoutine CharUpperBuffWRoutine = nullptr;
TCharCaseBuffWRoutine CharLowerBuffWRoutine = nullptr;

// Maps in place, one UTF-16 unit at a time, so the length never changes. Characters stored as
// surrogate pairs stay as they are, and so do those whose uppercase form needs several characters,
// such as the German sharp s.
uint32_t DefaultCharUpperBuffW(char16_t* buffer, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        UChar32 mapped = u_toupper(buffer[i]);
        // A mapping beyond 0xFFFF would need two units and does not fit the slot, so the original
        // unit is kept.
        if (mapped <= 0xFFFF)
            buffer[i] = static_cast<char16_t>(mapped);
    }
    return length;
}

uint32_t DefaultCharLowerBuffW(char16_t* buffer, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        UChar32 mapped = u_tolower(buffer[i]);
        if (mapped <= 0xFFFF)
            buffer[i] = static_cast<char16_t>(mapped);
    }
    return length;
}

// Compares by way of UTF-8 copies and the rtl comparison routines. The locale is not used, and
// CompareIgnoreCase is the one flag that has an effect.
int DefaultCompareStringW(uint32_t locale, uint32_t flags, const char16_t* s1, int32_t length1, const char16_t* s2,
                          int32_t length2)
{
    try {
        auto view = [](const char16_t* s, int32_t length) {
            // A null pointer compares as an empty string whatever its length; a negative length
            // means the text runs to its terminator.
            if (s == nullptr)
                return std::u16string_view();
            return length < 0 ? std::u16string_view(s) : std::u16string_view(s, static_cast<size_t>(length));
        };
        std::string a = rtl::Utf16ToUtf8(view(s1, length1));
        std::string b = rtl::Utf16ToUtf8(view(s2, length2));
        int order = (flags & CompareIgnoreCase) ? rtl::AnsiCompareText(a, b) : rtl::AnsiCompareStr(a, b);
        // The sign is translated to the Compare constants because a plain 0 for equal strings
        // would read as a failure.
        return order < 0 ? CompareLessThan : order > 0 ? CompareGreaterThan : CompareEqual;
    } catch (...) {  // swallowed: 0 is this compare routine's failure result
        return 0;
    }
}

void InitWideStringRoutines()
{
    CompareStringWRoutine = DefaultCompareStringW;
    CharUpperBuffWRoutine = DefaultCharUpperBuffW;
    CharLowerBuffWRoutine = DefaultCharLowerBuffW;
}

void DoneWideStringRoutines()
{
    CompareStringWRoutine = nullptr;
    CharUpperBuffWRoutine = nullptr;
    CharLowerBuffWRoutine = nullptr;
}

namespace {

// Works on a copy, so the caller's string is unchanged, and picks the installed routine or, when
// that is null, the fallback. The routine's return value is ignored: the result keeps the length
// of the input.
std::u16string MapCase(const std::u16string& s, TCharCaseBuffWRoutine routine, TCharCaseBuffWRoutine fallback)
{
    std::u16string result = s;
    if (result.empty())
        return result;
    (routine ? routine : fallback)(result.data(), static_cast<uint32_t>(result.size()));
    return result;
}

}  // namespace

std::u16string UpperCaseWideString(const std::u16string& s)
{
    return MapCase(s, CharUpperBuffWRoutine, DefaultCharUpperBuffW);
}

std::u16string LowerCaseWideString(const std::u16string& s)
{
    return MapCase(s, CharLowerBuffWRoutine, DefaultCharLowerBuffW);
}

}  // namespace engine
