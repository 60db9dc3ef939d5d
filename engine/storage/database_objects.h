// Database objects: one per open database in the process, shared by every
// session connected to it.  The object holds the sessions, the table
// objects, the page manager and the database lock that serialises all
// cursor and table work on the database.
//
// TDIZDiskDatabaseData is the object of one database file: it opens the
// file through the disk page manager, keeps the file's system directory,
// sessions file, table list and table lock manager, connects sessions in
// single-user or multi-user mode, hands out object ids and commits or
// rolls back a session's changes.
//
// All objects live in the process-wide DatabaseDataList, created at engine
// start-up with the built-in "MEMORY" and "TEMP" databases.  Disk objects
// are identified by the file's device and inode, so two spellings of one
// file (relative path, symbolic link, "..") share one object and two files
// whose names differ only in case never do.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/engine_types.h"
#include "engine/storage/storage_support.h"

namespace rtl {
class LockedFile;
}

namespace engine {

class TDIZBaseSession;
class TDIZPageManager;
class TDIZDiskPageManager;
class TDIZSystemDirectory;
class TDIZActiveSessionsFile;
class TDIZTableListFile;
class TDIZDatabaseTableLockManager;
class TDIZTableData;
class TDIZTableDescriptions;

class TDIZDatabaseData {
public:
    explicit TDIZDatabaseData(std::string databaseName);
    // Frees the table objects and leaves DatabaseDataList.
    virtual ~TDIZDatabaseData();
    TDIZDatabaseData(const TDIZDatabaseData&) = delete;
    TDIZDatabaseData& operator=(const TDIZDatabaseData&) = delete;

    // The database lock, re-entrant.
    void Lock() { FCSect.lock(); }
    void Unlock() { FCSect.unlock(); }
    std::recursive_mutex& Mutex() { return FCSect; }

    // Appends the session and gives it its id.
    virtual void ConnectSession(TDIZBaseSession* session);
    virtual void DisconnectSession(TDIZBaseSession* session);
    // Frees the object when it has no sessions; answers whether it did
    // (the object must not be used afterwards).
    virtual bool FreeIfNoSessionsConnected();
    virtual void GetTablesList(std::vector<std::string>& list);
    virtual void CreateDatabase() {}
    virtual int32_t GetNewObjectId() = 0;
    virtual void Commit(int32_t sessionID, bool doFlushBuffers);
    virtual void Rollback(int32_t sessionID);
    virtual void FlushBuffers() {}

    // A change inside the session's transaction failed half done: its
    // commit refuses (20289) until the transaction is rolled back.
    void MarkTransactionFailed(int32_t sessionID);
    bool IsTransactionFailed(int32_t sessionID) const;

    // Case-insensitive.
    bool TableExists(const std::string& tableName);
    // The first table object of that name (case-insensitive), or null.
    TDIZTableData* FindTableData(const std::string& tableName);

    const std::string& DatabaseName() const { return FDatabaseName; }
    TDIZPageManager* PageManager() const { return FPageManager; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool MultiUser() const { return FMultiUser; }
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(std::string v) { FSessionName = std::move(v); }
    const std::vector<TDIZBaseSession*>& SessionList() const { return FSessionList; }
    int32_t SessionCount() const { return int32_t(FSessionList.size()); }
    const std::vector<TDIZTableData*>& TableDataList() const { return FTableDataList; }

    // Called by the table object's constructor and destructor.
    void AddTableData(TDIZTableData* tableData);
    void RemoveTableData(TDIZTableData* tableData);

protected:
    void CheckTransactionNotFailed(int32_t sessionID) const;
    // Called first by the destructors.
    void ReleaseSessions();
    std::vector<int32_t> FFailedTransactions;
    std::recursive_mutex FCSect;
    std::vector<TDIZBaseSession*> FSessionList;
    std::vector<TDIZTableData*> FTableDataList;  // owned
    std::string FDatabaseName;
    TDIZPageManager* FPageManager = nullptr;
    bool FReadOnly = false;
    int32_t FTryCount = 20;
    int32_t FDelayMS = 50;
    bool FMultiUser = false;
    std::string FSessionName;
};

class TDIZDiskDatabaseData : public TDIZDatabaseData {
public:
    explicit TDIZDiskDatabaseData(std::string databaseFileName, WaitServices* waits = nullptr);
    ~TDIZDiskDatabaseData() override;

    void ConnectSession(TDIZBaseSession* session) override;
    void DisconnectSession(TDIZBaseSession* session) override;
    void GetTablesList(std::vector<std::string>& list) override;
    // Writes a new database file and closes it again.  A failed creation
    // leaves no file behind.
    void CreateDatabase() override;
    int32_t GetNewObjectId() override;
    void Commit(int32_t sessionID, bool doFlushBuffers) override;
    void Rollback(int32_t sessionID) override;
    void FlushBuffers() override;

    void OpenDatabaseFile(TDIZBaseSession* session, bool exclusive, bool& repairNeeded);
    void CloseDatabaseFile();
    bool IsOpened() const { return FDiskPageManager != nullptr; }

    void TruncateDatabase();
    // Sessions of all processes connected to the file.  A single-user
    // object holds every slot of the sessions file; it counts its own
    // sessions (any other process on the file is read-only).
    int32_t GetDBFileConnectionsCount();
    // Before a repair, compaction or restore replaces the file: raises
    // 20296 unless this object's one session is the only connection to the
    // file.  The replacing code then closes the database and takes the
    // file with AcquireFileForReplace.
    void CheckFileReplaceAllowed();

    void LockTables();
    void UnlockTables();
    bool GetSuppressDBHeaderErrors() const;
    void SetSuppressDBHeaderErrors(bool value);

    void AddTableToList(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                        int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo);
    void FindTableInList(const std::string& tableName, int32_t& tableID, int32_t& metadataFilePageNo,
                         int32_t& mostUpdatedFilePageNo, int32_t& locksFilePageNo);
    void RemoveTableFromList(const std::string& tableName);
    void RenameTableInList(const std::string& tableName, const std::string& newTableName);

    TDIZPassword* Password() { return &FPassword; }
    bool Encrypted() const;
    int32_t MaxSessionCount() const { return FMaxSessionCount; }
    void SetMaxSessionCount(int32_t v) { FMaxSessionCount = v; }
    int32_t PageSize() const { return FPageSize; }
    void SetPageSize(int32_t v) { FPageSize = v; }
    int32_t PageCountInExtent() const { return FPageCountInExtent; }
    void SetPageCountInExtent(int32_t v) { FPageCountInExtent = v; }
    bool SingleUserConnected() const { return FSingleUserConnected; }

    TDIZDiskPageManager* DiskPageManager() const { return FDiskPageManager; }
    TDIZSystemDirectory* SystemDirectory() const { return FSystemDir.get(); }
    TDIZActiveSessionsFile* ActiveSessionsFile() const { return FActiveSessionsFile.get(); }
    TDIZTableListFile* TableListFile() const { return FTableListFile.get(); }
    TDIZDatabaseTableLockManager* TableLockManager() const { return FTableLockManager.get(); }
    // The tables' descriptions as last unpacked while the file is open.
    TDIZTableDescriptions& TableDescriptions() { return *FTableDescriptions; }

    // The file's identity: device and inode, known once the file exists.
    bool HasFileIdentity() const { return FHasIdentity; }
    bool IsSameFile(const std::string& fileName) const;
    void RefreshFileIdentity();

    // Tries and delay of the header-area waits of the page manager this
    // object creates (tests and test helpers shorten them).
    void SetHeaderLockWait(int32_t tries, uint32_t delayMs)
    {
        FHeaderLockTries = tries;
        FHeaderLockDelayMs = delayMs;
    }

private:
    std::unique_ptr<TDIZDiskPageManager> NewPageManager();
    void CheckTableList(int code) const;

    WaitServices* FWaits;
    std::unique_ptr<TDIZDiskPageManager> FOwnedPageManager;
    TDIZDiskPageManager* FDiskPageManager = nullptr;
    std::unique_ptr<TDIZSystemDirectory> FSystemDir;
    std::unique_ptr<TDIZActiveSessionsFile> FActiveSessionsFile;
    std::unique_ptr<TDIZTableListFile> FTableListFile;
    std::unique_ptr<TDIZTableDescriptions> FTableDescriptions;
    TDIZPassword FPassword;
    int32_t FMaxSessionCount = 0;
    int32_t FPageSize = 0;
    int32_t FPageCountInExtent = 0;
    std::unique_ptr<TDIZDatabaseTableLockManager> FTableLockManager;
    bool FSingleUserConnected = false;
    bool FHasIdentity = false;
    uint64_t FDevice = 0;
    uint64_t FInode = 0;
    int32_t FHeaderLockTries = 4500;
    uint32_t FHeaderLockDelayMs = 20;
};

// Opens the file of a database that is about to be replaced exclusively,
// so that no other process can open it while the replacement is written;
// raises 20296 when any handle of any process has it open.  The database
// objects of this process on that file must be closed first.
std::unique_ptr<rtl::LockedFile> AcquireFileForReplace(const std::string& databaseFileName);

// --- the process-wide list ---------------------------------------------------

class TDIZDatabaseDataList {
public:
    TDIZDatabaseDataList() = default;
    ~TDIZDatabaseDataList();  // frees every object still in the list
    TDIZDatabaseDataList(const TDIZDatabaseDataList&) = delete;
    TDIZDatabaseDataList& operator=(const TDIZDatabaseDataList&) = delete;

    std::recursive_mutex& Mutex() { return FLock; }
    void Add(TDIZDatabaseData* databaseData);
    void Remove(TDIZDatabaseData* databaseData);
    bool Contains(const TDIZDatabaseData* databaseData);
    // A copy, taken under the lock.
    std::vector<TDIZDatabaseData*> Items();
    int32_t Count();

private:
    std::recursive_mutex FLock;
    std::vector<TDIZDatabaseData*> FItems;
};

// Null before CreateDatabaseDataList and after FreeDatabaseDataList.
TDIZDatabaseDataList* DatabaseDataList();
// Creates the list with the "MEMORY" and "TEMP" objects, in that order.
void CreateDatabaseDataList();
void FreeDatabaseDataList();
// Registers the two steps above as the engine's DatabaseList module; its
// start-up also makes the storage engine's record field routines those of
// every cursor (RegisterRecordFieldRoutines).
void RegisterDatabaseListModule();

}  // namespace engine
