// The in-memory engine: the built-in database "MEMORY".  Every session of
// it gets the id 0, so all sessions share one view of its tables; object
// ids come from a counter of its own.
#pragma once

#include "engine/storage/database_objects.h"

namespace engine {

inline constexpr const char* kMemoryDatabaseName = "MEMORY";

class TDIZMemoryDatabaseData : public TDIZDatabaseData {
public:
    TDIZMemoryDatabaseData();
    int32_t GetNewObjectId() override;

private:
    int32_t FLastObjectID = 0;
};

}  // namespace engine
