#include "engine/storage/table_object.h"

#include <algorithm>

#include "engine/base/error_codes.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/page_cache.h"
#include "platform/rtl/strings.h"

namespace engine {

TDIZTableData::TDIZTableData(TDIZDatabaseData* databaseData, std::string tableName)
    : LDatabaseData(databaseData), LPageManager(databaseData->PageManager()), FTableName(std::move(tableName))
{
    LDatabaseData->AddTableData(this);
}

TDIZTableData::~TDIZTableData()
{
    // The index objects refer to the record and field managers.
    FConstraintManager.reset();
    FIndexManager.reset();
    FRecordManager.reset();
    FFieldManager.reset();
    LDatabaseData->RemoveTableData(this);
}

void TDIZTableData::Lock()
{
    LDatabaseData->Lock();
}
void TDIZTableData::Unlock()
{
    LDatabaseData->Unlock();
}

bool TDIZTableData::IsCursorRegistered(const void* cursor) const
{
    return std::find(FCursorList.begin(), FCursorList.end(), cursor) != FCursorList.end();
}

void TDIZTableData::RegisterCursor(const void* cursor)
{
    if (!IsCursorRegistered(cursor))
        FCursorList.push_back(cursor);
}

void TDIZTableData::UnregisterCursor(const void* cursor)
{
    FCursorList.erase(std::remove(FCursorList.begin(), FCursorList.end(), cursor), FCursorList.end());
}

void TDIZTableData::ApplyChanges(const TDIZTableWork& work)
{
    if (!work.Deferred() && LPageManager)
        LPageManager->ApplyChanges(work.SessionID);
}

void TDIZTableData::CancelChanges(const TDIZTableWork& work)
{
    if (!work.Deferred() && LPageManager)
        LPageManager->CancelChanges(work.SessionID);
}

void TDIZTableData::RenameField(const std::string& fieldName, const std::string& newFieldName)
{
    std::lock_guard guard(LDatabaseData->Mutex());
    TDIZFieldDefs& defs = FFieldManager->FieldDefs();
    int32_t fieldNo = defs.GetDefNumberByName(fieldName);
    if (fieldNo < 0)
        RaiseDIZ(ec::TableDataRenameFieldFieldNotFound, "Field '%s' not found", {fieldName});
    int32_t other = defs.GetDefNumberByName(newFieldName);
    if (other >= 0 && other != fieldNo)
        RaiseDIZ(ec::TableDataRenameFieldCannotRenameField, "Cannot rename field '%s'. Field '%s' already exists",
                 {fieldName, newFieldName});
    defs.GetFieldDef(fieldNo)->SetName(newFieldName);
    if (FIndexManager)
        FIndexManager->RenameField(fieldName, newFieldName);
}

void TDIZTableData::Rollback(int32_t sessionID)
{
    if (!FIndexManager)
        return;
    bool changed = false;
    FIndexManager->SynchronizeTemporaryIndexes(sessionID, changed);
}

bool TDIZTableData::IsUniqueConstraintFailed(int32_t sessionID, int32_t indexID, const uint8_t* newRecordBuffer,
                                             const uint8_t* oldRecordBuffer, bool toInsert)
{
    if (!FRecordManager || FRecordManager->RecordCount() <= 0)
        return false;
    TDIZBTreeRecordIndex* index = FIndexManager->OpenIndex(indexID);
    if (toInsert)
        return !index->CanInsertRecord(sessionID, newRecordBuffer);
    return !index->CanUpdateRecord(sessionID, oldRecordBuffer, newRecordBuffer);
}

void TDIZTableData::AssignObjectIDs(TDIZMetaObjectDefs& defs)
{
    for (int32_t i = 0; i < defs.Count(); ++i)
        defs.GetDef(i)->SetObjectID(LDatabaseData->GetNewObjectId());
}

int32_t TDIZTableData::GetMemoryRecordSize() const
{
    if (!FFieldManager || FFieldManager->FieldDefs().Count() == 0)
        RaiseDIZ(ec::GetMemoryRecordSizeErrorCreatingTable, "Error creating table - no fields were specified");
    return FFieldManager->MemoryRecordBufferSize();
}

void TDIZTableData::CreateConstraintManager(const TDIZConstraintDefs* constraintDefs)
{
    auto manager = std::make_unique<TDIZBaseConstraintManager>(FFieldManager.get(), FIndexManager.get(),
                                                               [db = LDatabaseData] { return db->GetNewObjectId(); });
    if (constraintDefs) {
        TDIZConstraintDefs& defs = manager->ConstraintDefs();
        defs.Assign(*constraintDefs);
        for (int32_t i = 0; i < defs.Count(); ++i) {
            TDIZConstraintDef* def = defs.GetConstraintDef(i);
            switch (def->ConstraintType()) {
            case TDIZConstraintType::ctPK:
            case TDIZConstraintType::ctUnique:
            case TDIZConstraintType::ctNotNull:
            case TDIZConstraintType::ctCheck:
                break;
            default:
                RaiseDIZ(ec::CreateConstraintManagerNotImplementedYet, "Not implemented yet");
            }
            def->SetObjectID(LDatabaseData->GetNewObjectId());
            if (auto* notNull = dynamic_cast<TDIZConstraintDefNotNull*>(def))
                notNull->SetTableName(FTableName);
            else if (auto* unique = dynamic_cast<TDIZConstraintDefUnique*>(def))
                unique->SetTableName(FTableName);
        }
        manager->LinkObjectIds();
        manager->FillConstraintAutoNames();
    }
    FConstraintManager = std::move(manager);
}

void TDIZTableData::CreateFieldManager(const TDIZFieldDefs& fieldDefs)
{
    auto manager = std::make_unique<TDIZBaseFieldManager>();
    manager->FieldDefs().Assign(fieldDefs);
    AssignObjectIDs(manager->FieldDefs());
    manager->RecalcFieldOffsets();
    manager->InitLastAutoIncValues();
    FFieldManager = std::move(manager);
}

}  // namespace engine
