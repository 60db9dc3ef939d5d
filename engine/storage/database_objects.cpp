/*
 * Keeps one object per open database, with the sessions connected to it, its table objects and its
 * page manager, and a process-wide list of these objects. For a disk database the first session to
 * connect opens the file and the last to leave closes it; commit and rollback pass from there to
 * the page manager, the table locks and each table object. FCSect guards an object's state and is
 * taken again by methods that call one another, so it must allow its holder to lock it twice. The
 * list has a lock of its own and deletes whatever it still holds when it is freed.
 */
#include "engine/storage/database_objects.h"

#include <algorithm>

#include "engine/base/engine_modules.h"
#include "engine/base/error_codes.h"
#include "engine/base/metadata.h"
#include "engine/base/session.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/internal_files.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/memory_engine.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/session_files.h"
#include "engine/storage/table_descriptions.h"
#include "engine/storage/table_lock_manager.h"
#include "engine/storage/table_object.h"
#include "engine/storage/temporary_engine.h"
#include "platform/rtl/locked_file.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

namespace engine {

namespace {

// Shared by CheckFileReplaceAllowed and AcquireFileForReplace, which also raise the same code, so
// a caller sees one error for both refusals. It takes the file name as its one argument.
constexpr const char* kReplaceRefused = "Cannot replace database file '%s'. The file is used by other connections";

// Null until CreateDatabaseDataList has filled the list, and null again before
// FreeDatabaseDataList starts deleting. Destructors test it before they take themselves off the
// list.
TDIZDatabaseDataList* gDatabaseDataList = nullptr;

}  // namespace

// --- TDIZDatabaseData ----------------------------------------------------------

TDIZDatabaseData::TDIZDatabaseData(std::string databaseName) : FDatabaseName(std::move(databaseName)) {}

// Runs from the disk destructor and again from the base one, where the list is then already empty.
// Each session is taken off the list before it is told, so the loop ends whatever ForgetDatabase
// does.
void TDIZDatabaseData::ReleaseSessions()
{
    // Sessions still connected when the object goes (the engine shuts down
    // before its users) close their cursors and forget the object, so that
    // neither reaches it afterwards.
    while (!FSessionList.empty()) {
        TDIZBaseSession* session = FSessionList.back();
        FSessionList.pop_back();
        if (auto* local = dynamic_cast<TDIZLocalSession*>(session))
            local->ForgetDatabase();
    }
}

TDIZDatabaseData::~TDIZDatabaseData()
{
    ReleaseSessions();
    // Each table object leaves the list when it is freed.
    while (!FTableDataList.empty())
        delete FTableDataList.back();
    // The pointer is null while the whole list is being freed, and the object then has nothing to
    // leave.
    if (gDatabaseDataList)
        gDatabaseDataList->Remove(this);
}

// Every session gets the id 0 here; the disk class hands out separate ids instead.
void TDIZDatabaseData::ConnectSession(TDIZBaseSession* session)
{
    std::lock_guard guard(FCSect);
    FSessionList.push_back(session);
    session->FSessionID = 0;
}

void TDIZDatabaseData::DisconnectSession(TDIZBaseSession* session)
{
    std::lock_guard guard(FCSect);
    FSessionList.erase(std::remove(FSessionList.begin(), FSessionList.end(), session), FSessionList.end());
}

// Returns true when the object has deleted itself, after which the caller must not touch it again.
bool TDIZDatabaseData::FreeIfNoSessionsConnected()
{
    {
        std::lock_guard guard(FCSect);
        if (!FSessionList.empty())
            return false;
    }
    // The inner block has released FCSect by now. The mutex is a member, so a guard still alive
    // here would unlock freed memory.
    delete this;
    return true;
}

// Appends to the list without clearing it, and names only tables that have an object in memory.
// The disk class reads the names stored in the file instead.
void TDIZDatabaseData::GetTablesList(std::vector<std::string>& list)
{
    std::lock_guard guard(FCSect);
    for (TDIZTableData* table : FTableDataList)
        list.push_back(table->TableName());
}

// A marked session cannot commit until Rollback removes the mark. Each id is kept once, however
// many of its changes fail.
void TDIZDatabaseData::MarkTransactionFailed(int32_t sessionID)
{
    std::lock_guard guard(FCSect);
    if (!IsTransactionFailed(sessionID))
        FFailedTransactions.push_back(sessionID);
}

bool TDIZDatabaseData::IsTransactionFailed(int32_t sessionID) const
{
    return std::find(FFailedTransactions.begin(), FFailedTransactions.end(), sessionID) != FFailedTransactions.end();
}

void TDIZDatabaseData::CheckTransactionNotFailed(int32_t sessionID) const
{
    if (IsTransactionFailed(sessionID))
        RaiseDIZ(ec::CheckTransactionNotFailedCannotCommitChanges,
                 "Cannot commit changes. A change of the transaction failed; roll the transaction back");
}

// The failure check comes before anything is applied, so a refused commit leaves the pages as they
// were and the transaction open for a rollback. The tables get AfterCommit only once ApplyChanges
// has returned without raising.
void TDIZDatabaseData::Commit(int32_t sessionID, bool doFlushBuffers)
{
    (void)doFlushBuffers;
    std::lock_guard guard(FCSect);
    CheckTransactionNotFailed(sessionID);
    if (FPageManager)
        FPageManager->ApplyChanges(sessionID);
    // Pages the tables keep in stores of their own (temporary indexes).
    for (TDIZTableData* table : std::vector<TDIZTableData*>(FTableDataList))
        table->AfterCommit(sessionID);
}

void TDIZDatabaseData::Rollback(int32_t sessionID)
{
    std::lock_guard guard(FCSect);
    // The mark goes first, so the session can commit its next transaction even if a later step of
    // this rollback raises.
    FFailedTransactions.erase(std::remove(FFailedTransactions.begin(), FFailedTransactions.end(), sessionID),
                              FFailedTransactions.end());
    if (FPageManager)
        FPageManager->CancelChanges(sessionID);
    // A table object's rollback may free other table objects: walk a copy
    // and skip those that are gone.
    std::vector<TDIZTableData*> tables = FTableDataList;
    // The test compares addresses and does not look into the object. If rolling back table A frees
    // table B, B's pointer is still in the copy but no longer in FTableDataList, and it is passed
    // over.
    for (TDIZTableData* table : tables)
        if (std::find(FTableDataList.begin(), FTableDataList.end(), table) != FTableDataList.end())
            table->Rollback(sessionID);
}

bool TDIZDatabaseData::TableExists(const std::string& tableName)
{
    std::lock_guard guard(FCSect);
    std::vector<std::string> list;
    GetTablesList(list);
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& name) { return rtl::AnsiSameText(name, tableName); });
}

// Finds only tables that have an object in memory. A table that is stored in the file but not open
// yields null here, so null does not mean that the table does not exist.
TDIZTableData* TDIZDatabaseData::FindTableData(const std::string& tableName)
{
    std::lock_guard guard(FCSect);
    for (TDIZTableData* table : FTableDataList)
        if (SameUpperCasedName(table->TableName(), tableName))
            return table;
    return nullptr;
}

void TDIZDatabaseData::AddTableData(TDIZTableData* tableData)
{
    std::lock_guard guard(FCSect);
    FTableDataList.push_back(tableData);
}

void TDIZDatabaseData::RemoveTableData(TDIZTableData* tableData)
{
    std::lock_guard guard(FCSect);
    FTableDataList.erase(std::remove(FTableDataList.begin(), FTableDataList.end(), tableData), FTableDataList.end());
}

// --- TDIZDiskDatabaseData ------------------------------------------------------

TDIZDiskDatabaseData::TDIZDiskDatabaseData(std::string databaseFileName, WaitServices* waits)
    : TDIZDatabaseData(std::move(databaseFileName)), FWaits(waits),
      FTableDescriptions(std::make_unique<TDIZTableDescriptions>())
{
    // Taken before the file is opened, so IsSameFile can answer for an object no session has
    // connected to yet.
    RefreshFileIdentity();
}

TDIZDiskDatabaseData::~TDIZDiskDatabaseData()
{
    // This work cannot wait for the base destructor: by then the members of this class, the page
    // manager among them, are already destroyed. The base destructor then finds both lists empty.
    ReleaseSessions();
    // The table objects go while the file is still open.
    while (!FTableDataList.empty())
        delete FTableDataList.back();
    try {
        CloseDatabaseFile();
    } catch (...) {  // swallowed: a destructor must not raise
    }
}

std::unique_ptr<TDIZDiskPageManager> TDIZDiskDatabaseData::NewPageManager()
{
    auto pm = std::make_unique<TDIZDiskPageManager>(FWaits);
    pm->SetHeaderLockWait(FHeaderLockTries, FHeaderLockDelayMs);
    return pm;
}

// Device and inode together identify the file itself, whatever name leads to it. If there is no
// file, both become 0 and FHasIdentity is false, so the zeros are not compared. It must run again
// whenever an open or a create may have changed which file the name leads to.
void TDIZDiskDatabaseData::RefreshFileIdentity()
{
    uint64_t device = 0, inode = 0;
    FHasIdentity = rtl::LockedFile::Identity(FDatabaseName, &device, &inode);
    FDevice = device;
    FInode = inode;
}

bool TDIZDiskDatabaseData::IsSameFile(const std::string& fileName) const
{
    uint64_t device = 0, inode = 0;
    bool exists = rtl::LockedFile::Identity(fileName, &device, &inode);
    // Two hard links to one file compare equal here, although their names differ.
    if (FHasIdentity)
        return exists && device == FDevice && inode == FInode;
    // Neither object nor name has a file yet: only the same name is the
    // same database.
    return !exists && fileName == FDatabaseName;
}

// Opens the file and builds the helpers on top of it. Their order is fixed: the system directory
// supplies the first pages of the session and table list files, and the session file supplies the
// count that the lock manager is built with. A failure at any step closes everything again, so the
// object ends up either fully open or closed.
void TDIZDiskDatabaseData::OpenDatabaseFile(TDIZBaseSession* session, bool exclusive, bool& repairNeeded)
{
    std::lock_guard guard(FCSect);
    FOwnedPageManager = NewPageManager();
    // FOwnedPageManager owns the page manager; the two plain pointers refer to the same object.
    // The rest of the class takes a non-null FDiskPageManager to mean that the file is open.
    FDiskPageManager = FOwnedPageManager.get();
    FPageManager = FDiskPageManager;
    FMultiUser = session->FMultiUser;
    try {
        // OpenDatabase may change both flags to suit the file. The locals reach the members only
        // when it returns, so a failed open does not alter FReadOnly.
        bool readOnly = FReadOnly;
        bool multiUser = FMultiUser;
        FDiskPageManager->OpenDatabase(FDatabaseName, FPassword, readOnly, repairNeeded, exclusive, multiUser);
        FReadOnly = readOnly;
        FMultiUser = multiUser;
        FPassword = *FDiskPageManager->Password();
        FPageSize = FDiskPageManager->PageSize();
        FPageCountInExtent = FDiskPageManager->DBHeader()->PageCountInExtent;

        // The system directory is always in use, so the last page in use
        // is never below it.  A header that says otherwise would let the
        // first allocation lay fresh free-space maps over the whole file
        // and hand out the directory's own page.
        const int32_t lastUsed = FDiskPageManager->DBHeader()->LastUsedPageNo;
        if (lastUsed < TDIZSystemDirectory::kDirectoryPageNo)
            RaiseDIZ(ec::OpenDatabaseFileNoPageInUse,
                     "Database file '%s' is damaged: its header gives page %d as the last page in use, below the "
                     "system directory on page %d. Nothing was read or written.",
                     {FDatabaseName, int64_t(lastUsed), int64_t(TDIZSystemDirectory::kDirectoryPageNo)});
        FSystemDir = std::make_unique<TDIZSystemDirectory>(FDiskPageManager);
        FSystemDir->LoadDirectory();
        FActiveSessionsFile = std::make_unique<TDIZActiveSessionsFile>(FDiskPageManager);
        FActiveSessionsFile->OpenFile(FSystemDir->GetFileFirstPageNo(TDIZDBFileType::dbftActiveSessionsList));
        FMaxSessionCount = FActiveSessionsFile->MaxSessionCount();
        FTableListFile = std::make_unique<TDIZTableListFile>(FDiskPageManager);
        FTableListFile->OpenFile(FSystemDir->GetFileFirstPageNo(TDIZDBFileType::dbftTablesList));
        FTableListFile->Load();
        FTableLockManager = std::make_unique<TDIZDatabaseTableLockManager>(FMaxSessionCount, FDiskPageManager);
    } catch (...) {  // not a guard: CloseDatabaseFile may raise
        CloseDatabaseFile();
        throw;
    }
    // The name may have had no file, or a different one, when the object was made.
    RefreshFileIdentity();
}

// Also clears up after a half-finished open, so each part may be missing, and a second call finds
// nothing left to close. The helpers were built with a pointer to the page manager and go before
// it. FTableDescriptions is only emptied, since it lasts as long as the object and serves the next
// open.
void TDIZDiskDatabaseData::CloseDatabaseFile()
{
    std::lock_guard guard(FCSect);
    FTableDescriptions->Clear();
    FSystemDir.reset();
    FTableListFile.reset();
    FActiveSessionsFile.reset();
    FTableLockManager.reset();
    FSingleUserConnected = false;
    if (FOwnedPageManager) {
        FOwnedPageManager->CloseDatabase();
        FOwnedPageManager.reset();
    }
    FDiskPageManager = nullptr;
    FPageManager = nullptr;
}

// The first session opens the file and sets the mode; later ones must ask for the mode in force or
// are refused. In multi-user mode the id comes from the session file, in single-user mode from the
// ids free in this object. A failure closes the file only if this call opened it, so sessions
// already connected keep theirs.
void TDIZDiskDatabaseData::ConnectSession(TDIZBaseSession* session)
{
    std::lock_guard guard(FCSect);
    bool opened = false;
    if (!FDiskPageManager) {
        bool repairNeeded = false;
        OpenDatabaseFile(session, session->FExclusive, repairNeeded);
        opened = true;
        session->FRepairNeeded = repairNeeded;
        // After this the opening session cannot fail the mode test below, even if the file turned
        // its request down.
        session->FMultiUser = FMultiUser;  // the file may impose its mode
    }
    try {
        if (session->FMultiUser != FMultiUser)
            RaiseDIZ(ec::ConnectSessionCannotOpenDatabase,
                     "Cannot open database in multi-user and signle-user mode at the same time");
        if (FMultiUser) {
            session->FSessionID = FActiveSessionsFile->MultiUserConnect();
        } else {
            // Every session of the process has an id of its own, so that
            // its pages, its commit and its rollback are its own.  Ids are
            // the lowest ones not in use by this object.
            int32_t id = 0;
            // With ids 0 and 2 in use, 0 is taken, 1 is free, and the new session gets 1. The
            // session is not on the list yet, so an id left from an earlier connection does not
            // count.
            while (std::any_of(FSessionList.begin(), FSessionList.end(),
                               [id](const TDIZBaseSession* s) { return s->FSessionID == id; }))
                ++id;
            session->FSessionID = id;
            // One entry in the session file stands for all single-user sessions of this object, so
            // only the first one takes it. If it is refused, the object stays open for reading,
            // and later sessions do not try again.
            if (!FSingleUserConnected && !FReadOnly) {
                FSingleUserConnected = FActiveSessionsFile->SingleUserConnect();
                if (!FSingleUserConnected)
                    FReadOnly = true;  // another process uses the file
            }
        }
        // Added last, so a session whose connect failed is not on the list.
        FSessionList.push_back(session);
    } catch (...) {  // not a guard: CloseDatabaseFile may raise
        if (opened && FSessionList.empty())
            CloseDatabaseFile();
        throw;
    }
}

// A session that is not on the list is ignored, so a second disconnect does nothing. An error
// while rolling back or giving up the slot is held until the session is off the list and, if it
// was the last, the file is closed; then it is raised.
void TDIZDiskDatabaseData::DisconnectSession(TDIZBaseSession* session)
{
    std::lock_guard guard(FCSect);
    auto it = std::find(FSessionList.begin(), FSessionList.end(), session);
    if (it == FSessionList.end())
        return;
    std::exception_ptr failure;
    try {
        // What the session left uncommitted is discarded before its slot
        // can go to anybody else.
        if (FDiskPageManager && (session->InTransaction() || FDiskPageManager->HasChanges(session->FSessionID)))
            Rollback(session->FSessionID);
        if (FMultiUser) {
            // In multi-user mode each session gives back its own slot. In single-user mode the
            // shared entry goes with the last session, while this one is still counted, hence the
            // size of 1.
            FActiveSessionsFile->MultiUserDisconnect(session->FSessionID);
        } else if (FSingleUserConnected && FSessionList.size() == 1) {
            FSingleUserConnected = false;
            FActiveSessionsFile->SingleUserDisconnect();
        }
    } catch (...) {  // held: the session leaves the list first
        failure = std::current_exception();
    }
    FSessionList.erase(std::find(FSessionList.begin(), FSessionList.end(), session));
    if (FSessionList.empty())
        CloseDatabaseFile();
    if (failure)
        std::rethrow_exception(failure);
}

void TDIZDiskDatabaseData::GetTablesList(std::vector<std::string>& list)
{
    std::lock_guard guard(FCSect);
    if (!FTableListFile)
        return;
    FTableListFile->GetTablesList(list);
}

// Writes a new database through a page manager of its own and closes it again. The members for an
// open file are not set, so the object stays closed until a session connects.
void TDIZDiskDatabaseData::CreateDatabase()
{
    std::lock_guard guard(FCSect);
    // Both values are narrowed to 16 bits below. Without the check 65536 would turn into 0 and
    // 65537 into 1.
    if (FPageSize < 0 || FPageSize > 65535 || FPageCountInExtent < 0 || FPageCountInExtent > 65535)
        RaiseDIZ(ec::CreateDatabaseInvalidDatabaseFormat, "Invalid database format");
    std::unique_ptr<TDIZDiskPageManager> pm = NewPageManager();
    pm->CreateAndOpenDatabase(FDatabaseName, FPassword, uint16_t(FPageSize), uint16_t(FPageCountInExtent));
    try {
        // These helpers live inside the try block, so they are gone before the page manager they
        // point to is closed, on success and on failure alike.
        TDIZSystemDirectory directory(pm.get());
        TDIZActiveSessionsFile sessions(pm.get());
        TDIZTableListFile tables(pm.get());
        // The directory has to exist before the two files can be entered in it, and it is saved
        // only when both entries are made. OpenDatabaseFile later finds the files through these
        // entries.
        directory.CreateDirectory();
        directory.CreateFile(TDIZDBFileType::dbftActiveSessionsList, sessions.CreateFile(FMaxSessionCount));
        directory.CreateFile(TDIZDBFileType::dbftTablesList, tables.CreateFile());
        directory.SaveDirectory();
        pm->ApplyChanges(-2);
    } catch (...) {  // not a guard: closing the half-written file may raise
        // A half-written file would be taken for a database at the next
        // start: it goes.
        try {
            // Uses the same id as ApplyChanges above, so that it drops the pages this create left
            // pending.
            pm->CancelChanges(-2);
        } catch (...) {  // swallowed: the create's own error is the one raised; the file goes anyway
        }
        // The path has to be read while the page manager still exists; it is needed after the
        // reset to delete the journal.
        std::string journal = pm->JournalPath();
        pm->CloseDatabase();
        pm.reset();
        rtl::LockedFile::DeletePath(FDatabaseName);
        rtl::LockedFile::DeletePath(journal);
        throw;
    }
    pm->CloseDatabase();
    RefreshFileIdentity();
}

int32_t TDIZDiskDatabaseData::GetNewObjectId()
{
    std::lock_guard guard(FCSect);
    if (!FDiskPageManager)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    return FDiskPageManager->GetNextObjectID(5, 100);
}

// Without an open file there is nothing to commit, and the call returns quietly. Otherwise the
// locks on modified tables are taken first, then the pages are applied and flushed if asked, and
// the locks are cleared last, so they cover the whole write. If a step raises, the locks stay
// until Rollback clears them.
void TDIZDiskDatabaseData::Commit(int32_t sessionID, bool doFlushBuffers)
{
    std::lock_guard guard(FCSect);
    if (!FDiskPageManager)
        return;
    // The base Commit checks this too, but only after the table locks; checking here keeps a
    // failed transaction from taking them.
    CheckTransactionNotFailed(sessionID);
    if (FMultiUser && !FTableLockManager->AddRWLocksBeforeCommit(sessionID))
        RaiseDIZ(ec::CommitCannotCommitChanges, "Cannot commit changes. Locks of modified tables failed");
    TDIZDatabaseData::Commit(sessionID, doFlushBuffers);
    if (doFlushBuffers)
        FlushBuffers();
    if (FMultiUser)
        FTableLockManager->ClearTransactionLocks(sessionID);
}

// Also works on a closed file: the lock manager and page manager are skipped, while the failure
// mark is removed and the table objects are still rolled back.
void TDIZDiskDatabaseData::Rollback(int32_t sessionID)
{
    std::lock_guard guard(FCSect);
    if (FMultiUser && FTableLockManager)
        FTableLockManager->ClearTransactionLocks(sessionID);
    TDIZDatabaseData::Rollback(sessionID);
}

void TDIZDiskDatabaseData::FlushBuffers()
{
    std::lock_guard guard(FCSect);
    if (FDiskPageManager)
        FDiskPageManager->DatabaseFile().FlushFileBuffers();
}

void TDIZDiskDatabaseData::TruncateDatabase()
{
    std::lock_guard guard(FCSect);
    if (FDiskPageManager)
        FDiskPageManager->TruncateDatabase();
}

// Counts the connections to the file, including those of other processes. In single-user mode the
// session file holds one entry for this object however many sessions it has, so its own list gives
// the number.
int32_t TDIZDiskDatabaseData::GetDBFileConnectionsCount()
{
    std::lock_guard guard(FCSect);
    if (!FActiveSessionsFile)
        return 0;
    if (!FMultiUser && FSingleUserConnected)
        return SessionCount();
    // If the file shows 3 connections and this read-only single-user object has 2 sessions, the
    // result is 5. In multi-user mode its sessions are already among the 3.
    int32_t count = FActiveSessionsFile->GetDBFileConnectionsCount();
    // A read-only single-user object holds no slot: its sessions come on
    // top of what the file shows.
    return FMultiUser ? count : count + SessionCount();
}

// Raises unless the one session here is the file's only user and may write. Two sessions in this
// object are refused even when the file is open exclusively. The last condition rules out a
// single-user object without an entry of its own, which would also reach a count of 0 + 1 = 1.
void TDIZDiskDatabaseData::CheckFileReplaceAllowed()
{
    std::lock_guard guard(FCSect);
    // An exclusive open keeps every other handle out of the file (its page
    // manager then takes no session slot, so the slots count none).
    bool alone =
        FDiskPageManager && !FReadOnly && SessionCount() == 1 &&
        (FDiskPageManager->Exclusive() || (GetDBFileConnectionsCount() == 1 && (FMultiUser || FSingleUserConnected)));
    if (!alone)
        RaiseDIZ(ec::RebuildDatabaseFileCannotReplaceDatabase, kReplaceRefused, {FDatabaseName});
}

// FCSect stays locked during the retries, so other threads that need this object wait as long as
// this call does. A closed file raises at once, without a retry.
void TDIZDiskDatabaseData::LockTables()
{
    std::lock_guard guard(FCSect);
    if (!FDiskPageManager)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    TDIZDiskPageManager* pm = FDiskPageManager;
    if (!pm->RetryLock(4500, 20, [pm] { return pm->LockTables(); }))
        RaiseDIZ(ec::LockTablesDatabaseTablesLocked, "Database tables are locked");
}

void TDIZDiskDatabaseData::UnlockTables()
{
    std::lock_guard guard(FCSect);
    // A closed file and a failed unlock raise the same error.
    if (!FDiskPageManager || !FDiskPageManager->UnlockTables())
        RaiseDIZ(ec::UnlockTablesCannotUnlockDatabase, "Cannot unlock database tables");
}

bool TDIZDiskDatabaseData::GetSuppressDBHeaderErrors() const
{
    return FDiskPageManager && FDiskPageManager->FreeSpaceManager() &&
           FDiskPageManager->FreeSpaceManager()->SuppressDBHeaderErrors;
}

// Has no effect on a closed file. The setting lives below the page manager, which is made anew at
// each open, so it must be set again after a reopen.
void TDIZDiskDatabaseData::SetSuppressDBHeaderErrors(bool value)
{
    std::lock_guard guard(FCSect);
    if (FDiskPageManager && FDiskPageManager->FreeSpaceManager())
        FDiskPageManager->FreeSpaceManager()->SuppressDBHeaderErrors = value;
}

bool TDIZDiskDatabaseData::Encrypted() const
{
    return FDiskPageManager && FDiskPageManager->Encrypted();
}

// The table list exists only while the file is open. The caller passes the code, so the error
// tells which operation was tried.
void TDIZDiskDatabaseData::CheckTableList(int code) const
{
    if (!FTableListFile)
        RaiseDIZ(code, "Pointer is nil");
}

// The three methods that change the list load it, change it and save it under one lock, so threads
// sharing this object cannot mix their changes. If process B added a table after this object's
// last load, saving the old copy would drop B's entry; the fresh load keeps it.
void TDIZDiskDatabaseData::AddTableToList(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                                          int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo)
{
    std::lock_guard guard(FCSect);
    CheckTableList(ec::AddTableToListPointerNil);
    FTableListFile->Load();  // as stored now: other processes change it too
    FTableListFile->AddTable(tableID, tableName, metadataFilePageNo, mostUpdatedFilePageNo, locksFilePageNo);
    FTableListFile->Save();
}

// Only reads, so nothing is saved; the id and the three page numbers come back through the
// reference parameters.
void TDIZDiskDatabaseData::FindTableInList(const std::string& tableName, int32_t& tableID, int32_t& metadataFilePageNo,
                                           int32_t& mostUpdatedFilePageNo, int32_t& locksFilePageNo)
{
    std::lock_guard guard(FCSect);
    CheckTableList(ec::AddTableToListPointerNil);
    FTableListFile->Load();  // as stored now: other processes change it too
    FTableListFile->OpenTable(tableName, tableID, metadataFilePageNo, mostUpdatedFilePageNo, locksFilePageNo);
}

void TDIZDiskDatabaseData::RemoveTableFromList(const std::string& tableName)
{
    std::lock_guard guard(FCSect);
    CheckTableList(ec::RemoveTableFromListPointerNil);
    FTableListFile->Load();  // as stored now: other processes change it too
    FTableListFile->RemoveTable(tableName);
    FTableListFile->Save();
}

void TDIZDiskDatabaseData::RenameTableInList(const std::string& tableName, const std::string& newTableName)
{
    std::lock_guard guard(FCSect);
    CheckTableList(ec::RenameTableInListPointerNil);
    FTableListFile->Load();  // as stored now: other processes change it too
    FTableListFile->RenameTable(tableName, newTableName);
    FTableListFile->Save();
}

// Opens the existing file exclusively and hands the open file to the caller, who must keep it for
// as long as others are to be kept out. Any failure to open, a missing file included, is reported
// as a file in use.
std::unique_ptr<rtl::LockedFile> AcquireFileForReplace(const std::string& databaseFileName)
{
    auto file = std::make_unique<rtl::LockedFile>();
    int error = file->Open(databaseFileName, rtl::LockedFile::Access::ReadWrite, rtl::LockedFile::Share::Exclusive,
                           rtl::LockedFile::Disposition::OpenExisting);
    if (error != 0)
        RaiseDIZ(ec::RebuildDatabaseFileCannotReplaceDatabase, kReplaceRefused, {databaseFileName});
    return file;
}

// --- the list ----------------------------------------------------------------

TDIZDatabaseDataList::~TDIZDatabaseDataList()
{
    // Each object leaves the list when freed; the list must already be
    // unreachable for them, so they are freed from a copy.
    std::vector<TDIZDatabaseData*> items;
    {
        std::lock_guard guard(FLock);
        items.swap(FItems);
    }
    // Deleted newest first, so the memory and temporary databases, which CreateDatabaseDataList
    // adds first, go last. FLock is free by now, so a destructor that calls Remove can take it.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        delete *it;
}

// The list takes over the object and deletes it in its destructor unless Remove is called first.
// Duplicates are not checked, so an object must be added only once or it would be deleted twice.
void TDIZDatabaseDataList::Add(TDIZDatabaseData* databaseData)
{
    std::lock_guard guard(FLock);
    FItems.push_back(databaseData);
}

// Takes the object off the list without deleting it; a pointer that is not there is ignored.
void TDIZDatabaseDataList::Remove(TDIZDatabaseData* databaseData)
{
    std::lock_guard guard(FLock);
    FItems.erase(std::remove(FItems.begin(), FItems.end(), databaseData), FItems.end());
}

// Compares addresses without looking into the object, so it can be asked about a pointer whose
// object may already be freed.
bool TDIZDatabaseDataList::Contains(const TDIZDatabaseData* databaseData)
{
    std::lock_guard guard(FLock);
    return std::find(FItems.begin(), FItems.end(), databaseData) != FItems.end();
}

// Returns a copy, so the caller can walk it without holding FLock while objects come and go. The
// copy does not keep the objects alive.
std::vector<TDIZDatabaseData*> TDIZDatabaseDataList::Items()
{
    std::lock_guard guard(FLock);
    return FItems;
}

int32_t TDIZDatabaseDataList::Count()
{
    std::lock_guard guard(FLock);
    return int32_t(FItems.size());
}

TDIZDatabaseDataList* DatabaseDataList()
{
    return gDatabaseDataList;
}

// A second call leaves the existing list alone. The global pointer is set only when both built-in
// databases are in the list, so nobody finds it half filled, and if a step raises, the list is
// freed with what it holds.
void CreateDatabaseDataList()
{
    if (gDatabaseDataList)
        return;
    auto list = std::make_unique<TDIZDatabaseDataList>();
    list->Add(new TDIZMemoryDatabaseData);
    list->Add(new TDIZTemporaryDatabaseData);
    gDatabaseDataList = list.release();
}

// Can be called when there is no list, since deleting a null pointer does nothing. A later
// CreateDatabaseDataList starts afresh.
void FreeDatabaseDataList()
{
    TDIZDatabaseDataList* list = gDatabaseDataList;
    gDatabaseDataList = nullptr;  // objects freed now do not look for it
    delete list;
}

// Hands the engine a pair of routines for this module: one builds the list and then registers the
// record field routines, the other frees the list.
void RegisterDatabaseListModule()
{
    RegisterEngineModule(TEngineModule::DatabaseList, {[] {
                                                           CreateDatabaseDataList();
                                                           RegisterRecordFieldRoutines();
                                                       },
                                                       FreeDatabaseDataList});
}

}  // namespace engine
