/*
 * Exercises TDIZDatabaseFile against real files in a scratch directory: signature search, reads
 * past the end, error codes, delete, rename and create rules, byte locks, recovery of a broken
 * handle, and flushing. Each test makes its own ScratchDir and handles, so the tests share no
 * files. Failures are checked by the numeric code that ExpectDIZ returns or that the caught
 * EDIZException carries. Where two users of a file matter, two handles are opened on the same path
 * within one process. Waits and syncs are counted through a wait service and an I/O observer.
 */
#include "engine/storage/database_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "engine/storage/storage_test_support.h"
#include "platform/rtl/scope_guard.h"

using namespace engine;
using enum TDIZLockType;
using enum TDIZAccessMode;
using enum TDIZShareMode;
using enum TDIZCryptoAlgorithm;
using storage_test::ExpectDIZ;
using storage_test::ScratchDir;

namespace {

// Builds the 16 signature bytes, then the header size with its low byte first, then zeros up to 92
// bytes. A size of 76 gives the bytes 76 and 0 at offsets 16 and 17.
std::vector<uint8_t> SignatureBlock(uint16_t headerSize)
{
    std::vector<uint8_t> b(kDatabaseSignature, kDatabaseSignature + 16);
    b.push_back(uint8_t(headerSize));
    b.push_back(uint8_t(headerSize >> 8));
    b.resize(92, 0);
    return b;
}

TEST(DatabaseFileTest, FindSignatureFindsTheFirstTrueCandidateAndRestoresThePosition)
{
    // The boundary cases sit around a chunk of 10,000 bytes and a step of 9,984, which overlap by
    // 16. At offset 9983 the signature fills bytes 9983 to 9998 and the size takes 9999 and 10000,
    // so its two bytes fall on both sides of the chunk end. Sizes 75 and 77 check that a signature
    // alone is not enough.
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, uint16_t>> signatures;  // offset, header size
        int64_t fileSize;
        bool found;
        int64_t offset;
    } cases[] = {
        {"at the start", {{0, 76}}, 500, true, 0},
        {"behind a 5,000-byte foreign block", {{5000, 76}}, 6000, true, 5000},
        {"a wrong size is skipped", {{100, 77}, {3000, 76}}, 4000, true, 3000},
        {"starts in the last 16 bytes of a chunk", {{9990, 76}}, 12000, true, 9990},
        {"size field just past the chunk end", {{9983, 76}}, 12000, true, 9983},
        {"second chunk boundary", {{2 * 9984 - 2, 76}}, 30000, true, 2 * 9984 - 2},
        {"none", {{200, 75}}, 20000, false, 0},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data(size_t(c.fileSize), 'x');
        for (auto [at, size] : c.signatures) {
            auto block = SignatureBlock(size);
            // Only the signature and the size field, 18 bytes, go into the file; what follows
            // stays 'x', so a match cannot depend on the rest of the header.
            std::copy(block.begin(), block.begin() + 18, data.begin() + at);
        }
        std::string path = dir.File("sig.bin");
        storage_test::WriteAll(path, data);
        TDIZDatabaseFile f;
        f.OpenFile(path, amReadOnly, smShareDenyNone);
        // An arbitrary position away from the start, so that a search which left the file at 0 or
        // at the match would show.
        f.SetPosition(1234);
        int64_t offset = -7;
        EXPECT_EQ(f.FindSignature(offset), c.found);
        if (c.found) {
            EXPECT_EQ(offset, c.offset);
        }
        EXPECT_EQ(f.GetPosition(), 1234);
        f.CloseFile();
    }
}

TEST(DatabaseFileTest, ReadPastTheEndSucceedsAndKeepsTheRestOfTheBuffer)
{
    ScratchDir dir;
    TDIZDatabaseFile f;
    f.CreateAndOpenFile(dir.File("a.db"));
    // Six bytes in the file and a read of ten from position 2: four bytes arrive, and the last six
    // of the buffer must keep their '#' filler. The read still returns true, so a caller cannot
    // tell a short read from the result.
    f.WriteBuffer("abcdef", 6, 0, 10469);
    char buf[10];
    std::memset(buf, '#', sizeof buf);
    EXPECT_TRUE(f.ReadBuffer(buf, 10, 2));
    EXPECT_EQ(std::string(buf, 10), "cdef######");
    EXPECT_EQ(f.GetSize(), 6);
}

TEST(DatabaseFileTest, ErrorsCarryTheirCodes)
{
    ScratchDir dir;
    TDIZDatabaseFile f;
    // The order of the checks matters, because one handle serves them all. The failed create
    // leaves it closed for the read, and the failed opens leave it closed for the create that
    // follows; only then can a second open and a negative position be tried on an open file.
    EXPECT_EQ(ExpectDIZ([&] { f.CreateAndOpenFile(""); }), 30374);
    char buf[4];
    try {
        // The code passed in the call, 10464, is not the one raised: a closed file is reported as
        // 30376 whatever the caller supplied.
        f.ReadBuffer(buf, 4, 0, 10464);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 30376);
        EXPECT_STREQ(e.what(), "Cannot perform this operation (ReadBuffer) on a closed file - Native error: 30376");
    }
    EXPECT_EQ(ExpectDIZ([&] { f.OpenFile(dir.File("x"), TDIZAccessMode(2), smShareDenyNone); }), 30366);
    EXPECT_EQ(ExpectDIZ([&] { f.OpenFile(dir.File("missing"), amReadWrite, smShareDenyNone); }), 30364);
    f.CreateAndOpenFile(dir.File("x"));
    EXPECT_EQ(ExpectDIZ([&] { f.OpenFile(dir.File("x"), amReadWrite, smShareDenyNone); }), 30377);
    EXPECT_EQ(ExpectDIZ([&] { f.SetPosition(-1); }), 30372);
}

TEST(DatabaseFileTest, DeleteFileDeletesItsArgumentAndRenameNeverReplaces)
{
    ScratchDir dir;
    // The handle remembers last.db from its create, so a delete that used the remembered name
    // instead of its argument would remove the wrong file.
    TDIZDatabaseFile f;
    f.CreateAndOpenFile(dir.File("last.db"));
    f.CloseFile();
    storage_test::WriteAll(dir.File("other.db"), {1, 2, 3});
    f.DeleteFile(dir.File("other.db"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.db")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("last.db"))) << "the file last opened stays";
    EXPECT_EQ(ExpectDIZ([&] { f.DeleteFile(dir.File("other.db")); }), 30362);

    storage_test::WriteAll(dir.File("target.db"), {9});
    EXPECT_EQ(ExpectDIZ([&] { f.RenameFile(dir.File("last.db"), dir.File("target.db")); }), 30378);
    // The refused rename must leave the target's single byte 9 as it was.
    EXPECT_EQ(storage_test::ReadAll(dir.File("target.db")), std::vector<uint8_t> {9});
}

TEST(DatabaseFileTest, CreateReplacesAReadOnlyFileButRefusesAFileInUse)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    storage_test::WriteAll(path, std::vector<uint8_t>(100, 7));
    ::chmod(path.c_str(), 0444);
    {
        TDIZDatabaseFile f;
        // Mode 0444 must not stop the create, and size 0 shows that the 100 old bytes are gone.
        f.CreateAndOpenFile(path);
        EXPECT_EQ(f.GetSize(), 0);
    }
    storage_test::WriteAll(path, std::vector<uint8_t>(100, 7));
    TDIZDatabaseFile user;
    // Even a handle that denies nothing to others counts as a use of the file and must block the
    // create.
    user.OpenFile(path, amReadWrite, smShareDenyNone);
    TDIZDatabaseFile creator;
    try {
        creator.CreateAndOpenFile(path);
        FAIL() << "a file in use was replaced";
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 30361);
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    // Two views are checked: the size through the open handle shows the file was not truncated,
    // and the read by path shows no new file took its name.
    EXPECT_EQ(user.GetSize(), 100);
    EXPECT_EQ(storage_test::ReadAll(path).size(), 100u);
}

TEST(DatabaseFileTest, LocksAreHandleOwnedAndProbesKeepThem)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    TDIZDatabaseFile a, b;
    a.CreateAndOpenFile(path);
    a.CloseFile();
    // Reopened with smShareDenyNone so that b can open the same path beside it.
    a.OpenFile(path, amReadWrite, smShareDenyNone);
    b.OpenFile(path, amReadWrite, smShareDenyNone);
    ASSERT_TRUE(a.LockByte(360, 1));
    EXPECT_FALSE(a.LockByte(360, 1)) << "a second lock through the same handle fails";
    EXPECT_TRUE(a.IsByteLocked(360)) << "own byte";
    EXPECT_TRUE(a.LockByte(361, 1));
    // Both handles belong to one process, so this refusal shows that a lock belongs to the handle;
    // locks owned by the process would let b through.
    EXPECT_FALSE(b.LockByte(360, 1));
    // The region of 10 bytes from 355 ends at 364 and takes in 360 and 361, while the one from 362
    // starts just behind both locks.
    EXPECT_TRUE(b.IsRegionLocked(355, 10));
    EXPECT_FALSE(b.IsRegionLocked(362, 10));
    EXPECT_FALSE(b.UnlockByte(360, 1)) << "b does not hold it";
    EXPECT_TRUE(a.IsByteLocked(360)) << "after all the probes, still held";
    EXPECT_TRUE(a.UnlockByte(360, 1));
    // Free for b only now that the owner has released it; b's own unlock attempt above must not
    // have done so.
    EXPECT_TRUE(b.LockByte(360, 1));
}

}  // namespace

namespace {

TEST(DatabaseFileTest, AReopenedHandleTakesItsLocksAgainOrFails)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    storage_test::CountingWaits waits;
    TDIZDatabaseFile f(&waits);
    f.CreateAndOpenFile(path);
    f.CloseFile();
    f.OpenFile(path, amReadWrite, smShareDenyNone);
    f.WriteBuffer("0123456789", 10, 0, 10469);
    ASSERT_TRUE(f.LockByte(360, 1));
    ASSERT_TRUE(f.LockByte(376, 1));
    // The handle breaks underneath (its descriptor is gone, and with it
    // every lock); the next operation reopens and takes both locks again.
    ::close(f.Handle().Fd());
    // This call must come before the other handle opens the file. The system gives out the lowest
    // free descriptor number, so the other open could otherwise receive the number that f still
    // holds.
    EXPECT_EQ(f.GetSize(), 10);
    TDIZDatabaseFile other;
    other.OpenFile(path, amReadWrite, smShareDenyNone);
    EXPECT_FALSE(other.LockByte(360, 1));
    EXPECT_FALSE(other.LockByte(376, 1));
    // Leaves 376 as the only lock f has to take again in the second half.
    EXPECT_TRUE(f.UnlockByte(360, 1));

    // Someone takes a byte while the handle is broken: the reopen cannot
    // give the lock back, so the operation fails instead of going on
    // without it.
    ::close(f.Handle().Fd());
    ASSERT_TRUE(other.LockByte(376, 1));
    EXPECT_EQ(ExpectDIZ([&] { f.GetSize(); }), 30371);
    // Nothing resets the counter, so it covers the whole test: the first reopen and the plain
    // locks must not have slept at all.
    EXPECT_EQ(waits.Sleeps, 2u) << "three attempts, 1 s apart";
    EXPECT_EQ(waits.SleptMs, 2000u);
}

// A flush syncs what the handle wrote or resized since its last sync, and
// nothing when it has nothing to write (a flush right after a durable
// commit); a handle just opened or created flushes once in any case.
TEST(DatabaseFileTest, AFlushSyncsOnlyWhatWasWrittenSinceTheLastSync)
{
    ScratchDir dir;
    const std::string path = dir.File("flush.db");
    int syncs = 0;
    rtl::LockedFile::SetIoObserver([&](const rtl::LockedFile::IoEvent& e) {
        // Syncs of other paths are left out, since the observer is set for the class and not for
        // one file.
        if (e.What == rtl::LockedFile::IoEvent::Kind::Sync && e.Path == path)
            ++syncs;
    });
    // The observer refers to local variables, so it must be removed on every way out. Being
    // declared after them, this guard runs before they are destroyed.
    auto observerOff = rtl::ScopeExit([] { rtl::LockedFile::SetIoObserver(nullptr); });
    const uint8_t bytes[16] = {1, 2, 3};
    struct Step {
        const char* Name;
        std::function<void(TDIZDatabaseFile&)> Do;
        int Syncs;  // of the flush that follows
    };
    // The steps run in order on one open file, and each starts from the clean state the flush
    // before it left. Moving a step can therefore change the count it should expect.
    const Step steps[] = {
        {"created", [](TDIZDatabaseFile&) {}, 1},
        {"nothing written", [](TDIZDatabaseFile&) {}, 0},
        {"a write", [&](TDIZDatabaseFile& f) { f.WriteBuffer(bytes, 16, 100, 0); }, 1},
        {"a gathered write",
         [&](TDIZDatabaseFile& f) {
             // An iovec takes a non-const pointer although a gathered write only reads from it,
             // hence the cast.
             struct iovec piece {
                 const_cast<uint8_t*>(bytes), 16
             };
             f.WriteBuffers(&piece, 1, 0, 0);
         },
         1},
        {"a new size", [](TDIZDatabaseFile& f) { f.SetSize(4096); }, 1},
        {"a read",
         [](TDIZDatabaseFile& f) {
             uint8_t back[16];
             EXPECT_TRUE(f.ReadBuffer(back, 16, 0));
         },
         0},
        {"opened again",
         [&](TDIZDatabaseFile& f) {
             f.CloseFile();
             f.OpenFile(path, amReadWrite, smExclusive);
         },
         1},
    };
    TDIZDatabaseFile file;
    file.CreateAndOpenFile(path);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Do(file);
        // Reset after the step, so that a sync made by the step itself, such as one on closing, is
        // not counted as the flush's.
        syncs = 0;
        file.FlushFileBuffers();
        EXPECT_EQ(syncs, step.Syncs);
    }
    file.CloseFile();
}

}  // namespace
