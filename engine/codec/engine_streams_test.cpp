/*
 * Exercises the memory, file and temporary streams, the block copies and the checked routines,
 * mostly by comparing sizes, positions and whole contents after a step. The fixture starts the
 * engine's memory manager and points TMPDIR at a fresh folder for each test, so a file left behind
 * by a temporary stream would show up there. Streams are locals of the test bodies and are gone
 * before TearDown frees the manager they take memory from. Error cases check the native code and,
 * in several cases, the full message text.
 */
#include "engine/codec/engine_streams.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"

namespace engine {
namespace {

class EngineStreams : public testing::Test {
protected:
    void SetUp() override
    {
        CreateEngineMemoryManager();
        FTempDir = testing::TempDir() + "ostrafin_streams_XXXXXX";
        ASSERT_NE(mkdtemp(FTempDir.data()), nullptr);
        const char* old = std::getenv("TMPDIR");
        FOldTmp = old ? old : "";
        // Tells an unset variable from an empty one, which TearDown has to restore differently.
        // The value is copied to a string above because setenv may invalidate the pointer from
        // getenv.
        FHadTmp = old != nullptr;
        setenv("TMPDIR", FTempDir.c_str(), 1);
    }
    void TearDown() override
    {
        if (FHadTmp)
            setenv("TMPDIR", FOldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        for (const auto& f : Files())
            std::remove((FTempDir + "/" + f).c_str());
        rmdir(FTempDir.c_str());
        FreeEngineMemoryManager();
    }
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        if (DIR* d = opendir(FTempDir.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }
    // Builds a repeatable pattern. The i / 251 term keeps it from repeating every 256 bytes, so
    // data shifted by 256 would be noticed; with seed 1 the bytes 0, 1 and 251 are 1, 32 and 103.
    static std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = uint8_t(i * 31 + seed + i / 251);
        return v;
    }
    // Puts the position back after reading everything, so a test can check content between steps
    // that depend on the position.
    static std::vector<uint8_t> Content(rtl::TStream& s)
    {
        std::vector<uint8_t> v(size_t(s.Size()));
        const int64_t pos = s.Position();
        s.Seek(0, rtl::soBeginning);
        EXPECT_EQ(s.Read(v.data(), int64_t(v.size())), int64_t(v.size()));
        s.Seek(pos, rtl::soBeginning);
        return v;
    }
    std::string FTempDir, FOldTmp;
    bool FHadTmp = false;
};

TEST_F(EngineStreams, NewStreamsStartAlike)
{
    TDIZMemoryStream m;
    TDIZTemporaryStream t;
    TDIZFileStream f(FTempDir + "/f", fmCreate);
    for (TDIZStream* s : std::initializer_list<TDIZStream*> {&m, &t, &f}) {
        EXPECT_EQ(s->FBlockSize, 102400);
        EXPECT_FALSE(s->FModified);
        EXPECT_EQ(s->Size(), 0);
    }
    EXPECT_TRUE(t.InMemory());
    EXPECT_EQ(t.FMemoryLimit, 1048576);
}

TEST_F(EngineStreams, MemoryStreamReadWriteSeek)
{
    TDIZMemoryStream s;
    uint8_t b = 0x42;
    // Seeking past the end changes no size; the write at 100 then makes it 101. The 100 skipped
    // bytes have no defined value, so they are not compared.
    EXPECT_EQ(s.Seek(100, rtl::soBeginning), 100);
    EXPECT_EQ(s.Write(&b, 1), 1);
    EXPECT_EQ(s.Size(), 101);
    EXPECT_EQ(s.Position(), 101);
    uint8_t buf[8];
    EXPECT_EQ(s.Read(buf, 8), 0);  // at the end
    EXPECT_EQ(s.Seek(200, rtl::soBeginning), 200);
    EXPECT_EQ(s.Read(buf, 8), 0);  // past the end
    EXPECT_EQ(s.Seek(-1, rtl::soEnd), 100);
    EXPECT_EQ(s.Read(buf, 8), 1);
    EXPECT_EQ(buf[0], 0x42);
    EXPECT_EQ(s.Read(buf, 0), 0);

    // Allocation doubles on growth and does not shrink while in use.
    TDIZMemoryStream g;
    // The first allocation is exact; 11 exceeds 10 and reserves twice 11. The seek to the end puts
    // the position at 5, so SetSize(3) has to pull it back.
    g.SetSize(10);
    EXPECT_EQ(g.AllocatedSize(), 10);
    g.SetSize(11);
    EXPECT_EQ(g.AllocatedSize(), 22);
    g.SetSize(5);
    EXPECT_EQ(g.AllocatedSize(), 22);
    g.Seek(0, rtl::soEnd);
    g.SetSize(3);
    EXPECT_EQ(g.Position(), 3);
    g.SetSize(0);
    EXPECT_EQ(g.AllocatedSize(), 0);
    EXPECT_EQ(g.Buffer(), nullptr);
}

TEST_F(EngineStreams, MemoryStreamAdoptsAManagerBlock)
{
    // The stream s takes over this block and frees it at the end of the inner scope, so the test
    // must not free it itself.
    auto* block = static_cast<uint8_t*>(EngineMemoryManager->GetMem(64));
    std::memset(block, 7, 64);
    {
        TDIZMemoryStream s(block);
        EXPECT_EQ(s.Size(), 64);
        EXPECT_EQ(s.Position(), 0);
        EXPECT_EQ(Content(s), std::vector<uint8_t>(64, 7));
    }
    TDIZMemoryStream reserved(nullptr, 1000);
    EXPECT_EQ(reserved.Size(), 0);
    EXPECT_EQ(reserved.AllocatedSize(), 1000);
}

// Positions before the start never reach the buffer: Seek refuses them (as
// every runtime stream does), so no read or write can land before it.
TEST_F(EngineStreams, MemoryStreamRefusesNegativePositions)
{
    TDIZMemoryStream s;
    const std::vector<uint8_t> data = Bytes(32);
    s.Write(data.data(), 32);
    s.Seek(4, rtl::soBeginning);
    // The three targets are -10, 4 - 10 = -6 and 32 - 33 = -1; each is refused and the position
    // stays 4.
    EXPECT_EQ(s.Seek(-10, rtl::soBeginning), -1);
    EXPECT_EQ(s.Seek(-10, rtl::soCurrent), -1);
    EXPECT_EQ(s.Seek(-33, rtl::soEnd), -1);
    EXPECT_EQ(s.Position(), 4);
    EXPECT_THROW(SeekStreamPosition(s, 777, -5), EDIZException);
    EXPECT_EQ(s.Size(), 32);
    EXPECT_EQ(Content(s), data);
}

// Sizes and positions past 2^31 - 1 used to be cut to their low 32 bits, so
// a large BLOB wrapped around silently.  Now they raise and change nothing.
TEST_F(EngineStreams, MemoryStreamRaisesBeyondItsSizeLimit)
{
    TDIZMemoryStream s;
    const std::vector<uint8_t> data = Bytes(16);
    s.Write(data.data(), 16);
    const int64_t big = (int64_t(1) << 32) + 8;  // low 32 bits: 8
    EXPECT_THROW(s.SetSize(big), rtl::EIntOverflow);
    EXPECT_THROW(s.Seek(big, rtl::soBeginning), rtl::EIntOverflow);
    // Position 16 plus INT64_MAX overflows 64 bits while the target is computed; the seek above
    // fails at the stream's own limit instead.
    EXPECT_THROW(s.Seek(INT64_MAX, rtl::soCurrent), rtl::EIntOverflow);
    EXPECT_EQ(s.Size(), 16);
    EXPECT_EQ(s.Position(), 16);
    // This position is legal and allocates nothing. The write would end 12 bytes past the limit
    // and is refused before the stream grows.
    s.Seek(TDIZMemoryManager::MaxBlockSize - 4, rtl::soBeginning);
    EXPECT_THROW(s.Write(data.data(), 16), rtl::EIntOverflow);
    EXPECT_EQ(s.Size(), 16);
    EXPECT_EQ(Content(s), data);
}

TEST_F(EngineStreams, FileStreamModesAndErrors)
{
    const std::string name = FTempDir + "/data.bin";
    const std::vector<uint8_t> data = Bytes(5000);
    {
        TDIZFileStream w(name, fmCreate);
        EXPECT_EQ(w.Write(data.data(), 5000), 5000);
        w.SetSize(3000);
        EXPECT_EQ(w.Position(), 3000);
        w.SetSize(4000);  // extends with zeros, position stays
        EXPECT_EQ(w.Position(), 3000);
        EXPECT_EQ(w.Size(), 4000);
    }
    {
        TDIZFileStream r(name, fmOpenRead | fmShareDenyWrite);
        std::vector<uint8_t> back(4000);
        EXPECT_EQ(r.Read(back.data(), 5000), 4000);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + 3000, data.begin()));
        EXPECT_EQ(back[3500], 0);
        EXPECT_EQ(r.Write(data.data(), 10), 0);  // read-only: 0 bytes, no raise
        EXPECT_EQ(r.Seek(-1, rtl::soBeginning), -1);
    }
    const std::string missing = FTempDir + "/missing.bin";
    try {
        // The access bits of 0x20 are 0, so it opens for reading; the message prints the mode in
        // decimal as 32.
        TDIZFileStream f(missing, 0x20);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 10105);
        EXPECT_EQ(e.Message(), "Cannot open file. FileName = " + missing + ", Mode = 32 - Native error: 10105");
    }
    try {
        // fmCreate makes the file but no missing folders, so ::open fails.
        TDIZFileStream f(FTempDir + "/no/such/dir", fmCreate);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 10104);
    }
}

TEST_F(EngineStreams, TemporaryStreamSpillsPastOneMebibyte)
{
    const std::vector<uint8_t> data = Bytes(1048576 + 1, 9);
    TDIZTemporaryStream t;
    // 1000000 + 48576 is exactly 1048576, and only a larger sum spills; the single byte written
    // afterwards does.
    EXPECT_EQ(t.Write(data.data(), 1000000), 1000000);
    EXPECT_EQ(t.Write(data.data() + 1000000, 48576), 48576);
    EXPECT_TRUE(t.InMemory());  // exactly the limit stays in memory
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(t.Write(data.data() + 1048576, 1), 1);
    EXPECT_FALSE(t.InMemory());
    EXPECT_EQ(t.MemoryStream(), nullptr);
    EXPECT_EQ(t.FileName().rfind(FTempDir + "/DIZ", 0), 0u) << t.FileName();
    EXPECT_EQ(t.Position(), 1048577);
    EXPECT_EQ(Content(t), data);
    // The file has no name left in the folder: it goes with its handle.
    EXPECT_TRUE(Files().empty());
    // FileName still returns the name after the file was unlinked, so stat on it has to fail.
    struct stat st {};
    EXPECT_NE(stat(t.FileName().c_str(), &st), 0);
}

TEST_F(EngineStreams, TemporaryStreamSpillKeepsAPositionInside)
{
    const std::vector<uint8_t> data = Bytes(1048000);
    TDIZTemporaryStream t;
    t.Write(data.data(), int64_t(data.size()));
    t.Seek(10, rtl::soBeginning);
    const std::vector<uint8_t> patch = Bytes(2000, 77);
    // The write covers positions 10 to 2009 and would not enlarge the stream; it spills because
    // size plus count is compared. Position 10 must survive the move for the patch to land
    // correctly.
    EXPECT_EQ(t.Write(patch.data(), 2000), 2000);  // 1048000 + 2000 > limit
    EXPECT_FALSE(t.InMemory());
    EXPECT_EQ(t.Position(), 2010);
    std::vector<uint8_t> expect = data;
    std::copy(patch.begin(), patch.end(), expect.begin() + 10);
    EXPECT_EQ(Content(t), expect);
}

TEST_F(EngineStreams, TemporaryStreamWithoutTempFilesStaysInMemory)
{
    const std::vector<uint8_t> data = Bytes(3 * 1048576);
    TDIZTemporaryStream t(true);
    EXPECT_EQ(t.Write(data.data(), int64_t(data.size())), int64_t(data.size()));
    EXPECT_TRUE(t.InMemory());
    EXPECT_EQ(t.FileStream(), nullptr);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(Content(t), data);
}

TEST_F(EngineStreams, BlockCopiesReportProgressAndKeepPositions)
{
    const std::vector<uint8_t> data = Bytes(250000);
    TDIZMemoryStream src;
    src.Write(data.data(), int64_t(data.size()));
    src.Seek(123, rtl::soBeginning);
    std::vector<double> progress;
    src.FOnProgress = [&](TDIZStream* sender, double p) {
        EXPECT_EQ(sender, &src);
        progress.push_back(p);
    };
    TDIZMemoryStream dest;
    dest.Write("ab", 2);
    // The copy lands after the two bytes already in dest, hence 250002 bytes, while dest's
    // position returns to 2.
    src.SaveToStream(dest);
    EXPECT_EQ(src.Position(), 123);
    EXPECT_EQ(dest.Position(), 2);
    EXPECT_EQ(dest.Size(), 250002);
    ASSERT_EQ(progress.size(), 5u);  // 0, three blocks, 100
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);

    progress.clear();
    TDIZMemoryStream empty;
    empty.FOnProgress = [&](TDIZStream*, double p) { progress.push_back(p); };
    // With nothing to copy no block is reported, only the fixed calls at 0 and 100.
    empty.SaveToStream(dest);
    EXPECT_EQ(progress, (std::vector<double> {0, 100}));

    TDIZMemoryStream part;
    part.Write("xyz", 3);
    // The three old bytes are replaced, not kept in front; the range runs from 1000 up to but not
    // including 6000.
    part.LoadFromStreamWithPosition(src, 1000, 5000);
    EXPECT_EQ(Content(part), std::vector<uint8_t>(data.begin() + 1000, data.begin() + 6000));
    EXPECT_EQ(src.Position(), 123);
    part.LoadFromStream(empty);
    EXPECT_EQ(part.Size(), 0);

    const std::string file = FTempDir + "/copy.bin";
    src.SaveToFile(file);
    TDIZTemporaryStream back;
    back.LoadFromFile(file);
    EXPECT_EQ(Content(back), data);
}

TEST_F(EngineStreams, BlockCopyErrors)
{
    TDIZMemoryStream s;
    s.Write("abc", 3);
    s.FBlockSize = 0;
    TDIZMemoryStream d;
    try {
        s.SaveToStream(d);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 10418);
        EXPECT_EQ(e.Message(), "Stream block size = 0 is not allowed - Native error: 10418");
    }
    try {
        // A range of 0 bytes raises too, since the block size is checked before anything is
        // copied.
        s.LoadFromStreamWithPosition(d, 0, 0);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 10419);
    }
    // A source shorter than asked for: 10148 and the positions reached.
    d.FBlockSize = 2;
    try {
        // Blocks of 2 on a 3-byte source: the first is complete, the second gets 1 byte and
        // raises. The source still has block size 0, which does not matter, as the receiver's is
        // used.
        d.LoadFromStreamWithPosition(s, 0, 10);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 10148);
    }
}

TEST_F(EngineStreams, CheckedRoutinesRaiseTheCallersCode)
{
    TDIZMemoryStream s;
    const std::vector<uint8_t> data = Bytes(10);
    WriteStreamBuffer(data.data(), 10, s, 111);
    s.Seek(0, rtl::soBeginning);
    uint8_t buf[20];
    try {
        ReadStreamBuffer(buf, 20, s, 4711);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 4711);
        // The expected text pads the code to five characters, hence two spaces before 4711; the
        // ten bytes that were there count as read.
        EXPECT_EQ(e.Message(), "Cannot read from stream. Position = 0, Stream size = 10, Block size = 20, "
                               "Bytes Read = 10 - Native error:  4711");
    }
    const std::string name = FTempDir + "/ro.bin";
    {
        TDIZFileStream w(name, fmCreate);
        w.Write("12345", 5);
    }
    TDIZFileStream ro(name, fmOpenRead);
    ro.Seek(2, rtl::soBeginning);
    try {
        // On the read-only handle ::write fails and 0 bytes are reported; the position stays 2,
        // where the seek above put it.
        WriteStreamBuffer(data.data(), 4, ro, 20001);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 20001);
        EXPECT_EQ(e.Message(), "Cannot write to stream. Position = 2, Stream size = 5, Block size = 4, "
                               "Bytes Write = 0 - Native error: 20001");
    }
    try {
        // The offset stays at 2 when ::lseek refuses -3, and that difference from the wanted
        // position raises.
        SeekStreamPosition(ro, 30002, -3);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.Message(), "Cannot set stream position to -3. Position = 2, Size = 5 - Native error: 30002");
    }
    SeekStreamPosition(ro, 30002, 4);
    EXPECT_EQ(ro.Position(), 4);
}

}  // namespace
}  // namespace engine
