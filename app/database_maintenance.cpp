#include "app/database_maintenance.h"

#include "app/app_info.h"
#include "app/data_module.h"
#include "app/engine_store.h"
#include "app/program.h"
#include "engine/base/errors.h"
#include "engine/components/database_component.h"
#include "engine/storage/disk_page_manager.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/locked_file.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "toolkit/dataset_work.h"
#include "toolkit/file_types.h"
#include "toolkit/file_utils.h"
#include "toolkit/messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <set>

namespace app {

namespace {

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The device and inode behind a path (0, 0 when it does not exist): a
// rebuild that replaced the file gives it a new inode.
std::pair<uint64_t, uint64_t> identity(const std::string& path)
{
    uint64_t device = 0, inode = 0;
    rtl::LockedFile::Identity(path, &device, &inode);
    return {device, inode};
}

// Runs the reopen after work, also when work fails; work's error wins.
void thenReopen(DataModule& dm, const std::function<void()>& work)
{
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {  // held until the datasets are opened again
        failure = std::current_exception();
    }
    try {
        dm.SetActive();
    } catch (...) {  // held: the work's own error wins
        if (!failure)
            throw;
    }
    if (failure)
        std::rethrow_exception(failure);
}

// A copy with its progress shown in percent (stoppable).
bool copyWithProgress(const std::string& text, const std::string& source, const std::string& target)
{
    toolkit::Progress progress(text, 100, true);
    return toolkit::copyFile(source, target, [&](int64_t done, int64_t total) {
        return progress.step(total > 0 ? int(done * 100 / total) : 100);
    });
}

constexpr const char* AnotherConnection = "Die Datenbank ist noch an einem anderen Arbeitsplatz (oder in einem anderen "
                                          "Programm) ge\xC3\xB6"
                                          "ffnet./n";

}  // namespace

std::string DatabaseMaintenance::backupNameOf(const std::string& dbFile) const
{
    return dbFile + ".bak";
}

// ---- backup ---------------------------------------------------------------------

bool DatabaseMaintenance::backup(const std::string& target)
{
    const std::string source = FStore.fileName();
    bool copied = false;
    thenReopen(FDm, [&] {
        // The copy runs while no connection can commit, so that it holds
        // each commit whole or not at all; this process's own datasets are
        // closed afterwards, as the command always did.
        bool same = false;
        const bool held = FStore.whileWritesHeld(
            writeWaitMs, [&] { same = !copyWithProgress("Datenbank wird gesichert ...", source, target); });
        FDm.CloseDB();
        if (!held) {
            toolkit::msgErr("Die Datenbank wird gerade von einem anderen Arbeitsplatz ge\xC3\xA4ndert./n"
                            "Die Sicherung wurde nicht erstellt; bitte versuchen Sie es sp\xC3\xA4ter noch einmal.");
            return;
        }
        if (same) {
            toolkit::msgErr("Quell- und Zieldatei sind gleich");
            return;
        }
        copied = true;
        toolkit::msg("Datenbank kopiert", "i");
    });
    return copied;
}

// ---- restore --------------------------------------------------------------------

std::string DatabaseMaintenance::checkDatabase(const std::string& source)
{
    const std::string notOurs = "Die Datei \"" + source + "\" ist keine Datenbank von " + appTitle + ".";
    if (!exists(source))
        return "Die Datei \"" + source + "\" wurde nicht gefunden.";
    const std::string kind = toolkit::getFileType(source);
    if (kind == "-")
        return "Die Datei \"" + source + "\" ist von einem anderen Programm gesperrt.";
    if (kind != "diz")
        return notOurs;
    // Opened read-only and without any question to the user: a file that
    // needs a password, a repair or a conversion is not restored.
    engine::TDIZDatabase check;
    check.SetDatabaseName("RestoreCheck");
    check.SetSessionName("Default");
    check.SetDatabaseFileName(source);
    check.SetReadOnly(true);
    check.SetMultiUser(true);
    check.SetSilentMode(true);
    check.SetNoRequestAutoRepair(true);
    std::set<std::string> tables;
    try {
        check.Open();
        rtl::TStringList names;
        check.GetTablesList(names);
        for (int i = 0; i < names.Count(); ++i)
            tables.insert(rtl::AnsiUpperCase(names[i]));
        check.Close();
    } catch (const std::exception& e) {
        return notOurs + "/n/n" + e.what();
    }
    for (const char* needed : {"AUFTRAG", "AUFPOS", "ADRESSE", "ARTIKEL", "MWST", "FIRMA"})
        if (!tables.count(needed))
            return notOurs;
    return {};
}

bool DatabaseMaintenance::restore(const std::string& source)
{
    const std::string dbFile = FStore.fileName();
    if (const std::string why = checkDatabase(source); !why.empty()) {
        toolkit::msgErr(why + "/nDie Datenbank bleibt unver\xC3\xA4ndert.");
        return false;
    }
    if (!toolkit::askYes("Die Datenbank \"" + dbFile + "\" wird durch \"" + source +
                         "\" ersetzt; was seit dieser Sicherung erfasst wurde, geht verloren./n/n"
                         "Datenbank jetzt zur\xC3\xBC"
                         "ckladen?"))
        return false;

    FDm.CloseDB();
    bool replaced = false;
    std::string kept;
    thenReopen(FDm, [&] {
        if (rtl::LockedFile::IsInUse(dbFile)) {
            toolkit::msgErr(std::string(AnotherConnection) + "Sie kann erst zur\xC3\xBC"
                                                             "ckgeladen werden, wenn sie \xC3\xBC"
                                                             "berall geschlossen ist.");
            return;
        }
        // The replaced file stays under its own name until the restored one
        // has opened; a journal a dead process left goes with it, so it is
        // never applied to the restored file.
        kept = backupNameOf(dbFile);
        for (int n = 2; exists(kept); ++n)
            kept = dbFile + "." + std::to_string(n) + ".bak";
        if (exists(dbFile) && ::link(dbFile.c_str(), kept.c_str()) != 0 && !toolkit::copyFile(dbFile, kept))
            throw rtl::EInOutError("Fehler beim Kopieren der Datei \"" + dbFile + "\"", errno);
        const std::string journal = engine::TDIZDiskPageManager::JournalPathOf(dbFile);
        const std::string keptJournal = engine::TDIZDiskPageManager::JournalPathOf(kept);
        const bool journalMoved = exists(journal);
        if (journalMoved && ::rename(journal.c_str(), keptJournal.c_str()) != 0) {
            const int error = errno;
            ::unlink(kept.c_str());
            throw rtl::EInOutError("Fehler beim Umbenennen der Datei \"" + journal + "\"", error);
        }
        // Nothing replaced: the database file is the one it was.
        auto undo = [&] {
            if (journalMoved)
                ::rename(keptJournal.c_str(), journal.c_str());
            ::unlink(kept.c_str());
        };
        auto undoOnFailure = rtl::ScopeExit(undo);
        replaced = copyWithProgress("Datenbank wird zur\xC3\xBC"
                                    "ckgeladen ...",
                                    source, dbFile);
        undoOnFailure.Dismiss();
        if (!replaced) {
            undo();
            toolkit::msgErr("Quell- und Zieldatei sind gleich");
            return;
        }
        toolkit::msg("Datenbank zur\xC3\xBC"
                     "ckgeladen",
                     "i");
    });
    if (!replaced)
        return false;
    if (FStore.connected()) {
        ::unlink(kept.c_str());
        ::unlink(engine::TDIZDiskPageManager::JournalPathOf(kept).c_str());
    } else {
        toolkit::msgErr("Die zur\xC3\xBC"
                        "ckgeladene Datenbank wurde nicht ge\xC3\xB6"
                        "ffnet./nDie ersetzte Datenbank liegt unver\xC3\xA4ndert in \"" +
                        kept + "\".");
    }
    return true;
}

// ---- repair and compaction -------------------------------------------------------

void DatabaseMaintenance::repairAndCompact()
{
    if (!FStore.connected())
        return;
    const int connections = FStore.connectionCount();
    if (connections > 1) {
        toolkit::msgErr(std::string(AnotherConnection) +
                        "Reparieren und Komprimieren braucht die Datenbank f\xC3\xBC"
                        "r sich allein; bitte schliessen Sie sie an den anderen Arbeitspl\xC3\xA4tzen.");
        return;
    }
    FDm.CloseDB();
    engine::TDIZDatabase& db = FStore.database();
    const auto before = identity(db.DatabaseFileName());
    // Errors of the repair and compaction propagate: the database stays
    // closed, "Öffnen..." opens it again.
    const std::string log = db.RepairDatabase();
    const bool repaired = identity(db.DatabaseFileName()) != before;
    if (!repaired) {
        // Stopped by the user, or the file was taken by another connection
        // meanwhile: the file is as it was.
        toolkit::msg("Die Datenbank wurde nicht repariert und ist unver\xC3\xA4ndert." +
                         (log.empty() ? std::string() : "/n/n" + log),
                     "w");
        FDm.SetActive();
        return;
    }
    const auto repairedId = identity(db.DatabaseFileName());
    db.CompactDatabase();
    const bool compacted = identity(db.DatabaseFileName()) != repairedId;
    std::string text = compacted ? "Datenbank rep. + komprimiert" : "Datenbank repariert, aber nicht komprimiert";
    if (!log.empty()) {
        text += "./n/nDabei konnte nicht alles \xC3\xBC"
                "bernommen werden; diese Datens\xC3\xA4tze oder Tabellen fehlen jetzt:/n/n" +
                log;
        toolkit::msg(text, "w");
    } else {
        toolkit::msg(text, compacted ? "i" : "w");
    }
    FDm.SetActive();
}

// ---- index collation ------------------------------------------------------------------

const char* indexCollationQuestion()
{
    return "Die Indizes der Datenbank wurden mit einer anderen Sortierfolge erstellt "
           "(zum Beispiel vor einer Aktualisierung des Systems) und m\xC3\xBCssen neu "
           "aufgebaut werden, bevor die Datenbank ge\xC3\xB6"
           "ffnet werden kann./n/n"
           "Indizes jetzt neu aufbauen?";
}

void registerIndexCollationRepair(DataModule& dm)
{
    addErrorHandler([&dm](const std::exception& e) {
        if (!dm.store().isIndexCollationError(e))
            return false;
        if (toolkit::askYes(indexCollationQuestion())) {
            dm.CloseDB();
            dm.store().rebuildIndexes();
            dm.SetActive();
        }
        return true;
    });
}

}  // namespace app
