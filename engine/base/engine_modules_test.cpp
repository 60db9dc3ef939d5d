/*
 * Checks the order, repetition and failure handling of engine start-up and shut-down through a log
 * of strings. The fixture gives each replaceable module a pair of steps that append "+name" and
 * "-name", and the tests compare the log with the expected sequence. The built-in modules leave no
 * log entries, so their work is seen through the global memory manager and string routine
 * pointers. Tests that need a failing or allocating step register it over the recording one before
 * starting the engine.
 */
#include "engine/base/engine_modules.h"

#include "engine/base/data_types.h"
#include "engine/base/memory_manager.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using engine::TEngineModule;

// Registers recording steps for every module that is not built in, and
// forgets them again afterwards.
class EngineStartupTest : public ::testing::Test {
protected:
    std::vector<std::string> log;

    // Runs parallel to the names array in SetUp, so both must keep the same length and order;
    // index 4, for example, pairs Compression with "compression".
    static constexpr TEngineModule Registered[] = {
        TEngineModule::CipherUtilities,  TEngineModule::Cipher,          TEngineModule::Security,
        TEngineModule::Constants,        TEngineModule::Compression,     TEngineModule::Lexer,
        TEngineModule::DateFormat,       TEngineModule::DecimalRounding, TEngineModule::DataTypes,
        TEngineModule::DatabaseList,     TEngineModule::DesignMode,      TEngineModule::Sessions,
        TEngineModule::WideStringHolders};

    void RegisterRecording(TEngineModule module, const std::string& name)
    {
        // The name is copied into each step, but the log is reached through the fixture pointer.
        // The registry outlives the fixture, so these steps must be unregistered before the
        // fixture goes away.
        engine::RegisterEngineModule(
            module, {[this, name] { log.push_back("+" + name); }, [this, name] { log.push_back("-" + name); }});
    }

    void SetUp() override
    {
        // An engine left running by an earlier test would make the registrations below throw.
        ASSERT_FALSE(engine::IsEngineStarted());
        const char* names[] = {"cipherutil", "cipher",     "security", "const",     "compression",
                               "lexer",      "dateformat", "rounding", "datatypes", "databases",
                               "designmode", "sessions",   "holders"};
        for (size_t i = 0; i < std::size(Registered); ++i)
            RegisterRecording(Registered[i], names[i]);
    }

    void TearDown() override
    {
        // Must come first, since unregistering raises while the engine is started. It just answers
        // false when the test has already shut the engine down.
        engine::EngineShutdown();
        for (TEngineModule m : Registered)
            engine::UnregisterEngineModule(m);
    }
};

TEST_F(EngineStartupTest, StartsInModuleOrderAndStopsInShutdownOrder)
{
    EXPECT_EQ(engine::EngineMemoryManager, nullptr);
    ASSERT_TRUE(engine::EngineStartup());
    EXPECT_TRUE(engine::IsEngineStarted());
    EXPECT_NE(engine::EngineMemoryManager, nullptr);
    EXPECT_NE(engine::CompareStringWRoutine, nullptr);
    EXPECT_NE(engine::CharUpperBuffWRoutine, nullptr);
    // Thirteen entries for fifteen modules: Memory and StringUtilities start in between without
    // logging.
    EXPECT_EQ(log, (std::vector<std::string> {"+cipherutil", "+cipher", "+security", "+const", "+compression", "+lexer",
                                              "+dateformat", "+rounding", "+datatypes", "+databases", "+designmode",
                                              "+sessions", "+holders"}));
    log.clear();
    ASSERT_TRUE(engine::EngineShutdown());
    EXPECT_FALSE(engine::IsEngineStarted());
    EXPECT_EQ(engine::EngineMemoryManager, nullptr);
    EXPECT_EQ(engine::CharUpperBuffWRoutine, nullptr);
    // Not the reverse of the start: "+holders" came last, yet "-holders" follows "-sessions" and
    // "-databases".
    EXPECT_EQ(log, (std::vector<std::string> {"-sessions", "-databases", "-holders", "-designmode", "-datatypes",
                                              "-rounding", "-dateformat", "-lexer", "-compression", "-const",
                                              "-security", "-cipher", "-cipherutil"}));
}

TEST_F(EngineStartupTest, RunsOncePerStartAndCanStartAgainAfterShutdown)
{
    ASSERT_TRUE(engine::EngineStartup());
    engine::TDIZMemoryManager* first = engine::EngineMemoryManager;
    EXPECT_FALSE(engine::EngineStartup());  // a second call is a no-op
    // An unchanged pointer shows that the built-in memory step did not run again either.
    EXPECT_EQ(engine::EngineMemoryManager, first);
    EXPECT_EQ(std::count(log.begin(), log.end(), "+sessions"), 1);
    ASSERT_TRUE(engine::EngineShutdown());
    EXPECT_FALSE(engine::EngineShutdown());
    EXPECT_EQ(std::count(log.begin(), log.end(), "-sessions"), 1);
    ASSERT_TRUE(engine::EngineStartup());
    // Compared with null only, because a new manager may be given the same address as the first.
    EXPECT_NE(engine::EngineMemoryManager, nullptr);
}

TEST_F(EngineStartupTest, DatabaseObjectsAreFreedWhileEngineMemoryStillExists)
{
    void* block = nullptr;
    bool memoryAtShutdown = false;
    // Replaces the recording steps from SetUp. DatabaseList starts after Memory and shuts down
    // before it, so both steps can use the manager. The locals are captured by reference, which
    // lets the checks below see what the steps wrote.
    engine::RegisterEngineModule(TEngineModule::DatabaseList, {[&] { block = engine::EngineMemoryManager->GetMem(64); },
                                                               [&] {
                                                                   memoryAtShutdown =
                                                                       engine::EngineMemoryManager != nullptr;
                                                                   engine::EngineMemoryManager->FreeAndNillMem(block);
                                                               }});
    ASSERT_TRUE(engine::EngineStartup());
    EXPECT_EQ(engine::EngineMemoryManager->TotalMemAllocated(), 64);
    ASSERT_TRUE(engine::EngineShutdown());
    EXPECT_TRUE(memoryAtShutdown);
    EXPECT_EQ(block, nullptr);
}

TEST_F(EngineStartupTest, FailedStartupShutsDownWhatHadStarted)
{
    // The shut-down step logs "-lexer" only to prove it is not called: the expected log goes
    // straight from "+compression" to "-compression", as a module whose start-up threw does not
    // count as started.
    engine::RegisterEngineModule(
        TEngineModule::Lexer, {[] { throw std::runtime_error("lexer tables"); }, [this] { log.push_back("-lexer"); }});
    EXPECT_THROW(engine::EngineStartup(), std::runtime_error);
    EXPECT_FALSE(engine::IsEngineStarted());
    EXPECT_EQ(engine::EngineMemoryManager, nullptr);
    EXPECT_EQ(log, (std::vector<std::string> {"+cipherutil", "+cipher", "+security", "+const", "+compression",
                                              "-compression", "-const", "-security", "-cipher", "-cipherutil"}));
}

TEST_F(EngineStartupTest, AFailingShutdownStepDoesNotStopTheOthers)
{
    // With no start-up step the module still counts as started, so its throwing step runs.
    // Sessions is first in the shut-down order, which leaves all the other modules to come after
    // the failure.
    engine::RegisterEngineModule(TEngineModule::Sessions,
                                 {nullptr, [] { throw std::runtime_error("session still busy"); }});
    ASSERT_TRUE(engine::EngineStartup());
    log.clear();
    EXPECT_THROW(engine::EngineShutdown(), std::runtime_error);
    EXPECT_FALSE(engine::IsEngineStarted());
    EXPECT_EQ(engine::EngineMemoryManager, nullptr);
    EXPECT_EQ(log.front(), "-databases");
    EXPECT_EQ(log.back(), "-cipherutil");
}

TEST_F(EngineStartupTest, RegistrationIsRefusedWhileStartedAndForBuiltInModules)
{
    // Tried before start-up, so the refusal comes from the built-in check and not from the started
    // check, which throws the same type.
    EXPECT_THROW(engine::RegisterEngineModule(TEngineModule::Memory, {}), rtl::Exception);
    EXPECT_THROW(engine::UnregisterEngineModule(TEngineModule::StringUtilities), rtl::Exception);
    ASSERT_TRUE(engine::EngineStartup());
    // The check throws before the new steps are stored, so the ones from SetUp stay in place for
    // the shut-down in TearDown.
    EXPECT_THROW(RegisterRecording(TEngineModule::Sessions, "late"), rtl::Exception);
    EXPECT_THROW(engine::UnregisterEngineModule(TEngineModule::Sessions), rtl::Exception);
}

}  // namespace
