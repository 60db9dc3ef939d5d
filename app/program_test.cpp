// The program's layers start and stop in their order; the top-level handler
// lets an EAbort pass silently and shows every other error.
#include "app/program.h"

#include "app/app_info.h"
#include "engine/components/components_startup.h"
#include "toolkit/application.h"
#include "toolkit/message_recorder.h"
#include "toolkit/paths.h"
#include "toolkit/toolkit_folders_test_support.h"

#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace app {
namespace {

TEST(Program, TopLevelHandler)
{
    toolkit::RecordingMessageService rec;
    toolkit::ScopedMessageService use(rec);
    EXPECT_TRUE(runGuarded([] {}));
    EXPECT_TRUE(runGuarded([] { throw rtl::EAbort("Operation aborted"); }));
    EXPECT_TRUE(rec.shown.empty());
    EXPECT_FALSE(runGuarded([] { throw rtl::EDatabaseError("Auftrag fehlt!"); }));
    EXPECT_FALSE(runGuarded([] { throw std::runtime_error("kaputt"); }));
    ASSERT_EQ(rec.shown.size(), 2u);
    EXPECT_EQ(rec.shown[0].text, "Auftrag fehlt!");
    EXPECT_EQ(rec.shown[0].kind, toolkit::MsgKind::Error);
    EXPECT_EQ(rec.shown[1].text, "kaputt");
}

class ProgramStart : public toolkit::testing::ToolkitFolders {};

TEST_F(ProgramStart, LayersFollowTheTitleAndRecordTheVersion)
{
    makeDir("home/Documents");
    {
        ProgramLayers layers;
        EXPECT_EQ(toolkit::applicationTitle(), "Ostrafin");
        EXPECT_EQ(appTitle, "Ostrafin");
        EXPECT_TRUE(std::regex_match(appVersion, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << appVersion;
        // The folders of the title, not of the program file's name, exist.
        EXPECT_EQ(toolkit::dataDir, home + "/Documents/Ostrafin/");
        EXPECT_TRUE(std::filesystem::is_directory(toolkit::dataDir));
        EXPECT_TRUE(std::filesystem::is_directory(toolkit::settingsDir));
        const std::vector<std::string> builtIn = engine::BuiltInDatabaseNames();
        EXPECT_NE(std::find(builtIn.begin(), builtIn.end(), "MEMORY"), builtIn.end());
        EXPECT_NE(std::find(builtIn.begin(), builtIn.end(), "TEMP"), builtIn.end());
    }
    // Shut down: the folders are forgotten with the toolkit, which stops last.
    EXPECT_TRUE(toolkit::dataDir.empty());
}

}  // namespace
}  // namespace app
