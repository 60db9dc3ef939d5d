// The backup and restore file dialog: its three checks, and one file
// however it is named.
#include "app/ui/file_dialog.h"

#include "platform/ui/widget_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace app {
namespace {

using ui::testing::WidgetTest;

TEST(SameFile, ByDeviceAndInode)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the next line uses it.
    std::ofstream(d + "/Auftrag.auf") << "a";
    // Needs a file system that tells upper from lower case; elsewhere this would overwrite the
    // first file and the check for two files would fail.
    std::ofstream(d + "/auftrag.auf") << "b";
    std::filesystem::create_symlink(d + "/Auftrag.auf", d + "/link.auf");
    EXPECT_TRUE(sameFile(d + "/Auftrag.auf", d + "/./Auftrag.auf"));
    EXPECT_TRUE(sameFile(d + "/Auftrag.auf", d + "/link.auf"));
    EXPECT_TRUE(sameFile(d + "/sub/../Auftrag.auf", d + "/Auftrag.auf"))
        << "a name through a folder that does not exist is compared as a cleaned path";
    EXPECT_FALSE(sameFile(d + "/Auftrag.auf", d + "/auftrag.auf")) << "two files on a case-sensitive system";
    EXPECT_TRUE(sameFile(d + "/AUFTRAG.AUF", d + "/Auftrag.auf")) << "a name of no file, ignoring case";
}

class DateiDlgTest : public WidgetTest {};

TEST_F(DateiDlgTest, ChecksOnOkAndTheButtonsOfTheOptions)
{
    QTemporaryDir dir;
    const std::string db = dir.path().toStdString() + "/Auftrag.auf";
    std::ofstream(db) << "x";
    TDateiDlg dlg;
    dlg.df = ".auf";
    dlg.filter = "Auftrag (*.auf)|*.auf";
    std::string d1 = db, d2;
    // exec() blocks, so the steps are queued first and run inside its modal loop. They must end
    // with closeForm(), or exec() would not return.
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_FALSE(dlg.btnSource->isEnabled());
        EXPECT_TRUE(dlg.btnTarget->isEnabled());
        EXPECT_EQ(dlg.heading->text(), "DB Backup");
        EXPECT_FALSE(dlg.confirm());
        // The queued name is what the next file chooser answers. With "/./" in it the text differs
        // from the source, yet it is the same file, so confirm() refuses it.
        messages.fileNames.push_back(dir.path().toStdString() + "/./Auftrag.auf");
        dlg.chooseTarget();
        EXPECT_FALSE(dlg.confirm());
        messages.fileNames.push_back(dir.path().toStdString() + "/kopie.auf");
        dlg.chooseTarget();
        EXPECT_TRUE(dlg.confirm());
        dlg.closeForm();
    });
    // True comes from the successful confirm(), not from the way the form was closed.
    EXPECT_TRUE(dlg.exec("DB Backup", d1, d2, ">"));
    EXPECT_EQ(d2, dir.path().toStdString() + "/kopie.auf");
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string> {"Keine Zieldatei ausgewählt", "Quell- und Zieldatei sind gleich"}));
    ASSERT_EQ(messages.dialogs.size(), 2u);
    EXPECT_TRUE(messages.dialogs[0].OverwritePrompt);
    EXPECT_EQ(messages.dialogs[0].DefaultExt, ".auf");
    EXPECT_EQ(messages.dialogs[0].Filter, "Auftrag (*.auf)|*.auf");

    messages.clear();
    std::string s1, s2 = db;
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_TRUE(dlg.btnSource->isEnabled());
        EXPECT_FALSE(dlg.btnTarget->isEnabled());
        // The source is still empty, so confirm() fails and ok stays false. As the same dialog
        // returned true before, this also covers the reset at the start of exec().
        EXPECT_FALSE(dlg.confirm());
        dlg.closeForm();
    });
    EXPECT_FALSE(dlg.exec("DB Restore", s1, s2, "<"));
    EXPECT_EQ(messages.texts(), (std::vector<std::string> {"Keine Quelldatei ausgewählt"}));
    EXPECT_EQ(s2, db);
}

}  // namespace
}  // namespace app
