// Internal files that exist to provide lock bytes: the active-sessions file
// (one byte per session slot) and a table-locks file per table (one byte
// per lock type and session, one record-lock byte per session and a 6-byte
// slot per session naming the record it locks).  Both are page chains
// created through the cache (session -2) and afterwards read, written and
// locked directly in the file, never encrypted and never served from the
// cache.  Byte 0 of the first page is the file lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/storage_support.h"

namespace engine {

class TDIZDiskPageManager;

class TDIZInternalDBDirectAccessFile {
public:
    TDIZInternalDBDirectAccessFile(TDIZDiskPageManager* pageManager, uint16_t pageTypeID);

    void CreateFile(int32_t size);
    void OpenFile(int32_t startPageNo);
    void DeleteFile(int32_t startPageNo);
    int32_t GetSize();
    void ReadBuffer(void* buffer, int32_t count, int32_t position);
    void WriteBuffer(const void* buffer, int32_t count, int32_t position);
    bool LockFile();
    bool UnlockFile();
    bool IsFileLocked();
    bool LockByte(int32_t byteNo);
    bool UnlockByte(int32_t byteNo);
    bool IsByteLocked(int32_t byteNo);
    bool IsRegionLocked(int32_t byteNo, int32_t byteCount);

    int32_t StartPageNo() const { return FStartPageNo; }
    int32_t FileSize() const { return FFileSize; }
    bool IsOpen() const { return FStartPageNo != -1; }
    const std::vector<int32_t>& FilePages() const { return FFilePages; }

private:
    void CheckOpen(const char* operation) const;
    // Page (index into the chain) and page offset of content byte n.
    void Locate(int32_t byteNo, int32_t& chainIndex, uint16_t& pageOffset) const;
    void ReadHeader(int32_t pageNo, uint8_t* header40);
    void LoadPageList();

    TDIZDiskPageManager* LPageManager;
    int32_t FStartPageNo = -1;
    uint16_t FPageTypeID;
    int32_t FFileSize = 0;
    int32_t FStoredSize = 0;
    std::vector<int32_t> FFilePages;
};

class TDIZActiveSessionsFile {
public:
    explicit TDIZActiveSessionsFile(TDIZDiskPageManager* pageManager) : LPageManager(pageManager) {}

    int32_t CreateFile(int32_t maxSessionCount);
    void OpenFile(int32_t startPageNo);
    void CloseFile() { FHandle.reset(); }
    int32_t StartPageNo() const;
    int32_t MaxSessionCount() const { return FMaxSessionCount; }

    int32_t MultiUserConnect();
    void MultiUserDisconnect(int32_t sessionID);
    bool SingleUserConnect();
    void SingleUserDisconnect();
    int32_t GetDBFileConnectionsCount();

private:
    bool LockSessionsFile();

    TDIZDiskPageManager* LPageManager;
    std::unique_ptr<TDIZInternalDBDirectAccessFile> FHandle;
    int32_t FMaxSessionCount = 0;
};

// Marks of waits for a table lock that others of the table give way to
// (TDIZDatabaseTableLockManager::WaitForTableLock): a writer whom only
// readers keep out, a reader whom writers kept out for a while.
enum class TDIZWaitMark : uint8_t { WriterWaiting, ReaderStarving };

// What keeps a table lock from being granted: nothing, only other
// sessions' ltS locks (readers), or some other conflicting lock.
enum class TDIZTableLockProbe : uint8_t { Free, RefusedByReadersOnly, Refused };

class TDIZTableLocksFile {
public:
    explicit TDIZTableLocksFile(TDIZDiskPageManager* pageManager) : LPageManager(pageManager) {}

    int32_t CreateFile(int32_t maxSessionCount);
    void DeleteFile();
    void OpenFile(int32_t startPageNo);
    void CloseFile() { FHandle.reset(); }
    int32_t StartPageNo() const;
    int32_t MaxSessionCount() const { return FMaxSessionCount; }

    bool LockTable(int32_t sessionID, TDIZLockType lockType);
    bool UnlockTable(int32_t sessionID, TDIZLockType lockType);
    bool IsTableLockedByAnyOtherSession(int32_t sessionID, TDIZLockType lockType);
    bool IsTableLockAllowed(int32_t sessionID, TDIZLockType lockType, bool allowXIRWAfterSIRW);
    bool LockRecord(int32_t sessionID, const TDIZPageItemID& recordID);
    bool UnlockRecord(int32_t sessionID, const TDIZPageItemID& recordID);
    bool IsRecordLockedByAnyOtherSession(int32_t sessionID, const TDIZPageItemID& recordID);
    bool LockFile();
    bool UnlockFile();
    // Whether the file lock is taken (by any session of any process).
    bool IsFileLocked();
    // IsTableLockAllowed that also tells, when the lock is refused, whether
    // ltS locks of other sessions are all that keep it out: one reading of
    // the lock bytes answers both.
    TDIZTableLockProbe ProbeTableLock(int32_t sessionID, TDIZLockType lockType, bool allowXIRWAfterSIRW);

    // A session's wait mark is a byte beyond every page of the file (one
    // per table, kind and session), locked while the mark stands; nothing
    // is stored, and a process that ends drops its marks with its handle.
    bool SetWaitMark(int32_t sessionID, TDIZWaitMark mark);
    bool ClearWaitMark(int32_t sessionID, TDIZWaitMark mark);
    // Whether a session of another handle (process) marks the table so.
    bool IsWaitMarkedElsewhere(TDIZWaitMark mark);

    TDIZDiskPageManager* PageManager() const { return LPageManager; }

private:
    TDIZInternalDBDirectAccessFile& Handle(int code) const;
    void CheckSession(int32_t sessionID) const;
    // What other sessions hold that keeps lockType out; stops at the first
    // conflict found unless tellReaders, which reads on past held ltS
    // locks to tell readers alone from any other conflict.
    TDIZTableLockProbe FindConflictingLock(int32_t sessionID, TDIZLockType lockType, bool allowXIRWAfterSIRW,
                                           bool tellReaders);
    int64_t WaitMarkNo(TDIZWaitMark mark, int32_t sessionID) const;

    TDIZDiskPageManager* LPageManager;
    std::unique_ptr<TDIZInternalDBDirectAccessFile> FHandle;
    int32_t FMaxSessionCount = 0;
};

// The compatibility of lock types: whether `requested` may be granted while
// another session holds `held`.
bool IsLockCompatible(TDIZLockType held, TDIZLockType requested);
// a is at least as strong as b: everything compatible with a is with b.
bool IsLockAtLeastAsStrong(TDIZLockType a, TDIZLockType b);

}  // namespace engine
