// The power-cut disk of the tests: what it shows after a cut must be what
// a disk may keep, or the engine's power-loss sweep proves nothing.
#include "platform/rtl/testsupport/power_loss_disk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using rtl::LockedFile;
namespace pl = rtl::power_loss;

namespace {

class PowerLossDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/powerlossXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        Path = Dir + "/db.bin";
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    static std::string Text(const std::map<std::string, std::vector<uint8_t>>& files, const std::string& path)
    {
        auto it = files.find(path);
        return it == files.end() ? "<none>" : std::string(it->second.begin(), it->second.end());
    }

    std::string Dir, Path;
};

TEST_F(PowerLossDiskTest, SyncedBytesStayAndUnsyncedOnesMayGoSectorBySector)
{
    std::ofstream(Path) << "old content";
    pl::Recorder rec(Dir);
    LockedFile f;
    ASSERT_EQ(
        f.Open(Path, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone, LockedFile::Disposition::CreateAlways),
        0);
    ASSERT_EQ(f.WriteAt("first", 5, 0), 0);
    ASSERT_EQ(f.Sync(true), 0);
    const std::string big(1000, 'x');  // three sectors: 600..1023, 1024..1535, 1536..1599
    ASSERT_EQ(f.WriteAt(big.data(), int64_t(big.size()), 600), 0);
    ASSERT_EQ(f.SetSize(1200), 0);
    rec.Mark();
    rec.Stop();
    ASSERT_EQ(f.WriteAt("unseen", 6, 0), 0) << "nothing is recorded after Stop";

    ASSERT_EQ(rec.Syncs().size(), 1u);
    ASSERT_EQ(rec.Marks().size(), 1u);
    const size_t all = rec.Events().size();
    size_t units = 0;
    auto none = [](size_t) { return false; };
    auto every = [](size_t) { return true; };

    // Before the sync: the truncation of the create may not have reached
    // the disk, so the old content can still show.
    EXPECT_EQ(Text(pl::Present(rec, rec.Syncs()[0], none), Path), "old content");
    EXPECT_EQ(Text(pl::Present(rec, rec.Syncs()[0], every), Path), "first");
    EXPECT_EQ(Text(pl::Present(rec, rec.Syncs()[0], [](size_t u) { return u == 1; }), Path), "firstontent");
    // After it: what was synced stays, the rest may be gone.
    EXPECT_EQ(Text(pl::Present(rec, all, none, &units), Path), "first");
    EXPECT_EQ(units, 6u) << "truncation, write, three sectors, size";
    const std::string whole = Text(pl::Present(rec, all, every), Path);
    EXPECT_EQ(whole, "first" + std::string(595, '\0') + std::string(600, 'x'));
    // A torn write: its first sector only (units 0 and 1, the create's
    // truncation and "first", are synced and stay whatever is chosen).
    const std::string torn = Text(pl::Present(rec, all, [](size_t u) { return u <= 2; }), Path);
    EXPECT_EQ(torn, "first" + std::string(595, '\0') + std::string(424, 'x'));
    // Sectors in any order: the last one without the middle one.
    const std::string gap = Text(pl::Present(rec, all, [](size_t u) { return u == 4; }), Path);
    EXPECT_EQ(gap.size(), 1600u);
    EXPECT_EQ(gap.substr(1024, 512), std::string(512, '\0'));
    EXPECT_EQ(gap.substr(1536), std::string(64, 'x'));
}

TEST_F(PowerLossDiskTest, NamesMoveWithTheirUnsyncedChangesAndReplaceSyncsFirst)
{
    const std::string other = Dir + "/new.bin";
    std::ofstream(Path) << "live";
    pl::Recorder rec(Dir);
    {
        LockedFile f;
        ASSERT_EQ(f.Open(other, LockedFile::Access::ReadWrite, LockedFile::Share::DenyNone,
                         LockedFile::Disposition::CreateAlways),
                  0);
        ASSERT_EQ(f.WriteAt("rebuilt", 7, 0), 0);
    }
    const size_t beforeReplace = rec.Events().size();
    ASSERT_EQ(LockedFile::ReplacePath(other, Path), 0);
    const size_t afterReplace = rec.Events().size();
    ASSERT_EQ(LockedFile::DeletePath(Path), 0);
    auto none = [](size_t) { return false; };

    // A rename without the sync before it would show the new name empty.
    EXPECT_EQ(Text(pl::Present(rec, beforeReplace, none), Path), "live");
    EXPECT_EQ(Text(pl::Present(rec, beforeReplace, none), other), "");
    auto replaced = pl::Present(rec, afterReplace, none);
    EXPECT_EQ(Text(replaced, Path), "rebuilt");
    EXPECT_EQ(Text(replaced, other), "<none>");
    EXPECT_EQ(Text(pl::Present(rec, rec.Events().size(), none), Path), "<none>");

    // WriteFiles puts exactly those files in the folder.
    pl::WriteFiles(Dir, replaced);
    EXPECT_EQ(pl::ReadFileBytes(Path), std::vector<uint8_t>({'r', 'e', 'b', 'u', 'i', 'l', 't'}));
    EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace
