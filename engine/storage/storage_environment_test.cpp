// Every storage test runs between the engine's memory start-up and
// shut-down, as the engine itself does.
#include <gtest/gtest.h>

#include "engine/base/memory_manager.h"

namespace {

class EngineMemoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { engine::CreateEngineMemoryManager(); }
    void TearDown() override
    {
        // Every page buffer went back: no page object leaked.
        EXPECT_EQ(engine::EngineMemoryManager->TotalMemAllocated(), 0);
        engine::FreeEngineMemoryManager();
    }
};

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new EngineMemoryEnvironment);

}  // namespace
