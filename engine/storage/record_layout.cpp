/*
 * Moves single field values between a record buffer and a caller's buffer, in which some types are
 * wider than in the record: a Shortint travels as 16 bits, a Cardinal as 64 bits, and Single and
 * Extended as a double. Reading and writing both check their arguments, settle the null flag and
 * then switch on the field type, so a type's case in one must mirror its case in the other. The
 * extended conversions work on the bits directly and copy them in the machine's byte order.
 */
#include "engine/storage/record_layout.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/base/cursor.h"
#include "engine/base/errors.h"
#include "engine/storage/storage_support.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

// The wider format holds any finite double exactly. 1.0 has the exponent 1023, which becomes
// 16383, and a mantissa with only bit 63 set, the integer bit that a double leaves implied.
void DoubleToExtended(double value, uint8_t out[10])
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    const bool negative = bits >> 63;
    const int32_t exponent = int32_t((bits >> 52) & 0x7FF);
    uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    uint64_t mantissa = 0;
    int32_t e = 0;
    // Zero keeps a zero mantissa; the sign is added at the end, so -0.0 stays negative.
    if (exponent == 0 && fraction == 0) {
        e = 0;
    } else if (exponent == 0x7FF) {
        e = 0x7FFF;
        mantissa = (uint64_t(1) << 63) | (fraction << 11);
    } else if (exponent == 0) {
        // Subnormal double: normal in the wider exponent range.
        int32_t shift = 0;
        // Ends because a zero fraction was handled above. The leading one moves up to bit 52 and
        // then to bit 63, so it serves as the integer bit; for the fraction 1 that takes 52 shifts
        // and e becomes 15309, which is 16383 - 1074.
        while (!(fraction & (uint64_t(1) << 52))) {
            fraction <<= 1;
            ++shift;
        }
        e = 1 - 1023 - shift + 16383;
        mantissa = fraction << 11;
    } else {
        e = exponent - 1023 + 16383;
        mantissa = (uint64_t(1) << 63) | (fraction << 11);
    }
    std::memcpy(out, &mantissa, 8);
    uint16_t se = uint16_t(e | (negative ? 0x8000 : 0));
    std::memcpy(out + 8, &se, 2);
}

double ExtendedToDouble(const uint8_t in[10])
{
    uint64_t mantissa;
    uint16_t se;
    std::memcpy(&mantissa, in, 8);
    std::memcpy(&se, in + 8, 2);
    const bool negative = se & 0x8000;
    const int32_t e = se & 0x7FFF;
    double result;
    // With the highest exponent, shifting out the integer bit tells infinity (nothing left) from
    // NaN. Otherwise the mantissa is an integer scaled by 2^63, which the extra 63 takes back: 1.0
    // is 2^63 x 2^-63.
    if (e == 0 && mantissa == 0)
        result = 0.0;
    else if (e == 0x7FFF)
        result = (mantissa << 1) ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else
        result = std::ldexp(double(mantissa), e - 16383 - 63);  // rounds to nearest
    return negative ? -result : result;
}

bool ReadFieldFromRecordBuffer(int32_t fieldNo, const TDIZFieldDefs& fieldDefs, void* buffer,
                               const uint8_t* recordBuffer)
{
    // Number and buffer are checked before anything is read from the record.
    if (fieldNo < 0 || fieldNo >= fieldDefs.Count())
        RaiseDIZ(ec::ReadFieldFromRecordBufferInvalidFieldNumber,
                 "Invalid field number - FieldNo = %d, FieldCount = %d",
                 {int64_t(fieldNo), int64_t(fieldDefs.Count())});
    if (!recordBuffer)
        RaiseDIZ(ec::ReadFieldFromRecordBufferNilPointer, NilPointerMessage);
    if (IsRecordFieldNull(recordBuffer, fieldNo))
        return false;
    // Without a buffer the call only tests whether the field is null.
    if (!buffer)
        return true;
    const TDIZFieldDef* def = fieldDefs.GetFieldDef(fieldNo);
    const uint8_t* src = recordBuffer + def->MemoryOffset();
    using enum TDIZAdvancedFieldType;
    try {
        switch (def->AdvancedFieldType()) {
        case aftBlob:
        case aftGraphic:
        case aftMemo:
        case aftFormattedMemo:
        case aftWideMemo:
            // True says here only that the field is not null; nothing is written to the buffer.
            return true;
        // Sign-extended, so -1 stays -1; the caller's buffer must have room for two bytes, not
        // one.
        case aftShortint: {
            int8_t v;
            std::memcpy(&v, src, 1);
            int16_t w = v;
            std::memcpy(buffer, &w, 2);
            return true;
        }
        case aftCardinal: {
            uint32_t v;
            std::memcpy(&v, src, 4);
            uint64_t w = v;
            std::memcpy(buffer, &w, 8);
            return true;
        }
        case aftSingle: {
            float v;
            std::memcpy(&v, src, 4);
            double w = v;
            std::memcpy(buffer, &w, 8);
            return true;
        }
        case aftExtended: {
            double w = ExtendedToDouble(src);
            std::memcpy(buffer, &w, 8);
            return true;
        }
        default:
            std::memcpy(buffer, src, size_t(def->MemoryDataSize()));
            return true;
        }
    } catch (const EDIZException&) {
        // Engine errors keep their own code instead of being turned into the general field error
        // below.
        throw;
    } catch (...) {  // translated: any other failure reading a field is the field error
        RaiseDIZ(ec::ReadFieldFromRecordBufferErrorGettingField,
                 "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
                 {int64_t(fieldNo), int64_t(def->MemoryOffset()), int64_t(def->MemoryDataSize())});
    }
}

void WriteFieldToRecordBuffer(int32_t fieldNo, const TDIZFieldDefs& fieldDefs, const void* buffer,
                              uint8_t* recordBuffer)
{
    if (fieldNo < 0 || fieldNo >= fieldDefs.Count())
        RaiseDIZ(ec::WriteFieldToRecordBufferInvalidFieldNumber, "Invalid field number - FieldNo = %d, FieldCount = %d",
                 {int64_t(fieldNo), int64_t(fieldDefs.Count())});
    if (!recordBuffer)
        RaiseDIZ(ec::ReadFieldFromRecordBufferNilPointer, NilPointerMessage);
    const TDIZFieldDef* def = fieldDefs.GetFieldDef(fieldNo);
    using enum TDIZAdvancedFieldType;
    const auto type = def->AdvancedFieldType();
    bool isNull = buffer == nullptr;
    // The second byte counts only for wide text: U+0100 is stored as the bytes 0 and 1, so its
    // zero first byte alone does not make it empty.
    if (const uint8_t emptyWidth = EmptyTextNullWidth(type); !isNull && emptyWidth > 0) {
        const auto* first = static_cast<const uint8_t*>(buffer);
        isNull = first[0] == 0 && (emptyWidth == 1 || first[1] == 0);
    }
    if (isNull) {
        // Only the flag changes; the field's old bytes stay in the record, so they mean nothing
        // while the flag is set.
        SetRecordFieldNull(recordBuffer, fieldNo, true);
        return;
    }
    uint8_t* dst = recordBuffer + def->MemoryOffset();
    switch (type) {
    case aftShortint: {
        int16_t w;
        std::memcpy(&w, buffer, 2);
        int8_t v = int8_t(w);
        std::memcpy(dst, &v, 1);
        break;
    }
    case aftCardinal: {
        uint64_t w;
        std::memcpy(&w, buffer, 8);
        uint32_t v = uint32_t(w);
        std::memcpy(dst, &v, 4);
        break;
    }
    case aftSingle: {
        double w;
        std::memcpy(&w, buffer, 8);
        // Beyond the single range the value becomes infinite, never undefined.
        float v = std::isfinite(w) && std::fabs(w) > double(std::numeric_limits<float>::max())
                      ? std::copysign(std::numeric_limits<float>::infinity(), float(w > 0 ? 1 : -1))
                      : float(w);
        std::memcpy(dst, &v, 4);
        break;
    }
    case aftExtended: {
        double w;
        std::memcpy(&w, buffer, 8);
        DoubleToExtended(w, dst);
        break;
    }
    // BLOB types land here too: writing copies their MemoryDataSize bytes as given, although
    // reading hands none back.
    default:
        std::memcpy(dst, buffer, size_t(def->MemoryDataSize()));
        break;
    }
    // Cleared after the value is stored, so a field that was null becomes readable only with its
    // new bytes.
    SetRecordFieldNull(recordBuffer, fieldNo, false);
}

void RegisterRecordFieldRoutines()
{
    SetRecordFieldRoutines({ReadFieldFromRecordBuffer, WriteFieldToRecordBuffer});
}

}  // namespace engine
