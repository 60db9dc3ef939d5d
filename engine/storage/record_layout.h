// The record layout of the dataset's field format: how one field is read
// from and written into a record buffer in memory (null flags first, then
// each field at its memory offset), and the 80-bit extended form of
// floating-point fields.
#pragma once

#include <cstdint>

#include "engine/base/metadata.h"

namespace engine {

// The field routines of record buffers in the dataset's field format
// (number of the field in fieldDefs).  Read answers false for a null field
// and raises for a bad field number (10000) or a missing record buffer
// (10003) before it looks at the record; write raises 10004 / 10003.
bool ReadFieldFromRecordBuffer(int32_t fieldNo, const TDIZFieldDefs& fieldDefs, void* buffer,
                               const uint8_t* recordBuffer);
void WriteFieldToRecordBuffer(int32_t fieldNo, const TDIZFieldDefs& fieldDefs, const void* buffer,
                              uint8_t* recordBuffer);
// Whether a field of this type reads as its memory bytes copied as they
// stand (no conversion, no BLOB reference): the field's MemoryDataSize
// bytes at its MemoryOffset, unless its null flag is set.
constexpr bool ReadsAsCopy(TDIZAdvancedFieldType type)
{
    using enum TDIZAdvancedFieldType;
    switch (type) {
    case aftBlob:
    case aftGraphic:
    case aftMemo:
    case aftFormattedMemo:
    case aftWideMemo:
    case aftShortint:
    case aftCardinal:
    case aftSingle:
    case aftExtended:
        return false;
    default:
        return true;
    }
}
// A text of this type is written as null when it is empty; how many of a
// value's first bytes tell that: 1 (a zero first byte), 2 (a zero first
// UTF-16 unit), or 0 for a type whose value never makes it null.
constexpr uint8_t EmptyTextNullWidth(TDIZAdvancedFieldType type)
{
    using enum TDIZAdvancedFieldType;
    switch (type) {
    case aftChar:
    case aftString:
    case aftGuid:
        return 1;
    case aftWideChar:
    case aftWideString:
        return 2;
    default:
        return 0;
    }
}
// Makes them the record field routines of TDIZCursor (engine start-up).
void RegisterRecordFieldRoutines();

// The 80-bit extended format (little-endian: 64-bit mantissa with its
// integer bit, then sign and 15-bit exponent).
void DoubleToExtended(double value, uint8_t out[10]);
double ExtendedToDouble(const uint8_t in[10]);

}  // namespace engine
