/*
 * Converts a typed value in a raw buffer to another base type, returned as a new block from
 * EngineMemoryManager, and finds the type two operands have in common. ConvertValue sorts source
 * and destination types into groups, wraps the buffer in a Source, and either copies it (same
 * type) or passes it to Convert. Convert goes by the destination group: a To... function reads the
 * Source into a plain C++ value, and NewBlock writes that out. The caller owns the block, and the
 * memory manager must exist before the first call. A pair without a conversion, or a value that
 * does not convert, ends in an EDIZException naming both types.
 */
#include "engine/base/value_conversion.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace engine {

using enum TDIZBaseFieldType;

namespace {

// Operation form, by ordinals: [first][second].
constexpr uint8_t CompatibleTypes[26][26] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 2, 1, 1, 0, 0, 0},
    {0, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 0, 0},
    {0, 3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 4, 3, 3, 0, 0, 0},
    {0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 0, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 5, 22, 0, 0, 0},
    {0, 1, 2, 3, 4, 6, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 6, 22, 0, 0, 0},
    {0, 1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 7, 22, 0, 0, 0},
    {0, 1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 8, 22, 0, 0, 0},
    {0, 1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 9, 22, 0, 0, 0},
    {0, 1, 2, 3, 4, 7, 7, 7, 8, 10, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 10, 22, 0, 0, 0},
    {0, 1, 2, 3, 4, 8, 8, 8, 8, 11, 11, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 11, 22, 0, 0, 0},
    {0, 1, 2, 3, 4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17, 0, 0, 0, 12, 22, 0, 0, 0},
    {0, 1, 2, 3, 4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17, 0, 0, 0, 13, 22, 0, 0, 0},
    {0, 1, 2, 3, 4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17, 0, 0, 0, 14, 22, 0, 0, 0},
    {0, 1, 2, 3, 4, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 17, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0},
    {0, 2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0, 0},
    {0, 1, 2, 3, 4, 22, 22, 22, 22, 22, 22, 22, 12, 13, 14, 0, 0, 0, 0, 0, 0, 0, 22, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

bool IsDateOrTime(TDIZBaseFieldType t)
{
    return t == bftDate || t == bftTime || t == bftDateTime;
}

}  // namespace

// The first type picks the row of the table and the second the column; the entry is the ordinal of
// the common type, 0 included. With forComparison set, a text paired with a date or time takes the
// other side's type before the table is asked, so "2011-06-30" meets a date as a date and not as
// letters.
TDIZBaseFieldType GetCompatibleBaseFieldType(TDIZBaseFieldType first, TDIZBaseFieldType second, bool forComparison)
{
    auto a = static_cast<size_t>(first), b = static_cast<size_t>(second);
    // Both ordinals index a 26 by 26 table, so anything beyond it must be turned away first.
    if (a >= 26 || b >= 26)
        return bftUnknown;
    if (forComparison) {
        if (IsStringBaseFieldType(first) && IsDateOrTime(second))
            return second;
        if (IsDateOrTime(first) && IsStringBaseFieldType(second))
            return first;
    }
    return static_cast<TDIZBaseFieldType>(CompatibleTypes[a][b]);
}

TDIZAdvancedFieldType GetCompatibleAdvancedFieldType(TDIZAdvancedFieldType first, TDIZAdvancedFieldType second,
                                                     bool forComparison)
{
    TDIZBaseFieldType base1 = AdvancedToBaseFieldType(first);
    TDIZBaseFieldType base2 = AdvancedToBaseFieldType(second);
    TDIZBaseFieldType common = GetCompatibleBaseFieldType(base1, base2, forComparison);
    // An operand whose base type is already the common one keeps its own advanced type, since a
    // trip through the base type need not lead back to it. If both qualify, the first wins. The
    // mapping back is left for a common type that neither side has.
    if (common == base1)
        return first;
    if (common == base2)
        return second;
    return BaseToAdvancedFieldType(common);
}

namespace {

// Types in one group are read and converted by the same rules; width and signedness are taken from
// the base type afterwards. None marks a type that ConvertValue refuses.
enum class Group { None, Narrow, Wide, Clob, WideClob, Int, Float, Date, Time, DateTime, Logical, Currency, Blob };

Group GroupOf(TDIZBaseFieldType t)
{
    switch (t) {
    case bftChar:
    case bftVarchar:
        return Group::Narrow;
    case bftWideChar:
    case bftWideVarchar:
        return Group::Wide;
    case bftClob:
        return Group::Clob;
    case bftWideClob:
        return Group::WideClob;
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
        return Group::Int;
    case bftSingle:
    case bftDouble:
    case bftExtended:
        return Group::Float;
    case bftDate:
        return Group::Date;
    case bftTime:
        return Group::Time;
    case bftDateTime:
        return Group::DateTime;
    case bftLogical:
        return Group::Logical;
    case bftCurrency:
        return Group::Currency;
    case bftBlob:
        return Group::Blob;
    // A type not listed above lands in None, so a new base type needs a case here before it can be
    // converted or even copied.
    default:
        return Group::None;
    }
}

bool IsTextGroup(Group g)
{
    return g == Group::Narrow || g == Group::Wide || g == Group::Clob || g == Group::WideClob;
}

// Answers for pairs of different types; ConvertValue handles equal ones before asking. The
// relation runs one way in places: a date converts to currency, but currency does not convert to a
// date.
bool ConversionExists(Group from, Group to)
{
    if (from == Group::None || from == Group::Blob || to == Group::None)
        return false;
    // Clobs can be a source but not a destination, and a blob the reverse, taking text alone.
    if (to == Group::Clob || to == Group::WideClob)
        return false;
    if (to == Group::Blob)
        return IsTextGroup(from);
    if (from == Group::Logical &&
        (to == Group::Date || to == Group::Time || to == Group::DateTime || to == Group::Currency))
        return false;
    if (from == Group::Currency && (to == Group::Date || to == Group::Time || to == Group::DateTime))
        return false;
    return true;
}

// Being noreturn, it lets ConvertValue end its catch block without a return value.
[[noreturn]] void RaiseCast(int32_t code, TDIZBaseFieldType from, TDIZBaseFieldType to)
{
    throw EDIZException(code, "Cannot cast from '%s' to '%s'",
                        {std::string(BaseFieldTypeToSQLName(from)), std::string(BaseFieldTypeToSQLName(to))});
}

template <typename T> T Load(const uint8_t* p)
{
    T v;
    // The buffer may hold the value at any address, aligned or not, so the bytes are copied out
    // and not read through a cast pointer.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The source value in a form every destination can start from.
struct Source {
    TDIZBaseFieldType Type;
    Group Kind;
    // Borrowed from the caller of ConvertValue; it must stay valid until the conversion returns.
    const uint8_t* Data;
    // Counted in bytes for wide text as well, which is why WideText halves it.
    int32_t Size;  // -1: not given

    std::string NarrowText() const  // Narrow and Clob
    {
        size_t limit = Size >= 0 ? static_cast<size_t>(Size) : SIZE_MAX;
        // A clob with a known size is taken whole, zero bytes included. Other texts end at the
        // first zero or at the size, whichever comes first: the four bytes "ab", 0, "c" give "ab"
        // as a varchar and all four as a clob.
        if (Kind == Group::Clob && Size >= 0)
            return std::string(reinterpret_cast<const char*>(Data), limit);
        size_t n = 0;
        while (n < limit && Data[n] != 0)
            ++n;
        return std::string(reinterpret_cast<const char*>(Data), n);
    }
    std::u16string WideText() const  // Wide and WideClob
    {
        // An odd last byte is dropped: a size of 5 allows two units. Without a size the text must
        // have a terminator, as nothing else stops the loop.
        size_t limit = Size >= 0 ? static_cast<size_t>(Size) / 2 : SIZE_MAX;
        std::u16string text;
        for (size_t n = 0; n < limit; ++n) {
            char16_t unit = Load<char16_t>(Data + 2 * n);
            if (unit == 0)
                break;
            text.push_back(unit);
        }
        return text;
    }
    // Any text source as UTF-8.
    std::string Text() const
    {
        if (Kind == Group::Wide || Kind == Group::WideClob)
            return rtl::Utf16ToUtf8(WideText());
        return NarrowText();
    }
    bool IsSigned() const
    {
        return Type == bftSignedInt8 || Type == bftSignedInt16 || Type == bftSignedInt32 || Type == bftSignedInt64;
    }
    // Integer sources widened by their own signedness.
    int64_t Int() const
    {
        // The byte 0xFF becomes -1 as bftSignedInt8 and 255 as bftUnsignedInt8. The widest
        // unsigned type has 32 bits, so every source fits in int64_t.
        switch (Type) {
        case bftSignedInt8:
            return Load<int8_t>(Data);
        case bftSignedInt16:
            return Load<int16_t>(Data);
        case bftSignedInt32:
            return Load<int32_t>(Data);
        case bftSignedInt64:
            return Load<int64_t>(Data);
        case bftUnsignedInt8:
            return Load<uint8_t>(Data);
        case bftUnsignedInt16:
            return Load<uint16_t>(Data);
        case bftUnsignedInt32:
            return Load<uint32_t>(Data);
        default:
            return 0;
        }
    }
    long double Float() const
    {
        switch (Type) {
        case bftSingle:
            return Load<float>(Data);
        case bftDouble:
            return Load<double>(Data);
        case bftExtended: {
            // The stored value takes 10 bytes while a long double can be wider, so v is zeroed
            // first to leave no undefined bytes. This relies on long double having the x87 80-bit
            // layout.
            long double v = 0;
            std::memcpy(&v, Data, 10);
            return v;
        }
        default:
            return 0;
        }
    }
    int32_t Date() const { return Load<int32_t>(Data); }
    int32_t Time() const { return Load<int32_t>(Data); }
    TDIZDateTime DateTime() const { return Load<TDIZDateTime>(Data); }
    bool Logical() const { return Load<uint16_t>(Data) != 0; }
    double Currency() const { return Load<double>(Data); }
};

// A float truncated toward zero; values without an integer form fail.
int64_t TruncToInt64(long double x)
{
    long double t = std::trunc(x);
    // Written as a negated range test so that a NaN, for which both comparisons are false, fails
    // too. The upper bound is exclusive because 2^63 itself does not fit.
    if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L))
        throw rtl::EConvertError("Invalid floating point value for an integer");
    return static_cast<int64_t>(t);
}

int32_t TruncToInt32(long double x)
{
    // Going through 64 bits lets the range be checked on whole numbers: 2147483647.9 is cut to
    // 2147483647 and passes, 2147483648 fails.
    int64_t v = TruncToInt64(x);
    if (v < INT32_MIN || v > INT32_MAX)
        throw rtl::EConvertError("Invalid floating point value for a day number");
    return static_cast<int32_t>(v);
}

// A float in a narrower float type.  A finite value beyond the type's
// range has no such form (the conversion would be undefined): it fails.
template <typename F> F NarrowFloat(long double v)
{
    // Infinities and NaNs go through, as the narrower type has them as well. As a float, 1e39
    // fails, the largest being about 3.4e38.
    if (std::isfinite(v) && std::fabs(v) > static_cast<long double>(std::numeric_limits<F>::max()))
        throw rtl::EOverflow("Floating point overflow");
    return static_cast<F>(v);
}

rtl::TFormatSettings PointSettings(const rtl::TFormatSettings& fs)
{
    // Works on a copy, so the caller's settings keep their separator. Text read as a float must
    // therefore use a point whatever the settings say, while ToCurrency parses with the settings
    // as given.
    rtl::TFormatSettings point = fs;
    point.DecimalSeparator = '.';
    return point;
}

std::string ToText(const Source& s, const rtl::TFormatSettings& fs)
{
    switch (s.Kind) {
    case Group::Narrow:
    case Group::Wide:
    case Group::Clob:
    case Group::WideClob:
        return s.Text();
    case Group::Int:
        return s.IsSigned() ? rtl::IntToStr(static_cast<long long>(s.Int()))
                            : rtl::IntToStr(static_cast<unsigned long long>(s.Int()));
    case Group::Float:
        // An extended value is rounded to double first, so digits beyond that precision do not
        // reach the text.
        return rtl::FloatToStr(static_cast<double>(s.Float()), fs);
    case Group::Date:
        return s.Date() == NullDateValue ? std::string() : rtl::DateToStr(DIZDateToDateTime(s.Date()), fs);
    case Group::Time:
        // Midnight is a time of day like any other, not an empty value.
        return rtl::TimeToStr(DIZTimeToDateTime(s.Time()), fs);
    case Group::DateTime: {
        TDIZDateTime dt = s.DateTime();
        // Without a day the value is either empty (time 0) or a bare time: 3600000 milliseconds
        // print as one o'clock with no date in front.
        if (dt.Date == NullDateValue)
            return dt.Time == 0 ? std::string() : rtl::TimeToStr(DIZTimeToDateTime(dt.Time), fs);
        return rtl::DateTimeToStr(DIZDateTimeToDateTime(dt), fs);
    }
    case Group::Logical:
        // ToLogical upper-cases its text before comparing, so "True" converts back to true.
        return s.Logical() ? "True" : "False";
    case Group::Currency:
        return rtl::CurrToStr(rtl::CurrFromDouble(s.Currency()), fs);
    default:
        return std::string();
    }
}

// The result is not checked against the destination's width; Convert cuts it afterwards. A date
// gives its day number, and a date with time gives the day and drops the time.
int64_t ToInteger(const Source& s, TDIZBaseFieldType dest)
{
    switch (s.Kind) {
    case Group::Narrow:
    case Group::Wide:
        return dest == bftSignedInt64 ? rtl::StrToInt64(s.Text()) : rtl::StrToInt(s.Text());
    case Group::Clob:
    case Group::WideClob:
        return rtl::StrToInt(s.Text());
    case Group::Int:
        return s.Int();
    case Group::Float:
        return TruncToInt64(s.Float());
    case Group::Date:
        return s.Date();
    case Group::Time:
        return s.Time();
    case Group::DateTime:
        return s.DateTime().Date;
    case Group::Logical:
        return s.Logical() ? 1 : 0;
    case Group::Currency:
        return TruncToInt64(s.Currency());
    default:
        return 0;
    }
}

long double ToFloat(const Source& s, const rtl::TFormatSettings& fs)
{
    switch (s.Kind) {
    case Group::Narrow:
    case Group::Wide:
    case Group::Clob:
    case Group::WideClob:
        return rtl::StrToFloat(s.Text(), PointSettings(fs));
    case Group::Int:
        return s.IsSigned() ? static_cast<long double>(s.Int())
                            : static_cast<long double>(static_cast<uint64_t>(s.Int()));
    case Group::Float:
        return s.Float();
    case Group::Date:
        return s.Date();
    case Group::Time:
        return s.Time();
    case Group::DateTime: {
        TDIZDateTime dt = s.DateTime();
        // A missing day counts as 0, so a bare noon gives 0.5; day 10 at 21600000 milliseconds
        // gives 10.25. A value of the plain time type is different: it comes out as its count of
        // milliseconds, not as a fraction.
        long double days = dt.Date == NullDateValue ? 0 : dt.Date;
        return days + static_cast<long double>(dt.Time) / MSecsPerDay;
    }
    case Group::Logical:
        return s.Logical() ? 1 : 0;
    case Group::Currency:
        return s.Currency();
    default:
        return 0;
    }
}

// Narrow text is tried in its SQL form first, which does not depend on fs, and falls back to the
// format settings when that fails. Wide and clob text goes straight to the settings. A text that
// fits neither raises an exception from the StrTo... call, which ConvertValue turns into the cast
// error.
rtl::TDateTime ParseDateText(const Source& s, const rtl::TFormatSettings& fs, TDIZBaseFieldType dest)
{
    std::string text = s.Text();
    rtl::TDateTime dt = 0;
    if (s.Kind == Group::Narrow) {
        if (dest == bftTime) {
            // A time destination tries the SQL time form alone; the other two accept a date with
            // time or a bare date.
            if (TryParseSQLTime(text, dt))
                return dt;
        } else if (TryParseSQLDateTime(text, dt) || TryParseSQLDate(text, dt)) {
            return dt;
        }
    }
    switch (dest) {
    case bftDate:
        return rtl::StrToDate(text, fs);
    case bftTime:
        return rtl::StrToTime(text, fs);
    default:
        return rtl::StrToDateTime(text, fs);
    }
}

int32_t ToDate(const Source& s, const rtl::TFormatSettings& fs)
{
    switch (s.Kind) {
    case Group::Int:
        return static_cast<int32_t>(s.Int());
    case Group::Float:
        return TruncToInt32(s.Float());
    case Group::Date:
        return s.Date();
    case Group::Time:
        return s.Time();
    case Group::DateTime:
        return s.DateTime().Date;
    // Just the text groups get here, as ConversionExists has already refused logical, currency and
    // blob sources. The same holds for ToTime and ToDateTime.
    default:
        return DateTimeToDIZDate(ParseDateText(s, fs, bftDate));
    }
}

int32_t ToTime(const Source& s, const rtl::TFormatSettings& fs)
{
    switch (s.Kind) {
    case Group::Int:
        return static_cast<int32_t>(s.Int());
    case Group::Float:
        // The float is a count of milliseconds, not a fraction of a day, which matches what
        // ToFloat gives for a time. Whole days are taken off: 86400001.7 becomes 1.
        return static_cast<int32_t>(TruncToInt64(s.Float()) % MSecsPerDay);
    case Group::Date:
        return s.Date() % MSecsPerDay;
    case Group::Time:
        return s.Time();
    case Group::DateTime:
        return s.DateTime().Time;
    default:
        return DateTimeToDIZTime(ParseDateText(s, fs, bftTime));
    }
}

TDIZDateTime ToDateTime(const Source& s, const rtl::TFormatSettings& fs)
{
    switch (s.Kind) {
    case Group::Int:
        return {static_cast<int32_t>(s.Int()), 0};
    case Group::Float: {
        long double x = s.Float();
        int32_t date = TruncToInt32(x);
        // Unlike in ToTime, the fraction here is a part of a day: 5.25 gives day 5 and 21600000
        // milliseconds. Surplus digits are cut, not rounded.
        long double fraction = x - std::trunc(x);
        return {date, static_cast<int32_t>(std::trunc(fraction * MSecsPerDay))};
    }
    case Group::Date:
        return {s.Date(), 0};
    case Group::Time:
        // A bare time has no day, and NullDateValue says so; ToText then prints the time alone.
        return {NullDateValue, s.Time()};
    case Group::DateTime:
        return s.DateTime();
    default:
        return DateTimeToDIZDateTime(ParseDateText(s, fs, bftDateTime));
    }
}

bool ToLogical(const Source& s)
{
    switch (s.Kind) {
    case Group::Narrow:
    case Group::Wide:
    case Group::Clob:
    case Group::WideClob: {
        std::string upper = rtl::UpperCase(s.Text());
        // Any other text, such as "yes" or "2", is false and raises no error.
        return upper == "1" || upper == "TRUE";
    }
    case Group::Int:
        return s.Int() != 0;
    case Group::Float:
        return s.Float() != 0;
    case Group::Date:
        return s.Date() != NullDateValue;
    case Group::Time:
        // Midnight is stored as 0 and so counts as false. A date with time is true as soon as
        // either part is set.
        return s.Time() != 0;
    case Group::DateTime: {
        TDIZDateTime dt = s.DateTime();
        return dt.Date != NullDateValue || dt.Time != 0;
    }
    case Group::Logical:
        return s.Logical();
    case Group::Currency:
        return s.Currency() != 0;
    default:
        return false;
    }
}

double ToCurrency(const Source& s, const rtl::TFormatSettings& fs)
{
    switch (s.Kind) {
    case Group::Narrow:
    case Group::Wide:
    case Group::Clob:
    case Group::WideClob:
        return rtl::CurrToDouble(rtl::StrToCurr(s.Text(), fs));
    // The day fraction is passed through the currency type and back, which leaves a value that
    // type can hold. Other non-text sources are just narrowed to double.
    case Group::DateTime:
        return rtl::CurrToDouble(rtl::CurrFromDouble(static_cast<double>(ToFloat(s, fs))));
    default:
        return NarrowFloat<double>(ToFloat(s, fs));
    }
}

// A new engine block with the bytes.
void* NewBlock(const void* bytes, int32_t size, int32_t& destSize)
{
    // The block belongs to whoever called ConvertValue. destSize is written last, so it keeps its
    // old value if an earlier step throws.
    void* block = EngineMemoryManager->GetMem(size);
    std::memcpy(block, bytes, static_cast<size_t>(size));
    destSize = size;
    return block;
}

void* NarrowBlock(const std::string& text, int32_t& destSize)
{
    // The terminator is part of the block and of the size: "abc" gives 4 bytes here and 8 in
    // WideBlock.
    return NewBlock(text.c_str(), static_cast<int32_t>(text.size() + 1), destSize);
}

void* WideBlock(const std::u16string& text, int32_t& destSize)
{
    return NewBlock(text.c_str(), static_cast<int32_t>((text.size() + 1) * 2), destSize);
}

// Expects a pair that ConversionExists has accepted, so the closing nullptr is not reached from
// ConvertValue.
void* Convert(const Source& s, TDIZBaseFieldType dest, int32_t& destSize, const rtl::TFormatSettings& fs)
{
    switch (GroupOf(dest)) {
    case Group::Narrow:
        return NarrowBlock(ToText(s, fs), destSize);
    case Group::Wide:
        // UTF-16 sources are copied unit by unit and spared the detour through UTF-8 that the
        // other sources take.
        if (s.Kind == Group::Wide || s.Kind == Group::WideClob)
            return WideBlock(s.WideText(), destSize);
        return WideBlock(rtl::Utf8ToUtf16(ToText(s, fs)), destSize);
    case Group::Int: {
        // Too large a number raises no error on the way down: 300 becomes 44 in either 8-bit type,
        // and -1 becomes 65535 in an unsigned 16-bit one.
        int64_t v = ToInteger(s, dest);
        // Cut to the destination's width (two's complement).
        switch (dest) {
        case bftSignedInt8: {
            auto x = static_cast<int8_t>(v);
            return NewBlock(&x, 1, destSize);
        }
        case bftUnsignedInt8: {
            auto x = static_cast<uint8_t>(v);
            return NewBlock(&x, 1, destSize);
        }
        case bftSignedInt16: {
            auto x = static_cast<int16_t>(v);
            return NewBlock(&x, 2, destSize);
        }
        case bftUnsignedInt16: {
            auto x = static_cast<uint16_t>(v);
            return NewBlock(&x, 2, destSize);
        }
        case bftSignedInt32: {
            auto x = static_cast<int32_t>(v);
            return NewBlock(&x, 4, destSize);
        }
        case bftUnsignedInt32: {
            auto x = static_cast<uint32_t>(v);
            return NewBlock(&x, 4, destSize);
        }
        default:
            return NewBlock(&v, 8, destSize);
        }
    }
    case Group::Float: {
        long double v = ToFloat(s, fs);
        if (dest == bftSingle) {
            auto x = NarrowFloat<float>(v);
            return NewBlock(&x, 4, destSize);
        }
        if (dest == bftDouble) {
            auto x = NarrowFloat<double>(v);
            return NewBlock(&x, 8, destSize);
        }
        // Writes the first 10 bytes of the long double, the same layout Source::Float reads.
        return NewBlock(&v, 10, destSize);
    }
    case Group::Date: {
        int32_t v = ToDate(s, fs);
        return NewBlock(&v, 4, destSize);
    }
    case Group::Time: {
        int32_t v = ToTime(s, fs);
        return NewBlock(&v, 4, destSize);
    }
    case Group::DateTime: {
        TDIZDateTime v = ToDateTime(s, fs);
        return NewBlock(&v, 8, destSize);
    }
    case Group::Logical: {
        // True is written as 0xFFFF, although Source::Logical takes any nonzero word for it.
        uint16_t v = ToLogical(s) ? 0xFFFF : 0;
        return NewBlock(&v, 2, destSize);
    }
    case Group::Currency: {
        double v = ToCurrency(s, fs);
        return NewBlock(&v, 8, destSize);
    }
    case Group::Blob:
        // Only text arrives here. Its terminator goes into the blob too, so "memo" makes 5 bytes.
        if (s.Kind == Group::Wide || s.Kind == Group::WideClob)
            return WideBlock(s.WideText(), destSize);
        return NarrowBlock(s.NarrowText(), destSize);
    default:
        return nullptr;
    }
}

// Bytes of a same-type copy: terminated strings to their terminator,
// others by the given or the fixed size.
void* CopySameType(const Source& s, int32_t& destSize)
{
    // Strings are rebuilt, not copied byte for byte: a char buffer of 10 bytes holding "abc" and a
    // zero yields 4 bytes, and one filled to its end gains a terminator. Clobs and blobs with a
    // known size are copied as they are.
    switch (s.Kind) {
    case Group::Narrow:
        return NarrowBlock(s.NarrowText(), destSize);
    case Group::Wide:
        return WideBlock(s.WideText(), destSize);
    case Group::Clob:
    case Group::WideClob:
    case Group::Blob:
        if (s.Size >= 0)
            return NewBlock(s.Data, s.Size, destSize);
        break;
    default:
        break;
    }
    int32_t size = s.Size >= 0 ? s.Size : GetDataTypeValueSize(s.Type, 0);
    return NewBlock(s.Data, size, destSize);
}

}  // namespace

// A sourceSize below zero means the size is not known; text then runs to its terminator and fixed
// types use their own width. settings matter just where text is read or written.
void* ConvertValue(const void* sourceData, int32_t sourceSize, TDIZBaseFieldType sourceType, int32_t& destSize,
                   TDIZBaseFieldType destType, const rtl::TFormatSettings& settings)
{
    Group from = GroupOf(sourceType);
    Group to = GroupOf(destType);
    // Must come before the test below, which refuses clob to clob and blob to blob although both
    // are plain copies.
    if (sourceType == destType && from != Group::None)
        return CopySameType({sourceType, from, static_cast<const uint8_t*>(sourceData), sourceSize}, destSize);
    // Raised outside the try block, so this code for a pair without a conversion is not replaced
    // by the one for a value that fails, such as "abc" cast to an integer.
    if (!ConversionExists(from, to))
        RaiseCast(ec::ConvertValueCannotCast2, sourceType, destType);
    try {
        // Thrown inside the try block, so the caller gets the cast error with both type names and
        // not this message.
        if (sourceData == nullptr)
            throw EDIZException(ec::CompareInValueNull, "Value is Null");
        return Convert({sourceType, from, static_cast<const uint8_t*>(sourceData), sourceSize}, destType, destSize,
                       settings);
    } catch (...) {  // translated: any failure of the conversion is the cast error
        RaiseCast(ec::ConvertValueCannotCast, sourceType, destType);
    }
}

void* ConvertValue(const void* sourceData, int32_t sourceSize, TDIZBaseFieldType sourceType, int32_t& destSize,
                   TDIZBaseFieldType destType)
{
    // Uses the default format settings, so dates and numbers written as text follow whatever these
    // are at the time.
    return ConvertValue(sourceData, sourceSize, sourceType, destSize, destType, rtl::DefaultFormatSettings());
}

void* ConvertToNewBuffer(const void* sourceData, int32_t sourceSize, TDIZBaseFieldType sourceType,
                         TDIZBaseFieldType destType)
{
    int32_t size;
    // The size is dropped, so the caller has to know it from the type or find the terminator. The
    // block is still the caller's to free.
    return ConvertValue(sourceData, sourceSize, sourceType, size, destType);
}

}  // namespace engine
