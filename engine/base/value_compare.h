// Comparison of two raw values, in the three-valued form the SQL engine
// uses and in the signed form of the B-tree key order (nulls first, two
// nulls equal).
#pragma once

#include "engine/base/data_types.h"
#include "engine/base/engine_types.h"

#include <cstdint>
#include <cstring>

namespace engine {

// The arguments by name, so that the two sides cannot be swapped.
struct TDIZCompareValuesArgs {
    const void* Value1 = nullptr;
    const void* Value2 = nullptr;
    TDIZBaseFieldType DataType1 = TDIZBaseFieldType::bftUnknown;
    TDIZBaseFieldType DataType2 = TDIZBaseFieldType::bftUnknown;
    bool IsNull1 = false;
    bool IsNull2 = false;
    // Characters of strings taking part (a shorter text takes part in
    // full); -1 compares whole texts.
    int32_t Length = -1;
    bool CaseInsensitive = false;
    uint32_t Locale = LocaleUserDefault;
    // Data sizes where known, -1 otherwise; CLOB text carries no
    // terminator, so its size bounds it.
    int32_t Size1 = -1;
    int32_t Size2 = -1;
};

// The integer types, which CompareValues compares by value whatever their
// widths and signedness.
inline bool IsIntegerCompareType(TDIZBaseFieldType t)
{
    return t >= TDIZBaseFieldType::bftSignedInt8 && t <= TDIZBaseFieldType::bftUnsignedInt32;
}
// The value range of an integer type; false for any other type.
inline bool IntegerRange(TDIZBaseFieldType type, int64_t& lo, int64_t& hi, bool& isSigned)
{
    using enum TDIZBaseFieldType;
    isSigned = true;
    switch (type) {
    case bftSignedInt8:
        lo = INT8_MIN;
        hi = INT8_MAX;
        return true;
    case bftSignedInt16:
        lo = INT16_MIN;
        hi = INT16_MAX;
        return true;
    case bftSignedInt32:
        lo = INT32_MIN;
        hi = INT32_MAX;
        return true;
    case bftSignedInt64:
        lo = INT64_MIN;
        hi = INT64_MAX;
        return true;
    case bftUnsignedInt8:
        lo = 0;
        hi = UINT8_MAX;
        isSigned = false;
        return true;
    case bftUnsignedInt16:
        lo = 0;
        hi = UINT16_MAX;
        isSigned = false;
        return true;
    case bftUnsignedInt32:
        lo = 0;
        hi = UINT32_MAX;
        isSigned = false;
        return true;
    default:
        return false;
    }
}
// A value of one of those types, widened to 64 bits.
inline int64_t LoadIntegerValue(const void* p, TDIZBaseFieldType t)
{
    auto load = [p]<typename T>(T v) {
        std::memcpy(&v, p, sizeof v);
        return int64_t(v);
    };
    switch (t) {
    case TDIZBaseFieldType::bftSignedInt8:
        return load(int8_t());
    case TDIZBaseFieldType::bftSignedInt16:
        return load(int16_t());
    case TDIZBaseFieldType::bftSignedInt32:
        return load(int32_t());
    case TDIZBaseFieldType::bftSignedInt64:
        return load(int64_t());
    case TDIZBaseFieldType::bftUnsignedInt8:
        return load(uint8_t());
    case TDIZBaseFieldType::bftUnsignedInt16:
        return load(uint16_t());
    default:
        return load(uint32_t());
    }
}

// Nulls: cmprBothNull, cmprLeftNull, cmprRightNull.  Values of equal types
// compare in that type; others meet in the comparison form of the
// compatibility table (none: 30044 "Cannot compare Incompatible DataTypes:
// '%s' and '%s'"), except that two integers always compare by their
// values, whatever their signedness.  Narrow strings and bytes collate with
// the runtime's collation, wide strings through CompareStringWRoutine
// (failure: 30046); texts the collation finds equal although they differ
// (ignorable characters, another normalisation form, case-insensitively
// anything but letter case) are then ordered by their code units, so that
// distinct keys never meet as equal; numbers by value (a NaN equals everything), logical
// false before true, date-times by date then time.  A side without data
// raises 30140 "Value is Null"; a type that cannot be compared 30047.
TDIZCompareResult CompareValues(const TDIZCompareValuesArgs& args);
// Two narrow texts (strings or bytes, neither null) as CompareValues
// orders them: -1, 0 or 1.
int CompareNarrowTexts(const void* value1, int32_t size1, const void* value2, int32_t size2, int32_t length,
                       bool caseInsensitive);
// Whether CompareNarrowTexts finds two texts equal with letter case
// counting: only the same bytes are (the collation's ties are broken by
// them), so no collation is asked.
bool SameNarrowTexts(const void* value1, int32_t size1, const void* value2, int32_t size2, int32_t length);
// -1 for cmprLower and cmprLeftNull, 1 for cmprGreater and cmprRightNull,
// 0 for cmprEqual and cmprBothNull.
int CompareValuesSign(const TDIZCompareValuesArgs& args);
// A result of CompareValues in two-valued logic: a null is below every
// value and equal to another null.
TDIZCompareResult NullsAsValues(TDIZCompareResult result);

}  // namespace engine
