// The temporary engine: the built-in database "TEMP", home of query results
// and scratch tables.  Its object ids come from a counter of its own.
#pragma once

#include "engine/storage/database_objects.h"

namespace engine {

inline constexpr const char* kTemporaryDatabaseName = "TEMP";

class TDIZTemporaryDatabaseData : public TDIZDatabaseData {
public:
    TDIZTemporaryDatabaseData();
    int32_t GetNewObjectId() override;

private:
    int32_t FLastObjectID = 0;
};

}  // namespace engine
