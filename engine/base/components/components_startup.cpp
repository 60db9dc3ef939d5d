#include "engine/base/components/components_startup.h"

#include "engine/base/components/command_tables.h"
#include "engine/base/components/database_component.h"
#include "engine/base/components/dataset_component.h"
#include "engine/base/components/session_component.h"
#include "engine/base/startup.h"
#include "engine/sql/sql_startup.h"
#include "engine/storage/storage_startup.h"
#include "platform/rtl/exceptions.h"

namespace engine {

void RegisterEngine()
{
    // Refused before the first step: the hooks below are plain settings
    // that would otherwise change under a running engine.
    if (IsEngineStarted())
        throw rtl::Exception("Cannot register the engine while the engine is started");
    RegisterStorageEngine();
    RegisterSqlEngine();
    RegisterSessionsModule();
    RegisterTableComponentHooks();
    RegisterDatabaseRebuild();
    RegisterDataSetModule();
}

}  // namespace engine
