/*
 * Checks the internal files, the system directory and the table list against a real database file.
 * The tests write through these classes, commit the session with ApplyChanges, then compare raw
 * bytes read back from disk, so a layout change breaks them even when writing and reading still
 * agree with each other. In the raw pages, the type is at byte 8, the next page's number at byte
 * 10 and the data at byte 40. The commit has to come before a raw read, because until then the new
 * content is in the session's pages and not on disk.
 */
#include "engine/storage/internal_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/session_files.h"
#include "engine/storage/storage_test_support.h"

using namespace engine;
using enum TDIZDBFileType;
using enum TDIZCompressionAlgorithm;
using storage_test::CountingWaits;
using storage_test::ExpectDIZ;
using storage_test::I32;
using storage_test::ReadAll;
using storage_test::ScratchDir;
using storage_test::U16;

namespace {

struct Db {
    explicit Db(uint16_t pageSize = 4096) { pm.CreateAndOpenDatabase(path, TDIZPassword {}, pageSize, 8); }
    // The member order matters: path is built from dir, and pm takes the address of waits and is
    // destroyed before them.
    ScratchDir dir;
    std::string path = dir.File("files.db");
    CountingWaits waits;
    TDIZDiskPageManager pm {&waits};
    std::vector<uint8_t> Page(int32_t n)
    {
        auto b = ReadAll(path);
        // Page 0 starts after the 380 bytes of the database header, so page 2 of 4096 bytes starts
        // at 8572.
        size_t at = 380 + size_t(n) * pm.PageSize();
        return std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(at) + pm.PageSize());
    }
};

TEST(InternalFilesTest, ANewDatabaseHasItsDirectorySessionsFileAndTableList)
{
    Db db;
    TDIZSystemDirectory directory(&db.pm);
    // The directory has to be created first to get page 2; the sessions file and the table list
    // then get pages 3 and 4.
    directory.CreateDirectory();
    TDIZActiveSessionsFile sessions(&db.pm);
    int32_t sessionsPage = sessions.CreateFile(500);
    TDIZTableListFile tables(&db.pm);
    int32_t tablesPage = tables.CreateFile();
    directory.CreateFile(dbftActiveSessionsList, sessionsPage);
    directory.CreateFile(dbftTablesList, tablesPage);
    directory.SaveDirectory();
    db.pm.ApplyChanges(-2);

    auto file = ReadAll(db.path);
    // Six pages of 4096 bytes after the 380 header bytes.
    EXPECT_EQ(file.size(), 24956u);
    EXPECT_EQ(I32(file, 30), 6);
    EXPECT_EQ(I32(file, 34), 4);
    EXPECT_EQ(I32(file, 38), 1);
    auto dir = db.Page(2);
    EXPECT_EQ(U16(dir, 8), ptFileSystemDirectory);
    // The 10-byte file header gives 10 stored and 10 uncompressed bytes, algorithm 0. Two entries
    // of 5 bytes follow, a file type and an i32 first page: type 2 at page 3, type 1 at page 4.
    const uint8_t content[] = {0x0A, 0x0A, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x02, 0x03, 0, 0, 0, 0x01, 0x04, 0, 0, 0};
    EXPECT_EQ(std::memcmp(dir.data() + 40, content, sizeof content), 0);
    EXPECT_EQ(U16(db.Page(3), 8), ptActiveSessionList);
    EXPECT_EQ(I32(db.Page(3), 41), 500);
    EXPECT_EQ(U16(db.Page(4), 8), ptTableList);
    EXPECT_EQ(I32(db.Page(4), 41), 0);
    EXPECT_EQ(db.Page(0)[40], 0x1F);
    EXPECT_EQ(db.Page(1)[40], 0x01);

    TDIZSystemDirectory loaded(&db.pm);
    loaded.LoadDirectory();
    EXPECT_EQ(loaded.GetFileFirstPageNo(dbftActiveSessionsList), 3);
    EXPECT_EQ(loaded.GetFileFirstPageNo(dbftTablesList), 4);
    EXPECT_EQ(loaded.GetFileFirstPageNo(dbftUnknown), -1);
}

TEST(InternalFilesTest, ContentSpillsIntoNewPagesAtTheDataSizeMinusTheFileHeader)
{
    Db db;
    TDIZInternalDBTransactedAccessFile f(&db.pm, ptTableMostUpdated);
    f.CreateFile(0);
    // A page holds 4056 data bytes, and the first gives 10 to the file header: 4046 bytes fill one
    // page, 4047 need a second and 9000 need three. The 10 comes last so that the file shrinks
    // from three pages to one.
    for (int32_t size : {4046, 4047, 9000, 10}) {
        SCOPED_TRACE(size);
        std::string content(size_t(size), 'x');
        for (int32_t i = 0; i < size; ++i)
            content[size_t(i)] = char('a' + i % 26);
        f.WriteFile(0, content.data(), size, acaNone, 0);
        db.pm.ApplyChanges(0);
        int32_t pages = 1;
        for (int32_t p = f.StartPageNo(); db.Page(p).size() && I32(db.Page(p), 10) != -1; p = I32(db.Page(p), 10))
            ++pages;
        EXPECT_EQ(pages, (size + 10 + 4055) / 4056);
        std::string back(size_t(size), '\0');
        // Session 1 reads what session 0 has committed.
        f.ReadFile(1, back.data(), size, true);
        EXPECT_EQ(back, content);
    }
    // Shrinking to one page gave the cut pages back.
    int32_t used = 0;
    for (int32_t p = 0; p < db.pm.DBHeader()->TotalPageCount; ++p)
        if (!db.pm.FreeSpaceManager()->IsSystemPage(p) && db.pm.FreeSpaceManager()->GetPageUsageFromPFS(p))
            ++used;
    EXPECT_EQ(used, 1);
    char tooMuch[20];
    EXPECT_EQ(ExpectDIZ([&] { f.ReadFile(0, tooMuch, 11, true); }), 30387);
}

TEST(InternalFilesTest, TheTableListIsTransactedCaseInsensitiveAndShrinks)
{
    Db db;
    TDIZTableListFile creator(&db.pm);
    int32_t start = creator.CreateFile();
    db.pm.ApplyChanges(-2);
    TDIZTableListFile list(&db.pm);
    list.OpenFile(start);
    EXPECT_EQ(ExpectDIZ([&] { list.OpenFile(start); }), 30393);
    list.Load();
    // Each entry takes 272 bytes, so 15 make 4080, which with the file header no longer fit in one
    // page.
    for (int i = 0; i < 15; ++i)
        list.AddTable(100 + i, i == 0 ? "Auftrag" : "Tabelle" + std::to_string(i), 10 + i, 20 + i, 30 + i);
    list.Save();
    EXPECT_TRUE(list.TableExists("AUFTRAG"));
    EXPECT_EQ(ExpectDIZ([&] { list.AddTable(1, "auftrag", 0, 0, 0); }), 30395);
    EXPECT_EQ(ExpectDIZ([&] { list.AddTable(1, std::string(256, 'n'), 0, 0, 0); }), 30398);
    // Added after Save and removed again, so the stored list keeps its 15 entries.
    list.AddTable(200, "Bücher", 1, 2, 3);
    EXPECT_TRUE(list.TableExists("BÜCHER")) << "upper-casing beyond ASCII";
    list.RemoveTable("bücher");

    TDIZTableListFile other(&db.pm);
    other.OpenFile(start);
    // Not on disk before session -2 commits, only in its pages.
    EXPECT_EQ(I32(db.Page(start), 41), 0);
    db.pm.ApplyChanges(-2);
    std::vector<std::string> names;
    other.GetTablesList(names);
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names[0], "Auftrag");
    auto first = db.Page(start);
    EXPECT_EQ(I32(first, 41), 4080);
    EXPECT_NE(I32(first, 10), -1) << "two pages";
    // Kept now, because the link to the second page is gone once the list shrinks.
    const int32_t second = I32(first, 10);

    int32_t id, meta, mu, locks;
    other.OpenTable("auftrag", id, meta, mu, locks);
    EXPECT_EQ(id, 100);
    EXPECT_EQ(locks, 30);
    EXPECT_EQ(ExpectDIZ([&] { other.OpenTable("Fehlt", id, meta, mu, locks); }), 30396);
    EXPECT_EQ(ExpectDIZ([&] { other.RemoveTable("Fehlt"); }), 30405);
    EXPECT_EQ(ExpectDIZ([&] { other.RenameTable("Fehlt", "X"); }), 30397);

    // 14 entries take 3808 bytes, which with the header fit in one page again.
    other.RemoveTable("Tabelle7");
    other.RenameTable("Tabelle8", "Kunden");
    other.Save();
    db.pm.ApplyChanges(-2);
    first = db.Page(start);
    EXPECT_EQ(I32(first, 41), 3808);
    EXPECT_EQ(I32(first, 10), -1);
    EXPECT_FALSE(db.pm.FreeSpaceManager()->GetPageUsageFromPFS(second)) << "the cut page is free again";
    // This object still holds its own older list; GetTablesList loads the stored one, which brings
    // in the new name.
    list.GetTablesList(names);
    EXPECT_EQ(names.size(), 14u);
    EXPECT_TRUE(list.TableExists("KUNDEN"));
}

TEST(InternalFilesTest, CompressedContentIsCheckedAgainstItsRecordedSize)
{
    Db db;
    TDIZInternalDBTransactedAccessFile f(&db.pm, ptTableMetaData);
    f.CreateFile(0);
    std::string meta;
    for (int i = 0; i < 300; ++i)
        meta += "Feld" + std::to_string(i) + ";VARCHAR(40);";
    f.WriteFile(0, meta.data(), int32_t(meta.size()), acaZLIB, 1);
    db.pm.ApplyChanges(0);
    auto page = db.Page(f.StartPageNo());
    EXPECT_EQ(page[40 + 9], 1) << "zlib";
    EXPECT_EQ(I32(page, 45), int32_t(meta.size()));
    EXPECT_EQ(page[50], 0x78);
    EXPECT_EQ(page[51], 0x01) << "zlib at level 1";
    std::string back(meta.size(), '\0');
    f.ReadFile(0, back.data(), int32_t(back.size()), true);
    EXPECT_EQ(back, meta);
    std::string prefix(10, '\0');
    // A short read of compressed content gives the start of the uncompressed text.
    f.ReadFile(0, prefix.data(), 10, true);
    EXPECT_EQ(prefix, meta.substr(0, 10));

    // A header that claims more (or less) than the content holds.
    for (int32_t claimed : {int32_t(meta.size()) + 100, int32_t(meta.size()) - 100}) {
        TDIZPage* p = db.pm.GetPage(0, f.StartPageNo(), ptTableMetaData, true);
        // Byte 5 of the page data is the uncompressed size; the stored size and the compressed
        // bytes stay as they were.
        PutI32(p->PageData() + 5, claimed);
        p->IsDirty = true;
        db.pm.PutPage(p);
        db.pm.ApplyChanges(0);
        std::string buf(size_t(claimed), '\0');
        // At most 50 bytes are asked for, well within either claimed size, so the error comes from
        // the recorded size and not from the length of the read.
        EXPECT_EQ(ExpectDIZ([&] { f.ReadFile(0, buf.data(), std::min<int32_t>(claimed, 50), true); }), 20189)
            << claimed;
    }
}

}  // namespace
