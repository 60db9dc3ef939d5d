#include "engine/storage/storage_startup.h"

#include "engine/base/containers.h"
#include "engine/base/cursor.h"
#include "engine/base/engine_modules.h"
#include "engine/codec/cipher.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/key_path.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/record_layout.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

// Shuts the engine down and forgets the storage modules, also when a check
// failed half-way.
struct StartedStorage {
    ~StartedStorage()
    {
        EngineShutdown();
        UnregisterEngineModule(TEngineModule::CipherUtilities);
        UnregisterEngineModule(TEngineModule::DatabaseList);
        // The storage tests run with both, as the program does.
        RegisterKeyPathFactory();
        RegisterRecordFieldRoutines();
    }
};

TEST(StorageStartup, RegistersEverythingTheStorageEngineNeedsBeforeItStarts)
{
    StartedStorage guard;
    // As before any start-up: no key paths, no record field routines.
    SetKeyPathFactory({});
    SetRecordFieldRoutines({});
    {
        TDIZIndexPositionCache cache;
        EXPECT_EQ(cache.Position, nullptr);
    }

    RegisterStorageEngine();
    RegisterStorageEngine();  // a second call registers the same again
    ASSERT_TRUE(EngineStartup());

    EXPECT_EQ(CipherList().size(), 1u);
    ASSERT_NE(DatabaseDataList(), nullptr);
    std::vector<std::string> names;
    for (TDIZDatabaseData* db : DatabaseDataList()->Items())
        names.push_back(db->DatabaseName());
    EXPECT_EQ(names, (std::vector<std::string> {"MEMORY", "TEMP"}));
    EXPECT_EQ(RecordFieldRoutines().ReadFieldFromRecordBuffer, &ReadFieldFromRecordBuffer);
    EXPECT_EQ(RecordFieldRoutines().WriteFieldToRecordBuffer, &WriteFieldToRecordBuffer);
    {
        TDIZIndexPositionCache cache;  // a cursor keeps its index position
        EXPECT_NE(cache.Position, nullptr);
    }

    // Refused while started.
    EXPECT_THROW(RegisterStorageEngine(), rtl::Exception);
    EXPECT_TRUE(IsEngineStarted());

    ASSERT_TRUE(EngineShutdown());
    EXPECT_EQ(DatabaseDataList(), nullptr);
    EXPECT_TRUE(CipherList().empty());
}

}  // namespace
}  // namespace engine
