// The program's windows as the entry creates them: the start window in
// front while the forms and the data module are created, the new database
// in the data folder before the main window shows, the start window gone
// once the main window is visible, the database closed with the window or,
// when it never closed, with the windows.
#include "app/ui/program_windows.h"

#include "app/data_module.h"
#include "app/program.h"
#include "app/ui/main_window.h"
#include "app/ui/start_form.h"
#include "platform/ui/widget_test_support.h"
#include "toolkit/db_form_qt.h"
#include "toolkit/paths.h"
#include "toolkit/table_tool_qt.h"
#include "toolkit/toolkit_folders_test_support.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace app {
namespace {

class ProgramWindowsTest : public toolkit::testing::ToolkitFolders {
protected:
    toolkit::RecordingMessageService rec;
    toolkit::ScopedMessageService use {rec};
};

TEST_F(ProgramWindowsTest, StartWindowUntilTheMainWindowShowsWithANewDatabase)
{
    makeDir("home/Documents");
    ProgramLayers layers;
    const std::string db = toolkit::dataDir + "auftrag.auf";
    ASSERT_FALSE(std::filesystem::exists(db));
    {
        ProgramWindows w;
        ASSERT_NE(startForm, nullptr);
        EXPECT_TRUE(startForm->isVisible());
        EXPECT_TRUE(std::filesystem::exists(db));  // created before the main window shows
        EXPECT_FALSE(w.mainForm->isVisible());
        EXPECT_EQ(appForms().recordForm, w.recordForm.get());
        EXPECT_EQ(&toolkit::tableTool(), static_cast<toolkit::TableTool*>(w.tableTool.get()));

        QSignalSpy closed(w.mainForm.get(), &TMainForm::closed);
        w.mainForm->show();
        ASSERT_TRUE(w.dm->store().connected());
        EXPECT_FALSE(w.mainForm->PageControl1->isHidden());
        // The start window closes on a timer tick after the main window is
        // visible.
        for (int i = 0; i < 50 && startForm; ++i)
            QTest::qWait(20);
        EXPECT_EQ(startForm, nullptr);
        EXPECT_TRUE(w.mainForm->close());
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(w.dm->store().connected());
    }
    EXPECT_EQ(appForms().recordForm, nullptr);
    EXPECT_TRUE(rec.shown.empty()) << rec.shown.front().text;
}

TEST_F(ProgramWindowsTest, WindowsGoneWithoutACloseStillCloseTheDatabase)
{
    makeDir("home/Documents");
    ProgramLayers layers;
    {
        ProgramWindows w;
        w.mainForm->show();
        ASSERT_TRUE(w.dm->store().connected());
    }  // no close: the destructor closes the database before the engine stops
    EXPECT_TRUE(rec.shown.empty());
}

}  // namespace
}  // namespace app
