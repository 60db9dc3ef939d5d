/*
 * Brings up the layers beneath the datasets by calling one registration function per layer in a
 * fixed order, and reads names out of the process-wide database list. No state is kept here. Both
 * functions depend on whether the engine is running: registration refuses when it is, and the
 * names exist only while the list does.
 */
#include "engine/components/components_startup.h"

#include "engine/base/engine_modules.h"
#include "engine/components/command_tables.h"
#include "engine/components/database_component.h"
#include "engine/components/dataset_component.h"
#include "engine/components/session_component.h"
#include "engine/expression/expression_startup.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/storage_startup.h"
#include "platform/rtl/exceptions.h"

namespace engine {

void RegisterDatasetComponents()
{
    // Refused before the first step: the hooks below are plain settings
    // that would otherwise change under a running engine.
    if (IsEngineStarted())
        throw rtl::Exception("Cannot register the engine while the engine is started");
    RegisterStorageEngine();
    RegisterExpressionEngine();
    RegisterSessionsModule();
    RegisterTableComponentHooks();
    RegisterDatabaseRebuild();
    RegisterDataSetModule();
}

std::vector<std::string> BuiltInDatabaseNames()
{
    std::vector<std::string> names;
    if (DatabaseDataList())
        for (TDIZDatabaseData* db : DatabaseDataList()->Items())
            names.push_back(db->DatabaseName());
    return names;
}

}  // namespace engine
