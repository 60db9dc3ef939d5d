// The engine is started once for all tests of the expression engine, as main does
// it for the program.
#include "engine/base/engine_modules.h"
#include "engine/expression/expression_startup.h"

#include <gtest/gtest.h>

namespace {

class SqlEngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        engine::RegisterExpressionEngine();
        engine::EngineStartup();
    }
    void TearDown() override { engine::EngineShutdown(); }
};

const auto* const kSqlEngineEnvironment = ::testing::AddGlobalTestEnvironment(new SqlEngineEnvironment);

}  // namespace
