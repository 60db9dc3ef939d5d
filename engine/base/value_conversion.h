// Conversion of a raw value from one storage type to another.
//
// Only the conversions between equal types are in place yet: any other
// pair raises 30052 "Cannot cast from '%s' to '%s'" until the conversion
// matrix arrives with the value comparison module.
#pragma once

#include "engine/base/engine_types.h"

#include <cstdint>

namespace engine {

// A new block of EngineMemoryManager holding the value at sourceData
// (sourceSize bytes, -1 when not given: the value is then terminated or of
// fixed size) converted to destType, and its size; the caller frees it.
// String results are complete zero-terminated narrow or wide strings.
void* ConvertValue(const void* sourceData, int32_t sourceSize, TDIZBaseFieldType sourceType, int32_t& destSize,
                   TDIZBaseFieldType destType);
void* ConvertToNewBuffer(const void* sourceData, int32_t sourceSize, TDIZBaseFieldType sourceType,
                         TDIZBaseFieldType destType);

}  // namespace engine
