// The database component: the way datasets and the application reach one
// database file.
//
// A database component is registered in a session under its DatabaseName;
// datasets name it by that name, and the first dataset that needs it opens
// it.  Opening creates an engine session (a TDIZLocalSession) from the
// component's settings and connects it to the file; on the way the user is
// asked for the password when it is wrong, and offered a repair when the
// file was not closed cleanly or a conversion when it has an old format.
// Two components of one name with HandleShared on share one engine session.
//
// Usage errors raise rtl::EDatabaseError ("Name: " + text for a named
// component); engine failures raise EDIZException with the native code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/engine_types.h"
#include "platform/db/component.h"

namespace rtl {
class TStrings;
}

namespace engine {

class TDIZBaseSession;
class TDIZDataSet;
class TDIZLocalSession;
class TDIZSession;
class TDIZDatabase;

// Continue starts false; true tries the open again (with the Password the
// handler set).
using TDIZPasswordEvent = std::function<void(TDIZDatabase& sender, bool& continueOpen)>;
// PercentDone 0 to 100; set continueWork false to stop.  The sender is the
// database component, or the table component being copied.
using TDIZProgressEvent = std::function<void(data::TComponent& sender, int32_t percentDone, bool& continueWork)>;
// DoRepair starts false; true repairs now.
using TDIZOnNeedRepairEvent = std::function<void(TDIZDatabase& sender, bool& doRepair)>;
using TDIZNotifyEvent = std::function<void(data::TComponent& sender)>;

// The repair of a database file rebuilds it into a new file, copying every
// table through the table component, and puts it in the old file's place.
// The module that provides the rebuild registers it here; without it the
// open of a file that needs a repair offers none and goes on with the file
// as the storage engine recovered it.  The hook works on the closed
// component and answers the repair log (messages of records and tables
// that failed to copy; empty when all went well); it raises on failure.
using TDIZRepairDatabaseHook = std::function<std::string(TDIZDatabase& database)>;
void RegisterRepairDatabaseHook(TDIZRepairDatabaseHook hook);

class TDIZDatabase : public data::TComponent {
public:
    // The session is owner when that is a TDIZSession, else the session
    // with AutoSessionName on among owner's components, else the default
    // session; the component registers itself there.
    explicit TDIZDatabase(data::TComponent* owner = nullptr);
    // Closes, unregisters from its session (unless the session list is
    // already gone).
    ~TDIZDatabase() override;
    const char* ClassName() const override { return "TDIZDatabase"; }

    // --- connection -----------------------------------------------------------
    void Open();
    // Tells the session, closes the datasets (queries first, then the
    // others from the last registered), disconnects and frees an own
    // handle (an acquired one is only let go); use count 0.
    void Close();
    bool Connected() const { return FHandle != nullptr; }
    void SetConnected(bool value);
    // Closes every registered dataset through its Disconnect.
    void CloseDataSets();
    void Loaded() override;

    // --- properties -----------------------------------------------------------
    // Always "6.07 "; writes are stored and ignored.
    std::string CurrentVersion() const;
    void SetCurrentVersion(const std::string& value) { FCurrentVersion = value; }
    const std::string& DatabaseFileName() const { return FDatabaseFileName; }
    // A different name closes an open database first (no error).
    void SetDatabaseFileName(const std::string& value);
    const std::string& DatabaseName() const { return FDatabaseName; }
    // Closed only; "Duplicate database name '%s'" when another component
    // of the session has the name (unless both share handles).
    void SetDatabaseName(const std::string& value);
    const std::string& SessionName() const { return FSessionName; }
    // Closed only; binds the component to that session when it exists.
    void SetSessionName(const std::string& value);
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& value) { FPassword = value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value) { FExclusive = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }  // at the next open
    bool HandleShared() const { return FHandleShared; }
    void SetHandleShared(bool value) { FHandleShared = value; }
    bool KeepConnection() const { return FKeepConnection; }
    // Turning it off while no dataset uses the database closes it.
    void SetKeepConnection(bool value);
    int32_t MaxConnections() const { return FMaxConnections; }
    void SetMaxConnections(int32_t value) { FMaxConnections = value; }
    bool MultiUser() const { return FMultiUser; }
    void SetMultiUser(bool value) { FMultiUser = value; }
    bool SilentMode() const { return FSilentMode; }
    void SetSilentMode(bool value) { FSilentMode = value; }
    bool DisableTempFiles() const { return FDisableTempFiles; }
    void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }
    bool NoRequestAutoRepair() const { return FNoRequestAutoRepair; }
    void SetNoRequestAutoRepair(bool value) { FNoRequestAutoRepair = value; }
    int32_t PageSize() const { return FPageSize; }
    void SetPageSize(int32_t value) { FPageSize = value; }
    int32_t PageCountInExtent() const { return FPageCountInExtent; }
    void SetPageCountInExtent(int32_t value) { FPageCountInExtent = value; }
    TDIZCryptoAlgorithm CryptoAlgorithm() const { return FCryptoAlgorithm; }
    void SetCryptoAlgorithm(TDIZCryptoAlgorithm value) { FCryptoAlgorithm = value; }

    int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
    TDIZDataSet* DataSets(int index) const { return FDataSets.at(static_cast<size_t>(index)); }
    // The file DatabaseFileName exists.
    bool Exists() const;
    TDIZBaseSession* Handle() const { return FHandle; }
    // Takes an engine session opened elsewhere (acquired: Close lets it go
    // without freeing it).  "Database handle owned by a different session"
    // when it belongs to another session component.  Null only closes.
    void SetHandle(TDIZBaseSession* value);
    TDIZSession* Session() const { return FSession; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool value) { FTemporary = value; }
    bool InTransaction() const;
    int32_t RefCount() const { return FRefCount; }

    // --- events ---------------------------------------------------------------
    TDIZPasswordEvent OnPassword;
    TDIZNotifyEvent BeforeRepair;
    TDIZProgressEvent OnRepairProgress;
    TDIZNotifyEvent AfterRepair;
    TDIZNotifyEvent BeforeCompact;
    TDIZProgressEvent OnCompactProgress;
    TDIZNotifyEvent AfterCompact;
    TDIZNotifyEvent BeforeChangePassword;
    TDIZProgressEvent OnChangePasswordProgress;
    TDIZNotifyEvent AfterChangePassword;
    TDIZNotifyEvent AfterChangeDatabaseSettings;
    TDIZProgressEvent OnChangeDatabaseSettingsProgress;
    TDIZNotifyEvent BeforeChangeDatabaseSettings;
    TDIZOnNeedRepairEvent OnNeedRepair;

    // --- checks ---------------------------------------------------------------
    // "Duplicate database name '%s'"; frees an unused temporary component
    // of that name instead.
    void ValidateName(const std::string& name);
    // Binds to the session named SessionName (empty: the default session);
    // with required a name that names no session raises 20002 and the
    // session is activated.
    void CheckSessionName(bool required);
    void CheckDatabaseName();   // "Database name missing"
    void CheckActive();         // "Cannot perform this operation on a closed database"
    void CheckInactive();       // "Cannot perform this operation on an open database"
    void CheckNotConnected();   // the same test and text, for maintenance

    // --- small queries ----------------------------------------------------------
    // Connects for the call when closed; every error is swallowed.
    void GetTablesList(rtl::TStrings& list);
    // Connects when closed (and stays connected).
    bool TableExists(const std::string& tableName);
    // "Database is already within a transaction" (no component prefix).
    void StartTransaction();
    void Commit(bool doFlushBuffers = true);
    void Rollback();
    void FlushBuffers();
    // Sessions of all processes connected to the file.
    int32_t GetDBFileConnectionsCount();

    // --- maintenance (closed database only) ---------------------------------
    // A new database file from the component's settings; stays closed.
    void CreateDatabase();
    // Deletes the file; a failed delete is not reported.
    void DeleteDatabase();
    // Renames the file; only on success DatabaseFileName follows.  A failed
    // rename is not reported.
    void RenameDatabase(const std::string& newDatabaseFileName);
    // Opens, shrinks the file to its used pages, closes (also after an error).
    void TruncateDatabase();
    // Writes exeDbFileName: the whole stub file followed by the whole
    // database file.
    void MakeExecutableDatabase(const std::string& exeStubFileName, const std::string& exeDbFileName);

protected:
    // The engine session from the settings; not connected.
    TDIZLocalSession* CreateSessionHandle();
    void FreeSessionHandle();
    bool AskRepairDatabase();
    bool AskConvertOldFormat();
    bool AskPassword();

private:
    friend class TDIZSession;
    friend class TDIZDataSet;

    void OpenOwnHandle();
    void RepairOnOpen();
    void SessionGone(TDIZSession* session);
    void JoinSession(TDIZSession* session);
    void LeaveSession();

    std::string FCurrentVersion;
    std::vector<TDIZDataSet*> FDataSets;  // in order of registration, not owned
    bool FKeepConnection = true;
    bool FTemporary = false;
    bool FStreamedConnected = false;
    bool FAcquiredHandle = false;
    bool FHandleShared = false;
    bool FReadOnly = false;
    bool FExclusive = false;
    int32_t FRefCount = 0;
    TDIZBaseSession* FHandle = nullptr;
    TDIZSession* FSession = nullptr;
    std::string FSessionName;
    std::string FDatabaseName;
    std::string FDatabaseFileName;
    std::string FPassword;
    TDIZCryptoAlgorithm FCryptoAlgorithm = TDIZCryptoAlgorithm::craRijndael_128;
    int32_t FPageSize = 4096;
    int32_t FPageCountInExtent = 8;
    bool FNoRequestAutoRepair = false;
    bool FSilentMode = false;
    bool FMultiUser = false;
    int32_t FMaxConnections = 500;
    bool FDisableTempFiles = false;
    bool FClosing = false;  // inside Close: releases by datasets neither close nor free
    bool FRepairingOnOpen = false;  // the repair offered by Open runs: no second offer
};

}  // namespace engine
