// Every storage test runs between the engine's memory start-up and
// shut-down, as the engine itself does.  Fixtures of other storage tests
// start and free the memory manager themselves; each test therefore gets
// one when it starts, and the last one is checked and freed at the end.
#include <gtest/gtest.h>

#include "engine/base/memory_manager.h"

namespace {

class EngineMemoryPerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { engine::CreateEngineMemoryManager(); }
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new EngineMemoryPerTest);
    ::testing::AddGlobalTestEnvironment(new EngineMemoryEnvironment);
    return true;
}();

}  // namespace
