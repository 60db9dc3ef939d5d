#include "engine/base/value_compare.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/value_conversion.h"
#include "platform/rtl/strings.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace engine {

using enum TDIZBaseFieldType;
using enum TDIZCompareResult;

namespace {

template <typename T> T Load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T> TDIZCompareResult Order(T a, T b)
{
    return a < b ? cmprLower : b < a ? cmprGreater : cmprEqual;
}

// A value converted for the comparison, freed on leaving.
class Side {
public:
    Side(const void* data, int32_t size, TDIZBaseFieldType type, TDIZBaseFieldType common) : FData(data), FSize(size)
    {
        if (type != common && data != nullptr) {
            FOwned = ConvertValue(data, size, type, FSize, common);
            FData = FOwned;
        }
    }
    ~Side()
    {
        if (FOwned != nullptr)
            EngineMemoryManager->FreeMem(FOwned);
    }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;
    const void* Data() const { return FData; }
    int32_t Size() const { return FSize; }

private:
    const void* FData;
    int32_t FSize;
    void* FOwned = nullptr;
};

// The text in place, up to its terminator or its size.
std::string_view NarrowText(const void* data, int32_t size)
{
    auto* p = static_cast<const char*>(data);
    if (size < 0)
        return std::string_view(p);
    const void* end = std::memchr(p, 0, static_cast<size_t>(size));
    return std::string_view(p,
                            end ? static_cast<size_t>(static_cast<const char*>(end) - p) : static_cast<size_t>(size));
}

std::u16string WideText(const void* data, int32_t size)
{
    auto* p = static_cast<const uint8_t*>(data);
    size_t limit = size >= 0 ? static_cast<size_t>(size) / 2 : SIZE_MAX;
    std::u16string text;
    for (size_t n = 0; n < limit; ++n) {
        char16_t unit = Load<char16_t>(p + 2 * n);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

// Texts that the collation finds equal although they differ (ignorable
// characters such as controls or a soft hyphen, another normalisation
// form; case-insensitively anything beyond letter case) are ordered by
// their code units, of the lower-cased texts when case is ignored.  So only
// identical texts, or texts that differ in letter case alone, are equal:
// a unique index never takes two different values for the same one, and
// the zero-filled end of a shortened index key set to 1 (by which storage
// tells whether a value reaches the cut) always compares unequal, although
// the collation ignores a U+0001.
TDIZCompareResult TieBreak(const std::u16string& left, const std::u16string& right, bool caseInsensitive)
{
    int order;
    if (caseInsensitive) {
        std::u16string a = left, b = right;
        TCharCaseBuffWRoutine lower = CharLowerBuffWRoutine ? CharLowerBuffWRoutine : DefaultCharLowerBuffW;
        lower(a.data(), static_cast<uint32_t>(a.size()));
        lower(b.data(), static_cast<uint32_t>(b.size()));
        order = a.compare(b);
    } else {
        order = left.compare(right);
    }
    return order < 0 ? cmprLower : order > 0 ? cmprGreater : cmprEqual;
}

TDIZCompareResult CompareNarrow(const Side& a, const Side& b, const TDIZCompareValuesArgs& args)
{
    const int order = CompareNarrowTexts(a.Data(), a.Size(), b.Data(), b.Size(), args.Length, args.CaseInsensitive);
    return order < 0 ? cmprLower : order > 0 ? cmprGreater : cmprEqual;
}

// The first units of a text, without the first half of a surrogate pair
// at the cut: a character is never cut in half.
void WidePrefix(std::u16string& text, size_t units)
{
    if (text.size() <= units)
        return;
    if (units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF && text[units] >= 0xDC00 &&
        text[units] <= 0xDFFF)
        --units;
    text.resize(units);
}

TDIZCompareResult CompareWide(const Side& a, const Side& b, const TDIZCompareValuesArgs& args)
{
    std::u16string left = WideText(a.Data(), a.Size());
    std::u16string right = WideText(b.Data(), b.Size());
    if (args.Length >= 0) {
        WidePrefix(left, static_cast<size_t>(args.Length));
        WidePrefix(right, static_cast<size_t>(args.Length));
    }
    TCompareStringWRoutine compare = CompareStringWRoutine ? CompareStringWRoutine : DefaultCompareStringW;
    uint32_t flags = CompareStringSort | (args.CaseInsensitive ? CompareIgnoreCase : 0);
    int answer = compare(LocaleUserDefault, flags, left.c_str(), static_cast<int32_t>(left.size()), right.c_str(),
                         static_cast<int32_t>(right.size()));
    switch (answer) {
    case CompareLessThan:
        return cmprLower;
    case CompareEqual:
        return left == right ? cmprEqual : TieBreak(left, right, args.CaseInsensitive);
    case CompareGreaterThan:
        return cmprGreater;
    case 0:
        throw EDIZException(ec::CompareWideUnicodeComparisonFailed,
                            "Unicode comparison is not supported: the wide-string collation failed");
    default:
        throw EDIZException(ec::CompareWideUnknownReturnCode, "Unknown return code: %d", {answer});
    }
}

template <typename T> TDIZCompareResult CompareFloat(T a, T b)
{
    if (std::isnan(a) || std::isnan(b))
        return cmprEqual;  // unordered values
    return Order(a, b);
}

TDIZCompareResult CompareIn(TDIZBaseFieldType type, const Side& a, const Side& b, const TDIZCompareValuesArgs& args)
{
    if (a.Data() == nullptr || b.Data() == nullptr)
        throw EDIZException(ec::CompareInValueNull, "Value is Null");
    const void* x = a.Data();
    const void* y = b.Data();
    switch (type) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
        return CompareNarrow(a, b, args);
    case bftWideChar:
    case bftWideVarchar:
        return CompareWide(a, b, args);
    case bftSignedInt8:
        return Order(Load<int8_t>(x), Load<int8_t>(y));
    case bftSignedInt16:
        return Order(Load<int16_t>(x), Load<int16_t>(y));
    case bftSignedInt32:
    case bftDate:
    case bftTime:
        return Order(Load<int32_t>(x), Load<int32_t>(y));
    case bftSignedInt64:
        return Order(Load<int64_t>(x), Load<int64_t>(y));
    case bftUnsignedInt8:
        return Order(Load<uint8_t>(x), Load<uint8_t>(y));
    case bftUnsignedInt16:
        return Order(Load<uint16_t>(x), Load<uint16_t>(y));
    case bftUnsignedInt32:
        return Order(Load<uint32_t>(x), Load<uint32_t>(y));
    case bftDateTime: {
        auto l = Load<TDIZDateTime>(x), r = Load<TDIZDateTime>(y);
        TDIZCompareResult byDate = Order(l.Date, r.Date);
        return byDate != cmprEqual ? byDate : Order(l.Time, r.Time);
    }
    case bftSingle:
        return CompareFloat(Load<float>(x), Load<float>(y));
    case bftDouble:
    case bftCurrency:
        return CompareFloat(Load<double>(x), Load<double>(y));
    case bftExtended: {
        long double l = 0, r = 0;
        std::memcpy(&l, x, 10);
        std::memcpy(&r, y, 10);
        return CompareFloat(l, r);
    }
    case bftLogical:
        return Order(Load<uint16_t>(x) != 0, Load<uint16_t>(y) != 0);
    default:
        throw EDIZException(ec::CompareInUnknownDataType, "Unknown DataType: '%s'",
                            {std::string(BaseFieldTypeToSQLName(type))});
    }
}

}  // namespace

namespace {

// The texts as they are compared: up to the terminator, and with length
// (>= 0) their first characters.
void ComparedTexts(const void* value1, int32_t size1, const void* value2, int32_t size2, int32_t length,
                   std::string_view& left, std::string_view& right)
{
    left = NarrowText(value1, size1);
    right = NarrowText(value2, size2);
    if (length >= 0) {
        // Never cut a character in half.
        left = left.substr(0, rtl::Utf8PrefixBytes(left, static_cast<size_t>(length)));
        right = right.substr(0, rtl::Utf8PrefixBytes(right, static_cast<size_t>(length)));
    }
}

}  // namespace

bool SameNarrowTexts(const void* value1, int32_t size1, const void* value2, int32_t size2, int32_t length)
{
    std::string_view left, right;
    ComparedTexts(value1, size1, value2, size2, length, left, right);
    return left == right;
}

int CompareNarrowTexts(const void* value1, int32_t size1, const void* value2, int32_t size2, int32_t length,
                       bool caseInsensitive)
{
    std::string_view left, right;
    ComparedTexts(value1, size1, value2, size2, length, left, right);
    // The same bytes are the same text to any collation.
    if (left == right)
        return 0;
    int order = caseInsensitive ? rtl::AnsiCompareText(left, right) : rtl::AnsiCompareStr(left, right);
    if (order == 0) {
        // Equal to the collation but not the same text: see TieBreak (byte
        // order of UTF-8 is code-point order).
        order = caseInsensitive ? rtl::CompareStr(rtl::AnsiLowerCase(left), rtl::AnsiLowerCase(right))
                                : rtl::CompareStr(left, right);
    }
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

TDIZCompareResult CompareValues(const TDIZCompareValuesArgs& args)
{
    if (args.IsNull1 || args.IsNull2)
        return args.IsNull1 && args.IsNull2 ? cmprBothNull : args.IsNull1 ? cmprLeftNull : cmprRightNull;
    const TDIZBaseFieldType t1 = args.DataType1, t2 = args.DataType2;
    if (t1 != t2 && IsIntegerCompareType(t1) && IsIntegerCompareType(t2)) {
        // Mixed widths and signedness compare by value: -1 is below 1 in
        // either order.
        if (args.Value1 == nullptr || args.Value2 == nullptr)
            throw EDIZException(ec::CompareInValueNull, "Value is Null");
        return Order(LoadIntegerValue(args.Value1, t1), LoadIntegerValue(args.Value2, t2));
    }
    TDIZBaseFieldType common = t1;
    if (t1 != t2 || t1 == bftClob || t1 == bftWideClob) {
        common = GetCompatibleBaseFieldType(t1, t2, true);
        if (common == bftUnknown)
            throw EDIZException(ec::CompareValuesCannotCompareIncompatible,
                                "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                                {std::string(BaseFieldTypeToSQLName(t1)), std::string(BaseFieldTypeToSQLName(t2))});
    }
    Side left(args.Value1, args.Size1, t1, common);
    Side right(args.Value2, args.Size2, t2, common);
    return CompareIn(common, left, right, args);
}

int CompareValuesSign(const TDIZCompareValuesArgs& args)
{
    switch (CompareValues(args)) {
    case cmprLower:
    case cmprLeftNull:
        return -1;
    case cmprGreater:
    case cmprRightNull:
        return 1;
    default:
        return 0;
    }
}

TDIZCompareResult NullsAsValues(TDIZCompareResult result)
{
    switch (result) {
    case cmprLeftNull:
        return cmprLower;
    case cmprRightNull:
        return cmprGreater;
    case cmprBothNull:
        return cmprEqual;
    default:
        return result;
    }
}

}  // namespace engine
