#include "engine/codec/page_crypto.h"
#include "engine/storage/disk_page_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "engine/storage/storage_test_support.h"
#include "platform/rtl/scope_guard.h"

using namespace engine;
using enum TDIZLockType;
using enum TDIZAccessMode;
using enum TDIZShareMode;
using enum TDIZCryptoAlgorithm;
using storage_test::CountingWaits;
using storage_test::ExpectDIZ;
using storage_test::I32;
using storage_test::ReadAll;
using storage_test::ScratchDir;
using storage_test::U16;
using storage_test::U32;

namespace {

constexpr size_t kFirstPage = 380;

struct Db {
    explicit Db(CountingWaits* w = nullptr) : pm(w ? w : &waits) {}
    CountingWaits waits;
    TDIZDiskPageManager pm;
};

// Opens an existing file single-user and read-write; true when it asked
// for a repair.
bool OpenAgain(TDIZDiskPageManager& pm, const std::string& path, const TDIZPassword& password)
{
    bool ro = false, repair = false, mu = false;
    pm.OpenDatabase(path, password, ro, repair, false, mu);
    return repair;
}

// Writes a page of the given type with a text into session's transaction.
int32_t AddTextPage(TDIZDiskPageManager& pm, int32_t session, uint16_t type, const std::string& text)
{
    TDIZPage* p = pm.AddPage(session, type);
    std::memcpy(p->PageData(), text.data(), text.size());
    int32_t no = p->PageNo;
    pm.PutPage(p);
    return no;
}

void SetText(TDIZDiskPageManager& pm, int32_t session, int32_t pageNo, const std::string& text)
{
    TDIZPage* p = pm.GetPage(session, pageNo, ptAny, true);
    std::memset(p->PageData(), 0, 32);
    std::memcpy(p->PageData(), text.data(), text.size());
    p->IsDirty = true;
    pm.PutPage(p);
}

std::string GetText(TDIZDiskPageManager& pm, int32_t session, int32_t pageNo)
{
    TDIZPage* p = pm.GetPage(session, pageNo, ptAny, true);
    std::string s(reinterpret_cast<const char*>(p->PageData()));
    pm.PutPage(p);
    return s;
}

// A new page of the given type and owning object holding "page <i>";
// gives its number.
int32_t AddNumberedPage(TDIZDiskPageManager& pm, uint16_t type, int32_t owner, int i)
{
    TDIZPage* p = pm.AddPage(0, type);
    PutI32(p->PageHeader() + page_header::ObjectID, owner);
    const std::string text = "page " + std::to_string(i);
    std::memcpy(p->PageData(), text.c_str(), text.size() + 1);
    const int32_t pageNo = p->PageNo;
    pm.PutPage(p);
    return pageNo;
}

void OpenRW(TDIZDiskPageManager& pm, const std::string& path, bool multiUser = false)
{
    bool readOnly = false, repair = false, mu = multiUser;
    pm.OpenDatabase(path, TDIZPassword {}, readOnly, repair, false, mu);
    ASSERT_FALSE(readOnly);
    ASSERT_FALSE(repair);
}

TEST(DiskPageManagerTest, CreationWritesTheLayoutByteForByte)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 4096, 8);
        EXPECT_EQ(ReadAll(path).size(), 380u) << "header, crypto header, lock bytes, object id";
        // What the database object's creation does: directory, sessions
        // file and table list in session -2.
        EXPECT_EQ(AddTextPage(db.pm, -2, ptFileSystemDirectory, ""), 2);
        EXPECT_EQ(AddTextPage(db.pm, -2, ptActiveSessionList, ""), 3);
        EXPECT_EQ(AddTextPage(db.pm, -2, ptTableList, ""), 4);
        db.pm.ApplyChanges(-2);
        db.pm.CloseDatabase();
    }
    auto b = ReadAll(path);
    ASSERT_EQ(b.size(), 24956u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 16), "VAD0IVEZOVAZIDAR");
    const uint8_t fixed[] = {0x4C, 0x00, 0x48, 0xE1, 0x7A, 0x14, 0xAE, 0x47, 0x18, 0x40, 0x00, 0x10, 0x08, 0x00};
    EXPECT_EQ(std::memcmp(b.data() + 16, fixed, sizeof fixed), 0);
    EXPECT_EQ(I32(b, 30), 6) << "TotalPageCount";
    EXPECT_EQ(I32(b, 34), 4) << "LastUsedPageNo";
    EXPECT_EQ(I32(b, 38), 1) << "State";
    EXPECT_EQ(b[42], 2);
    EXPECT_EQ(b[43], 0);
    EXPECT_EQ(U16(b, 76), 280);
    for (size_t i = 78; i < 356; ++i)
        ASSERT_EQ(b[i], 0) << i;
    EXPECT_EQ(U16(b, 356), 20);
    EXPECT_EQ(I32(b, 376), 0) << "object id";
    auto page = [&](int n) { return kFirstPage + size_t(n) * 4096; };
    EXPECT_EQ(U16(b, page(0) + 8), ptPFS);
    EXPECT_EQ(b[page(0) + 40], 0x1F) << "pages 0..4 used";
    EXPECT_EQ(U16(b, page(1) + 8), ptEAM);
    EXPECT_EQ(b[page(1) + 40], 0x01) << "extent 0 has a free page";
    for (int n : {2, 3, 4}) {
        EXPECT_EQ(std::string(b.begin() + long(page(n)), b.begin() + long(page(n)) + 4), "DIZP");
        EXPECT_EQ(U16(b, page(n) + 8), n + 2) << "page type";
        EXPECT_EQ(I32(b, page(n) + 10), -1) << "next page";
        EXPECT_EQ(U32(b, page(n) + 14), 0u) << "CRC of a plain database stays 0";
        EXPECT_EQ(I32(b, page(n) + 22), -1) << "object id";
        EXPECT_EQ(I32(b, page(n) + 26), -1) << "record id page";
        EXPECT_LT(I32(b, page(n) + 4), 0x3FFFFFFF + 1) << "state";
    }
    // The journal file may stay, with its header cleared.
    TDIZCommitJournal journal(path + "-journal");
    int64_t original = 0;
    std::vector<TDIZCommitJournal::Image> images;
    EXPECT_EQ(journal.ReadHot(&original, &images), TDIZCommitJournal::HotState::None)
        << "no valid journal stays after a commit";
    EXPECT_FALSE(journal.Holds());
}

TEST(DiskPageManagerTest, CommitsCountAndAnEmptyCommitLeavesTheHeader)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    Db db;
    db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
    int32_t p = AddTextPage(db.pm, 0, ptTableRecord, "first");
    db.pm.ApplyChanges(0);
    auto before = ReadAll(path);
    db.pm.ApplyChanges(0);
    EXPECT_EQ(ReadAll(path), before) << "a commit without changes writes nothing";
    SetText(db.pm, 0, p, "second");
    db.pm.ApplyChanges(0);
    SetText(db.pm, 0, p, "third");
    db.pm.ApplyChanges(0);
    auto after = ReadAll(path);
    EXPECT_EQ(I32(after, 38), I32(before, 38) + 2);
    EXPECT_EQ(after[42], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data() + kFirstPage + size_t(p) * 1024 + 40)), "third");
}

TEST(DiskPageManagerTest, OpenChecksSignatureRepairStateAndHeaderValues)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
        AddTextPage(db.pm, -2, ptFileSystemDirectory, "dir");
        db.pm.ApplyChanges(-2);
    }
    const auto good = ReadAll(path);
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        auto b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    auto version = [&](double v) {
        uint8_t raw[8];
        std::memcpy(raw, &v, 8);
        return std::vector<uint8_t>(raw, raw + 8);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int error;
        bool repair;
    } cases[] = {
        {"good", good, 0, false},
        {"write state 1", patched(42, {1}), 0, true},
        {"version 2.5", patched(18, version(2.5)), 0, true},
        {"version 2.99", patched(18, version(2.99)), 0, false},
        {"empty file", {}, 10470, false},
        {"page size 0", patched(26, {0, 0}), 20237, false},
        {"page size 39", patched(26, {39, 0}), 20237, false},
        {"no pages per extent", patched(28, {0, 0}), 20237, false},
        {"negative page count", patched(30, {0xFF, 0xFF, 0xFF, 0xFF}), 20237, false},
        {"last used beyond the end", patched(34, {0x10, 0, 0, 0}), 20237, false},
        {"crypto header size", patched(76, {0x19, 0x01}), 20237, false},
        {"lock area size", patched(356, {0, 0}), 20237, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storage_test::WriteAll(path, c.file);
        Db db;
        bool readOnly = false, repair = false, mu = false;
        int err = ExpectDIZ([&] { db.pm.OpenDatabase(path, TDIZPassword {}, readOnly, repair, false, mu); });
        EXPECT_EQ(err, c.error);
        if (err == 0) {
            EXPECT_EQ(repair, c.repair);
            EXPECT_EQ(GetText(db.pm, 0, 2), "dir");
        }
        EXPECT_FALSE(err != 0 && db.pm.IsOpened()) << "a failed open leaves the file closed";
    }
}

TEST(DiskPageManagerTest, ADatabaseBehindAForeignBlockOpens)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
        AddTextPage(db.pm, -2, ptFileSystemDirectory, "behind");
        db.pm.ApplyChanges(-2);
    }
    auto b = ReadAll(path);
    b.insert(b.begin(), 1000, 0);
    storage_test::WriteAll(path, b);
    Db db;
    OpenRW(db.pm, path);
    EXPECT_EQ(db.pm.OffsetToDBHeader(), 1000);
    EXPECT_EQ(db.pm.OffsetToFirstPage(), 1380);
    EXPECT_EQ(GetText(db.pm, 0, 2), "behind");
    int32_t p = AddTextPage(db.pm, 0, ptTableRecord, "more");
    db.pm.ApplyChanges(0);
    auto after = ReadAll(path);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data() + 1380 + size_t(p) * 1024 + 40)), "more");
}

// The shared cache of a database file is sized by memory and page size,
// not by a fixed count: a file with more pages than the old cap of 1,000
// is read once and then kept whole.  A capacity set by hand stays.
TEST(DiskPageManagerTest, TheCacheIsSizedToMemoryAndKeepsAFileOfMoreThanAThousandPages)
{
    ScratchDir dir;
    const std::string path = dir.File("cache.db");
    const std::string small = dir.File("small.db");
    std::vector<int32_t> numbers;
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 4096, 8);
        const int64_t pageBytes = TDIZPageManager::CachedPageBytes(4096);
        EXPECT_GT(pageBytes, 4096);
        const int64_t expected = TDIZPageManager::CacheMemoryBudget() / pageBytes;
        EXPECT_LE(int64_t(db.pm.CacheCapacity()) * pageBytes, int64_t(256) << 20);
        EXPECT_NEAR(double(db.pm.CacheCapacity()), double(expected), double(expected) * 0.1 + 1);
        ASSERT_GT(db.pm.CacheCapacity(), 1500) << "this machine has too little free memory for the test";
        for (int i = 0; i < 1500; ++i)
            numbers.push_back(AddTextPage(db.pm, 0, ptAny, "page " + std::to_string(i)));
        db.pm.ApplyChanges(0);
        db.pm.CloseDatabase();

        Db smallPages;
        smallPages.pm.CreateAndOpenDatabase(small, TDIZPassword {}, 1024, 8);
        EXPECT_NEAR(double(smallPages.pm.CacheCapacity()) * double(TDIZPageManager::CachedPageBytes(1024)),
                    double(db.pm.CacheCapacity()) * double(pageBytes), double(db.pm.CacheCapacity() * pageBytes) * 0.1);
        smallPages.pm.CloseDatabase();
    }
    Db db;
    OpenRW(db.pm, path);
    for (size_t i = 0; i < numbers.size(); ++i)
        ASSERT_EQ(GetText(db.pm, 0, numbers[i]), "page " + std::to_string(i));
    EXPECT_EQ(db.pm.SharedPageCount(), 1500);
    for (int32_t no : numbers)
        EXPECT_NE(db.pm.FindSharedPage(no), nullptr);
    db.pm.CloseDatabase();

    Db fixed;
    fixed.pm.SetCacheCapacity(7);
    OpenRW(fixed.pm, path);
    EXPECT_EQ(fixed.pm.CacheCapacity(), 7);
    for (int32_t no : numbers)
        GetText(fixed.pm, 0, no);
    EXPECT_EQ(fixed.pm.SharedPageCount(), 7);
    fixed.pm.CloseDatabase();
}

// A walk over a table's record pages in page order, or from the table's
// end back, reads the pages beyond the one it reached ahead, keeping only
// those of the same table (also when they are asked for as pages of any
// type, as a record read by its position asks); pages taken far apart are
// read one at a time.
TEST(DiskPageManagerTest, ARecordPageWalkReadsTheTablesNextPagesAhead)
{
    ScratchDir dir;
    const std::string path = dir.File("walk.db");
    std::vector<int32_t> numbers;
    std::vector<int32_t> owner;
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
        for (int i = 0; i < 60; ++i) {
            owner.push_back(i % 5 == 3 ? 8 : 7);
            numbers.push_back(AddNumberedPage(db.pm, ptTableRecord, owner.back(), i));
        }
        db.pm.ApplyChanges(0);
        db.pm.CloseDatabase();
    }
    ASSERT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    const auto take = [](TDIZDiskPageManager& pm, int32_t no, uint16_t type) {
        TDIZPage* p = pm.GetPage(0, no, type, true);
        std::string text(reinterpret_cast<const char*>(p->PageData()));
        pm.PutPage(p);
        return text;
    };
    for (const auto& [backwards, type] :
         {std::pair {false, uint16_t(ptTableRecord)}, std::pair {true, uint16_t(ptTableRecord)},
          std::pair {true, uint16_t(ptAny)}}) {
        SCOPED_TRACE(std::string(backwards ? "backwards" : "forwards") + ", type " + std::to_string(type));
        Db db;
        OpenRW(db.pm, path);
        // Table 7's pages in the walk's order: every one of them read, none
        // of table 8's.
        std::vector<size_t> walk;
        for (size_t k = 0; k < numbers.size(); ++k)
            if (owner[backwards ? numbers.size() - 1 - k : k] == 7)
                walk.push_back(backwards ? numbers.size() - 1 - k : k);
        for (size_t k = 0; k < walk.size(); ++k) {
            EXPECT_EQ(take(db.pm, numbers[walk[k]], type), "page " + std::to_string(walk[k]));
            if (k == 0) {
                EXPECT_EQ(db.pm.SharedPageCount(), 1);
            } else if (k == 1) {
                EXPECT_GT(db.pm.SharedPageCount(), 2);
            }
        }
        for (size_t i = 0; i < numbers.size(); ++i)
            EXPECT_EQ(db.pm.FindSharedPage(numbers[i]) != nullptr, owner[i] == 7) << i;
        db.pm.CloseDatabase();
    }
    struct Case {
        uint16_t Type;
        std::vector<size_t> Order;
    };
    for (const Case& c : {Case {ptAny, {0, 20, 40, 59, 39, 19}}, Case {ptTableRecord, {0, 40, 20, 59, 30, 10, 50}}}) {
        Db db;
        OpenRW(db.pm, path);
        for (size_t i : c.Order)
            EXPECT_EQ(take(db.pm, numbers[i], c.Type), "page " + std::to_string(i));
        EXPECT_EQ(db.pm.SharedPageCount(), int64_t(c.Order.size())) << "type " << c.Type;
        db.pm.CloseDatabase();
    }
}

// Read system calls this process made so far (the kernel's count, less
// the reads of the count itself).
int64_t ReadCallsSoFar()
{
    static int64_t ownReads = -1;
    const auto count = [] {
        std::ifstream io("/proc/self/io");
        std::string key;
        int64_t value = 0;
        while (io >> key >> value)
            if (key == "syscr:")
                return value;
        return int64_t(-1);
    };
    if (ownReads < 0) {
        const int64_t first = count();
        ownReads = count() - first;
    }
    static int64_t asked = 0;
    return count() - ownReads * ++asked;
}

// The pages of a master table (7), its detail (8) and their index leaves
// lie among each other, as the program's inserts leave them: a walk from
// the end back over both tables and the leaves reads each kind's pages in
// runs that go on from the page missed (the leaves come with the record
// runs), and a walk along adjacent leaves reads them ahead too.  An index
// page a record run brought in is still refused as a record page.
TEST(DiskPageManagerTest, WalksOfTablesAndIndexLeavesAmongEachOtherReadInRuns)
{
    ScratchDir dir;
    const std::string path = dir.File("walks.db");
    std::vector<int32_t> numbers;
    std::vector<uint16_t> types;
    std::vector<int32_t> owners;
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
        for (int i = 0; i < 240; ++i) {
            // 120 pages in groups of 12 (9 of the detail, 2 of the master,
            // a leaf), then 120 leaves one after the other.
            const int k = i % 12;
            const bool leaf = i >= 120 || k == 11;
            types.push_back(leaf ? ptTableIndex : ptTableRecord);
            owners.push_back(leaf ? -1 : k < 9 ? 8 : 7);
            numbers.push_back(AddNumberedPage(db.pm, types.back(), owners.back(), i));
        }
        db.pm.ApplyChanges(0);
        db.pm.CloseDatabase();
    }
    ASSERT_EQ(numbers.back() - numbers.front(), 239) << "the fixture's pages are adjacent";
    const auto take = [&](TDIZDiskPageManager& pm, size_t i, uint16_t type) {
        TDIZPage* p = pm.GetPage(0, numbers[i], type, true);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->PageData())), "page " + std::to_string(i));
        pm.PutPage(p);
    };
    {
        Db db;
        OpenRW(db.pm, path);
        // From the last group back: the leaf, the master's pages, the
        // detail's pages (records found by their position: any type).
        const int64_t before = ReadCallsSoFar();
        for (int group = 9; group >= 0; --group) {
            const size_t first = size_t(group) * 12;
            take(db.pm, first + 11, ptTableIndex);
            for (size_t i = first + 10; i >= first + 9; --i)
                take(db.pm, i, ptTableRecord);
            for (size_t i = first + 9; i-- > first;)
                take(db.pm, i, ptAny);
        }
        const int64_t reads = ReadCallsSoFar() - before;
        // One read a page would be 120; runs that do not go on from the
        // missed page and leave the leaves out take about 60.
        EXPECT_LE(reads, 20) << "read system calls for 120 pages";
        EXPECT_EQ(ExpectDIZ([&] { db.pm.GetPage(0, numbers[59], ptTableRecord, true); }), 20153);
        EXPECT_EQ(ExpectDIZ([&] { db.pm.GetPage(0, numbers[58], ptTableIndex, true); }), 20153);
        db.pm.CloseDatabase();
    }
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "leaves forward" : "leaves backward");
        Db db;
        OpenRW(db.pm, path);
        const int64_t before = ReadCallsSoFar();
        for (size_t k = 0; k < 120; ++k)
            take(db.pm, forward ? 120 + k : 239 - k, ptTableIndex);
        // 1 + 9 + 17 + 33 + 65 pages.
        EXPECT_LE(ReadCallsSoFar() - before, 5) << "read system calls for 120 leaves";
        db.pm.CloseDatabase();
    }
}

TEST(DiskPageManagerTest, SystemPagesAreRefused)
{
    ScratchDir dir;
    Db db;
    db.pm.CreateAndOpenDatabase(dir.File("a.db"), TDIZPassword {}, 1024, 8);
    for (int32_t p : {0, 1}) {
        try {
            db.pm.GetPage(0, p, ptAny, true);
            FAIL();
        } catch (const EDIZException& e) {
            EXPECT_EQ(e.NativeError, 30434);
            EXPECT_NE(std::string(e.what()).find("Cannot delete PFS or EAM page. PageNo=" + std::to_string(p)),
                      std::string::npos);
        }
        EXPECT_EQ(ExpectDIZ([&] { db.pm.RemovePage(0, p); }), 30434);
    }
    EXPECT_EQ(ExpectDIZ([&] { db.pm.GetPage(-1, 5, ptAny, true); }), 20186);
}

TEST(DiskPageManagerTest, HeaderLockWaitsRunThroughTheInjectedClockAndCountTheirTries)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
        AddTextPage(db.pm, 0, ptTableRecord, "x");
        db.pm.ApplyChanges(0);
    }
    // Another handle holds the header byte for the whole wait.
    rtl::LockedFile other;
    ASSERT_EQ(other.Open(path, rtl::LockedFile::Access::ReadWrite, rtl::LockedFile::Share::DenyNone,
                         rtl::LockedFile::Disposition::OpenExisting),
              0);
    ASSERT_EQ(other.LockRange(360, 1), 0);
    {
        Db db;
        bool ro = false, repair = false, mu = true;
        EXPECT_EQ(ExpectDIZ([&] { db.pm.OpenDatabase(path, TDIZPassword {}, ro, repair, false, mu); }), 20230);
        EXPECT_EQ(db.waits.Sleeps, 4500u);
        EXPECT_EQ(db.waits.SleptMs, 4500u * 20);
    }
    ASSERT_EQ(other.UnlockRange(360, 1), 0);
    Db db;
    OpenRW(db.pm, path, true);
    SetText(db.pm, 0, 2, "y");
    ASSERT_EQ(other.LockRange(360, 1), 0);
    db.waits.Sleeps = 0;
    EXPECT_EQ(ExpectDIZ([&] { db.pm.ApplyChanges(0); }), 20213);
    EXPECT_EQ(db.waits.Sleeps, 4500u);
    db.waits.Sleeps = 0;
    EXPECT_EQ(ExpectDIZ([&] { db.pm.GetPageCount(); }), 20236);
    EXPECT_EQ(db.waits.Sleeps, 4500u) << "the page count waits like every header read";
    // The lock is given up half way through a wait: the wait succeeds.
    int sleeps = 0;
    db.waits.OnSleep = [&] {
        if (++sleeps == 10)
            other.UnlockRange(360, 1);
    };
    EXPECT_EQ(db.pm.GetPageCount(), 6);
    EXPECT_EQ(sleeps, 10);
}

TEST(DiskPageManagerTest, ReadOnlyOpenHandsOutRisingObjectIdsAndChangesNothing)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
        EXPECT_EQ(db.pm.GetNextObjectID(), 1);
        EXPECT_EQ(db.pm.GetNextObjectID(), 2);
    }
    const auto before = ReadAll(path);
    Db db;
    bool readOnly = true, repair = false, mu = true;
    db.pm.OpenDatabase(path, TDIZPassword {}, readOnly, repair, false, mu);
    EXPECT_TRUE(readOnly);
    EXPECT_FALSE(mu) << "multi-user is cleared";
    std::set<int32_t> ids;
    int32_t last = 0;
    for (int i = 0; i < 200; ++i) {
        int32_t id = db.pm.GetNextObjectID();
        EXPECT_GT(id, 2);
        EXPECT_GT(id, last) << "ids of a read-only database only go up";
        last = id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 200u);
    EXPECT_EQ(db.pm.GetPageCount(), 0) << "header locks work on the read-only handle";
    EXPECT_EQ(db.waits.Sleeps, 0u) << "opened at once, no lock wait";
    EXPECT_EQ(ReadAll(path), before);
}

TEST(DiskPageManagerTest, ASecondSingleUserOpenIsReadOnly)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
    }
    Db first, second;
    OpenRW(first.pm, path, false);
    bool readOnly = false, repair = false, mu = false;
    second.pm.OpenDatabase(path, TDIZPassword {}, readOnly, repair, false, mu);
    EXPECT_TRUE(readOnly);
    // The probe handle the second open used is closed; the first keeps its
    // header lock through it.
    ASSERT_TRUE(first.pm.LockDBHeader());
    EXPECT_TRUE(first.pm.DatabaseFile().IsByteLocked(360));
    EXPECT_FALSE(second.pm.LockDBHeader());
    first.pm.UnlockDBHeader();
}

TEST(DiskPageManagerTest, AnExclusiveOpenKeepsOthersOut)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
    }
    Db first, second;
    bool ro = false, repair = false, mu = true;
    first.pm.OpenDatabase(path, TDIZPassword {}, ro, repair, true, mu);
    EXPECT_TRUE(first.pm.Exclusive());
    EXPECT_FALSE(first.pm.MultiUser());
    bool ro2 = false, mu2 = true;
    EXPECT_EQ(ExpectDIZ([&] { second.pm.OpenDatabase(path, TDIZPassword {}, ro2, repair, false, mu2); }), 30364);
}

bool FailingCipher(TDIZCryptoAlgorithm, void*, int32_t, const std::string&)
{
    return false;
}

struct CipherGuard {
    CipherGuard(BufferCipherFn e, BufferCipherFn d) { SetPageCipher(e, d); }
    ~CipherGuard() { SetPageCipher(nullptr, nullptr); }
};

TEST(DiskPageManagerTest, EncryptedPagesAreFramedOnDiskAndPlainInTheCache)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    const std::string text = "Rechnung 2026-0001";
    int32_t p;
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {"geheim", craTwofish_128}, 1024, 8);
        p = AddTextPage(db.pm, 0, ptTableRecord, text);
        db.pm.ApplyChanges(0);
        EXPECT_EQ(GetText(db.pm, 0, p), text) << "the cached page is plain after the commit";
    }
    auto b = ReadAll(path);
    EXPECT_EQ(b[43], 0xFF);
    EXPECT_EQ(b[78], uint8_t(craTwofish_128));
    // The check block decrypts to bytes 0..254 whose CRC is stored at 336.
    std::vector<uint8_t> block(b.begin() + 80, b.begin() + 336);
    ASSERT_TRUE(DecryptBufferByAlgorithm(craTwofish_128, block.data(), 256, "geheim"));
    EXPECT_EQ(CalculateCRC32(0, block.data(), 256), U32(b, 336));
    for (uint8_t v : block)
        ASSERT_LE(v, 0xFE);
    const size_t at = kFirstPage + size_t(p) * 1024;
    EXPECT_EQ(b[at + 20], uint8_t(craTwofish_128));
    std::vector<uint8_t> data(b.begin() + long(at) + 40, b.begin() + long(at) + 1024);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(data.data()), text.size()), text) << "stored encrypted";
    ASSERT_TRUE(DecryptBufferByAlgorithm(craTwofish_128, data.data(), 984, "geheim"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data())), text);
    EXPECT_EQ(U32(b, at + 14), CalculateCRC32(0, data.data(), 984)) << "CRC of the plain data";
    EXPECT_EQ(U16(b, kFirstPage + 8), ptPFS) << "map pages stay plain";
    EXPECT_EQ(b[kFirstPage + 40], 0x07);

    Db wrong;
    bool ro = false, repair = false, mu = false;
    EXPECT_EQ(ExpectDIZ([&] {
                  wrong.pm.OpenDatabase(path, TDIZPassword {"falsch", craTwofish_128}, ro, repair, false, mu);
              }),
              30445);
    Db right;
    right.pm.OpenDatabase(path, TDIZPassword {"geheim", craRijndael_128}, ro, repair, false, mu);
    EXPECT_EQ(right.pm.Password()->CryptoAlgorithm, craTwofish_128) << "the stored algorithm wins";
    EXPECT_EQ(GetText(right.pm, 0, p), text);

    // A damaged page fails its CRC and is not delivered.
    b[at + 100] ^= 1;
    right.pm.CloseDatabase();
    storage_test::WriteAll(path, b);
    Db again;
    again.pm.OpenDatabase(path, TDIZPassword {"geheim", craTwofish_128}, ro, repair, false, mu);
    EXPECT_EQ(ExpectDIZ([&] { again.pm.GetPage(0, p, ptAny, true); }), 30446);
    EXPECT_EQ(again.pm.SharedPageCount(), 0);
}

TEST(DiskPageManagerTest, AFailedEncryptionFailsTheCommitAndWritesNoPlainText)
{
    ScratchDir dir;
    std::string path = dir.File("a.db");
    const std::string secret = "Kontonummer 12345678";
    int32_t p;
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {"geheim", craRijndael_128}, 1024, 8);
        p = AddTextPage(db.pm, 0, ptTableRecord, "old");
        db.pm.ApplyChanges(0);
    }
    const auto before = ReadAll(path);
    {
        CipherGuard cipher(FailingCipher, nullptr);
        Db db;
        OpenAgain(db.pm, path, TDIZPassword {"geheim", craRijndael_128});
        SetText(db.pm, 0, p, secret);
        EXPECT_EQ(ExpectDIZ([&] { db.pm.ApplyChanges(0); }), 10469);
        EXPECT_EQ(db.pm.DirtyPageCount(0), 0) << "the failed transaction is over";
    }
    auto after = ReadAll(path);
    EXPECT_EQ(after, before) << "nothing of the failed commit is on disk";
    std::string all(after.begin(), after.end());
    EXPECT_EQ(all.find(secret), std::string::npos);
}

// The pages of a transaction are taken from the maps in batches that grow
// with what it added so far, each batch one durable change; the commit (or
// the rollback) gives back what was taken ahead inside its own change.
// Between transactions the maps hold exactly the committed pages.
TEST(DiskPageManagerTest, ATransactionTakesItsPagesInFewChangesAndGivesBackWhatItTookAhead)
{
    struct Case {
        int32_t pages;
        bool commit;
        int64_t changes;  // at most
    };
    // Up to 8 pages the file has free, then batches of 16, 48, 144, 432
    // and 1,024 pages (fewer where a batch met the end of the file).
    for (const Case& c : {Case {1, true, 1}, Case {5, true, 1}, Case {40, true, 4}, Case {3000, true, 9},
                          Case {40, false, 4}, Case {3000, false, 9}}) {
        SCOPED_TRACE(std::to_string(c.pages) + (c.commit ? " pages committed" : " pages rolled back"));
        ScratchDir dir;
        const std::string path = dir.File("a.db");
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
        for (int i = 0; i < 5; ++i)
            AddTextPage(db.pm, 0, ptTableRecord, "old");
        db.pm.ApplyChanges(0);
        auto used = [&db] {
            std::set<int32_t> pages;
            TDIZDatabaseFreeSpaceManager& fsm = *db.pm.FreeSpaceManager();
            for (int32_t p = 0; p < db.pm.GetPageCount(); ++p)
                if (!fsm.IsSystemPage(p) && fsm.GetPageUsageFromPFS(p))
                    pages.insert(p);
            return pages;
        };
        std::set<int32_t> expected = used();
        const int64_t changesBefore = db.pm.AllocationChanges();
        int syncs = 0;
        rtl::LockedFile::SetIoObserver(
            [&syncs](const rtl::LockedFile::IoEvent& e) { syncs += e.What == rtl::LockedFile::IoEvent::Kind::Sync; });
        auto stopCounting = rtl::ScopeExit([] { rtl::LockedFile::SetIoObserver(nullptr); });
        std::vector<int32_t> added;
        for (int32_t i = 0; i < c.pages; ++i)
            added.push_back(AddTextPage(db.pm, 0, ptTableRecord, "p" + std::to_string(i)));
        const int64_t changes = db.pm.AllocationChanges() - changesBefore;
        EXPECT_LE(changes, c.changes);
        if (c.commit) {
            db.pm.ApplyChanges(0);
            expected.insert(added.begin(), added.end());
        } else {
            db.pm.CancelChanges(0);
        }
        rtl::LockedFile::SetIoObserver(nullptr);
        // Four syncs for each durable change (the journal's records, its
        // sealed length, the file, the emptied journal), the commit's or
        // rollback's included.
        EXPECT_LE(syncs, 4 * (changes + 1));
        EXPECT_EQ(db.pm.ReservedPageCount(), 0);
        EXPECT_EQ(used(), expected) << "the maps hold exactly the committed pages";
        std::set<int32_t> distinct(added.begin(), added.end());
        EXPECT_EQ(distinct.size(), added.size()) << "no page handed out twice";
        if (c.commit) {
            for (int32_t i : {0, c.pages / 2, c.pages - 1})
                EXPECT_EQ(GetText(db.pm, 0, added[size_t(i)]), "p" + std::to_string(i));
        }
    }
}

// A commit writes the pages of a transaction in page order, runs of
// adjacent pages with one write each, and every map page it changed once;
// a run whose write fails fails the commit and leaves the file as it was.
TEST(DiskPageManagerTest, ACommitWritesAdjacentPagesAsRunsAndEachMapPageOnce)
{
    for (const std::string password : {"", "geheim"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        ScratchDir dir;
        const std::string path = dir.File("a.db");
        const TDIZPassword secret {password, craRijndael_128};
        std::vector<int32_t> pages;
        std::map<int64_t, int> writesAt;  // page number (or -1: header area) -> writes
        std::vector<int64_t> pageWrites;  // pages per write of the database file
        {
            Db db;
            db.pm.CreateAndOpenDatabase(path, secret, 1024, 8);
            rtl::LockedFile::SetIoObserver([&](const rtl::LockedFile::IoEvent& e) {
                if (e.What != rtl::LockedFile::IoEvent::Kind::Write || e.Path != path)
                    return;
                const int64_t first = e.Position < int64_t(kFirstPage) ? -1 : (e.Position - kFirstPage) / 1024;
                ++writesAt[first];
                if (first >= 0 && e.Count % 1024 == 0)
                    pageWrites.push_back(e.Count / 1024);
            });
            auto stopCounting = rtl::ScopeExit([] { rtl::LockedFile::SetIoObserver(nullptr); });
            for (int i = 0; i < 40; ++i)
                pages.push_back(AddTextPage(db.pm, 0, ptTableRecord, "p" + std::to_string(i)));
            writesAt.clear();
            pageWrites.clear();
            db.pm.ApplyChanges(0);
        }
        for (int32_t mapPage : {0, 1})
            EXPECT_LE(writesAt[mapPage], 1) << "map page " << mapPage << " written once by the commit";
        int64_t written = 0;
        for (int64_t n : pageWrites)
            written += n;
        EXPECT_GE(written, 40);
        EXPECT_LE(pageWrites.size(), 6u) << "40 new pages of one file in a few runs";
        {
            Db db;
            OpenAgain(db.pm, path, secret);
            for (size_t i = 0; i < pages.size(); ++i)
                EXPECT_EQ(GetText(db.pm, 0, pages[i]), "p" + std::to_string(i));
            // A failing write of a run: nothing of the commit stays.
            for (size_t i = 0; i < pages.size(); ++i)
                SetText(db.pm, 0, pages[i], "q" + std::to_string(i));
            const auto before = ReadAll(path);
            rtl::LockedFile::SetWriteHook([&path](const rtl::LockedFile& f, int64_t, int64_t count) {
                return f.Path() == path && count > 1024 ? EIO : 0;
            });
            auto noHook = rtl::ScopeExit([] { rtl::LockedFile::SetWriteHook(nullptr); });
            EXPECT_NE(ExpectDIZ([&] { db.pm.ApplyChanges(0); }), 0);
            rtl::LockedFile::SetWriteHook(nullptr);
            EXPECT_EQ(ReadAll(path), before) << "the failed commit was rolled back";
            for (size_t i = 0; i < pages.size(); ++i)
                EXPECT_EQ(GetText(db.pm, 0, pages[i]), "p" + std::to_string(i));
        }
    }
}

// Pages read ahead land in the cache with one read per run; a page of
// another type than asked is left out, so that GetPage still reports it.
TEST(DiskPageManagerTest, PagesReadAheadComeFromTheFileAndAPageOfAnotherTypeIsLeftOut)
{
    for (const std::string password : {"", "geheim"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        ScratchDir dir;
        const std::string path = dir.File("a.db");
        const TDIZPassword secret {password, craRijndael_128};
        std::vector<int32_t> pages;
        {
            Db db;
            db.pm.CreateAndOpenDatabase(path, secret, 1024, 8);
            for (int i = 0; i < 12; ++i)
                pages.push_back(AddTextPage(db.pm, 0, i == 5 ? ptTableIndex : ptTableBlob, "b" + std::to_string(i)));
            db.pm.ApplyChanges(0);
        }
        ASSERT_EQ(pages.back() - pages.front(), 11) << "the fixture's pages are adjacent";
        Db db;
        OpenAgain(db.pm, path, secret);
        const int32_t cached = db.pm.SharedPageCount();
        db.pm.ReadPagesAhead(0, pages, ptTableBlob);
        EXPECT_EQ(db.pm.SharedPageCount(), cached + 11);
        EXPECT_EQ(db.pm.FindSharedPage(pages[5]), nullptr);
        for (size_t i = 0; i < pages.size(); ++i) {
            if (i == 5) {
                EXPECT_EQ(ExpectDIZ([&] { db.pm.GetPage(0, pages[i], ptTableBlob, true); }), 20153);
                continue;
            }
            TDIZPage* p = db.pm.GetPage(0, pages[i], ptTableBlob, true);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->PageData())), "b" + std::to_string(i));
            db.pm.PutPage(p);
        }
        // Beyond the end of the file nothing is read ahead.
        const int32_t end = db.pm.GetPageCount();
        db.pm.ReadPagesAhead(0, {end, end + 1, end + 2}, ptTableBlob);
        EXPECT_EQ(db.pm.FindSharedPage(end), nullptr);
    }
}

TEST(DiskPageManagerTest, APageCountAskedWhileAnAllocationGrowsTheFileKeepsTheGrownHeader)
{
    // An allocation that grows the file writes the header that counts the
    // new pages only after the grown file is synced.  Until then the
    // header in the file is the old one; asking the page count in between
    // must not load it over the one in memory, or the commit would write
    // the old count back and later hand out the same pages again.
    ScratchDir dir;
    const std::string path = dir.File("a.db");
    std::vector<int32_t> added;
    int32_t asked = -1;
    {
        Db db;
        db.pm.CreateAndOpenDatabase(path, TDIZPassword {}, 1024, 8);
        AddTextPage(db.pm, 0, ptTableRecord, "old");
        db.pm.ApplyChanges(0);
        const int32_t before = db.pm.GetPageCount();
        bool grown = false;
        rtl::LockedFile::SetIoObserver([&](const rtl::LockedFile::IoEvent& e) {
            if (e.Path != path)
                return;
            if (e.What == rtl::LockedFile::IoEvent::Kind::SetSize)
                grown = true;
            else if (e.What == rtl::LockedFile::IoEvent::Kind::Write && grown && asked < 0)
                asked = db.pm.GetPageCount();
        });
        auto stopWatching = rtl::ScopeExit([] { rtl::LockedFile::SetIoObserver(nullptr); });
        for (TDIZPage* p : db.pm.AddPages(0, ptTableRecord, 200)) {
            added.push_back(p->PageNo);
            db.pm.PutPage(p);
        }
        rtl::LockedFile::SetIoObserver(nullptr);
        ASSERT_TRUE(grown) << "the fixture's allocation grows the file";
        EXPECT_GT(asked, before);
        db.pm.ApplyChanges(0);
    }
    Db db;
    EXPECT_FALSE(OpenAgain(db.pm, path, TDIZPassword {}));
    EXPECT_GT(db.pm.GetPageCount(), *std::max_element(added.begin(), added.end()));
    const std::set<int32_t> taken(added.begin(), added.end());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(taken.count(AddTextPage(db.pm, 0, ptTableRecord, "new")), 0u) << "a page handed out twice";
    db.pm.ApplyChanges(0);
}

}  // namespace
