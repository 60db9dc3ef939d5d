/*
 * Connects a database component to an engine session and ties it to the session component that
 * lists it. Opening checks the name, resolves the session (which may move the component to another
 * one), then borrows the handle of a sharing component of the same name or connects its own, with
 * password retries and an optional repair. FHandle says whether the component is open and
 * FAcquiredHandle whether the handle is borrowed, so closing deletes only an owned one. The
 * session's methods at the end find or create components by name, count their users in FRefCount
 * and release them when the last user is gone.
 */
#include "engine/components/database_component.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/base/errors.h"
#include "engine/components/dialog_hooks.h"
#include "engine/components/session_component.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/file_format.h"
#include "engine/storage/local_session.h"
#include "platform/db/db_types.h"
#include "platform/rtl/locked_file.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

namespace engine {

namespace {

// Guards gRepairHook. RepairHook hands out a copy made under the lock, so the hook itself runs
// unlocked and may register another one.
std::mutex gRepairHookLock;
TDIZRepairDatabaseHook gRepairHook;

TDIZRepairDatabaseHook RepairHook()
{
    std::lock_guard guard(gRepairHookLock);
    return gRepairHook;
}

// The error_code overload makes a failed query answer false instead of raising. A directory counts
// as absent too.
bool FileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Restores a Boolean when the scope ends.
class TRestoreBool {
public:
    // The old value is saved in the initialiser list, before the body overwrites the flag, so
    // nested scopes each restore what they found.
    TRestoreBool(bool& flag, bool value) : FFlag(flag), FSaved(flag) { FFlag = value; }
    ~TRestoreBool() { FFlag = FSaved; }
    TRestoreBool(const TRestoreBool&) = delete;
    TRestoreBool& operator=(const TRestoreBool&) = delete;

private:
    bool& FFlag;
    bool FSaved;
};

// The version number in the header of the file an engine session is
// connected to; the current version when it cannot be read.
double HeaderVersion(TDIZLocalSession& handle)
{
    // Only a disk database with a page manager has a header to read. OpenOwnHandle compares the
    // result with kOldestCurrentVersion to choose between the repair question and the conversion
    // notice.
    if (auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(handle.DatabaseData()))
        if (TDIZDiskPageManager* pm = disk->DiskPageManager())
            return pm->DBHeader()->Version;
    return kDatabaseVersion;
}

// Only disconnects; the caller still owns the handle and has to delete it.
void DisconnectQuietly(TDIZBaseSession* handle)
{
    try {
        handle->SetConnected(false);
    } catch (...) {  // swallowed: the error that made the caller give up is the one reported
    }
}

}  // namespace

// An empty hook removes the previous one; OpenOwnHandle then offers no repair and goes on with the
// file as it connected.
void RegisterRepairDatabaseHook(TDIZRepairDatabaseHook hook)
{
    std::lock_guard guard(gRepairHookLock);
    gRepairHook = std::move(hook);
}

// The session is looked for in three steps: the owner itself when it is a session, then the
// auto-named session belonging to the owner, then the default session. With none of them FSession
// stays null until CheckSessionName finds one.
TDIZDatabase::TDIZDatabase(data::TComponent* owner) : data::TComponent(owner)
{
    TDIZSession* session = dynamic_cast<TDIZSession*>(owner);
    if (!session)
        session = TDIZSession::AutoNamedSessionOf(owner);
    if (!session)
        session = DefaultSession();
    if (session) {
        FSessionName = session->SessionName();
        JoinSession(session);
    }
}

// Close runs while the component is still listed in its session, because closing notifies that
// session and searches its list for sharers of the handle.
TDIZDatabase::~TDIZDatabase()
{
    BeginDestroy();
    try {
        Close();
    } catch (...) {  // swallowed: a component going away does not stop for a failing close
    }
    if (Sessions() && FSession)
        LeaveSession();
}

// Sets both sides of the link but does not undo an earlier one, so a component that already has a
// session must call LeaveSession first.
void TDIZDatabase::JoinSession(TDIZSession* session)
{
    FSession = session;
    session->AddDatabase(this);
}

void TDIZDatabase::LeaveSession()
{
    // FSession is cleared before the session is told, so the component no longer points to it
    // while RemoveDatabase runs, and a second call does nothing.
    TDIZSession* session = FSession;
    FSession = nullptr;
    if (session)
        session->RemoveDatabase(this);
}

// Called when a session goes away: closes the component, unlinks it and moves it to the default
// session.
void TDIZDatabase::SessionGone(TDIZSession* session)
{
    try {
        Close();
    } catch (...) {  // swallowed: the session is going away; nobody is left to be told
    }
    if (FSession == session)
        LeaveSession();
    // When the departing session is the default one there is nowhere to move to: the component
    // stays without a session and keeps its FSessionName.
    TDIZSession* defaultSession = DefaultSession();
    if (!session->IsDefault() && defaultSession && defaultSession != session) {
        FSessionName.clear();
        JoinSession(defaultSession);
    }
}

std::string TDIZDatabase::CurrentVersion() const
{
    return "6.07 ";
}

bool TDIZDatabase::Exists() const
{
    return FileExists(FDatabaseFileName);
}

bool TDIZDatabase::InTransaction() const
{
    return FHandle && FHandle->InTransaction();
}

// --- checks ---------------------------------------------------------------------

void TDIZDatabase::CheckDatabaseName()
{
    // A temporary component may be nameless, because OpenDatabaseFor creates it under whatever
    // name it was asked for.
    if (FDatabaseName.empty() && !FTemporary)
        data::DatabaseError("Database name missing", this);
}

void TDIZDatabase::CheckActive()
{
    if (!FHandle)
        data::DatabaseError("Cannot perform this operation on a closed database", this);
}

void TDIZDatabase::CheckInactive()
{
    if (FHandle)
        data::DatabaseError("Cannot perform this operation on an open database", this);
}

void TDIZDatabase::CheckNotConnected()
{
    CheckInactive();
}

// Makes sure the name can be used in the component's session: it returns when the name is free or
// may be shared, removes an idle temporary holder, and raises otherwise. An empty name is not
// checked, nor is one without a session.
void TDIZDatabase::ValidateName(const std::string& name)
{
    if (name.empty() || !FSession)
        return;
    TDIZSessionLockGuard lock(*FSession);
    TDIZDatabase* other = nullptr;
    for (TDIZDatabase* database : FSession->FDatabases)
        if (database != this && (!database->FDatabaseName.empty() || database->FTemporary) &&
            rtl::SameText(database->FDatabaseName, name)) {
            other = database;
            break;
        }
    // Two components may carry one name only if both share handles, since GetSharedDatabaseHandle
    // finds the handle to borrow by that name.
    if (!other || (other->FHandleShared && FHandleShared))
        return;
    // A temporary component with FRefCount 0 has no user left and exists only because its
    // connection was kept, so it gives way. With FRefCount 1 a user still depends on it and the
    // name is refused.
    if (!other->FTemporary || other->FRefCount != 0)
        data::DatabaseError(data::Msg("Duplicate database name '%s'", {name}), this);
    FSession->FreeTemporaryDatabase(other);
}

// Resolves FSessionName and moves the component when it names another session. With required set,
// a missing list or session raises and the session found is opened; without it, an unknown name is
// left for a later call.
void TDIZDatabase::CheckSessionName(bool required)
{
    TDIZSessionList* list = Sessions();
    if (!list) {
        if (required)
            throw EDIZException(ec::CheckSessionNameEngineNotInitialized, "Database Engine is not initialized");
        return;
    }
    TDIZSession* session = required ? list->FindSessionOrRaise(FSessionName) : list->FindSession(FSessionName);
    if (session && session != FSession) {
        LeaveSession();
        JoinSession(session);
        // ValidateName searches the new session's list, so the component has to join first. If the
        // name is taken there, the component stays in the new session but loses its name, which
        // keeps the duplicate out.
        auto dropName = rtl::ScopeExit([this] { FDatabaseName.clear(); });
        ValidateName(FDatabaseName);
        dropName.Dismiss();
    }
    if (required && session)
        session->Open();
}

// --- properties -----------------------------------------------------------------

void TDIZDatabase::SetConnected(bool value)
{
    // While properties are being loaded the others may not be set yet, so the wish is only stored;
    // Loaded carries it out.
    if (Loading()) {
        FStreamedConnected = value;
        return;
    }
    if (value == Connected())
        return;
    if (value)
        Open();
    else
        Close();
}

void TDIZDatabase::Loaded()
{
    data::TComponent::Loaded();
    // Open resolves the session itself, so only a component that stays closed needs the separate
    // check.
    if (FStreamedConnected)
        Open();
    else
        CheckSessionName(false);
}

void TDIZDatabase::SetDatabaseName(const std::string& value)
{
    if (Loading()) {
        FDatabaseName = value;
        return;
    }
    if (value == FDatabaseName)
        return;
    CheckInactive();
    // Validated before the assignment, so a refused name leaves the old one in place.
    ValidateName(value);
    FDatabaseName = value;
}

void TDIZDatabase::SetSessionName(const std::string& value)
{
    if (Loading()) {
        FSessionName = value;
        return;
    }
    CheckInactive();
    if (value == FSessionName)
        return;
    // The name is kept even when no such session exists yet; opening then tries again and raises
    // if it is still unknown.
    FSessionName = value;
    if (!Destroying())
        CheckSessionName(false);
}

void TDIZDatabase::SetDatabaseFileName(const std::string& value)
{
    if (Loading()) {
        FDatabaseFileName = value;
        return;
    }
    if (value == FDatabaseFileName)
        return;
    // An open connection belongs to the old file and is closed first. If that close raises, the
    // old file name stays.
    SetConnected(false);
    FDatabaseFileName = value;
}

void TDIZDatabase::SetKeepConnection(bool value)
{
    if (value == FKeepConnection)
        return;
    FKeepConnection = value;
    // Open adds nothing to FRefCount, so clearing the flag also closes a database that was opened
    // by a direct call and has no counted user.
    if (!value && FRefCount == 0)
        Close();
}

void TDIZDatabase::SetHandle(TDIZBaseSession* value)
{
    if (Connected())
        Close();
    if (!value)
        return;
    // CheckSessionName may switch FSession and opens it, so it has to run before the handle's
    // owner is compared with the session's handle.
    CheckDatabaseName();
    CheckSessionName(true);
    if (value->SessionComponentManager() != FSession->Handle())
        data::DatabaseError("Database handle owned by a different session", this);
    FHandle = value;
    FSession->DBNotify(TDIZDatabaseEvent::dbOpen, *this);
    // The handle still belongs to the caller: marked as acquired, it is only forgotten by Close,
    // not deleted.
    FAcquiredHandle = true;
}

// --- open and close -------------------------------------------------------------

TDIZLocalSession* TDIZDatabase::CreateSessionHandle()
{
    // Copies the component's properties into a new handle that is not yet connected. The caller
    // owns it and connects it, or uses it only to create the file.
    auto handle = std::make_unique<TDIZLocalSession>();
    handle->FDatabaseName = FDatabaseName;
    handle->FDatabaseFileName = FDatabaseFileName;
    // Text is UTF-8 throughout; the password's bytes go to the file as they are.
    handle->Password()->Password = FPassword;
    handle->Password()->CryptoAlgorithm = FCryptoAlgorithm;
    handle->SetPageSize(FPageSize);
    handle->SetPageCountInExtent(FPageCountInExtent);
    handle->FMaxSessionCount = FMaxConnections;
    handle->FReadOnly = FReadOnly;
    handle->FExclusive = FExclusive;
    handle->FMultiUser = FMultiUser;
    if (FMultiUser)
        handle->FSessionName = FSessionName;
    if (FSession)
        handle->SetSessionComponentManager(FSession->HandleField());
    FAcquiredHandle = false;
    return handle.release();
}

// Disconnects and deletes an owned handle. FHandle is cleared first, so the component already
// counts as closed meanwhile, and a failed disconnect is raised only after the delete.
void TDIZDatabase::FreeSessionHandle()
{
    TDIZBaseSession* handle = FHandle;
    FHandle = nullptr;
    if (!handle)
        return;
    std::exception_ptr failure;
    try {
        handle->SetConnected(false);
    } catch (...) {  // held until the handle is deleted
        failure = std::current_exception();
    }
    delete handle;
    if (failure)
        std::rethrow_exception(failure);
}

bool TDIZDatabase::AskRepairDatabase()
{
    // A handler decides alone: FNoRequestAutoRepair suppresses the dialog below but not the event.
    if (OnNeedRepair) {
        bool doRepair = false;
        OnNeedRepair(*this, doRepair);
        return doRepair;
    }
    if (FNoRequestAutoRepair)
        return false;
    return ConfirmYesNo("Database file was not correctly closed last time. Do you want to repair it?");
}

// Unlike the repair question this offers no choice: once the notice has been shown the answer is
// yes.
bool TDIZDatabase::AskConvertOldFormat()
{
    if (FNoRequestAutoRepair)
        return false;
    // Without a user interface to tell it to, nothing is converted.
    if (!CanShowInformation())
        return false;
    ShowInformation("Database file you are opening is of old format. It will be converted to the current "
                    "Dezadore Database format now. It is recommended to make a backup of the database before "
                    "continuing.");
    return true;
}

// True means "try again": OpenOwnHandle then builds a new handle from FPassword, so the handler or
// dialog has to change that first. A password that is still wrong brings the question back.
// FSilentMode silences the dialog, not the handler.
bool TDIZDatabase::AskPassword()
{
    if (OnPassword) {
        bool continueOpen = false;
        OnPassword(*this, continueOpen);
        return continueOpen;
    }
    if (FSilentMode)
        return false;
    return ShowPasswordDialog(*this, "");
}

void TDIZDatabase::Open()
{
    if (FHandle)
        return;
    CheckDatabaseName();
    CheckSessionName(true);
    // When no sharing component of this name is open yet, this one connects its own handle, which
    // later ones then borrow.
    if (FHandleShared) {
        if (TDIZBaseSession* shared = FSession->GetSharedDatabaseHandle(FDatabaseName)) {
            FHandle = shared;
            FAcquiredHandle = true;
            FSession->DBNotify(TDIZDatabaseEvent::dbOpen, *this);
            return;
        }
    }
    OpenOwnHandle();
}

// Connects an own handle under the session lock. Each pass of the loop starts with a fresh handle,
// and only a refused password starts another pass. The component's fields change only after
// success.
void TDIZDatabase::OpenOwnHandle()
{
    TDIZSessionLockGuard lock(*FSession);
    // OpenDatabaseFor gives a temporary component a name but no file name, so there is no file to
    // look for.
    if (!FTemporary && !Exists())
        data::DatabaseError(data::Msg("Database file '%s' does not exist", {FDatabaseFileName}), this);
    std::unique_ptr<TDIZLocalSession> handle;
    for (;;) {
        try {
            // A handle that failed to connect is given up before the error
            // goes on (or the password is asked for again).
            auto dropHandle = rtl::ScopeExit([&handle] {
                if (handle) {
                    DisconnectQuietly(handle.get());
                    handle.reset();
                }
            });
            handle.reset(CreateSessionHandle());
            handle->SetConnected(true);
            // Repair is offered only when somebody can be asked and a hook can do it.
            // FRepairingOnOpen keeps an open made during the repair from starting another one. If
            // the user declines, the handle stays connected as it is.
            if (handle->FRepairNeeded && !FSilentMode && !FRepairingOnOpen && RepairHook()) {
                const bool repair =
                    HeaderVersion(*handle) >= kOldestCurrentVersion ? AskRepairDatabase() : AskConvertOldFormat();
                if (repair) {
                    // The repair works on the same file, and ReplaceByRebuiltFile refuses a file
                    // that is in use, so this handle must be gone first. A new one then connects
                    // to the repaired file.
                    DisconnectQuietly(handle.get());
                    handle.reset();
                    RepairOnOpen();
                    handle.reset(CreateSessionHandle());
                    handle->SetConnected(true);
                }
            }
            dropHandle.Dismiss();
            break;
        } catch (const EDIZException& e) {
            // Any other error, or a declined password, goes to the caller. FHandle has not been
            // set by then, so the component stays closed.
            if (e.NativeError == ec::OpenDatabaseCannotOpenDatabase && AskPassword())
                continue;
            throw;
        }
    }
    // The connected session's values replace the requested ones, so the properties show what is in
    // effect, and the next open starts from them.
    FReadOnly = handle->FReadOnly;
    FCryptoAlgorithm = handle->Password()->CryptoAlgorithm;
    FPageSize = handle->PageSize();
    FPageCountInExtent = handle->PageCountInExtent();
    FMaxConnections = handle->FMaxSessionCount;
    // Ownership passes to the component before the session is notified, so if that raises, a later
    // Close still finds and deletes the handle.
    FHandle = handle.release();
    FAcquiredHandle = false;
    FSession->DBNotify(TDIZDatabaseEvent::dbOpen, *this);
}

void TDIZDatabase::RepairOnOpen()
{
    TDIZRepairDatabaseHook hook = RepairHook();
    // The hook may open this component again; with both flags set that open neither asks a
    // question nor starts a repair. They are restored also when the hook fails.
    TRestoreBool noRequest(FNoRequestAutoRepair, true);
    TRestoreBool repairing(FRepairingOnOpen, true);
    std::string log;
    try {
        log = hook(*this);
    } catch (const std::exception& e) {
        throw EDIZException(ec::RepairOnOpenString,
                            std::string("Cannot convert database to the new format. Please report this "
                                        "problem to the support of the database engine. Error: ") +
                                e.what());
    }
    // A log with text is shown as a warning only; opening goes on.
    if (!log.empty())
        ShowWarning(log);
}

// Closes in the order the handle is used: datasets first, then components that borrowed the
// handle, then the handle itself. A failure in one of these steps does not stop the next, and the
// first error is raised at the end.
void TDIZDatabase::Close()
{
    // FClosing stops a second entry from code run by the close itself; CloseDatabase tests it too
    // when datasets let go of the database.
    if (!FHandle || FClosing)
        return;
    TRestoreBool closing(FClosing, true);
    std::exception_ptr failure;
    if (FSession)
        FSession->DBNotify(TDIZDatabaseEvent::dbClose, *this);
    try {
        CloseDataSets();
    } catch (...) {  // held: the database closes as far as it can, then raises the first error
        failure = std::current_exception();
    }
    // A borrowed handle is only forgotten; the component or caller that owns it deletes it.
    if (FAcquiredHandle) {
        FAcquiredHandle = false;
        FHandle = nullptr;
    } else {
        // Components that took this handle over cannot keep it: it goes now.
        if (FSession) {
            // Collected before closing, because a sharer's close runs other code that could change
            // FDatabases during the loop. The sharers' datasets still use the handle, so they go
            // before it is deleted.
            std::vector<TDIZDatabase*> sharers;
            for (TDIZDatabase* database : FSession->FDatabases)
                if (database != this && database->FAcquiredHandle && database->FHandle == FHandle)
                    sharers.push_back(database);
            for (TDIZDatabase* database : sharers) {
                try {
                    database->Close();
                } catch (...) {  // held: an earlier error wins
                    if (!failure)
                        failure = std::current_exception();
                }
            }
        }
        try {
            FreeSessionHandle();
        } catch (...) {  // held: an earlier error wins
            if (!failure)
                failure = std::current_exception();
        }
    }
    FHandle = nullptr;
    // The datasets have been let go, so no user counts any more, even if one of them failed to
    // close.
    FRefCount = 0;
    if (failure)
        std::rethrow_exception(failure);
}

// --- small queries --------------------------------------------------------------

void TDIZDatabase::GetTablesList(rtl::TStrings& list)
{
    try {
        // A closed database is opened just for the listing and closed again afterwards. Since
        // errors are swallowed, an empty list can mean no tables or a failed open.
        const bool wasConnected = Connected();
        if (!wasConnected)
            Open();
        try {
            if (FHandle)
                FHandle->GetTablesList(list);
        } catch (...) {  // swallowed: the list holds what was added before the failure
        }
        if (!wasConnected)
            Close();
    } catch (...) {  // swallowed: the list holds what was added before the failure
    }
}

bool TDIZDatabase::TableExists(const std::string& tableName)
{
    // Unlike GetTablesList this leaves a database it had to open connected, and a failed open is
    // raised.
    if (!Connected())
        Open();
    return FHandle && FHandle->TableExists(tableName);
}

void TDIZDatabase::StartTransaction()
{
    CheckActive();
    // Transactions do not nest: a second start raises and leaves the running one untouched.
    if (FHandle->InTransaction())
        throw rtl::EDatabaseError("Database is already within a transaction");
    FHandle->StartTransaction();
}

void TDIZDatabase::Commit(bool doFlushBuffers)
{
    CheckActive();
    FHandle->Commit(doFlushBuffers);
}

void TDIZDatabase::Rollback()
{
    CheckActive();
    FHandle->Rollback();
}

void TDIZDatabase::FlushBuffers()
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckActive();
    FHandle->FlushBuffers();
}

int32_t TDIZDatabase::GetDBFileConnectionsCount()
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckActive();
    // A handle that is not a local session has no connection count to ask for, so the answer is 0.
    auto* local = dynamic_cast<TDIZLocalSession*>(FHandle);
    return local ? local->GetDBFileConnectionsCount() : 0;
}

// --- maintenance ----------------------------------------------------------------

void TDIZDatabase::CreateDatabase()
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckNotConnected();
    TDIZSessionLockGuard lock(*FSession);
    // The handle serves only to create the file and is freed on return; the component stays closed
    // and has to be opened separately.
    std::unique_ptr<TDIZLocalSession> handle(CreateSessionHandle());
    if (!handle)
        data::DatabaseError("Cannot create database", this);
    handle->CreateDatabase();
}

void TDIZDatabase::DeleteDatabase()
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckNotConnected();
    // A file that some handle still has open is not deleted (the delete
    // fails, unreported); on deletion its journal goes with it, so that it
    // is never applied to another file put under that name.
    if (!FileExists(FDatabaseFileName) || rtl::LockedFile::IsInUse(FDatabaseFileName))
        return;
    // The journal goes only once the database file is gone; after a failed delete the remaining
    // file may still need it.
    if (rtl::LockedFile::DeletePath(FDatabaseFileName) == 0)
        rtl::LockedFile::DeletePath(TDIZDiskPageManager::JournalPathOf(FDatabaseFileName));
}

// A rename that cannot be done returns without an error. FDatabaseFileName changes only on
// success, so a caller can tell the outcome from it.
void TDIZDatabase::RenameDatabase(const std::string& newDatabaseFileName)
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckNotConnected();
    if (!FileExists(FDatabaseFileName) || rtl::LockedFile::IsInUse(FDatabaseFileName))
        return;
    const std::string journal = TDIZDiskPageManager::JournalPathOf(FDatabaseFileName);
    const std::string newJournal = TDIZDiskPageManager::JournalPathOf(newDatabaseFileName);
    // A journal left by an interrupted change belongs to the file and
    // moves with it; a journal already standing at the new name would be
    // taken for the file's own.
    const bool hasJournal = FileExists(journal);
    if (FileExists(newJournal))
        return;
    // The database moves before its journal, so a refused move leaves both at the old name.
    if (rtl::LockedFile::RenameNoReplace(FDatabaseFileName, newDatabaseFileName) != 0)
        return;
    if (hasJournal)
        rtl::LockedFile::RenameNoReplace(journal, newJournal);
    FDatabaseFileName = newDatabaseFileName;
}

void TDIZDatabase::TruncateDatabase()
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckNotConnected();
    // The truncation needs a connected session, so the database is opened only for this and closed
    // again even when the work fails.
    Open();
    std::exception_ptr failure;
    try {
        if (auto* local = dynamic_cast<TDIZLocalSession*>(FHandle))
            local->TruncateDatabase();
    } catch (...) {  // held until the database is closed
        failure = std::current_exception();
    }
    try {
        Close();
    } catch (...) {  // held: an earlier error wins
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TDIZDatabase::MakeExecutableDatabase(const std::string& exeStubFileName, const std::string& exeDbFileName)
{
    // Both sources are open before the target is created, and the target is
    // never one of them (creating it would empty the database or the stub).
    rtl::TFileStream stub(exeStubFileName, rtl::fmOpenRead | rtl::fmShareDenyNone);
    // Other writers are kept out while the database is copied, so its content cannot change
    // halfway; the stub is opened without that restriction.
    rtl::TFileStream database(FDatabaseFileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    uint64_t targetDevice = 0, targetInode = 0;
    // Files are compared by device and inode, not by path, so another spelling or a link that
    // leads to a source file is caught as well.
    if (rtl::LockedFile::Identity(exeDbFileName, &targetDevice, &targetInode)) {
        for (const std::string* source :
             std::initializer_list<const std::string*> {&exeStubFileName, &FDatabaseFileName}) {
            uint64_t device = 0, inode = 0;
            if (rtl::LockedFile::Identity(*source, &device, &inode) && device == targetDevice && inode == targetInode)
                data::DatabaseError(
                    data::Msg("Cannot write the executable database into its source file '%s'", {*source}), this);
        }
    }
    rtl::TFileStream target(exeDbFileName, rtl::fmCreate);
    // The database follows the stub directly: after a stub of 1000 bytes its first byte is at
    // offset 1000.
    target.CopyFrom(stub, 0);
    target.CopyFrom(database, 0);
}

bool TDIZDatabase::ReplaceByRebuiltFile(const std::string& rebuiltFileName)
{
    // The old file goes only when nobody has it open; a journal it may
    // have left goes with it, so that it is never applied to the new file.
    if (!FileExists(rebuiltFileName) || rtl::LockedFile::IsInUse(FDatabaseFileName))
        return false;
    // Removed before the swap, so there is no moment at which the new file stands beside the old
    // journal.
    rtl::LockedFile::DeletePath(TDIZDiskPageManager::JournalPathOf(FDatabaseFileName));
    return rtl::LockedFile::ReplacePath(rebuiltFileName, FDatabaseFileName) == 0;
}

void TDIZDatabase::OpenAndCloseOnce()
{
    // Keeps this open from offering a repair of its own.
    TRestoreBool repairing(FRepairingOnOpen, true);
    Open();
    Close();
}

// --- the database components of a session -----------------------------------------

void TDIZSession::LetGoDatabases()
{
    // Whatever is still registered (components that joined while the
    // session was inactive) must not keep a reference to it: temporary
    // components go, the others move to the default session, closed.
    while (!FDatabases.empty()) {
        TDIZDatabase* database = FDatabases.back();
        if (database->FTemporary) {
            delete database;
        } else {
            database->SessionGone(this);
        }
        // Deleting the component or moving it away normally takes it off the list through
        // RemoveDatabase. If it is still last it is dropped here, so that each pass shortens the
        // list and the loop ends.
        if (!FDatabases.empty() && FDatabases.back() == database)
            FDatabases.pop_back();
    }
}

std::exception_ptr TDIZSession::CloseDatabases()
{
    // Every database component goes, last first, also when one of them
    // fails to close; the first failure is reported at the end.
    std::exception_ptr failure;
    for (size_t i = FDatabases.size(); i > 0; --i) {
        // Closing one component can remove others. With five entries, if the first close leaves
        // two, i = 4 and 3 are skipped and the loop goes on at 2.
        if (i > FDatabases.size())
            continue;
        TDIZDatabase* database = FDatabases[i - 1];
        try {
            if (database->FTemporary)
                FreeTemporaryDatabase(database);
            else
                database->Close();
        } catch (...) {  // held: every database closes, then the first error is raised
            if (!failure)
                failure = std::current_exception();
        }
    }
    return failure;
}

TDIZDatabase* TDIZSession::FindDatabase(const std::string& databaseName)
{
    TDIZSessionLockGuard lock(*this);
    // Components without a name are passed over unless temporary, so an empty name cannot match
    // one that is merely unfinished.
    for (TDIZDatabase* database : FDatabases)
        if ((!database->FDatabaseName.empty() || database->FTemporary) &&
            rtl::SameText(database->FDatabaseName, databaseName))
            return database;
    return nullptr;
}

TDIZDatabase* TDIZSession::FindOwnedDatabase(const std::string& databaseName, data::TComponent* owner)
{
    TDIZSessionLockGuard lock(*this);
    // Several sharing components may have the same name; the owner's own is preferred to the first
    // in the list. FindDatabase takes the session lock again on this thread, so the lock must
    // allow that.
    if (owner) {
        for (TDIZDatabase* database : FDatabases)
            if (database->Owner() == owner && database->FHandleShared &&
                rtl::SameText(database->FDatabaseName, databaseName))
                return database;
    }
    return FindDatabase(databaseName);
}

// Finds or creates the component for a name, opens it and counts the caller as a user. Each
// successful call needs a matching CloseDatabase.
TDIZDatabase* TDIZSession::OpenDatabaseFor(const std::string& databaseName, data::TComponent* owner)
{
    TDIZSessionLockGuard lock(*this);
    TDIZDatabase* database = FindOwnedDatabase(databaseName, owner);
    bool created = false;
    try {
        if (!database) {
            // With the session as owner, the constructor puts the component straight into this
            // session.
            database = new TDIZDatabase(this);
            created = true;
            database->SetDatabaseName(databaseName);
            database->FKeepConnection = FKeepConnections;
            database->FTemporary = true;
            database->FSilentMode = true;
        }
        database->Open();
        // Counted only after a successful open, so a failed call needs no CloseDatabase.
        ++database->FRefCount;
    } catch (...) {  // not a guard: freeing the database closes it, which may raise
        // Only a component made by this call is freed; one that was found belongs to somebody else
        // and stays.
        if (created)
            FreeTemporaryDatabase(database);
        throw;
    }
    return database;
}

void TDIZSession::CloseDatabase(TDIZDatabase* database)
{
    if (!database)
        return;
    // With two users the first call takes FRefCount from 2 to 1 and returns; the second reaches 0
    // and releases the database unless its connection is kept. The test keeps the count from going
    // below zero.
    if (database->FRefCount != 0)
        --database->FRefCount;
    if (database->FRefCount != 0 || database->FKeepConnection)
        return;
    // A database component that is closing releases its datasets itself;
    // closing or freeing it from inside that close would pull it away
    // under its own feet.
    if (database->FClosing)
        return;
    // A component that is not temporary is only closed and can be opened again; a temporary one
    // was created for its users and is deleted.
    if (!database->FTemporary)
        database->Close();
    else if (!database->Destroying())
        FreeTemporaryDatabase(database);
}

void TDIZSession::FreeTemporaryDatabase(TDIZDatabase* database)
{
    // Freeing a component that is being destroyed already would free it twice.
    if (!database->Destroying())
        delete database;
}

void TDIZSession::DropConnections()
{
    for (size_t i = FDatabases.size(); i > 0; --i) {
        if (i > FDatabases.size())
            continue;
        TDIZDatabase* database = FDatabases[i - 1];
        // FKeepConnection is not asked here: this frees the idle temporary components that
        // CloseDatabase left connected because of it.
        if (database->FTemporary && database->FRefCount == 0)
            FreeTemporaryDatabase(database);
    }
}

TDIZBaseSession* TDIZSession::GetSharedDatabaseHandle(const std::string& databaseName)
{
    // The handle found may itself be borrowed. That does no harm to closing, since the owner finds
    // its sharers by comparing handles, not by who lent them.
    for (TDIZDatabase* database : FDatabases)
        if (database->FHandle && database->FHandleShared && rtl::SameText(database->FDatabaseName, databaseName))
            return database->FHandle;
    return nullptr;
}

void TDIZSession::GetDatabaseNames(rtl::TStrings& list)
{
    rtl::TStringList names;
    names.SetSorted(true);
    // Components without a name are included and add an empty entry.
    for (TDIZDatabase* database : FDatabases)
        names.Add(database->FDatabaseName);
    list.Assign(names);
}

void TDIZSession::GetTableNames(const std::string& databaseName, rtl::TStrings& list)
{
    list.BeginUpdate();
    try {
        list.Clear();
        if (!databaseName.empty()) {
            // Counts as a user while the tables are read, so the database stays open until the
            // matching CloseDatabase, which may close it again. An empty name just gives an empty
            // list.
            TDIZDatabase* database = OpenDatabase(databaseName);
            try {
                if (database->FHandle)
                    database->FHandle->GetTablesList(list);
            } catch (...) {  // not a guard: CloseDatabase may raise
                CloseDatabase(database);
                throw;
            }
            CloseDatabase(database);
        }
    } catch (...) {  // not a guard: EndUpdate runs OnChange, which may raise
        list.EndUpdate();
        throw;
    }
    list.EndUpdate();
}

}  // namespace engine
