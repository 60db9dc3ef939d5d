/*
 * Exercises LockedFile against a real file in a fresh temporary folder and checks two views of
 * each lock: what the handle reports and what the Linux kernel lists in /proc/locks. Calls return
 * 0 or an error code, so setup steps use ASSERT and stop the test, while the properties under test
 * mostly use EXPECT. Conflicts are produced by several handles inside this one process. The write
 * hook and the I/O observer are set on the class rather than on a handle, so a test that installs
 * one clears it again before it ends.
 */
#include "platform/rtl/locked_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using rtl::LockedFile;

namespace {

// Gives each test its own folder and file path. The file itself is not created here; a test makes
// it with CreateAlways or an ofstream before it opens it with OpenExisting.
class LockedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/lockedfileXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        Path = Dir + "/db.bin";
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    // The kernel's own lock list for our file: entries "start-end TYPE".
    std::vector<std::string> KernelLocks() const
    {
        // The inode number ties lines of the kernel list to our file, so the file must exist.
        // Without it the result is empty, the same as for a file with no locks.
        struct stat st;
        std::vector<std::string> out;
        if (::stat(Path.c_str(), &st) != 0)
            return out;
        std::ifstream in("/proc/locks");
        std::string line;
        std::ostringstream ino;
        // The list shows a file as major:minor:inode followed by a space. The colon and the space
        // pin the whole number: inode 123 matches neither 4123 nor 1234.
        ino << ":" << st.st_ino << " ";
        while (std::getline(in, line)) {
            if (line.find(ino.str()) == std::string::npos)
                continue;
            std::istringstream ls(line);
            std::string n, kind, adv, type, pid, dev, start, end;
            ls >> n >> kind >> adv >> type;
            if (type == "->")
                continue;
            ls >> pid >> dev >> start >> end;
            // The end is inclusive, so a lock of 4 bytes at 100 reads "OFDLCK 100-103 WRITE". The
            // kind is part of the entry, so a lock of another kind on the same bytes does not
            // match.
            out.push_back(kind + " " + start + "-" + end + " " + type);
        }
        return out;
    }
    // Compares whole entries, so a range the kernel has merged with its neighbours is found only
    // under its merged bounds.
    bool KernelHas(const std::string& entry) const
    {
        for (const auto& e : KernelLocks())
            if (e == entry)
                return true;
        return false;
    }

    std::string Dir;
    std::string Path;
};

TEST_F(LockedFileTest, ReadsAndWritesCompletelyAndStopsAtEndOfFile)
{
    LockedFile f;
    ASSERT_EQ(
        f.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone, LockedFile::Disposition::CreateAlways),
        0);
    std::string data(10000, 'x');
    ASSERT_EQ(f.WriteAt(data.data(), int64_t(data.size()), 0), 0);
    int64_t size = 0;
    ASSERT_EQ(f.GetSize(&size), 0);
    EXPECT_EQ(size, 10000);

    char buf[20];
    // The filler lets the test tell bytes that were read from bytes that were left alone.
    std::memset(buf, '#', sizeof buf);
    int64_t done = -1;
    // Of the 20 bytes asked for at 9990 only 9990 to 9999 exist. Reaching the end of the file is
    // no error: the call returns 0 and the count says 10.
    ASSERT_EQ(f.ReadAt(buf, 20, 9990, &done), 0);
    EXPECT_EQ(done, 10);
    EXPECT_EQ(std::string(buf, 10), std::string(10, 'x'));
    EXPECT_EQ(std::string(buf + 10, 10), std::string(10, '#')) << "bytes beyond the end stay unchanged";

    ASSERT_EQ(f.SetSize(100), 0);
    ASSERT_EQ(f.GetSize(&size), 0);
    EXPECT_EQ(size, 100);
    // The descriptor must not survive an exec. These locks belong to the open file description, so
    // a copy inherited by a child program would keep them alive after our handle closes.
    EXPECT_EQ(::fcntl(f.Fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST_F(LockedFileTest, OwnRangeTableFailsRelocksOverlapsAndInexactUnlocks)
{
    LockedFile f;
    ASSERT_EQ(
        f.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone, LockedFile::Disposition::CreateAlways),
        0);
    ASSERT_EQ(f.LockRange(360, 1), 0);
    // The kernel alone would grant this, since a lock never conflicts with its own open file
    // description. The refusal has to come from the handle's own table, and so do the refusals of
    // overlapping and inexact calls below.
    EXPECT_EQ(f.LockRange(360, 1), LockedFile::kLockViolation) << "re-lock through the same handle";
    EXPECT_EQ(f.LockRange(355, 10), LockedFile::kLockViolation) << "overlap";
    EXPECT_EQ(f.UnlockRange(360, 2), LockedFile::kLockViolation) << "inexact unlock";
    EXPECT_EQ(f.UnlockRange(361, 1), LockedFile::kLockViolation) << "unlock of a byte not held";
    EXPECT_EQ(f.LockRange(400, 0), EINVAL) << "length 0 would mean 'to the end'";

    EXPECT_TRUE(f.IsRangeLocked(360, 1)) << "own byte probes as locked";
    // Bytes 350 to 369 include the held byte 360; a partial overlap is enough for the probe.
    EXPECT_TRUE(f.IsRangeLocked(350, 20));
    EXPECT_FALSE(f.IsRangeLocked(361, 5));
    EXPECT_TRUE(f.HoldsRange(360, 1)) << "the probe dropped nothing";
    // The refused calls and the probes above must also have left the kernel's lock as it was,
    // neither widened nor split.
    EXPECT_TRUE(KernelHas("OFDLCK 360-360 WRITE"));

    EXPECT_EQ(f.UnlockRange(360, 1), 0);
    EXPECT_FALSE(KernelHas("OFDLCK 360-360 WRITE"));
    EXPECT_EQ(f.UnlockRange(360, 1), LockedFile::kLockViolation) << "second unlock fails";
}

TEST_F(LockedFileTest, OwnRangeTableFindsOverlapsAmongManyHeldRanges)
{
    LockedFile f;
    ASSERT_EQ(
        f.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone, LockedFile::Disposition::CreateAlways),
        0);
    // Ranges taken out of order, as a file opened for one user takes every
    // user's byte beside the few it locks and unlocks all the time.
    for (int64_t offset : {300, 100, 200})
        ASSERT_EQ(f.LockRange(offset, offset == 200 ? 50 : 1), 0);
    // Five hundred adjacent single bytes, each a separate entry for the handle although the kernel
    // joins them into one range.
    for (int64_t offset = 1000; offset < 1500; ++offset)
        ASSERT_EQ(f.LockRange(offset, 1), 0);
    // A probe range and whether it touches a held one. The held ranges are 100, 200 to 249, 300
    // and 1000 to 1499.
    struct Case {
        int64_t Offset, Count;
        bool Overlaps;
    };
    // The rows sit on both sides of each boundary. For example 150+50 ends at 199 and is free,
    // while 150+51 reaches 200 and overlaps; 250+50 ends at 299, while 250+51 reaches 300.
    const Case cases[] = {{99, 1, false},  {99, 2, true},    {150, 50, false}, {150, 51, true},
                          {249, 1, true},  {250, 50, false}, {250, 51, true},  {0, 2000, true},
                          {999, 1, false}, {1499, 5, true},  {1500, 9, false}, {600, 400, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(f.IsRangeLocked(c.Offset, c.Count), c.Overlaps) << c.Offset << "+" << c.Count;
        // The probe and the lock must agree on the same range. A range that was free is unlocked
        // again at once, so that each row meets the same set of held ranges.
        EXPECT_EQ(f.LockRange(c.Offset, c.Count), c.Overlaps ? LockedFile::kLockViolation : 0)
            << c.Offset << "+" << c.Count;
        if (!c.Overlaps) {
            EXPECT_EQ(f.UnlockRange(c.Offset, c.Count), 0);
        }
    }
    // 3 + 500 ranges. The count shows that the rows left nothing behind and that adjacent ranges
    // are not merged in the handle's table.
    EXPECT_EQ(f.HeldRangeCount(), 503u);
    EXPECT_EQ(f.UnlockRange(200, 49), LockedFile::kLockViolation) << "inexact unlock";
    EXPECT_EQ(f.UnlockRange(200, 50), 0);
    EXPECT_FALSE(f.IsRangeLocked(200, 50));
    EXPECT_TRUE(KernelHas("OFDLCK 1000-1499 WRITE")) << "the kernel merges the adjacent bytes";
}

TEST_F(LockedFileTest, TwoHandlesOfOneProcessExcludeEachOtherAndClosingOneKeepsTheOthersLocks)
{
    // Two handles mean two open file descriptions, which conflict with each other even within one
    // process.
    LockedFile a, b;
    ASSERT_EQ(
        a.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone, LockedFile::Disposition::CreateAlways),
        0);
    ASSERT_EQ(
        b.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone, LockedFile::Disposition::OpenExisting),
        0);
    ASSERT_EQ(a.LockRange(100, 4), 0);
    EXPECT_EQ(b.LockRange(102, 1), LockedFile::kLockViolation);
    // a holds 100 to 103, so 103 is the last locked byte and 104 the first free one.
    EXPECT_TRUE(b.IsRangeLocked(103, 1));
    EXPECT_FALSE(b.IsRangeLocked(104, 1));
    // The probe of other handles' locks: a's own bytes do not count for a.
    EXPECT_TRUE(b.IsRangeLockedByOthers(98, 3));
    EXPECT_FALSE(a.IsRangeLockedByOthers(98, 3));
    ASSERT_EQ(b.LockRange(104, 1), 0);
    // The range 100 to 104 holds a's own four bytes and b's byte 104. Only the latter makes the
    // answer true for a.
    EXPECT_TRUE(a.IsRangeLockedByOthers(100, 5));
    EXPECT_FALSE(b.IsRangeLockedByOthers(104, 1));
    ASSERT_EQ(b.UnlockRange(104, 1), 0);

    // A probe handle opened and closed beside the locker (what classic
    // process locks would turn into a silent release of everything).
    {
        // The inner scope ends the probe handle's life before the kernel list is read below.
        LockedFile probe;
        ASSERT_EQ(probe.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone,
                             LockedFile::Disposition::OpenExisting),
                  0);
        EXPECT_TRUE(probe.IsRangeLocked(100, 1));
    }
    // Closing b must release only what b holds; both the kernel and a's own table are asked
    // afterwards.
    ASSERT_EQ(b.Close(), 0);
    EXPECT_TRUE(KernelHas("OFDLCK 100-103 WRITE"));
    EXPECT_TRUE(a.HoldsRange(100, 4));
}

TEST_F(LockedFileTest, ShareModesBehaveLikeTheirNames)
{
    using A = LockedFile::Access;
    using S = LockedFile::Share;
    // One pair of opens on the same file. The check works in both directions: the second access
    // must be allowed by the first share mode, and the second share mode must tolerate the access
    // the first handle already has. DenyNone with ReadWrite followed by Read with DenyWrite fails
    // for the second reason, because the first handle can write.
    struct Case {
        S firstShare;
        A firstAccess;
        A secondAccess;
        S secondShare;
        bool secondOpens;
    } cases[] = {
        {S::Exclusive, A::ReadWrite, A::Read, S::DenyNone, false},
        {S::Exclusive, A::ReadWrite, A::ReadWrite, S::DenyNone, false},
        {S::DenyNone, A::ReadWrite, A::ReadWrite, S::DenyNone, true},
        {S::DenyNone, A::ReadWrite, A::ReadWrite, S::Exclusive, false},
        {S::DenyWrite, A::Read, A::Read, S::DenyNone, true},
        {S::DenyWrite, A::Read, A::ReadWrite, S::DenyNone, false},
        {S::DenyNone, A::ReadWrite, A::Read, S::DenyWrite, false},
        {S::DenyRead, A::ReadWrite, A::Read, S::DenyNone, false},
        {S::DenyNone, A::Read, A::ReadWrite, S::DenyRead, false},
    };
    {
        // The temporary stream closes at the end of the statement, so the file exists and no
        // stream has it open when the cases start.
        std::ofstream(Path) << "data";
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        // Declared inside the loop so that both handles are gone before the next case; a leftover
        // one would cause sharing violations of its own.
        LockedFile first, second;
        ASSERT_EQ(first.Open(Path, c.firstAccess, c.firstShare, LockedFile::Disposition::OpenExisting), 0);
        int rc = second.Open(Path, c.secondAccess, c.secondShare, LockedFile::Disposition::OpenExisting);
        EXPECT_EQ(rc, c.secondOpens ? 0 : LockedFile::kSharingViolation);
    }
}

TEST_F(LockedFileTest, CreateOverAFileInUseIsRefusedAndLeavesItsContent)
{
    LockedFile user;
    ASSERT_EQ(user.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone,
                        LockedFile::Disposition::CreateAlways),
              0);
    ASSERT_EQ(user.WriteAt("keep", 4, 0), 0);
    LockedFile creator;
    // CreateAlways empties an existing file, so the sharing check has to come before the
    // truncation. If it came after, the open would still fail but the other user's data would be
    // lost.
    EXPECT_EQ(creator.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::Exclusive,
                           LockedFile::Disposition::CreateAlways),
              LockedFile::kSharingViolation);
    int64_t size = 0;
    ASSERT_EQ(user.GetSize(&size), 0);
    // The four bytes of "keep" are still there, seen through the handle that was open all along.
    EXPECT_EQ(size, 4);
}

TEST_F(LockedFileTest, ReopenTakesEveryLockAgain)
{
    LockedFile f;
    ASSERT_EQ(
        f.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone, LockedFile::Disposition::CreateAlways),
        0);
    ASSERT_EQ(f.LockRange(10, 1), 0);
    ASSERT_EQ(f.LockRange(20, 3), 0);
    int oldFd = f.Fd();
    // The kernel ties locks to the open file description, so a new one starts without any. Both
    // tables are checked below, since the handle could remember ranges that the kernel no longer
    // holds.
    ASSERT_EQ(f.Reopen(), 0);
    EXPECT_TRUE(f.HoldsRange(10, 1));
    EXPECT_TRUE(f.HoldsRange(20, 3));
    EXPECT_TRUE(KernelHas("OFDLCK 10-10 WRITE"));
    EXPECT_TRUE(KernelHas("OFDLCK 20-22 WRITE"));
    (void)oldFd;
    LockedFile other;
    ASSERT_EQ(other.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone,
                         LockedFile::Disposition::OpenExisting),
              0);
    // A second handle is the practical proof: the byte is refused to others after the reopen.
    EXPECT_EQ(other.LockRange(10, 1), LockedFile::kLockViolation);
}

TEST_F(LockedFileTest, WriteHookFailsWritesAndShortWritesAreErrors)
{
    LockedFile f;
    ASSERT_EQ(
        f.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone, LockedFile::Disposition::CreateAlways),
        0);
    // The hook sees the position and count of a write, and its non-zero result becomes the result
    // of the write. Here a write at 0 passes and one at 100 fails with ENOSPC.
    LockedFile::SetWriteHook([](const LockedFile&, int64_t pos, int64_t) { return pos >= 100 ? ENOSPC : 0; });
    EXPECT_EQ(f.WriteAt("abc", 3, 0), 0);
    EXPECT_EQ(f.WriteAt("abc", 3, 100), ENOSPC);
    LockedFile::SetWriteHook(nullptr);
    // The same write succeeds once the hook is gone, so the error came from the hook and not from
    // the file.
    EXPECT_EQ(f.WriteAt("abc", 3, 100), 0);

    LockedFile ro;
    ASSERT_EQ(
        ro.Open(Path, LockedFile::Access::Read, LockedFile::Share::DenyNone, LockedFile::Disposition::OpenExisting), 0);
    // No hook is set at this point, so EBADF comes from the access the handle was opened with.
    EXPECT_EQ(ro.WriteAt("x", 1, 0), EBADF) << "a read handle never writes";
}

TEST_F(LockedFileTest, RenameNeverReplacesAndIdentityFollowsTheInode)
{
    std::ofstream(Path) << "a";
    std::string other = Dir + "/other.bin";
    std::ofstream(other) << "b";
    // The target exists, so the rename is refused with EEXIST and Path keeps its name for the
    // steps below.
    EXPECT_EQ(LockedFile::RenameNoReplace(Path, other), EEXIST);
    uint64_t d1, i1, d2, i2;
    ASSERT_TRUE(LockedFile::Identity(Path, &d1, &i1));
    std::string link = Dir + "/DB.BIN";
    // A hard link is a second name for the same inode, so a comparison of path strings would miss
    // that both are one file.
    ASSERT_EQ(::link(Path.c_str(), link.c_str()), 0);
    ASSERT_TRUE(LockedFile::Identity(link, &d2, &i2));
    EXPECT_EQ(i1, i2);
    // Removes one name only. The file lives on under Path, which the rename below relies on.
    EXPECT_EQ(LockedFile::DeletePath(link), 0);
    EXPECT_EQ(LockedFile::DeletePath(link), ENOENT);
    std::string moved = Dir + "/moved.bin";
    EXPECT_EQ(LockedFile::RenameNoReplace(Path, moved), 0);
    // A name that no longer exists has no identity, and the call reports false.
    EXPECT_FALSE(LockedFile::Identity(Path, &d1, &i1));
}

// Pieces written and read as one stretch of the file, more of them than
// one system call takes; the observer and the write hook see one write.
TEST_F(LockedFileTest, GatheredWritesAndScatteredReadsCoverTheirPiecesInOrder)
{
    LockedFile f;
    ASSERT_EQ(
        f.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone, LockedFile::Disposition::CreateAlways),
        0);
    std::vector<std::string> parts;
    std::string whole;
    // Lengths run from 1 to 7 and letters from a to z, so neighbouring pieces differ and a
    // swapped, lost or repeated piece changes the text. The total is 5995 bytes.
    for (int i = 0; i < 1500; ++i) {
        parts.push_back(std::string(size_t(1 + i % 7), char('a' + i % 26)));
        whole += parts.back();
    }
    // Filled only after parts is complete. Growing parts would move its strings, and short strings
    // keep their characters inside the object, so pointers taken earlier would dangle.
    std::vector<struct iovec> pieces;
    for (std::string& part : parts)
        pieces.push_back({part.data(), part.size()});
    std::vector<std::pair<int64_t, std::string>> seen;
    // The bytes are copied into seen during the callback, so the comparison below does not depend
    // on how long the event's pointer stays valid.
    LockedFile::SetIoObserver([&](const LockedFile::IoEvent& e) {
        if (e.What == LockedFile::IoEvent::Kind::Write)
            seen.emplace_back(e.Position, std::string(static_cast<const char*>(e.Data), size_t(e.Count)));
    });
    int hooked = 0;
    // Expects the whole stretch in one call, 5995 bytes at position 10, however many system calls
    // the write needs.
    LockedFile::SetWriteHook([&](const LockedFile&, int64_t pos, int64_t count) {
        ++hooked;
        EXPECT_EQ(pos, 10);
        EXPECT_EQ(count, int64_t(whole.size()));
        return 0;
    });
    ASSERT_EQ(f.WriteGatherAt(pieces.data(), int(pieces.size()), 10), 0);
    // A hook that always refuses. The two pieces offered to it would cover bytes 0 to 2, which
    // nothing else in this test writes.
    LockedFile::SetWriteHook([](const LockedFile&, int64_t, int64_t) { return ENOSPC; });
    EXPECT_EQ(f.WriteGatherAt(pieces.data(), 2, 0), ENOSPC);
    LockedFile::SetWriteHook(nullptr);
    // The observer and the first hook capture local variables by reference, so neither may stay
    // installed once the test returns.
    LockedFile::SetIoObserver(nullptr);
    EXPECT_EQ(hooked, 1);
    ASSERT_EQ(seen.size(), 1u) << "one write event, and none for the refused write";
    EXPECT_EQ(seen[0].first, 10);
    EXPECT_EQ(seen[0].second, whole);

    int64_t done = -1;
    std::string back(whole.size() + 10, '#');
    // Two pieces split at byte 10: the gap before the gathered write, then the written text.
    struct iovec into[2] = {{back.data(), 10}, {back.data() + 10, whole.size()}};
    ASSERT_EQ(f.ReadScatterAt(into, 2, 0, &done), 0);
    EXPECT_EQ(done, int64_t(whole.size()) + 10);
    // Bytes 0 to 9 were never written and read as zeros. The buffer was filled with '#', so the
    // zeros were really read.
    EXPECT_EQ(back.substr(0, 10), std::string(10, '\0')) << "the refused write wrote nothing";
    EXPECT_EQ(back.substr(10), whole);
    // Past the end: only what the file has.
    std::vector<std::string> tail(1200, std::string(3, '#'));
    std::vector<struct iovec> tailPieces;
    for (std::string& t : tail)
        tailPieces.push_back({t.data(), t.size()});
    // The file has 6005 bytes and the read starts at 6001, so 4 of the 3600 requested bytes exist.
    // They fill the first piece with 3 and put 1 into the second, whose last two characters stay
    // '#'.
    ASSERT_EQ(f.ReadScatterAt(tailPieces.data(), int(tailPieces.size()), int64_t(whole.size()) + 10 - 4, &done), 0);
    EXPECT_EQ(done, 4);
    EXPECT_EQ(tail[0], whole.substr(whole.size() - 4, 3));
    EXPECT_EQ(tail[1], whole.substr(whole.size() - 1) + "##");
}

}  // namespace
