/*
 * Holds the in-memory definitions of fields, indexes and constraints, copies them, and turns them
 * into a binary stream and back. A definition reads and writes the base part (name and object ID)
 * first and then its own items, so the load and save methods of a class must keep the same order
 * and widths. Lists own their definitions, put a count before the items, and in the case of
 * constraints a type tag before each one. Values are checked on both sides: readers refuse what is
 * out of range, and writers refuse it too. Data sizes, record offsets and the parsed default
 * expression are not stored; they are derived again from the loaded values.
 */
#include "engine/base/metadata.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/expression_hooks.h"
#include "engine/base/stream_items.h"
#include "platform/db/db_types.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <unordered_set>

namespace engine {

namespace {

using enum TDIZBaseFieldType;

[[noreturn]] void RaiseInvalidCast()
{
    throw rtl::Exception("Invalid class typecast");
}

// Kept in this unnamed namespace for the code here; TDIZMetaObjectDefs::RaiseIndexOutOfRange makes
// the same error reachable from elsewhere.
[[noreturn]] void RaiseListIndex(int32_t index)
{
    throw rtl::EListError(rtl::Format("List index out of bounds (%d)", {index}));
}

[[noreturn]] void RaiseNameTooLong(std::string_view name, size_t limit)
{
    throw EDIZException(NameTooLongErrorCode, "Name too long: '%s' has %d bytes, at most %d bytes fit",
                        {std::string(name), static_cast<long long>(name.size()), static_cast<long long>(limit)});
}

// The reported position is where the stream stands after the refused value has been read, so the
// bad bytes lie just before it.
[[noreturn]] void RaiseBadStreamValue(int32_t code, std::string_view what, long long value, rtl::TStream& stream)
{
    throw EDIZException(
        code, "Invalid %s = %d in stream. Position = %d, Stream size = %d",
        {std::string(what), value, static_cast<long long>(stream.Position()), static_cast<long long>(stream.Size())});
}

// A definition is written only when it can be read back: a value that the
// reader would refuse is refused here before the first byte.
void CheckWritableValue(bool valid, std::string_view what, long long value, const std::string& defName)
{
    if (!valid)
        throw EDIZException(InvalidDefinitionValueErrorCode, "Invalid %s = %d in definition '%s'",
                            {std::string(what), value, defName});
}

// Returns a copy of its own, so a caller can check several names before it stores the first.
// SaveToStream of the NOT NULL definition calls it for the check alone and drops the result.
std::string CheckedCountedName(std::string_view name)
{
    if (name.size() > MaxCountedNameLength)
        RaiseNameTooLong(name, MaxCountedNameLength);
    return std::string(name);
}

bool ReadBool(rtl::TStream& stream, int32_t code)
{
    // A nonzero byte counts as true, not just the 0xFF that WriteBool produces.
    return ReadStreamValue<uint8_t>(stream, code) != 0;
}

void WriteBool(bool value, rtl::TStream& stream, int32_t code)
{
    WriteStreamValue<uint8_t>(value ? 0xFF : 0x00, stream, code);
}

// One length byte, then the bytes.
void WriteShortName(const std::string& name, rtl::TStream& stream, int32_t lengthCode, int32_t textCode)
{
    // Must come before the cast below: a length that does not fit one byte would be cut, and the
    // reader would lose its place in the stream.
    if (name.size() > MaxDefNameLength)
        RaiseNameTooLong(name, MaxDefNameLength);
    WriteStreamValue<uint8_t>(static_cast<uint8_t>(name.size()), stream, lengthCode);
    WriteStreamItem(name.data(), static_cast<int64_t>(name.size()), stream, textCode);
}

std::string ReadShortName(rtl::TStream& stream, int32_t lengthCode, int32_t textCode)
{
    uint8_t length = ReadStreamValue<uint8_t>(stream, lengthCode);
    // A length byte is at most 255, so the buffer holds whatever length the stream gives.
    char buffer[256];
    ReadStreamItem(buffer, length, stream, textCode);
    return std::string(buffer, length);
}

// A short string behind a count of L + 1: the count, then the length byte L
// and the L bytes.  Count of one byte when longCount is false, else 32 bits.
void WriteCountedString(const std::string& s, bool longCount, rtl::TStream& stream, int32_t countCode, int32_t textCode)
{
    // The count is one larger than the text. In the one-byte form a name of 255 bytes would need
    // the count 256, which wraps to 0, so that form has the tighter limit of its own.
    size_t limit = longCount ? MaxDefNameLength : MaxCountedNameLength;
    if (s.size() > limit)
        RaiseNameTooLong(s, limit);
    uint8_t buffer[256];
    buffer[0] = static_cast<uint8_t>(s.size());
    std::memcpy(buffer + 1, s.data(), s.size());
    // For "abc" the count is 4 and the bytes that follow are 3, 'a', 'b', 'c'. An empty string has
    // the count 1 and the single byte 0.
    int32_t count = static_cast<int32_t>(s.size()) + 1;
    if (longCount)
        WriteStreamValue<int32_t>(count, stream, countCode);
    else
        WriteStreamValue<uint8_t>(static_cast<uint8_t>(count), stream, countCode);
    WriteStreamItem(buffer, count, stream, textCode);
}

std::string ReadCountedString(bool longCount, rtl::TStream& stream, int32_t countCode, int32_t textCode)
{
    int32_t count = longCount ? ReadStreamValue<int32_t>(stream, countCode)
                              : static_cast<int32_t>(ReadStreamValue<uint8_t>(stream, countCode));
    // A count of 0 would leave no room for the length byte, and more than 256 would overrun the
    // buffer. This test must stay ahead of the read below.
    if (count < 1 || count > 256)
        RaiseBadStreamValue(countCode, "string byte count", count, stream);
    uint8_t buffer[256];
    ReadStreamItem(buffer, count, stream, textCode);
    // The length byte may be smaller than the count allows but not larger. With count 10 and
    // length 3 the text is three bytes long, while the stream has still moved on by all ten.
    if (buffer[0] > count - 1)
        RaiseBadStreamValue(textCode, "string length", buffer[0], stream);
    return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

// Reads one byte and accepts the values 0 to count - 1, so the enumeration must be numbered from 0
// without gaps for the check to mean anything.
template <typename E> E ReadEnum(rtl::TStream& stream, int32_t code, int count, std::string_view what)
{
    uint8_t value = ReadStreamValue<uint8_t>(stream, code);
    if (value >= count)
        RaiseBadStreamValue(code, what, value, stream);
    return static_cast<E>(value);
}

// A count of items that follow.  Readers never allocate from it: they read
// item by item, so a count larger than the stream holds ends in the short
// read of the first missing item.  A negative count raises code.
int32_t ReadItemCount(rtl::TStream& stream, int32_t code, std::string_view what)
{
    int32_t count = ReadStreamValue<int32_t>(stream, code);
    if (count < 0)
        RaiseBadStreamValue(code, what, count, stream);
    return count;
}

// Exclusive upper bounds for ReadEnum: a stored index type of 2 is refused. They have to grow
// together with the enumerations, or new values can be written but not read back.
constexpr int IndexTypeCount = 2;
constexpr int CompressionAlgorithmCount = 4;

}  // namespace

std::string CutDefName(std::string_view name)
{
    return rtl::Utf8Truncate(name, MaxDefNameLength);
}

// ---------------------------------------------------------------------------
// TDIZMetaObjectDef

TDIZMetaObjectDef::TDIZMetaObjectDef() : TDIZMetaObjectDef(-1) {}

// The object ID and the schema ID start with the same value. It differs by class: -1 by default
// and for UNIQUE and PRIMARY KEY, 0 for indexes, NOT NULL and CHECK.
TDIZMetaObjectDef::TDIZMetaObjectDef(int32_t initialID) : FObjectID(initialID), FSchemaID(initialID) {}

TDIZMetaObjectDef::~TDIZMetaObjectDef() = default;

// Copies the schema name and ID as well, which the stream form leaves out. A copy therefore keeps
// more than a save followed by a load does.
void TDIZMetaObjectDef::Assign(const TDIZMetaObjectDef& source)
{
    FName = source.FName;
    FObjectID = source.FObjectID;
    FSchemaName = source.FSchemaName;
    FSchemaID = source.FSchemaID;
}

// The schema name and schema ID are not in the stream and keep the values they had before the
// call.
void TDIZMetaObjectDef::LoadFromStream(rtl::TStream& stream)
{
    FName = ReadShortName(stream, ec::MetaObjectDefLoadFromStreamReadName, ec::MetaObjectDefLoadFromStreamReadName2);
    FObjectID = ReadStreamValue<int32_t>(stream, ec::LoadFromStreamReadObjectID);
}

void TDIZMetaObjectDef::SaveToStream(rtl::TStream& stream) const
{
    WriteShortName(FName, stream, ec::MetaObjectDefSaveToStreamWriteName, ec::MetaObjectDefSaveToStreamWriteName2);
    WriteStreamValue<int32_t>(FObjectID, stream, ec::SaveToStreamWriteObjectID);
}

// ---------------------------------------------------------------------------
// TDIZFieldDef

TDIZFieldDef::TDIZFieldDef() = default;

TDIZFieldDef::~TDIZFieldDef() = default;

void TDIZFieldDef::SetDefaultValue(const TDIZVariant& value)
{
    // A caller may pass the field's own default value; assigning it to itself is skipped, but the
    // expression is still rebuilt from it.
    if (&value != &FDefaultValue)
        FDefaultValue.Assign(value, true);
    RebuildDefaultValueExpression();
}

void TDIZFieldDef::SetFieldDefDataType(TDIZAdvancedFieldType type, int32_t fieldSize)
{
    // The type is translated and checked before a member changes, so an unsupported type leaves
    // the definition as it was.
    TDIZBaseFieldType base = AdvancedToBaseFieldType(type);
    if (base == bftUnknown)
        throw EDIZException(ec::FieldDefSetFieldDefDataTypeUnsupportedDataType, "Unsupported data type '%s'",
                            {AdvancedFieldTypeToSQLName(type)});
    FAdvancedFieldType = type;
    FBaseFieldType = base;
    FFieldSize = fieldSize;
    // Only this field's sizes follow the new type. The offsets of the fields behind it stay as
    // they were until the list's RecalcFieldOffsets runs.
    RecalcDataSizes();
}

// The counterpart that starts from the base type: the advanced type is looked up from it, and
// again nothing is changed when there is none.
void TDIZFieldDef::SetFieldDefDataType(TDIZBaseFieldType type, int32_t fieldSize)
{
    TDIZAdvancedFieldType advanced = BaseToAdvancedFieldType(type);
    if (advanced == TDIZAdvancedFieldType::aftUnknown)
        throw EDIZException(ec::FieldDefSetFieldDefDataTypeUnsupportedDataType2, "Unsupported data type '%s'",
                            {BaseFieldTypeToSQLName(type)});
    FBaseFieldType = type;
    FAdvancedFieldType = advanced;
    FFieldSize = fieldSize;
    RecalcDataSizes();
}

// Must run after each change of base type or field size, because both record layouts are summed
// from these two results.
void TDIZFieldDef::RecalcDataSizes()
{
    FMemoryDataSize = GetDataTypeValueSize(FBaseFieldType, FFieldSize);
    // On disk a BLOB field takes 6 bytes of the record whatever its declared size; other types
    // take as much on disk as in memory.
    FDiskDataSize = IsBlobBaseFieldType(FBaseFieldType) ? 6 : FMemoryDataSize;
}

void TDIZFieldDef::RebuildDefaultValueExpression()
{
    // Dropped first, so that the early returns below leave no expression belonging to an earlier
    // default value.
    FDefaultValueExpr.reset();
    TDIZExpressionServices* services = ExpressionServices();
    // Without expression services, or with a default that is null or not a string, the field
    // simply has no expression. The value itself stays in FDefaultValue in these cases.
    if (services == nullptr || FDefaultValue.IsNull() || !FDefaultValue.IsStringDataType())
        return;
    // A plain string constant also has a string type; just the texts the services recognise as
    // computed are parsed.
    if (!services->IsComputedDefaultValue(FDefaultValue))
        return;
    FDefaultValueExpr = services->ParseForDefaultValueExpression(FDefaultValue.AsAnsiString());
}

void TDIZFieldDef::Assign(const TDIZMetaObjectDef& source)
{
    // A copy between field definitions (every copy of a table's) needs no
    // search of the class tree.
    const auto* src = typeid(source) == typeid(TDIZFieldDef) ? static_cast<const TDIZFieldDef*>(&source)
                                                             : dynamic_cast<const TDIZFieldDef*>(&source);
    if (src == nullptr)
        RaiseInvalidCast();
    // Tested after the cast, since the argument is a base class reference. It spares a field the
    // work of copying its members onto themselves.
    if (src == this)
        return;
    TDIZMetaObjectDef::Assign(source);
    FBaseFieldType = src->FBaseFieldType;
    FAdvancedFieldType = src->FAdvancedFieldType;
    FFieldSize = src->FFieldSize;
    FDiskDataSize = src->FDiskDataSize;
    FMemoryDataSize = src->FMemoryDataSize;
    // Offsets are copied as they stand. They fit the source's list, so a field placed among other
    // neighbours needs RecalcFieldOffsets.
    FDiskOffset = src->FDiskOffset;
    FMemoryOffset = src->FMemoryOffset;
    FDefaultValue.Assign(src->FDefaultValue, true);
    FBLOBCompressionAlgorithm = src->FBLOBCompressionAlgorithm;
    FBLOBCompressionMode = src->FBLOBCompressionMode;
    FBLOBBlockSize = src->FBLOBBlockSize;
    FAutoincIncrement = src->FAutoincIncrement;
    FAutoincInitialValue = src->FAutoincInitialValue;
    FAutoincMinValue = src->FAutoincMinValue;
    FAutoincMaxValue = src->FAutoincMaxValue;
    FAutoincCycled = src->FAutoincCycled;
    // The parsed expression is not taken over from the source but built again from the value just
    // copied. It thus depends on the expression services present at the time of the copy.
    RebuildDefaultValueExpression();
}

// Fills the members in stream order, so an exception on the way leaves a mixture of new and old
// values. TDIZFieldDefs::LoadFromStream avoids showing such a field by loading it before it joins
// the list.
void TDIZFieldDef::LoadFromStream(rtl::TStream& stream)
{
    TDIZMetaObjectDef::LoadFromStream(stream);
    FBaseFieldType =
        ReadEnum<TDIZBaseFieldType>(stream, ec::LoadFromStreamReadBaseFieldType, BaseFieldTypeCount, "base field type");
    // No column is stored with a type that has no value size.
    if (FBaseFieldType == bftUnknown || FBaseFieldType == bftBFile)
        RaiseBadStreamValue(ec::LoadFromStreamReadBaseFieldType, "base field type", Ord(FBaseFieldType), stream);
    FAdvancedFieldType = ReadEnum<TDIZAdvancedFieldType>(stream, ec::LoadFromStreamReadStream, AdvancedFieldTypeCount,
                                                         "advanced field type");
    FFieldSize = ReadStreamValue<int32_t>(stream, ec::LoadFromStreamReadFieldSize);
    // Checked at once because RecalcDataSizes at the end computes the record sizes from it.
    if (FFieldSize < 0 || FFieldSize > MaxFieldSize)
        RaiseBadStreamValue(ec::LoadFromStreamReadFieldSize, "field size", FFieldSize, stream);
    // The stream carries these three items for BLOB types alone, so the base type must already be
    // known here. SaveToStream makes the same choice; if the two differed, everything after this
    // point would be misread.
    if (IsBlobBaseFieldType(FBaseFieldType)) {
        FBLOBCompressionAlgorithm =
            ReadEnum<TDIZCompressionAlgorithm>(stream, ec::LoadFromStreamReadBLOBCompressionAlgorithm,
                                               CompressionAlgorithmCount, "BLOB compression algorithm");
        FBLOBCompressionMode = ReadStreamValue<uint8_t>(stream, ec::LoadFromStreamReadBLOBCompressionMode);
        FBLOBBlockSize = ReadStreamValue<int32_t>(stream, ec::LoadFromStreamReadBLOBBlockSize);
        if (FBLOBBlockSize <= 0)
            RaiseBadStreamValue(ec::LoadFromStreamReadBLOBBlockSize, "BLOB block size", FBLOBBlockSize, stream);
    } else {
        // Nothing was read for these members, so they are set to the defaults; a definition that
        // is loaded again keeps no BLOB settings from its earlier type.
        FBLOBCompressionAlgorithm = TDIZCompressionAlgorithm::acaNone;
        FBLOBCompressionMode = 0;
        FBLOBBlockSize = DefaultBLOBBlockSize;
    }
    FAutoincIncrement = ReadStreamValue<int64_t>(stream, ec::LoadFromStreamReadAutoincIncrement);
    FAutoincInitialValue = ReadStreamValue<int64_t>(stream, ec::LoadFromStreamReadAutoincInitialValue);
    FAutoincMinValue = ReadStreamValue<int64_t>(stream, ec::LoadFromStreamReadAutoincMinValue);
    FAutoincMaxValue = ReadStreamValue<int64_t>(stream, ec::LoadFromStreamReadAutoincMaxValue);
    FAutoincCycled = ReadBool(stream, ec::LoadFromStreamReadAutoincCycled);
    FDefaultValueExpr.reset();
    // The old expression and value go first, and the value is cleared to the type just read before
    // it loads its own contents from the stream.
    FDefaultValue.Clear(FBaseFieldType);
    FDefaultValue.LoadFromStream(stream);
    RebuildDefaultValueExpression();
    // The sizes are not stored, so they are worked out from the type and field size. Offsets are
    // not stored either and are left to the list's RecalcFieldOffsets.
    RecalcDataSizes();
}

void TDIZFieldDef::SaveToStream(rtl::TStream& stream) const
{
    CheckWritableValue(FFieldSize >= 0 && FFieldSize <= MaxFieldSize, "field size", FFieldSize, Name());
    CheckWritableValue(FBaseFieldType != bftUnknown && FBaseFieldType != bftBFile, "base field type",
                       Ord(FBaseFieldType), Name());
    if (IsBlobBaseFieldType(FBaseFieldType))
        CheckWritableValue(FBLOBBlockSize > 0, "BLOB block size", FBLOBBlockSize, Name());
    // The name is the first item, and WriteShortName checks its length before it writes, so a name
    // that is too long is also refused with nothing written. From here on the order must match
    // LoadFromStream item by item.
    TDIZMetaObjectDef::SaveToStream(stream);
    WriteStreamValue<uint8_t>(Ord(FBaseFieldType), stream, ec::SaveToStreamWriteBaseFieldType);
    WriteStreamValue<uint8_t>(Ord(FAdvancedFieldType), stream, ec::SaveToStreamWriteAdvancedFieldType);
    WriteStreamValue<int32_t>(FFieldSize, stream, ec::SaveToStreamWriteFieldSize);
    // The reader decides from the base type written above whether these items follow, so no
    // separate flag is needed.
    if (IsBlobBaseFieldType(FBaseFieldType)) {
        WriteStreamValue<uint8_t>(Ord(FBLOBCompressionAlgorithm), stream,
                                  ec::SaveToStreamWriteBLOBCompressionAlgorithm);
        WriteStreamValue<uint8_t>(FBLOBCompressionMode, stream, ec::SaveToStreamWriteBLOBCompressionMode);
        WriteStreamValue<int32_t>(FBLOBBlockSize, stream, ec::SaveToStreamWriteBLOBBlockSize);
    }
    WriteStreamValue<int64_t>(FAutoincIncrement, stream, ec::SaveToStreamWriteAutoincIncrement);
    WriteStreamValue<int64_t>(FAutoincInitialValue, stream, ec::SaveToStreamWriteAutoincInitialValue);
    WriteStreamValue<int64_t>(FAutoincMinValue, stream, ec::SaveToStreamWriteAutoincMinValue);
    WriteStreamValue<int64_t>(FAutoincMaxValue, stream, ec::SaveToStreamWriteAutoincMaxValue);
    WriteBool(FAutoincCycled, stream, ec::SaveToStreamWriteAutoincCycled);
    FDefaultValue.SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// TDIZIndexDef

TDIZIndexDef::TDIZIndexDef() : TDIZMetaObjectDef(0) {}

TDIZIndexDef::~TDIZIndexDef() = default;

// Shrinking drops the last columns, growing appends default ones. Either may move the storage, so
// references obtained from GetColumn must not be kept across this call.
void TDIZIndexDef::SetColumnCount(int32_t count)
{
    if (count < 0)
        throw EDIZException(ec::SetColumnCountInvalidIndexCount, "Invalid index column count = %d", {count});
    FIndexColumns.resize(static_cast<size_t>(count));
}

TDIZIndexColumn& TDIZIndexDef::GetColumn(int32_t index)
{
    if (index < 0 || index >= ColumnCount())
        RaiseListIndex(index);
    return FIndexColumns[static_cast<size_t>(index)];
}

const TDIZIndexColumn& TDIZIndexDef::GetColumn(int32_t index) const
{
    // Shares the range check with the other overload, which itself changes nothing; the result
    // becomes const again on return.
    return const_cast<TDIZIndexDef*>(this)->GetColumn(index);
}

void TDIZIndexDef::AssignByNames(const rtl::TStrings& fieldNames, const rtl::TStrings& ascDescList,
                                 const rtl::TStrings& caseSensitivityList)
{
    // Both length checks come before SetColumnCount, so lists that do not match leave the existing
    // columns untouched.
    if (fieldNames.Count() != ascDescList.Count())
        throw EDIZException(ec::IndexDefAssignByNamesError, "Error - different list lengths. L1 = %d, L2 = %d",
                            {fieldNames.Count(), ascDescList.Count()});
    if (fieldNames.Count() != caseSensitivityList.Count())
        throw EDIZException(ec::IndexDefAssignByNamesError2, "Error - different list lengths. L1 = %d, L2 = %d",
                            {fieldNames.Count(), caseSensitivityList.Count()});
    SetColumnCount(fieldNames.Count());
    for (int i = 0; i < fieldNames.Count(); ++i) {
        TDIZIndexColumn& column = FIndexColumns[static_cast<size_t>(i)];
        column.FieldName = fieldNames[i];
        // The comparison is exact: "DESC" gives a descending column and other text an ascending
        // one. In the same way only "NO_CASE" below makes the column case-insensitive.
        column.Descending = ascDescList[i] == "DESC";
        column.CaseInsensitive = caseSensitivityList[i] == "NO_CASE";
        column.MaxIndexedSize = DefaultMaxIndexedSize;
    }
}

void TDIZIndexDef::Assign(const TDIZMetaObjectDef& source)
{
    // A source of another class is refused before the first member is copied.
    const auto* src = dynamic_cast<const TDIZIndexDef*>(&source);
    if (src == nullptr)
        RaiseInvalidCast();
    if (src == this)
        return;
    TDIZMetaObjectDef::Assign(source);
    FIndexType = src->FIndexType;
    FUnique = src->FUnique;
    FPrimary = src->FPrimary;
    FRootPageNo = src->FRootPageNo;
    FIndexColumns = src->FIndexColumns;
    // This and the three members after it are runtime state that SaveToStream does not write. A
    // copy carries them along; a load sets FTemporary and leaves the other three alone.
    FTemporary = src->FTemporary;
    FSessionID = src->FSessionID;
    FTableState = src->FTableState;
    FNeedRebuild = src->FNeedRebuild;
}

void TDIZIndexDef::LoadFromStream(rtl::TStream& stream)
{
    TDIZMetaObjectDef::LoadFromStream(stream);
    FIndexType = ReadEnum<TDIZIndexType>(stream, ec::LoadFromStreamReadIndexType, IndexTypeCount, "index type");
    FUnique = ReadBool(stream, ec::LoadFromStreamReadUnique);
    FPrimary = ReadBool(stream, ec::LoadFromStreamReadPrimary);
    // The count comes before the root page number, while the columns themselves come after it, so
    // it has to be held until the loop.
    int32_t columnCount = ReadItemCount(stream, ec::SetColumnCountInvalidIndexCount, "index column count");
    FRootPageNo = ReadStreamValue<int32_t>(stream, ec::LoadFromStreamReadRootPageNo);
    // Temporary indexes are left out when the list is saved, so an index read from a stream is a
    // persistent one.
    FTemporary = false;
    FIndexColumns.clear();
    for (int32_t i = 0; i < columnCount; ++i) {
        // Added one at a time instead of resizing to the count, so a false count costs no memory
        // before the stream runs out. The reference is used only until the next column is added.
        TDIZIndexColumn& column = FIndexColumns.emplace_back();
        column.FieldName =
            ReadShortName(stream, ec::IndexDefLoadFromStreamReadFieldName, ec::IndexDefLoadFromStreamReadFieldName2);
        column.Descending = ReadBool(stream, ec::LoadFromStreamReadDescending);
        column.CaseInsensitive = ReadBool(stream, ec::LoadFromStreamReadCaseInsensitive);
        column.MaxIndexedSize = ReadStreamValue<int32_t>(stream, ec::LoadFromStreamReadMaxIndexedSize);
        if (column.MaxIndexedSize < 0)
            RaiseBadStreamValue(ec::LoadFromStreamReadMaxIndexedSize, "maximum indexed size", column.MaxIndexedSize,
                                stream);
    }
}

void TDIZIndexDef::SaveToStream(rtl::TStream& stream) const
{
    // Refused before the first byte, so no half-written definition remains.
    for (const TDIZIndexColumn& column : FIndexColumns) {
        if (column.FieldName.size() > MaxDefNameLength)
            RaiseNameTooLong(column.FieldName, MaxDefNameLength);
        CheckWritableValue(column.MaxIndexedSize >= 0, "maximum indexed size", column.MaxIndexedSize, Name());
    }
    // Writes the index name first, with its length checked there, so that check too comes before
    // the first byte.
    TDIZMetaObjectDef::SaveToStream(stream);
    WriteStreamValue<uint8_t>(Ord(FIndexType), stream, ec::SaveToStreamWriteIndexType);
    WriteBool(FUnique, stream, ec::SaveToStreamWriteUnique);
    WriteBool(FPrimary, stream, ec::SaveToStreamWritePrimary);
    // Same order as in LoadFromStream: column count, root page number, then the columns.
    WriteStreamValue<int32_t>(ColumnCount(), stream, ec::SaveToStreamWriteColumnCount);
    WriteStreamValue<int32_t>(FRootPageNo, stream, ec::SaveToStreamWriteRootPageNo);
    for (const TDIZIndexColumn& column : FIndexColumns) {
        WriteShortName(column.FieldName, stream, ec::IndexDefSaveToStreamWriteFieldName,
                       ec::IndexDefSaveToStreamWriteFieldName2);
        WriteBool(column.Descending, stream, ec::SaveToStreamWriteDescending);
        WriteBool(column.CaseInsensitive, stream, ec::SaveToStreamWriteCaseInsensitive);
        WriteStreamValue<int32_t>(column.MaxIndexedSize, stream, ec::SaveToStreamWriteMaxIndexedSize);
    }
}

// ---------------------------------------------------------------------------
// Constraints

TDIZConstraintDef::TDIZConstraintDef(TDIZConstraintType type, int32_t initialID)
    : TDIZMetaObjectDef(initialID), FConstraintType(type)
{
}

void TDIZConstraintDef::Assign(const TDIZMetaObjectDef& source)
{
    // Only a constraint of the same kind: a CHECK assigned into a NOT NULL
    // definition (or a UNIQUE into a PRIMARY KEY) would write a type tag its
    // stream form does not match.
    const auto* src = dynamic_cast<const TDIZConstraintDef*>(&source);
    // The type itself need not be copied, since it is equal by now. The derived classes call this
    // before they copy members of their own, so a mismatch leaves the target unchanged.
    if (src == nullptr || src->FConstraintType != FConstraintType)
        RaiseInvalidCast();
    TDIZMetaObjectDef::Assign(source);
}

namespace {

// Two sets of nine error codes, one for reading and one for writing. In both, places 0 to 2 belong
// to the three object IDs, and 3 to 8 are pairs, count and then text, for the schema, table and
// column names.
const TDIZConstraintDefNotNull::StreamCodes NotNullCodes {
    {ec::NotNullCodesCode, ec::NotNullCodesCode2, ec::NotNullCodesCode3, ec::NotNullCodesCode4, ec::NotNullCodesCode5,
     ec::NotNullCodesCode6, ec::NotNullCodesCode7, ec::NotNullCodesCode8, ec::NotNullCodesCode9},
    {ec::NotNullCodesCode10, ec::NotNullCodesCode11, ec::NotNullCodesCode12, ec::NotNullCodesCode13,
     ec::NotNullCodesCode14, ec::NotNullCodesCode15, ec::NotNullCodesCode16, ec::NotNullCodesCode17,
     ec::NotNullCodesCode18},
};

// CHECK definitions run through the same load and save code as NOT NULL; this set lets an error
// tell which of the two kinds was being handled.
const TDIZConstraintDefNotNull::StreamCodes CheckCodes {
    {ec::CheckCodesCode7, ec::CheckCodesCode8, ec::CheckCodesCode9, ec::CheckCodesCode, ec::CheckCodesCode2,
     ec::CheckCodesCode3, ec::CheckCodesCode4, ec::CheckCodesCode5, ec::CheckCodesCode6},
    {ec::CheckCodesCode10, ec::CheckCodesCode11, ec::CheckCodesCode12, ec::CheckCodesCode13, ec::CheckCodesCode14,
     ec::CheckCodesCode15, ec::CheckCodesCode16, ec::CheckCodesCode17, ec::CheckCodesCode18},
};

}  // namespace

TDIZConstraintDefNotNull::TDIZConstraintDefNotNull()
    : TDIZConstraintDefNotNull(TDIZConstraintType::ctNotNull, NotNullCodes)
{
}

TDIZConstraintDefNotNull::TDIZConstraintDefNotNull(TDIZConstraintType type, const StreamCodes& codes)
    : TDIZConstraintDef(type, 0), FCodes(codes)
{
}

// Like the table and column setters, this refuses a name that is too long instead of cutting it,
// because the one-byte count of the stream form could not carry it.
void TDIZConstraintDefNotNull::SetTableSchemaName(std::string_view name)
{
    FTableSchemaName = CheckedCountedName(name);
}

void TDIZConstraintDefNotNull::SetTableName(std::string_view name)
{
    FTableName = CheckedCountedName(name);
}

void TDIZConstraintDefNotNull::SetColumnName(std::string_view name)
{
    FColumnName = CheckedCountedName(name);
}

void TDIZConstraintDefNotNull::SetNames(std::string_view columnName, std::string_view tableName,
                                        std::string_view schemaName)
{
    // Both names are checked into local copies before either member changes. If the table name is
    // too long, the old column name survives too.
    std::string column = CheckedCountedName(columnName);
    std::string table = CheckedCountedName(tableName);
    FColumnName = std::move(column);
    FTableName = std::move(table);
    // The schema name goes to the base part, not to FTableSchemaName, and it is cut to the limit
    // where the two names above would raise.
    SetSchemaName(CutDefName(schemaName));
}

void TDIZConstraintDefNotNull::Assign(const TDIZMetaObjectDef& source)
{
    const auto* src = dynamic_cast<const TDIZConstraintDefNotNull*>(&source);
    if (src == nullptr)
        RaiseInvalidCast();
    if (src == this)
        return;
    // A CHECK source passes the cast above because its class derives from this one. The base
    // Assign then compares the constraint types and refuses it for a NOT NULL target before
    // anything is copied.
    TDIZConstraintDef::Assign(source);
    FTableSchemaName = src->FTableSchemaName;
    FTableSchemaObjectID = src->FTableSchemaObjectID;
    FTableName = src->FTableName;
    FTableObjectID = src->FTableObjectID;
    FColumnName = src->FColumnName;
    FColumnObjectID = src->FColumnObjectID;
}

// Expects the type tag to have been consumed already: TDIZConstraintDefs::LoadFromStream reads it
// to choose the class and then calls this.
void TDIZConstraintDefNotNull::LoadFromStream(rtl::TStream& stream)
{
    TDIZMetaObjectDef::LoadFromStream(stream);
    const int32_t* r = FCodes.Read;
    // The three IDs come first and the three names after them, not in pairs. The names use the
    // one-byte count form.
    FTableSchemaObjectID = ReadStreamValue<int32_t>(stream, r[0]);
    FTableObjectID = ReadStreamValue<int32_t>(stream, r[1]);
    FColumnObjectID = ReadStreamValue<int32_t>(stream, r[2]);
    FTableSchemaName = ReadCountedString(false, stream, r[3], r[4]);
    FTableName = ReadCountedString(false, stream, r[5], r[6]);
    FColumnName = ReadCountedString(false, stream, r[7], r[8]);
}

void TDIZConstraintDefNotNull::SaveToStream(rtl::TStream& stream) const
{
    // The results are dropped; the calls serve to raise for a name that is too long while the
    // stream is still untouched.
    for (const std::string* name : {&FTableSchemaName, &FTableName, &FColumnName})
        CheckedCountedName(*name);
    TDIZMetaObjectDef::SaveToStream(stream);
    const int32_t* w = FCodes.Write;
    WriteStreamValue<int32_t>(FTableSchemaObjectID, stream, w[0]);
    WriteStreamValue<int32_t>(FTableObjectID, stream, w[1]);
    WriteStreamValue<int32_t>(FColumnObjectID, stream, w[2]);
    WriteCountedString(FTableSchemaName, false, stream, w[3], w[4]);
    WriteCountedString(FTableName, false, stream, w[5], w[6]);
    WriteCountedString(FColumnName, false, stream, w[7], w[8]);
}

TDIZConstraintDefCheck::TDIZConstraintDefCheck() : TDIZConstraintDefNotNull(TDIZConstraintType::ctCheck, CheckCodes) {}

void TDIZConstraintDefCheck::Assign(const TDIZMetaObjectDef& source)
{
    const auto* src = dynamic_cast<const TDIZConstraintDefCheck*>(&source);
    if (src == nullptr)
        RaiseInvalidCast();
    if (src == this)
        return;
    // Handles the names, the IDs and the check of the constraint type; the two bounds are copied
    // only once that has succeeded.
    TDIZConstraintDefNotNull::Assign(source);
    FMinValue.Assign(src->FMinValue, true);
    FMaxValue.Assign(src->FMaxValue, true);
}

void TDIZConstraintDefCheck::LoadFromStream(rtl::TStream& stream)
{
    // The minimum and then the maximum follow directly after the part shared with NOT NULL, with
    // no marker between, so SaveToStream must keep the same order.
    TDIZConstraintDefNotNull::LoadFromStream(stream);
    FMinValue.LoadFromStream(stream);
    FMaxValue.LoadFromStream(stream);
}

void TDIZConstraintDefCheck::SaveToStream(rtl::TStream& stream) const
{
    TDIZConstraintDefNotNull::SaveToStream(stream);
    FMinValue.SaveToStream(stream);
    FMaxValue.SaveToStream(stream);
}

TDIZConstraintDefUnique::TDIZConstraintDefUnique() : TDIZConstraintDefUnique(TDIZConstraintType::ctUnique) {}

// Shared by UNIQUE and PRIMARY KEY, which differ in the type passed here while using the same
// members and stream layout.
TDIZConstraintDefUnique::TDIZConstraintDefUnique(TDIZConstraintType type) : TDIZConstraintDef(type, -1) {}

void TDIZConstraintDefUnique::Assign(const TDIZMetaObjectDef& source)
{
    const auto* src = dynamic_cast<const TDIZConstraintDefUnique*>(&source);
    if (src == nullptr)
        RaiseInvalidCast();
    if (src == this)
        return;
    // Raises when one side is UNIQUE and the other PRIMARY KEY, which the cast above cannot tell
    // in both directions.
    TDIZConstraintDef::Assign(source);
    FTableSchemaName = src->FTableSchemaName;
    FTableSchemaObjectID = src->FTableSchemaObjectID;
    FTableName = src->FTableName;
    FTableObjectID = src->FTableObjectID;
    FIndexName = src->FIndexName;
    FIndexObjectID = src->FIndexObjectID;
    FColumns = src->FColumns;
}

// Unlike NOT NULL and CHECK, the names here have a 32-bit count in front. The two forms cannot be
// exchanged, since the reader would take text bytes for part of the count.
void TDIZConstraintDefUnique::LoadFromStream(rtl::TStream& stream)
{
    TDIZMetaObjectDef::LoadFromStream(stream);
    FTableSchemaObjectID = ReadStreamValue<int32_t>(stream, ec::LoadFromStreamReadTableSchemaObjectID);
    FTableObjectID = ReadStreamValue<int32_t>(stream, ec::LoadFromStreamReadTableObjectID);
    FIndexObjectID = ReadStreamValue<int32_t>(stream, ec::LoadFromStreamReadIndexObjectID);
    FTableSchemaName = ReadCountedString(true, stream, ec::ConstraintDefUniqueLoadFromStreamReadTableSchemaName,
                                         ec::ConstraintDefUniqueLoadFromStreamReadTableSchemaName2);
    FTableName = ReadCountedString(true, stream, ec::ConstraintDefUniqueLoadFromStreamReadTableName,
                                   ec::ConstraintDefUniqueLoadFromStreamReadTableName2);
    FIndexName = ReadCountedString(true, stream, ec::ConstraintDefUniqueLoadFromStreamReadIndexName,
                                   ec::ConstraintDefUniqueLoadFromStreamReadIndexName2);
    int32_t columnCount = ReadItemCount(stream, ec::LoadFromStreamReadColumnCount, "constraint column count");
    FColumns.clear();
    for (int32_t i = 0; i < columnCount; ++i) {
        // Read completely before it is added, so after a failed read FColumns holds whole columns
        // only.
        TDIZConstraintColumn column;
        column.ColumnObjectID = ReadStreamValue<int32_t>(stream, ec::LoadFromStreamReadColumnObjectID);
        column.ColumnName = ReadCountedString(true, stream, ec::ConstraintDefUniqueLoadFromStreamReadColumnName,
                                              ec::ConstraintDefUniqueLoadFromStreamReadColumnName2);
        FColumns.push_back(std::move(column));
    }
}

void TDIZConstraintDefUnique::SaveToStream(rtl::TStream& stream) const
{
    // These members go out after the base part, so their lengths have to be tested here to be
    // refused before the first byte. The constraint's own name is tested by the base SaveToStream
    // as it starts.
    for (const std::string* name : {&FTableSchemaName, &FTableName, &FIndexName})
        if (name->size() > MaxDefNameLength)
            RaiseNameTooLong(*name, MaxDefNameLength);
    for (const TDIZConstraintColumn& column : FColumns)
        if (column.ColumnName.size() > MaxDefNameLength)
            RaiseNameTooLong(column.ColumnName, MaxDefNameLength);
    TDIZMetaObjectDef::SaveToStream(stream);
    WriteStreamValue<int32_t>(FTableSchemaObjectID, stream, ec::SaveToStreamWriteTableSchemaObjectID);
    WriteStreamValue<int32_t>(FTableObjectID, stream, ec::SaveToStreamWriteTableObjectID);
    WriteStreamValue<int32_t>(FIndexObjectID, stream, ec::SaveToStreamWriteIndexObjectID);
    WriteCountedString(FTableSchemaName, true, stream, ec::SaveToStreamWriteTableSchemaName,
                       ec::LoadFromStreamUnknownConstraintType);
    WriteCountedString(FTableName, true, stream, ec::LoadFromStreamReadIndexObjectID,
                       ec::SaveToStreamWriteIndexObjectID);
    WriteCountedString(FIndexName, true, stream, ec::ConstraintDefUniqueSaveToStreamWriteIndexName,
                       ec::ConstraintDefUniqueSaveToStreamWriteIndexName2);
    WriteStreamValue<int32_t>(static_cast<int32_t>(FColumns.size()), stream, ec::CheckConstraintsPrimaryKeyConstraint);
    for (const TDIZConstraintColumn& column : FColumns) {
        WriteStreamValue<int32_t>(column.ColumnObjectID, stream, ec::CheckConstraintsConstraintUniqueViolated);
        WriteCountedString(column.ColumnName, true, stream, ec::ConstraintDefUniqueLoadFromStreamReadIndexName,
                           ec::ConstraintDefUniqueLoadFromStreamReadIndexName2);
    }
}

// Differs from UNIQUE by its type alone. That type decides the tag the list writes and keeps the
// two kinds from being assigned to each other.
TDIZConstraintDefPrimary::TDIZConstraintDefPrimary() : TDIZConstraintDefUnique(TDIZConstraintType::ctPK) {}

// ---------------------------------------------------------------------------
// TDIZMetaObjectDefs

TDIZMetaObjectDefs::TDIZMetaObjectDefs() = default;

TDIZMetaObjectDefs::~TDIZMetaObjectDefs()
{
    Clear();
}

void TDIZMetaObjectDefs::RaiseIndexOutOfRange(int32_t index)
{
    RaiseListIndex(index);
}

// Destroys the definition that was in this place, so pointers to it obtained earlier become
// invalid. The name and ID searches dereference each slot they visit without a test, so def must
// not be null.
void TDIZMetaObjectDefs::SetDef(int32_t index, std::unique_ptr<TDIZMetaObjectDef> def)
{
    if (index < 0 || index >= Count())
        RaiseListIndex(index);
    FDefsList[static_cast<size_t>(index)] = std::move(def);
}

// Destroys the definition and moves those behind it down by one, which changes their positions but
// not their addresses.
void TDIZMetaObjectDefs::Delete(int32_t index)
{
    if (index < 0 || index >= Count())
        RaiseListIndex(index);
    FDefsList.erase(FDefsList.begin() + index);
}

void TDIZMetaObjectDefs::Insert(int32_t index, std::unique_ptr<TDIZMetaObjectDef> def)
{
    // An index equal to Count() is allowed here, unlike in Delete and SetDef, and appends the
    // definition.
    if (index < 0 || index > Count())
        RaiseListIndex(index);
    FDefsList.insert(FDefsList.begin() + index, std::move(def));
}

void TDIZMetaObjectDefs::Move(int32_t curIndex, int32_t newIndex)
{
    // Comes before the range checks, so two equal indexes do nothing even when they lie outside
    // the list.
    if (curIndex == newIndex)
        return;
    if (curIndex < 0 || curIndex >= Count())
        RaiseListIndex(curIndex);
    if (newIndex < 0 || newIndex >= Count())
        RaiseListIndex(newIndex);
    auto def = std::move(FDefsList[static_cast<size_t>(curIndex)]);
    // newIndex means the place in the finished list. Move(0, 2) on A, B, C, D first leaves B, C, D
    // and then inserts A at 2, giving B, C, A, D. After the erase newIndex is at most the size of
    // the shortened list, so the insertion position is valid.
    FDefsList.erase(FDefsList.begin() + curIndex);
    FDefsList.insert(FDefsList.begin() + newIndex, std::move(def));
}

void TDIZMetaObjectDefs::Clear()
{
    // First to last, as they were added.
    for (auto& def : FDefsList)
        def.reset();
    // Only empty pointers are left by now. clear() by itself would not promise the order in which
    // the definitions are destroyed.
    FDefsList.clear();
}

// While both names are ASCII the bytes are compared letter by letter (an
// ASCII letter upper-cases to one ASCII byte, so a difference there is one
// of the upper-cased names too); from the first longer character on, the
// upper-cased copies decide.
bool SameUpperCasedName(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 0x80 || y >= 0x80)
            return rtl::AnsiUpperCase(a) == rtl::AnsiUpperCase(b);
        // Only 'a' to 'z' are shifted by 32: 'd' (100) and 'D' (68) become equal, whereas '{'
        // (123) and '[' (91), also 32 apart, stay different.
        if (x != y && (x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y))
            return false;
    }
    // What is left of the longer name upper-cases to at least one byte.
    return a.size() == b.size();
}

// Searches from the front and returns the first match regardless of case, or -1. Lists filled
// without the name check may hold further matches behind it.
int32_t TDIZMetaObjectDefs::GetDefNumberByName(std::string_view name) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (SameUpperCasedName(FDefsList[static_cast<size_t>(i)]->Name(), name))
            return i;
    return -1;
}

TDIZMetaObjectDef* TDIZMetaObjectDefs::GetDefByName(std::string_view name) const
{
    int32_t i = GetDefNumberByName(name);
    // The list stays the owner. The pointer is good until the definition is deleted, replaced or
    // cleared, and nullptr means that no name matched.
    return i < 0 ? nullptr : FDefsList[static_cast<size_t>(i)].get();
}

// IDs are not checked for uniqueness, and new definitions start with 0 or -1. Searching for such a
// value finds the first definition that still has it.
int32_t TDIZMetaObjectDefs::GetDefNumberByObjectId(int32_t id) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (FDefsList[static_cast<size_t>(i)]->ObjectID() == id)
            return i;
    return -1;
}

TDIZMetaObjectDef* TDIZMetaObjectDefs::GetDefByObjectId(int32_t id) const
{
    int32_t i = GetDefNumberByObjectId(id);
    return i < 0 ? nullptr : FDefsList[static_cast<size_t>(i)].get();
}

TDIZMetaObjectDef* TDIZMetaObjectDefs::InternalAdd(std::unique_ptr<TDIZMetaObjectDef> def)
{
    FDefsList.push_back(std::move(def));
    // The pointer stays valid while the list grows: the vector moves its owning pointers, not the
    // definitions they point to.
    return FDefsList.back().get();
}

TDIZMetaObjectDef* TDIZMetaObjectDefs::InternalAddCreated()
{
    // Reached when a list class uses CopyDefs or the base LoadFromStream without saying which
    // definition to create. TDIZConstraintDefs overrides both Assign and LoadFromStream, because
    // one fixed kind would not do for it.
    throw EDIZException(ec::InternalAddCreatedMethodNotOverrided, "The method '%s' not overrided in class '%s'",
                        {"InternalAddCreated", std::string(ClassName())});
}

void TDIZMetaObjectDefs::Assign(const TDIZMetaObjectDefs& source)
{
    if (&source == this)
        return;
    // Checks the source before CopyDefs clears this list, so a duplicate name leaves the old
    // contents in place.
    CheckUniqueNames(source);
    CopyDefs(source);
}

void TDIZMetaObjectDefs::AssignWithoutNameCheck(const TDIZMetaObjectDefs& source)
{
    // CopyDefs begins with Clear, so copying a list onto itself would empty the source before it
    // was read.
    if (&source != this)
        CopyDefs(source);
}

void TDIZMetaObjectDefs::CopyDefs(const TDIZMetaObjectDefs& source)
{
    Clear();
    FDefsList.reserve(source.FDefsList.size());
    // Each new definition is created by the list and filled through its virtual Assign. If that
    // raises, the old contents are already gone and the copies made so far remain.
    for (const auto& def : source.FDefsList)
        InternalAddCreated()->Assign(*def);
}

void TDIZMetaObjectDefs::CheckUniqueNames(const TDIZMetaObjectDefs& source)
{
    // Names of ASCII only (the usual case) are equal upper-cased exactly
    // when they are equal ignoring ASCII case: a hash of them finds the
    // first that repeats an earlier one.
    data::TNameIndex index;
    index.Reserve(source.FDefsList.size());
    const auto nameAt = [&source](size_t place) -> std::string_view { return source.FDefsList[place]->Name(); };
    const auto ascii = [](const std::string& name) {
        return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    size_t indexed = 0;
    for (; indexed < source.FDefsList.size(); ++indexed) {
        const std::string& name = source.FDefsList[indexed]->Name();
        // One name outside ASCII ends the hashed pass. The sorted pass below then starts over with
        // all names, including those already indexed.
        if (!ascii(name))
            break;
        const ptrdiff_t earlier = index.Find(name, nameAt);
        if (earlier >= 0)
            throw EDIZException(ec::AssignDuplicateFieldName, "Duplicate field name %s", {name});
        // An answer that is neither a place nor None settles nothing, so the decision is left to
        // the sorted pass.
        if (earlier != data::TNameIndex::None)
            break;
        index.Add(name, indexed, nameAt);
    }
    // The loop got through the whole list without a repeat, so the copies and the sort below are
    // not needed.
    if (indexed == source.FDefsList.size())
        return;
    // Otherwise the names upper-cased as SameUpperCasedName compares them,
    // sorted: equal neighbours are a duplicate.
    std::vector<std::string> names;
    names.reserve(source.FDefsList.size());
    for (const auto& def : source.FDefsList)
        names.push_back(rtl::AnsiUpperCase(def->Name()));
    std::sort(names.begin(), names.end());
    // This is the normal way out: no equal neighbours, no duplicate.
    if (std::adjacent_find(names.begin(), names.end()) == names.end())
        return;
    // The first name that repeats an earlier one is the one reported.
    std::unordered_set<std::string> seen;
    // Sorting lost the order of the source, so it is walked again. For the names B, a, b, A the
    // sorted list starts with the pair A, A, but b is the first to repeat an earlier name and is
    // the one reported.
    for (const auto& def : source.FDefsList)
        if (!seen.insert(rtl::AnsiUpperCase(def->Name())).second)
            throw EDIZException(ec::AssignDuplicateFieldName, "Duplicate field name %s", {def->Name()});
}

int32_t TDIZMetaObjectDefs::ReadCount(rtl::TStream& stream)
{
    return ReadItemCount(stream, ec::ReadCountReadStream, "definition count");
}

void TDIZMetaObjectDefs::LoadFromStream(rtl::TStream& stream)
{
    Clear();
    // Keeps the count found in the stream. If a later item fails to load, it stays larger than the
    // number of items loaded completely.
    FLoadedItemCount = ReadCount(stream);
    // The definition joins the list before it is loaded, so after a failed read the last one may
    // be partly filled. The field and index lists load first and add afterwards.
    for (int32_t i = 0; i < FLoadedItemCount; ++i)
        InternalAddCreated()->LoadFromStream(stream);
}

void TDIZMetaObjectDefs::SaveToStream(rtl::TStream& stream) const
{
    // Counts the whole list. A list that leaves items out, as TDIZIndexDefs does, has to write a
    // count of its own.
    WriteStreamValue<int32_t>(Count(), stream, ec::SaveToStreamWriteCount);
    for (const auto& def : FDefsList)
        def->SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// TDIZFieldDefs

TDIZFieldDef* TDIZFieldDefs::AddCreated()
{
    // The cast cannot go wrong, because InternalAdd returns the very object created here.
    return static_cast<TDIZFieldDef*>(InternalAdd(std::make_unique<TDIZFieldDef>()));
}

// Lays the fields out one behind another after the null flags, separately for memory and disk.
// With 1 byte of null flags, a field of 4 bytes, a BLOB of 6 on disk and one more field, the disk
// offsets are 1, 5 and 11. Call it after adding, removing, moving or changing the type of a field,
// since none of those steps does so here.
void TDIZFieldDefs::RecalcFieldOffsets()
{
    int32_t memoryOffset = NullFlagsSize();
    int32_t diskOffset = memoryOffset;
    for (int32_t i = 0; i < Count(); ++i) {
        TDIZFieldDef* def = GetFieldDef(i);
        def->SetMemoryOffset(memoryOffset);
        def->SetDiskOffset(diskOffset);
        // A checked addition, because many large fields together can exceed 32 bits, and a wrapped
        // offset would point outside the record.
        memoryOffset = rtl::CheckedAdd(memoryOffset, def->MemoryDataSize());
        diskOffset = rtl::CheckedAdd(diskOffset, def->DiskDataSize());
    }
}

// Adds up the sizes anew instead of using the stored offsets, so the result is right even before
// RecalcFieldOffsets has run. It equals the offset that one more field would be given.
int32_t TDIZFieldDefs::GetMemoryRecordBufferSize() const
{
    int32_t size = NullFlagsSize();
    for (int32_t i = 0; i < Count(); ++i)
        size = rtl::CheckedAdd(size, GetFieldDef(i)->MemoryDataSize());
    return size;
}

// Same sum for the disk layout, in which a BLOB counts with its 6 bytes instead of its size in
// memory.
int32_t TDIZFieldDefs::GetDiskRecordBufferSize() const
{
    int32_t size = NullFlagsSize();
    for (int32_t i = 0; i < Count(); ++i)
        size = rtl::CheckedAdd(size, GetFieldDef(i)->DiskDataSize());
    return size;
}

void TDIZFieldDefs::LoadFromStream(rtl::TStream& stream)
{
    Clear();
    FLoadedItemCount = ReadCount(stream);
    for (int32_t i = 0; i < FLoadedItemCount; ++i) {
        auto def = std::make_unique<TDIZFieldDef>();
        // Loaded while still outside the list, so an exception destroys the unfinished field and
        // the list keeps complete ones only. Offsets are not set by this method.
        def->LoadFromStream(stream);
        InternalAdd(std::move(def));
    }
}

// ---------------------------------------------------------------------------
// TDIZIndexDefs

TDIZIndexDef* TDIZIndexDefs::AddCreated()
{
    return static_cast<TDIZIndexDef*>(InternalAdd(std::make_unique<TDIZIndexDef>()));
}

// Looks for an index whose leading columns match the wanted ones in order, and returns its object
// ID, not its place in the list. The two rule lists run parallel to the names. With no names at
// all, the first index not excluded by its session matches.
int32_t TDIZIndexDefs::FindIndex(const rtl::TStrings* fieldNames, const rtl::TStrings* ascDescList,
                                 const rtl::TStrings* caseSensitivityList, int32_t sessionID,
                                 const TDIZFieldDefs* fieldDefs) const
{
    if (fieldNames == nullptr)
        throw EDIZException(ec::IndexDefsFindIndexNilPointer, NilPointerMessage);
    if (ascDescList == nullptr)
        throw EDIZException(ec::IndexDefsFindIndexNilPointer2, NilPointerMessage);
    if (caseSensitivityList == nullptr)
        throw EDIZException(ec::IndexDefsFindIndexNilPointer3, NilPointerMessage);
    if (fieldNames->Count() != ascDescList->Count())
        throw EDIZException(ec::IndexDefsFindIndexError, "Error - different list lengths. L1 = %d, L2 = %d",
                            {fieldNames->Count(), ascDescList->Count()});
    if (fieldNames->Count() != caseSensitivityList->Count())
        throw EDIZException(ec::IndexDefsFindIndexError2, "Error - different list lengths. L1 = %d, L2 = %d",
                            {fieldNames->Count(), caseSensitivityList->Count()});
    const int wanted = fieldNames->Count();
    for (int32_t i = 0; i < Count(); ++i) {
        const TDIZIndexDef* index = GetIndexDef(i);
        // More columns than wanted are fine: an index on A, B, C serves a search for A, B. It does
        // not serve B, C, because the comparison starts at the first column.
        if (index->ColumnCount() < wanted)
            continue;
        // A temporary index belongs to one session and is passed over for the others.
        if (index->Temporary() && index->SessionID() != sessionID)
            continue;
        bool matches = true;
        for (int j = 0; j < wanted && matches; ++j) {
            const TDIZIndexColumn& column = index->GetColumn(j);
            std::string fieldName = (*fieldNames)[j];
            if (rtl::UpperCase(fieldName) != rtl::UpperCase(column.FieldName)) {
                matches = false;
                break;
            }
            std::string ascDesc = (*ascDescList)[j];
            // Only the exact texts "ASC" and "DESC" restrict the direction; with other text a
            // column of either direction is accepted.
            if ((ascDesc == "ASC" && column.Descending) || (ascDesc == "DESC" && !column.Descending)) {
                matches = false;
                break;
            }
            std::string caseRule = (*caseSensitivityList)[j];
            const TDIZFieldDef* field = fieldDefs != nullptr ? fieldDefs->GetFieldDefByName(fieldName) : nullptr;
            // A case-insensitive column is ruled out for "CASE" only when the field is known to
            // hold strings. Without fieldDefs, or with a name not found in it, this test is
            // skipped.
            if (field != nullptr && IsStringBaseFieldType(field->BaseFieldType()) && caseRule == "CASE" &&
                column.CaseInsensitive)
                matches = false;
            // This direction applies to all field types: "NO_CASE" needs a column that was itself
            // created case-insensitive.
            if (caseRule == "NO_CASE" && !column.CaseInsensitive)
                matches = false;
        }
        // The first match in list order wins, even if a later index would have fewer surplus
        // columns.
        if (matches)
            return index->ObjectID();
    }
    return -1;
}

void TDIZIndexDefs::LoadFromStream(rtl::TStream& stream)
{
    Clear();
    FLoadedItemCount = ReadCount(stream);
    for (int32_t i = 0; i < FLoadedItemCount; ++i) {
        auto def = std::make_unique<TDIZIndexDef>();
        // As with fields, loaded before it is added, so no half-read index enters the list.
        def->LoadFromStream(stream);
        InternalAdd(std::move(def));
    }
}

void TDIZIndexDefs::SaveToStream(rtl::TStream& stream) const
{
    // The count stands before the items, so the persistent indexes are counted in a pass of their
    // own. Of three indexes with one temporary, 2 is written and two definitions follow. Both
    // loops must use the same condition, or the reader would stop at the wrong place.
    int32_t persistent = 0;
    for (int32_t i = 0; i < Count(); ++i)
        if (!GetIndexDef(i)->Temporary())
            ++persistent;
    WriteStreamValue<int32_t>(persistent, stream, ec::SaveToStreamWritePersistent);
    for (int32_t i = 0; i < Count(); ++i)
        if (!GetIndexDef(i)->Temporary())
            GetIndexDef(i)->SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// TDIZConstraintDefs

TDIZConstraintDefNotNull* TDIZConstraintDefs::AddNotNull()
{
    return static_cast<TDIZConstraintDefNotNull*>(InternalAdd(std::make_unique<TDIZConstraintDefNotNull>()));
}

TDIZConstraintDefCheck* TDIZConstraintDefs::AddCheck()
{
    return static_cast<TDIZConstraintDefCheck*>(InternalAdd(std::make_unique<TDIZConstraintDefCheck>()));
}

TDIZConstraintDefPrimary* TDIZConstraintDefs::AddPK()
{
    return static_cast<TDIZConstraintDefPrimary*>(InternalAdd(std::make_unique<TDIZConstraintDefPrimary>()));
}

TDIZConstraintDefUnique* TDIZConstraintDefs::AddUnique()
{
    return static_cast<TDIZConstraintDefUnique*>(InternalAdd(std::make_unique<TDIZConstraintDefUnique>()));
}

// Replaces the base version because the list mixes several classes: the type of each source
// definition selects which one to create. Names are not checked for duplicates here.
void TDIZConstraintDefs::Assign(const TDIZMetaObjectDefs& source)
{
    if (&source == this)
        return;
    Clear();
    for (int32_t i = 0; i < source.Count(); ++i) {
        const auto* def = dynamic_cast<const TDIZConstraintDef*>(source.GetDef(i));
        // The list was already cleared, so a source holding something other than constraints
        // leaves only the copies made before it.
        if (def == nullptr)
            RaiseInvalidCast();
        TDIZConstraintDef* copy = nullptr;
        switch (def->ConstraintType()) {
        case TDIZConstraintType::ctPK:
            copy = AddPK();
            break;
        case TDIZConstraintType::ctUnique:
            copy = AddUnique();
            break;
        case TDIZConstraintType::ctNotNull:
            copy = AddNotNull();
            break;
        case TDIZConstraintType::ctCheck:
            copy = AddCheck();
            break;
        default:
            throw EDIZException(ec::AssignNotImplementedYet, "Not implemented yet");
        }
        // The copy was created with the source's constraint type, which TDIZConstraintDef::Assign
        // requires.
        copy->Assign(*def);
    }
}

void TDIZConstraintDefs::LoadFromStream(rtl::TStream& stream)
{
    Clear();
    FLoadedItemCount = ReadCount(stream);
    for (int32_t i = 0; i < FLoadedItemCount; ++i) {
        // The tag is read here, before an object exists, because it determines the class and with
        // it the layout of the bytes that follow.
        uint8_t tag = ReadStreamValue<uint8_t>(stream, ec::LoadFromStreamReadTag);
        TDIZConstraintDef* def = nullptr;
        switch (static_cast<TDIZConstraintType>(tag)) {
        case TDIZConstraintType::ctPK:
            def = AddPK();
            break;
        case TDIZConstraintType::ctUnique:
            def = AddUnique();
            break;
        case TDIZConstraintType::ctNotNull:
            def = AddNotNull();
            break;
        case TDIZConstraintType::ctCheck:
            def = AddCheck();
            break;
        default:
            // An unknown tag has to end the load: items carry no total length, so there is no way
            // to skip one and find the next.
            throw EDIZException(ec::LoadFromStreamUnknownConstraintType, "Unknown Constraint Type: '%d'",
                                {static_cast<int>(tag)});
        }
        // The definition is already in the list at this point, so if the read fails it remains
        // there partly filled.
        def->LoadFromStream(stream);
    }
}

void TDIZConstraintDefs::SaveToStream(rtl::TStream& stream) const
{
    WriteStreamValue<int32_t>(Count(), stream, ec::SaveToStreamWriteCount);
    for (int32_t i = 0; i < Count(); ++i) {
        const TDIZConstraintDef* def = GetConstraintDef(i);
        // Written by the list, since the definitions do not store their own type; LoadFromStream
        // expects it directly before each one.
        WriteStreamValue<uint8_t>(Ord(def->ConstraintType()), stream, ec::SaveToStreamWriteDef);
        def->SaveToStream(stream);
    }
}

}  // namespace engine
