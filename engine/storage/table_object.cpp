#include "engine/storage/table_object.h"

#include "engine/storage/database_objects.h"

namespace engine {

TDIZTableData::TDIZTableData(TDIZDatabaseData* databaseData, std::string tableName)
    : LDatabaseData(databaseData), FTableName(std::move(tableName))
{
    LDatabaseData->AddTableData(this);
}

TDIZTableData::~TDIZTableData() { LDatabaseData->RemoveTableData(this); }

void TDIZTableData::Lock() { LDatabaseData->Lock(); }
void TDIZTableData::Unlock() { LDatabaseData->Unlock(); }

}  // namespace engine
