// Sessions of the dataset components.
//
// Every dataset and database component belongs to a named session.  The
// session keeps the database components that joined it, opens a temporary
// database component on demand when a dataset names a database that no
// component provides, counts the datasets that use each database component
// and closes (or frees, if temporary) a database component when the last
// dataset lets go and it does not keep its connection.
//
// All sessions of the process stand in one session list.  The first session
// added to it is the default session; the engine's start-up creates it and
// names it "Default".  An empty session name always means the default
// session.  Names compare ignoring the case of ASCII letters.
//
// Lock order: the process-wide session lock (LockSession) is taken before
// any lock of the storage engine.  The list's own lock guards only walks of
// the list.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/db/component.h"

namespace rtl {
class TStrings;
}

namespace engine {

class TDIZBaseSession;
class TDIZDatabase;
class TDIZDataSet;
class TDIZSession;

// Identity token of an active session.  Engine sessions opened for a
// database component record the token of the component's session, so that
// a handle can be told apart by the session it belongs to.
class TDIZSessionComponentManager {
public:
    TDIZSessionComponentManager() = default;
    TDIZSessionComponentManager(const TDIZSessionComponentManager&) = delete;
    TDIZSessionComponentManager& operator=(const TDIZSessionComponentManager&) = delete;
};

enum class TDIZDatabaseEvent : uint8_t { dbOpen, dbClose, dbAdd, dbRemove };

using TDIZDatabaseNotifyEvent = std::function<void(TDIZDatabaseEvent action, TDIZDatabase& database)>;
using TDIZSessionNotifyEvent = std::function<void(TDIZSession& sender)>;

class TDIZSessionList {
public:
    // Creating the list makes the process-wide session lock usable;
    // destroying it frees every session still listed, last first.
    TDIZSessionList();
    ~TDIZSessionList();
    TDIZSessionList(const TDIZSessionList&) = delete;
    TDIZSessionList& operator=(const TDIZSessionList&) = delete;

    // Appends; the first session added becomes the default session.
    void AddSession(TDIZSession* session);
    // Removes without freeing (a session leaving the list when destroyed).
    void RemoveSession(TDIZSession* session);
    // Frees every session, from the last to the first.
    void CloseAll();
    int Count() const;
    TDIZSession* Sessions(int index) const;
    // The session whose Handle is the current session handle; null when none.
    TDIZSession* CurrentSession() const;
    // Empty name: the default session (the list is not walked).  Else the
    // first session of that name ignoring ASCII case; null when none.
    TDIZSession* FindSession(const std::string& sessionName) const;
    // FindSession; none raises EDIZException 20002 "Invalid session name '%s'".
    TDIZSession* FindSessionOrRaise(const std::string& sessionName) const;
    // Clears the list and adds every session's name in list order.
    void GetSessionNames(rtl::TStrings& list) const;
    // FindSession; when none, a new session without owner of that name.
    // The session is activated and returned.
    TDIZSession* OpenSession(const std::string& sessionName);
    // The current session handle becomes the session's Handle field
    // (without activating it).
    void SetCurrentSession(TDIZSession* session);

    // The default session (first added), null while the list is empty.
    TDIZSession* DefaultSession() const;

    // Session numbers of AutoSessionName: the lowest free number is taken
    // (and marked), a released one can be taken again.
    int32_t TakeSessionNumber();
    void ReleaseSessionNumber(int32_t number);

private:
    mutable std::recursive_mutex FLock;
    std::vector<TDIZSession*> FSessions;  // not owned while they live
    std::vector<bool> FSessionNumbers;  // bit n set = number n taken
};

// The session list of the engine's start-up; null before it and after the
// shut-down.
TDIZSessionList* Sessions();
// The default session ("Default"); null while there is no session list.
TDIZSession* DefaultSession();

// The process-wide session lock (recursive).  TDIZSession::LockSession
// takes it and makes the session current; RemoveDatabase and the database
// component's checks take it directly.
std::recursive_mutex& SessionLock();

// Registers the Sessions start-up module: creates the session list and the
// default session "Default" at EngineStartup, frees them at EngineShutdown.
void RegisterSessionsModule();

class TDIZSession : public data::TComponent {
public:
    // Refuses an owner that already holds a session with AutoSessionName on
    // (see CheckAutoSessionName), then joins the session list; inactive.
    explicit TDIZSession(data::TComponent* owner = nullptr);
    // Deactivates (closing its database components, freeing the temporary
    // ones), leaves the session list; database components still registered
    // are closed and move to the default session.
    ~TDIZSession() override;
    const char* ClassName() const override { return "TDIZSession"; }

    // --- properties -----------------------------------------------------------
    bool Active() const { return FHandle != nullptr; }
    // While Loading() only remembered (applied by Loaded).
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool AutoSessionName() const { return FAutoSessionName; }
    void SetAutoSessionName(bool value);
    bool KeepConnections() const { return FKeepConnections; }
    void SetKeepConnections(bool value) { FKeepConnections = value; }
    const std::string& SessionName() const { return FSessionName; }
    // "Cannot modify SessionName while AutoSessionName is enabled",
    // "Cannot perform this operation on an active session",
    // "Duplicate session name '%s'".
    void SetSessionName(const std::string& value);
    // The component rename; with AutoSessionName the session name follows.
    void SetName(const std::string& newName);
    bool IsDefault() const { return FDefault; }
    int32_t SessionNumber() const { return FSessionNumber; }

    TDIZSessionNotifyEvent OnStartup;
    TDIZDatabaseNotifyEvent OnDBNotify;

    int DatabaseCount() const { return static_cast<int>(FDatabases.size()); }
    TDIZDatabase* Databases(int index) const { return FDatabases.at(static_cast<size_t>(index)); }
    // Makes the session current, activating it when inactive.
    TDIZSessionComponentManager* Handle();
    // The token without side effects (null while inactive).
    TDIZSessionComponentManager* HandleField() const { return FHandle; }

    void Loaded() override;

    // --- locking --------------------------------------------------------------
    // Enters the session lock, then MakeCurrent; a failure leaves the lock.
    void LockSession();
    void UnlockSession();
    void MakeCurrent();
    // "Cannot perform this operation on an active session".
    void CheckSessionInactive();

    // --- database components --------------------------------------------------
    void AddDatabase(TDIZDatabase* database);
    void RemoveDatabase(TDIZDatabase* database);
    void DBNotify(TDIZDatabaseEvent action, TDIZDatabase& database);
    // The first database component whose name is not empty (or which is
    // temporary) and equals databaseName ignoring case; null when none.
    TDIZDatabase* FindDatabase(const std::string& databaseName);
    // With an owner: the first component of that owner with HandleShared
    // and that name; else (or when none) FindDatabase.
    TDIZDatabase* FindOwnedDatabase(const std::string& databaseName, data::TComponent* owner);
    // Finds or creates (temporary, silent, KeepConnection = KeepConnections)
    // the database component, opens it and counts one more use.  A
    // component created here is freed again when the open fails.
    TDIZDatabase* OpenDatabaseFor(const std::string& databaseName, data::TComponent* owner);
    TDIZDatabase* OpenDatabase(const std::string& databaseName) { return OpenDatabaseFor(databaseName, nullptr); }
    // One use less (never below 0); at 0 without KeepConnection the
    // component is closed, or freed when temporary.
    void CloseDatabase(TDIZDatabase* database);
    // Frees every temporary database component that no dataset uses.
    void DropConnections();
    // The engine session of the first connected component of that name
    // with HandleShared; null when none.
    TDIZBaseSession* GetSharedDatabaseHandle(const std::string& databaseName);
    // The names of all database components, sorted.
    void GetDatabaseNames(rtl::TStrings& list);
    // The tables of the named database (empty name: an empty list).
    void GetTableNames(const std::string& databaseName, rtl::TStrings& list);

    // The session with AutoSessionName on among owner's components; null
    // when none (or without owner).  Dataset and database components created
    // with that owner take its name.
    static TDIZSession* AutoNamedSessionOf(const data::TComponent* owner);

private:
    friend class TDIZSessionList;
    friend class TDIZDatabase;

    void StartSession(bool value);
    void CheckAutoSessionName(data::TComponent* owner, bool enabling);
    void UpdateAutoSessionName();
    void PropagateSessionName();
    void FreeTemporaryDatabase(TDIZDatabase* database);
    // The session goes: temporary database components are freed, the others
    // move to the default session, closed.
    void LetGoDatabases();
    // Closes every database component (frees the temporary ones), last
    // first, also when one of them fails; answers the first failure.
    std::exception_ptr CloseDatabases();

    TDIZSessionComponentManager* FHandle = nullptr;  // owned by the session
    std::vector<TDIZDatabase*> FDatabases;  // temporary ones owned
    bool FStreamedActive = false;
    bool FKeepConnections = true;
    bool FDefault = false;
    bool FAutoSessionName = false;
    bool FUpdatingAutoSessionName = false;
    std::string FSessionName;
    int32_t FSessionNumber = -1;
};

// Holds the session lock of a session for a scope (LockSession /
// UnlockSession).
class TDIZSessionLockGuard {
public:
    explicit TDIZSessionLockGuard(TDIZSession& session) : FSession(session) { FSession.LockSession(); }
    ~TDIZSessionLockGuard() { FSession.UnlockSession(); }
    TDIZSessionLockGuard(const TDIZSessionLockGuard&) = delete;
    TDIZSessionLockGuard& operator=(const TDIZSessionLockGuard&) = delete;

private:
    TDIZSession& FSession;
};

}  // namespace engine
