// The engine's typed value: one value of any storage type, or null, held in
// a block of EngineMemoryManager or borrowed from someone else's buffer (a
// record buffer, another value).  Default values, check limits, SQL
// parameters, expression results and field values travel as typed values.
//
// Data layout by type, the same as in a record buffer: narrow strings hold
// UTF-8 bytes and one terminating zero byte (DataSize = length + 1), wide
// strings UTF-16 units and a terminating zero unit (DataSize = (length + 1)
// * 2); Clob and WideClob hold the text without a terminator, Blob raw
// bytes; numbers, dates and times their little-endian form (date = day
// number, time = milliseconds, date-time = date then time, logical = 16-bit
// word with -1 for true, currency = 8-byte double, extended = 10 bytes).
//
// Stream form: type (1 byte), null flag (1 byte: 0 = data follows, 255 =
// null; any non-zero byte reads as null), then for a non-null value its
// size (int32) and data.  Codes: write 10179 .. 10182, read 10183 .. 10186.
#pragma once

#include "engine/base/engine_types.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"
#include "platform/rtl/variant.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class TDIZVariant {
public:
    // A null value of the type, without data.
    explicit TDIZVariant(TDIZBaseFieldType dataType = TDIZBaseFieldType::bftUnknown);
    ~TDIZVariant();
    TDIZVariant(const TDIZVariant&) = delete;
    TDIZVariant& operator=(const TDIZVariant&) = delete;

    TDIZBaseFieldType DataType() const { return FDataType; }
    // On a null value only the type changes (a held buffer is released); a
    // value with data is cast, and becomes a null of the new type when the
    // cast fails.
    void SetDataType(TDIZBaseFieldType dataType);
    int32_t DataSize() const { return FDataSize; }
    const uint8_t* pData() const { return FPData; }
    bool IsDataLinked() const { return FIsDataLinked; }
    // Null when the flag is set or no data is held.
    bool IsNull() const { return FIsNull || FPData == nullptr; }

    // Releases an own buffer (never a borrowed one); null of the type.
    void Clear(TDIZBaseFieldType dataType = TDIZBaseFieldType::bftUnknown);
    // Sets the null flag only: type, size and buffer stay (a later typed
    // write of the same non-string type reuses the buffer).
    void SetNull();
    // Takes the source's type, size, null flag and data: a copy of the data
    // with copyData, else a reference to it (valid while the source stays
    // unchanged).
    void Assign(const TDIZVariant& source, bool copyData);
    // Holds size bytes of buffer as a non-null value of the type: copied with
    // copyData, borrowed otherwise.  No terminator is added.
    void SetData(const void* buffer, int32_t size, TDIZBaseFieldType dataType, bool copyData);
    // Copies the data to buffer; false (nothing copied) for a null value or
    // a string of one byte or less.  maxSize -1: no limit; a smaller limit
    // than the data raises 20056 "Buffer size exceeded".
    bool CopyDataToAddress(void* buffer, int32_t maxSize) const;
    // Characters of a non-null string value; -1 otherwise.
    int32_t StrLen() const;

    bool IsNumericDataType() const;
    bool IsStringDataType() const;
    bool IsWideStringDataType() const;
    bool IsBlobDataType() const;
    bool IsDateTimeDataType() const;

    // A wide string whose text survives the trip to narrow (UTF-8) text and
    // back becomes a narrow string; any other value stays as it is.
    void TryToReduceWideStringToAnsiString();

    // Converts the value in place; a null value becomes a null of the new
    // type.  A failure leaves the value unchanged and passes on.
    void Cast(TDIZBaseFieldType newDataType);

    // This value (left) against value (right), as CompareValues does it;
    // with partialKey strings take part over the right value's length.
    // Without trueFalseNullLogic the null results become cmprLower,
    // cmprGreater and cmprEqual (a null is below every value).
    TDIZCompareResult Compare(const TDIZVariant& value, bool trueFalseNullLogic, bool caseInsensitive,
                              bool partialKey) const;

    // Arithmetic in place: this value is the left operand and takes the
    // result in the common type of the operation form (Add on strings
    // concatenates).  Integer results wrap in the width of the common type;
    // a date-time result keeps its time within the day.  Nulls: text + null
    // is the text, a null text + x is x, otherwise a null operand makes the
    // result null.  An operation the type has not raises 30124 .. 30127
    // "Not numeric argument in numeric operator '%s'"; every failure of a
    // division that is no engine error (a zero divisor, the smallest integer
    // divided by -1, an invalid float result) raises 30128 "Division error:
    // %s".  A float sum, difference or product beyond the type's range
    // raises EOverflow "Floating point overflow".
    void Add(const TDIZVariant& value);
    void Sub(const TDIZVariant& value);
    void Mul(const TDIZVariant& value);
    void Division(const TDIZVariant& value);
    // Unary minus (NOT for a logical value).  Negating the smallest 32- or
    // 64-bit value raises EIntOverflow; the 8- and 16-bit ones wrap; an
    // unsigned value takes the negation's low bits.  Strings, times,
    // date-times and BLOBs raise 30123 "Cannot invert value with not numeric
    // type '%s'".
    void InvertValue();

    void SaveToStream(rtl::TStream& stream) const;
    // The stored type, size and data are checked before anything is
    // allocated: an unknown type raises 10183, a size larger than the rest
    // of the stream 10186, a size below 1 the memory manager's 30286.
    void LoadFromStream(rtl::TStream& stream);

    // Typed access.  A write stores the value in the value's own type (a
    // fresh value takes the accessor's type); an empty string is stored as
    // null.  A read of a null value raises 30016 "Value is Null", except
    // that strings read as empty.
    int8_t AsShortint() const;
    void SetAsShortint(int8_t value);
    int16_t AsSmallint() const;
    void SetAsSmallint(int16_t value);
    int32_t AsInteger() const;
    void SetAsInteger(int32_t value);
    int64_t AsInt64() const;
    void SetAsInt64(int64_t value);
    uint8_t AsByte() const;
    void SetAsByte(uint8_t value);
    uint16_t AsWord() const;
    void SetAsWord(uint16_t value);
    uint32_t AsCardinal() const;
    void SetAsCardinal(uint32_t value);
    uint32_t AsLongWord() const { return AsCardinal(); }
    void SetAsLongWord(uint32_t value) { SetAsCardinal(value); }
    float AsSingle() const;
    void SetAsSingle(float value);
    double AsDouble() const;
    void SetAsDouble(double value);
    long double AsExtended() const;
    void SetAsExtended(long double value);
    std::string AsAnsiString() const;
    void SetAsAnsiString(std::string_view value);
    std::u16string AsWideString() const;
    void SetAsWideString(std::u16string_view value);
    int32_t AsDIZDate() const;
    void SetAsDIZDate(int32_t value);
    int32_t AsDIZTime() const;
    void SetAsDIZTime(int32_t value);
    TDIZDateTime AsDIZDateTime() const;
    void SetAsDIZDateTime(const TDIZDateTime& value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    bool AsLogical() const { return AsBoolean(); }
    void SetAsLogical(bool value) { SetAsBoolean(value); }
    double AsCurrency() const;
    void SetAsCurrency(double value);
    rtl::TDateTime AsTDate() const;
    void SetAsTDate(rtl::TDateTime value);
    rtl::TDateTime AsTTime() const;
    void SetAsTTime(rtl::TDateTime value);
    rtl::TDateTime AsTDateTime() const;
    void SetAsTDateTime(rtl::TDateTime value);

    // The runtime's Variant.  Reading gives Null for a null value, else the
    // variant of the value's type (floats and currency as double, dates and
    // times as date); Clob, WideClob, Bytes, VarBytes, BFile and untyped
    // values raise 30114 "Unsupported Variant Type %s".  Writing stores by
    // the variant's type (Empty and Null set the null flag); arrays and the
    // types without an engine form raise 30113.
    rtl::Variant AsVariant() const;
    void SetAsVariant(const rtl::Variant& value);

    // The four operations of the arithmetic in place, in the order of their
    // error codes (30124 + operation).
    enum class TArithmetic { Add, Sub, Mul, Div };

private:
    void Arithmetic(const TDIZVariant& value, TArithmetic op);
    void ArithmeticInCommonType(const TDIZVariant& value, TArithmetic op);

    // value points at a value in record layout (strings terminated).
    void SetTypedValue(const void* value, TDIZBaseFieldType dataType);
    // dest receives GetDataTypeValueSize(dataType, 0) bytes.
    void GetTypedValue(void* dest, TDIZBaseFieldType dataType) const;
    void ReleaseData();

    // A block for the value's bytes: the inline one where they fit, so
    // that a number or a date read value after value allocates nothing.
    uint8_t* OwnBlock(int32_t size);
    static constexpr int32_t kInlineSize = 8;

    TDIZBaseFieldType FDataType;
    int32_t FDataSize = 0;
    uint8_t* FPData = nullptr;
    bool FIsDataLinked = false;
    bool FIsNull = true;
    alignas(8) uint8_t FInline[kInlineSize] = {};
};

}  // namespace engine
