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
// Registers TDIZDatabase::RepairDatabase as the repair offered on open;
// called at start-up.
void RegisterDatabaseRebuild();

// The three steps with which a rebuild reports: before the work, at each
// progress value (sender: the table being copied, or the database for the
// final 100), after the work (also after an error or an abort).
struct TDIZRebuildSteps {
    std::function<void()> Before;
    TDIZProgressEvent Progress;
    std::function<void()> After;
};

// The operations that rebuild a database file, each with its own events
// and wait-dialog text.
enum class TDIZRebuildKind : uint8_t { rkCompact, rkRepair, rkChangePassword, rkChangeSettings };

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
    void CheckDatabaseName();  // "Database name missing"
    void CheckActive();  // "Cannot perform this operation on a closed database"
    void CheckInactive();  // "Cannot perform this operation on an open database"
    void CheckNotConnected();  // the same test and text, for maintenance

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

    // --- rebuild (closed database only) ---------------------------------------
    // A rebuild writes a new database file with the given settings and
    // copies every table into it; the old file is replaced only after a
    // successful rebuild and is never changed by a failed one.  The
    // operations without a target rebuild into DatabaseFileName + ".tmp".

    // Creates newFileName (30449 "Create database error: '%s'" when that
    // fails), opens this database exclusively and copies each table with
    // its indexes (20199 for a table that fails), then truncates the new
    // file.  With ignoreErrors (a repair) each table is opened in repair
    // mode first, errors of records and tables are logged and skipped, and
    // the result is true unless the user stopped it.  Without, true when
    // nothing was logged.  20303 when the new file's folder has less free
    // space than the database file's size.
    bool RebuildDatabaseFile(const std::string& newFileName, std::string& log, const TDIZRebuildSteps& steps,
                             int32_t maxConnections, int32_t pageCountInExtent, int32_t pageSize,
                             TDIZCryptoAlgorithm cryptoAlgorithm, const std::string& password, bool ignoreErrors);
    // The steps of an operation: its events when assigned, else (unless
    // silent) the wait dialog.
    TDIZRebuildSteps RebuildSteps(TDIZRebuildKind kind);
    // Into newDatabaseFileName with the component's settings; a failure
    // deletes the new file and raises (30456 "Operation %s failed: %s" for
    // a rebuild that logged or was stopped).  True whenever it returns.
    bool CompactDatabase(const std::string& newDatabaseFileName);
    // Compacts in place (through the temporary file).
    bool CompactDatabase();
    // Into newDatabaseFileName with the component's settings, errors of
    // records and tables logged and skipped; the new file is the caller's.
    bool RepairDatabase(const std::string& newDatabaseFileName, std::string& log);
    // Repairs in place; answers the log (records and tables that could not
    // be copied; "Unknown error" for a failed repair without a message).
    std::string RepairDatabase();
    // Rebuilds in place with new settings; on success Password and
    // CryptoAlgorithm take the new values.  20274 for newMaxConnections <= 0.
    bool ChangeDatabaseSettings(std::string& log, bool ignoreErrors, const std::string& newPassword,
                                TDIZCryptoAlgorithm newCryptoAlgorithm, int32_t newPageSize,
                                int32_t newPageCountInExtent, int32_t newMaxConnections);
    // Rebuilds in place with a new password (and algorithm); answers the
    // log, empty on success.
    std::string ChangePassword(const std::string& newPassword);
    std::string ChangePassword(const std::string& newPassword, TDIZCryptoAlgorithm newCryptoAlgorithm);
    // DatabaseFileName + ".tmp".
    std::string TemporaryFileName() const;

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
    // Open and close once without offering a repair.
    void OpenAndCloseOnce();
    // The rebuilt file in the place of DatabaseFileName; false when the old
    // file is in use or the move failed (the rebuilt file then keeps its
    // name).
    bool ReplaceByRebuiltFile(const std::string& rebuiltFileName);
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
