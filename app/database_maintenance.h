// The database file as a whole: backup, restore, repair and compaction
// (the "Datei" menu's "Backup Datenbank...", "Restore Datenbank..." and
// "Datenbank rep./ komprimieren"), without any window: the file dialog
// that chooses the other file belongs to the main window, every message and
// question goes through the toolkit's message service.
//
// Each command closes the data module's database and opens it again with
// SetActive.  Other workstations that share the file are taken into
// account: a backup copies the file while no connection can commit to it
// (under the file's header lock), so it never holds half of a commit; a
// restore and a repair need the file to themselves and are refused while
// another connection has it open.
#pragma once

#include <string>

namespace app {

class DataModule;
class EngineStore;

class DatabaseMaintenance {
public:
    DatabaseMaintenance(DataModule& dm, EngineStore& store) : FDm(dm), FStore(store) {}

    // Copies the database file to target ("Datenbank kopiert"), with
    // progress, then reopens the database.  The same file under any name
    // is refused ("Quell- und Zieldatei sind gleich").  A copy that fails
    // or is stopped leaves target as it was; its error propagates after the
    // database was reopened.  False when nothing was copied.
    bool backup(const std::string& target);

    // Puts source in the place of the database file: source must be a
    // database of this program (opened read-only to make sure), the user
    // confirms, and no other connection may have the database open.  The
    // copy goes to a temporary file renamed into place; the replaced file
    // stays as "<database>.bak" until the restored one has opened.  False
    // when nothing was replaced.
    bool restore(const std::string& source);

    // Repairs, then compacts the database file and reopens it.  A repair
    // that had to drop records or tables shows its log as a warning.  Not
    // connected: nothing.  Another connection: refused, the database stays
    // open.  An error of the repair or compaction propagates with the
    // database closed.
    void repairAndCompact();

    // The name the replaced file is kept under during a restore.
    std::string backupNameOf(const std::string& dbFile) const;

    // How long a backup waits for a commit of another connection to end.
    int writeWaitMs = 90000;

private:
    // Why source is not a database of this program; "" when it is one.
    std::string checkDatabase(const std::string& source);

    DataModule& FDm;
    EngineStore& FStore;
};

// The index-collation error (indexes built under another collation, after
// an update of the system's collation data): wherever it reaches the
// program's top-level error handler, the user is asked in German whether
// the indexes shall be rebuilt, and they are (the database is closed for
// it and opened again).  Called once at start-up.
void registerIndexCollationRepair(DataModule& dm);

// The question asked, shared with the data module's open.
const char* indexCollationQuestion();

}  // namespace app
