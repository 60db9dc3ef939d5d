/*
 * Checks records against a table's constraints (not null, range check, unique, primary key) and
 * maintains the list of constraint definitions behind those checks. Definitions name their columns
 * and indexes; LinkObjectId turns the names into object IDs, and CheckConstraints works from the
 * IDs alone, so linking has to come first. Column rules are tested on the record buffer itself,
 * while uniqueness is answered by the index that backs the constraint. The remaining methods name
 * unnamed definitions, add a constraint for an index and drop the one tied to an index.
 */
#include "engine/storage/constraint_manager.h"

#include <string>

#include "engine/base/advanced_defs.h"
#include "engine/base/error_codes.h"
#include "engine/base/value_compare.h"
#include "engine/storage/storage_support.h"

namespace engine {

using enum TDIZConstraintType;
using enum TDIZCompareResult;

TDIZBaseConstraintManager::TDIZBaseConstraintManager(const TDIZBaseFieldManager* fieldManager,
                                                     TDIZBaseIndexManager* indexManager,
                                                     std::function<int32_t()> newObjectId,
                                                     std::function<uint32_t(uint32_t)> random)
    : LFieldManager(fieldManager), LIndexManager(indexManager), FNewObjectId(std::move(newObjectId)),
      FRandom(std::move(random))
{
    // The fallback looks up its random source when a number is drawn, not at construction. The
    // numbers serve as suffixes in FillConstraintAutoNames.
    if (!FRandom)
        FRandom = [](uint32_t below) { return WaitsOrCurrent(nullptr)->RandomBelow(below); };
}

// Returns the field definition and puts its position into fieldNo, which callers need for
// IsFieldNull. For an unknown ID the result is null and fieldNo stays negative, so test the
// pointer before using the position.
const TDIZFieldDef* TDIZBaseConstraintManager::FieldByObjectID(int32_t objectID, int32_t& fieldNo) const
{
    fieldNo = LFieldManager->FieldDefs().GetDefNumberByObjectId(objectID);
    return fieldNo < 0 ? nullptr : LFieldManager->FieldDefs().GetFieldDef(fieldNo);
}

// Returns true when the index refuses the record. An insert asks whether the new key can be added;
// an update also hands over the old record, so that the index can tell a row's own key from
// another row's.
bool TDIZBaseConstraintManager::IsUniqueConstraintFailed(int32_t sessionID, int32_t indexObjectID,
                                                         const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer,
                                                         bool toInsert, int64_t tableRecordCount)
{
    // An empty table cannot hold a duplicate, so the index is not even opened. Without an index
    // manager uniqueness is not tested.
    if (tableRecordCount == 0 || !LIndexManager)
        return false;
    TDIZBTreeRecordIndex* index = LIndexManager->OpenIndex(indexObjectID);
    // An update that comes without its old record is tested as if it were an insert.
    if (toInsert || !oldRecordBuffer)
        return !index->CanInsertRecord(sessionID, newRecordBuffer);
    return !index->CanUpdateRecord(sessionID, oldRecordBuffer, newRecordBuffer);
}

// Walks the definitions in list order and stops at the first violation, which is raised or
// returned as false depending on raiseException. That flag covers violations only: a column ID
// without a field, or an unhandled constraint kind, raises either way.
bool TDIZBaseConstraintManager::CheckConstraints(int32_t sessionID, const uint8_t* rec, const uint8_t* old,
                                                 bool toInsert, int64_t tableRecordCount, bool raiseException,
                                                 bool checkUniqueIndexes)
{
    for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
        TDIZConstraintDef* def = FConstraintDefs.GetConstraintDef(i);
        switch (def->ConstraintType()) {
        case ctNotNull: {
            auto* c = static_cast<TDIZConstraintDefNotNull*>(def);
            int32_t fieldNo = -1;
            const TDIZFieldDef* field = FieldByObjectID(c->ColumnObjectID(), fieldNo);
            if (!field)
                RaiseDIZ(ec::BaseConstraintManagerCheckConstraintsFieldNotFound, "Field #%d not found",
                         {int64_t(c->ColumnObjectID())});
            if (IsFieldNull(rec, fieldNo)) {
                if (!raiseException)
                    return false;
                RaiseDIZ(ec::BaseConstraintManagerCheckConstraintsConstraintViolated,
                         "Constraint '%s' violated. Value in field '%s' cannot be null", {def->Name(), field->Name()});
            }
            break;
        }
        case ctCheck: {
            auto* c = static_cast<TDIZConstraintDefCheck*>(def);
            int32_t fieldNo = -1;
            const TDIZFieldDef* field = FieldByObjectID(c->ColumnObjectID(), fieldNo);
            if (!field)
                RaiseDIZ(ec::BaseConstraintManagerCheckConstraintsFieldNotFound2, "Field #%d not found",
                         {int64_t(c->ColumnObjectID())});
            // A null value passes a range check; forbidding nulls is left to a not-null constraint
            // on the same column.
            if (IsFieldNull(rec, fieldNo))
                break;
            // The bound is the first operand and the record's value the second, so the result
            // tells how the bound relates to the value. Swapping them would invert both tests
            // below.
            auto compare = [&](const TDIZVariant& bound) {
                TDIZCompareValuesArgs a;
                a.Value1 = bound.pData();
                a.Size1 = bound.DataSize();
                a.DataType1 = bound.DataType();
                a.Value2 = rec + field->MemoryOffset();
                a.Size2 = field->MemoryDataSize();
                a.DataType2 = field->BaseFieldType();
                return CompareValues(a);
            };
            // Both limits are inclusive, and a null limit means that side is open. With a minimum
            // of 10, a value of 7 compares as cmprGreater (10 > 7) and fails, while 10 compares as
            // equal and passes.
            if (!c->MinValue().IsNull() && compare(c->MinValue()) == cmprGreater) {
                if (!raiseException)
                    return false;
                RaiseDIZ(ec::BaseConstraintManagerCheckConstraintsConstraintViolated2,
                         "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                         {def->Name(), field->Name(), c->MinValue().AsAnsiString()});
            }
            if (!c->MaxValue().IsNull() && compare(c->MaxValue()) == cmprLower) {
                if (!raiseException)
                    return false;
                RaiseDIZ(ec::BaseConstraintManagerCheckConstraintsConstraintViolated3,
                         "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                         {def->Name(), field->Name(), c->MaxValue().AsAnsiString()});
            }
            break;
        }
        case ctUnique: {
            if (!checkUniqueIndexes)
                break;
            auto* c = static_cast<TDIZConstraintDefUnique*>(def);
            if (IsUniqueConstraintFailed(sessionID, c->IndexObjectID(), rec, old, toInsert, tableRecordCount)) {
                if (!raiseException)
                    return false;
                RaiseDIZ(ec::CheckConstraintsConstraintUniqueViolated,
                         "Constraint unique '%s' violated. Duplicate found.", {def->Name()});
            }
            break;
        }
        case ctPK: {
            // Leaving out the index checks also leaves out the null test below, so the primary key
            // is then not examined at all.
            if (!checkUniqueIndexes)
                break;
            auto* c = static_cast<TDIZConstraintDefUnique*>(def);
            // The key is rejected here only if every column is null: for columns A and B, (null,
            // 5) goes on to the index test and (null, null) fails with "A,B" in the message.
            // Starting from false for an empty column list keeps a key without columns from
            // counting as all null.
            bool allNull = !c->Columns().empty();
            std::string names;
            for (const TDIZConstraintColumn& col : c->Columns()) {
                int32_t fieldNo = -1;
                const TDIZFieldDef* field = FieldByObjectID(col.ColumnObjectID, fieldNo);
                if (!field)
                    RaiseDIZ(ec::BaseConstraintManagerCheckConstraintsFieldNotFound3, "Field #%d not found",
                             {int64_t(col.ColumnObjectID)});
                allNull = allNull && IsFieldNull(rec, fieldNo);
                names += (names.empty() ? "" : ",") + field->Name();
            }
            if (allNull) {
                if (!raiseException)
                    return false;
                RaiseDIZ(ec::BaseConstraintManagerCheckConstraintsConstraintViolated4,
                         "Constraint '%s' violated. Value in field '%s' cannot be null", {def->Name(), names});
            }
            if (IsUniqueConstraintFailed(sessionID, c->IndexObjectID(), rec, old, toInsert, tableRecordCount)) {
                if (!raiseException)
                    return false;
                RaiseDIZ(ec::CheckConstraintsPrimaryKeyConstraint,
                         "Primary Key constraint '%s' violated. Duplicate found.", {def->Name()});
            }
            break;
        }
        default:
            RaiseDIZ(ec::CheckConstraintsNotImplementedYet, "Not implemented yet");
        }
    }
    return true;
}

// Resolves the names in one definition to object IDs and stores them in it. The fields, and for a
// unique or primary key constraint the index, must already be defined under those names, otherwise
// this raises.
void TDIZBaseConstraintManager::LinkObjectId(TDIZConstraintDef& def)
{
    const TDIZFieldDefs& fields = LFieldManager->FieldDefs();
    switch (def.ConstraintType()) {
    case ctPK:
    case ctUnique: {
        auto& c = static_cast<TDIZConstraintDefUnique&>(def);
        bool pk = def.ConstraintType() == ctPK;
        // Without an index manager the lookup yields null, so linking a unique or primary key
        // constraint ends in the "not found" error.
        const TDIZIndexDef* index =
            LIndexManager ? LIndexManager->IndexDefs().GetIndexDefByName(c.IndexName()) : nullptr;
        if (!index)
            RaiseDIZ(pk ? ec::BaseConstraintManagerLinkObjectId : ec::LinkObjectIdIndexNotFound, "Index '%s' not found",
                     {c.IndexName()});
        c.SetIndexObjectID(index->ObjectID());
        for (TDIZConstraintColumn& col : c.Columns()) {
            const TDIZFieldDef* field = fields.GetFieldDefByName(col.ColumnName);
            if (!field)
                RaiseDIZ(pk ? ec::BaseConstraintManagerLinkObjectId2
                            : ec::BaseConstraintManagerLinkObjectIdFieldNotFound2,
                         "Field '%s' not found", {col.ColumnName});
            col.ColumnObjectID = field->ObjectID();
        }
        break;
    }
    case ctNotNull:
    case ctCheck: {
        // Both kinds are linked through the not-null type, since only the column name and column
        // ID are needed; this relies on check definitions deriving from it.
        auto& c = static_cast<TDIZConstraintDefNotNull&>(def);
        const TDIZFieldDef* field = fields.GetFieldDefByName(c.ColumnName());
        if (!field)
            RaiseDIZ(ec::BaseConstraintManagerLinkObjectIdFieldNotFound, "Field '%s' not found", {c.ColumnName()});
        c.SetColumnObjectID(field->ObjectID());
        break;
    }
    default:
        RaiseDIZ(ec::LinkObjectIdNotImplementedYet, "Not implemented yet");
    }
}

void TDIZBaseConstraintManager::LinkObjectIds()
{
    for (int32_t i = 0; i < FConstraintDefs.Count(); ++i)
        LinkObjectId(*FConstraintDefs.GetConstraintDef(i));
}

// Gives unnamed not-null and check constraints a name built from kind, table and column, for
// example "$C_NotNull$Orders$Id". Existing names are kept. An unnamed constraint of another kind
// raises, and names set earlier in the loop remain.
void TDIZBaseConstraintManager::FillConstraintAutoNames()
{
    for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
        TDIZConstraintDef* def = FConstraintDefs.GetConstraintDef(i);
        if (!def->Name().empty())
            continue;
        const char* kind = nullptr;
        if (def->ConstraintType() == ctNotNull)
            kind = "C_NotNull";
        else if (def->ConstraintType() == ctCheck)
            kind = "C_Check";
        else
            RaiseDIZ(ec::FillConstraintAutoNamesNotImplementedYet, "Not implemented yet");
        auto* c = static_cast<TDIZConstraintDefNotNull*>(def);
        std::string base = std::string("$") + kind + "$" + c->TableName() + "$" + c->ColumnName();
        std::string name = base;
        // Bounded: every one of the 65,535 suffixes may be taken.
        for (int tries = 0; FConstraintDefs.GetDefNumberByName(name) >= 0; ++tries) {
            if (tries > 200000)
                RaiseDIZ(ec::FillConstraintAutoNamesNotImplementedYet, "Not implemented yet");
            // The suffix goes onto base, not onto the last attempt, so a name carries at most one:
            // "$C_NotNull$Orders$Id417" if 417 is drawn. Draws may repeat, which is why the limit
            // on tries is well above the number of suffixes.
            name = base + std::to_string(FRandom(65535));
        }
        // Set before the next definition is handled, so that two unnamed constraints of one kind
        // on the same column do not end up with the same name.
        def->SetName(name);
    }
}

// Links the new constraint by the index's name, so the index must be among the index manager's
// definitions before this is called. An index for which no constraint definition is created
// changes nothing here.
void TDIZBaseConstraintManager::AddConstraintFromIndex(const TDIZIndexDef& indexDef)
{
    TDIZConstraintDef* def = CreateConstraintDefFromIndexDef(indexDef, FConstraintDefs);
    if (!def)
        return;
    // The ID is assigned only when a generator was supplied; otherwise the definition keeps the
    // one it was created with.
    if (FNewObjectId)
        def->SetObjectID(FNewObjectId());
    LinkObjectId(*def);
}

// Removes the first unique or primary key constraint backed by the index; an ID that matches none
// leaves the list as it is.
void TDIZBaseConstraintManager::DeleteConstraintForIndexID(int32_t indexObjectID)
{
    for (int32_t i = 0; i < FConstraintDefs.Count(); ++i) {
        TDIZConstraintDef* def = FConstraintDefs.GetConstraintDef(i);
        // The kind is tested before the cast because only these two kinds carry an index ID.
        if ((def->ConstraintType() == ctPK || def->ConstraintType() == ctUnique) &&
            static_cast<TDIZConstraintDefUnique*>(def)->IndexObjectID() == indexObjectID) {
            // Deleting shifts the list under the loop counter, so the loop must not simply carry
            // on from here.
            FConstraintDefs.Delete(i);
            return;
        }
    }
}

}  // namespace engine
