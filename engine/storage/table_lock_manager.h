// Table and record locks of one database in one process.  Every lock a
// session takes is recorded twice: in memory, in a per-session list that
// counts repeated requests and knows whether the lock is backed by a byte
// of the table's locks file (a physical lock), and in that file, where
// other processes see it.  A stronger lock a session holds on a table
// stands in for a weaker one; when the stronger one goes, its weaker
// companions get their bytes first.  Waits are bounded and run through the
// page manager's injectable clock and sleeper; the manager's lock is left
// during every sleep.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/storage/session_files.h"

namespace engine {

struct TDIZTableLockEntry {
    TDIZLockType LockType;
    int32_t Table;  // first page of the table's locks file
    int32_t Count;
    bool HasPhysicalLock;
    bool IsXIRWAfterSIRWAllowed;
    // For ltU: the record, so that a record lock handed over to the file
    // later also fills the session's record slot.
    TDIZPageItemID RecordID;
};

class TDIZTableLockList {
public:
    // Raises 20201 when entries remain.
    void CheckEmpty() const;
    void AddLock(TDIZLockType lockType, int32_t table, bool hasPhysicalLock, bool isXIRWAfterSIRWAllowed,
                 const TDIZPageItemID& recordID = {});
    void RemoveLock(TDIZLockType lockType, int32_t table, bool& hasPhysicalLock, bool ignoreCount,
                    TDIZPageItemID* recordID = nullptr);
    bool LockExists(TDIZLockType lockType, int32_t table) const;
    bool LockExists(TDIZLockType lockType, int32_t table, bool isXIRWAfterSIRWAllowed) const;
    bool StrongerLockExists(TDIZLockType lockType, int32_t table) const;
    bool HoldsAnyLock(int32_t table) const;
    void SetPhysicalLock(size_t itemNo) { FLockList[itemNo].HasPhysicalLock = true; }
    bool IsWeakerNonPhysicalLock(size_t itemNo, TDIZLockType lockType) const;
    const std::vector<TDIZTableLockEntry>& Items() const { return FLockList; }
    const TDIZTableLockEntry* Find(TDIZLockType lockType, int32_t table) const;

private:
    std::vector<TDIZTableLockEntry> FLockList;
};

class TDIZDatabaseTableLockManager {
public:
    TDIZDatabaseTableLockManager(int32_t maxSessionCount, TDIZDiskPageManager* pageManager);
    // Raises 20201 when a session still holds locks.
    void CheckNoLocks() const;

    bool LockTable(int32_t sessionID, TDIZLockType lockType, TDIZTableLocksFile& tableLocksFile, int32_t tryCount,
                   int32_t delayMs, bool noThreadLock, bool allowXIRWAfterSIRW);
    // The wait of a change or a read for its table lock: up to budgetMs of
    // the clock, polling quickly at first, then with pauses that double up
    // to longestPauseMs.  Readers and writers of other processes take
    // turns by marks beside the lock bytes: a writer whom only readers keep
    // out marks itself waiting, and a reader's new hold stands back while
    // such a writer is marked and the table is free for it; a reader kept
    // out by writers for a while marks itself starving, and writers stand
    // back for it.  Marks stand for the first part of a wait only (a longer
    // one meets a long holder, which standing back would not move), and
    // each wait stands back at most a bounded time, so neither side can
    // keep the other out.  callerLock (a lock of the
    // caller's that others of the process may need to release what the
    // wait is for) is let go during every pause, like the manager's own
    // unless noThreadLock.
    bool WaitForTableLock(int32_t sessionID, TDIZLockType lockType, TDIZTableLocksFile& tableLocksFile,
                          uint64_t budgetMs, uint32_t longestPauseMs, bool allowXIRWAfterSIRW,
                          std::recursive_mutex* callerLock = nullptr, bool noThreadLock = false);
    bool UnlockTable(int32_t sessionID, TDIZLockType lockType, TDIZTableLocksFile& tableLocksFile, bool ignoreIfNoLock,
                     bool ignoreCount);
    bool LockRecord(int32_t sessionID, TDIZTableLocksFile& tableLocksFile, const TDIZPageItemID& recordID,
                    int32_t tryCount, int32_t delayMs);
    bool UnlockRecord(int32_t sessionID, TDIZTableLocksFile& tableLocksFile, const TDIZPageItemID& recordID);
    bool AddRWLocksBeforeCommit(int32_t sessionID);
    bool ClearTransactionLocks(int32_t sessionID);

    const TDIZTableLockList& Locks(int32_t sessionID) const { return List(sessionID); }
    int32_t MaxSessionCount() const { return FMaxSessionCount; }

    // Tries and delay of the waits for a table-locks file's file lock when
    // a lock is released (4,500 x 20 ms); a release not done by then goes
    // on trying (see ReleasePause).
    void SetReleaseWait(int32_t tries, uint32_t delayMs)
    {
        FReleaseTries = tries;
        FReleaseDelayMs = delayMs;
    }

private:
    TDIZTableLockList& List(int32_t sessionID);
    const TDIZTableLockList& List(int32_t sessionID) const;
    void Sleep(uint32_t ms, bool leaveLock);
    void Pause(uint32_t us, bool leaveLock, std::recursive_mutex* callerLock);
    uint32_t ReleasePause(int32_t attempt) const;
    void FileLockPause(int32_t attempt);
    uint32_t WaitPauseUs(bool quick, uint32_t slowPauses, uint32_t longestPauseMs);
    // A lock the session holds already, or a stronger one, is counted
    // without a byte: the answer then (ltSIRW is had once only); nothing
    // when the lock must be taken.
    static std::optional<bool> CountHeldLock(TDIZTableLockList& list, TDIZLockType lockType, int32_t table,
                                             bool allowXIRWAfterSIRW);
    // One attempt: the file lock, the check of the others' bytes and the
    // session's byte (ltX keeps the file lock instead).
    bool TryTableLock(int32_t sessionID, TDIZLockType lockType, TDIZTableLocksFile& file, bool allowXIRWAfterSIRW);
    // A reader's attempt that sets its ltS byte first and then checks the
    // others' bytes and the file lock, without taking the file lock.
    bool TrySharedLockWithoutFileLock(int32_t sessionID, TDIZTableLocksFile& file, bool allowXIRWAfterSIRW);
    // Gives the weaker non-physical entries of the session on the table
    // their bytes before `lockType`'s physical lock goes.
    bool GivePhysicalLocks(int32_t sessionID, TDIZLockType lockType, TDIZTableLocksFile& file);

    std::vector<TDIZTableLockList> FSessionLockList;
    int32_t FMaxSessionCount;
    mutable std::recursive_mutex FCSect;
    TDIZDiskPageManager* LPageManager;
    int32_t FReleaseTries = 4500;
    uint32_t FReleaseDelayMs = 20;
};

}  // namespace engine
