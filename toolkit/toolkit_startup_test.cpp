/*
 * Runs startUp and shutDown once inside a temporary home folder and compares the toolkit's globals
 * after each call. The test first sets values that differ from the expected ones, so that each
 * change is seen to come from the call.
 */
#include "toolkit/toolkit_startup.h"

#include "toolkit/message_service.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"
#include "toolkit/toolkit_folders_test_support.h"

#include "platform/rtl/format_settings.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace toolkit {
namespace {

using StartUp = testing::ToolkitFolders;

TEST_F(StartUp, PreparesTheToolkitAndShutDownClearsIt)
{
    // The format settings are shared by the whole process, so they are copied here and put back at
    // the end.
    const rtl::TFormatSettings saved = rtl::DefaultFormatSettings();
    env.set("LC_ALL", "C.UTF-8");
    makeDir("home/Documents");
    fileDialogsStartInCurrentDir = false;

    startUp();
    EXPECT_TRUE(fileDialogsStartInCurrentDir);
    // A decimal comma is expected even under C.UTF-8, whose own decimal sign is a point.
    EXPECT_EQ(rtl::DefaultFormatSettings().DecimalSeparator, ',');
    EXPECT_EQ(rtl::DefaultFormatSettings().CurrencyString, "");
    EXPECT_EQ(rtl::DefaultFormatSettings().CurrencyFormat, 0);
    // Folders from the default title (the program's name), nothing created.
    EXPECT_EQ(dataDir, home + "/Documents/ostrafin/");
    EXPECT_FALSE(std::filesystem::exists(dataDir));
    EXPECT_EQ(portableMode, 0);
    errorList().Add("Fehler");
    lastError = "Fehler";

    shutDown();
    EXPECT_EQ(dataDir, "");
    EXPECT_EQ(programDir, "");
    EXPECT_EQ(portableMode, -1);
    EXPECT_EQ(lastError, "");
    // The list comes back empty, without the line added before shutDown.
    EXPECT_EQ(errorList().Count(), 0);

    fileDialogsStartInCurrentDir = false;
    rtl::DefaultFormatSettings() = saved;
}

}  // namespace
}  // namespace toolkit
