/*
 * Keeps the process-wide list of sessions and switches each session between inactive and active. A
 * session counts as active while it holds a token in FHandle, and gCurrentSessionHandle points at
 * the token of the session in use. SetActive leads to StartSession, which creates or frees tokens
 * under SessionLock; a session that is not the default first activates the default one, whose
 * start also starts the engine. The session list must exist before a session is constructed, since
 * the constructor joins it and raises without it. Names, automatic numbers and ownership rules are
 * checked before a session takes on a new name.
 */
#include "engine/components/session_component.h"

#include <algorithm>

#include "engine/base/engine_modules.h"
#include "engine/base/errors.h"
#include "engine/base/session.h"
#include "platform/db/db_types.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

namespace engine {

namespace {

// Process-wide state of the sessions.
bool gEngineStarted = false;
// Does not own the token: the session whose FHandle equals it is responsible for it. Code that
// frees a token must therefore also redirect or clear this pointer.
TDIZSessionComponentManager* gCurrentSessionHandle = nullptr;
TDIZSessionList* gSessionList = nullptr;

void StartEngine()
{
    if (!gEngineStarted) {
        gEngineStarted = true;
        gCurrentSessionHandle = new TDIZSessionComponentManager;
    }
}

// Deletes whichever token is current, not a remembered one. StartSession therefore makes the
// default session's own token current before it gets here.
void StopEngine()
{
    if (gEngineStarted) {
        gEngineStarted = false;
        delete gCurrentSessionHandle;
        gCurrentSessionHandle = nullptr;
    }
}

// Returns the current token, so it yields the engine's new token only when called directly after
// StartEngine, as StartSession does.
TDIZSessionComponentManager* GetEngineManager()
{
    if (!gEngineStarted)
        throw EDIZException(ec::CheckSessionNameEngineNotInitialized, "Database Engine is not initialized");
    return gCurrentSessionHandle;
}

bool SameName(const std::string& a, const std::string& b)
{
    return rtl::SameText(a, b);
}

}  // namespace

// The function-local static is built on first use, and C++ makes that initialization thread-safe.
// Being recursive, the lock lets StartSession activate the default session while already holding
// it.
std::recursive_mutex& SessionLock()
{
    static std::recursive_mutex lock;
    return lock;
}

TDIZSessionList* Sessions()
{
    return gSessionList;
}

TDIZSession* DefaultSession()
{
    return gSessionList ? gSessionList->DefaultSession() : nullptr;
}

void RegisterSessionsModule()
{
    RegisterEngineModule(TEngineModule::Sessions, {[] {
                                                       auto* list = new TDIZSessionList;
                                                       // Published before the session is created, because
                                                       // the TDIZSession constructor raises when
                                                       // gSessionList is null.
                                                       gSessionList = list;
                                                       // Runs only if creating or naming the default
                                                       // session raises. The pointer is cleared first, so
                                                       // sessions freed by the list's destructor no longer
                                                       // remove themselves; CloseAll then drops their
                                                       // entries.
                                                       auto dropList = rtl::ScopeExit([list] {
                                                           gSessionList = nullptr;
                                                           delete list;
                                                       });
                                                       // The list is still empty here, so AddSession marks
                                                       // this session as the default one.
                                                       auto* session = new TDIZSession(nullptr);
                                                       session->SetSessionName("Default");
                                                       dropList.Dismiss();
                                                   },
                                                   [] {
                                                       TDIZSessionList* list = gSessionList;
                                                       if (!list)
                                                           return;
                                                       // The sessions leave the list while it is
                                                       // still reachable; database components
                                                       // freed afterwards find no list.
                                                       list->CloseAll();
                                                       gSessionList = nullptr;
                                                       delete list;
                                                   }});
}

// --- TDIZSessionList ----------------------------------------------------------

TDIZSessionList::TDIZSessionList() = default;

TDIZSessionList::~TDIZSessionList()
{
    CloseAll();
}

void TDIZSessionList::AddSession(TDIZSession* session)
{
    std::lock_guard guard(FLock);
    if (FSessions.empty())
        session->FDefault = true;
    FSessions.push_back(session);
}

void TDIZSessionList::RemoveSession(TDIZSession* session)
{
    std::lock_guard guard(FLock);
    // A session that is not listed leaves the vector unchanged.
    FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), session), FSessions.end());
}

void TDIZSessionList::CloseAll()
{
    // The session destructor calls RemoveSession, which locks FLock again on the same thread; this
    // works because the mutex is recursive.
    std::lock_guard guard(FLock);
    while (!FSessions.empty()) {
        TDIZSession* session = FSessions.back();
        delete session;  // leaves the list itself
        // The destructor removes the entry only through gSessionList. When that is already null
        // the entry is still at the back, and without this pop the loop would delete the same
        // session twice.
        if (!FSessions.empty() && FSessions.back() == session)
            FSessions.pop_back();
    }
}

int TDIZSessionList::Count() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FSessions.size());
}

TDIZSession* TDIZSessionList::Sessions(int index) const
{
    std::lock_guard guard(FLock);
    // An index outside the list raises std::out_of_range; a negative one becomes a huge size_t and
    // fails the same way.
    return FSessions.at(static_cast<size_t>(index));
}

TDIZSession* TDIZSessionList::DefaultSession() const
{
    std::lock_guard guard(FLock);
    for (TDIZSession* session : FSessions)
        if (session->FDefault)
            return session;
    return nullptr;
}

TDIZSession* TDIZSessionList::CurrentSession() const
{
    std::lock_guard guard(FLock);
    // Inactive sessions have a null FHandle, so without this test a null current handle would
    // match the first inactive session.
    if (!gCurrentSessionHandle)
        return nullptr;
    for (TDIZSession* session : FSessions)
        if (session->FHandle == gCurrentSessionHandle)
            return session;
    return nullptr;
}

TDIZSession* TDIZSessionList::FindSession(const std::string& sessionName) const
{
    if (sessionName.empty())
        return DefaultSession();
    std::lock_guard guard(FLock);
    for (TDIZSession* session : FSessions)
        if (SameName(session->FSessionName, sessionName))
            return session;
    return nullptr;
}

TDIZSession* TDIZSessionList::FindSessionOrRaise(const std::string& sessionName) const
{
    TDIZSession* session = FindSession(sessionName);
    if (!session)
        throw EDIZException(ec::FindSessionOrRaiseInvalidSessionName, "Invalid session name '%s'",
                            rtl::TVarRecs {rtl::TVarRec(sessionName)});
    return session;
}

void TDIZSessionList::GetSessionNames(rtl::TStrings& list) const
{
    std::lock_guard guard(FLock);
    // BeginUpdate is paired with exactly one EndUpdate on both the normal and the failing path.
    list.BeginUpdate();
    try {
        list.Clear();
        for (TDIZSession* session : FSessions)
            list.Add(session->FSessionName);
    } catch (...) {  // not a guard: EndUpdate runs OnChange, which may raise
        list.EndUpdate();
        throw;
    }
    list.EndUpdate();
}

TDIZSession* TDIZSessionList::OpenSession(const std::string& sessionName)
{
    TDIZSession* session = FindSession(sessionName);
    if (!session) {
        session = new TDIZSession(nullptr);
        // Frees the new session, which also takes it off the list, when SetSessionName raises.
        // Once dismissed, the session stays listed and CloseAll frees it at the latest.
        auto dropSession = rtl::ScopeExit([session] { delete session; });
        session->SetSessionName(sessionName);
        dropSession.Dismiss();
    }
    session->SetActive(true);
    return session;
}

// Passing null or an inactive session leaves no session current.
void TDIZSessionList::SetCurrentSession(TDIZSession* session)
{
    gCurrentSessionHandle = session ? session->FHandle : nullptr;
}

int32_t TDIZSessionList::TakeSessionNumber()
{
    std::lock_guard guard(FLock);
    // The position in the vector is the number. With 0, 1 and 2 taken and 1 released, the flags
    // are true, false, true, so the next call returns 1; with no false entry the vector grows by
    // one.
    auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
    if (free == FSessionNumbers.end()) {
        FSessionNumbers.push_back(true);
        return static_cast<int32_t>(FSessionNumbers.size() - 1);
    }
    *free = true;
    return static_cast<int32_t>(free - FSessionNumbers.begin());
}

void TDIZSessionList::ReleaseSessionNumber(int32_t number)
{
    std::lock_guard guard(FLock);
    // The range test turns -1, the value of a session that never got a number, into a no-op. The
    // vector does not shrink.
    if (number >= 0 && static_cast<size_t>(number) < FSessionNumbers.size())
        FSessionNumbers[static_cast<size_t>(number)] = false;
}

// --- TDIZSession ----------------------------------------------------------------

TDIZSession::TDIZSession(data::TComponent* owner) : data::TComponent(owner)
{
    // Checked before joining the list: if a constructor raises, the destructor does not run, and
    // the list would keep a pointer to a dead object.
    CheckAutoSessionName(owner, false);
    if (!gSessionList)
        throw EDIZException(ec::CheckSessionNameEngineNotInitialized, "Database Engine is not initialized");
    gSessionList->AddSession(this);
}

TDIZSession::~TDIZSession()
{
    BeginDestroy();
    try {
        SetActive(false);
    } catch (...) {  // swallowed: a session going away does not stop for a failing close
    }
    LetGoDatabases();
    // Switching AutoSessionName off releases the number but leaves FSessionNumber set. Testing the
    // option too keeps a number that another session may have taken since from being released
    // here.
    if (FSessionNumber >= 0 && FAutoSessionName && gSessionList)
        gSessionList->ReleaseSessionNumber(FSessionNumber);
    if (gSessionList)
        gSessionList->RemoveSession(this);
    if (gCurrentSessionHandle && gCurrentSessionHandle == FHandle)
        gCurrentSessionHandle = nullptr;
}

void TDIZSession::SetActive(bool value)
{
    if (Loading()) {
        FStreamedActive = value;
        return;
    }
    if (value != Active())
        StartSession(value);
}

void TDIZSession::Loaded()
{
    data::TComponent::Loaded();
    if (FAutoSessionName)
        PropagateSessionName();
    // The remembered Active value is applied last, after an automatic session name has been
    // propagated.
    if (FStreamedActive)
        SetActive(true);
}

TDIZSessionComponentManager* TDIZSession::Handle()
{
    // While the component is loading, activation is only remembered, so the returned token can
    // still be null.
    MakeCurrent();
    return FHandle;
}

// Switches the session on or off under the session lock. SetActive calls it only on a real change,
// so starting finds FHandle null and stopping finds it set.
void TDIZSession::StartSession(bool value)
{
    std::lock_guard guard(SessionLock());
    if (value) {
        // Runs before the name check, so the handler can still supply a missing session name.
        if (OnStartup)
            OnStartup(*this);
        if (FSessionName.empty())
            data::DatabaseError("Session name missing", this);
        // The default session must be active first because its start brings up the engine. That
        // start also makes the default token current, which the code below replaces with this
        // session's own.
        if (!FDefault) {
            if (TDIZSession* defaultSession = DefaultSession())
                defaultSession->SetActive(true);
        }
        if (FDefault) {
            StartEngine();
            FHandle = GetEngineManager();
        } else {
            FHandle = new TDIZSessionComponentManager;
            gCurrentSessionHandle = FHandle;
        }
        return;
    }
    // Makes this session current while its databases close; for the default session it is also the
    // token that StopEngine deletes.
    gCurrentSessionHandle = FHandle;
    // The failure is returned rather than thrown, so the token is freed and FHandle cleared before
    // it is raised at the end. The session is inactive even when closing a database failed.
    std::exception_ptr failure = CloseDatabases();
    if (FDefault) {
        StopEngine();
    } else {
        delete FHandle;
        // The token just deleted was the current one, so the current handle falls back to the
        // default session's token, or to null without a default session.
        TDIZSession* defaultSession = DefaultSession();
        gCurrentSessionHandle = defaultSession ? defaultSession->FHandle : nullptr;
    }
    FHandle = nullptr;
    if (failure)
        std::rethrow_exception(failure);
}

void TDIZSession::LockSession()
{
    SessionLock().lock();
    // Gives the lock back if MakeCurrent raises. TDIZSessionLockGuard depends on this, since its
    // destructor does not run when its constructor fails.
    auto unlock = rtl::ScopeExit([] { SessionLock().unlock(); });
    MakeCurrent();
    unlock.Dismiss();
}

void TDIZSession::UnlockSession()
{
    SessionLock().unlock();
}

// An inactive session needs no assignment here, because StartSession sets the current handle
// itself.
void TDIZSession::MakeCurrent()
{
    if (FHandle)
        gCurrentSessionHandle = FHandle;
    else
        SetActive(true);
}

void TDIZSession::CheckSessionInactive()
{
    if (Active())
        data::DatabaseError("Cannot perform this operation on an active session", this);
}

void TDIZSession::SetSessionName(const std::string& value)
{
    // UpdateAutoSessionName raises the FUpdatingAutoSessionName flag so that its own rename passes
    // this test.
    if (FAutoSessionName && !FUpdatingAutoSessionName)
        data::DatabaseError("Cannot modify SessionName while AutoSessionName is enabled", this);
    CheckSessionInactive();
    // An empty name is not looked up, because FindSession would answer with the default session
    // and report a false duplicate.
    if (!value.empty() && gSessionList) {
        TDIZSession* other = gSessionList->FindSession(value);
        // Finding the session itself is allowed, so "Main" can be changed to "MAIN".
        if (other && other != this)
            data::DatabaseError(data::Msg("Duplicate session name '%s'", {value}), this);
    }
    FSessionName = value;
}

void TDIZSession::SetAutoSessionName(bool value)
{
    if (value == FAutoSessionName)
        return;
    if (value) {
        CheckSessionInactive();
        CheckAutoSessionName(Owner(), true);
        FSessionNumber = -1;
        {
            std::lock_guard guard(SessionLock());
            if (gSessionList)
                FSessionNumber = gSessionList->TakeSessionNumber();
        }
        // When the name cannot be taken the option stays off: the number
        // goes back.
        auto releaseNumber = rtl::ScopeExit([this] {
            if (gSessionList)
                gSessionList->ReleaseSessionNumber(FSessionNumber);
        });
        UpdateAutoSessionName();
        releaseNumber.Dismiss();
    } else if (FSessionNumber >= 0) {
        std::lock_guard guard(SessionLock());
        if (gSessionList)
            gSessionList->ReleaseSessionNumber(FSessionNumber);
    }
    // Set only after every step has succeeded, so an exception above leaves the option as it was.
    FAutoSessionName = value;
}

void TDIZSession::SetName(const std::string& newName)
{
    // The component is renamed first because UpdateAutoSessionName builds the session name from
    // Name().
    data::TComponent::SetName(newName);
    if (FAutoSessionName)
        UpdateAutoSessionName();
}

void TDIZSession::UpdateAutoSessionName()
{
    FUpdatingAutoSessionName = true;
    auto updated = rtl::ScopeExit([this] { FUpdatingAutoSessionName = false; });
    // Numbers start at 0 but names at 1: a component named Orders with number 0 gets the session
    // name "Orders_1".
    SetSessionName(rtl::Format("%s_%d", {rtl::TVarRec(Name()), rtl::TVarRec(FSessionNumber + 1)}));
    PropagateSessionName();
}

// Keeps an owner with an automatically named session to that single session. With enabling set,
// another session of the owner is enough to raise; otherwise, when a session is being constructed,
// only one with AutoSessionName on does.
void TDIZSession::CheckAutoSessionName(data::TComponent* owner, bool enabling)
{
    if (!owner)
        return;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TDIZSession*>(owner->Components(i));
        if (!other || other == this)
            continue;
        if (enabling)
            data::DatabaseError("Cannot enable AutoSessionName property with more than one session on a form or "
                                "data-module",
                                this);
        if (other->FAutoSessionName)
            data::DatabaseError(data::Msg("Cannot add a session to the form or data-module while session '%s' has "
                                          "AutoSessionName enabled",
                                          {other->Name()}),
                                this);
    }
}

TDIZSession* TDIZSession::AutoNamedSessionOf(const data::TComponent* owner)
{
    if (!owner)
        return nullptr;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        auto* session = dynamic_cast<TDIZSession*>(owner->Components(i));
        if (session && session->FAutoSessionName)
            return session;
    }
    return nullptr;
}

void TDIZSession::AddDatabase(TDIZDatabase* database)
{
    FDatabases.push_back(database);
    DBNotify(TDIZDatabaseEvent::dbAdd, *database);
}

void TDIZSession::RemoveDatabase(TDIZDatabase* database)
{
    {
        // This function's hold on the lock ends with the block, before OnDBNotify runs. The
        // handler already sees the list without the database.
        std::lock_guard guard(SessionLock());
        FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), database), FDatabases.end());
    }
    DBNotify(TDIZDatabaseEvent::dbRemove, *database);
}

void TDIZSession::DBNotify(TDIZDatabaseEvent action, TDIZDatabase& database)
{
    if (OnDBNotify)
        OnDBNotify(action, database);
}

}  // namespace engine
