/*
 * Holds a value whose type is known only at run time, and converts, compares and indexes it. The
 * type tag decides which storage is read: a number, a UTF-8 string, a UTF-16 string or an owned
 * array. Conversions to signed integers meet in ToSignedChecked and text is read as a number by
 * ParseTextNumber, so range, rounding and error rules stay the same for the member conversions and
 * for VarAsType. Comparison builds on these conversions and prefers exact integer paths before it
 * falls back to double. Arrays come from VarArrayCreate, which keeps bounds and storage in step,
 * and elements are then found through Offset. Empty converts to zero, false or blank text, while
 * Null raises unless a helper such as VarToStr handles it first.
 */
#include "platform/rtl/variant.h"

#include "platform/rtl/variant_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace rtl {

namespace detail {

// Storage of an array variant. ElemType decides which of Bytes and Items is used, and that
// vector's length must equal Count(), so a change to Bounds has to resize or rebuild it.
struct VarArrayData {
    TVarType ElemType = varVariant;
    std::vector<TVarArrayBound> Bounds;
    std::vector<uint8_t> Bytes;  // ElemType == varByte
    std::vector<Variant> Items;  // every other element type

    // Product of the dimension sizes. One empty dimension makes the whole array empty. Without
    // bounds the result would be 1, which is why VarArrayCreate refuses an empty list of bounds.
    size_t Count() const
    {
        size_t n = 1;
        for (const auto& b : Bounds)
            n *= static_cast<size_t>(b.Count());
        return n;
    }

    // Turns one index per dimension into a position in the storage, the last index varying
    // fastest. With bounds 0..1 and 0..2, indices (1, 2) give 0 * 2 + 1 = 1, then 1 * 3 + 2 = 5,
    // the last of six elements. A wrong number of indices raises the same error as an index out of
    // range.
    size_t Offset(const std::vector<int>& indices) const
    {
        if (indices.size() != Bounds.size())
            throw EVariantError("Variant array index out of bounds");
        size_t off = 0;
        for (size_t d = 0; d < Bounds.size(); ++d) {
            const auto& b = Bounds[d];
            if (indices[d] < b.LowBound || indices[d] > b.HighBound)
                throw EVariantError("Variant array index out of bounds");
            off = off * static_cast<size_t>(b.Count()) + static_cast<size_t>(indices[d] - b.LowBound);
        }
        return off;
    }
};

}  // namespace detail

namespace {

// Being noreturn, this and OverflowError may end a function that returns a value, as at the end of
// ToBoolean. CastError means the types or the text do not fit; OverflowError means that a number
// was found but is out of range.
[[noreturn]] void CastError(TVarType from, TVarType to)
{
    throw EVariantError("Could not convert variant of type (" + VarTypeAsText(from) + ") into type (" +
                        VarTypeAsText(to) + ")");
}

[[noreturn]] void OverflowError(TVarType from, TVarType to)
{
    throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(from) + ") into type (" +
                                VarTypeAsText(to) + ")");
}

// These types keep their value in FInt. Byte and Word belong here although they are unsigned,
// since int64 holds all their values. Boolean is left out because it needs the mapping in
// OrdinalValue.
bool IsSignedOrdinal(TVarType t)
{
    return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord || t == varInt64;
}

// These types keep their value in FUInt and must be read with RawUInt; a UInt64 may exceed the
// int64 range.
bool IsUnsignedWide(TVarType t)
{
    return t == varLongWord || t == varUInt64;
}

bool IsStringType(TVarType t)
{
    return t == varString || t == varOleStr || t == varUString;
}

// Round half to even, as the platform's Round does.
double RoundHalfEven(double v)
{
    // nearbyint follows the current floating-point rounding mode, so the half-to-even result
    // depends on the default mode being set: 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(v);
}

// Compares the whole text, ignoring the case of ASCII letters. out is set only when the result is
// true.
bool ParseBoolText(const std::string& s, bool& out)
{
    std::string t;
    t.reserve(s.size());
    for (char c : s)
        t += static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c);
    // Surrounding blanks are not part of a boolean text.
    if (t == "TRUE") {
        out = true;
        return true;
    }
    if (t == "FALSE") {
        out = false;
        return true;
    }
    return false;
}

// Integer value of an ordinal or boolean variant.
int64_t OrdinalValue(const Variant& v)
{
    // A boolean is stored as 1 or 0 but counts as -1 or 0 when used as a number.
    if (v.VType() == varBoolean)
        return v.RawInt() ? -1 : 0;
    return v.RawInt();
}

// Reads the variant's text as a number.  Integer text keeps its exact value;
// other numeric text goes through the locale's float conversion; "True" and
// "False" count as -1 and 0.
enum class TextNumber { None, Int, Float };
// i is meaningful only after Int and d only after Float, so callers must look at the result before
// they read either.
TextNumber ParseTextNumber(const std::string& s, int64_t& i, double& d)
{
    // The integer attempt has to come first: 9007199254740993 is 2^53 + 1, which a double would
    // round to 9007199254740992.
    if (text::TryStrToInt64(s, i))
        return TextNumber::Int;
    if (text::TryStrToFloat(s, d))
        return TextNumber::Float;
    bool b;
    if (ParseBoolText(s, b)) {
        i = b ? -1 : 0;
        return TextNumber::Int;
    }
    return TextNumber::None;
}

// Gives a string variant's text as UTF-8, converting only when it is stored as UTF-16. The
// reference points into v or into tmp, so both must outlive its use.
const std::string& Utf8Of(const Variant& v, std::string& tmp)
{
    if (v.VType() == varOleStr) {
        tmp = text::Utf16ToUtf8(v.RawOleStr());
        return tmp;
    }
    return v.RawString();
}

// Converts to an integer within lo..hi or raises, naming the type `to` in the message. The range
// must include zero: Empty returns 0 unchecked, and the unsigned branch tests only the upper
// limit.
int64_t ToSignedChecked(const Variant& v, int64_t lo, int64_t hi, TVarType to)
{
    const TVarType t = v.VType();
    if (t == varEmpty)
        return 0;
    if (t == varNull || v.IsArray())
        CastError(t, to);
    if (t == varBoolean || IsSignedOrdinal(t)) {
        int64_t x = OrdinalValue(v);
        if (x < lo || x > hi)
            OverflowError(t, to);
        return x;
    }
    if (IsUnsignedWide(t)) {
        if (v.RawUInt() > static_cast<uint64_t>(hi))
            OverflowError(t, to);
        return static_cast<int64_t>(v.RawUInt());
    }
    double d;
    if (t == varCurrency) {
        // Exact: round the scaled integer half to even.
        int64_t raw = v.RawInt();
        // Division truncates toward zero, so q and r carry the sign of raw. Raw 25000 (2.5) has q
        // = 2 and a tie, and stays 2; 35000 (3.5) has the odd q = 3 and becomes 4; -15000 (-1.5)
        // goes from -1 to -2.
        int64_t q = raw / Currency::Scale, r = raw % Currency::Scale;
        int64_t ar = r < 0 ? -r : r;
        if (ar > Currency::Scale / 2 || (ar == Currency::Scale / 2 && (q % 2 != 0)))
            q += raw < 0 ? -1 : 1;
        if (q < lo || q > hi)
            OverflowError(t, to);
        return q;
    }
    if (t == varSingle || t == varDouble || t == varDate) {
        d = v.RawDouble();
    } else if (IsStringType(t)) {
        std::string tmp;
        int64_t i;
        switch (ParseTextNumber(Utf8Of(v, tmp), i, d)) {
        case TextNumber::Int:
            if (i < lo || i > hi)
                OverflowError(t, to);
            return i;
        case TextNumber::Float:
            break;
        case TextNumber::None:
            CastError(t, to);
        }
    } else {
        CastError(t, to);
    }
    // NaN and infinity must be stopped before the cast below, which is undefined for values int64
    // cannot hold.
    if (!std::isfinite(d))
        OverflowError(t, to);
    // Rounding comes before the range test, so 255.4 still fits a Byte as 255, while 255.5 becomes
    // 256 and overflows.
    d = RoundHalfEven(d);
    // 2^63 is exactly representable; anything at or above it overflows int64.
    if (d < static_cast<double>(lo) || d >= -static_cast<double>(std::numeric_limits<int64_t>::min()) ||
        d > static_cast<double>(hi))
        OverflowError(t, to);
    int64_t x = static_cast<int64_t>(d);
    // The limits were compared as doubles above, where the int64 maximum rounds up to 2^63; this
    // repeats the test on exact integers.
    if (x < lo || x > hi)
        OverflowError(t, to);
    return x;
}

}  // namespace

// --- storage -----------------------------------------------------------------

Variant::Variant() noexcept : FInt(0) {}

// Makes a deep copy: the array is duplicated, so later changes to one variant do not show in the
// other. FInt stands for the numeric storage whatever the type, so FUInt and FDouble travel with
// it.
Variant::Variant(const Variant& o) : FType(o.FType), FInt(o.FInt), FStr(o.FStr), FWStr(o.FWStr)
{
    if (o.FArray)
        FArray = std::make_unique<detail::VarArrayData>(*o.FArray);
}

Variant::Variant(Variant&& o) noexcept
    : FType(o.FType), FInt(o.FInt), FStr(std::move(o.FStr)), FWStr(std::move(o.FWStr)), FArray(std::move(o.FArray))
{
    // The source's strings and array have been taken, so its tag must no longer name them; it is
    // left as a usable Empty.
    o.FType = varEmpty;
    o.FInt = 0;
}

Variant& Variant::operator=(const Variant& o)
{
    if (this != &o) {
        // The copy is finished before this object changes, so a failed allocation leaves the old
        // value intact. It also allows an array to be stored into one of its own elements.
        Variant tmp(o);
        *this = std::move(tmp);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept
{
    // Without this test a self-move would reset the value to Empty in the last two assignments.
    if (this != &o) {
        FType = o.FType;
        FInt = o.FInt;
        FStr = std::move(o.FStr);
        FWStr = std::move(o.FWStr);
        FArray = std::move(o.FArray);
        o.FType = varEmpty;
        o.FInt = 0;
    }
    return *this;
}

Variant::~Variant() = default;

void Variant::Clear() noexcept
{
    FType = varEmpty;
    FInt = 0;
    FStr.clear();
    FWStr.clear();
    FArray.reset();
}

// Each constructor sets the tag together with the storage that readers of that tag use: FUInt for
// LongWord and UInt64, FDouble for the floating types, FInt for the other numbers and booleans. A
// new type must keep that pairing.
Variant::Variant(bool v) : FType(varBoolean), FInt(v ? 1 : 0) {}
Variant::Variant(signed char v) : FType(varShortInt), FInt(v) {}
Variant::Variant(unsigned char v) : FType(varByte), FInt(v) {}
Variant::Variant(short v) : FType(varSmallint), FInt(v) {}
Variant::Variant(unsigned short v) : FType(varWord), FInt(v) {}
Variant::Variant(int v) : FType(varInteger), FInt(v) {}
Variant::Variant(unsigned int v) : FType(varLongWord), FUInt(v) {}
// Both long types are tagged as 64-bit whatever the platform's width of long, so the resulting
// type does not vary between platforms.
Variant::Variant(long v) : FType(varInt64), FInt(v) {}
Variant::Variant(long long v) : FType(varInt64), FInt(v) {}
Variant::Variant(unsigned long v) : FType(varUInt64), FUInt(v) {}
Variant::Variant(unsigned long long v) : FType(varUInt64), FUInt(v) {}
// Widening to double is exact, so the original float can be recovered; ToString relies on that.
Variant::Variant(float v) : FType(varSingle), FDouble(v) {}
Variant::Variant(double v) : FType(varDouble), FDouble(v) {}
Variant::Variant(Currency v) : FType(varCurrency), FInt(v.Raw) {}
// A null pointer becomes an empty string, not Null. Text after an embedded zero is lost here, but
// the std::string and string_view constructors keep it.
Variant::Variant(const char* v) : FType(varString), FInt(0), FStr(v ? v : "") {}
Variant::Variant(std::string v) : FType(varString), FInt(0), FStr(std::move(v)) {}
Variant::Variant(std::string_view v) : FType(varString), FInt(0), FStr(v) {}
Variant::Variant(std::u16string v) : FType(varOleStr), FInt(0), FWStr(std::move(v)) {}
Variant::Variant(const char16_t* v) : FType(varOleStr), FInt(0), FWStr(v ? v : u"") {}

Variant Variant::MakeNull()
{
    Variant v;
    v.FType = varNull;
    return v;
}

Variant Variant::FromDateTime(TDateTime d)
{
    // Built as a Double and then retagged, which works because both types keep their value in
    // FDouble.
    Variant v(d);
    v.FType = varDate;
    return v;
}

Variant Variant::FromBytes(const void* data, size_t size)
{
    // Bounds are int, so a larger size could not be expressed as a high bound.
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw EVariantError("Variant array too large");
    Variant v = VarArrayCreate(0, static_cast<int>(size) - 1, varByte);
    // Size 0 gives bounds 0..-1, an empty array. The copy is skipped then because data may be
    // null.
    if (size)
        std::memcpy(v.FArray->Bytes.data(), data, size);
    return v;
}

Variant Variant::FromBytes(std::string_view bytes)
{
    return FromBytes(bytes.data(), bytes.size());
}

Variant Null()
{
    return Variant::MakeNull();
}
Variant Unassigned()
{
    return Variant();
}

// Gate to the array storage for the functions below: a variant without an array raises here, so
// callers need no check of their own.
const detail::VarArrayData& ArrayOf(const Variant& v)
{
    if (!v.FArray)
        throw EVariantError("Variant is not an array");
    return *v.FArray;
}

detail::VarArrayData& ArrayOf(Variant& v)
{
    if (!v.FArray)
        throw EVariantError("Variant is not an array");
    return *v.FArray;
}

// --- type queries ------------------------------------------------------------

TVarType VarType(const Variant& v)
{
    return v.VType();
}
bool VarIsType(const Variant& v, TVarType type)
{
    return v.VType() == type;
}
bool VarIsEmpty(const Variant& v)
{
    return v.VType() == varEmpty;
}
bool VarIsNull(const Variant& v)
{
    return v.VType() == varNull;
}
// Null does not count as clear; VarIsEmptyOrNull covers both.
bool VarIsClear(const Variant& v)
{
    return v.VType() == varEmpty;
}
bool VarIsEmptyOrNull(const Variant& v)
{
    return v.VType() == varEmpty || v.VType() == varNull;
}
bool VarIsArray(const Variant& v)
{
    return v.IsArray();
}

bool VarIsOrdinal(const Variant& v)
{
    TVarType t = v.VType();
    return IsSignedOrdinal(t) || IsUnsignedWide(t) || t == varBoolean;
}

// Currency and Date count as floating here, although Currency is stored as a scaled integer.
bool VarIsFloat(const Variant& v)
{
    TVarType t = v.VType();
    return t == varSingle || t == varDouble || t == varCurrency || t == varDate;
}

bool VarIsNumeric(const Variant& v)
{
    return VarIsOrdinal(v) || VarIsFloat(v);
}
bool VarIsStr(const Variant& v)
{
    return IsStringType(v.VType());
}
bool VarIsByteArray(const Variant& v)
{
    return v.VType() == (varArray | varByte);
}

// Names the type for error messages. The flag bits are masked off to find the base name and then
// put in front, so a byte array by reference reads "ByRef Array Byte". A base type without a name
// is shown as "$" and its number in hex.
std::string VarTypeAsText(TVarType type)
{
    std::string base;
    switch (type & varTypeMask) {
    case varEmpty:
        base = "Empty";
        break;
    case varNull:
        base = "Null";
        break;
    case varSmallint:
        base = "Smallint";
        break;
    case varInteger:
        base = "Integer";
        break;
    case varSingle:
        base = "Single";
        break;
    case varDouble:
        base = "Double";
        break;
    case varCurrency:
        base = "Currency";
        break;
    case varDate:
        base = "Date";
        break;
    case varOleStr:
        base = "OleStr";
        break;
    case varDispatch:
        base = "Dispatch";
        break;
    case varError:
        base = "Error";
        break;
    case varBoolean:
        base = "Boolean";
        break;
    case varVariant:
        base = "Variant";
        break;
    case varUnknown:
        base = "Unknown";
        break;
    case varShortInt:
        base = "ShortInt";
        break;
    case varByte:
        base = "Byte";
        break;
    case varWord:
        base = "Word";
        break;
    case varLongWord:
        base = "LongWord";
        break;
    case varInt64:
        base = "Int64";
        break;
    case varUInt64:
        base = "UInt64";
        break;
    case varString:
        base = "String";
        break;
    case varUString:
        base = "UnicodeString";
        break;
    default:
        base = "$" + text::HexOf(type & varTypeMask);
        break;
    }
    if (type & varArray)
        base = "Array " + base;
    if (type & varByRef)
        base = "ByRef " + base;
    return base;
}

// --- conversions -------------------------------------------------------------

bool Variant::ToBoolean() const
{
    switch (FType) {
    case varEmpty:
        return false;
    case varBoolean:
        return FInt != 0;
    case varSingle:
    case varDouble:
    case varDate:
        return FDouble != 0;
    case varCurrency:
        return FInt != 0;
    case varLongWord:
    case varUInt64:
        return FUInt != 0;
    default:
        break;
    }
    if (IsSignedOrdinal(FType))
        return FInt != 0;
    if (IsStringType(FType)) {
        std::string tmp;
        const std::string& s = Utf8Of(*this, tmp);
        bool b;
        if (ParseBoolText(s, b))
            return b;
        int64_t i;
        double d;
        switch (ParseTextNumber(s, i, d)) {
        case TextNumber::Int:
            return i != 0;
        case TextNumber::Float:
            return d != 0;
        case TextNumber::None:
            break;
        }
    }
    CastError(FType, varBoolean);
}

int32_t Variant::ToInteger() const
{
    return static_cast<int32_t>(
        ToSignedChecked(*this, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), varInteger));
}

int64_t Variant::ToInt64() const
{
    return ToSignedChecked(*this, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), varInt64);
}

uint64_t Variant::ToUInt64() const
{
    // The two unsigned types are returned directly because the signed route below would reject
    // values above the int64 maximum. Other types take that route, and a negative result counts as
    // an overflow.
    if (IsUnsignedWide(FType))
        return FUInt;
    int64_t x =
        ToSignedChecked(*this, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), varUInt64);
    if (x < 0)
        OverflowError(FType, varUInt64);
    return static_cast<uint64_t>(x);
}

double Variant::ToDouble() const
{
    switch (FType) {
    case varEmpty:
        return 0;
    case varSingle:
    case varDouble:
    case varDate:
        return FDouble;
    case varCurrency:
        // Raw 12345 gives 1.2345. The cast comes first so that the division is not done in
        // integers, which would drop the decimals.
        return static_cast<double>(FInt) / Currency::Scale;
    case varLongWord:
    case varUInt64:
        return static_cast<double>(FUInt);
    default:
        break;
    }
    if (FType == varBoolean || IsSignedOrdinal(FType))
        return static_cast<double>(OrdinalValue(*this));
    if (IsStringType(FType)) {
        std::string tmp;
        int64_t i;
        double d;
        switch (ParseTextNumber(Utf8Of(*this, tmp), i, d)) {
        case TextNumber::Int:
            return static_cast<double>(i);
        case TextNumber::Float:
            return d;
        case TextNumber::None:
            break;
        }
    }
    CastError(FType, varDouble);
}

// Tries exact routes first and uses double only when none applies. Currency is passed through,
// ordinals are scaled as integers and text goes to the currency parser.
Currency Variant::ToCurrency() const
{
    if (FType == varCurrency)
        return Currency::FromRaw(FInt);
    if (FType == varEmpty)
        return Currency {};
    if (FType == varBoolean || IsSignedOrdinal(FType) || IsUnsignedWide(FType)) {
        // Largest whole amount that can be scaled without overflow: 922337203685477 units. The
        // test must precede the multiplication, since signed overflow is undefined.
        constexpr int64_t maxUnits = std::numeric_limits<int64_t>::max() / Currency::Scale;
        if (IsUnsignedWide(FType)) {
            if (FUInt > static_cast<uint64_t>(maxUnits))
                OverflowError(FType, varCurrency);
            return Currency::FromRaw(static_cast<int64_t>(FUInt) * Currency::Scale);
        }
        int64_t x = OrdinalValue(*this);
        if (x > maxUnits || x < -maxUnits)
            OverflowError(FType, varCurrency);
        return Currency::FromRaw(x * Currency::Scale);
    }
    if (IsStringType(FType)) {
        std::string tmp;
        Currency c;
        // Parsing straight to currency avoids the detour through double. Text it does not accept,
        // for example "True", may still convert below.
        if (text::TryStrToCurr(Utf8Of(*this, tmp), c))
            return c;
    }
    double d;
    // Restates the error so that the message names Currency, the type the caller asked for, and
    // not Double.
    try {
        d = ToDouble();
    } catch (const EVariantError&) {
        CastError(FType, varCurrency);
    }
    if (!std::isfinite(d))
        OverflowError(FType, varCurrency);
    double scaled = RoundHalfEven(d * Currency::Scale);
    // Both limits are 2^63 as doubles. The upper test includes equality because int64 ends one
    // below 2^63; the lower one does not, because -2^63 itself fits.
    if (scaled >= 9.2233720368547758e18 || scaled < -9.2233720368547758e18)
        OverflowError(FType, varCurrency);
    return Currency::FromRaw(static_cast<int64_t>(scaled));
}

TDateTime Variant::ToDateTime() const
{
    if (FType == varDate)
        return FDouble;
    // Text is read only as a date or time. It does not fall through to the numeric conversion
    // below, so text the date parser refuses raises even if it is a number.
    if (IsStringType(FType)) {
        std::string tmp;
        const std::string& s = Utf8Of(*this, tmp);
        TDateTime d;
        if (text::TryStrToDateTime(s, d))
            return d;
        CastError(FType, varDate);
    }
    if (FType == varNull || IsArray())
        CastError(FType, varDate);
    try {
        // Numbers are taken as days since 1899-12-30, so an Integer 2 means 1900-01-01 and Empty
        // means day 0.
        return ToDouble();
    } catch (const EVariantError&) {
        CastError(FType, varDate);
    }
}

std::string Variant::ToString() const
{
    switch (FType) {
    case varEmpty:
        return std::string();
    case varString:
    case varUString:
        return FStr;
    case varOleStr:
        return text::Utf16ToUtf8(FWStr);
    case varBoolean:
        return FInt ? "True" : "False";
    case varSingle:
        // Formatted as a float again: 0.1f widened to double is about 0.10000000149, and those
        // extra digits would otherwise show.
        return text::SingleToStr(static_cast<float>(FDouble));
    case varDouble:
        return text::FloatToStr(FDouble);
    case varDate:
        return text::DateTimeToStr(FDouble);
    case varCurrency:
        return text::CurrToStr(Currency::FromRaw(FInt));
    case varLongWord:
    case varUInt64:
        return std::to_string(FUInt);
    default:
        break;
    }
    if (IsSignedOrdinal(FType))
        return std::to_string(FInt);
    // Null and arrays end here. Callers that want blank text for Null use VarToStr.
    CastError(FType, varString);
}

std::u16string Variant::ToOleStr() const
{
    if (FType == varOleStr)
        return FWStr;
    // Types without a text form raise in ToString; the error is restated with OleStr as the
    // target.
    try {
        return text::Utf8ToUtf16(ToString());
    } catch (const EVariantError&) {
        CastError(FType, varOleStr);
    }
}

std::string VarToStr(const Variant& v)
{
    return v.IsNull() ? std::string() : v.ToString();
}

// Both Empty and Null give the default. An empty string is a value and is returned as it is.
std::string VarToStrDef(const Variant& v, const std::string& def)
{
    return VarIsEmptyOrNull(v) ? def : v.ToString();
}

std::u16string VarToWideStr(const Variant& v)
{
    return v.IsNull() ? std::u16string() : v.ToOleStr();
}

TDateTime VarToDateTime(const Variant& v)
{
    return VarIsEmptyOrNull(v) ? 0.0 : v.ToDateTime();
}

Variant VarFromDateTime(TDateTime v)
{
    return Variant::FromDateTime(v);
}

// Converts to the requested type, or returns a copy when the type already matches or is
// varVariant. Empty can be made from anything, discarding the value, but Null only from Null. Null
// and arrays do not convert to another value type.
Variant VarAsType(const Variant& v, TVarType type)
{
    if (v.VType() == type)
        return v;
    if (type == varNull) {
        if (v.IsNull())
            return v;
        CastError(v.VType(), type);
    }
    if (type == varEmpty)
        return Variant();
    if (type == varVariant)
        return v;
    if (v.IsNull() || (v.IsArray() && type != v.VType()))
        CastError(v.VType(), type);
    switch (type) {
    case varBoolean:
        return Variant(v.ToBoolean());
    case varShortInt:
        // The cast after the range check selects the constructor, and the constructor sets the
        // tag: signed char gives ShortInt, where an uncast int64_t would give a wider type.
        return Variant(static_cast<signed char>(ToSignedChecked(v, -128, 127, type)));
    case varByte:
        return Variant(static_cast<unsigned char>(ToSignedChecked(v, 0, 255, type)));
    case varSmallint:
        return Variant(static_cast<short>(ToSignedChecked(v, -32768, 32767, type)));
    case varWord:
        return Variant(static_cast<unsigned short>(ToSignedChecked(v, 0, 65535, type)));
    case varInteger:
        return Variant(v.ToInteger());
    case varLongWord:
        return Variant(static_cast<unsigned int>(ToSignedChecked(v, 0, std::numeric_limits<uint32_t>::max(), type)));
    case varInt64:
        return Variant(static_cast<long long>(v.ToInt64()));
    case varUInt64:
        return Variant(static_cast<unsigned long long>(v.ToUInt64()));
    case varSingle: {
        double d = v.ToDouble();
        // Only a finite value too large for float is an overflow; infinity and NaN exist in float
        // and pass through.
        if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
            OverflowError(v.VType(), type);
        return Variant(static_cast<float>(d));
    }
    case varDouble:
        return Variant(v.ToDouble());
    case varCurrency:
        return Variant(v.ToCurrency());
    case varDate:
        return Variant::FromDateTime(v.ToDateTime());
    case varString:
    case varUString:
        return Variant(v.ToString());
    case varOleStr:
        return Variant(v.ToOleStr());
    default:
        CastError(v.VType(), type);
    }
}

// --- comparison ----------------------------------------------------------------

namespace {

// Needs a total order, so callers must sort out NaN first: it is neither equal nor less and would
// be reported as greater.
template <class T> TVariantRelationship Rel(const T& a, const T& b)
{
    if (a == b)
        return vrEqual;
    return a < b ? vrLessThan : vrGreaterThan;
}

// Two byte arrays are ordered by content and length, and their bounds are ignored: {1, 2} is less
// than {1, 2, 0}. Other arrays are only equal or not equal, and need the same bounds and matching
// elements.
TVariantRelationship CompareArrays(const Variant& a, const Variant& b)
{
    const auto& x = ArrayOf(a);
    const auto& y = ArrayOf(b);
    if (x.ElemType == varByte && y.ElemType == varByte) {
        // Byte arrays (bookmarks, BLOB values) order like their bytes.
        int c = std::memcmp(x.Bytes.data(), y.Bytes.data(), std::min(x.Bytes.size(), y.Bytes.size()));
        if (c != 0)
            return c < 0 ? vrLessThan : vrGreaterThan;
        return Rel(x.Bytes.size(), y.Bytes.size());
    }
    if (x.Bounds.size() != y.Bounds.size())
        return vrNotEqual;
    for (size_t d = 0; d < x.Bounds.size(); ++d)
        if (x.Bounds[d].LowBound != y.Bounds[d].LowBound || x.Bounds[d].HighBound != y.Bounds[d].HighBound)
            return vrNotEqual;
    size_t n = x.Count();
    for (size_t i = 0; i < n; ++i) {
        // A byte element is wrapped in a variant so that a byte array can be compared with an
        // array of another element type holding the same numbers.
        Variant ea = x.ElemType == varByte ? Variant(x.Bytes[i]) : x.Items[i];
        Variant eb = y.ElemType == varByte ? Variant(y.Bytes[i]) : y.Items[i];
        if (!VarSameValue(ea, eb))
            return vrNotEqual;
    }
    return vrEqual;
}

}  // namespace

// Picks the most exact comparison the two types allow and uses double last. The order of the tests
// matters: Empty, Null and arrays must be handled before conversions that would raise or would
// treat Empty as 0.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b)
{
    const TVarType ta = a.VType(), tb = b.VType();
    // Empty equals Empty and Null equals Null, but the two differ from each other and from any
    // value, including 0 and blank text.
    if (VarIsEmptyOrNull(a) || VarIsEmptyOrNull(b))
        return ta == tb ? vrEqual : vrNotEqual;
    if (a.IsArray() || b.IsArray()) {
        if (a.IsArray() && b.IsArray())
            return CompareArrays(a, b);
        return vrNotEqual;
    }
    if (IsStringType(ta) && IsStringType(tb)) {
        std::string t1, t2;
        // Compares bytes, so case matters and no locale rules apply.
        int c = Utf8Of(a, t1).compare(Utf8Of(b, t2));
        return c == 0 ? vrEqual : (c < 0 ? vrLessThan : vrGreaterThan);
    }
    // Between two booleans False is less than True. Against an integer a boolean counts as -1 or
    // 0, so True equals -1 and is less than 1.
    if (ta == varBoolean && tb == varBoolean)
        return Rel(a.RawInt() != 0, b.RawInt() != 0);
    if (ta == varCurrency && tb == varCurrency)
        return Rel(a.RawInt(), b.RawInt());
    const bool ordA = VarIsOrdinal(a), ordB = VarIsOrdinal(b);
    if (ordA && ordB) {
        const bool ua = IsUnsignedWide(ta), ub = IsUnsignedWide(tb);
        if (!ua && !ub)
            return Rel(OrdinalValue(a), OrdinalValue(b));
        if (ua && ub)
            return Rel(a.RawUInt(), b.RawUInt());
        if (ua) {
            int64_t y = OrdinalValue(b);
            // A negative value must be settled before the cast, which would turn -1 into the
            // largest uint64.
            if (y < 0)
                return vrGreaterThan;
            return Rel(a.RawUInt(), static_cast<uint64_t>(y));
        }
        int64_t x = OrdinalValue(a);
        if (x < 0)
            return vrLessThan;
        return Rel(static_cast<uint64_t>(x), b.RawUInt());
    }
    // A string against a number compares as numbers; text that is no number
    // raises the conversion error.
    if ((IsStringType(ta) && ordB) || (ordA && IsStringType(tb))) {
        const Variant& s = IsStringType(ta) ? a : b;
        std::string tmp;
        int64_t i;
        double d;
        if (ParseTextNumber(Utf8Of(s, tmp), i, d) == TextNumber::Int) {
            // The parsed integer replaces the string, so the second call sees two ordinals and
            // ends in the exact comparisons above. Going through double could make large
            // neighbouring integers look equal.
            TVariantRelationship r = VarCompareValue(IsStringType(ta) ? Variant(static_cast<long long>(i)) : a,
                                                     IsStringType(tb) ? Variant(static_cast<long long>(i)) : b);
            return r;
        }
    }
    double x = a.ToDouble(), y = b.ToDouble();
    if (std::isnan(x) || std::isnan(y))
        return vrNotEqual;
    return Rel(x, y);
}

// An Exception from the comparison means not equal, so operator== can be used on values that do
// not convert to each other.
bool VarSameValue(const Variant& a, const Variant& b)
{
    try {
        return VarCompareValue(a, b) == vrEqual;
    } catch (const Exception&) {
        return false;
    }
}

bool operator==(const Variant& a, const Variant& b)
{
    return VarSameValue(a, b);
}

// --- arrays --------------------------------------------------------------------

Variant VarArrayCreate(const std::vector<TVarArrayBound>& bounds, TVarType elementType)
{
    if (bounds.empty())
        throw EVariantError("Variant array bounds missing");
    // Drops the array and by-reference flags, so passing a full array type such as varArray |
    // varByte is accepted as its element type.
    elementType &= varTypeMask;
    if (elementType == varEmpty || elementType == varNull || elementType == varDispatch || elementType == varUnknown ||
        elementType == varError)
        throw EVariantError("Invalid variant array element type (" + VarTypeAsText(elementType) + ")");
    auto data = std::make_unique<detail::VarArrayData>();
    data->ElemType = elementType;
    for (const auto& b : bounds) {
        // A high bound one below the low bound is allowed and gives an empty dimension; anything
        // lower raises.
        if (b.HighBound < b.LowBound - 1)
            throw EVariantError("Invalid variant array bounds");
        data->Bounds.push_back(b);
    }
    size_t n = data->Count();
    if (elementType == varByte) {
        data->Bytes.assign(n, 0);
    } else {
        // Elements start as Empty converted to the element type, for example 0 for Integer and ""
        // for String. A type VarAsType does not support raises here, before an array exists.
        Variant zero = elementType == varVariant ? Variant() : VarAsType(Variant(), elementType);
        data->Items.assign(n, zero);
    }
    Variant v;
    v.FType = static_cast<TVarType>(varArray | elementType);
    v.FArray = std::move(data);
    return v;
}

Variant VarArrayCreate(int lowBound, int highBound, TVarType elementType)
{
    return VarArrayCreate(std::vector<TVarArrayBound> {{lowBound, highBound}}, elementType);
}

Variant VarArrayOf(const std::vector<Variant>& values)
{
    // The element type must be varVariant: it selects Items as the storage and lets each value
    // keep its own type, Null and nested arrays included. An empty list gives bounds 0..-1.
    Variant v = VarArrayCreate(0, static_cast<int>(values.size()) - 1, varVariant);
    ArrayOf(v).Items = values;
    return v;
}

Variant VarArrayOf(std::initializer_list<Variant> values)
{
    return VarArrayOf(std::vector<Variant>(values));
}

int VarArrayDimCount(const Variant& v)
{
    return v.IsArray() ? static_cast<int>(ArrayOf(v).Bounds.size()) : 0;
}

static const TVarArrayBound& BoundOf(const Variant& v, int dim)
{
    const auto& a = ArrayOf(v);
    // Dimensions are counted from 1, while the Bounds vector starts at 0.
    if (dim < 1 || dim > static_cast<int>(a.Bounds.size()))
        throw EVariantError("Variant array index out of bounds");
    return a.Bounds[dim - 1];
}

int VarArrayLowBound(const Variant& v, int dim)
{
    return BoundOf(v, dim).LowBound;
}
int VarArrayHighBound(const Variant& v, int dim)
{
    return BoundOf(v, dim).HighBound;
}
TVarType VarArrayElementType(const Variant& v)
{
    return ArrayOf(v).ElemType;
}

// Returns a copy, so changing the result does not change the array; writing goes through
// VarArrayPut.
Variant VarArrayGet(const Variant& v, const std::vector<int>& indices)
{
    const auto& a = ArrayOf(v);
    size_t off = a.Offset(indices);
    if (a.ElemType == varByte)
        return Variant(a.Bytes[off]);
    return a.Items[off];
}

void VarArrayPut(Variant& v, const Variant& value, const std::vector<int>& indices)
{
    auto& a = ArrayOf(v);
    size_t off = a.Offset(indices);
    if (a.ElemType == varByte) {
        // The value is converted to the array's element type before it is stored, so a failed
        // conversion leaves the old element in place. Arrays of varVariant take the value with its
        // own type.
        a.Bytes[off] = static_cast<uint8_t>(ToSignedChecked(value, 0, 255, varByte));
    } else if (a.ElemType == varVariant) {
        a.Items[off] = value;
    } else {
        a.Items[off] = VarAsType(value, a.ElemType);
    }
}

// Changes only the high bound of the last dimension. Elements whose indices still exist keep their
// values, and new ones get the element type's zero value.
void VarArrayRedim(Variant& v, int highBound)
{
    auto& a = ArrayOf(v);
    auto& last = a.Bounds.back();
    if (highBound < last.LowBound - 1)
        throw EVariantError("Invalid variant array bounds");
    // Number of rows along the last dimension. With a single row the elements stay where they are,
    // and resizing the vector at its end is enough.
    size_t outer = 1;
    for (size_t d = 0; d + 1 < a.Bounds.size(); ++d)
        outer *= static_cast<size_t>(a.Bounds[d].Count());
    if (outer != 1) {
        // The last index varies fastest, so its rows move when they grow or
        // shrink: copy element by element into a new array.
        std::vector<TVarArrayBound> nb = a.Bounds;
        nb.back().HighBound = highBound;
        Variant fresh = VarArrayCreate(nb, a.ElemType);
        auto& f = ArrayOf(fresh);
        std::vector<int> idx(a.Bounds.size());
        // If a dimension is empty, n is 0 and the loop does not run, so the divisions below never
        // see a zero count.
        size_t n = a.Count();
        for (size_t lin = 0; lin < n; ++lin) {
            size_t rest = lin;
            for (size_t d = a.Bounds.size(); d-- > 0;) {
                // Reverses Offset, last index first. In an array 0..1 by 0..2, position 3 gives 3
                // % 3 = 0 and then 1 % 2 = 1, so indices (1, 0). When rows grow to four elements,
                // it moves to 1 * 4 + 0 = 4.
                idx[d] = a.Bounds[d].LowBound + static_cast<int>(rest % static_cast<size_t>(a.Bounds[d].Count()));
                rest /= static_cast<size_t>(a.Bounds[d].Count());
            }
            if (idx.back() > highBound)
                continue;
            size_t to = f.Offset(idx);
            if (a.ElemType == varByte)
                f.Bytes[to] = a.Bytes[lin];
            else
                f.Items[to] = a.Items[lin];
        }
        // This frees the old array, so a and last refer to nothing from here on and must not be
        // used.
        v = std::move(fresh);
        return;
    }
    last.HighBound = highBound;
    size_t n = a.Count();
    if (a.ElemType == varByte)
        a.Bytes.resize(n, 0);
    else
        a.Items.resize(n, a.ElemType == varVariant ? Variant() : VarAsType(Variant(), a.ElemType));
}

// Gives direct write access to the bytes. The pointer is valid only until the array is
// redimensioned, replaced or destroyed, and it may be null for an empty array.
uint8_t* VarArrayLock(Variant& v)
{
    auto& a = ArrayOf(v);
    if (a.ElemType != varByte)
        throw EVariantError("Variant array is not a byte array");
    return a.Bytes.data();
}

const uint8_t* VarArrayData(const Variant& v)
{
    const auto& a = ArrayOf(v);
    if (a.ElemType != varByte)
        throw EVariantError("Variant array is not a byte array");
    return a.Bytes.data();
}

size_t VarArrayByteSize(const Variant& v)
{
    const auto& a = ArrayOf(v);
    if (a.ElemType != varByte)
        throw EVariantError("Variant array is not a byte array");
    return a.Bytes.size();
}

// Strings give their text as UTF-8, byte arrays their content. Other arrays give one byte per
// element in storage order; each element must convert to 0..255, and Empty counts as 0. Anything
// else raises, Null and Empty included.
std::string VarToBytes(const Variant& v)
{
    if (VarIsStr(v))
        return v.ToString();
    if (!v.IsArray())
        CastError(v.VType(), varArray | varByte);
    const auto& a = ArrayOf(v);
    if (a.ElemType == varByte)
        return std::string(reinterpret_cast<const char*>(a.Bytes.data()), a.Bytes.size());
    std::string out;
    out.reserve(a.Items.size());
    for (const auto& e : a.Items)
        out += static_cast<char>(ToSignedChecked(e, 0, 255, varByte));
    return out;
}

// Passes a single index, so it fits only arrays with one dimension; Offset raises for others.
Variant Variant::operator[](int index) const
{
    return VarArrayGet(*this, {index});
}

void Variant::PutElement(int index, const Variant& value)
{
    VarArrayPut(*this, value, {index});
}

}  // namespace rtl
