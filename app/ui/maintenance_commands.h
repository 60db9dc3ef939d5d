// The "Datei" menu's commands on the database file: "Backup Datenbank...",
// "Restore Datenbank..." and "Datenbank rep./ komprimieren".  Backup and
// restore ask for the other file with the source/target file dialog
// (default extension ".auf", filter "Auftrag (*.auf)|*.auf"); the work
// itself is DatabaseMaintenance's (app/database_maintenance.h).
#pragma once

#include "app/database_maintenance.h"

#include <string>

namespace app {

class DataModule;
class TDateiDlg;

class MaintenanceCommands {
public:
    // The dialog is appForms().fileDialog unless one is given.
    explicit MaintenanceCommands(DataModule& dm, TDateiDlg* dialog = nullptr);

    void mnBackupClick();
    void mnRestoreClick();
    void Datenbankkomprimieren1Click();

    // When not empty, the next backup writes to this file, or the next
    // restore reads from it, without the file dialog (an automated run);
    // every question and message still comes.  Cleared by the command.
    std::string FileName;

    DatabaseMaintenance& maintenance() { return FWork; }

private:
    // The other file, from FileName or the dialog; "" when cancelled.
    std::string chooseFile(const char* heading, bool source);

    DataModule& FDm;
    TDateiDlg* FDialog;
    DatabaseMaintenance FWork;
};

}  // namespace app
