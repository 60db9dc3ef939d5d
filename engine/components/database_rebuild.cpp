// The rebuilds of a database file (compaction, repair, new settings or a
// new password): every table is copied through a table component into a
// new file, which takes the old file's place only when it is whole.

#include "engine/components/database_component.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "engine/base/errors.h"
#include "engine/base/unique_names.h"
#include "engine/components/dialog_hooks.h"
#include "engine/components/table_component.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/local_session.h"
#include "platform/rtl/format.h"
#include "platform/rtl/locked_file.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/sysinfo.h"

namespace engine {

namespace {

// Removes a file together with its journal, so that no journal is left beside the next file made
// under the same name. An empty path or a file in use is left alone without a report, so a return
// does not prove that the path is free.
void DeleteFileAndJournal(const std::string& path)
{
    if (path.empty() || rtl::LockedFile::IsInUse(path))
        return;
    rtl::LockedFile::DeletePath(path);
    rtl::LockedFile::DeletePath(TDIZDiskPageManager::JournalPathOf(path));
}

// Yields the folder to ask for free space. A bare name has no parent path, so "daten.diz" gives
// ".", while "data/daten.diz" gives "data".
std::string FolderOf(const std::string& path)
{
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// A rebuilt file takes the place of the old one only when it is whole, so
// its commits need not reach the disk one by one: it is written with
// durable commits off and synced once at the end.
void SetDurableCommits(TDIZDatabase& database, bool durable)
{
    // Only a local session over a disk file has a page manager to set. With another kind of
    // handle, or none, the casts give null and the call does nothing, so the database must already
    // be open for the setting to take effect.
    if (auto* local = dynamic_cast<TDIZLocalSession*>(database.Handle()))
        if (auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(local->DatabaseData()))
            disk->DiskPageManager()->SetDurableCommits(durable);
}

}  // namespace

// The name is fixed, "daten.diz" giving "daten.diz.tmp", so the next rebuild can find and remove
// what an interrupted one left. It lies in the database's own folder.
std::string TDIZDatabase::TemporaryFileName() const
{
    return FDatabaseFileName + ".tmp";
}

// Builds the three callbacks that RebuildDatabaseFile runs, choosing events and dialog text by
// kind. Only the addresses of the events are kept, so a handler assigned after this call is still
// used. The callbacks also hold this, so they must not outlive the component.
TDIZRebuildSteps TDIZDatabase::RebuildSteps(TDIZRebuildKind kind)
{
    struct Family {
        TDIZNotifyEvent* Before;
        TDIZProgressEvent* Progress;
        TDIZNotifyEvent* After;
        const char* Text;
    };
    Family family {};
    switch (kind) {
    case TDIZRebuildKind::rkCompact:
        family = {&BeforeCompact, &OnCompactProgress, &AfterCompact, "Compacting Database..."};
        break;
    case TDIZRebuildKind::rkRepair:
        family = {&BeforeRepair, &OnRepairProgress, &AfterRepair, "Repairing Database..."};
        break;
    case TDIZRebuildKind::rkChangePassword:
        family = {&BeforeChangePassword, &OnChangePasswordProgress, &AfterChangePassword,
                  "Changing Database Password..."};
        break;
    case TDIZRebuildKind::rkChangeSettings:
        family = {&BeforeChangeDatabaseSettings, &OnChangeDatabaseSettingsProgress, &AfterChangeDatabaseSettings,
                  "Changing Database Settings..."};
        break;
    }
    const bool repair = kind == TDIZRebuildKind::rkRepair;
    // The wait dialog lives from the before step to the after step.
    auto dialog = std::make_shared<std::unique_ptr<TDIZWaitDialog>>();
    // The callbacks and their copies share one dialog slot through the shared pointer, so the
    // dialog made in Before is the one that Progress moves and After closes.
    TDIZRebuildSteps steps;
    steps.Before = [this, family, repair, dialog]() {
        // An assigned handler takes the place of the dialog for its step. With a Before handler no
        // dialog is made, so Progress and After find an empty slot and do nothing unless they have
        // handlers of their own.
        if (*family.Before) {
            (*family.Before)(*this);
            return;
        }
        if (FSilentMode)
            return;
        *dialog = CreateWaitDialog();
        if (*dialog) {
            (*dialog)->SetPosition(0);
            (*dialog)->Show(family.Text);
            if (repair) {
                (*dialog)->ShowFormOnTimer();
                (*dialog)->ProcessMessages();
            }
        }
    };
    steps.Progress = [this, family, repair, dialog](data::TComponent& sender, int32_t percent, bool& continueWork) {
        if (*family.Progress) {
            (*family.Progress)(sender, percent, continueWork);
            return;
        }
        // FSilentMode is read at each call, not when the steps are built. RebuildDatabaseFile must
        // therefore put the user's value back before the copying starts, or the dialog would stand
        // still.
        if (FSilentMode || !*dialog)
            return;
        if (repair)
            (*dialog)->ShowFormOnTimer();
        (*dialog)->SetPosition(percent);
        (*dialog)->ProcessMessages();
        // A terminated dialog asks the rebuild to stop; the table loop breaks off once its flag is
        // false.
        continueWork = !(*dialog)->Terminated();
    };
    steps.After = [this, family, dialog]() {
        if (*family.After) {
            (*family.After)(*this);
            return;
        }
        if (*dialog) {
            (*dialog)->Close();
            // This empties the shared slot, not just this lambda's pointer to it, so a later
            // Progress or After finds no dialog.
            dialog->reset();
        }
    };
    return steps;
}

// Fills newFileName but neither puts it in the old file's place nor deletes it on failure; both
// are left to the callers. The result is true only if the copying was not cancelled and, unless
// ignoreErrors is set, the log stayed empty. With ignoreErrors a true result can come with a log
// of problems; without it, a failed create or table copy raises.
bool TDIZDatabase::RebuildDatabaseFile(const std::string& newFileName, std::string& log, const TDIZRebuildSteps& steps,
                                       int32_t maxConnections, int32_t pageCountInExtent, int32_t pageSize,
                                       TDIZCryptoAlgorithm cryptoAlgorithm, const std::string& password,
                                       bool ignoreErrors)
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckNotConnected();
    bool result = false;
    // Both settings are changed on this component for opening the old file, so they are saved here
    // and put back by finish on success and failure alike.
    const bool savedExclusive = FExclusive;
    const bool savedSilentMode = FSilentMode;
    log.clear();

    if (steps.Before)
        steps.Before();

    // The old file's size is taken as the room the new one may need. With a 10 MB file, 9 MB free
    // raises and exactly 10 MB goes on. If the size cannot be read or the free space comes back
    // negative, the check is skipped.
    std::error_code ec;
    const uintmax_t fileSize = std::filesystem::file_size(FDatabaseFileName, ec);
    const int64_t freeBytes = rtl::DiskFree(FolderOf(newFileName));
    // A folder that cannot be examined fails at the create below, with
    // its own message.
    if (!ec && freeBytes >= 0 && static_cast<uintmax_t>(freeBytes) < fileSize) {
        // The failure guard is not set up yet, so After has to be run by hand to close what Before
        // opened.
        if (steps.After)
            steps.After();
        throw EDIZException(ec::RebuildDatabaseFileNotEnoughSpace,
                            "There is not enough free space on drive to perform required operation with the "
                            "database file.");
    }

    auto target = std::make_unique<TDIZDatabase>(nullptr);
    bool oldOpen = false;
    // Common end of success and failure: frees the target, restores the settings, then runs After.
    // It returns the first error instead of raising it, so a failing step cannot keep the later
    // ones from running.
    auto finish = [&]() {
        std::exception_ptr failure;
        try {
            target.reset();
        } catch (...) {  // held until the settings are restored
            failure = std::current_exception();
        }
        FExclusive = savedExclusive;
        FSilentMode = savedSilentMode;
        try {
            if (steps.After)
                steps.After();
        } catch (...) {  // held: an earlier error wins
            if (!failure)
                failure = std::current_exception();
        }
        return failure;
    };

    // Declared after target and finish, which it uses, so that it runs before they are destroyed.
    // The error that finish may return is dropped here, because another one is already on its way
    // out.
    auto onFailure = rtl::ScopeExit([&] {
        if (oldOpen) {
            try {
                FHandle->SetSuppressDBHeaderErrors(false);
                Close();
            } catch (...) {  // swallowed: a failing close must not hide the rebuild's error
            }
        }
        finish();
    });
    target->SetSessionName(FSessionName);
    // The name carries a GUID so that it does not collide with another database name in the
    // session both components share.
    target->SetDatabaseName(MakeUniqueNameWithGUID("TempDatabase"));
    target->SetDatabaseFileName(newFileName);
    target->SetPassword(password);
    target->SetCryptoAlgorithm(cryptoAlgorithm);
    target->SetPageSize(pageSize);
    target->SetPageCountInExtent(pageCountInExtent);
    target->SetMaxConnections(maxConnections);
    target->SetMultiUser(FMultiUser);
    target->SetSilentMode(true);
    try {
        // An existing file is never built into. Callers working with the temporary name have to
        // delete a leftover first, or they would end here.
        if (target->Exists())
            throw rtl::Exception(rtl::Format("Database file '%s' already exists", {newFileName}));
        target->CreateDatabase();
        target->Open();
        SetDurableCommits(*target, false);
    } catch (const std::exception& e) {
        // The text goes into the log as well as into the exception. With ignoreErrors nothing is
        // raised for it, and the caller finds the reason for the false result in the log.
        const std::string text = rtl::Format("Create database error: '%s'", {std::string(e.what())});
        log += text;
        if (!ignoreErrors)
            throw EDIZException(ec::RebuildDatabaseFileCreateFailed, text);
        if (auto failure = finish())
            std::rethrow_exception(failure);
        onFailure.Dismiss();
        return false;
    }

    // If Open raises, oldOpen is still false, so the guard restores the settings without trying to
    // close. FExclusive stays true until finish.
    FExclusive = true;
    FSilentMode = true;
    Open();
    oldOpen = true;
    FSilentMode = savedSilentMode;
    // The exclusive open keeps out other processes, but not other
    // sessions of this process that share the file: the rebuild needs
    // it to itself, or their changes would be lost when the new file
    // takes its place.
    if (auto* local = dynamic_cast<TDIZLocalSession*>(FHandle))
        if (auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(local->DatabaseData()))
            if (disk->SessionCount() > 1)
                throw EDIZException(ec::RebuildDatabaseFileCannotReplaceDatabase,
                                    "Cannot replace database file '%s'. The file is used by other "
                                    "connections",
                                    {FDatabaseFileName});
    // Stays on only while the tables are read; each way out turns it off again before closing.
    FHandle->SetSuppressDBHeaderErrors(true);

    bool continueWork = true;
    try {
        rtl::TStringList tables;
        GetTablesList(tables);
        const int32_t count = tables.Count();
        for (int32_t i = 0; i < count; ++i) {
            const std::string tableName = tables[i];
            try {
                // The table works over this component's open connection, found by session and
                // database name, while CopyTable is given the new file by its path and password.
                TDIZTable table(nullptr);
                table.SetSessionName(FSessionName);
                table.SetDatabaseName(FDatabaseName);
                table.SetTableName(tableName);
                // The repair works on the table in the old file, so with ignoreErrors that file
                // may be changed before the new one replaces it.
                if (ignoreErrors)
                    table.RepairTable();
                // A table that does not open fails here and is reported under its name before its
                // copy starts.
                table.Open();
                table.Close();
                table.OnCopyProgress = steps.Progress;
                table.BeforeCopy = [](data::TDataSet&) {};
                table.AfterCopy = [](data::TDataSet&) {};
                // Each table gets an equal share of the progress range, whatever its size. With
                // three tables the shares are 0 to 33, 33 to 66 and 66 to 100, as the division
                // rounds down and each share starts where the last one ended. Without tables the
                // loop is not entered, so count is never zero here.
                table.CopyTable(tableName, log, continueWork, newFileName, password,
                                {.IgnoreErrors = ignoreErrors,
                                 .MinProgress = i * 100 / count,
                                 .MaxProgress = (i + 1) * 100 / count});
            } catch (const std::exception& e) {
                const std::string text =
                    rtl::Format("Problem occured while copying table '%s': '%s'", {tableName, std::string(e.what())});
                log += text;
                log += "\r\n";
                // With ignoreErrors the table is only noted in the log and the next one follows;
                // otherwise the first bad table ends the rebuild.
                if (!ignoreErrors)
                    throw EDIZException(ec::RebuildDatabaseFileCopyTableFailed, text);
            }
            if (!continueWork)
                break;
        }
    } catch (...) {  // not a guard: Close may raise
        FHandle->SetSuppressDBHeaderErrors(false);
        // Cleared before Close, so that the guard does not close a second time if Close itself
        // raises. Such an error then leaves in place of the one being handled.
        oldOpen = false;
        Close();
        throw;
    }
    FHandle->SetSuppressDBHeaderErrors(false);
    oldOpen = false;
    Close();

    // A cancelled copy skips this block and returns false, with the new file incomplete.
    if (continueWork) {
        if (steps.Progress)
            steps.Progress(*this, 100, continueWork);
        // The order matters: TruncateDatabase refuses an open database, and the sync comes last so
        // that it also covers the truncation, since the target's commits were not durable.
        target->Close();
        target->TruncateDatabase();
        if (int rc = rtl::LockedFile::SyncPath(newFileName); rc != 0)
            throw EDIZException(ec::RebuildDatabaseFileCannotSyncFile,
                                "Cannot flush the rebuilt database file '%s' to the disk: %s",
                                {newFileName, rtl::LockedFile::ErrorText(rc)});
        result = ignoreErrors || log.empty();
    }
    // Dismissed first so that finish runs only once. An error it held back is raised here, after
    // the settings are restored, even if the rebuild itself succeeded.
    onFailure.Dismiss();
    if (auto failure = finish())
        std::rethrow_exception(failure);
    return result;
}

// Never returns false: a cancelled rebuild or a log with entries becomes an exception that carries
// the log. The component goes on naming the old file.
bool TDIZDatabase::CompactDatabase(const std::string& newDatabaseFileName)
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckInactive();
    // A database that cannot be opened fails here, before the Before step runs and a new file is
    // created.
    Open();
    Close();
    std::string log;
    auto dropOnFailure = rtl::ScopeExit([&] { DeleteFileAndJournal(newDatabaseFileName); });
    bool result =
        RebuildDatabaseFile(newDatabaseFileName, log, RebuildSteps(TDIZRebuildKind::rkCompact), FMaxConnections,
                            FPageCountInExtent, FPageSize, FCryptoAlgorithm, FPassword, false);
    dropOnFailure.Dismiss();
    if (!result) {
        DeleteFileAndJournal(newDatabaseFileName);
        throw EDIZException(ec::CompactDatabaseOperationFailed, "Operation %s failed: %s",
                            {std::string("CompactDatabase"), log});
    }
    return true;
}

// Compacts in place. The overload above raises on failure, so the replacement is reached only with
// a complete temporary file.
bool TDIZDatabase::CompactDatabase()
{
    const std::string temporary = TemporaryFileName();
    DeleteFileAndJournal(temporary);  // left by an interrupted rebuild
    const bool result = CompactDatabase(temporary);
    if (result)
        ReplaceByRebuiltFile(temporary);
    return result;
}

// Copies what it can: bad tables are noted in the log and passed over, so true does not mean that
// each table came across whole. False means that the new file could not be created or the rebuild
// was stopped; the file is then left to the caller.
bool TDIZDatabase::RepairDatabase(const std::string& newDatabaseFileName, std::string& log)
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckNotConnected();
    OpenAndCloseOnce();
    return RebuildDatabaseFile(newDatabaseFileName, log, RebuildSteps(TDIZRebuildKind::rkRepair), FMaxConnections,
                               FPageCountInExtent, FPageSize, FCryptoAlgorithm, FPassword, true);
}

// The returned text does not tell by itself whether the file was replaced: a repair that passed
// over a bad table still replaces it and returns the notes, while a failed create returns its
// error and keeps the old file.
std::string TDIZDatabase::RepairDatabase()
{
    std::string log;
    const std::string temporary = TemporaryFileName();
    DeleteFileAndJournal(temporary);  // left by an interrupted rebuild
    auto dropOnFailure = rtl::ScopeExit([&] { DeleteFileAndJournal(temporary); });
    bool result = RepairDatabase(temporary, log);
    dropOnFailure.Dismiss();
    if (!result) {
        DeleteFileAndJournal(temporary);
        // A cancelled repair can end with an empty log. The fixed text keeps it apart from a
        // repair that found nothing to note, which returns an empty string.
        return log.empty() ? std::string("Unknown error") : log;
    }
    ReplaceByRebuiltFile(temporary);
    return log;
}

bool TDIZDatabase::ChangeDatabaseSettings(std::string& log, bool ignoreErrors, const std::string& newPassword,
                                          TDIZCryptoAlgorithm newCryptoAlgorithm, int32_t newPageSize,
                                          int32_t newPageCountInExtent, int32_t newMaxConnections)
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckNotConnected();
    Open();
    Close();
    // Zero and negative values are refused, so 1 is the smallest accepted. The check comes before
    // the temporary file is touched.
    if (newMaxConnections <= 0)
        throw EDIZException(ec::ChangeDatabaseSettingsMaxConnectionsValueMust,
                            "MaxConnections value must be positive ( >= 0)");
    const std::string temporary = TemporaryFileName();
    DeleteFileAndJournal(temporary);  // left by an interrupted rebuild
    auto dropOnFailure = rtl::ScopeExit([&] { DeleteFileAndJournal(temporary); });
    bool result =
        RebuildDatabaseFile(temporary, log, RebuildSteps(TDIZRebuildKind::rkChangeSettings), newMaxConnections,
                            newPageCountInExtent, newPageSize, newCryptoAlgorithm, newPassword, ignoreErrors);
    dropOnFailure.Dismiss();
    if (!result) {
        DeleteFileAndJournal(temporary);
        return false;
    }
    // Password and algorithm must match the file that now bears the name. If the replacement did
    // not happen, the old values are still the ones that open the old file.
    if (ReplaceByRebuiltFile(temporary)) {
        FPassword = newPassword;
        FCryptoAlgorithm = newCryptoAlgorithm;
    }
    return true;
}

// Keeps the current algorithm and changes the password alone.
std::string TDIZDatabase::ChangePassword(const std::string& newPassword)
{
    return ChangePassword(newPassword, FCryptoAlgorithm);
}

// Works without ignoreErrors, so a failed create or table copy raises. A returned text that is not
// empty means that the log had entries, the temporary file was dropped and the old file and
// password still apply.
std::string TDIZDatabase::ChangePassword(const std::string& newPassword, TDIZCryptoAlgorithm newCryptoAlgorithm)
{
    std::string log;
    const std::string temporary = TemporaryFileName();
    DeleteFileAndJournal(temporary);  // left by an interrupted rebuild
    // Covers exceptions only. It is dismissed once the rebuild has returned, and from there the
    // false branch deletes the file itself.
    auto dropOnFailure = rtl::ScopeExit([&] { DeleteFileAndJournal(temporary); });
    bool result = RebuildDatabaseFile(temporary, log, RebuildSteps(TDIZRebuildKind::rkChangePassword), FMaxConnections,
                                      FPageCountInExtent, FPageSize, newCryptoAlgorithm, newPassword, false);
    dropOnFailure.Dismiss();
    if (!result) {
        DeleteFileAndJournal(temporary);
        return log;
    }
    if (ReplaceByRebuiltFile(temporary)) {
        FPassword = newPassword;
        FCryptoAlgorithm = newCryptoAlgorithm;
    }
    return log;
}

// Hands the hook the overload without arguments, which repairs through the temporary file and
// returns the log, so code that knows only the hook can start a repair.
void RegisterDatabaseRebuild()
{
    RegisterRepairDatabaseHook([](TDIZDatabase& database) { return database.RepairDatabase(); });
}

}  // namespace engine
