#include "engine/storage/temporary_engine.h"

#include "platform/rtl/checked.h"

namespace engine {

TDIZTemporaryDatabaseData::TDIZTemporaryDatabaseData() : TDIZDatabaseData(kTemporaryDatabaseName) {}

int32_t TDIZTemporaryDatabaseData::GetNewObjectId()
{
    std::lock_guard guard(FCSect);
    FLastObjectID = rtl::CheckedAdd(FLastObjectID, int32_t(1));
    return FLastObjectID;
}

}  // namespace engine
