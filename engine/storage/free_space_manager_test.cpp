#include "engine/storage/free_space_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/storage_test_support.h"

using namespace engine;
using enum TDIZLockType;
using enum TDIZAccessMode;
using enum TDIZShareMode;
using enum TDIZCryptoAlgorithm;
using storage_test::CountingWaits;
using storage_test::ExpectDIZ;
using storage_test::HelperProcess;
using storage_test::ReadAll;
using storage_test::ScratchDir;

namespace {

struct Db {
    Db(uint16_t pageSize, uint16_t extent)
    {
        pm.CreateAndOpenDatabase(dir.File("fs.db"), TDIZPassword {}, pageSize, extent);
    }
    ScratchDir dir;
    CountingWaits waits;
    TDIZDiskPageManager pm {&waits};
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
    // Asked in any order (the answer for the page before is kept), every
    // page gets the answer of the layout's rule: multiples of the PFS and
    // EAM spans, and the page after one that is both.
    for (Db* db : {&big, &small}) {
        const int32_t P = db->fsm().PFSPagesAddressed(), E = db->fsm().EAMPagesAddressed();
        const auto rule = [&](int32_t p) {
            return p % P == 0 || p % E == 0 || (p >= 1 && (p - 1) % P == 0 && (p - 1) % E == 0);
        };
        std::vector<int32_t> order;
        for (int32_t p = 0; p <= 3 * E + 2; ++p)
            order.push_back(p);
        for (int32_t p : {INT32_MAX - 1, INT32_MAX, INT32_MAX / P * P, INT32_MAX / E * E})
            order.push_back(p);
        std::mt19937 random(7);
        std::vector<int32_t> shuffled = order;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        for (const std::vector<int32_t>* pages : {&order, &shuffled, &order})
            for (int32_t p : *pages)
                ASSERT_EQ(db->fsm().IsSystemPage(p), rule(p)) << "page " << p << " of spans " << P << "/" << E;
    }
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

TEST(FreeSpaceManagerTest, AChangeReadsEachMapPageOnce)
{
    // 64 pages per extent: marking a page walks its extent's pages in the
    // PFS page until it met a used and a free one.
    Db db(4096, 64);
    for (int i = 0; i < 40; ++i)
        db.fsm().GetPage();
    const int64_t before = db.fsm().MapPageReads();
    EXPECT_EQ(db.fsm().GetPage(), 42);
    EXPECT_EQ(db.fsm().MapPageReads() - before, 2) << "one allocation: the EAM page and the PFS page";
    // A commit gives its removed pages back under one hold of the header
    // lock: the maps are read once for all of them.
    std::vector<int32_t> pages;
    for (int i = 0; i < 30; ++i) {
        TDIZPage* p = db.pm.AddPage(0, ptTableRecord);
        pages.push_back(p->PageNo);
        db.pm.PutPage(p);
    }
    db.pm.ApplyChanges(0);
    for (int32_t p : pages)
        db.pm.RemovePage(0, p);
    const int64_t beforeCommit = db.fsm().MapPageReads();
    db.pm.ApplyChanges(0);
    EXPECT_LE(db.fsm().MapPageReads() - beforeCommit, 2);
    EXPECT_EQ(db.MapBytes(0, 9), (std::vector<uint8_t> {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0, 0, 0}))
        << "pages 0..42 used, the 30 others free again";
}

#ifdef STORAGE_LOCK_HELPER

// One side of a shared file: a session of a page manager in this process,
// or the lock helper process.
class Side {
public:
    virtual ~Side() = default;
    virtual std::vector<int32_t> AddPages(int n) = 0;
    virtual void RemovePages(const std::vector<int32_t>& pages) = 0;
    virtual void End(bool commit) = 0;
    virtual int32_t GetPage() = 0;
    virtual void FreePage(int32_t page) = 0;
};

class LocalSide : public Side {
public:
    LocalSide(TDIZDiskPageManager& pm, int32_t session) : FPM(pm), FSession(session) {}
    std::vector<int32_t> AddPages(int n) override
    {
        std::vector<int32_t> got;
        for (int i = 0; i < n; ++i) {
            TDIZPage* p = FPM.AddPage(FSession, ptTableRecord);
            got.push_back(p->PageNo);
            FPM.PutPage(p);
        }
        return got;
    }
    void RemovePages(const std::vector<int32_t>& pages) override
    {
        for (int32_t p : pages)
            FPM.RemovePage(FSession, p);
    }
    void End(bool commit) override { commit ? FPM.ApplyChanges(FSession) : FPM.CancelChanges(FSession); }
    int32_t GetPage() override { return FPM.FreeSpaceManager()->GetPage(-1); }
    void FreePage(int32_t page) override { FPM.FreeSpaceManager()->FreePage(page); }

private:
    TDIZDiskPageManager& FPM;
    int32_t FSession;
};

class HelperSide : public Side {
public:
    explicit HelperSide(const std::string& path) : FHelper(STORAGE_LOCK_HELPER)
    {
        Expect("open " + path + " 1 0", "ok");
    }
    std::vector<int32_t> AddPages(int n) override
    {
        std::istringstream in(Ask("addpages 0 " + std::to_string(n)));
        std::vector<int32_t> got;
        for (int32_t p; in >> p;)
            got.push_back(p);
        return got;
    }
    void RemovePages(const std::vector<int32_t>& pages) override
    {
        std::string cmd = "removepages 0";
        for (int32_t p : pages)
            cmd += " " + std::to_string(p);
        Expect(cmd, "ok");
    }
    void End(bool commit) override { Expect(commit ? "commit 0" : "rollback 0", "ok"); }
    int32_t GetPage() override { return std::stoi(Ask("getpage")); }
    void FreePage(int32_t page) override { Expect("freepage " + std::to_string(page), "ok"); }

private:
    std::string Ask(const std::string& cmd)
    {
        std::string answer = FHelper.Cmd(cmd);
        if (answer.rfind("error", 0) == 0 || answer == "<no answer>")
            throw std::runtime_error(cmd + ": " + answer);
        return answer;
    }
    void Expect(const std::string& cmd, const std::string& wanted)
    {
        std::string answer = Ask(cmd);
        if (answer != wanted)
            throw std::runtime_error(cmd + ": " + answer);
    }
    HelperProcess FHelper;
};

struct Step {
    int side;
    enum Kind { Add, Remove, Get, Free } kind;
    int count = 0;  // pages to add or take
    std::vector<int32_t> pages;  // pages to remove or free
    bool commit = true;
    std::vector<int32_t> handedOut;
};

// Carries out a step on its side; answers the pages handed out.
std::vector<int32_t> Apply(Side& side, const Step& step)
{
    std::vector<int32_t> got;
    switch (step.kind) {
    case Step::Add:
        got = side.AddPages(step.count);
        side.End(step.commit);
        break;
    case Step::Remove:
        side.RemovePages(step.pages);
        side.End(step.commit);
        break;
    case Step::Get:
        for (int i = 0; i < step.count; ++i)
            got.push_back(side.GetPage());
        break;
    case Step::Free:
        side.FreePage(step.pages[0]);
        break;
    }
    return got;
}

constexpr uint16_t kSmallPage = 128;  // a PFS page every 704 pages, an EAM page every 2,816
constexpr uint16_t kExtent = 8;

// The maps in the file against the pages in use: every PFS bit, the EAM
// value "full" of every extent, the header's page counts.
void ExpectMapsDescribe(const std::string& path, TDIZDatabaseFreeSpaceManager& geometry, const std::set<int32_t>& held,
                        const std::string& when)
{
    SCOPED_TRACE(when);
    const auto b = ReadAll(path);
    const TDIZDBHeader h = ReadRecord<TDIZDBHeader>(b.data());
    const int32_t total = h.TotalPageCount;
    ASSERT_EQ(b.size(), 380u + size_t(total) * kSmallPage);
    auto page = [&](int32_t n) { return b.data() + 380 + size_t(n) * kSmallPage; };
    const int32_t P = geometry.PFSPagesAddressed();
    auto used = [&](int32_t p) {
        const int32_t base = p / P * P;
        if (base >= total)
            return false;
        const int32_t k = p - base;
        return ((page(base)[40 + k / 8] >> (k % 8)) & 1) != 0;
    };
    int32_t lastUsed = -1;
    for (int32_t p = 0; p < total; ++p) {
        const bool system = geometry.IsSystemPage(p);
        ASSERT_EQ(used(p), system || held.count(p) > 0) << "PFS bit of page " << p;
        if (!system && held.count(p))
            lastUsed = p;
    }
    for (int32_t p : held)
        ASSERT_LT(p, total);
    EXPECT_EQ(int32_t(h.LastUsedPageNo), lastUsed);
    for (int32_t x = 0; x * kExtent < total; ++x) {
        const int32_t eam = geometry.EAMPageNo(x / geometry.EAMExtentsAddressed());
        ASSERT_LT(eam, total);
        ASSERT_EQ(storage_test::U16(b, 380 + size_t(eam) * kSmallPage + 8), ptEAM);
        const int32_t in = x % geometry.EAMExtentsAddressed();
        const int value = (page(eam)[40 + in / 4] >> (2 * (in % 4))) & 3;
        bool full = true;
        for (int32_t p = x * kExtent; p < (x + 1) * kExtent; ++p)
            full = full && used(p);
        ASSERT_EQ(value == 3, full) << "EAM value " << value << " of extent " << x;
    }
}

std::string MapPagesOf(const std::string& path, TDIZDatabaseFreeSpaceManager& geometry)
{
    const auto b = ReadAll(path);
    const TDIZDBHeader h = ReadRecord<TDIZDBHeader>(b.data());
    std::string maps = std::to_string(h.TotalPageCount) + "/" + std::to_string(h.LastUsedPageNo) + ":";
    for (int32_t p = 0; p < h.TotalPageCount; ++p)
        if (geometry.IsSystemPage(p))
            maps.append(reinterpret_cast<const char*>(b.data()) + 380 + size_t(p) * kSmallPage, kSmallPage);
    return maps;
}

TEST(FreeSpaceManagerTest, TwoProcessesTakingTurnsNeverShareAPageAndLeaveTheMapsAsOneProcessWould)
{
    // This process and the lock helper share a multi-user file and take
    // turns: pages added in transactions (committed or rolled back), pages
    // removed in commits (given back under one hold of the header lock),
    // pages taken and given back directly.  Every turn works on maps the
    // other process changed since.  No page may be handed out while the
    // other side holds it, the maps must describe exactly the pages in use,
    // and the same steps in one process must give the same pages and the
    // same map pages byte for byte.
    ScratchDir dir;
    const std::string shared = dir.File("shared.db"), alone = dir.File("alone.db");
    for (const std::string& path : {shared, alone}) {
        TDIZDiskPageManager creator;
        creator.CreateAndOpenDatabase(path, TDIZPassword {}, kSmallPage, kExtent);
    }
    std::vector<Step> steps;
    std::string sharedMaps;
    {
        CountingWaits waits;
        TDIZDiskPageManager pm(&waits);
        pm.SetHeaderLockWait(50, 1);
        bool ro = false, repair = false, multiUser = true;
        pm.OpenDatabase(shared, TDIZPassword {}, ro, repair, false, multiUser);
        ASSERT_TRUE(multiUser);
        LocalSide here(pm, 0);
        HelperSide there(shared);
        Side* sides[2] = {&here, &there};
        std::vector<int32_t> held[2];
        std::set<int32_t> inUse;
        std::mt19937 rng(20261221);
        int32_t largest = 0;
        // Long enough that the file grows past the EAM page although a
        // transaction's unused pages taken ahead go back at its commit
        // (which may cut the file's free end).
        constexpr int kGrowing = 540;
        // Growing for kGrowing steps (past an EAM page), shrinking for 250.
        for (int n = 0; n < kGrowing + 250; ++n) {
            Step step;
            step.side = rng() % 4 == 0 ? 1 - n % 2 : n % 2;
            std::vector<int32_t>& mine = held[step.side];
            const unsigned choice = rng() % 10;
            if (choice < (n < kGrowing ? 5u : 2u) || mine.empty()) {
                step.kind = Step::Add;
                step.count = 1 + int(rng() % 32);
                step.commit = rng() % 5 != 0;
            } else if (choice < 8) {
                step.kind = Step::Remove;
                if (n < kGrowing)
                    std::shuffle(mine.begin(), mine.end(), rng);
                else
                    std::sort(mine.rbegin(), mine.rend());  // the top pages first, so the file shrinks
                const size_t most = n < kGrowing ? 12 : 40;
                step.pages.assign(mine.begin(), mine.begin() + 1 + long(rng() % std::min(most, mine.size())));
                step.commit = rng() % 6 != 0;
            } else if (choice < 9) {
                step.kind = Step::Get;
                step.count = 1 + int(rng() % 3);
            } else {
                step.kind = Step::Free;
                step.pages = {mine[rng() % mine.size()]};
            }
            step.handedOut = Apply(*sides[step.side], step);
            for (int32_t p : step.handedOut) {
                ASSERT_FALSE(pm.FreeSpaceManager()->IsSystemPage(p)) << "step " << n << ": page " << p;
                ASSERT_TRUE(inUse.insert(p).second) << "step " << n << ": page " << p << " handed out twice";
            }
            if (step.kind == Step::Add && !step.commit)
                for (int32_t p : step.handedOut)
                    inUse.erase(p);  // given back by the rollback
            else
                mine.insert(mine.end(), step.handedOut.begin(), step.handedOut.end());
            if ((step.kind == Step::Remove && step.commit) || step.kind == Step::Free)
                for (int32_t p : step.pages) {
                    inUse.erase(p);
                    mine.erase(std::find(mine.begin(), mine.end(), p));
                }
            steps.push_back(step);
            largest = std::max(largest, pm.GetPageCount());
            if (n % 25 == 24) {
                ASSERT_NO_FATAL_FAILURE(
                    ExpectMapsDescribe(shared, *pm.FreeSpaceManager(), inUse, "after step " + std::to_string(n)));
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectMapsDescribe(shared, *pm.FreeSpaceManager(), inUse, "at the end"));
        EXPECT_GT(largest, 2816 + 8) << "the steps crossed PFS pages and an EAM page";
        EXPECT_LT(pm.GetPageCount(), largest) << "and the file shrank again";
        sharedMaps = MapPagesOf(shared, *pm.FreeSpaceManager());
    }

    // The same steps, both sides as sessions of one page manager.
    CountingWaits waits;
    TDIZDiskPageManager pm(&waits);
    bool ro = false, repair = false, multiUser = true;
    pm.OpenDatabase(alone, TDIZPassword {}, ro, repair, false, multiUser);
    LocalSide first(pm, 0), second(pm, 1);
    Side* sides[2] = {&first, &second};
    for (size_t n = 0; n < steps.size(); ++n) {
        const Step& step = steps[n];
        ASSERT_EQ(Apply(*sides[step.side], step), step.handedOut) << "step " << n;
    }
    EXPECT_TRUE(MapPagesOf(alone, *pm.FreeSpaceManager()) == sharedMaps) << "map pages and page counts differ";
}

#endif  // STORAGE_LOCK_HELPER

}  // namespace
