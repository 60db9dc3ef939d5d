#include "engine/storage/table_lock_manager.h"

#include <algorithm>
#include <optional>

#include "engine/base/error_codes.h"
#include "engine/storage/disk_page_manager.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

using enum TDIZLockType;

namespace {

constexpr int32_t kUpgradeTries = 900;
constexpr int32_t kUpgradeDelayMs = 100;

// The waits of WaitForTableLock.  Quick polls (100 to 300 microseconds)
// for the first 20 ms and while the wait is marked; a reader kept out by writers for 20 ms (a read batch's longest
// hold) marks itself starving; a wait's marks stand for 200 ms from its
// first at most, and marks of others are given way to for at most 40 ms of
// a wait.
constexpr uint64_t kQuickPhaseMs = 20;
constexpr uint32_t kQuickPauseUs = 100;
constexpr uint64_t kReaderPatienceMs = 20;
constexpr uint64_t kMarkLifeMs = 200;
constexpr uint64_t kGiveWayMs = 40;
// Quick pauses of a release before its configured schedule.
constexpr int32_t kQuickFileLockTries = 20;

// Holds the manager's lock for one public call unless the caller holds it.
class Section {
public:
    Section(std::recursive_mutex& m, bool take) : FMutex(m), FHeld(take)
    {
        if (FHeld)
            FMutex.lock();
    }
    ~Section()
    {
        if (FHeld)
            FMutex.unlock();
    }
    bool Held() const { return FHeld; }

private:
    std::recursive_mutex& FMutex;
    bool FHeld;
};

}  // namespace

// --- TDIZTableLockList -----------------------------------------------------------

void TDIZTableLockList::CheckEmpty() const
{
    if (!FLockList.empty())
        RaiseDIZ(ec::CheckEmptySomeTableLocks, "Some table locks still exist");
}

const TDIZTableLockEntry* TDIZTableLockList::Find(TDIZLockType lockType, int32_t table) const
{
    for (const auto& e : FLockList)
        if (e.LockType == lockType && e.Table == table)
            return &e;
    return nullptr;
}

void TDIZTableLockList::AddLock(TDIZLockType lockType, int32_t table, bool hasPhysicalLock, bool isXIRWAfterSIRWAllowed,
                                const TDIZPageItemID& recordID)
{
    for (auto& e : FLockList) {
        if (e.LockType == lockType && e.Table == table) {
            ++e.Count;
            return;
        }
    }
    FLockList.push_back({lockType, table, 1, hasPhysicalLock, isXIRWAfterSIRWAllowed, recordID});
}

void TDIZTableLockList::RemoveLock(TDIZLockType lockType, int32_t table, bool& hasPhysicalLock, bool ignoreCount,
                                   TDIZPageItemID* recordID)
{
    for (size_t i = 0; i < FLockList.size(); ++i) {
        auto& e = FLockList[i];
        if (e.LockType != lockType || e.Table != table)
            continue;
        --e.Count;
        if (recordID)
            *recordID = e.RecordID;
        if (e.Count <= 0 || ignoreCount) {
            hasPhysicalLock = e.HasPhysicalLock;
            FLockList.erase(FLockList.begin() + long(i));
        } else {
            hasPhysicalLock = false;
        }
        return;
    }
    RaiseDIZ(ec::RemoveLockCannotRemoveTable, "Cannot remove table lock. Lock not found");
}

bool TDIZTableLockList::LockExists(TDIZLockType lockType, int32_t table) const
{
    return Find(lockType, table) != nullptr;
}

bool TDIZTableLockList::LockExists(TDIZLockType lockType, int32_t table, bool isXIRWAfterSIRWAllowed) const
{
    const auto* e = Find(lockType, table);
    return e && e->IsXIRWAfterSIRWAllowed == isXIRWAfterSIRWAllowed;
}

bool TDIZTableLockList::HoldsAnyLock(int32_t table) const
{
    for (const auto& e : FLockList)
        if (e.Table == table)
            return true;
    return false;
}

bool TDIZTableLockList::StrongerLockExists(TDIZLockType lockType, int32_t table) const
{
    for (const auto& e : FLockList)
        if (e.Table == table && e.LockType != lockType && IsLockAtLeastAsStrong(e.LockType, lockType))
            return true;
    return false;
}

bool TDIZTableLockList::IsWeakerNonPhysicalLock(size_t itemNo, TDIZLockType lockType) const
{
    const auto& e = FLockList[itemNo];
    return !e.HasPhysicalLock && IsLockAtLeastAsStrong(lockType, e.LockType);
}

// --- TDIZDatabaseTableLockManager ------------------------------------------------

TDIZDatabaseTableLockManager::TDIZDatabaseTableLockManager(int32_t maxSessionCount, TDIZDiskPageManager* pageManager)
    : FSessionLockList(size_t(std::max(maxSessionCount, 0))), FMaxSessionCount(maxSessionCount),
      LPageManager(pageManager)
{
}

void TDIZDatabaseTableLockManager::CheckNoLocks() const
{
    std::lock_guard<std::recursive_mutex> g(FCSect);
    for (const auto& l : FSessionLockList)
        l.CheckEmpty();
}

TDIZTableLockList& TDIZDatabaseTableLockManager::List(int32_t sessionID)
{
    if (sessionID < 0 || sessionID >= FMaxSessionCount)
        RaiseDIZ(ec::CheckSessionCannotSetTable,
                 "Cannot set table lock. Try to repair database or to increase number of allowed connections");
    return FSessionLockList[size_t(sessionID)];
}

const TDIZTableLockList& TDIZDatabaseTableLockManager::List(int32_t sessionID) const
{
    return const_cast<TDIZDatabaseTableLockManager*>(this)->List(sessionID);
}

// A release is never given up: the file lock it waits for is held by other
// sessions only for the moment of a check, while a lock kept would refuse
// every other writer of the table until this session ends (nothing asks to
// release it again).  After the usual tries it goes on trying, each pause at
// least a millisecond, so that a quick clock cannot spin it out at once.
uint32_t TDIZDatabaseTableLockManager::ReleasePause(int32_t attempt) const
{
    return attempt < FReleaseTries ? FReleaseDelayMs : std::max<uint32_t>(FReleaseDelayMs, 1);
}

void TDIZDatabaseTableLockManager::Sleep(uint32_t ms, bool leaveLock)
{
    if (leaveLock)
        FCSect.unlock();
    LPageManager->Waits()->SleepMs(ms);
    if (leaveLock)
        FCSect.lock();
}

// The file lock of a table-locks file is held for one check and change of
// its bytes: a release that finds it taken tries again at once (after a
// few quick pauses) before the configured schedule of ReleasePause.
void TDIZDatabaseTableLockManager::FileLockPause(int32_t attempt)
{
    if (attempt < kQuickFileLockTries)
        Pause(WaitPauseUs(true, 0, 0), true, nullptr);
    else
        Sleep(ReleasePause(attempt - kQuickFileLockTries), true);
}

// The pauses of WaitForTableLock: quick polls while the wait is young (the
// locks it waits for are mostly a post's or a read batch's), then pauses
// that double up to the caller's delay, each drawn from its upper half.
uint32_t TDIZDatabaseTableLockManager::WaitPauseUs(bool quick, uint32_t slowPauses, uint32_t longestPauseMs)
{
    WaitServices* waits = LPageManager->Waits();
    if (quick)
        return kQuickPauseUs + waits->RandomBelow(2 * kQuickPauseUs);
    const uint32_t stepMs = std::min<uint32_t>(longestPauseMs, uint32_t(1) << std::min<uint32_t>(slowPauses, 16));
    const uint32_t half = stepMs / 2;
    return std::max<uint32_t>(1, half + waits->RandomBelow(stepMs - half)) * 1000;
}

void TDIZDatabaseTableLockManager::Pause(uint32_t us, bool leaveLock, std::recursive_mutex* callerLock)
{
    if (leaveLock)
        FCSect.unlock();
    if (callerLock)
        callerLock->unlock();
    LPageManager->Waits()->SleepUs(us);
    if (callerLock)
        callerLock->lock();
    if (leaveLock)
        FCSect.lock();
}

bool TDIZDatabaseTableLockManager::LockTable(int32_t sessionID, TDIZLockType lockType, TDIZTableLocksFile& file,
                                             int32_t tryCount, int32_t delayMs, bool noThreadLock,
                                             bool allowXIRWAfterSIRW)
{
    if (LPageManager->Exclusive())
        return true;
    Section section(FCSect, !noThreadLock);
    if (std::optional<bool> counted = CountHeldLock(List(sessionID), lockType, file.StartPageNo(), allowXIRWAfterSIRW))
        return *counted;
    const uint32_t half = uint32_t(std::max(delayMs, 0)) / 2;
    for (int32_t attempt = 0; attempt < tryCount; ++attempt) {
        const bool quickShared = attempt == 0 && lockType == ltS;
        if (quickShared ? TrySharedLockWithoutFileLock(sessionID, file, allowXIRWAfterSIRW)
                        : TryTableLock(sessionID, lockType, file, allowXIRWAfterSIRW))
            return true;
        Sleep(half + LPageManager->Waits()->RandomBelow(half), section.Held());
    }
    return false;
}

std::optional<bool> TDIZDatabaseTableLockManager::CountHeldLock(TDIZTableLockList& list, TDIZLockType lockType,
                                                                int32_t table, bool allowXIRWAfterSIRW)
{
    if (list.LockExists(lockType, table)) {
        if (lockType == ltSIRW)
            return false;
        list.AddLock(lockType, table, false, allowXIRWAfterSIRW);
        return true;
    }
    if (list.StrongerLockExists(lockType, table)) {
        list.AddLock(lockType, table, false, allowXIRWAfterSIRW);
        return true;
    }
    return std::nullopt;
}

// Every lock that keeps ltS out is granted under the table's file lock
// after a look at the readers' bytes, and its byte is set before the file
// lock goes (ltX keeps the file lock itself).  So a reader whose byte
// stands before it finds the file lock free has no such grant to fear
// from then on: it is seen by every later check of the bytes.  Whatever
// was granted before shows by now as a held byte, or as the file lock
// still taken; either sends the reader the usual way.
bool TDIZDatabaseTableLockManager::TrySharedLockWithoutFileLock(int32_t sessionID, TDIZTableLocksFile& file,
                                                                bool allowXIRWAfterSIRW)
{
    if (!file.LockTable(sessionID, ltS))
        return false;
    bool granted = false;
    try {
        granted = !file.IsFileLocked() && file.IsTableLockAllowed(sessionID, ltS, allowXIRWAfterSIRW);
    } catch (...) {  // not a guard: UnlockTable may raise
        file.UnlockTable(sessionID, ltS);
        throw;
    }
    if (!granted) {
        if (!file.UnlockTable(sessionID, ltS))
            RaiseDIZ(ec::UnlockTableCannotUnlockTable, "Cannot unlock table");
        return false;
    }
    List(sessionID).AddLock(ltS, file.StartPageNo(), true, allowXIRWAfterSIRW);
    return true;
}

bool TDIZDatabaseTableLockManager::TryTableLock(int32_t sessionID, TDIZLockType lockType, TDIZTableLocksFile& file,
                                                bool allowXIRWAfterSIRW)
{
    if (!file.LockFile())
        return false;
    bool granted = false;
    bool keepFileLock = false;
    try {
        if (file.IsTableLockAllowed(sessionID, lockType, allowXIRWAfterSIRW)) {
            if (lockType == ltX) {
                keepFileLock = true;
            } else if (!file.LockTable(sessionID, lockType)) {
                RaiseDIZ(ec::LockTableCannotSetTable, "Cannot set table lock");
            }
            granted = true;
        }
    } catch (...) {  // not a guard: UnlockFile may raise
        file.UnlockFile();
        throw;
    }
    if (!keepFileLock)
        file.UnlockFile();
    if (granted)
        List(sessionID).AddLock(lockType, file.StartPageNo(), true, allowXIRWAfterSIRW);
    return granted;
}

namespace {

// A session's wait mark on a table, dropped when the wait ends however it
// ends.
class WaitMark {
public:
    WaitMark(TDIZTableLocksFile& file, int32_t sessionID, TDIZWaitMark mark)
        : LFile(file), FSessionID(sessionID), FMark(mark)
    {
    }
    ~WaitMark()
    {
        try {
            Clear();
        } catch (...) {  // swallowed: the byte goes with the handle at the latest; it only makes others give way
        }
    }
    WaitMark(const WaitMark&) = delete;
    WaitMark& operator=(const WaitMark&) = delete;

    void Set(bool wanted)
    {
        if (wanted && !FSet)
            FSet = LFile.SetWaitMark(FSessionID, FMark);
        else if (!wanted)
            Clear();
    }
    bool IsSet() const { return FSet; }
    void Clear()
    {
        if (FSet)
            FSet = !LFile.ClearWaitMark(FSessionID, FMark);
    }

private:
    TDIZTableLocksFile& LFile;
    int32_t FSessionID;
    TDIZWaitMark FMark;
    bool FSet = false;
};

}  // namespace

bool TDIZDatabaseTableLockManager::WaitForTableLock(int32_t sessionID, TDIZLockType lockType, TDIZTableLocksFile& file,
                                                    uint64_t budgetMs, uint32_t longestPauseMs, bool allowXIRWAfterSIRW,
                                                    std::recursive_mutex* callerLock, bool noThreadLock)
{
    if (LPageManager->Exclusive())
        return true;
    Section section(FCSect, !noThreadLock);
    TDIZTableLockList& list = List(sessionID);
    const int32_t table = file.StartPageNo();
    if (std::optional<bool> counted = CountHeldLock(list, lockType, table, allowXIRWAfterSIRW))
        return *counted;
    // Readers take ltS; a writer here wants a lock ltS keeps out.
    const bool reader = lockType == ltS;
    const bool writer = !IsLockCompatible(ltS, lockType);
    // A reader's new hold (nothing of the table held yet) first lets a
    // writer in that only readers keep out: it stands back while such a
    // writer is marked and the table is still free for it, so the writer
    // gets in within the batch the readers are reading.
    bool standBack = reader && !list.HoldsAnyLock(table);
    WaitServices* waits = LPageManager->Waits();
    const uint64_t start = waits->NowMs();
    WaitMark writerMark(file, sessionID, TDIZWaitMark::WriterWaiting);
    WaitMark readerMark(file, sessionID, TDIZWaitMark::ReaderStarving);
    constexpr uint64_t kNotMarked = UINT64_MAX;
    uint64_t markedSince = kNotMarked;
    bool firstLook = true;
    for (uint32_t slowPauses = 0;; firstLook = false) {
        const uint64_t waited = waits->NowMs() - start;
        // Standing back ends with the budget too: the last look attempts.
        const bool givingWay = waited < kGiveWayMs && waited < budgetMs;
        bool attempt = true;
        if (standBack) {
            standBack = givingWay && file.IsWaitMarkedElsewhere(TDIZWaitMark::WriterWaiting) &&
                        file.IsTableLockAllowed(sessionID, ltS, allowXIRWAfterSIRW);
            attempt = !standBack;
        } else if (writer && givingWay) {
            // A reader that writers kept out past its patience goes first.
            attempt = !file.IsWaitMarkedElsewhere(TDIZWaitMark::ReaderStarving);
        }
        // The probe first: a wait that polls takes the file lock only when
        // the lock looks free, so it does not get in the way of the
        // holders' own changes of the bytes. Its answer also stands for
        // this poll's writer mark.
        TDIZTableLockProbe probe = TDIZTableLockProbe::Refused;
        if (attempt && reader && firstLook) {
            // A reader's first look mostly finds the table free: it sets
            // its byte and checks, with no probe and no file lock.
            if (TrySharedLockWithoutFileLock(sessionID, file, allowXIRWAfterSIRW))
                return true;
        } else if (attempt) {
            probe = file.ProbeTableLock(sessionID, lockType, allowXIRWAfterSIRW);
            if (probe == TDIZTableLockProbe::Free && TryTableLock(sessionID, lockType, file, allowXIRWAfterSIRW))
                return true;
        }
        if (waited >= budgetMs)
            return false;
        // A wait still kept out when its first mark has stood for a mark's
        // life meets a long holder (a statement's read, a transaction):
        // others standing back would not get it in, so the mark goes.
        if (markedSince == kNotMarked && (writerMark.IsSet() || readerMark.IsSet()))
            markedSince = waited;
        const bool markable = markedSince == kNotMarked || waited - markedSince < kMarkLifeMs;
        if (attempt) {
            if (writer)
                writerMark.Set(markable && probe == TDIZTableLockProbe::RefusedByReadersOnly);
            else if (reader)
                readerMark.Set(markable && waited >= kReaderPatienceMs);
        }
        // Others stand back for a marked wait: it keeps looking quickly
        // (for a mark's life at most); a wait that stands back looks as
        // often as the one it lets go first.
        const bool marked = writerMark.IsSet() || readerMark.IsSet();
        const bool quick = waited < kQuickPhaseMs || !attempt || marked || longestPauseMs == 0;
        // The last pause ends with the budget.
        const uint64_t leftUs = (budgetMs - waited) * 1000;
        const uint32_t us = WaitPauseUs(quick, slowPauses, longestPauseMs);
        Pause(uint32_t(std::min<uint64_t>(us, leftUs)), section.Held(), callerLock);
        slowPauses += quick ? 0 : 1;
    }
}

bool TDIZDatabaseTableLockManager::GivePhysicalLocks(int32_t sessionID, TDIZLockType lockType, TDIZTableLocksFile& file)
{
    TDIZTableLockList& list = List(sessionID);
    const int32_t table = file.StartPageNo();
    bool any = false;
    for (size_t i = 0; i < list.Items().size(); ++i)
        if (list.Items()[i].Table == table && list.IsWeakerNonPhysicalLock(i, lockType))
            any = true;
    if (!any)
        return true;
    const bool needFileLock = lockType != ltX;
    if (needFileLock) {
        bool locked = false;
        for (int32_t attempt = 0; !locked; ++attempt) {
            locked = file.LockFile();
            if (!locked)
                FileLockPause(attempt);
        }
    }
    try {
        for (size_t i = 0; i < list.Items().size(); ++i) {
            const TDIZTableLockEntry& e = list.Items()[i];
            if (e.Table != table || !list.IsWeakerNonPhysicalLock(i, lockType))
                continue;
            // A record lock handed over gets its record slot filled too, so
            // other processes see which record it protects.
            bool ok = e.LockType == ltU   ? file.LockRecord(sessionID, e.RecordID)
                      : e.LockType == ltX ? false
                                          : file.LockTable(sessionID, e.LockType);
            if (ok)
                list.SetPhysicalLock(i);
        }
    } catch (...) {  // not a guard: UnlockFile may raise
        if (needFileLock)
            file.UnlockFile();
        throw;
    }
    if (needFileLock)
        file.UnlockFile();
    return true;
}

bool TDIZDatabaseTableLockManager::UnlockTable(int32_t sessionID, TDIZLockType lockType, TDIZTableLocksFile& file,
                                               bool ignoreIfNoLock, bool ignoreCount)
{
    if (LPageManager->Exclusive())
        return true;
    Section section(FCSect, true);
    TDIZTableLockList& list = List(sessionID);
    const int32_t table = file.StartPageNo();
    const TDIZTableLockEntry* existing = list.Find(lockType, table);
    if (!existing && ignoreIfNoLock)
        return true;
    const bool allowed = existing ? existing->IsXIRWAfterSIRWAllowed : false;
    bool hasPhysical = false;
    list.RemoveLock(lockType, table, hasPhysical, ignoreCount);
    if (list.LockExists(lockType, table) || !hasPhysical)
        return true;
    bool released = false;
    if (GivePhysicalLocks(sessionID, lockType, file)) {
        for (int32_t attempt = 0; !released; ++attempt) {
            if (lockType == ltX) {
                // The file lock is this session's own: a refusal is no busy
                // lock that passes, so the tries stay bounded.
                released = file.UnlockFile();
                if (!released && attempt + 1 >= FReleaseTries)
                    break;
            } else {
                // A byte that goes only lets others in: no check of the
                // bytes needs it to stay, so it goes without the file lock.
                if (!file.UnlockTable(sessionID, lockType))
                    RaiseDIZ(ec::UnlockTableCannotUnlockTable, "Cannot unlock table");
                released = true;
            }
            if (!released)
                FileLockPause(attempt);
        }
    }
    if (!released)
        list.AddLock(lockType, table, true, allowed);
    return released;
}

bool TDIZDatabaseTableLockManager::LockRecord(int32_t sessionID, TDIZTableLocksFile& file,
                                              const TDIZPageItemID& recordID, int32_t tryCount, int32_t delayMs)
{
    if (LPageManager->Exclusive())
        return true;
    Section section(FCSect, true);
    WaitServices* waits = LPageManager->Waits();
    const uint64_t start = waits->NowMs();
    const uint64_t budget = uint64_t(std::max(tryCount, 0)) * uint64_t(std::max(delayMs, 0));
    TDIZTableLockList& list = List(sessionID);
    const int32_t table = file.StartPageNo();
    if (list.LockExists(ltU, table))
        return false;
    const TDIZTableLockEntry* xirw = list.Find(ltXIRW, table);
    if (list.LockExists(ltX, table) || (xirw && !xirw->IsXIRWAfterSIRWAllowed)) {
        list.AddLock(ltU, table, false, false, recordID);
        return true;
    }
    for (int32_t attempt = 0; attempt < tryCount; ++attempt) {
        bool granted = false;
        if (file.LockFile()) {
            try {
                if (!file.IsRecordLockedByAnyOtherSession(sessionID, recordID)) {
                    if (!file.LockRecord(sessionID, recordID))
                        RaiseDIZ(ec::LockRecordCannotLockRecord, "Cannot lock record");
                    granted = true;
                }
            } catch (...) {  // not a guard: UnlockFile may raise
                file.UnlockFile();
                throw;
            }
            file.UnlockFile();
        }
        if (granted) {
            list.AddLock(ltU, table, true, false, recordID);
            return true;
        }
        Sleep(uint32_t(std::max(delayMs, 0)), true);
        // Elapsed time without wrap problems: the clock is 64-bit.
        if (waits->NowMs() - start >= budget)
            break;
    }
    return false;
}

bool TDIZDatabaseTableLockManager::UnlockRecord(int32_t sessionID, TDIZTableLocksFile& file,
                                                const TDIZPageItemID& recordID)
{
    if (LPageManager->Exclusive())
        return true;
    Section section(FCSect, true);
    TDIZTableLockList& list = List(sessionID);
    const int32_t table = file.StartPageNo();
    if (!list.LockExists(ltU, table))
        return false;
    bool hasPhysical = false;
    TDIZPageItemID held;
    list.RemoveLock(ltU, table, hasPhysical, false, &held);
    if (!hasPhysical || list.LockExists(ltU, table))
        return true;
    // A table lock recorded without a byte because the record lock stood in
    // for it (ltIS beside ltU) gets its byte before the record lock goes.
    bool released = false;
    if (GivePhysicalLocks(sessionID, ltU, file)) {
        for (int32_t attempt = 0; !released; ++attempt) {
            if (file.LockFile()) {
                bool cleared = file.UnlockRecord(sessionID, recordID);
                file.UnlockFile();
                if (!cleared)
                    RaiseDIZ(ec::UnlockRecordCannotUnlockRecord, "Cannot unlock record");
                released = true;
            } else {
                FileLockPause(attempt);
            }
        }
    }
    if (!released)
        list.AddLock(ltU, table, true, false, held);
    return released;
}

bool TDIZDatabaseTableLockManager::AddRWLocksBeforeCommit(int32_t sessionID)
{
    Section section(FCSect, true);
    TDIZTableLockList& list = List(sessionID);
    if (list.Items().empty())
        return true;
    std::vector<int32_t> tables;
    for (const auto& e : list.Items())
        if (e.LockType == ltXIRW)
            tables.push_back(e.Table);
    bool ok = true;
    for (int32_t table : tables) {
        if (list.StrongerLockExists(ltRW, table))
            continue;
        TDIZTableLocksFile file(LPageManager);
        file.OpenFile(table);
        if (!WaitForTableLock(sessionID, ltRW, file, uint64_t(kUpgradeTries) * kUpgradeDelayMs, kUpgradeDelayMs, true,
                              nullptr, true)) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        std::vector<int32_t> rw;
        for (const auto& e : list.Items())
            if (e.LockType == ltRW)
                rw.push_back(e.Table);
        for (int32_t table : rw) {
            TDIZTableLocksFile file(LPageManager);
            file.OpenFile(table);
            while (list.LockExists(ltRW, table))
                if (!UnlockTable(sessionID, ltRW, file, false, false))
                    break;
        }
        for (const auto& e : list.Items())
            if (e.LockType == ltRW)
                RaiseDIZ(ec::AddRWLocksBeforeCommitSomeTableLocks, "Some table locks still exist");
    }
    return ok;
}

bool TDIZDatabaseTableLockManager::ClearTransactionLocks(int32_t sessionID)
{
    Section section(FCSect, true);
    TDIZTableLockList& list = List(sessionID);
    std::vector<int32_t> recordTables;
    for (const auto& e : list.Items())
        if (e.LockType == ltU)
            recordTables.push_back(e.Table);
    for (int32_t table : recordTables) {
        if (list.LockExists(ltSIRW, table))
            continue;
        TDIZTableLocksFile file(LPageManager);
        file.OpenFile(table);
        if (!LockTable(sessionID, ltSIRW, file, kUpgradeTries, kUpgradeDelayMs, true, true))
            return false;
    }
    std::vector<std::pair<TDIZLockType, int32_t>> release;
    for (const auto& e : list.Items())
        if (e.LockType == ltXIRW || e.LockType == ltRW)
            release.emplace_back(e.LockType, e.Table);
    for (auto [type, table] : release) {
        TDIZTableLocksFile file(LPageManager);
        file.OpenFile(table);
        UnlockTable(sessionID, type, file, false, true);
    }
    return true;
}

}  // namespace engine
