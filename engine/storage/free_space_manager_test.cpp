#include "engine/storage/free_space_manager.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/storage_test_support.h"

using namespace engine;
using enum TDIZLockType;
using enum TDIZAccessMode;
using enum TDIZShareMode;
using enum TDIZCryptoAlgorithm;
using storage_test::CountingWaits;
using storage_test::ExpectDIZ;
using storage_test::ReadAll;
using storage_test::ScratchDir;

namespace {

struct Db {
    Db(uint16_t pageSize, uint16_t extent)
    {
        pm.CreateAndOpenDatabase(dir.File("fs.db"), TDIZPassword{}, pageSize, extent);
    }
    ScratchDir dir;
    CountingWaits waits;
    TDIZDiskPageManager pm{&waits};
    TDIZDatabaseFreeSpaceManager& fsm() { return *pm.FreeSpaceManager(); }
    // Independent reading of a map page's data bytes from the file.
    std::vector<uint8_t> MapBytes(int32_t pageNo, size_t count)
    {
        auto b = ReadAll(pm.DatabaseFile().FileName());
        size_t at = 380 + size_t(pageNo) * pm.PageSize();
        return std::vector<uint8_t>(b.begin() + long(at) + 40, b.begin() + long(at) + 40 + long(count));
    }
    uint16_t MapType(int32_t pageNo)
    {
        auto b = ReadAll(pm.DatabaseFile().FileName());
        return storage_test::U16(b, 380 + size_t(pageNo) * pm.PageSize() + 8);
    }
};

TEST(FreeSpaceManagerTest, MapGeometryAndSystemPages)
{
    Db big(4096, 8);
    EXPECT_EQ(big.fsm().PFSPagesAddressed(), 32448);
    EXPECT_EQ(big.fsm().EAMPagesAddressed(), 129792);
    for (int32_t p : {0, 1, 32448, 64896, 129792, 129793})
        EXPECT_TRUE(big.fsm().IsSystemPage(p)) << p;
    for (int32_t p : {2, 32449, 129794})
        EXPECT_FALSE(big.fsm().IsSystemPage(p)) << p;
    EXPECT_EQ(big.fsm().EAMPageNo(1), 129793) << "also a PFS page, so one further";
    Db small(128, 8);
    EXPECT_EQ(small.fsm().PFSPagesAddressed(), 704);
    EXPECT_EQ(small.fsm().EAMPagesAddressed(), 2816);
}

TEST(FreeSpaceManagerTest, TheFirstAllocationBuildsTheMaps)
{
    Db db(4096, 8);
    EXPECT_EQ(db.fsm().GetPage(), 2);
    EXPECT_EQ(int32_t(db.pm.DBHeader()->TotalPageCount), 6);
    EXPECT_EQ(int32_t(db.pm.DBHeader()->LastUsedPageNo), 2);
    EXPECT_EQ(db.MapType(0), ptPFS);
    EXPECT_EQ(db.MapType(1), ptEAM);
    EXPECT_EQ(db.MapBytes(0, 1)[0], 0x07) << "pages 0, 1, 2 used";
    EXPECT_EQ(db.MapBytes(1, 1)[0], 0x01) << "extent 0 has a free page";
    EXPECT_EQ(ReadAll(db.pm.DatabaseFile().FileName()).size(), 380u + 6 * 4096);
}

TEST(FreeSpaceManagerTest, FreeingTheTopPagesShrinksInSteps)
{
    Db db(1024, 8);
    // Growth in steps of max(total / 10, 8): 6, 14, ..., 54 pages.
    while (db.pm.DBHeader()->LastUsedPageNo < 53)
        db.fsm().GetPage();
    ASSERT_EQ(int32_t(db.pm.DBHeader()->TotalPageCount), 54);
    // Free 34..52 first: no shrink while page 53 is used.
    for (int32_t p = 34; p <= 52; ++p)
        db.fsm().FreePage(p);
    EXPECT_EQ(int32_t(db.pm.DBHeader()->TotalPageCount), 54);
    db.fsm().FreePage(53);  // now the last 20 pages are free; step 8
    EXPECT_EQ(int32_t(db.pm.DBHeader()->LastUsedPageNo), 33);
    EXPECT_EQ(int32_t(db.pm.DBHeader()->TotalPageCount), 38) << "16 pages cut";
    EXPECT_EQ(ReadAll(db.pm.DatabaseFile().FileName()).size(), 380u + 38 * 1024);
    db.fsm().FreePage(20);
    EXPECT_EQ(db.fsm().GetPage(), 20) << "a free page is used again before the file grows";

    try {
        db.fsm().FreePage(35);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 30427);
        EXPECT_NE(std::string(e.what()).find("Page: 35 already free"), std::string::npos);
    }
    EXPECT_EQ(ExpectDIZ([&] { db.fsm().FreePage(500); }), 30430);
    EXPECT_EQ(ExpectDIZ([&] { db.fsm().CheckPageNoForSystemPages(0); }), 30434);
}

TEST(FreeSpaceManagerTest, SmallPagesCrossPfsAndEamBoundaries)
{
    // 128-byte pages: a PFS page every 704 pages, an EAM page every 2,816.
    Db db(128, 8);
    std::set<int32_t> got;
    for (int i = 0; i < 3000; ++i) {
        int32_t p = db.fsm().GetPage();
        ASSERT_FALSE(db.fsm().IsSystemPage(p)) << p;
        ASSERT_TRUE(got.insert(p).second) << "page " << p << " handed out twice";
    }
    for (int32_t pfs : {0, 704, 1408, 2112, 2816})
        EXPECT_EQ(db.MapType(pfs), ptPFS) << pfs;
    EXPECT_EQ(db.MapType(1), ptEAM);
    EXPECT_EQ(db.MapType(2817), ptEAM) << "EAM page 1 beside PFS page 4";
    EXPECT_EQ(db.MapBytes(704, 1)[0] & 1, 1) << "a PFS page marks itself used";
    EXPECT_EQ(db.MapBytes(0, 1)[0] & 3, 3);
    // Free every other page past the first boundary and get them back.
    std::vector<int32_t> freed;
    for (int32_t p : got)
        if (p > 700 && p < 1500 && p % 2 == 0) {
            db.fsm().FreePage(p);
            freed.push_back(p);
        }
    std::set<int32_t> again;
    for (size_t i = 0; i < freed.size(); ++i)
        again.insert(db.fsm().GetPage());
    EXPECT_EQ(again, std::set<int32_t>(freed.begin(), freed.end()));
}

}  // namespace
