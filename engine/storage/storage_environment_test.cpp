// Every storage test runs as the program runs the storage engine: between
// the engine's memory start-up and shut-down, and with what the storage
// engine's start-up leaves in place for the whole run of the program, the
// key-path factory (so that a cursor keeps its index position between
// steps) and the record field routines of every cursor.  The database list
// itself is made and freed by each test as it needs.
//
// Fixtures of other storage tests start and free the memory manager
// themselves; each test therefore gets one when it starts, and the last one
// is checked and freed at the end.  A test that changes the process-wide
// routines gets them back before the next test starts.
#include <gtest/gtest.h>

#include "engine/base/memory_manager.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/storage_startup.h"

namespace {

class EnginePerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        engine::CreateEngineMemoryManager();
        engine::RegisterStorageEngine();
        engine::RegisterRecordFieldRoutines();
    }
};

class EngineMemoryEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (engine::EngineMemoryManager == nullptr)
            return;
        // Every page buffer went back: no page object leaked.
        EXPECT_EQ(engine::EngineMemoryManager->TotalMemAllocated(), 0);
        engine::FreeEngineMemoryManager();
    }
};

const bool gRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EnginePerTest);
    ::testing::AddGlobalTestEnvironment(new EngineMemoryEnvironment);
    return true;
}();

}  // namespace
