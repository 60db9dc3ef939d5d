/*
 * Runs backup, restore and repair of the open database by passing the work to FWork; the first two
 * get the other file from chooseFile and do nothing when it comes back empty.
 */
#include "app/ui/maintenance_commands.h"

#include "app/data_module.h"
#include "app/engine_store.h"
#include "app/ui/file_dialog.h"
#include "app/ui/program_windows.h"

#include <utility>

namespace app {

// The store must be an EngineStore: the reference cast throws std::bad_cast for another type.
MaintenanceCommands::MaintenanceCommands(DataModule& dm, TDateiDlg* dialog)
    : FDm(dm), FDialog(dialog), FWork(dm, dynamic_cast<EngineStore&>(dm.store()))
{
}

std::string MaintenanceCommands::chooseFile(const char* heading, bool source)
{
    if (!FileName.empty())
        return std::exchange(FileName, std::string());
    TDateiDlg* dialog = FDialog ? FDialog : appForms().fileDialog;
    if (!dialog)
        return {};
    dialog->df = ".auf";
    dialog->filter = "Auftrag (*.auf)|*.auf";
    // The open database fills the fixed side, d1 for a backup and d2 for a restore; the answer is
    // read from the other one.
    std::string d1, d2;
    (source ? d2 : d1) = FDm.store().fileName();
    if (!dialog->exec(heading, d1, d2, source ? "<" : ">"))
        return {};
    return source ? d1 : d2;
}

void MaintenanceCommands::mnBackupClick()
{
    const std::string target = chooseFile("DB Backup", false);
    if (!target.empty())
        FWork.backup(target);
}

void MaintenanceCommands::mnRestoreClick()
{
    const std::string source = chooseFile("DB Restore", true);
    if (!source.empty())
        FWork.restore(source);
}

void MaintenanceCommands::Datenbankkomprimieren1Click()
{
    FWork.repairAndCompact();
}

}  // namespace app
