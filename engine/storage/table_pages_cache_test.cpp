/*
 * Exercises the bookkeeping that decides whether a cached disk page or table state may be used
 * without reading it again. The first test drives the cache manager alone; the second reaches one
 * through a page manager on a scratch file, where the answer of IsPageUpToDate depends on it. Both
 * follow one order of calls: lock the table, set its state, then begin work with it.
 */
#include "engine/storage/table_pages_cache.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/storage_test_support.h"

using namespace engine;
using enum TDIZLockType;
using enum TDIZAccessMode;
using enum TDIZShareMode;
using enum TDIZCryptoAlgorithm;

namespace {

TEST(TablePagesCacheTest, AStateIsTrustedOnlyUnderALockAndKeepsItsFirstValue)
{
    TDIZDiskTablePagesCacheManager m;
    // A value no call below sets, so a refused query can be seen to leave its output untouched.
    int32_t state = 99;
    EXPECT_FALSE(m.GetWorkTableState(0, state)) << "no table being worked on";
    EXPECT_EQ(state, 99);
    m.TableIsSLocked(0, 7);
    m.SetIsMostUpdatedLoaded(0, 7, 7);
    m.BeginWorkWithTable(0, 7);
    EXPECT_TRUE(m.GetWorkTableState(0, state));
    EXPECT_EQ(state, 7);
    m.SetIsMostUpdatedLoaded(0, 7, 8);
    EXPECT_TRUE(m.GetWorkTableState(0, state));
    EXPECT_EQ(state, 7) << "the first state read under the lock stays";

    // Table 7 is still being worked on here, so the two pieces of work nest: 9 answers until it
    // ends, then 7 does again.
    m.TableIsSLocked(0, 9);
    m.SetIsMostUpdatedLoaded(0, 9, 3);
    m.BeginWorkWithTable(0, 9);
    int32_t table = -1;
    EXPECT_TRUE(m.GetWorkTableState(0, state, &table));
    EXPECT_EQ(state, 3) << "the table begun last";
    EXPECT_EQ(table, 9);
    m.EndWorkWithTable(0, 9);
    EXPECT_TRUE(m.GetWorkTableState(0, state, &table));
    EXPECT_EQ(table, 7);

    // Work with table 7 was never ended, so the refusal below comes from the lost lock alone.
    m.TableIsSUnlocked(0, 7);
    EXPECT_FALSE(m.GetIsMostUpdatedLoaded(0, 7)) << "reset with the last lock";
    EXPECT_EQ(m.Table(0, 7).TableState, -1);
    EXPECT_FALSE(m.GetWorkTableState(0, state));
    m.TableIsRWLocked(-2, 1);
    EXPECT_TRUE(m.Table(-2, 1).IsTableLockedFromModification());
    EXPECT_FALSE(m.Table(0, 1).IsTableLockedFromModification()) << "per session";
}

// A page validated under table T's state is not trusted for table U whose
// state happens to be equal: the tag holds the table id too.
TEST(TablePagesCacheTest, ACachedPageIsTrustedOnlyForTheTableItWasValidatedFor)
{
    storage_test::ScratchDir dir;
    storage_test::CountingWaits waits;
    std::string path = dir.File("t.db");
    int32_t pageNo;
    {
        TDIZDiskPageManager pm(&waits);
        pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
        TDIZPage* p = pm.AddPage(0, ptTableRecord);
        pageNo = p->PageNo;
        pm.PutPage(p);
        pm.ApplyChanges(0);
    }
    TDIZDiskPageManager pm(&waits);
    bool ro = false, repair = false, mu = true;
    pm.OpenDatabase(path, TDIZPassword {}, ro, repair, false, mu);
    ASSERT_TRUE(pm.MultiUser());
    auto& tpc = pm.TablePagesCacheManager();
    // Equal states on purpose: only the table id can tell the tags (10, 5) and (20, 5) apart.
    for (int32_t table : {10, 20}) {
        tpc.TableIsSLocked(0, table);
        tpc.SetIsMostUpdatedLoaded(0, table, 5);
    }
    tpc.BeginWorkWithTable(0, 10);
    TDIZPage* p = pm.GetPage(0, pageNo, ptAny, true);
    EXPECT_TRUE(pm.IsPageUpToDate(0, p)) << "validated under (10, 5)";
    pm.PutPage(p);
    tpc.EndWorkWithTable(0, 10);
    tpc.BeginWorkWithTable(0, 20);
    p = pm.GetPage(0, pageNo, ptAny, false);
    EXPECT_FALSE(pm.IsPageUpToDate(0, p)) << "table 20 has state 5 too, but it is another table";
    pm.PutPage(p);
    tpc.EndWorkWithTable(0, 20);
    p = pm.GetPage(0, pageNo, ptAny, false);
    EXPECT_FALSE(pm.IsPageUpToDate(0, p)) << "no work table: synchronise";
    pm.PutPage(p);
}

}  // namespace
