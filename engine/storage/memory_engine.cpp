#include "engine/storage/memory_engine.h"

#include "platform/rtl/checked.h"

namespace engine {

TDIZMemoryDatabaseData::TDIZMemoryDatabaseData() : TDIZDatabaseData(kMemoryDatabaseName) {}

int32_t TDIZMemoryDatabaseData::GetNewObjectId()
{
    std::lock_guard guard(FCSect);
    FLastObjectID = rtl::CheckedAdd(FLastObjectID, int32_t(1));
    return FLastObjectID;
}

}  // namespace engine
