#include "engine/components/database_component.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

#include "engine/base/errors.h"
#include "engine/base/unique_names.h"
#include "engine/components/dataset_component.h"
#include "engine/components/dialog_hooks.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/file_format.h"
#include "engine/storage/local_session.h"
#include "platform/db/db_types.h"
#include "platform/rtl/locked_file.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysinfo.h"

namespace engine {

namespace {

std::mutex gRepairHookLock;
TDIZRepairDatabaseHook gRepairHook;

TDIZRepairDatabaseHook RepairHook()
{
    std::lock_guard guard(gRepairHookLock);
    return gRepairHook;
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Restores a Boolean when the scope ends.
class TRestoreBool {
public:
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
    if (auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(handle.DatabaseData()))
        if (TDIZDiskPageManager* pm = disk->DiskPageManager())
            return pm->DBHeader()->Version;
    return kDatabaseVersion;
}

void DisconnectQuietly(TDIZBaseSession* handle)
{
    try {
        handle->SetConnected(false);
    } catch (...) {
    }
}

}  // namespace

void RegisterRepairDatabaseHook(TDIZRepairDatabaseHook hook)
{
    std::lock_guard guard(gRepairHookLock);
    gRepairHook = std::move(hook);
}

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

TDIZDatabase::~TDIZDatabase()
{
    BeginDestroy();
    try {
        Close();
    } catch (...) {
        // A component going away does not stop for a failing close.
    }
    if (Sessions() && FSession)
        LeaveSession();
}

void TDIZDatabase::JoinSession(TDIZSession* session)
{
    FSession = session;
    session->AddDatabase(this);
}

void TDIZDatabase::LeaveSession()
{
    TDIZSession* session = FSession;
    FSession = nullptr;
    if (session)
        session->RemoveDatabase(this);
}

void TDIZDatabase::SessionGone(TDIZSession* session)
{
    try {
        Close();
    } catch (...) {
    }
    if (FSession == session)
        LeaveSession();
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
    if (!other || (other->FHandleShared && FHandleShared))
        return;
    if (!other->FTemporary || other->FRefCount != 0)
        data::DatabaseError(data::Msg("Duplicate database name '%s'", {name}), this);
    FSession->FreeTemporaryDatabase(other);
}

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
        try {
            ValidateName(FDatabaseName);
        } catch (...) {
            FDatabaseName.clear();
            throw;
        }
    }
    if (required && session)
        session->Open();
}

// --- properties -----------------------------------------------------------------

void TDIZDatabase::SetConnected(bool value)
{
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
    SetConnected(false);
    FDatabaseFileName = value;
}

void TDIZDatabase::SetKeepConnection(bool value)
{
    if (value == FKeepConnection)
        return;
    FKeepConnection = value;
    if (!value && FRefCount == 0)
        Close();
}

void TDIZDatabase::SetHandle(TDIZBaseSession* value)
{
    if (Connected())
        Close();
    if (!value)
        return;
    CheckDatabaseName();
    CheckSessionName(true);
    if (value->SessionComponentManager() != FSession->Handle())
        data::DatabaseError("Database handle owned by a different session", this);
    FHandle = value;
    FSession->DBNotify(TDIZDatabaseEvent::dbOpen, *this);
    FAcquiredHandle = true;
}

// --- open and close -------------------------------------------------------------

TDIZLocalSession* TDIZDatabase::CreateSessionHandle()
{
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

void TDIZDatabase::FreeSessionHandle()
{
    TDIZBaseSession* handle = FHandle;
    FHandle = nullptr;
    if (!handle)
        return;
    std::exception_ptr failure;
    try {
        handle->SetConnected(false);
    } catch (...) {
        failure = std::current_exception();
    }
    delete handle;
    if (failure)
        std::rethrow_exception(failure);
}

bool TDIZDatabase::AskRepairDatabase()
{
    if (OnNeedRepair) {
        bool doRepair = false;
        OnNeedRepair(*this, doRepair);
        return doRepair;
    }
    if (FNoRequestAutoRepair)
        return false;
    return ConfirmYesNo("Database file was not correctly closed last time. Do you want to repair it?");
}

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

void TDIZDatabase::OpenOwnHandle()
{
    TDIZSessionLockGuard lock(*FSession);
    if (!FTemporary && !Exists())
        data::DatabaseError(data::Msg("Database file '%s' does not exist", {FDatabaseFileName}), this);
    std::unique_ptr<TDIZLocalSession> handle;
    for (;;) {
        try {
            handle.reset(CreateSessionHandle());
            handle->SetConnected(true);
            if (handle->FRepairNeeded && !FSilentMode && !FRepairingOnOpen && RepairHook()) {
                const bool repair =
                    HeaderVersion(*handle) >= kOldestCurrentVersion ? AskRepairDatabase() : AskConvertOldFormat();
                if (repair) {
                    DisconnectQuietly(handle.get());
                    handle.reset();
                    RepairOnOpen();
                    handle.reset(CreateSessionHandle());
                    handle->SetConnected(true);
                }
            }
            break;
        } catch (const EDIZException& e) {
            if (handle) {
                DisconnectQuietly(handle.get());
                handle.reset();
            }
            if (e.NativeError == ec::OpenDatabaseCannotOpenDatabase && AskPassword())
                continue;
            throw;
        } catch (...) {
            if (handle) {
                DisconnectQuietly(handle.get());
                handle.reset();
            }
            throw;
        }
    }
    FReadOnly = handle->FReadOnly;
    FCryptoAlgorithm = handle->Password()->CryptoAlgorithm;
    FPageSize = handle->PageSize();
    FPageCountInExtent = handle->PageCountInExtent();
    FMaxConnections = handle->FMaxSessionCount;
    FHandle = handle.release();
    FAcquiredHandle = false;
    FSession->DBNotify(TDIZDatabaseEvent::dbOpen, *this);
}

void TDIZDatabase::RepairOnOpen()
{
    TDIZRepairDatabaseHook hook = RepairHook();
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
    if (!log.empty())
        ShowWarning(log);
}

void TDIZDatabase::Close()
{
    if (!FHandle || FClosing)
        return;
    TRestoreBool closing(FClosing, true);
    std::exception_ptr failure;
    if (FSession)
        FSession->DBNotify(TDIZDatabaseEvent::dbClose, *this);
    try {
        CloseDataSets();
    } catch (...) {
        failure = std::current_exception();
    }
    if (FAcquiredHandle) {
        FAcquiredHandle = false;
        FHandle = nullptr;
    } else {
        // Components that took this handle over cannot keep it: it goes now.
        if (FSession) {
            std::vector<TDIZDatabase*> sharers;
            for (TDIZDatabase* database : FSession->FDatabases)
                if (database != this && database->FAcquiredHandle && database->FHandle == FHandle)
                    sharers.push_back(database);
            for (TDIZDatabase* database : sharers) {
                try {
                    database->Close();
                } catch (...) {
                    if (!failure)
                        failure = std::current_exception();
                }
            }
        }
        try {
            FreeSessionHandle();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    FHandle = nullptr;
    FRefCount = 0;
    if (failure)
        std::rethrow_exception(failure);
}

void TDIZDatabase::CloseDataSets()
{
    // Every dataset is closed, also when one of them fails; the first
    // failure is reported at the end.
    std::exception_ptr failure;
    auto disconnect = [this, &failure](TDIZDataSet* dataset) {
        try {
            dataset->Disconnect();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        // A dataset that did not let go of the database (still held for
        // another reason, or its close failed) is let go here, so that the
        // loop ends and it keeps no pointer to a database that may be
        // freed next.
        auto it = std::find(FDataSets.begin(), FDataSets.end(), dataset);
        if (it != FDataSets.end()) {
            FDataSets.erase(it);
            if (dataset->FDatabase == this)
                dataset->DatabaseLetGo();
        }
    };
    for (;;) {
        auto query = std::find_if(FDataSets.begin(), FDataSets.end(), [](TDIZDataSet* d) { return d->IsQuery(); });
        if (query == FDataSets.end())
            break;
        disconnect(*query);
    }
    while (!FDataSets.empty())
        disconnect(FDataSets.back());
    if (failure)
        std::rethrow_exception(failure);
}

// --- small queries --------------------------------------------------------------

void TDIZDatabase::GetTablesList(rtl::TStrings& list)
{
    try {
        const bool wasConnected = Connected();
        if (!wasConnected)
            Open();
        try {
            if (FHandle)
                FHandle->GetTablesList(list);
        } catch (...) {
        }
        if (!wasConnected)
            Close();
    } catch (...) {
        // The list holds what was added before the failure.
    }
}

bool TDIZDatabase::TableExists(const std::string& tableName)
{
    if (!Connected())
        Open();
    return FHandle && FHandle->TableExists(tableName);
}

void TDIZDatabase::StartTransaction()
{
    CheckActive();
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
    if (rtl::LockedFile::DeletePath(FDatabaseFileName) == 0)
        rtl::LockedFile::DeletePath(TDIZDiskPageManager::JournalPathOf(FDatabaseFileName));
}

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
    Open();
    std::exception_ptr failure;
    try {
        if (auto* local = dynamic_cast<TDIZLocalSession*>(FHandle))
            local->TruncateDatabase();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        Close();
    } catch (...) {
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
    rtl::TFileStream database(FDatabaseFileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    uint64_t targetDevice = 0, targetInode = 0;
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
    target.CopyFrom(stub, 0);
    target.CopyFrom(database, 0);
}

// --- rebuild --------------------------------------------------------------------

namespace {

void DeleteFileAndJournal(const std::string& path)
{
    if (path.empty() || rtl::LockedFile::IsInUse(path))
        return;
    rtl::LockedFile::DeletePath(path);
    rtl::LockedFile::DeletePath(TDIZDiskPageManager::JournalPathOf(path));
}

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
    if (auto* local = dynamic_cast<TDIZLocalSession*>(database.Handle()))
        if (auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(local->DatabaseData()))
            disk->DiskPageManager()->SetDurableCommits(durable);
}

}  // namespace

std::string TDIZDatabase::TemporaryFileName() const
{
    return FDatabaseFileName + ".tmp";
}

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
    TDIZRebuildSteps steps;
    steps.Before = [this, family, repair, dialog]() {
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
        if (FSilentMode || !*dialog)
            return;
        if (repair)
            (*dialog)->ShowFormOnTimer();
        (*dialog)->SetPosition(percent);
        (*dialog)->ProcessMessages();
        continueWork = !(*dialog)->Terminated();
    };
    steps.After = [this, family, dialog]() {
        if (*family.After) {
            (*family.After)(*this);
            return;
        }
        if (*dialog) {
            (*dialog)->Close();
            dialog->reset();
        }
    };
    return steps;
}

bool TDIZDatabase::RebuildDatabaseFile(const std::string& newFileName, std::string& log, const TDIZRebuildSteps& steps,
                                       int32_t maxConnections, int32_t pageCountInExtent, int32_t pageSize,
                                       TDIZCryptoAlgorithm cryptoAlgorithm, const std::string& password,
                                       bool ignoreErrors)
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckNotConnected();
    bool result = false;
    const bool savedExclusive = FExclusive;
    const bool savedSilentMode = FSilentMode;
    log.clear();

    if (steps.Before)
        steps.Before();

    std::error_code ec;
    const uintmax_t fileSize = std::filesystem::file_size(FDatabaseFileName, ec);
    const int64_t freeBytes = rtl::DiskFree(FolderOf(newFileName));
    // A folder that cannot be examined fails at the create below, with
    // its own message.
    if (!ec && freeBytes >= 0 && static_cast<uintmax_t>(freeBytes) < fileSize) {
        if (steps.After)
            steps.After();
        throw EDIZException(ec::RebuildDatabaseFileNotEnoughSpace,
                            "There is not enough free space on drive to perform required operation with the "
                            "database file.");
    }

    auto target = std::make_unique<TDIZDatabase>(nullptr);
    bool oldOpen = false;
    auto finish = [&]() {
        std::exception_ptr failure;
        try {
            target.reset();
        } catch (...) {
            failure = std::current_exception();
        }
        FExclusive = savedExclusive;
        FSilentMode = savedSilentMode;
        try {
            if (steps.After)
                steps.After();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        return failure;
    };

    try {
        target->SetSessionName(FSessionName);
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
            if (FileExists(newFileName))
                throw rtl::Exception(rtl::Format("Database file '%s' already exists", {newFileName}));
            target->CreateDatabase();
            target->Open();
            SetDurableCommits(*target, false);
        } catch (const std::exception& e) {
            const std::string text = rtl::Format("Create database error: '%s'", {std::string(e.what())});
            log += text;
            if (!ignoreErrors)
                throw EDIZException(ec::DatabaseRebuildDatabaseFileText2, text);
            if (auto failure = finish())
                std::rethrow_exception(failure);
            return false;
        }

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
        FHandle->SetSuppressDBHeaderErrors(true);

        bool continueWork = true;
        try {
            rtl::TStringList tables;
            GetTablesList(tables);
            const int32_t count = tables.Count();
            for (int32_t i = 0; i < count; ++i) {
                const std::string tableName = tables[i];
                try {
                    TDIZTable table(nullptr);
                    table.SetSessionName(FSessionName);
                    table.SetDatabaseName(FDatabaseName);
                    table.SetTableName(tableName);
                    if (ignoreErrors)
                        table.RepairTable();
                    table.Open();
                    table.Close();
                    table.OnCopyProgress = steps.Progress;
                    table.BeforeCopy = [](data::TDataSet&) {};
                    table.AfterCopy = [](data::TDataSet&) {};
                    table.CopyTable(tableName, log, continueWork, newFileName, password,
                                    {.IgnoreErrors = ignoreErrors,
                                     .MinProgress = i * 100 / count,
                                     .MaxProgress = (i + 1) * 100 / count});
                } catch (const std::exception& e) {
                    const std::string text = rtl::Format("Problem occured while copying table '%s': '%s'",
                                                         {tableName, std::string(e.what())});
                    log += text;
                    log += "\r\n";
                    if (!ignoreErrors)
                        throw EDIZException(ec::DatabaseRebuildDatabaseFileText, text);
                }
                if (!continueWork)
                    break;
            }
        } catch (...) {
            FHandle->SetSuppressDBHeaderErrors(false);
            oldOpen = false;
            Close();
            throw;
        }
        FHandle->SetSuppressDBHeaderErrors(false);
        oldOpen = false;
        Close();

        if (continueWork) {
            if (steps.Progress)
                steps.Progress(*this, 100, continueWork);
            target->Close();
            target->TruncateDatabase();
            if (int rc = rtl::LockedFile::SyncPath(newFileName); rc != 0)
                throw EDIZException(ec::RebuildDatabaseFileCannotSyncFile,
                                    "Cannot flush the rebuilt database file '%s' to the disk: %s",
                                    {newFileName, rtl::LockedFile::ErrorText(rc)});
            result = ignoreErrors || log.empty();
        }
    } catch (...) {
        if (oldOpen) {
            try {
                FHandle->SetSuppressDBHeaderErrors(false);
                Close();
            } catch (...) {
            }
        }
        finish();
        throw;
    }
    if (auto failure = finish())
        std::rethrow_exception(failure);
    return result;
}

bool TDIZDatabase::ReplaceByRebuiltFile(const std::string& rebuiltFileName)
{
    // The old file goes only when nobody has it open; a journal it may
    // have left goes with it, so that it is never applied to the new file.
    if (!FileExists(rebuiltFileName) || rtl::LockedFile::IsInUse(FDatabaseFileName))
        return false;
    rtl::LockedFile::DeletePath(TDIZDiskPageManager::JournalPathOf(FDatabaseFileName));
    return rtl::LockedFile::ReplacePath(rebuiltFileName, FDatabaseFileName) == 0;
}

void TDIZDatabase::OpenAndCloseOnce()
{
    TRestoreBool repairing(FRepairingOnOpen, true);
    Open();
    Close();
}

bool TDIZDatabase::CompactDatabase(const std::string& newDatabaseFileName)
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckInactive();
    Open();
    Close();
    std::string log;
    bool result = false;
    try {
        result =
            RebuildDatabaseFile(newDatabaseFileName, log, RebuildSteps(TDIZRebuildKind::rkCompact), FMaxConnections,
                                FPageCountInExtent, FPageSize, FCryptoAlgorithm, FPassword, false);
    } catch (...) {
        DeleteFileAndJournal(newDatabaseFileName);
        throw;
    }
    if (!result) {
        DeleteFileAndJournal(newDatabaseFileName);
        throw EDIZException(ec::CompactDatabaseOperationFailed, "Operation %s failed: %s",
                            {std::string("CompactDatabase"), log});
    }
    return true;
}

bool TDIZDatabase::CompactDatabase()
{
    const std::string temporary = TemporaryFileName();
    DeleteFileAndJournal(temporary);  // left by an interrupted rebuild
    const bool result = CompactDatabase(temporary);
    if (result)
        ReplaceByRebuiltFile(temporary);
    return result;
}

bool TDIZDatabase::RepairDatabase(const std::string& newDatabaseFileName, std::string& log)
{
    CheckDatabaseName();
    CheckSessionName(true);
    CheckNotConnected();
    OpenAndCloseOnce();
    return RebuildDatabaseFile(newDatabaseFileName, log, RebuildSteps(TDIZRebuildKind::rkRepair), FMaxConnections,
                               FPageCountInExtent, FPageSize, FCryptoAlgorithm, FPassword, true);
}

std::string TDIZDatabase::RepairDatabase()
{
    std::string log;
    const std::string temporary = TemporaryFileName();
    DeleteFileAndJournal(temporary);  // left by an interrupted rebuild
    bool result = false;
    try {
        result = RepairDatabase(temporary, log);
    } catch (...) {
        DeleteFileAndJournal(temporary);
        throw;
    }
    if (!result) {
        DeleteFileAndJournal(temporary);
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
    if (newMaxConnections <= 0)
        throw EDIZException(ec::ChangeDatabaseSettingsMaxConnectionsValueMust,
                            "MaxConnections value must be positive ( >= 0)");
    const std::string temporary = TemporaryFileName();
    DeleteFileAndJournal(temporary);  // left by an interrupted rebuild
    bool result = false;
    try {
        result = RebuildDatabaseFile(temporary, log, RebuildSteps(TDIZRebuildKind::rkChangeSettings), newMaxConnections,
                                     newPageCountInExtent, newPageSize, newCryptoAlgorithm, newPassword, ignoreErrors);
    } catch (...) {
        DeleteFileAndJournal(temporary);
        throw;
    }
    if (!result) {
        DeleteFileAndJournal(temporary);
        return false;
    }
    if (ReplaceByRebuiltFile(temporary)) {
        FPassword = newPassword;
        FCryptoAlgorithm = newCryptoAlgorithm;
    }
    return true;
}

std::string TDIZDatabase::ChangePassword(const std::string& newPassword)
{
    return ChangePassword(newPassword, FCryptoAlgorithm);
}

std::string TDIZDatabase::ChangePassword(const std::string& newPassword, TDIZCryptoAlgorithm newCryptoAlgorithm)
{
    std::string log;
    const std::string temporary = TemporaryFileName();
    DeleteFileAndJournal(temporary);  // left by an interrupted rebuild
    bool result = false;
    try {
        result = RebuildDatabaseFile(temporary, log, RebuildSteps(TDIZRebuildKind::rkChangePassword), FMaxConnections,
                                     FPageCountInExtent, FPageSize, newCryptoAlgorithm, newPassword, false);
    } catch (...) {
        DeleteFileAndJournal(temporary);
        throw;
    }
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

void RegisterDatabaseRebuild()
{
    RegisterRepairDatabaseHook([](TDIZDatabase& database) { return database.RepairDatabase(); });
}

}  // namespace engine
