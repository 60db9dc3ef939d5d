/*
 * Runs the program's real start-up order, RegisterEngine and then EngineStartup, and checks that
 * hooks, database list and default session are in place and that registering is refused while the
 * engine runs.
 */
#include "engine/sql/engine_startup.h"

#include "engine/base/containers.h"
#include "engine/base/engine_modules.h"
#include "engine/base/expression_hooks.h"
#include "engine/components/database_component.h"
#include "engine/components/dataset_component.h"
#include "engine/components/session_component.h"
#include "engine/expression/function_nodes.h"
#include "engine/storage/database_objects.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// The program's start-up: every layer's registrations in one call, then
// EngineStartup.
TEST(EngineRegistration, StartsEveryLayerTheProgramNeeds)
{
    // Clears hooks and sets design mode first, so that the checks below cannot pass on values left
    // from earlier.
    SetKeyPathFactory({});
    RegisterAutoincTableOpener(nullptr);
    SetDesignMode(true);

    RegisterEngine();
    RegisterEngine();  // a second call registers the same again
    ASSERT_TRUE(EngineStartup());
    // A guard, because a failing ASSERT returns early and would otherwise leave the engine
    // started.
    struct ShutDown {
        ~ShutDown()
        {
            EngineShutdown();
            RegisterRepairDatabaseHook({});
        }
    } shutDown;

    ASSERT_NE(DatabaseDataList(), nullptr);
    EXPECT_EQ(DatabaseDataList()->Count(), 2);
    {
        // The cache gets its Position from the key path factory, cleared above.
        TDIZIndexPositionCache cache;
        EXPECT_NE(cache.Position, nullptr);
    }
    EXPECT_NE(ExpressionServices(), nullptr);
    ASSERT_NE(Sessions(), nullptr);
    ASSERT_NE(DefaultSession(), nullptr);
    EXPECT_EQ(DefaultSession()->SessionName(), "Default");
    EXPECT_NE(AutoincTableOpener(), nullptr);
    EXPECT_FALSE(DesignMode());

    EXPECT_THROW(RegisterEngine(), rtl::Exception);
    EXPECT_TRUE(IsEngineStarted());
}

}  // namespace
}  // namespace engine
