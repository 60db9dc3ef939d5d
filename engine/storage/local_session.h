// The storage engine's session: connects a database component to the
// shared database object of its file (or to one of the built-in databases
// "MEMORY" and "TEMP") and turns transactions into calls on that object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/engine_types.h"
#include "engine/base/session.h"
#include "engine/storage/storage_support.h"

namespace engine {

class TDIZDatabaseData;
class TDIZDiskDatabaseData;
class TDIZLocalCursor;

class TDIZLocalSession : public TDIZBaseSession {
public:
    TDIZLocalSession() = default;
    // Disconnects; errors of the disconnect are swallowed here.  Cursors
    // still alive are left without a session.
    ~TDIZLocalSession() override;

    bool Connected() const override { return FDatabaseData != nullptr; }
    // Connect: joins or creates the database object and connects to it.
    // A failed connect leaves the session unconnected and the list as it
    // was.  Disconnect: closes the tables of the session's open cursors
    // (they stay closed and can be opened again after a new connect), then
    // leaves the object, discarding an open transaction; the last session
    // of a disk database closes and frees it.
    void SetConnected(bool value) override;
    bool SuppressDBHeaderErrors() const override;
    void SetSuppressDBHeaderErrors(bool value) override;
    // Writes a new database file; the session stays unconnected.
    void CreateDatabase() override;
    void DeleteDatabase() override {}
    void RenameDatabase(const std::string& newDatabaseFileName) override { (void)newDatabaseFileName; }
    // The tables of the session's database; empty when neither this nor
    // another session of the process has it open.
    void GetTablesList(rtl::TStrings& list) override;
    bool TableExists(const std::string& tableName) override;

    void StartTransaction() override { FInTransaction = true; }
    void Commit(bool doFlushBuffers) override;
    void Rollback() override;
    void FlushBuffers() override;

    void TruncateDatabase();
    int32_t GetDBFileConnectionsCount();

    TDIZDatabaseData* DatabaseData() const { return FDatabaseData; }
    TDIZPassword* Password() { return &FPassword; }
    int32_t PageSize() const { return FPageSize; }
    void SetPageSize(int32_t v) { FPageSize = v; }
    int32_t PageCountInExtent() const { return FPageCountInExtent; }
    void SetPageCountInExtent(int32_t v) { FPageCountInExtent = v; }

    // Waits of the database objects this session creates: the clock and
    // sleeper (none: the runtime's) and the header-area tries and delay.
    void SetWaits(WaitServices* waits) { FWaits = waits; }
    void SetHeaderLockWait(int32_t tries, uint32_t delayMs)
    {
        FHeaderLockTries = tries;
        FHeaderLockDelayMs = delayMs;
    }

    // The cursors made on this session (each adds itself when it is made
    // and leaves when it goes).
    void AddCursor(TDIZLocalCursor* cursor);
    void RemoveCursor(TDIZLocalCursor* cursor);
    const std::vector<TDIZLocalCursor*>& Cursors() const { return FCursors; }
    // The database object goes while the session is still connected: the
    // cursors' tables are closed (errors swallowed) and the session is left
    // unconnected, without touching the object's session list.
    void ForgetDatabase();

    // Whether the session would use this database object.
    bool IsSameDatabase(TDIZDatabaseData* databaseData) const;
    // Under the list lock, in list order; null when none.
    TDIZDatabaseData* FindDatabaseData() const;

private:
    TDIZDiskDatabaseData* CreateDatabaseData();
    TDIZDatabaseData* FindOrCreateDatabaseData();
    void Connect();
    void Disconnect();
    void CheckConnected() const;
    void CloseCursors();

    TDIZDatabaseData* FDatabaseData = nullptr;
    TDIZPassword FPassword;
    int32_t FPageSize = 4096;
    int32_t FPageCountInExtent = 8;
    WaitServices* FWaits = nullptr;
    int32_t FHeaderLockTries = 4500;
    uint32_t FHeaderLockDelayMs = 20;
    std::vector<TDIZLocalCursor*> FCursors;  // not owned
};

}  // namespace engine
