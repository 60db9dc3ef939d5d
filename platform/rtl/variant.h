// The runtime's Variant: a value that carries its own type code.
//
// Type codes are the platform's VarType numbers; they are persisted in the
// engine's value streams and compared by callers, so they never change.
// Empty (Unassigned) and Null are distinct: Empty converts silently to 0, ""
// and false, Null converts to nothing but VarToStr's "" and raises
// EVariantError "Could not convert variant of type (Null) into type (...)".
//
// Strings are UTF-8 (varString); varOleStr holds UTF-16 text for the wide
// string fields.  Variant arrays have one or more dimensions with their own
// bounds; an array of varByte keeps its elements as plain bytes, which is
// the form of bookmarks and BLOB values.
//
// Text conversions follow the platform: numbers and dates through the
// process-wide format settings (FloatToStr, DateTimeToStr, ...), booleans as
// "True"/"False".
#pragma once

#include <compare>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/types.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varString = 0x0100;
constexpr TVarType varUString = 0x0102;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

// Conversion out of range ("Overflow while converting variant of type ...").
RTL_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)

// Relationship of two variants (VarCompareValue).
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// Bounds of one array dimension (inclusive).
struct TVarArrayBound {
    int LowBound = 0;
    int HighBound = -1;
    int Count() const { return HighBound - LowBound + 1; }
};

class Variant;

namespace detail {
struct VarArrayData;
}

class Variant {
public:
    Variant() noexcept;  // Empty (Unassigned)
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    Variant(bool v);
    Variant(signed char v);  // varShortInt
    Variant(unsigned char v);  // varByte
    Variant(short v);  // varSmallint
    Variant(unsigned short v);  // varWord
    Variant(int v);  // varInteger
    Variant(unsigned int v);  // varLongWord
    Variant(long v);  // varInt64
    Variant(long long v);  // varInt64
    Variant(unsigned long v);  // varUInt64
    Variant(unsigned long long v);  // varUInt64
    Variant(float v);  // varSingle
    Variant(double v);  // varDouble
    Variant(Currency v);  // varCurrency
    Variant(const char* v);  // varString
    Variant(std::string v);  // varString
    Variant(std::string_view v);
    Variant(std::u16string v);  // varOleStr
    Variant(const char16_t* v);

    // Named constructors for the types a plain C++ value cannot express.
    static Variant MakeNull();
    static Variant FromDateTime(TDateTime v);  // varDate
    static Variant FromBytes(const void* data, size_t size);  // array of varByte, bounds 0..size-1
    static Variant FromBytes(std::string_view bytes);

    TVarType VType() const noexcept { return FType; }
    bool IsEmpty() const noexcept { return FType == varEmpty; }
    bool IsNull() const noexcept { return FType == varNull; }
    bool IsArray() const noexcept { return (FType & varArray) != 0; }

    // Conversions by the platform's rules; they raise EVariantError (Null,
    // arrays, text that is no number) or EVariantOverflowError.
    bool ToBoolean() const;
    int32_t ToInteger() const;
    int64_t ToInt64() const;
    uint64_t ToUInt64() const;
    double ToDouble() const;
    Currency ToCurrency() const;
    TDateTime ToDateTime() const;
    std::string ToString() const;  // Null raises; use VarToStr for "" on Null
    std::u16string ToOleStr() const;

    // Element access of a one-dimensional array (index within its bounds).
    Variant operator[](int index) const;
    void PutElement(int index, const Variant& value);

    // Raw access for the internal storage of scalar values.
    int64_t RawInt() const noexcept { return FInt; }
    uint64_t RawUInt() const noexcept { return FUInt; }
    double RawDouble() const noexcept { return FDouble; }
    const std::string& RawString() const noexcept { return FStr; }
    const std::u16string& RawOleStr() const noexcept { return FWStr; }

    void Clear() noexcept;  // becomes Empty

private:
    friend struct detail::VarArrayData;
    friend Variant VarArrayCreate(const std::vector<TVarArrayBound>& bounds, TVarType elementType);
    friend const detail::VarArrayData& ArrayOf(const Variant& v);
    friend detail::VarArrayData& ArrayOf(Variant& v);

    TVarType FType = varEmpty;
    union {
        int64_t FInt;  // signed integers, boolean (0/1), currency raw
        uint64_t FUInt;  // varLongWord, varUInt64
        double FDouble;  // varSingle (widened), varDouble, varDate
    };
    std::string FStr;
    std::u16string FWStr;
    std::unique_ptr<detail::VarArrayData> FArray;
};

// The two special values.
Variant Null();
Variant Unassigned();

TVarType VarType(const Variant& v);
bool VarIsType(const Variant& v, TVarType type);
bool VarIsEmpty(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsClear(const Variant& v);  // Empty
bool VarIsEmptyOrNull(const Variant& v);
bool VarIsArray(const Variant& v);
bool VarIsNumeric(const Variant& v);  // ordinal or float
bool VarIsOrdinal(const Variant& v);  // integers and booleans
bool VarIsFloat(const Variant& v);  // single, double, currency, date
bool VarIsStr(const Variant& v);  // varString, varOleStr, varUString
bool VarIsByteArray(const Variant& v);

// Name of a type code as the conversion errors show it ("Integer",
// "String", "Array Byte", ...).
std::string VarTypeAsText(TVarType type);

// Text of a value; Null and Empty give "".
std::string VarToStr(const Variant& v);
std::string VarToStrDef(const Variant& v, const std::string& def);
std::u16string VarToWideStr(const Variant& v);
// Null and Empty give 0; other values as ToDateTime().
TDateTime VarToDateTime(const Variant& v);
Variant VarFromDateTime(TDateTime v);

// Converts to the given type code; Empty converts to the type's zero, Null
// to Null only when asked for Null (VarAsType(Null, varNull)), else raises.
Variant VarAsType(const Variant& v, TVarType type);

// Comparison "as variants": numbers by value (strings that hold numbers
// compare with numbers), strings byte-wise on their UTF-8 text, booleans
// false before true.  Null and Empty are equal only to their own kind:
// VarCompareValue gives vrNotEqual for them against anything else.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
// Equality of type and value with the rules above; never raises.
bool VarSameValue(const Variant& a, const Variant& b);
bool operator==(const Variant& a, const Variant& b);
inline bool operator!=(const Variant& a, const Variant& b)
{
    return !(a == b);
}

// Arrays.
Variant VarArrayCreate(const std::vector<TVarArrayBound>& bounds, TVarType elementType);
Variant VarArrayCreate(int lowBound, int highBound, TVarType elementType);
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const std::vector<Variant>& values);
int VarArrayDimCount(const Variant& v);
int VarArrayLowBound(const Variant& v, int dim);  // dim counts from 1
int VarArrayHighBound(const Variant& v, int dim);
TVarType VarArrayElementType(const Variant& v);  // varVariant, varByte, ...
Variant VarArrayGet(const Variant& v, const std::vector<int>& indices);
void VarArrayPut(Variant& v, const Variant& value, const std::vector<int>& indices);
// Changes the high bound of the last dimension; new elements are Empty (0 for bytes).
void VarArrayRedim(Variant& v, int highBound);
// The element memory of a byte array (valid until the array changes).
uint8_t* VarArrayLock(Variant& v);
const uint8_t* VarArrayData(const Variant& v);
size_t VarArrayByteSize(const Variant& v);
// Byte array contents; raises EVariantError for anything but a byte array
// (arrays of other ordinals convert element-wise) or a string (its bytes).
std::string VarToBytes(const Variant& v);

}  // namespace rtl
