// The components' description of a table between the dataset model's field
// and index definitions and the engine's: the advanced definitions carry
// what the dataset model cannot say (engine column types, defaults, CHECK
// bounds, autoincrement settings, BLOB compression, descending and
// case-insensitive columns, indexed string lengths), and the conversions
// pass a table between the three forms.
//
// Every conversion that fills a collection clears it first; one that fails
// half-way leaves what it filled so far, so callers discard the target
// after an error.  Index field lists are separated by ";" or ",".
//
// String index columns take part in a key with their first MaxIndexedSize
// characters (20 unless given): a unique index on a longer string column
// treats values that share those characters as equal.
#pragma once

#include "engine/base/engine_types.h"
#include "engine/base/metadata.h"
#include "engine/base/typed_value.h"
#include "platform/db/field_defs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {
class TStrings;
}

namespace data {
class TDataSet;
}

namespace engine {

class TDIZAdvFieldDef {
public:
    TDIZAdvFieldDef() = default;
    TDIZAdvFieldDef(const TDIZAdvFieldDef&) = delete;
    TDIZAdvFieldDef& operator=(const TDIZAdvFieldDef&) = delete;

    // Copies every field, the three values as values.
    void Assign(const TDIZAdvFieldDef& source);

    TDIZVariant& DefaultValue() { return FDefaultValue; }
    const TDIZVariant& DefaultValue() const { return FDefaultValue; }
    TDIZVariant& MinValue() { return FMinValue; }
    const TDIZVariant& MinValue() const { return FMinValue; }
    TDIZVariant& MaxValue() { return FMaxValue; }
    const TDIZVariant& MaxValue() const { return FMaxValue; }

    std::string Name;
    int32_t ObjectID = -1;
    TDIZAdvancedFieldType DataType = TDIZAdvancedFieldType::aftUnknown;
    bool Required = false;
    int32_t Size = 0;
    int64_t AutoincIncrement = 1;
    int64_t AutoincInitialValue = 0;
    int64_t AutoincMinValue = 0;
    int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
    TCompressionAlgorithm BLOBCompressionAlgorithm = TCompressionAlgorithm::caNone;
    uint8_t BLOBCompressionMode = 0;
    int32_t BLOBBlockSize = DefaultBLOBBlockSize;

private:
    TDIZVariant FDefaultValue;
    TDIZVariant FMinValue;
    TDIZVariant FMaxValue;
};

class TDIZAdvFieldDefs {
public:
    TDIZAdvFieldDefs() = default;
    TDIZAdvFieldDefs(const TDIZAdvFieldDefs&) = delete;
    TDIZAdvFieldDefs& operator=(const TDIZAdvFieldDefs&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FDefsList.size()); }
    // Out of range raises EListError.
    TDIZAdvFieldDef* GetFieldDef(int32_t index) const;
    TDIZAdvFieldDef* AddFieldDef();
    TDIZAdvFieldDef* Add(std::string_view name, TDIZAdvancedFieldType dataType, int32_t size, bool required,
                         TCompressionAlgorithm blobCompressionAlgorithm = TCompressionAlgorithm::caNone,
                         uint8_t blobCompressionMode = 0);
    // The first definition whose name equals fieldName ignoring case by the
    // locale; none: 30349 "Field '%s' not found".
    void DeleteFieldDef(std::string_view fieldName);
    // The first definition whose name equals name in ASCII upper case; null
    // when none.
    TDIZAdvFieldDef* Find(std::string_view name) const;
    void Clear() { FDefsList.clear(); }
    void Assign(const TDIZAdvFieldDefs& source);
    void Swap(TDIZAdvFieldDefs& other) { FDefsList.swap(other.FDefsList); }

private:
    std::vector<std::unique_ptr<TDIZAdvFieldDef>> FDefsList;
};

class TDIZAdvIndexDef {
public:
    void Assign(const TDIZAdvIndexDef& source) { *this = source; }

    std::string Name;
    std::string Fields;
    std::string DescFields;
    std::string CaseInsFields;
    data::TIndexOptions Options;
    // One decimal number per field.
    std::string MaxIndexedSizes;
    bool Temporary = false;
};

class TDIZAdvIndexDefs {
public:
    explicit TDIZAdvIndexDefs(data::TDataSet* dataset = nullptr) : FDataset(dataset) {}
    TDIZAdvIndexDefs(const TDIZAdvIndexDefs&) = delete;
    TDIZAdvIndexDefs& operator=(const TDIZAdvIndexDefs&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FDefsList.size()); }
    TDIZAdvIndexDef* GetIndexDef(int32_t index) const;
    TDIZAdvIndexDef* AddIndexDef();
    TDIZAdvIndexDef* Add(std::string_view name, std::string_view fields, data::TIndexOptions options,
                         bool temporary = false, std::string_view descFields = {}, std::string_view caseInsFields = {},
                         std::string_view maxIndexedSizes = {});
    // Ignoring case by the locale; none: 20190 "Index '%s' not found".
    void DeleteIndexDef(std::string_view indexName);
    TDIZAdvIndexDef* Find(std::string_view name) const;
    void Clear() { FDefsList.clear(); }
    // Clears, then copies every source definition; with
    // skipTemporaryIndexes not those marked temporary, nor those named as the
    // engine names its temporary indexes (a user's index whose name merely
    // contains "temporary" is kept).
    void Assign(const TDIZAdvIndexDefs& source, bool skipTemporaryIndexes);
    // Asks the owning dataset, if any, to bring its index definitions up to
    // date.
    void Update();

private:
    std::vector<std::unique_ptr<TDIZAdvIndexDef>> FDefsList;
    data::TDataSet* FDataset;
};

// --- conversions ------------------------------------------------------------

// Types pass through the SQL type table; a dataset type without a column
// type raises 30289 "Unknown DataType: '%s'", a column type without a
// storage type 30007.
void FieldDefsToDIZFieldDefs(const data::TFieldDefs& fieldDefs, TDIZFieldDefs& dizFieldDefs);
void AdvFieldDefsToFieldDefs(const TDIZAdvFieldDefs& advFieldDefs, data::TFieldDefs& fieldDefs);
void FieldDefsToAdvFieldDefs(const data::TFieldDefs& fieldDefs, TDIZAdvFieldDefs& advFieldDefs);
// Engine field definitions, and unless temporary a NOT NULL constraint per
// required column and a CHECK constraint per column with a bound; then,
// temporary or not, the constraints of the primary and unique indexes.
void AdvFieldDefsToDIZFieldDefs(const TDIZAdvFieldDefs& advFieldDefs, TDIZFieldDefs& dizFieldDefs,
                                const TDIZIndexDefs& dizIndexDefs, bool temporary,
                                TDIZConstraintDefs& dizConstraintDefs);
// A PRIMARY KEY ("C_PK$col$...") or UNIQUE ("C_Unique$col$...") constraint
// for a primary or unique index; null for any other index.
TDIZConstraintDef* CreateConstraintDefFromIndexDef(const TDIZIndexDef& indexDef, TDIZConstraintDefs& constraintDefs);
// A cursor's visible field definitions (with its table field definitions
// and constraints) to advanced definitions: NOT NULL makes a visible column
// required, CHECK gives it its bounds; a constraint column missing from the
// table raises "Field #%d not found" (30032 NOT NULL, 30031 CHECK).
void DIZFieldDefsToAdvFieldDefs(const TDIZFieldDefs& visibleFieldDefs, const TDIZFieldDefs& fieldDefs,
                                const TDIZConstraintDefs& constraintDefs, TDIZAdvFieldDefs& advFieldDefs);
// An autoincrement column is never required; a GUID has size 0.
void DIZFieldDefsToFieldDefs(const TDIZFieldDefs& visibleFieldDefs, const TDIZConstraintDefs& constraintDefs,
                             data::TFieldDefs& fieldDefs);
// "," counts as ";"; each name trimmed.  list may be null (nothing filled).
void SplitFieldNamesList(rtl::TStrings* list, std::string_view text);
// 20048 "Invalid index name '%s'" for an empty name, 20049 "Cannot find
// index field '%s'" for empty fields, 20050 for a field fieldDefs lacks.  A
// MaxIndexedSizes entry that is no integer raises EConvertError.
void FillDIZIndexDef(TDIZIndexDef& indexDef, std::string_view name, std::string_view fields,
                     const data::TFieldDefs& fieldDefs, std::string_view maxIndexedSizes,
                     std::string_view caseInsFields, std::string_view descFields, bool temporary,
                     data::TIndexOptions options);
void AdvIndexDefToDIZIndexDef(const TDIZAdvIndexDef& advIndexDef, TDIZIndexDef& indexDef,
                              const data::TFieldDefs& fieldDefs);
// Per-column directions and case rules survive only as ixDescending /
// ixCaseInsensitive when they cover all fields.
void AdvIndexDefsToIndexDefs(const TDIZAdvIndexDefs& advIndexDefs, data::TIndexDefs& indexDefs);
void IndexDefsToAdvIndexDefs(const data::TIndexDefs& indexDefs, TDIZAdvIndexDefs& advIndexDefs);
void AdvIndexDefsToDIZIndexDefs(const TDIZAdvIndexDefs& advIndexDefs, TDIZIndexDefs& dizIndexDefs,
                                const data::TFieldDefs& fieldDefs);
void DIZIndexDefToAdvIndexDef(const TDIZIndexDef& indexDef, TDIZAdvIndexDef& advIndexDef);
void DIZIndexDefsToAdvIndexDefs(const TDIZIndexDefs& dizIndexDefs, TDIZAdvIndexDefs& advIndexDefs);
// Names compared upper-cased by the locale.
bool FieldDefsHasName(const data::TFieldDefs& fieldDefs, std::string_view name);
TCompressionAlgorithm DIZToCompressionAlgorithm(TDIZCompressionAlgorithm algorithm);

}  // namespace engine
