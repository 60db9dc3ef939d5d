// Sessions file, table-locks files and the table lock manager, with real
// second processes (the lock helper) and the kernel's own answer to lock
// probes as the judge of what is held.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/session_files.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/table_lock_manager.h"

using namespace engine;
using enum TDIZLockType;
using enum TDIZAccessMode;
using enum TDIZShareMode;
using enum TDIZCryptoAlgorithm;
using storage_test::CountingWaits;
using storage_test::ExpectDIZ;
using storage_test::HelperProcess;
using storage_test::ScratchDir;

namespace {

// Write locks the kernel holds on the file for any open file description
// (of this or any other process), as "start-end" with the end inclusive
// ("EOF" for a lock to the end), below the share bytes.  Found by probing
// from a description of our own that holds nothing: each probe asks the
// kernel for the first lock that conflicts with a write lock over the rest
// of the range, so what is listed is exact at the moment of each probe.
// (Reading /proc/locks is not: the kernel hands that list out a page at a
// time, and while other processes take and drop locks between two pages,
// lines of this file can be skipped or repeated.)
std::set<std::string> KernelLocks(const std::string& path)
{
    std::set<std::string> out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    int64_t pos = 0;
    const int64_t limit = rtl::LockedFile::ShareReadByte;
    while (pos < limit) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = pos;
        probe.l_len = limit - pos;
        if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
            break;
        const bool toEnd = probe.l_len == 0;
        const int64_t end = toEnd ? limit : int64_t(probe.l_start) + int64_t(probe.l_len);  // exclusive
        if (probe.l_type == F_WRLCK)
            out.insert(std::to_string(probe.l_start) + "-" + (toEnd ? std::string("EOF") : std::to_string(end - 1)));
        pos = std::max(pos + 1, end);
    }
    ::close(fd);
    return out;
}

std::string Byte(int64_t offset)
{
    return std::to_string(offset) + "-" + std::to_string(offset);
}

// Whether the kernel lists a lock covering the byte (it merges adjacent
// ranges of one holder).
bool KernelCovers(const std::string& path, int64_t offset)
{
    for (const std::string& r : KernelLocks(path)) {
        auto dash = r.find('-');
        if (std::stoll(r.substr(0, dash)) <= offset && offset <= std::stoll(r.substr(dash + 1)))
            return true;
    }
    return false;
}

class Helper : public HelperProcess {
public:
    Helper() : HelperProcess(STORAGE_LOCK_HELPER) {}
};

constexpr int32_t kSlots = 100;

struct LockDb {
    ScratchDir dir;
    std::string path = dir.File("locks.db");
    int32_t sessionsPage = -1;
    int32_t tableA = -1;
    int32_t tableB = -1;

    LockDb()
    {
        CountingWaits w;
        TDIZDiskPageManager pm(&w);
        pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
        TDIZActiveSessionsFile sessions(&pm);
        sessionsPage = sessions.CreateFile(kSlots);
        TDIZTableLocksFile a(&pm), b(&pm);
        tableA = a.CreateFile(kSlots);
        tableB = b.CreateFile(kSlots);
        pm.ApplyChanges(-2);
    }
    int64_t PageOffset(int32_t page) const { return 380 + int64_t(page) * 1024; }
    // File offset of content byte n of a direct file starting at page.
    int64_t ContentByte(int32_t firstPage, int32_t n) const
    {
        // The chains here are allocated in order, so page k of a chain is
        // firstPage + k.
        return PageOffset(firstPage + (n + 10) / 984) + 40 + (n + 10) % 984;
    }
};

struct Process {
    explicit Process(const std::string& path, bool multiUser = true, bool exclusive = false)
    {
        waits.OnSleep = nullptr;
        pm.SetHeaderLockWait(50, 1);
        bool ro = false, repair = false, mu = multiUser;
        pm.OpenDatabase(path, TDIZPassword {}, ro, repair, exclusive, mu);
        readOnly = ro;
    }
    CountingWaits waits;
    TDIZDiskPageManager pm {&waits};
    bool readOnly = false;
};

TEST(LockFilesTest, DirectFileLayoutPutsContentBytesBehindPageHeaders)
{
    ScratchDir dir;
    std::string path = dir.File("layout.db");
    CountingWaits w;
    TDIZDiskPageManager pm(&w);
    pm.CreateAndOpenDatabase(path, TDIZPassword {}, 2048, 8);
    TDIZTableLocksFile locks(&pm);
    int32_t first = locks.CreateFile(400);
    pm.ApplyChanges(-2);
    TDIZInternalDBDirectAccessFile f(&pm, ptTableLocks);
    f.OpenFile(first);
    ASSERT_EQ(f.FilePages().size(), 3u) << "4,800 bytes over pages of 2,008 data bytes";
    EXPECT_EQ(f.GetSize(), 4800);
    ASSERT_TRUE(f.LockByte(1998));
    int64_t second = 380 + int64_t(f.FilePages()[1]) * 2048;
    EXPECT_EQ(KernelLocks(path), std::set<std::string> {Byte(second + 40)}) << "byte 1,998 at offset 40 of page 2";
    EXPECT_TRUE(f.IsRegionLocked(1990, 9)) << "a region ending on the locked byte";
    EXPECT_FALSE(f.IsRegionLocked(1999, 2000));
    // A region spanning two pages sees a lock on its last byte.
    ASSERT_TRUE(f.UnlockByte(1998));
    ASSERT_TRUE(f.LockByte(2100));
    EXPECT_TRUE(f.IsRegionLocked(1900, 201));
    EXPECT_FALSE(f.IsRegionLocked(1900, 200));
    EXPECT_EQ(ExpectDIZ([&] { f.LockByte(4800); }), 20159);
    uint8_t slot[6] = {1, 2, 3, 4, 5, 6}, back[6] = {};
    f.WriteBuffer(slot, 6, 1995);  // across the page boundary
    f.ReadBuffer(back, 6, 1995);
    EXPECT_EQ(std::memcmp(slot, back, 6), 0);
    EXPECT_EQ(ExpectDIZ([&] { f.WriteBuffer(slot, 6, 4797); }), 20158);
    EXPECT_EQ(ExpectDIZ([&] { locks.LockTable(400, ltS); }), 20200);
    EXPECT_FALSE(locks.LockTable(0, ltX)) << "ltX has no byte";
}

TEST(LockFilesTest, SessionsInOneProcessAndInOthersGetDistinctSlots)
{
    LockDb db;
    Process p(db.path);
    TDIZActiveSessionsFile sessions(&p.pm);
    sessions.OpenFile(db.sessionsPage);
    EXPECT_EQ(sessions.MaxSessionCount(), kSlots);
    EXPECT_EQ(sessions.MultiUserConnect(), 0);
    EXPECT_EQ(sessions.MultiUserConnect(), 1) << "a second session of the same process and handle";
    Helper other;
    ASSERT_EQ(other.Cmd("open " + db.path + " 1 0"), "ok");
    ASSERT_EQ(other.Cmd("sessions " + std::to_string(db.sessionsPage)), "ok");
    EXPECT_EQ(other.Cmd("connect"), "2");
    EXPECT_EQ(sessions.GetDBFileConnectionsCount(), 3) << "own sessions count too";
    for (int s : {0, 1, 2})
        EXPECT_TRUE(KernelCovers(db.path, db.ContentByte(db.sessionsPage, s))) << s;
    sessions.MultiUserDisconnect(0);
    EXPECT_EQ(sessions.MultiUserConnect(), 0) << "a freed slot is used again";
    EXPECT_EQ(ExpectDIZ([&] { sessions.MultiUserDisconnect(5); }), 20095) << "slot 5 is not held";
    other.Kill();
    EXPECT_FALSE(KernelCovers(db.path, db.ContentByte(db.sessionsPage, 2))) << "gone with its process";
    EXPECT_EQ(sessions.MultiUserConnect(), 2);
}

TEST(LockFilesTest, SingleUserAndMultiUserExcludeEachOther)
{
    LockDb db;
    Process multi(db.path);
    TDIZActiveSessionsFile sessions(&multi.pm);
    sessions.OpenFile(db.sessionsPage);
    ASSERT_EQ(sessions.MultiUserConnect(), 0);
    Helper single;
    ASSERT_EQ(single.Cmd("open " + db.path + " 1 0"), "ok");
    ASSERT_EQ(single.Cmd("sessions " + std::to_string(db.sessionsPage)), "ok");
    EXPECT_EQ(single.Cmd("single"), "0") << "a slot is taken";
    sessions.MultiUserDisconnect(0);
    EXPECT_EQ(single.Cmd("single"), "1");
    EXPECT_EQ(ExpectDIZ([&] { sessions.MultiUserConnect(); }), 20094);
    EXPECT_EQ(sessions.GetDBFileConnectionsCount(), kSlots);
}

TEST(LockFilesTest, AConnectThatCannotLockTheSessionsFileTakesNoSlot)
{
    LockDb db;
    Helper holder;
    ASSERT_EQ(holder.Cmd("open " + db.path + " 1 0"), "ok");
    ASSERT_EQ(holder.Cmd("locks " + std::to_string(db.tableA)), "ok");
    Process p(db.path);
    // The holder's process keeps byte 0 of the sessions file.
    rtl::LockedFile raw;
    ASSERT_EQ(raw.Open(db.path, rtl::LockedFile::Access::ReadWrite, rtl::LockedFile::Share::DenyNone,
                       rtl::LockedFile::Disposition::OpenExisting),
              0);
    ASSERT_EQ(raw.LockRange(db.PageOffset(db.sessionsPage), 1), 0);
    TDIZActiveSessionsFile sessions(&p.pm);
    sessions.OpenFile(db.sessionsPage);
    p.waits.Sleeps = 0;
    EXPECT_EQ(ExpectDIZ([&] { sessions.MultiUserConnect(); }), 20093);
    EXPECT_EQ(p.waits.Sleeps, 50u) << "the configured wait";
    EXPECT_EQ(KernelLocks(db.path), std::set<std::string> {Byte(db.PageOffset(db.sessionsPage))})
        << "no slot is left locked";
}

TEST(LockFilesTest, AnExclusiveOpenKeepsAnotherProcessOutAndSkipsTableLocks)
{
    LockDb db;
    Process p(db.path, true, true);
    Helper other;
    EXPECT_EQ(other.Cmd("open " + db.path + " 1 0"), "error 30364");
    TDIZTableLocksFile a(&p.pm);
    a.OpenFile(db.tableA);
    TDIZDatabaseTableLockManager m(kSlots, &p.pm);
    EXPECT_TRUE(m.LockTable(0, ltX, a, 1, 100, false, false));
    EXPECT_TRUE(m.UnlockTable(3, ltS, a, false, false));
    EXPECT_TRUE(m.LockRecord(0, a, TDIZPageItemID {5, 1}, 1, 100));
    EXPECT_TRUE(m.Locks(0).Items().empty()) << "nothing recorded";
    EXPECT_TRUE(KernelLocks(db.path).empty());
}

struct LockScene {
    LockDb db;
    Process p {db.path};
    TDIZTableLocksFile a {&p.pm};
    TDIZDatabaseTableLockManager m {kSlots, &p.pm};
    LockScene()
    {
        a.OpenFile(db.tableA);
        m.SetReleaseWait(20, 1);
    }
    int64_t TypeByte(TDIZLockType t, int32_t s) { return db.ContentByte(db.tableA, int32_t(t) * kSlots + s); }
    bool Held(int64_t offset) { return KernelCovers(db.path, offset); }
};

TEST(TableLockManagerTest, AReleaseWaitsOutAFileLockHeldLongerThanItsTries)
{
    // Another handle holds the table-locks file's file lock past the
    // release's 20 tries.  A byte that only goes needs no file lock and
    // goes at once; a release that hands a weaker lock its byte (ltS
    // counted under ltRW) needs the file lock and waits it out: a lock
    // kept would refuse every other writer until the session ends.
    LockScene s;
    Process other {s.db.path};
    TDIZTableLocksFile busy {&other.pm};
    busy.OpenFile(s.db.tableA);
    ASSERT_TRUE(s.m.LockTable(1, ltS, s.a, 1, 100, false, false));
    ASSERT_TRUE(busy.LockFile());
    int sleeps = 0;
    s.p.waits.OnSleep = [&] { ++sleeps; };
    EXPECT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));
    EXPECT_EQ(sleeps, 0) << "a plain release does not wait";
    EXPECT_FALSE(s.Held(s.TypeByte(ltS, 1))) << "the byte went";
    ASSERT_TRUE(busy.UnlockFile());

    ASSERT_TRUE(s.m.LockTable(1, ltRW, s.a, 1, 100, false, false));
    ASSERT_TRUE(s.m.LockTable(1, ltS, s.a, 1, 100, false, false));
    ASSERT_FALSE(s.m.Locks(1).Find(ltS, s.db.tableA)->HasPhysicalLock);
    ASSERT_TRUE(busy.LockFile());
    s.p.waits.OnSleep = [&] {
        if (++sleeps == 60)
            busy.UnlockFile();
    };
    EXPECT_TRUE(s.m.UnlockTable(1, ltRW, s.a, false, false));
    s.p.waits.OnSleep = nullptr;
    EXPECT_GE(sleeps, 60);
    EXPECT_FALSE(s.Held(s.TypeByte(ltRW, 1))) << "the byte went";
    EXPECT_TRUE(s.Held(s.TypeByte(ltS, 1))) << "the ltS got its byte first";
    EXPECT_EQ(s.m.Locks(1).Find(ltRW, s.db.tableA), nullptr) << "nothing kept";
    EXPECT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));
    s.m.CheckNoLocks();
}

TEST(TableLockWaitTest, AReadersFirstLookTakesNoFileLockAndGivesWayToAGrantInProgress)
{
    LockScene s;
    Process other {s.db.path};
    TDIZTableLocksFile theirs {&other.pm};
    theirs.OpenFile(s.db.tableA);
    TDIZDatabaseTableLockManager theirManager {kSlots, &other.pm};
    theirManager.SetReleaseWait(20, 1);
    const int64_t fileLock = s.db.PageOffset(s.db.tableA);

    // A free table: the reader is in at its first look, holding its byte
    // and not the file lock, and a writer elsewhere is refused.
    EXPECT_TRUE(s.m.WaitForTableLock(1, ltS, s.a, 1000, 40, true));
    EXPECT_EQ(s.p.waits.Sleeps, 0u);
    EXPECT_TRUE(s.Held(s.TypeByte(ltS, 1)));
    EXPECT_FALSE(s.Held(fileLock));
    EXPECT_FALSE(theirManager.LockTable(2, ltRW, theirs, 1, 1, false, false)) << "the reader's byte is seen";
    ASSERT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));

    // Another process in the middle of a grant (its file lock taken): the
    // reader's byte does not stay while it waits, and it gets in once the
    // file lock goes.  The same for an exclusive lock of another session
    // of this process, which is the file lock too.
    struct Case {
        const char* what;
        std::function<void()> take, release;
    };
    const Case cases[] = {
        {"another process's check", [&] { ASSERT_TRUE(theirs.LockFile()); }, [&] { theirs.UnlockFile(); }},
        {"ltX of a session of ours", [&] { ASSERT_TRUE(s.m.LockTable(3, ltX, s.a, 1, 1, false, false)); },
         [&] { s.m.UnlockTable(3, ltX, s.a, false, false); }},
        {"ltRW of another process", [&] { ASSERT_TRUE(theirManager.LockTable(2, ltRW, theirs, 1, 1, false, false)); },
         [&] { theirManager.UnlockTable(2, ltRW, theirs, false, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.take();
        int sleeps = 0;
        bool byteWhileWaiting = false;
        s.p.waits.OnSleep = [&] {
            byteWhileWaiting = byteWhileWaiting || s.Held(s.TypeByte(ltS, 1));
            if (++sleeps == 5)
                c.release();
        };
        EXPECT_TRUE(s.m.WaitForTableLock(1, ltS, s.a, 90000, 40, true));
        s.p.waits.OnSleep = nullptr;
        EXPECT_EQ(sleeps, 5);
        EXPECT_FALSE(byteWhileWaiting);
        EXPECT_TRUE(s.Held(s.TypeByte(ltS, 1)));
        ASSERT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));
    }

    // The tries of LockTable: the first is the same look, and one that
    // meets a grant in progress leaves no byte either.
    ASSERT_TRUE(theirs.LockFile());
    EXPECT_FALSE(s.m.LockTable(1, ltS, s.a, 1, 10, false, false));
    EXPECT_FALSE(s.Held(s.TypeByte(ltS, 1)));
    ASSERT_TRUE(theirs.UnlockFile());
    EXPECT_TRUE(s.m.LockTable(1, ltS, s.a, 1, 10, false, false));
    EXPECT_FALSE(s.Held(fileLock));
    ASSERT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));

    // A writer that never lets go: refused at the end of the budget, no
    // byte left behind.
    ASSERT_TRUE(theirManager.LockTable(2, ltRW, theirs, 1, 1, false, false));
    EXPECT_FALSE(s.m.WaitForTableLock(1, ltS, s.a, 500, 40, true));
    EXPECT_FALSE(s.Held(s.TypeByte(ltS, 1)));
    EXPECT_TRUE(s.m.Locks(1).Items().empty());
    ASSERT_TRUE(theirManager.UnlockTable(2, ltRW, theirs, false, false));
    s.m.CheckNoLocks();
    theirManager.CheckNoLocks();
}

TEST(TableLockManagerTest, CompatibilityTableAndStrength)
{
    const bool expected[7][7] = {
        {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 0},
        {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
    };
    for (int a = 0; a < 7; ++a)
        for (int b = 0; b < 7; ++b) {
            EXPECT_EQ(IsLockCompatible(TDIZLockType(a), TDIZLockType(b)), expected[a][b]) << a << "," << b;
            EXPECT_EQ(IsLockCompatible(TDIZLockType(a), TDIZLockType(b)),
                      IsLockCompatible(TDIZLockType(b), TDIZLockType(a)));
        }
    for (int t = 0; t < 7; ++t) {
        EXPECT_TRUE(IsLockAtLeastAsStrong(ltX, TDIZLockType(t)));
        EXPECT_TRUE(IsLockAtLeastAsStrong(TDIZLockType(t), TDIZLockType(t)));
    }
    EXPECT_TRUE(IsLockAtLeastAsStrong(ltS, ltIS));
    EXPECT_TRUE(IsLockAtLeastAsStrong(ltSIRW, ltIS));
    EXPECT_FALSE(IsLockAtLeastAsStrong(ltIS, ltS));
    EXPECT_TRUE(IsLockAtLeastAsStrong(ltU, ltIS) && IsLockAtLeastAsStrong(ltIS, ltU));
}

TEST(TableLockManagerTest, AProbeTellsFreeFromReadersAloneFromOtherConflicts)
{
    using enum TDIZTableLockProbe;
    struct Case {
        std::vector<TDIZLockType> held;  // by session 1
        TDIZLockType wanted;  // by session 2
        bool allowXIRWAfterSIRW;
        TDIZTableLockProbe expected;
    };
    const Case cases[] = {
        {{}, ltX, false, Free},
        {{ltIS, ltU}, ltRW, false, Free},
        {{ltS}, ltRW, false, RefusedByReadersOnly},
        {{ltS}, ltX, false, RefusedByReadersOnly},
        {{ltS}, ltS, false, Free},
        {{ltS, ltSIRW}, ltRW, false, RefusedByReadersOnly},
        {{ltIS, ltS}, ltX, false, Refused},
        {{ltS, ltRW}, ltRW, false, Refused},
        {{ltS, ltXIRW}, ltRW, false, Refused},
        {{ltSIRW}, ltXIRW, false, Refused},
        {{ltSIRW}, ltXIRW, true, Free},
        {{ltRW}, ltS, false, Refused},
    };
    LockScene s;
    Helper other;
    ASSERT_EQ(other.Cmd("open " + s.db.path + " 1 0"), "ok");
    ASSERT_EQ(other.Cmd("locks " + std::to_string(s.db.tableA)), "ok");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The holder in this process and in another one: the bytes answer
        // alike.
        for (bool elsewhere : {false, true}) {
            for (TDIZLockType t : c.held)
                ASSERT_TRUE(elsewhere ? other.Cmd("locktable 1 " + std::to_string(int(t)) + " 1") == "1"
                                      : s.a.LockTable(1, t));
            EXPECT_EQ(s.a.ProbeTableLock(2, c.wanted, c.allowXIRWAfterSIRW), c.expected)
                << "case " << i << (elsewhere ? " (another process)" : "");
            EXPECT_EQ(s.a.IsTableLockAllowed(2, c.wanted, c.allowXIRWAfterSIRW), c.expected == Free) << "case " << i;
            for (TDIZLockType t : c.held)
                ASSERT_TRUE(elsewhere ? other.Cmd("unlocktable 1 " + std::to_string(int(t))) == "1"
                                      : s.a.UnlockTable(1, t));
        }
    }
}

TEST(TableLockManagerTest, SharedLocksAgainstWritersAcrossSessionsAndProcesses)
{
    LockScene s;
    ASSERT_TRUE(s.m.LockTable(1, ltS, s.a, 1, 100, false, false));
    s.p.waits.Sleeps = 0;
    s.p.waits.SleptMs = 0;
    EXPECT_FALSE(s.m.LockTable(2, ltRW, s.a, 50, 100, false, false));
    EXPECT_EQ(s.p.waits.Sleeps, 50u);
    EXPECT_GE(s.p.waits.SleptMs, 50u * 50);
    EXPECT_LT(s.p.waits.SleptMs, 50u * 100) << "each wait lies in [delay/2, delay)";
    EXPECT_TRUE(s.m.LockTable(2, ltSIRW, s.a, 1, 100, false, false));
    EXPECT_FALSE(s.m.LockTable(2, ltSIRW, s.a, 1, 100, false, false)) << "one ltSIRW per session and table";
    // Another process sees the same bytes.
    Helper other;
    ASSERT_EQ(other.Cmd("open " + s.db.path + " 1 0"), "ok");
    ASSERT_EQ(other.Cmd("locks " + std::to_string(s.db.tableA)), "ok");
    EXPECT_EQ(other.Cmd("locktable 7 4 5"), "0") << "ltRW against session 1's ltS";
    EXPECT_EQ(other.Cmd("locktable 7 1 5"), "1") << "ltS beside ltS";
    EXPECT_FALSE(s.m.LockTable(3, ltX, s.a, 3, 10, false, false));
    // A second ltS counts; one release keeps the byte.
    ASSERT_TRUE(s.m.LockTable(1, ltS, s.a, 1, 100, false, false));
    EXPECT_EQ(s.m.Locks(1).Find(ltS, s.db.tableA)->Count, 2);
    EXPECT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));
    EXPECT_TRUE(s.Held(s.TypeByte(ltS, 1)));
    EXPECT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));
    EXPECT_FALSE(s.Held(s.TypeByte(ltS, 1)));
    EXPECT_EQ(ExpectDIZ([&] { s.m.UnlockTable(1, ltS, s.a, false, false); }), 20202);
    EXPECT_TRUE(s.m.UnlockTable(1, ltS, s.a, true, false)) << "ignored when asked";
    EXPECT_TRUE(s.m.UnlockTable(2, ltSIRW, s.a, false, false));
    EXPECT_EQ(other.Cmd("unlocktable 7 1"), "1");
    s.m.CheckNoLocks();
}

TEST(TableLockManagerTest, AnExclusiveLockStandsInForWeakerOnesAndHandsThemItsPlace)
{
    LockScene s;
    TDIZTableLocksFile b(&s.p.pm);
    b.OpenFile(s.db.tableB);
    ASSERT_TRUE(s.m.LockTable(0, ltX, s.a, 1, 100, false, false));
    EXPECT_TRUE(s.Held(s.db.PageOffset(s.db.tableA))) << "ltX is the file lock";
    ASSERT_TRUE(s.m.LockTable(0, ltS, s.a, 1, 100, false, false));
    EXPECT_FALSE(s.m.Locks(0).Find(ltS, s.db.tableA)->HasPhysicalLock);
    ASSERT_TRUE(s.m.LockTable(0, ltS, b, 1, 100, false, false));
    EXPECT_TRUE(s.m.Locks(0).Find(ltS, s.db.tableB)->HasPhysicalLock) << "another table";
    EXPECT_FALSE(s.m.LockTable(1, ltIS, s.a, 2, 10, false, false)) << "a second in-process session is kept out";
    EXPECT_FALSE(s.Held(s.TypeByte(ltIS, 1))) << "and took no byte";
    ASSERT_TRUE(s.m.UnlockTable(0, ltX, s.a, false, false));
    EXPECT_FALSE(s.Held(s.db.PageOffset(s.db.tableA)));
    EXPECT_TRUE(s.Held(s.TypeByte(ltS, 0))) << "the ltS got its byte before ltX went";
    EXPECT_TRUE(s.m.Locks(0).Find(ltS, s.db.tableA)->HasPhysicalLock);
    EXPECT_EQ(ExpectDIZ([&] { s.m.CheckNoLocks(); }), 20201);
    s.m.UnlockTable(0, ltS, s.a, false, false);
    s.m.UnlockTable(0, ltS, b, false, false);
    s.m.CheckNoLocks();
}

TEST(TableLockManagerTest, RecordLocksAcrossSessionsWaitTheirBudget)
{
    LockScene s;
    const TDIZPageItemID rec {42, 3};
    ASSERT_TRUE(s.m.LockRecord(1, s.a, rec, 15, 100));
    EXPECT_FALSE(s.a.IsRecordLockedByAnyOtherSession(1, rec)) << "own record";
    EXPECT_TRUE(s.a.IsRecordLockedByAnyOtherSession(2, rec));
    EXPECT_FALSE(s.a.IsRecordLockedByAnyOtherSession(2, TDIZPageItemID {42, 4}));
    s.p.waits.Sleeps = 0;
    uint64_t before = s.p.waits.Now;
    EXPECT_FALSE(s.m.LockRecord(2, s.a, rec, 15, 100));
    EXPECT_EQ(s.p.waits.Now - before, 1500u) << "tries x delay";
    EXPECT_FALSE(s.m.LockRecord(1, s.a, TDIZPageItemID {43, 0}, 15, 100)) << "one record per session and table";
    Helper other;
    ASSERT_EQ(other.Cmd("open " + s.db.path + " 1 0"), "ok");
    ASSERT_EQ(other.Cmd("locks " + std::to_string(s.db.tableA)), "ok");
    EXPECT_EQ(other.Cmd("recordlocked 9 42 3"), "1");
    EXPECT_EQ(other.Cmd("lockrecord 9 42 3 3"), "0");
    EXPECT_EQ(other.Cmd("lockrecord 9 42 5 3"), "1") << "another record of the table";
    EXPECT_TRUE(s.m.UnlockRecord(1, s.a, rec));
    EXPECT_FALSE(s.a.IsRecordLockedByAnyOtherSession(2, rec));
    EXPECT_EQ(other.Cmd("recordlocked 9 42 3"), "0");
    EXPECT_TRUE(s.m.LockRecord(2, s.a, rec, 1, 100));
    EXPECT_TRUE(s.m.UnlockRecord(2, s.a, rec));
    EXPECT_FALSE(s.m.UnlockRecord(2, s.a, rec)) << "no record lock left";
}

TEST(TableLockManagerTest, ARecordLockHandedOverFromAnExclusiveLockFillsItsSlot)
{
    LockScene s;
    const TDIZPageItemID rec {77, 9};
    ASSERT_TRUE(s.m.LockTable(0, ltX, s.a, 1, 100, false, false));
    ASSERT_TRUE(s.m.LockRecord(0, s.a, rec, 1, 100));
    EXPECT_FALSE(s.m.Locks(0).Find(ltU, s.db.tableA)->HasPhysicalLock);
    ASSERT_TRUE(s.m.UnlockTable(0, ltX, s.a, false, false));
    EXPECT_TRUE(s.Held(s.TypeByte(ltU, 0)));
    Helper other;
    ASSERT_EQ(other.Cmd("open " + s.db.path + " 1 0"), "ok");
    ASSERT_EQ(other.Cmd("locks " + std::to_string(s.db.tableA)), "ok");
    EXPECT_EQ(other.Cmd("recordlocked 5 77 9"), "1") << "other processes see which record is locked";
    EXPECT_EQ(other.Cmd("lockrecord 5 77 9 3"), "0") << "so they cannot edit it at the same time";
    EXPECT_TRUE(s.m.UnlockRecord(0, s.a, rec));
}

TEST(TableLockManagerTest, ATableLockStandingBehindARecordLockGetsItsByteWhenTheRecordIsReleased)
{
    LockScene s;
    const TDIZPageItemID rec {10, 1};
    ASSERT_TRUE(s.m.LockRecord(0, s.a, rec, 1, 100));
    ASSERT_TRUE(s.m.LockTable(0, ltIS, s.a, 1, 100, false, false));
    EXPECT_FALSE(s.m.Locks(0).Find(ltIS, s.db.tableA)->HasPhysicalLock) << "ltU stands in for it";
    ASSERT_TRUE(s.m.UnlockRecord(0, s.a, rec));
    EXPECT_TRUE(s.Held(s.TypeByte(ltIS, 0))) << "the table stays open for other processes to see";
    Helper other;
    ASSERT_EQ(other.Cmd("open " + s.db.path + " 1 0"), "ok");
    ASSERT_EQ(other.Cmd("locks " + std::to_string(s.db.tableA)), "ok");
    EXPECT_EQ(other.Cmd("locktable 4 6 3"), "0") << "no ltX while the table is open";
    EXPECT_TRUE(s.m.UnlockTable(0, ltIS, s.a, false, false));
    EXPECT_EQ(other.Cmd("locktable 4 6 3"), "1");
}

TEST(TableLockManagerTest, CommitUpgradeAndTransactionEnd)
{
    LockScene s;
    ASSERT_TRUE(s.m.LockTable(0, ltXIRW, s.a, 1, 100, false, false));
    ASSERT_TRUE(s.m.LockRecord(0, s.a, TDIZPageItemID {3, 3}, 1, 100));
    EXPECT_TRUE(s.m.AddRWLocksBeforeCommit(0));
    EXPECT_TRUE(s.m.Locks(0).LockExists(ltRW, s.db.tableA));
    EXPECT_TRUE(s.m.ClearTransactionLocks(0));
    EXPECT_FALSE(s.m.Locks(0).LockExists(ltRW, s.db.tableA));
    EXPECT_FALSE(s.m.Locks(0).LockExists(ltXIRW, s.db.tableA));
    EXPECT_TRUE(s.m.Locks(0).LockExists(ltSIRW, s.db.tableA)) << "kept for the record lock";
    // A reader in another session makes the upgrade fail, and nothing of it
    // stays.
    ASSERT_TRUE(s.m.LockTable(0, ltXIRW, s.a, 1, 100, false, true));
    ASSERT_TRUE(s.m.LockTable(1, ltS, s.a, 1, 100, false, false));
    EXPECT_FALSE(s.m.AddRWLocksBeforeCommit(0));
    EXPECT_FALSE(s.m.Locks(0).LockExists(ltRW, s.db.tableA));
    EXPECT_FALSE(s.Held(s.TypeByte(ltRW, 0)));
}

}  // namespace

// --- writers and readers of other processes take turns ---------------------------------

namespace {

// Another process's view of the scene's table: its own handle of the file.
struct OtherProcess {
    explicit OtherProcess(const LockScene& s) : p(s.db.path)
    {
        a.OpenFile(s.db.tableA);
        m.SetReleaseWait(20, 1);
    }
    Process p;
    TDIZTableLocksFile a {&p.pm};
    TDIZDatabaseTableLockManager m {kSlots, &p.pm};
};

using enum TDIZWaitMark;
constexpr uint64_t kLongBudget = 90000;

}  // namespace

TEST(TableLockWaitTest, AWriterKeptOutByReadersAloneMarksItselfWaitingUntilItGetsIn)
{
    LockScene s;
    OtherProcess other(s);
    std::vector<bool> marked;
    auto watch = [&](const std::function<void()>& release) {
        marked.clear();
        s.p.waits.OnSleep = [&, release] {
            marked.push_back(other.a.IsWaitMarkedElsewhere(WriterWaiting));
            if (marked.size() == 30)
                release();
        };
    };

    // Their reader holds the table: our writer is marked for all its wait,
    // and gets in at its first look after the reader let go.
    ASSERT_TRUE(other.m.LockTable(1, ltS, other.a, 1, 100, false, false));
    watch([&] { other.m.UnlockTable(1, ltS, other.a, false, false); });
    EXPECT_TRUE(s.m.WaitForTableLock(2, ltRW, s.a, kLongBudget, 40, true));
    EXPECT_EQ(marked, std::vector<bool>(30, true));
    EXPECT_FALSE(other.a.IsWaitMarkedElsewhere(WriterWaiting)) << "the mark goes with the wait";
    ASSERT_TRUE(s.m.UnlockTable(2, ltRW, s.a, false, false));

    // Their writer holds it: readers could not help, so no mark.
    ASSERT_TRUE(other.m.LockTable(1, ltRW, other.a, 1, 100, false, false));
    watch([&] { other.m.UnlockTable(1, ltRW, other.a, false, false); });
    EXPECT_TRUE(s.m.WaitForTableLock(2, ltRW, s.a, kLongBudget, 40, true));
    EXPECT_EQ(marked, std::vector<bool>(30, false));
    ASSERT_TRUE(s.m.UnlockTable(2, ltRW, s.a, false, false));

    // A lock that never comes: refused when the budget on the clock is
    // spent, with nothing held and no mark left.
    ASSERT_TRUE(other.m.LockTable(1, ltS, other.a, 1, 100, false, false));
    s.p.waits.OnSleep = nullptr;
    const uint64_t before = s.p.waits.Now;
    EXPECT_FALSE(s.m.WaitForTableLock(2, ltRW, s.a, 2000, 40, true));
    EXPECT_GE(s.p.waits.Now - before, 2000u);
    EXPECT_LT(s.p.waits.Now - before, 2040u);
    EXPECT_TRUE(s.m.Locks(2).Items().empty());
    EXPECT_FALSE(s.Held(s.TypeByte(ltRW, 2)));
    EXPECT_FALSE(other.a.IsWaitMarkedElsewhere(WriterWaiting));
    ASSERT_TRUE(other.m.UnlockTable(1, ltS, other.a, false, false));
    s.m.CheckNoLocks();
}

TEST(TableLockWaitTest, AReadersNewHoldStandsBackForAMarkedWriterForABoundedTime)
{
    LockScene s;
    OtherProcess other(s);
    // Their writer is marked; it takes the table at our reader's 5th pause
    // and posts until the 15th.  The reader takes nothing before it.
    ASSERT_TRUE(other.a.SetWaitMark(3, WriterWaiting));
    int pauses = 0;
    bool readBeforeWriter = false;
    s.p.waits.OnSleep = [&] {
        ++pauses;
        if (pauses <= 5)
            readBeforeWriter |= other.a.IsTableLockedByAnyOtherSession(3, ltS);
        if (pauses == 5) {
            ASSERT_TRUE(other.m.LockTable(3, ltRW, other.a, 1, 100, false, false));
            ASSERT_TRUE(other.a.ClearWaitMark(3, WriterWaiting));
        }
        if (pauses == 15)
            other.m.UnlockTable(3, ltRW, other.a, false, false);
    };
    EXPECT_TRUE(s.m.WaitForTableLock(1, ltS, s.a, kLongBudget, 40, true));
    EXPECT_FALSE(readBeforeWriter);
    EXPECT_EQ(pauses, 15);
    ASSERT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));
    s.p.waits.OnSleep = nullptr;

    // A mark whose writer never comes keeps the reader out for 40 ms only.
    ASSERT_TRUE(other.a.SetWaitMark(3, WriterWaiting));
    uint64_t before = s.p.waits.Now;
    EXPECT_TRUE(s.m.WaitForTableLock(1, ltS, s.a, kLongBudget, 40, true));
    EXPECT_GE(s.p.waits.Now - before, 40u);
    EXPECT_LE(s.p.waits.Now - before, 41u);
    ASSERT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));

    // No standing back for a reader that already holds a lock of the table
    // (the writer may wait for that one), nor for a mark of its own handle.
    ASSERT_TRUE(s.m.LockTable(1, ltSIRW, s.a, 1, 100, false, false));
    before = s.p.waits.Now;
    EXPECT_TRUE(s.m.WaitForTableLock(1, ltS, s.a, kLongBudget, 40, true));
    EXPECT_EQ(s.p.waits.Now, before);
    ASSERT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));
    ASSERT_TRUE(s.m.UnlockTable(1, ltSIRW, s.a, false, false));
    ASSERT_TRUE(other.a.ClearWaitMark(3, WriterWaiting));
    ASSERT_TRUE(s.a.SetWaitMark(4, WriterWaiting));
    EXPECT_TRUE(s.m.WaitForTableLock(1, ltS, s.a, kLongBudget, 40, true));
    EXPECT_EQ(s.p.waits.Now, before);
    ASSERT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));
    ASSERT_TRUE(s.a.ClearWaitMark(4, WriterWaiting));
    s.m.CheckNoLocks();
}

TEST(TableLockWaitTest, AReaderKeptOutPastItsPatienceGoesBeforeTheWriters)
{
    LockScene s;
    OtherProcess other(s);
    // Their writer holds the table for 30 ms: our reader marks itself
    // starving after 20 ms of it and drops the mark with its wait.
    ASSERT_TRUE(other.m.LockTable(3, ltRW, other.a, 1, 100, false, false));
    const uint64_t start = s.p.waits.Now;
    uint64_t firstMarked = 0;
    s.p.waits.OnSleep = [&] {
        const uint64_t waited = s.p.waits.Now - start;
        if (firstMarked == 0 && other.a.IsWaitMarkedElsewhere(ReaderStarving))
            firstMarked = waited;
        if (waited == 30)
            other.m.UnlockTable(3, ltRW, other.a, false, false);
    };
    EXPECT_TRUE(s.m.WaitForTableLock(1, ltS, s.a, kLongBudget, 40, true));
    EXPECT_GE(firstMarked, 20u);
    EXPECT_LE(firstMarked, 22u);
    EXPECT_FALSE(other.a.IsWaitMarkedElsewhere(ReaderStarving));
    ASSERT_TRUE(s.m.UnlockTable(1, ltS, s.a, false, false));

    // Their starving reader: our writer stands back until it got its batch
    // (taken at our 5th pause, read until the 10th).
    ASSERT_TRUE(other.a.SetWaitMark(5, ReaderStarving));
    int pauses = 0;
    bool wroteBeforeReader = false;
    s.p.waits.OnSleep = [&] {
        ++pauses;
        if (pauses <= 5)
            wroteBeforeReader |= other.a.IsTableLockedByAnyOtherSession(5, ltRW);
        if (pauses == 5) {
            ASSERT_TRUE(other.m.LockTable(5, ltS, other.a, 1, 100, false, false));
            ASSERT_TRUE(other.a.ClearWaitMark(5, ReaderStarving));
        }
        if (pauses == 10)
            other.m.UnlockTable(5, ltS, other.a, false, false);
    };
    EXPECT_TRUE(s.m.WaitForTableLock(2, ltRW, s.a, kLongBudget, 40, true));
    EXPECT_FALSE(wroteBeforeReader);
    EXPECT_EQ(pauses, 10);
    ASSERT_TRUE(s.m.UnlockTable(2, ltRW, s.a, false, false));
    s.p.waits.OnSleep = nullptr;

    // A starving mark that stays keeps the writer back for 40 ms only.
    ASSERT_TRUE(other.a.SetWaitMark(5, ReaderStarving));
    const uint64_t before = s.p.waits.Now;
    EXPECT_TRUE(s.m.WaitForTableLock(2, ltRW, s.a, kLongBudget, 40, true));
    EXPECT_GE(s.p.waits.Now - before, 40u);
    EXPECT_LE(s.p.waits.Now - before, 41u);
    ASSERT_TRUE(s.m.UnlockTable(2, ltRW, s.a, false, false));
    ASSERT_TRUE(other.a.ClearWaitMark(5, ReaderStarving));
    s.m.CheckNoLocks();
}
