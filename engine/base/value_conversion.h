// Which storage type two values meet in, and the conversion of a raw value
// from one storage type to another.
#pragma once

#include "engine/base/engine_types.h"
#include "platform/rtl/format_settings.h"

#include <cstdint>

namespace engine {

// Day number that marks an absent date in a date or date-time value.
inline constexpr int32_t NullDateValue = INT32_MIN;

// The storage type in which an operation (forComparison false) or a
// comparison (true) on values of the two types is carried out; bftUnknown
// when they cannot meet.  The table is not symmetric.  In the comparison
// form a string type meeting a date or time type gives the date or time
// type, in either order.
TDIZBaseFieldType GetCompatibleBaseFieldType(TDIZBaseFieldType first, TDIZBaseFieldType second, bool forComparison);
// The same for column types, through their storage types: first or second
// when the common storage type is theirs, else the column type of it.
TDIZAdvancedFieldType GetCompatibleAdvancedFieldType(TDIZAdvancedFieldType first, TDIZAdvancedFieldType second,
                                                     bool forComparison);

// A new block of EngineMemoryManager holding the value at sourceData
// converted to destType, and its size; the caller frees it.  sourceSize is
// the data size, -1 when not given (terminated or fixed-size data; CLOB
// text then ends at its first zero).  String results are complete
// zero-terminated narrow (UTF-8) or wide (UTF-16) strings.
//
// Number and date texts follow the format settings (the process-wide ones
// unless given); float texts are always read with "." as the decimal
// separator.  Integer results are cut to the destination's width.
//   no conversion between the types   30052 "Cannot cast from '%s' to '%s'"
//   the conversion fails              30051 "Cannot cast from '%s' to '%s'"
void* ConvertValue(const void* sourceData, int32_t sourceSize, TDIZBaseFieldType sourceType, int32_t& destSize,
                   TDIZBaseFieldType destType);
void* ConvertValue(const void* sourceData, int32_t sourceSize, TDIZBaseFieldType sourceType, int32_t& destSize,
                   TDIZBaseFieldType destType, const rtl::TFormatSettings& settings);
void* ConvertToNewBuffer(const void* sourceData, int32_t sourceSize, TDIZBaseFieldType sourceType,
                         TDIZBaseFieldType destType);

}  // namespace engine
