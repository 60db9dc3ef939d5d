#include "engine/storage/storage_startup.h"

#include "engine/base/engine_modules.h"
#include "engine/codec/codec_startup.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/key_path.h"
#include "platform/rtl/exceptions.h"

namespace engine {

void RegisterStorageEngine()
{
    // Refused before the first step, so that a call while started leaves
    // every registration as it was.
    if (IsEngineStarted())
        throw rtl::Exception("Cannot register the storage engine while the engine is started");
    RegisterCodecModules();
    RegisterDatabaseListModule();
    RegisterKeyPathFactory();
}

}  // namespace engine
