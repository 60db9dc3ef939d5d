// A table as the engine describes it: its field, index and constraint
// definitions, their collections and the byte form in which each of them is
// kept in a table's metadata (field definitions, index definitions,
// constraint definitions, in that order), and the record-buffer layout that
// follows from the field definitions.
//
// Record buffer: ceil(FieldCount / 8) bytes of null flags (field N is bit
// N mod 8 of byte N div 8, a set bit means null), then the values in field
// order at their offsets.  A value takes the value size of its storage type
// for the declared size in a memory record; in a disk record the same,
// except that a BLOB column (Blob, Clob, WideClob) takes the 6 bytes of its
// BLOB entry's identifier.  A string value ends with a zero character
// inside its area.
//
// Stream form: integers little-endian, enumerations one byte (the
// ordinal), Booleans one byte (0xFF written for true, any non-zero byte read
// as true).  Every item is read and written under its own native error
// code; a short transfer raises EDIZException with that code.  Every count,
// length and size read is checked against its range before it is used, and
// a value out of range raises the item's read code as well; nothing is
// allocated from a count (items are read one by one, so a count larger than
// the stream holds ends in the short read of the first missing item).
//
// Names are UTF-8 bytes.  A definition's name holds at most 255 bytes (a
// longer text is cut at a character boundary).  Names that a stream form
// writes behind a count of L + 1 in one byte (the table, schema and column
// names of NOT NULL and CHECK constraints) hold at most 254 bytes; a longer
// one is refused with 30900 "Name too long" rather than cut, and so is an
// index column name of more than 255 bytes when it is written.
//
// Collections own their definitions.  The collections have no lock: one
// thread uses a set of definitions at a time.
#pragma once

#include "engine/base/engine_types.h"
#include "engine/base/error_codes.h"
#include "engine/base/typed_value.h"
#include "platform/rtl/streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {
class TStrings;
}

namespace engine {

// Whether two names are equal once upper-cased (rtl::AnsiUpperCase): how
// definitions and tables are found by name.
bool SameUpperCasedName(std::string_view a, std::string_view b);

class TDIZDefaultValueExpression;

inline constexpr size_t MaxDefNameLength = 255;
// Names written as a short string behind a one-byte count of L + 1.
inline constexpr size_t MaxCountedNameLength = 254;
inline constexpr int32_t DefaultBLOBBlockSize = 102400;
inline constexpr int32_t DefaultMaxIndexedSize = 20;
// A declared field size above this cannot give a value size in 32 bits.
inline constexpr int32_t MaxFieldSize = 0x3FFFFFFE;
// Code of the refusal of a name that its stream form cannot hold.
inline constexpr int32_t NameTooLongErrorCode = ec::NameTooLong;
// Code of the refusal to write a definition whose sizes its reader would
// refuse (a negative field size, a BLOB block size below 1, a negative
// indexed size): "Invalid %s = %d in definition '%s'".
inline constexpr int32_t InvalidDefinitionValueErrorCode = ec::InvalidDefinitionValue;

// Cuts a definition name to MaxDefNameLength bytes at a character boundary.
std::string CutDefName(std::string_view name);

// ---------------------------------------------------------------------------
// Definitions

class TDIZMetaObjectDef {
public:
    TDIZMetaObjectDef();
    virtual ~TDIZMetaObjectDef();
    TDIZMetaObjectDef(const TDIZMetaObjectDef&) = delete;
    TDIZMetaObjectDef& operator=(const TDIZMetaObjectDef&) = delete;

    const std::string& Name() const { return FName; }
    void SetName(std::string_view name) { FName = CutDefName(name); }
    int32_t ObjectID() const { return FObjectID; }
    void SetObjectID(int32_t id) { FObjectID = id; }
    const std::string& SchemaName() const { return FSchemaName; }
    void SetSchemaName(std::string_view name) { FSchemaName = name; }
    int32_t SchemaID() const { return FSchemaID; }
    void SetSchemaID(int32_t id) { FSchemaID = id; }

    // Copies name, object id, schema name and schema id; the derived kinds
    // copy their own fields too and raise when the source is of another
    // kind.
    virtual void Assign(const TDIZMetaObjectDef& source);
    // The base part: name (one length byte, the bytes), object id.  Schema
    // name and id are not stored.
    virtual void LoadFromStream(rtl::TStream& stream);
    virtual void SaveToStream(rtl::TStream& stream) const;

protected:
    // Index, NOT NULL and CHECK definitions start with object and schema id
    // 0, every other definition with -1.
    explicit TDIZMetaObjectDef(int32_t initialID);

private:
    std::string FName;
    int32_t FObjectID;
    std::string FSchemaName;
    int32_t FSchemaID;
};

class TDIZFieldDef : public TDIZMetaObjectDef {
public:
    TDIZFieldDef();
    ~TDIZFieldDef() override;

    TDIZBaseFieldType BaseFieldType() const { return FBaseFieldType; }
    TDIZAdvancedFieldType AdvancedFieldType() const { return FAdvancedFieldType; }
    void SetBaseFieldType(TDIZBaseFieldType type) { FBaseFieldType = type; }
    void SetAdvancedFieldType(TDIZAdvancedFieldType type) { FAdvancedFieldType = type; }
    int32_t FieldSize() const { return FFieldSize; }
    void SetFieldSize(int32_t size) { FFieldSize = size; }
    int32_t DiskDataSize() const { return FDiskDataSize; }
    void SetDiskDataSize(int32_t size) { FDiskDataSize = size; }
    int32_t MemoryDataSize() const { return FMemoryDataSize; }
    void SetMemoryDataSize(int32_t size) { FMemoryDataSize = size; }
    int32_t DiskOffset() const { return FDiskOffset; }
    void SetDiskOffset(int32_t offset) { FDiskOffset = offset; }
    int32_t MemoryOffset() const { return FMemoryOffset; }
    void SetMemoryOffset(int32_t offset) { FMemoryOffset = offset; }
    int32_t FieldNoReference() const { return FFieldNoReference; }
    void SetFieldNoReference(int32_t fieldNo) { FFieldNoReference = fieldNo; }

    // The default value; null when the column has none.  Changing it
    // through this reference does not rebuild the default expression: use
    // SetDefaultValue.
    TDIZVariant& DefaultValue() { return FDefaultValue; }
    const TDIZVariant& DefaultValue() const { return FDefaultValue; }
    // A copy of value becomes the default; the default expression is
    // rebuilt.
    void SetDefaultValue(const TDIZVariant& value);
    // The parsed computed default, or null when the default value itself is
    // the default (or there is none).
    TDIZDefaultValueExpression* DefaultValueExpr() const { return FDefaultValueExpr.get(); }

    TDIZCompressionAlgorithm BLOBCompressionAlgorithm() const { return FBLOBCompressionAlgorithm; }
    void SetBLOBCompressionAlgorithm(TDIZCompressionAlgorithm value) { FBLOBCompressionAlgorithm = value; }
    uint8_t BLOBCompressionMode() const { return FBLOBCompressionMode; }
    void SetBLOBCompressionMode(uint8_t value) { FBLOBCompressionMode = value; }
    int32_t BLOBBlockSize() const { return FBLOBBlockSize; }
    void SetBLOBBlockSize(int32_t value) { FBLOBBlockSize = value; }

    int64_t AutoincIncrement() const { return FAutoincIncrement; }
    void SetAutoincIncrement(int64_t value) { FAutoincIncrement = value; }
    int64_t AutoincInitialValue() const { return FAutoincInitialValue; }
    void SetAutoincInitialValue(int64_t value) { FAutoincInitialValue = value; }
    int64_t AutoincMinValue() const { return FAutoincMinValue; }
    void SetAutoincMinValue(int64_t value) { FAutoincMinValue = value; }
    int64_t AutoincMaxValue() const { return FAutoincMaxValue; }
    void SetAutoincMaxValue(int64_t value) { FAutoincMaxValue = value; }
    bool AutoincCycled() const { return FAutoincCycled; }
    void SetAutoincCycled(bool value) { FAutoincCycled = value; }

    // Sets the column type and size; the storage type is that of the first
    // SQL type row with the column type (none: 30007 "Unsupported data type
    // '%s'" with the column type's SQL name).  The data sizes follow.
    void SetFieldDefDataType(TDIZAdvancedFieldType type, int32_t fieldSize);
    // Sets the storage type and size; the column type is that of the first
    // row with the storage type (none: 30008 with the storage type's name).
    void SetFieldDefDataType(TDIZBaseFieldType type, int32_t fieldSize);
    // Memory size: the value size of the storage type for the field size;
    // disk size: 6 for a BLOB storage type, else the memory size.  The
    // offsets are not touched.
    void RecalcDataSizes();

    // Everything but FieldNoReference; the default expression is rebuilt.
    void Assign(const TDIZMetaObjectDef& source) override;
    // Offsets, FieldNoReference, schema name and id are not stored.  A
    // column that is not a BLOB keeps the BLOB settings of a new definition
    // when read.
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

private:
    void RebuildDefaultValueExpression();

    TDIZBaseFieldType FBaseFieldType = TDIZBaseFieldType::bftUnknown;
    TDIZAdvancedFieldType FAdvancedFieldType = TDIZAdvancedFieldType::aftUnknown;
    int32_t FFieldSize = 0;
    int32_t FDiskDataSize = 0;
    int32_t FMemoryDataSize = 0;
    int32_t FDiskOffset = 0;
    int32_t FMemoryOffset = 0;
    int32_t FFieldNoReference = 0;
    TDIZVariant FDefaultValue;
    std::unique_ptr<TDIZDefaultValueExpression> FDefaultValueExpr;
    TDIZCompressionAlgorithm FBLOBCompressionAlgorithm = TDIZCompressionAlgorithm::acaNone;
    uint8_t FBLOBCompressionMode = 0;
    int32_t FBLOBBlockSize = DefaultBLOBBlockSize;
    int64_t FAutoincIncrement = 1;
    int64_t FAutoincInitialValue = 0;
    int64_t FAutoincMinValue = 0;
    int64_t FAutoincMaxValue = INT64_MAX;
    bool FAutoincCycled = false;
};

// One key column of an index.
struct TDIZIndexColumn {
    std::string FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
    // Characters of a string column that take part in the key.
    int32_t MaxIndexedSize = 0;
};

class TDIZIndexDef : public TDIZMetaObjectDef {
public:
    TDIZIndexDef();
    ~TDIZIndexDef() override;

    TDIZIndexType IndexType() const { return FIndexType; }
    void SetIndexType(TDIZIndexType type) { FIndexType = type; }
    int32_t ColumnCount() const { return static_cast<int32_t>(FIndexColumns.size()); }
    // Growing appends new columns, shrinking drops those beyond the count.
    // A negative count raises 10352.
    void SetColumnCount(int32_t count);
    // Column number index; out of range raises EListError.
    TDIZIndexColumn& GetColumn(int32_t index);
    const TDIZIndexColumn& GetColumn(int32_t index) const;

    bool Unique() const { return FUnique; }
    void SetUnique(bool value) { FUnique = value; }
    bool Primary() const { return FPrimary; }
    void SetPrimary(bool value) { FPrimary = value; }
    int32_t RootPageNo() const { return FRootPageNo; }
    void SetRootPageNo(int32_t value) { FRootPageNo = value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool value) { FTemporary = value; }
    int32_t SessionID() const { return FSessionID; }
    void SetSessionID(int32_t value) { FSessionID = value; }
    int32_t TableState() const { return FTableState; }
    void SetTableState(int32_t value) { FTableState = value; }
    bool NeedRebuild() const { return FNeedRebuild; }
    void SetNeedRebuild(bool value) { FNeedRebuild = value; }

    // Columns from three lists of equal count (else 10278 for FieldNames
    // against AscDescList, 10279 against CaseSensitivityList, "Error -
    // different list lengths. L1 = %d, L2 = %d"): "DESC" makes a column
    // descending, "NO_CASE" case-insensitive (exact comparisons); every
    // column gets MaxIndexedSize 20.
    void AssignByNames(const rtl::TStrings& fieldNames, const rtl::TStrings& ascDescList,
                       const rtl::TStrings& caseSensitivityList);

    void Assign(const TDIZMetaObjectDef& source) override;
    // Reading makes the definition persistent (Temporary false); schema,
    // session, table state and rebuild flag are not stored.
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

private:
    TDIZIndexType FIndexType = TDIZIndexType::itBTree;
    std::vector<TDIZIndexColumn> FIndexColumns;
    bool FUnique = false;
    bool FPrimary = false;
    int32_t FRootPageNo = -1;
    bool FTemporary = false;
    int32_t FSessionID = -1;
    int32_t FTableState = 0;
    bool FNeedRebuild = false;
};

class TDIZConstraintDef : public TDIZMetaObjectDef {
public:
    TDIZConstraintType ConstraintType() const { return FConstraintType; }
    // The source must be a constraint of the same type.
    void Assign(const TDIZMetaObjectDef& source) override;

protected:
    TDIZConstraintDef(TDIZConstraintType type, int32_t initialID);

private:
    TDIZConstraintType FConstraintType;
};

// A NOT NULL constraint on one column.  Its table, schema and column names
// hold at most 254 bytes (30900 otherwise).
class TDIZConstraintDefNotNull : public TDIZConstraintDef {
public:
    TDIZConstraintDefNotNull();

    const std::string& TableSchemaName() const { return FTableSchemaName; }
    void SetTableSchemaName(std::string_view name);
    int32_t TableSchemaObjectID() const { return FTableSchemaObjectID; }
    void SetTableSchemaObjectID(int32_t id) { FTableSchemaObjectID = id; }
    const std::string& TableName() const { return FTableName; }
    void SetTableName(std::string_view name);
    int32_t TableObjectID() const { return FTableObjectID; }
    void SetTableObjectID(int32_t id) { FTableObjectID = id; }
    const std::string& ColumnName() const { return FColumnName; }
    void SetColumnName(std::string_view name);
    int32_t ColumnObjectID() const { return FColumnObjectID; }
    void SetColumnObjectID(int32_t id) { FColumnObjectID = id; }

    // Column name, table name and the definition's SchemaName; nothing is
    // changed when one of them is refused.
    void SetNames(std::string_view columnName, std::string_view tableName, std::string_view schemaName);

    void Assign(const TDIZMetaObjectDef& source) override;
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

    // The native codes of the stream items after the base part, write and
    // read: schema id, table id, column id, then count and bytes of the
    // schema, table and column names.
    struct StreamCodes {
        int32_t Write[9];
        int32_t Read[9];
    };

protected:
    TDIZConstraintDefNotNull(TDIZConstraintType type, const StreamCodes& codes);

private:
    const StreamCodes& FCodes;
    std::string FTableSchemaName;
    int32_t FTableSchemaObjectID = -1;
    std::string FTableName;
    int32_t FTableObjectID = -1;
    std::string FColumnName;
    int32_t FColumnObjectID = -1;
};

// A CHECK constraint: the NOT NULL kind's fields and the bounds of the
// column's values (a null bound does not restrict).
class TDIZConstraintDefCheck : public TDIZConstraintDefNotNull {
public:
    TDIZConstraintDefCheck();

    TDIZVariant& MinValue() { return FMinValue; }
    const TDIZVariant& MinValue() const { return FMinValue; }
    TDIZVariant& MaxValue() { return FMaxValue; }
    const TDIZVariant& MaxValue() const { return FMaxValue; }

    void Assign(const TDIZMetaObjectDef& source) override;
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

private:
    TDIZVariant FMinValue;
    TDIZVariant FMaxValue;
};

struct TDIZConstraintColumn {
    std::string ColumnName;  // at most 255 bytes
    int32_t ColumnObjectID = -1;
};

// A UNIQUE constraint over the columns of an index.
class TDIZConstraintDefUnique : public TDIZConstraintDef {
public:
    TDIZConstraintDefUnique();

    const std::string& TableSchemaName() const { return FTableSchemaName; }
    void SetTableSchemaName(std::string_view name) { FTableSchemaName = CutDefName(name); }
    int32_t TableSchemaObjectID() const { return FTableSchemaObjectID; }
    void SetTableSchemaObjectID(int32_t id) { FTableSchemaObjectID = id; }
    const std::string& TableName() const { return FTableName; }
    void SetTableName(std::string_view name) { FTableName = CutDefName(name); }
    int32_t TableObjectID() const { return FTableObjectID; }
    void SetTableObjectID(int32_t id) { FTableObjectID = id; }
    const std::string& IndexName() const { return FIndexName; }
    void SetIndexName(std::string_view name) { FIndexName = CutDefName(name); }
    int32_t IndexObjectID() const { return FIndexObjectID; }
    void SetIndexObjectID(int32_t id) { FIndexObjectID = id; }
    // Column names longer than 255 bytes are refused when written (30900).
    std::vector<TDIZConstraintColumn>& Columns() { return FColumns; }
    const std::vector<TDIZConstraintColumn>& Columns() const { return FColumns; }

    void Assign(const TDIZMetaObjectDef& source) override;
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

protected:
    explicit TDIZConstraintDefUnique(TDIZConstraintType type);

private:
    std::string FTableSchemaName;
    int32_t FTableSchemaObjectID = -1;
    std::string FTableName;
    int32_t FTableObjectID = -1;
    std::string FIndexName;
    int32_t FIndexObjectID = -1;
    std::vector<TDIZConstraintColumn> FColumns;
};

class TDIZConstraintDefPrimary : public TDIZConstraintDefUnique {
public:
    TDIZConstraintDefPrimary();
};

// ---------------------------------------------------------------------------
// Collections

class TDIZMetaObjectDefs {
public:
    TDIZMetaObjectDefs();
    virtual ~TDIZMetaObjectDefs();
    TDIZMetaObjectDefs(const TDIZMetaObjectDefs&) = delete;
    TDIZMetaObjectDefs& operator=(const TDIZMetaObjectDefs&) = delete;

    virtual const char* ClassName() const { return "TDIZMetaObjectDefs"; }

    int32_t Count() const { return static_cast<int32_t>(FDefsList.size()); }
    // Definition number index; out of range raises EListError.
    TDIZMetaObjectDef* GetDef(int32_t index) const
    {
        if (index < 0 || index >= Count())
            RaiseIndexOutOfRange(index);
        return FDefsList[static_cast<size_t>(index)].get();
    }
    // Frees the definition in that place and puts def there.
    void SetDef(int32_t index, std::unique_ptr<TDIZMetaObjectDef> def);
    void Delete(int32_t index);
    // index = Count appends.
    void Insert(int32_t index, std::unique_ptr<TDIZMetaObjectDef> def);
    void Move(int32_t curIndex, int32_t newIndex);
    void Clear();

    // The first definition whose name equals name, both upper-cased by the
    // locale's rules; -1 / null when none.
    int32_t GetDefNumberByName(std::string_view name) const;
    TDIZMetaObjectDef* GetDefByName(std::string_view name) const;
    int32_t GetDefNumberByObjectId(int32_t id) const;
    TDIZMetaObjectDef* GetDefByObjectId(int32_t id) const;

    // Appends def (the collection owns it) and returns it.
    TDIZMetaObjectDef* InternalAdd(std::unique_ptr<TDIZMetaObjectDef> def);
    // A new definition of the collection's kind, appended; the base raises
    // 30339 "The method '%s' not overrided in class '%s'".
    virtual TDIZMetaObjectDef* InternalAddCreated();

    // Clears, then copies every source definition in order; a name that
    // occurs twice raises 10424 "Duplicate field name %s".
    virtual void Assign(const TDIZMetaObjectDefs& source);
    // Assign without the name check, for a source whose names were checked
    // already (a collection filled by Assign and not changed since) or
    // that stands for definitions read from a stream, which are not
    // checked either.  Field and index definitions only.
    void AssignWithoutNameCheck(const TDIZMetaObjectDefs& source);
    // Count (4 bytes, 10158 / 10159), then the definitions.  Reading clears
    // first and keeps the count read in LoadedItemCount; a failing read
    // leaves the definitions read before the failing one.
    virtual void LoadFromStream(rtl::TStream& stream);
    virtual void SaveToStream(rtl::TStream& stream) const;

    int32_t LoadedItemCount() const { return FLoadedItemCount; }

protected:
    // Reads the collection's count (a negative one raises 10159).
    int32_t ReadCount(rtl::TStream& stream);
    // 10424 "Duplicate field name %s" for the first of source's names that
    // repeats an earlier one.
    static void CheckUniqueNames(const TDIZMetaObjectDefs& source);
    void CopyDefs(const TDIZMetaObjectDefs& source);

    std::vector<std::unique_ptr<TDIZMetaObjectDef>> FDefsList;
    int32_t FLoadedItemCount = 0;

private:
    // EListError "List index out of bounds (%d)".
    [[noreturn]] static void RaiseIndexOutOfRange(int32_t index);
};

class TDIZFieldDefs : public TDIZMetaObjectDefs {
public:
    const char* ClassName() const override { return "TDIZFieldDefs"; }

    TDIZFieldDef* AddCreated();
    TDIZMetaObjectDef* InternalAddCreated() override { return AddCreated(); }
    TDIZFieldDef* GetFieldDef(int32_t index) const { return static_cast<TDIZFieldDef*>(GetDef(index)); }
    TDIZFieldDef* GetFieldDefByName(std::string_view name) const
    {
        return static_cast<TDIZFieldDef*>(GetDefByName(name));
    }

    // Both offsets of every definition: running sums of the data sizes
    // after the null-flag area.  Sizes that do not fit 32 bits raise
    // EIntOverflow.
    void RecalcFieldOffsets();
    int32_t NullFlagsSize() const { return (Count() + 7) / 8; }
    int32_t GetMemoryRecordBufferSize() const;
    int32_t GetDiskRecordBufferSize() const;

    void LoadFromStream(rtl::TStream& stream) override;
};

class TDIZIndexDefs : public TDIZMetaObjectDefs {
public:
    const char* ClassName() const override { return "TDIZIndexDefs"; }

    TDIZIndexDef* AddCreated();
    TDIZMetaObjectDef* InternalAddCreated() override { return AddCreated(); }
    TDIZIndexDef* GetIndexDef(int32_t index) const { return static_cast<TDIZIndexDef*>(GetDef(index)); }
    void SetIndexDef(int32_t index, std::unique_ptr<TDIZIndexDef> def) { SetDef(index, std::move(def)); }
    TDIZIndexDef* GetIndexDefByName(std::string_view name) const
    {
        return static_cast<TDIZIndexDef*>(GetDefByName(name));
    }

    // The object id of the first index whose leading columns match the
    // request, or -1.  A missing list raises "Nil pointer occured" (10389,
    // 10390, 10391); lists of different counts raise 10276 / 10277.  An
    // index with fewer columns than asked, or a temporary index of another
    // session, is skipped.  Per column: the names must be equal in ASCII
    // upper case; "ASC" / "DESC" ask for the direction; on a string field
    // "CASE" asks for a case-sensitive column; on any field "NO_CASE" asks
    // for a case-insensitive one.
    int32_t FindIndex(const rtl::TStrings* fieldNames, const rtl::TStrings* ascDescList,
                      const rtl::TStrings* caseSensitivityList, int32_t sessionID,
                      const TDIZFieldDefs* fieldDefs) const;
    bool IsIndexExists(const rtl::TStrings* fieldNames, const rtl::TStrings* ascDescList,
                       const rtl::TStrings* caseSensitivityList, int32_t sessionID,
                       const TDIZFieldDefs* fieldDefs) const
    {
        return FindIndex(fieldNames, ascDescList, caseSensitivityList, sessionID, fieldDefs) != -1;
    }

    void LoadFromStream(rtl::TStream& stream) override;
    // Only the persistent definitions are written: their count (10343), then
    // each of them.
    void SaveToStream(rtl::TStream& stream) const override;
};

class TDIZConstraintDefs : public TDIZMetaObjectDefs {
public:
    const char* ClassName() const override { return "TDIZConstraintDefs"; }

    TDIZConstraintDefNotNull* AddNotNull();
    TDIZConstraintDefCheck* AddCheck();
    TDIZConstraintDefPrimary* AddPK();
    TDIZConstraintDefUnique* AddUnique();
    TDIZConstraintDef* GetConstraintDef(int32_t index) const { return static_cast<TDIZConstraintDef*>(GetDef(index)); }

    // Clears, then copies each source definition by its kind; a kind
    // without a definition class raises 30035 "Not implemented yet".  No
    // duplicate check.
    void Assign(const TDIZMetaObjectDefs& source) override;
    // Count, then per definition its type tag (10219 / 10220) and the
    // definition.  Tags 0 PRIMARY KEY, 2 UNIQUE, 3 NOT NULL, 4 CHECK; any
    // other raises 30316 "Unknown Constraint Type: '%d'".  A definition is
    // added before it is read, so a failing read leaves it in the
    // collection: discard a collection whose read failed.
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
};

}  // namespace engine
