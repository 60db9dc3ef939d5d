// The database commands of the main window's "Datei" menu: the file dialog
// asks for the other file (or a preset name stands in for it), and the
// command runs with its messages.
#include "app/ui/maintenance_commands.h"

#include "app/data_module_test_support.h"
#include "app/ui/file_dialog.h"
#include "app/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace app::testing {
namespace {

class MaintenanceMenu : public DataModuleTest<ProgramStore> {};

TEST_F(MaintenanceMenu, BackupAndRestoreThroughTheMenuAndTheFileDialog)
{
    TMainForm form;
    form.setDataModule(dm.get());
    form.show();
    QApplication::processEvents();
    ASSERT_TRUE(dm->store().connected());
    for (QAction* a : {form.mnBackup, form.mnRestore, form.mnRepair})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    addRate("N", 8.1);

    // The backup's target from the dialog: heading, only the target
    // choosable, the program's extension and filter.
    TDateiDlg dialog;
    MaintenanceCommands commands(*dm, &dialog);
    const std::string target = toolkit::dataDir + "sicherung.auf";
    rec.fileNames.push_back(target);
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.heading->text(), "DB Backup");
        EXPECT_FALSE(dialog.btnSource->isEnabled());
        EXPECT_TRUE(dialog.btnTarget->isEnabled());
        dialog.chooseTarget();
        if (dialog.confirm())
            dialog.closeForm();
    });
    commands.mnBackupClick();
    ASSERT_EQ(rec.dialogs.size(), 1u);
    EXPECT_EQ(rec.dialogs[0].DefaultExt, ".auf");
    EXPECT_EQ(rec.dialogs[0].Filter, "Auftrag (*.auf)|*.auf");
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Datenbank kopiert"});
    EXPECT_TRUE(std::filesystem::exists(target));

    // Cancelled: nothing happens, the database stays open.
    rec.clear();
    QTimer::singleShot(0, &dialog, [&] { dialog.closeForm(); });
    commands.mnRestoreClick();
    EXPECT_TRUE(rec.shown.empty());
    EXPECT_TRUE(dm->store().connected());

    // The window's own commands with a preset file: no dialog.
    addRate("R", 2.6);
    rec.clear();
    rec.answers.push_back(toolkit::mrYes);
    form.maintenance->FileName = target;
    form.mnRestore->trigger();
    EXPECT_TRUE(form.maintenance->FileName.empty());
    EXPECT_EQ(rec.texts().back(), "Datenbank zur\xC3\xBC"
                                  "ckgeladen");
    EXPECT_EQ(dm->aMwst().RecordCount(), 1);
    EXPECT_FALSE(form.PageControl1->isHidden());

    rec.clear();
    form.mnRepair->trigger();
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Datenbank rep. + komprimiert"});
    EXPECT_TRUE(dm->store().connected());
    form.mnCloseClick();
}

}  // namespace
}  // namespace app::testing
