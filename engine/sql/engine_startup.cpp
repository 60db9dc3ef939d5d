#include "engine/sql/engine_startup.h"

#include "engine/base/engine_modules.h"
#include "engine/components/components_startup.h"
#include "engine/sql/sql_startup.h"
#include "platform/rtl/exceptions.h"

namespace engine {

void RegisterEngine()
{
    // Refused before the first step: the hooks below are plain settings
    // that would otherwise change under a running engine.
    if (IsEngineStarted())
        throw rtl::Exception("Cannot register the engine while the engine is started");
    RegisterDatasetComponents();
    RegisterSqlEngine();
}

}  // namespace engine
