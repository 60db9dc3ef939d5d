/*
 * Implements a single typed value that is either null or a run of bytes in the layout of its data
 * type. The bytes sit in a small buffer inside the object, in a block from the engine's memory
 * manager, or in memory of somebody else that is only linked. The typed setters meet in
 * SetTypedValue, which converts to the type the value already has, and the typed getters go
 * through GetTypedValue, which converts a temporary copy when the types differ. Data pointer,
 * size, null flag and linked flag describe one state and must change together; releasing goes
 * through ReleaseData, which works out from them whether there is a block to free. Setting to null
 * keeps the block for the next value, while clearing gives it up.
 */
#include "engine/base/typed_value.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/stream_items.h"
#include "engine/base/value_compare.h"
#include "engine/base/value_conversion.h"
#include "platform/rtl/strings.h"

#include <cstring>

namespace engine {

using enum TDIZBaseFieldType;

namespace {

// Clob is left out on purpose of the callers: its data carries no terminating zero, as the Clob
// branch of Cast shows, so it must not be measured or checked like a Char or Varchar.
bool IsNarrow(TDIZBaseFieldType t)
{
    return t == bftChar || t == bftVarchar;
}

// Length in bytes of a narrow text, bounded by its buffer.
size_t NarrowLength(const uint8_t* data, int32_t size)
{
    size_t n = 0;
    // The bound is tested before the byte is read, so a text that fills its buffer without a zero
    // ends at the size. A buffer of 10 bytes holding "ab" and zeros gives 2.
    while (n < static_cast<size_t>(size) && data[n] != 0)
        ++n;
    return n;
}

// Length in units of a wide text, bounded by its buffer.
size_t WideLength(const uint8_t* data, int32_t size)
{
    size_t n = 0;
    // Halving the size drops an odd last byte: 7 bytes are searched as 3 units. Each unit is
    // copied out because the buffer need not be aligned for char16_t.
    for (; n < static_cast<size_t>(size) / 2; ++n) {
        char16_t unit;
        std::memcpy(&unit, data + 2 * n, sizeof unit);
        if (unit == 0)
            break;
    }
    return n;
}

// Copies by bytes, so the source needs no alignment. With zero units the data pointer is not
// touched and may be null.
std::u16string WideText(const uint8_t* data, size_t units)
{
    std::u16string text(units, u'\0');
    if (units > 0)
        std::memcpy(text.data(), data, units * 2);
    return text;
}

// A block holding the value converted to the type, freed on leaving.
class ConvertedBlock {
public:
    // ConvertValue returns a block that this object then owns, and reports its length through
    // FSize. If it raises, the object was never built and the destructor does not run.
    ConvertedBlock(const uint8_t* data, int32_t size, TDIZBaseFieldType from, TDIZBaseFieldType to)
        : FBlock(static_cast<uint8_t*>(ConvertValue(data, size, from, FSize, to)))
    {
    }
    ~ConvertedBlock()
    {
        if (FBlock != nullptr)
            EngineMemoryManager->FreeMem(FBlock);
    }
    // A copy would hold the same block and free it a second time.
    ConvertedBlock(const ConvertedBlock&) = delete;
    ConvertedBlock& operator=(const ConvertedBlock&) = delete;
    const uint8_t* Data() const { return FBlock; }
    int32_t Size() const { return FSize; }

private:
    // Must stay declared before FBlock. Members are initialised in this order, so FSize is set to
    // 0 first and then filled by the ConvertValue call that initialises FBlock; the other way
    // round, the 0 would overwrite the converted size.
    int32_t FSize = 0;
    uint8_t* FBlock;
};

// The size a stored value of the type must have; -1 when any size will do
// (strings, BLOBs, bytes).
int32_t FixedValueSize(TDIZBaseFieldType t)
{
    // A type not listed here is taken to have one fixed size, and LoadFromStream rejects values of
    // another size. A new type of variable length therefore has to join the list.
    switch (t) {
    case bftChar:
    case bftWideChar:
    case bftVarchar:
    case bftWideVarchar:
    case bftBlob:
    case bftClob:
    case bftWideClob:
    case bftBytes:
    case bftVarBytes:
    case bftBFile:
    case bftUnknown:
        return -1;
    default:
        return GetDataTypeValueSize(t, 0);
    }
}

// Whether data read from a stream keeps the layout of its type: strings
// end with their terminator (a wide string in whole UTF-16 units).
bool IsWellFormed(TDIZBaseFieldType t, const uint8_t* data, int32_t size)
{
    // Looks at the last byte, so the size must be at least 1. The wide check below tests for an
    // even size first; an even size from 1 up is at least 2, which makes both final bytes
    // readable.
    if (IsNarrow(t))
        return data[size - 1] == 0;
    if (IsWideStringBaseFieldType(t))
        return size % 2 == 0 && data[size - 1] == 0 && data[size - 2] == 0;
    return true;
}

}  // namespace

TDIZVariant::TDIZVariant(TDIZBaseFieldType dataType) : FDataType(dataType) {}

TDIZVariant::~TDIZVariant()
{
    try {
        ReleaseData();
    } catch (...) {  // swallowed: a destructor must not raise; the block is released by now
    }
}

// Leaves a null without data but keeps FDataType; Clear is the variant that changes the type as
// well.
void TDIZVariant::ReleaseData()
{
    uint8_t* data = FPData;
    bool linked = FIsDataLinked;
    // The fields are reset before the block is freed, because freeing may raise. Even then the
    // value is a consistent null and no longer points to the block, which is what the destructor
    // counts on.
    FPData = nullptr;
    FDataSize = 0;
    FIsDataLinked = false;
    FIsNull = true;
    // Only a block from the memory manager is freed here. Linked data belongs to someone else, and
    // FInline is part of the object.
    if (data != nullptr && !linked && data != FInline)
        EngineMemoryManager->FreeAndNillMem(data);
}

// Gives room for the bytes but does not touch FPData or FDataSize; the caller sets them. Since
// small sizes all share FInline, the old value must be released or no longer needed before the
// call.
uint8_t* TDIZVariant::OwnBlock(int32_t size)
{
    if (size >= 0 && size <= kInlineSize)
        return FInline;
    return static_cast<uint8_t*>(EngineMemoryManager->GetMem(size));
}

void TDIZVariant::Clear(TDIZBaseFieldType dataType)
{
    ReleaseData();
    FDataType = dataType;
}

void TDIZVariant::SetNull()
{
    // Only the flag changes. Type, block and size stay, so a following value of the same size can
    // be written in place without a new allocation.
    FIsNull = true;
}

void TDIZVariant::SetDataType(TDIZBaseFieldType dataType)
{
    if (IsNull()) {
        // A null can still hold a block sized for its old type. Relabelling a 2-byte Smallint
        // block as Integer would let the in-place path of SetTypedValue write only 2 of the 4
        // bytes, so the block is released with the old type.
        if (FPData != nullptr)
            Clear(dataType);
        else
            FDataType = dataType;
        return;
    }
    try {
        // Cast converts before it releases anything, so when it raises the old value is still
        // held, and the handler below turns it into a null.
        Cast(dataType);
    } catch (...) {  // swallowed: a value the new type cannot hold becomes a null of that type
        Clear(dataType);
    }
}

void TDIZVariant::Assign(const TDIZVariant& source, bool copyData)
{
    if (&source == this)
        return;
    // A value of the same size goes into the block this one owns already
    // (a parameter or a column read row after row keeps its block).
    if (copyData && !source.IsNull() && FPData != nullptr && !FIsDataLinked && FDataSize == source.FDataSize) {
        // The source may be linked to this value's own block, in which case both pointers are
        // equal. memmove allows that, memcpy does not.
        std::memmove(FPData, source.FPData, static_cast<size_t>(source.FDataSize));
        FDataType = source.FDataType;
        FIsNull = false;
        return;
    }
    Clear(bftUnknown);
    FDataType = source.FDataType;
    FDataSize = source.FDataSize;
    FIsNull = source.FIsNull;
    FIsDataLinked = !copyData;
    if (source.IsNull()) {
        // A null source gives no data, even when it still holds a buffer.
        FIsNull = true;
        // No pointer was taken over, so the value must not count as linked, whatever copyData
        // says.
        FIsDataLinked = false;
        return;
    }
    if (!copyData) {
        // A link shares the source's bytes, which may lie inside the source object itself. The
        // source has to outlive this value and keep its block for as long as the link is used.
        FPData = source.FPData;
        return;
    }
    FPData = OwnBlock(source.FDataSize);
    std::memcpy(FPData, source.FPData, static_cast<size_t>(source.FDataSize));
}

void TDIZVariant::SetData(const void* buffer, int32_t size, TDIZBaseFieldType dataType, bool copyData)
{
    // Without a copy the caller's buffer is only pointed to and must stay valid while this value
    // uses it. The const is cast away just to fit FPData: the setters here check FIsDataLinked and
    // do not write through a linked pointer.
    if (!copyData) {
        Clear(bftUnknown);
        FPData = static_cast<uint8_t*>(const_cast<void*>(buffer));
    } else {
        // An own block of exactly the right size is reused, also when the value is null at the
        // moment. Otherwise the old block is released before the copy, so the buffer must not
        // point into it in that case.
        if (FPData == nullptr || FIsDataLinked || FDataSize != size) {
            Clear(bftUnknown);
            FPData = OwnBlock(size);
        }
        std::memcpy(FPData, buffer, static_cast<size_t>(size));
    }
    FDataType = dataType;
    FDataSize = size;
    FIsNull = false;
    FIsDataLinked = !copyData;
}

bool TDIZVariant::CopyDataToAddress(void* buffer, int32_t maxSize) const
{
    if (IsNull())
        return false;
    // A maxSize of -1 switches the check off, and the caller then vouches for room for FDataSize
    // bytes.
    if (maxSize != -1 && maxSize < FDataSize)
        throw EDIZException(ec::CopyDataToAddressBufferSizeExceeded, "Buffer size exceeded");
    // A text of one byte is just its terminator. It is reported like a null: false is returned and
    // the buffer stays as it was.
    if (IsStringBaseFieldType(FDataType) && FDataSize <= 1)
        return false;
    std::memcpy(buffer, FPData, static_cast<size_t>(FDataSize));
    return true;
}

// Counts from the stored size without looking for a zero: "abc" is 4 bytes as Varchar and 8 as
// WideVarchar, and both give 3. Nulls and types that are not text give -1, which Compare passes on
// as "no length limit".
int32_t TDIZVariant::StrLen() const
{
    if (IsNull())
        return -1;
    if (IsNarrow(FDataType))
        return FDataSize - 1;
    if (IsWideStringBaseFieldType(FDataType))
        return FDataSize / 2 - 1;
    return -1;
}

bool TDIZVariant::IsNumericDataType() const
{
    return IsNumericBaseFieldType(FDataType);
}
bool TDIZVariant::IsStringDataType() const
{
    return IsStringBaseFieldType(FDataType);
}
bool TDIZVariant::IsWideStringDataType() const
{
    return IsWideStringBaseFieldType(FDataType);
}
bool TDIZVariant::IsBlobDataType() const
{
    return IsBlobBaseFieldType(FDataType);
}
bool TDIZVariant::IsDateTimeDataType() const
{
    return IsDateTimeBaseFieldType(FDataType);
}

void TDIZVariant::TryToReduceWideStringToAnsiString()
{
    if (!IsWideStringDataType() || IsNull())
        return;
    // The text is converted to UTF-8 and back, and the type changes only if nothing was lost on
    // the way.
    std::u16string wide = AsWideString();
    std::string narrow = rtl::Utf16ToUtf8(wide);
    if (rtl::Utf8ToUtf16(narrow) != wide)
        return;  // a lone surrogate has no narrow form
    // The type has to be forgotten first. With the wide type still set, SetTypedValue would
    // convert the narrow text straight back to it. An empty text ends up as a null Varchar, since
    // SetTypedValue stores no data for it.
    Clear(bftUnknown);
    SetAsAnsiString(narrow);
}

// Changes the type and keeps the value where a conversion exists. A null just takes the new type,
// and a failed conversion raises with the old value still in place.
void TDIZVariant::Cast(TDIZBaseFieldType newDataType)
{
    if (newDataType == FDataType)
        return;
    if (IsNull()) {
        Clear(newDataType);
        return;
    }
    if (FDataType == bftClob && newDataType == bftVarchar) {
        // The text is kept and gets its terminating zero byte.
        int32_t size = FDataSize;
        // Only a block from the memory manager can be resized, so linked or inline bytes are first
        // copied to a new one. A Clob of 5 bytes becomes a Varchar of size 6.
        if (FIsDataLinked || FPData == FInline) {
            auto* own = static_cast<uint8_t*>(EngineMemoryManager->AllocMem(static_cast<int64_t>(size) + 1));
            std::memcpy(own, FPData, static_cast<size_t>(size));
            FPData = own;
            FIsDataLinked = false;
        } else {
            EngineMemoryManager->ReallocMemAndClearTail(FPData, static_cast<int64_t>(size) + 1);
        }
        FDataSize = size + 1;
        FDataType = bftVarchar;
        return;
    }
    int32_t size = 0;
    // The conversion reads the old bytes, so it has to come before Clear. The block it returns is
    // taken over without another copy and is freed later by ReleaseData.
    auto* block = static_cast<uint8_t*>(ConvertValue(FPData, FDataSize, FDataType, size, newDataType));
    Clear(newDataType);
    FPData = block;
    FDataSize = size;
    FIsNull = false;
}

TDIZCompareResult TDIZVariant::Compare(const TDIZVariant& value, bool trueFalseNullLogic, bool caseInsensitive,
                                       bool partialKey) const
{
    TDIZCompareValuesArgs args;
    args.Value1 = FPData;
    args.Value2 = value.FPData;
    args.DataType1 = FDataType;
    args.DataType2 = value.FDataType;
    args.IsNull1 = IsNull();
    args.IsNull2 = value.IsNull();
    // With partialKey only as many characters as the other value has are compared: against "Sm"
    // the length is 2, so "Smith" can match. The test is one-sided, the prefix being the argument
    // and not this object.
    args.Length = partialKey ? value.StrLen() : -1;
    args.CaseInsensitive = caseInsensitive;
    args.Size1 = FDataSize;
    args.Size2 = value.FDataSize;
    const TDIZCompareResult result = CompareValues(args);
    // Without three-valued logic the result goes through NullsAsValues, so that nulls compare as
    // ordinary values.
    return trueFalseNullLogic ? result : NullsAsValues(result);
}

void TDIZVariant::SaveToStream(rtl::TStream& stream) const
{
    // A value without data is written as null: a zero size could not be
    // read back.
    bool isNull = IsNull() || FDataSize <= 0;
    // The order is type, null flag, size, bytes, and LoadFromStream reads it back the same way. A
    // null ends after the flag, so the type survives but no size follows.
    WriteStreamValue<uint8_t>(Ord(FDataType), stream, ec::SaveToStreamWriteDataType);
    WriteStreamValue<uint8_t>(isNull ? 0xFF : 0x00, stream, ec::SaveToStreamWriteIsNull);
    if (isNull)
        return;
    WriteStreamValue<int32_t>(FDataSize, stream, ec::SaveToStreamWriteDataSize);
    WriteStreamItem(FPData, FDataSize, stream, ec::SaveToStreamWritePData);
}

void TDIZVariant::LoadFromStream(rtl::TStream& stream)
{
    // The value is cleared first and gets its data only at the very end, so a load that raises on
    // the way leaves a null.
    Clear(bftUnknown);
    uint8_t type = ReadStreamValue<uint8_t>(stream, ec::LoadFromStreamInvalidDataType);
    // Checked as a plain number before it is cast to the enumeration, since the type steers the
    // size and layout checks below.
    if (type >= BaseFieldTypeCount)
        throw EDIZException(ec::LoadFromStreamInvalidDataType, "Invalid data type %d in stream",
                            {static_cast<int>(type)});
    uint8_t nullFlag = ReadStreamValue<uint8_t>(stream, ec::LoadFromStreamReadNullFlag);
    FDataType = static_cast<TDIZBaseFieldType>(type);
    if (nullFlag != 0)
        return;
    int32_t size = ReadStreamValue<int32_t>(stream, ec::LoadFromStreamReadSize);
    int64_t left = StreamBytesLeft(stream);
    // Comparing with the bytes left comes before the allocation, so a damaged size does not ask
    // for a block larger than the stream could fill.
    if (size > left)
        throw EDIZException(ec::LoadFromStreamInvalidDataSize, "Invalid data size = %d, bytes left in stream = %d",
                            {size, static_cast<long long>(left)});
    // A number, date or logical value of another size than its type's, or a
    // string without its terminator, would be read past its end later.
    int32_t fixed = FixedValueSize(FDataType);
    if (size >= 1 && fixed >= 0 && size != fixed)
        throw EDIZException(ec::LoadFromStreamInvalidDataSize, "Invalid data size = %d for data type '%s'",
                            {size, std::string(BaseFieldTypeToSQLName(FDataType))});
    auto* block = static_cast<uint8_t*>(EngineMemoryManager->GetMem(size));
    try {
        ReadStreamItem(block, size, stream, ec::LoadFromStreamInvalidDataSize);
        if (!IsWellFormed(FDataType, block, size))
            throw EDIZException(ec::LoadFromStreamInvalidDataSize, "Invalid value of data type '%s' in stream",
                                {std::string(BaseFieldTypeToSQLName(FDataType))});
    } catch (...) {  // not a guard: freeing checks the block's marks and may raise
        EngineMemoryManager->FreeAndNillMem(block);
        throw;
    }
    // The block goes into the value only after it was read and checked. It comes from the memory
    // manager even when it would fit into FInline; ReleaseData tells the two apart by address, not
    // by size.
    FPData = block;
    FDataSize = size;
    FIsNull = false;
}

// Stores a value under the type this object already has: an Integer given to a Varchar is
// converted to text, and only an object of unknown type takes the type of the value. The pointer
// comes without a length, so texts must end with a zero.
void TDIZVariant::SetTypedValue(const void* value, TDIZBaseFieldType dataType)
{
    // A value of the same type overwrites the block in place, also after SetNull, which kept it.
    // Texts are excluded because their length varies, and linked data because it is not ours to
    // change.
    if (FDataType == dataType && FPData != nullptr && !FIsDataLinked && !IsStringBaseFieldType(dataType)) {
        std::memcpy(FPData, value, static_cast<size_t>(std::min(FDataSize, GetDataTypeValueSize(dataType, 0))));
        FIsNull = false;
        return;
    }
    // From here on the old value is gone. If the conversion further down raises, a null of the
    // held type remains, unlike in Cast, which keeps the old value.
    if (FPData != nullptr)
        Clear(FDataType);
    if (FDataType == bftUnknown)
        FDataType = dataType;
    FIsDataLinked = false;
    // An empty text stores nothing and leaves a null, whatever type the object has. Given to an
    // Integer, it makes the number null instead of being sent to the conversion.
    if (IsNarrow(dataType) && *static_cast<const char*>(value) == '\0')
        return;
    if (IsWideStringBaseFieldType(dataType)) {
        char16_t first;
        std::memcpy(&first, value, sizeof first);
        if (first == 0)
            return;
    }
    void* block = nullptr;
    int32_t size = 0;
    if (FDataType == dataType && !IsStringBaseFieldType(dataType)) {
        const int32_t fixed = GetDataTypeValueSize(dataType, 0);
        // Values of a small fixed size need no allocation. A type for which no positive size is
        // reported goes on to the general path.
        if (fixed > 0 && fixed <= kInlineSize) {
            std::memcpy(FInline, value, static_cast<size_t>(fixed));
            FPData = FInline;
            FDataSize = fixed;
            FIsNull = false;
            return;
        }
    }
    // Both calls hand back a new block and its size, which this object owns afterwards.
    if (FDataType == dataType)
        CopyValueToNewMemory(dataType, value, block, size);
    else
        block = ConvertValue(value, -1, dataType, size, FDataType);
    FPData = static_cast<uint8_t*>(block);
    FDataSize = size;
    FIsNull = false;
}

// Raises on null, so callers that accept nulls have to test first, as AsAnsiString, AsWideString
// and AsVariant do. The destination must have room for the full size of the requested type.
void TDIZVariant::GetTypedValue(void* dest, TDIZBaseFieldType dataType) const
{
    const int32_t destSize = GetDataTypeValueSize(dataType, 0);
    if (IsNull())
        throw EDIZException(ec::GetTypedValueValueNull, "Value is Null");
    auto copy = [&](const uint8_t* data, int32_t size) {
        // A value of a wrong size (damaged data) gives no more than its bytes.
        std::memset(dest, 0, static_cast<size_t>(destSize));
        // Bytes the value cannot supply stay zero from the memset: a 4-byte type with only 2 bytes
        // stored gives these two and two zeros. Surplus bytes are cut off at destSize.
        std::memcpy(dest, data, static_cast<size_t>(std::min(size, destSize)));
    };
    if (FDataType == dataType) {
        copy(FPData, FDataSize);
        return;
    }
    ConvertedBlock converted(FPData, FDataSize, FDataType, dataType);
    copy(converted.Data(), converted.Size());
}

// --- typed accessors -----------------------------------------------------------

#define ENGINE_TYPED_ACCESSOR(Name, CType, Type)                                                                       \
    CType TDIZVariant::As##Name() const                                                                                \
    {                                                                                                                  \
        CType value {};                                                                                                \
        GetTypedValue(&value, Type);                                                                                   \
        return value;                                                                                                  \
    }                                                                                                                  \
    void TDIZVariant::SetAs##Name(CType value)                                                                         \
    {                                                                                                                  \
        SetTypedValue(&value, Type);                                                                                   \
    }

// Each line defines a getter and a setter. The type named is that of the C++ value passed in or
// out, not of the storage: SetAsInteger on a Double value stores a Double, and AsInteger converts
// it back.
ENGINE_TYPED_ACCESSOR(Shortint, int8_t, bftSignedInt8)
ENGINE_TYPED_ACCESSOR(Smallint, int16_t, bftSignedInt16)
ENGINE_TYPED_ACCESSOR(Integer, int32_t, bftSignedInt32)
ENGINE_TYPED_ACCESSOR(Int64, int64_t, bftSignedInt64)
ENGINE_TYPED_ACCESSOR(Byte, uint8_t, bftUnsignedInt8)
ENGINE_TYPED_ACCESSOR(Word, uint16_t, bftUnsignedInt16)
ENGINE_TYPED_ACCESSOR(Cardinal, uint32_t, bftUnsignedInt32)
ENGINE_TYPED_ACCESSOR(Single, float, bftSingle)
ENGINE_TYPED_ACCESSOR(Double, double, bftDouble)
ENGINE_TYPED_ACCESSOR(Currency, double, bftCurrency)
ENGINE_TYPED_ACCESSOR(DIZDate, int32_t, bftDate)
ENGINE_TYPED_ACCESSOR(DIZTime, int32_t, bftTime)

#undef ENGINE_TYPED_ACCESSOR

static_assert(sizeof(long double) >= 10, "extended values need the 80-bit x87 format");

long double TDIZVariant::AsExtended() const
{
    // The stored form has 10 bytes, while a long double usually takes more memory because of
    // padding. The rest of the variable keeps the zeros it was initialised with.
    uint8_t bytes[10];
    GetTypedValue(bytes, bftExtended);
    long double value = 0;
    std::memcpy(&value, bytes, sizeof bytes);
    return value;
}

void TDIZVariant::SetAsExtended(long double value)
{
    uint8_t bytes[10];
    // Takes over just the 10 bytes that carry the number, so padding does not get into the stored
    // value.
    std::memcpy(bytes, &value, sizeof bytes);
    SetTypedValue(bytes, bftExtended);
}

TDIZDateTime TDIZVariant::AsDIZDateTime() const
{
    uint8_t bytes[8];
    GetTypedValue(bytes, bftDateTime);
    TDIZDateTime value;
    std::memcpy(&value, bytes, sizeof bytes);
    return value;
}

void TDIZVariant::SetAsDIZDateTime(const TDIZDateTime& value)
{
    uint8_t bytes[8];
    std::memcpy(bytes, &value, sizeof bytes);
    SetTypedValue(bytes, bftDateTime);
}

bool TDIZVariant::AsBoolean() const
{
    uint16_t word = 0;
    GetTypedValue(&word, bftLogical);
    // A logical value is a 16-bit word. Any nonzero word reads as true, although SetAsBoolean
    // writes 0xFFFF.
    return word != 0;
}

void TDIZVariant::SetAsBoolean(bool value)
{
    uint16_t word = value ? 0xFFFF : 0;
    SetTypedValue(&word, bftLogical);
}

// A null gives an empty text and does not raise. Char and Varchar are read without a conversion up
// to their first zero or the end of the data; other types are first converted to Varchar.
std::string TDIZVariant::AsAnsiString() const
{
    if (IsNull())
        return std::string();
    if (IsNarrow(FDataType))
        return std::string(reinterpret_cast<const char*>(FPData), NarrowLength(FPData, FDataSize));
    ConvertedBlock converted(FPData, FDataSize, FDataType, bftVarchar);
    return std::string(reinterpret_cast<const char*>(converted.Data()),
                       NarrowLength(converted.Data(), converted.Size()));
}

void TDIZVariant::SetAsAnsiString(std::string_view value)
{
    // The stored text ends at its first zero byte, as in a record buffer.
    const std::string_view text = value.substr(0, value.find('\0'));
    // A text as long as the one held goes into the block held (a parameter
    // set row after row keeps its block).
    if (FDataType == bftVarchar && FPData != nullptr && !FIsDataLinked && !text.empty() &&
        static_cast<size_t>(FDataSize) == text.size() + 1) {
        // Size and type already fit, so only characters and terminator are written: "abc" goes
        // into a held block of 4 bytes. Empty texts are kept away from here because they have to
        // become null in SetTypedValue.
        std::memcpy(FPData, text.data(), text.size());
        FPData[text.size()] = 0;
        FIsNull = false;
        return;
    }
    // A string_view need not end with a zero, but SetTypedValue needs one; the copy supplies it.
    std::string terminated(text);
    SetTypedValue(terminated.c_str(), bftVarchar);
}

std::u16string TDIZVariant::AsWideString() const
{
    if (IsNull())
        return std::u16string();
    if (IsWideStringBaseFieldType(FDataType))
        return WideText(FPData, WideLength(FPData, FDataSize));
    ConvertedBlock converted(FPData, FDataSize, FDataType, bftWideVarchar);
    return WideText(converted.Data(), WideLength(converted.Data(), converted.Size()));
}

void TDIZVariant::SetAsWideString(std::u16string_view value)
{
    // Cuts at the first zero unit and adds a terminator, like the narrow setter. A value of type
    // Varchar stays Varchar and receives the converted text.
    std::u16string terminated(value.substr(0, value.find(u'\0')));
    SetTypedValue(terminated.c_str(), bftWideVarchar);
}

rtl::TDateTime TDIZVariant::AsTDate() const
{
    return DIZDateToDateTime(AsDIZDate());
}
void TDIZVariant::SetAsTDate(rtl::TDateTime value)
{
    SetAsDIZDate(DateTimeToDIZDate(value));
}
rtl::TDateTime TDIZVariant::AsTTime() const
{
    return DIZTimeToDateTime(AsDIZTime());
}
// A time of day that rounds up to 24:00 is the next midnight: the time
// alone has no date to carry into, and stays within 0 .. 86,399,999.
void TDIZVariant::SetAsTTime(rtl::TDateTime value)
{
    int32_t time = DateTimeToDIZTime(value);
    // Exactly one day is taken off, so a result of 86,400,000 becomes 0.
    SetAsDIZTime(time >= MSecsPerDay ? time - MSecsPerDay : time);
}
rtl::TDateTime TDIZVariant::AsTDateTime() const
{
    return DIZDateTimeToDateTime(AsDIZDateTime());
}
void TDIZVariant::SetAsTDateTime(rtl::TDateTime value)
{
    SetAsDIZDateTime(DateTimeToDIZDateTime(value));
}

rtl::Variant TDIZVariant::AsVariant() const
{
    if (IsNull())
        return rtl::Null();
    switch (FDataType) {
    case bftChar:
    case bftVarchar:
    case bftBlob:  // has no text form: raises the conversion error
        return rtl::Variant(AsAnsiString());
    case bftWideChar:
    case bftWideVarchar:
        return rtl::Variant(AsWideString());
    case bftSignedInt8:
        return rtl::Variant(static_cast<signed char>(AsShortint()));
    case bftSignedInt16:
        return rtl::Variant(static_cast<short>(AsSmallint()));
    case bftSignedInt32:
        return rtl::Variant(static_cast<int>(AsInteger()));
    case bftSignedInt64:
        return rtl::Variant(static_cast<long long>(AsInt64()));
    case bftUnsignedInt8:
        return rtl::Variant(static_cast<unsigned char>(AsByte()));
    case bftUnsignedInt16:
        return rtl::Variant(static_cast<unsigned short>(AsWord()));
    case bftUnsignedInt32:
        return rtl::Variant(static_cast<unsigned int>(AsCardinal()));
    case bftSingle:
        return rtl::Variant(static_cast<double>(AsSingle()));
    case bftDouble:
        return rtl::Variant(AsDouble());
    case bftExtended:
        // A double holds fewer digits than the 10-byte format, so the variant may be less exact
        // than the stored number.
        return rtl::Variant(static_cast<double>(AsExtended()));
    case bftCurrency:
        return rtl::Variant(AsCurrency());
    case bftDate:
        return rtl::Variant::FromDateTime(AsTDate());
    case bftTime:
        return rtl::Variant::FromDateTime(AsTTime());
    case bftDateTime:
        return rtl::Variant::FromDateTime(AsTDateTime());
    case bftLogical:
        return rtl::Variant(AsBoolean());
    // Types without a case, among them Clob, WideClob and the byte types, raise here when not
    // null; a null has already returned above, whatever its type.
    default:
        throw EDIZException(ec::AsVariantUnsupportedVariantType, "Unsupported Variant Type %s",
                            {std::string(BaseFieldTypeToSQLName(FDataType))});
    }
}

void TDIZVariant::SetAsVariant(const rtl::Variant& value)
{
    switch (value.VType()) {
    case rtl::varEmpty:
    case rtl::varNull:
        // Keeps the type and the block, so the next variant is still converted to the same type.
        SetNull();
        return;
    case rtl::varSmallint:
        SetAsSmallint(static_cast<int16_t>(value.RawInt()));
        return;
    case rtl::varInteger:
        SetAsInteger(static_cast<int32_t>(value.RawInt()));
        return;
    case rtl::varSingle:
        SetAsSingle(static_cast<float>(value.RawDouble()));
        return;
    case rtl::varDouble:
        SetAsDouble(value.RawDouble());
        return;
    case rtl::varCurrency:
        // Raw is the amount multiplied by Scale, so the division brings back the amount itself as
        // a double.
        SetAsCurrency(static_cast<double>(value.ToCurrency().Raw) / rtl::Currency::Scale);
        return;
    case rtl::varDate:
        // A date variant does not say whether it stands for a date, a time or both. It is passed
        // on as a date-time, which an object of type Date or Time converts to its own type and one
        // of unknown type keeps.
        SetAsTDateTime(value.RawDouble());
        return;
    case rtl::varOleStr:
    case rtl::varUString:
        SetAsWideString(value.ToOleStr());
        return;
    case rtl::varBoolean:
        SetAsBoolean(value.ToBoolean());
        return;
    case rtl::varShortInt:
        SetAsShortint(static_cast<int8_t>(value.RawInt()));
        return;
    case rtl::varByte:
        SetAsByte(static_cast<uint8_t>(value.RawInt()));
        return;
    case rtl::varWord:
        SetAsWord(static_cast<uint16_t>(value.RawInt()));
        return;
    case rtl::varLongWord:
        SetAsCardinal(static_cast<uint32_t>(value.RawUInt()));
        return;
    case rtl::varInt64:
        SetAsInt64(value.RawInt());
        return;
    case rtl::varString:
        SetAsAnsiString(value.RawString());
        return;
    default:
        // The variant's type has no SQL name to show, so the message gives its number.
        throw EDIZException(ec::SetAsVariantUnsupportedVariantType, "Unsupported Variant Type %s",
                            {std::to_string(value.VType())});
    }
}

}  // namespace engine
