/*
 * Connects a session to the database object that it shares with other sessions of the process, and
 * passes transaction and table calls on to it. Connecting searches the process-wide list for a
 * match and creates a disk object when there is none; disconnecting closes the cursors' tables,
 * leaves the object and frees a disk object without sessions. The list's mutex is held over the
 * whole of each such sequence and taken again by the helpers on the same thread, so it has to be
 * recursive. FDatabaseData is the connected state: null means unconnected.
 */
#include "engine/storage/local_session.h"

#include <algorithm>
#include <mutex>

#include "engine/base/error_codes.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/memory_engine.h"
#include "engine/storage/temporary_engine.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

namespace engine {

namespace {

TDIZDatabaseDataList& List()
{
    TDIZDatabaseDataList* list = DatabaseDataList();
    if (!list)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    return *list;
}

// Removes an object without sessions from the list and frees it.
void FreeUnusedDiskObject(TDIZDatabaseData* databaseData)
{
    if (!dynamic_cast<TDIZDiskDatabaseData*>(databaseData) || databaseData->SessionCount() != 0)
        return;
    // Taken off the list before it is freed, so that no search can find a pointer to a dead
    // object. A list that is already gone is accepted here, unlike in List().
    if (TDIZDatabaseDataList* list = DatabaseDataList())
        list->Remove(databaseData);
    databaseData->FreeIfNoSessionsConnected();
}

}  // namespace

TDIZLocalSession::~TDIZLocalSession()
{
    try {
        if (Connected())
            Disconnect();
    } catch (...) {  // swallowed: a destructor must not raise
    }
    // Cursors that outlive their session must not reach it.
    for (TDIZLocalCursor* cursor : FCursors) {
        // The try stands inside the loop so that a cursor that fails to close is still detached,
        // as are those after it. The loop walks FCursors itself, so neither call may change that
        // list.
        try {
            cursor->CloseTable();
        } catch (...) {  // swallowed: a destructor must not raise
        }
        cursor->DetachSession();
    }
    FCursors.clear();
}

void TDIZLocalSession::AddCursor(TDIZLocalCursor* cursor)
{
    if (std::find(FCursors.begin(), FCursors.end(), cursor) == FCursors.end())
        FCursors.push_back(cursor);
}

void TDIZLocalSession::RemoveCursor(TDIZLocalCursor* cursor)
{
    FCursors.erase(std::remove(FCursors.begin(), FCursors.end(), cursor), FCursors.end());
}

void TDIZLocalSession::ForgetDatabase()
{
    try {
        CloseCursors();
    } catch (...) {  // swallowed: the database is gone either way; every cursor was closed
    }
    FDatabaseData = nullptr;
    FInTransaction = false;
    FSessionID = -1;
}

void TDIZLocalSession::CloseCursors()
{
    // Every cursor is closed, also when one of them fails to close; the
    // first failure is reported once all are closed.
    std::exception_ptr failure;
    // Walks a copy, because a cursor added or removed while tables close would invalidate
    // iterators into FCursors.
    for (TDIZLocalCursor* cursor : std::vector<TDIZLocalCursor*>(FCursors)) {
        try {
            cursor->CloseTable();
        } catch (...) {  // held: every cursor closes, then the first error is raised
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool TDIZLocalSession::IsSameDatabase(TDIZDatabaseData* databaseData) const
{
    // The names are compared exactly, so "memory" falls through to the disk test below and is
    // treated as a file.
    if (FDatabaseName == kMemoryDatabaseName)
        return dynamic_cast<TDIZMemoryDatabaseData*>(databaseData) != nullptr;
    if (FDatabaseName == kTemporaryDatabaseName)
        return dynamic_cast<TDIZTemporaryDatabaseData*>(databaseData) != nullptr;
    auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(databaseData);
    // Both must match: sessions named "Kasse" and "Lager" on one file get separate objects, while
    // "Kasse" and "KASSE" share one.
    return disk && rtl::AnsiSameText(disk->SessionName(), FSessionName) && disk->IsSameFile(FDatabaseFileName);
}

// The guard ends with this call. A caller that goes on to use the pointer must hold the list mutex
// itself, or another session's disconnect could free the object meanwhile.
TDIZDatabaseData* TDIZLocalSession::FindDatabaseData() const
{
    TDIZDatabaseDataList& list = List();
    std::lock_guard guard(list.Mutex());
    for (TDIZDatabaseData* databaseData : list.Items())
        if (IsSameDatabase(databaseData))
            return databaseData;
    return nullptr;
}

// Lists the object before any session has joined it. The caller must connect to it or hand it to
// FreeUnusedDiskObject, or it stays in the list unused.
TDIZDiskDatabaseData* TDIZLocalSession::CreateDatabaseData()
{
    TDIZDatabaseDataList& list = List();
    std::lock_guard guard(list.Mutex());
    auto* databaseData = new TDIZDiskDatabaseData(FDatabaseFileName, FWaits);
    databaseData->SetHeaderLockWait(FHeaderLockTries, FHeaderLockDelayMs);
    databaseData->SetReadOnly(FReadOnly);
    databaseData->SetMaxSessionCount(FMaxSessionCount);
    *databaseData->Password() = FPassword;
    databaseData->SetPageSize(FPageSize);
    databaseData->SetPageCountInExtent(FPageCountInExtent);
    databaseData->SetSessionName(FSessionName);
    list.Add(databaseData);
    return databaseData;
}

TDIZDatabaseData* TDIZLocalSession::FindOrCreateDatabaseData()
{
    // One lock spans search and creation, so two threads connecting to the same file cannot both
    // miss and create an object each.
    std::lock_guard guard(List().Mutex());
    if (TDIZDatabaseData* found = FindDatabaseData())
        return found;
    return CreateDatabaseData();
}

void TDIZLocalSession::SetConnected(bool value)
{
    // Disconnect relies on this test: it uses FDatabaseData without checking for null.
    if (value == Connected())
        return;
    if (value)
        Connect();
    else
        Disconnect();
}

void TDIZLocalSession::Connect()
{
    TDIZDatabaseDataList& list = List();
    std::lock_guard guard(list.Mutex());
    TDIZDatabaseData* databaseData = FindOrCreateDatabaseData();
    bool joined = false;
    try {
        databaseData->ConnectSession(this);
        joined = true;
        FReadOnly = databaseData->ReadOnly();
        if (auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(databaseData)) {
            const TDIZPassword& opened = *disk->Password();
            // The object holds the password of the session that created it, so a later session
            // with another one is refused here. It has joined by then, and the catch block takes
            // it out again.
            if (disk->Encrypted() && !opened.Password.empty() && opened.Password != FPassword.Password)
                RaiseDIZ(ec::ConnectDatabasePasswordInvalid, "Database password is invalid.");
            FPassword = opened;
            FPageSize = disk->PageSize();
            FPageCountInExtent = disk->PageCountInExtent();
            FMaxSessionCount = disk->MaxSessionCount();
        }
    } catch (...) {  // not a guard: freeing the unused database object may raise
        // Not connected: the object forgets the session, and an object that
        // nobody uses does not stay in the list.
        if (joined) {
            try {
                databaseData->DisconnectSession(this);
            } catch (...) {  // swallowed: the connect's own error is the one raised
            }
        }
        // Does nothing when other sessions use the object, so a failed join does not disturb them.
        FreeUnusedDiskObject(databaseData);
        FSessionID = -1;
        throw;
    }
    FDatabaseData = databaseData;
}

void TDIZLocalSession::Disconnect()
{
    TDIZDatabaseDataList& list = List();
    std::lock_guard guard(list.Mutex());
    TDIZDatabaseData* databaseData = FDatabaseData;
    std::exception_ptr failure;
    // The cursors' tables go first: the database object may free its table
    // objects with this session.
    try {
        CloseCursors();
    } catch (...) {  // held: the session disconnects too, then the first error is raised
        failure = std::current_exception();
    }
    try {
        databaseData->DisconnectSession(this);
    } catch (...) {  // held: an earlier error wins
        if (!failure)
            failure = std::current_exception();
    }
    // Reset before the object is freed, since freeing may raise and the session must then count as
    // unconnected already.
    FDatabaseData = nullptr;
    FInTransaction = false;
    FSessionID = -1;
    FreeUnusedDiskObject(databaseData);
    if (failure)
        std::rethrow_exception(failure);
}

bool TDIZLocalSession::SuppressDBHeaderErrors() const
{
    auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(FDatabaseData);
    return disk && disk->GetSuppressDBHeaderErrors();
}

void TDIZLocalSession::SetSuppressDBHeaderErrors(bool value)
{
    if (auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(FDatabaseData))
        disk->SetSuppressDBHeaderErrors(value);
}

void TDIZLocalSession::CreateDatabase()
{
    TDIZDatabaseDataList& list = List();
    std::lock_guard guard(list.Mutex());
    if (FindDatabaseData())
        RaiseDIZ(ec::CreateDatabaseCannotCreateDatabase, "Cannot create database. Database is already open");
    TDIZDiskDatabaseData* databaseData = CreateDatabaseData();
    std::exception_ptr failure;
    try {
        databaseData->CreateDatabase();
    } catch (...) {  // held until the unused database object is freed
        failure = std::current_exception();
    }
    FreeUnusedDiskObject(databaseData);
    if (failure)
        std::rethrow_exception(failure);
}

void TDIZLocalSession::GetTablesList(rtl::TStrings& list)
{
    std::lock_guard guard(List().Mutex());
    // An unconnected session may read through an object that another session has open, but none is
    // created for the question.
    TDIZDatabaseData* databaseData = FDatabaseData ? FDatabaseData : FindDatabaseData();
    if (!databaseData)
        return;
    std::vector<std::string> names;
    databaseData->GetTablesList(names);
    for (const std::string& name : names)
        list.Add(name);
}

bool TDIZLocalSession::TableExists(const std::string& tableName)
{
    std::lock_guard guard(List().Mutex());
    TDIZDatabaseData* databaseData = FDatabaseData ? FDatabaseData : FindDatabaseData();
    return databaseData && databaseData->TableExists(tableName);
}

void TDIZLocalSession::CheckConnected() const
{
    if (!FDatabaseData)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
}

void TDIZLocalSession::Commit(bool doFlushBuffers)
{
    CheckInTransaction();
    // StartTransaction sets its flag without a connection, so an open transaction does not prove
    // that there is an object.
    CheckConnected();
    FDatabaseData->Commit(FSessionID, doFlushBuffers);
    // Reached when the commit did not raise; after a failure the session is still in its
    // transaction and can roll back.
    FInTransaction = false;
}

void TDIZLocalSession::Rollback()
{
    CheckInTransaction();
    CheckConnected();
    FDatabaseData->Rollback(FSessionID);
    FInTransaction = false;
}

void TDIZLocalSession::FlushBuffers()
{
    if (FDatabaseData)
        FDatabaseData->FlushBuffers();
}

void TDIZLocalSession::TruncateDatabase()
{
    if (auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(FDatabaseData))
        disk->TruncateDatabase();
}

int32_t TDIZLocalSession::GetDBFileConnectionsCount()
{
    auto* disk = dynamic_cast<TDIZDiskDatabaseData*>(FDatabaseData);
    return disk ? disk->GetDBFileConnectionsCount() : 0;
}

}  // namespace engine
