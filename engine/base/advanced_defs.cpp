/*
 * Converts table descriptions between the dataset model, the advanced definitions and the engine's
 * definitions, and implements the collections that hold the advanced ones. Field conversions walk
 * the source in order and add one target entry per column; constraints are then derived from
 * required flags, bounds and key indexes, or folded back into the columns. Index conversions
 * towards the engine meet in FillDIZIndexDef, which splits the text lists into per-column
 * settings, and DIZIndexDefToAdvIndexDef joins them again. A table's engine index definitions must
 * be filled before AdvFieldDefsToDIZFieldDefs runs, since it reads them to create key constraints.
 */
#include "engine/base/advanced_defs.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/unique_names.h"
#include "platform/db/dataset.h"
#include "platform/rtl/format.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <algorithm>

namespace engine {

namespace {

// Being noreturn, it lets the getters go straight on to the element access after their range
// check.
[[noreturn]] void RaiseListIndex(int32_t index)
{
    throw rtl::EListError(rtl::Format("List index out of bounds (%d)", {index}));
}

// The dataset's and the engine's field type enums are converted by ordinal, so both must number
// their members alike. Inserting a member into just one of them would silently shift the types
// after it.
TDIZAdvancedFieldType ToAdvancedType(data::TFieldType type)
{
    return FieldTypeToAdvancedFieldType(static_cast<TFieldType>(static_cast<uint8_t>(type)));
}

// Reverse of ToAdvancedType, with the same dependence on equal ordinals.
data::TFieldType ToDatasetType(TDIZAdvancedFieldType type)
{
    return static_cast<data::TFieldType>(static_cast<uint8_t>(AdvancedToFieldType(type)));
}

// Puts separators between names only: {"A", "B"} gives "A;B" and an empty vector gives "". Empty
// names keep their place, so {"A", "", "B"} gives "A;;B".
std::string JoinNames(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += ';';
        text += names[i];
    }
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Advanced field definitions

void TDIZAdvFieldDef::Assign(const TDIZAdvFieldDef& source)
{
    if (&source == this)
        return;
    Name = source.Name;
    ObjectID = source.ObjectID;
    DataType = source.DataType;
    Required = source.Required;
    Size = source.Size;
    AutoincIncrement = source.AutoincIncrement;
    AutoincInitialValue = source.AutoincInitialValue;
    AutoincMinValue = source.AutoincMinValue;
    AutoincMaxValue = source.AutoincMaxValue;
    AutoincCycled = source.AutoincCycled;
    BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
    BLOBCompressionMode = source.BLOBCompressionMode;
    BLOBBlockSize = source.BLOBBlockSize;
    FDefaultValue.Assign(source.FDefaultValue, true);
    FMinValue.Assign(source.FMinValue, true);
    FMaxValue.Assign(source.FMaxValue, true);
}

TDIZAdvFieldDef* TDIZAdvFieldDefs::GetFieldDef(int32_t index) const
{
    // The check has to come before the cast to size_t, which would turn a negative index into a
    // huge one.
    if (index < 0 || index >= Count())
        RaiseListIndex(index);
    return FDefsList[static_cast<size_t>(index)].get();
}

TDIZAdvFieldDef* TDIZAdvFieldDefs::AddFieldDef()
{
    // Each definition is its own heap object owned by the list, so pointers handed out earlier
    // stay valid while the vector grows. They dangle once the entry is deleted or the list is
    // cleared or reassigned.
    FDefsList.push_back(std::make_unique<TDIZAdvFieldDef>());
    return FDefsList.back().get();
}

// Does not look for an existing definition of the same name. What has no parameter here, such as
// autoincrement settings, bounds and the BLOB block size, keeps the defaults of TDIZAdvFieldDef.
TDIZAdvFieldDef* TDIZAdvFieldDefs::Add(std::string_view name, TDIZAdvancedFieldType dataType, int32_t size,
                                       bool required, TCompressionAlgorithm blobCompressionAlgorithm,
                                       uint8_t blobCompressionMode)
{
    TDIZAdvFieldDef* def = AddFieldDef();
    def->Name = name;
    def->DataType = dataType;
    def->Size = size;
    def->Required = required;
    def->BLOBCompressionAlgorithm = blobCompressionAlgorithm;
    def->BLOBCompressionMode = blobCompressionMode;
    return def;
}

void TDIZAdvFieldDefs::DeleteFieldDef(std::string_view fieldName)
{
    auto it = std::find_if(FDefsList.begin(), FDefsList.end(),
                           [&](const auto& def) { return rtl::AnsiSameText(def->Name, fieldName); });
    if (it == FDefsList.end())
        throw EDIZException(ec::DeleteFieldDefFieldNotFound, "Field '%s' not found", {std::string(fieldName)});
    FDefsList.erase(it);
}

TDIZAdvFieldDef* TDIZAdvFieldDefs::Find(std::string_view name) const
{
    std::string wanted = rtl::UpperCase(name);
    for (const auto& def : FDefsList)
        if (rtl::UpperCase(def->Name) == wanted)
            return def.get();
    return nullptr;
}

void TDIZAdvFieldDefs::Assign(const TDIZAdvFieldDefs& source)
{
    // Without this test Clear would destroy the definitions that are about to be copied.
    if (&source == this)
        return;
    Clear();
    for (const auto& def : source.FDefsList)
        AddFieldDef()->Assign(*def);
}

// ---------------------------------------------------------------------------
// Advanced index definitions

TDIZAdvIndexDef* TDIZAdvIndexDefs::GetIndexDef(int32_t index) const
{
    if (index < 0 || index >= Count())
        RaiseListIndex(index);
    return FDefsList[static_cast<size_t>(index)].get();
}

TDIZAdvIndexDef* TDIZAdvIndexDefs::AddIndexDef()
{
    FDefsList.push_back(std::make_unique<TDIZAdvIndexDef>());
    return FDefsList.back().get();
}

// Stores the lists as given: field names are neither split nor checked here, that happens when
// FillDIZIndexDef turns the definition into an engine index.
TDIZAdvIndexDef* TDIZAdvIndexDefs::Add(std::string_view name, std::string_view fields, data::TIndexOptions options,
                                       bool temporary, std::string_view descFields, std::string_view caseInsFields,
                                       std::string_view maxIndexedSizes)
{
    TDIZAdvIndexDef* def = AddIndexDef();
    def->Name = name;
    def->Fields = fields;
    def->Options = options;
    def->Temporary = temporary;
    def->DescFields = descFields;
    def->CaseInsFields = caseInsFields;
    def->MaxIndexedSizes = maxIndexedSizes;
    return def;
}

void TDIZAdvIndexDefs::DeleteIndexDef(std::string_view indexName)
{
    auto it = std::find_if(FDefsList.begin(), FDefsList.end(),
                           [&](const auto& def) { return rtl::AnsiSameText(def->Name, indexName); });
    if (it == FDefsList.end())
        throw EDIZException(ec::DeleteIndexDefIndexNotFound, "Index '%s' not found", {std::string(indexName)});
    FDefsList.erase(it);
}

TDIZAdvIndexDef* TDIZAdvIndexDefs::Find(std::string_view name) const
{
    for (const auto& def : FDefsList)
        if (rtl::AnsiSameText(def->Name, name))
            return def.get();
    return nullptr;
}

void TDIZAdvIndexDefs::Assign(const TDIZAdvIndexDefs& source, bool skipTemporaryIndexes)
{
    if (&source == this)
        return;
    Clear();
    for (const auto& def : source.FDefsList) {
        if (skipTemporaryIndexes && (def->Temporary || IsTemporaryIndexName(def->Name)))
            continue;
        AddIndexDef()->Assign(*def);
    }
}

void TDIZAdvIndexDefs::Update()
{
    // The dataset is optional and not owned; a collection created without one has nothing to
    // refresh.
    if (FDataset != nullptr)
        FDataset->UpdateIndexDefs();
}

// ---------------------------------------------------------------------------
// Field definition conversions

void FieldDefsToDIZFieldDefs(const data::TFieldDefs& fieldDefs, TDIZFieldDefs& dizFieldDefs)
{
    // Only name, type and size are carried over. The source's Required flag is dropped here,
    // because the engine keeps NOT NULL as a constraint and this function has no constraint
    // collection to fill.
    dizFieldDefs.Clear();
    for (int i = 0; i < fieldDefs.Count(); ++i) {
        const data::TFieldDef& src = fieldDefs[i];
        TDIZFieldDef* def = dizFieldDefs.AddCreated();
        def->SetName(src.Name);
        def->SetFieldDefDataType(ToAdvancedType(src.DataType), src.Size);
    }
}

// Lossy direction: defaults, bounds, autoincrement settings and BLOB compression stay behind, so
// converting back with FieldDefsToAdvFieldDefs yields their initial values instead.
void AdvFieldDefsToFieldDefs(const TDIZAdvFieldDefs& advFieldDefs, data::TFieldDefs& fieldDefs)
{
    fieldDefs.Clear();
    for (int32_t i = 0; i < advFieldDefs.Count(); ++i) {
        const TDIZAdvFieldDef* src = advFieldDefs.GetFieldDef(i);
        fieldDefs.Add(src->Name, ToDatasetType(src->DataType), src->Size, src->Required);
    }
}

void FieldDefsToAdvFieldDefs(const data::TFieldDefs& fieldDefs, TDIZAdvFieldDefs& advFieldDefs)
{
    advFieldDefs.Clear();
    for (int i = 0; i < fieldDefs.Count(); ++i) {
        const data::TFieldDef& src = fieldDefs[i];
        advFieldDefs.Add(src.Name, ToAdvancedType(src.DataType), src.Size, src.Required);
    }
}

// Column constraints are added first, in column order, followed by those of the indexes. The
// object IDs of the advanced definitions are not passed on; the new constraints refer to their
// columns by name.
void AdvFieldDefsToDIZFieldDefs(const TDIZAdvFieldDefs& advFieldDefs, TDIZFieldDefs& dizFieldDefs,
                                const TDIZIndexDefs& dizIndexDefs, bool temporary,
                                TDIZConstraintDefs& dizConstraintDefs)
{
    dizFieldDefs.Clear();
    dizConstraintDefs.Clear();
    for (int32_t i = 0; i < advFieldDefs.Count(); ++i) {
        const TDIZAdvFieldDef* src = advFieldDefs.GetFieldDef(i);
        TDIZFieldDef* def = dizFieldDefs.AddCreated();
        def->SetName(src->Name);
        def->SetFieldDefDataType(src->DataType, src->Size);
        // Converted by ordinal, so both compression enums must list their members in the same
        // order. The way back, DIZToCompressionAlgorithm, maps them by name.
        def->SetBLOBCompressionAlgorithm(static_cast<TDIZCompressionAlgorithm>(Ord(src->BLOBCompressionAlgorithm)));
        def->SetBLOBCompressionMode(src->BLOBCompressionMode);
        // Zero or a negative block size means "not given" and becomes the default.
        def->SetBLOBBlockSize(src->BLOBBlockSize > 0 ? src->BLOBBlockSize : DefaultBLOBBlockSize);
        def->SetAutoincIncrement(src->AutoincIncrement);
        def->SetAutoincInitialValue(src->AutoincInitialValue);
        def->SetAutoincMinValue(src->AutoincMinValue);
        def->SetAutoincMaxValue(src->AutoincMaxValue);
        def->SetAutoincCycled(src->AutoincCycled);
        def->SetDefaultValue(src->DefaultValue());
        // Skips only the column constraints of this field; the index loop below still runs for
        // temporary tables.
        if (temporary)
            continue;
        if (src->Required)
            dizConstraintDefs.AddNotNull()->SetColumnName(src->Name);
        // One bound is enough for a CHECK. With a minimum of 0 and no maximum, the constraint gets
        // 0 and a null maximum, and null stands for an open side.
        if (!src->MinValue().IsNull() || !src->MaxValue().IsNull()) {
            TDIZConstraintDefCheck* check = dizConstraintDefs.AddCheck();
            check->SetColumnName(src->Name);
            check->MinValue().Assign(src->MinValue(), true);
            check->MaxValue().Assign(src->MaxValue(), true);
        }
    }
    for (int32_t i = 0; i < dizIndexDefs.Count(); ++i)
        CreateConstraintDefFromIndexDef(*dizIndexDefs.GetIndexDef(i), dizConstraintDefs);
}

TDIZConstraintDef* CreateConstraintDefFromIndexDef(const TDIZIndexDef& indexDef, TDIZConstraintDefs& constraintDefs)
{
    TDIZConstraintDefUnique* constraint = nullptr;
    std::string name;
    // Primary is tested first, so an index flagged both primary and unique yields one PRIMARY KEY
    // constraint and no extra UNIQUE one.
    if (indexDef.Primary()) {
        constraint = constraintDefs.AddPK();
        name = "C_PK";
    } else if (indexDef.Unique()) {
        constraint = constraintDefs.AddUnique();
        name = "C_Unique";
    } else {
        return nullptr;
    }
    // Ties the constraint to its index by both name and object ID.
    constraint->SetIndexName(indexDef.Name());
    constraint->SetIndexObjectID(indexDef.ObjectID());
    for (int32_t i = 0; i < indexDef.ColumnCount(); ++i) {
        const std::string& fieldName = indexDef.GetColumn(i).FieldName;
        constraint->Columns().push_back({fieldName, 0});
        // The name grows with the columns in index order: a primary index on ID and LINE ends as
        // "C_PK$ID$LINE".
        name += "$" + fieldName;
    }
    constraint->SetName(name);
    return constraint;
}

// Works in two passes: the first creates one advanced definition per visible column, the second
// spreads the constraints over them. The second pass relies on entry v of advFieldDefs describing
// entry v of visibleFieldDefs, so the first must not skip a column.
void DIZFieldDefsToAdvFieldDefs(const TDIZFieldDefs& visibleFieldDefs, const TDIZFieldDefs& fieldDefs,
                                const TDIZConstraintDefs& constraintDefs, TDIZAdvFieldDefs& advFieldDefs)
{
    advFieldDefs.Clear();
    for (int32_t i = 0; i < visibleFieldDefs.Count(); ++i) {
        const TDIZFieldDef* src = visibleFieldDefs.GetFieldDef(i);
        TDIZAdvFieldDef* def = advFieldDefs.AddFieldDef();
        def->Name = src->Name();
        def->ObjectID = src->ObjectID();
        def->DataType = src->AdvancedFieldType();
        // A GUID's length follows from its type, so its size is reported as 0 instead of the
        // engine's field size.
        def->Size = src->AdvancedFieldType() == TDIZAdvancedFieldType::aftGuid ? 0 : src->FieldSize();
        def->AutoincIncrement = src->AutoincIncrement();
        def->AutoincInitialValue = src->AutoincInitialValue();
        def->AutoincMinValue = src->AutoincMinValue();
        def->AutoincMaxValue = src->AutoincMaxValue();
        def->AutoincCycled = src->AutoincCycled();
        def->BLOBCompressionAlgorithm = DIZToCompressionAlgorithm(src->BLOBCompressionAlgorithm());
        def->BLOBCompressionMode = src->BLOBCompressionMode();
        def->BLOBBlockSize = src->BLOBBlockSize();
        def->DefaultValue().Assign(src->DefaultValue(), true);
    }
    for (int32_t i = 0; i < constraintDefs.Count(); ++i) {
        const TDIZConstraintDef* constraint = constraintDefs.GetConstraintDef(i);
        TDIZConstraintType type = constraint->ConstraintType();
        // Key constraints say nothing about a single advanced field definition; they are described
        // by the index definitions.
        if (type == TDIZConstraintType::ctPK || type == TDIZConstraintType::ctUnique)
            continue;
        if (type != TDIZConstraintType::ctNotNull && type != TDIZConstraintType::ctCheck)
            throw EDIZException(ec::FieldDefsToAdvFieldDefsNotImplementedYet, "Not implemented yet");
        // Serves NOT NULL and CHECK alike to read the column's object ID, which requires
        // TDIZConstraintDefCheck to derive from TDIZConstraintDefNotNull.
        const auto& column = static_cast<const TDIZConstraintDefNotNull&>(*constraint);
        // Constraints know their column by object ID, visible columns by table position, so the ID
        // is translated first. For example, ID 7 at table position 2 applies to the visible column
        // whose FieldNoReference is 2.
        int32_t tableFieldNo = fieldDefs.GetDefNumberByObjectId(column.ColumnObjectID());
        if (tableFieldNo < 0)
            throw EDIZException(type == TDIZConstraintType::ctNotNull ? ec::FieldDefsToAdvFieldDefs
                                                                      : ec::FieldDefsToAdvFieldDefsFieldNotFound,
                                "Field #%d not found", {column.ColumnObjectID()});
        // A column that exists in the table but is not visible finds no match here, and its
        // constraint is passed over without an error.
        for (int32_t v = 0; v < visibleFieldDefs.Count(); ++v) {
            if (visibleFieldDefs.GetFieldDef(v)->FieldNoReference() != tableFieldNo)
                continue;
            TDIZAdvFieldDef* def = advFieldDefs.GetFieldDef(v);
            if (type == TDIZConstraintType::ctNotNull) {
                def->Required = true;
            } else {
                const auto& check = static_cast<const TDIZConstraintDefCheck&>(*constraint);
                def->MinValue().Assign(check.MinValue(), true);
                def->MaxValue().Assign(check.MaxValue(), true);
            }
            break;
        }
    }
}

// Columns start as not required; the second pass sets the flag from the NOT NULL constraints.
// CHECK bounds and defaults have no place in the dataset's definitions and are left out.
void DIZFieldDefsToFieldDefs(const TDIZFieldDefs& visibleFieldDefs, const TDIZConstraintDefs& constraintDefs,
                             data::TFieldDefs& fieldDefs)
{
    fieldDefs.Clear();
    for (int32_t i = 0; i < visibleFieldDefs.Count(); ++i) {
        const TDIZFieldDef* src = visibleFieldDefs.GetFieldDef(i);
        TDIZAdvancedFieldType type = src->AdvancedFieldType();
        data::TFieldType datasetType = ToDatasetType(type);
        // Only string and byte columns pass on a length; an integer column, for instance, gets 0.
        // GUID is excluded both before and after the type mapping, so a type that becomes ftGuid
        // only through the mapping gets 0 too.
        bool sized = IsStringOrBytesAdvancedFieldType(type) && type != TDIZAdvancedFieldType::aftGuid &&
                     datasetType != data::ftGuid;
        fieldDefs.Add(src->Name(), datasetType, sized ? src->FieldSize() : 0, false);
    }
    for (int32_t i = 0; i < constraintDefs.Count(); ++i) {
        const TDIZConstraintDef* constraint = constraintDefs.GetConstraintDef(i);
        if (constraint->ConstraintType() != TDIZConstraintType::ctNotNull)
            continue;
        int32_t id = static_cast<const TDIZConstraintDefNotNull&>(*constraint).ColumnObjectID();
        // Matches by object ID directly, without the table's field definitions, so unlike
        // DIZFieldDefsToAdvFieldDefs a constraint on a column that is not visible raises nothing.
        for (int32_t v = 0; v < visibleFieldDefs.Count(); ++v) {
            const TDIZFieldDef* src = visibleFieldDefs.GetFieldDef(v);
            if (src->ObjectID() != id || IsAutoincAdvancedFieldType(src->AdvancedFieldType()))
                continue;
            int index = fieldDefs.IndexOf(src->Name());
            if (index >= 0)
                fieldDefs[index].Required = true;
        }
    }
}

// ---------------------------------------------------------------------------
// Index definition conversions

void SplitFieldNamesList(rtl::TStrings* list, std::string_view text)
{
    std::string names(text);
    std::replace(names.begin(), names.end(), ',', ';');
    if (list == nullptr)
        return;
    list->Clear();
    // Like the dataset's field-list reader: empty names between separators
    // stay, nothing follows a final separator.
    size_t start = 0;
    // "A, B;;C;" gives "A", "B", "" and "C": the final separator leaves start at the end of the
    // text, which stops the loop. Empty text gives an empty list.
    while (start < names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string::npos)
            end = names.size();
        list->Add(rtl::Trim(std::string_view(names).substr(start, end - start)));
        start = end + 1;
    }
}

void FillDIZIndexDef(TDIZIndexDef& indexDef, std::string_view name, std::string_view fields,
                     const data::TFieldDefs& fieldDefs, std::string_view maxIndexedSizes,
                     std::string_view caseInsFields, std::string_view descFields, bool temporary,
                     data::TIndexOptions options)
{
    // Both checks run before the index definition is touched. Errors found later, in the column
    // loop, leave it partly filled.
    if (name.empty())
        throw EDIZException(ec::FillDIZIndexDefInvalidIndexName, "Invalid index name '%s'", {""});
    if (fields.empty())
        throw EDIZException(ec::FillDIZIndexDefCannotFindIndex, "Cannot find index field '%s'", {""});
    indexDef.SetName(name);
    indexDef.SetIndexType(TDIZIndexType::itBTree);
    indexDef.SetUnique(options.Contains(data::ixUnique));
    indexDef.SetPrimary(options.Contains(data::ixPrimary));
    indexDef.SetTemporary(temporary);
    // Directions and case rules are looked up by field name, while sizes belong to fields by
    // position. That is why the empty entries SplitFieldNamesList keeps matter: they hold the
    // place of a column without a size.
    rtl::TStringList fieldList, descList, caseInsList, sizeList;
    SplitFieldNamesList(&fieldList, fields);
    SplitFieldNamesList(&descList, descFields);
    SplitFieldNamesList(&caseInsList, caseInsFields);
    SplitFieldNamesList(&sizeList, maxIndexedSizes);
    // The columns must exist before the loop asks for them by index.
    indexDef.SetColumnCount(fieldList.Count());
    for (int i = 0; i < fieldList.Count(); ++i) {
        std::string fieldName = fieldList[i];
        if (!FieldDefsHasName(fieldDefs, fieldName))
            throw EDIZException(ec::FillDIZIndexDefCannotFindIndex2, "Cannot find index field '%s'", {fieldName});
        TDIZIndexColumn& column = indexDef.GetColumn(i);
        column.FieldName = fieldName;
        // The index-wide option counts only when no list is given. With fields "A;B" and
        // ixDescending, descFields "B" makes B alone descending, while empty descFields makes both
        // descending. Case-insensitivity follows the same rule.
        column.Descending =
            descList.IndexOf(fieldName) >= 0 || (options.Contains(data::ixDescending) && descList.Count() == 0);
        column.CaseInsensitive = caseInsList.IndexOf(fieldName) >= 0 ||
                                 (options.Contains(data::ixCaseInsensitive) && caseInsList.Count() == 0);
        // Sizes "30;;10" on four columns give 30, the default, 10 and the default: an empty entry
        // and a missing one are treated alike.
        column.MaxIndexedSize =
            i < sizeList.Count() && !sizeList[i].empty() ? rtl::StrToInt(sizeList[i]) : DefaultMaxIndexedSize;
        // Zero is accepted, only negative sizes are rejected.
        if (column.MaxIndexedSize < 0)
            throw EDIZException(InvalidDefinitionValueErrorCode, "Invalid %s = %d in definition '%s'",
                                {"maximum indexed size", column.MaxIndexedSize, std::string(name)});
    }
}

void AdvIndexDefToDIZIndexDef(const TDIZAdvIndexDef& advIndexDef, TDIZIndexDef& indexDef,
                              const data::TFieldDefs& fieldDefs)
{
    // Mind the order: FillDIZIndexDef takes the case-insensitive list before the descending one,
    // TDIZAdvIndexDefs::Add the other way round. Both have the same type, so the compiler would
    // not notice a swap.
    FillDIZIndexDef(indexDef, advIndexDef.Name, advIndexDef.Fields, fieldDefs, advIndexDef.MaxIndexedSizes,
                    advIndexDef.CaseInsFields, advIndexDef.DescFields, advIndexDef.Temporary, advIndexDef.Options);
}

void AdvIndexDefsToIndexDefs(const TDIZAdvIndexDefs& advIndexDefs, data::TIndexDefs& indexDefs)
{
    indexDefs.Clear();
    for (int32_t i = 0; i < advIndexDefs.Count(); ++i) {
        const TDIZAdvIndexDef* src = advIndexDefs.GetIndexDef(i);
        data::TIndexDef& def = indexDefs.Add(src->Name, src->Fields, src->Options);
        def.DescFields = src->DescFields;
        def.CaseInsFields = src->CaseInsFields;
        // The lists are compared as whole texts, ignoring case and outer blanks. Fields
        // "Name;City" with DescFields "name;city" sets ixDescending; DescFields "City" alone does
        // not and stays only in the DescFields text.
        std::string fields = rtl::UpperCase(rtl::Trim(src->Fields));
        if (rtl::UpperCase(rtl::Trim(src->DescFields)) == fields)
            def.Options.Include(data::ixDescending);
        if (rtl::UpperCase(rtl::Trim(src->CaseInsFields)) == fields)
            def.Options.Include(data::ixCaseInsensitive);
    }
}

void IndexDefsToAdvIndexDefs(const data::TIndexDefs& indexDefs, TDIZAdvIndexDefs& advIndexDefs)
{
    advIndexDefs.Clear();
    for (int i = 0; i < indexDefs.Count(); ++i) {
        const data::TIndexDef& src = indexDefs[i];
        // The dataset model has no temporary flag or indexed sizes to offer. The sizes stay empty,
        // so a later FillDIZIndexDef gives each column the default size.
        advIndexDefs.Add(src.Name, src.Fields, src.Options, false, src.DescFields, src.CaseInsFields);
    }
}

void AdvIndexDefsToDIZIndexDefs(const TDIZAdvIndexDefs& advIndexDefs, TDIZIndexDefs& dizIndexDefs,
                                const data::TFieldDefs& fieldDefs)
{
    dizIndexDefs.Clear();
    for (int32_t i = 0; i < advIndexDefs.Count(); ++i)
        AdvIndexDefToDIZIndexDef(*advIndexDefs.GetIndexDef(i), *dizIndexDefs.AddCreated(), fieldDefs);
}

// Sizes are written for every column, so they line up with the fields by position, while the other
// two lists name only the columns concerned. Name descending with size 20 and City
// case-insensitive with size 10 give "Name;City", "Name", "City" and "20;10".
void DIZIndexDefToAdvIndexDef(const TDIZIndexDef& indexDef, TDIZAdvIndexDef& advIndexDef)
{
    std::vector<std::string> fields, desc, caseIns, sizes;
    for (int32_t i = 0; i < indexDef.ColumnCount(); ++i) {
        const TDIZIndexColumn& column = indexDef.GetColumn(i);
        fields.push_back(column.FieldName);
        if (column.Descending)
            desc.push_back(column.FieldName);
        if (column.CaseInsensitive)
            caseIns.push_back(column.FieldName);
        sizes.push_back(std::to_string(column.MaxIndexedSize));
    }
    advIndexDef.Name = indexDef.Name();
    advIndexDef.Fields = JoinNames(fields);
    advIndexDef.DescFields = JoinNames(desc);
    advIndexDef.CaseInsFields = JoinNames(caseIns);
    advIndexDef.MaxIndexedSizes = JoinNames(sizes);
    // Clears options left from an earlier use of the target. ixDescending and ixCaseInsensitive
    // are not set, since the name lists already carry that per column; with empty lists and no
    // option, FillDIZIndexDef reads the columns as ascending and case-sensitive.
    advIndexDef.Options = {};
    if (indexDef.Unique())
        advIndexDef.Options.Include(data::ixUnique);
    if (indexDef.Primary())
        advIndexDef.Options.Include(data::ixPrimary);
    advIndexDef.Temporary = indexDef.Temporary();
}

void DIZIndexDefsToAdvIndexDefs(const TDIZIndexDefs& dizIndexDefs, TDIZAdvIndexDefs& advIndexDefs)
{
    advIndexDefs.Clear();
    for (int32_t i = 0; i < dizIndexDefs.Count(); ++i)
        DIZIndexDefToAdvIndexDef(*dizIndexDefs.GetIndexDef(i), *advIndexDefs.AddIndexDef());
}

bool FieldDefsHasName(const data::TFieldDefs& fieldDefs, std::string_view name)
{
    // The wanted name is folded once, outside the loop. FillDIZIndexDef calls this for each index
    // column.
    std::string wanted = rtl::AnsiUpperCase(name);
    for (int i = 0; i < fieldDefs.Count(); ++i)
        if (rtl::AnsiUpperCase(fieldDefs[i].Name) == wanted)
            return true;
    return false;
}

TCompressionAlgorithm DIZToCompressionAlgorithm(TDIZCompressionAlgorithm algorithm)
{
    switch (algorithm) {
    case TDIZCompressionAlgorithm::acaZLIB:
        return TCompressionAlgorithm::caZLIB;
    case TDIZCompressionAlgorithm::acaBZIP:
        return TCompressionAlgorithm::caBZIP;
    case TDIZCompressionAlgorithm::acaPPM:
        return TCompressionAlgorithm::caPPM;
    // A value without a counterpart is treated as uncompressed instead of raising an error.
    default:
        return TCompressionAlgorithm::caNone;
    }
}

}  // namespace engine
