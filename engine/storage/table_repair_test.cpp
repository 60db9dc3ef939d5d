// The repair open of a disk table: a table whose index pages or
// most-updated state were damaged opens for repair, gets its record-page
// index, its indexes and its state built again from its records, and then
// reads back completely in every order, also after the file is opened
// anew.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/storage/btree_record_index.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_table.h"
#include "engine/storage/file_format.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/record_pages.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/testhelpers/damaged_file_scan.h"

using namespace engine;
using namespace storage_test;
using damaged_file::Cursor;
using enum TDIZGetRecordResult;

namespace {

// File offset of page 0: page p starts at kFirstPage + p * P.
constexpr int64_t kFirstPage = kDBHeaderSize + kCryptoHeaderSize + kLockedBytesSize + kObjectIDSize;
constexpr int64_t P = damaged_file::kPageSize;

// Every record of a table in one order: its field values, read through the
// field routine.
using Rows = std::vector<std::vector<uint8_t>>;

// Steps from before the first record until a read gives no record. Each field adds a presence byte
// and then its value bytes, so a null and a stored zero compare as different: a 4-byte field takes
// 1 + 4 + 8 = 13 bytes of the row.
Rows ReadAllRows(Cursor& cursor)
{
    Rows rows;
    const TDIZFieldDefs& defs = cursor.c.FieldDefs();
    cursor.c.InternalFirst();
    // The bound ends the walk when a wrongly linked index leads it in a circle.
    for (int guard = 0; guard < 100000; ++guard) {
        TDIZGetRecordResult r = cursor.c.GetRecordBuffer(TDIZGetRecordMode::grmNext);
        if (r != grrOK) {
            EXPECT_EQ(r, grrEOF);
            break;
        }
        std::vector<uint8_t> row;
        for (int32_t f = 0; f < defs.Count(); ++f) {
            // Zeroed for each field, so bytes the field routine leaves alone are equal in every
            // reading of the same record.
            std::vector<uint8_t> value(size_t(defs.GetFieldDef(f)->MemoryDataSize()) + 8, 0);
            bool present = ReadFieldFromRecordBuffer(f, defs, value.data(), cursor.Buffer());
            row.push_back(present ? 1 : 0);
            row.insert(row.end(), value.begin(), value.end());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each test gets a new sample database. The tests write good, or a damaged copy of it, to path and
// compare what they read back with expected, so neither member may change after SetUp.
class TableRepairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDatabaseDataList();
        damaged_file::CreateSampleDatabase(path, "", &waits);
        // Taken before ReadEverything opens the file, so these are the bytes as the sample was
        // created.
        good = ReadAll(path);
        expected = ReadEverything();
    }
    void TearDown() override { FreeDatabaseDataList(); }

    void Connect(TDIZLocalSession& s, bool multiUser = false, const std::string& name = "")
    {
        damaged_file::Configure(s, path, "", multiUser, &waits);
        s.FSessionName = name;
        s.SetConnected(true);
    }
    // Table -> index ("" physical order) -> rows.
    std::map<std::string, std::map<std::string, Rows>> ReadEverything()
    {
        TDIZLocalSession s;
        Connect(s);
        std::map<std::string, std::map<std::string, Rows>> all;
        for (const char* table : {"Kunden", "Posten"}) {
            std::vector<std::string> orders {""};
            {
                // The index names are known only from an open table; the block closes this cursor
                // before the orders are read.
                Cursor probe(s, table);
                probe.Open("");
                for (int32_t i = 0; i < probe.c.GetIndexDefs().Count(); ++i)
                    orders.push_back(probe.c.GetIndexDefs().GetIndexDef(i)->Name());
            }
            for (const std::string& order : orders) {
                Cursor c(s, table);
                c.Open(order);
                all[table][order] = ReadAllRows(c);
            }
        }
        return all;
    }
    // Every index tree of an open table passes its integrity check and
    // holds one entry per record; the record-page index agrees with the
    // record count.
    void CheckIntegrity(Cursor& c)
    {
        TDIZDiskTableData* table = c.c.DiskTableData();
        // A failed ASSERT leaves only this helper: the calling test goes on.
        ASSERT_NE(table, nullptr);
        const int32_t session = c.c.Session()->FSessionID;
        TDIZDiskRecordManager* records = table->DiskRecordManager();
        EXPECT_NO_THROW(records->ValidateRecordPageIndex(session));
        TDIZBTreeRecordPageIndex& pages = records->RecordPageIndex();
        EXPECT_NO_THROW(pages.Tree().CheckIntegrity(session, pages.RootPageNo()));
        TDIZIndexDefs& defs = table->IndexManager()->IndexDefs();
        for (int32_t i = 0; i < defs.Count(); ++i) {
            TDIZBTreeRecordIndex* index = table->IndexManager()->OpenIndex(defs.GetIndexDef(i)->ObjectID());
            EXPECT_NO_THROW(index->Tree().CheckIntegrity(session, index->RootPageNo())) << defs.GetIndexDef(i)->Name();
            int64_t entries = 0;
            TDIZKeyPath path;
            // An empty tree has no first position and keeps the count at 0, which must then be the
            // record count too.
            if (index->Tree().GetFirstPosition(session, index->RootPageNo(), path))
                do
                    ++entries;
                while (index->Tree().GetNextPosition(session, path));
            // A tree can be well ordered and still lack a record or hold one twice; the count
            // shows that.
            EXPECT_EQ(entries, records->RecordCount()) << defs.GetIndexDef(i)->Name();
        }
    }
    // Looks in good, not in the file on disk. The damage leaves page headers alone, so the page
    // numbers hold for every damaged copy. A last piece shorter than a page is not looked at.
    std::vector<int64_t> PagesOfType(uint16_t type) const
    {
        std::vector<int64_t> pages;
        for (int64_t p = 0; kFirstPage + (p + 1) * P <= int64_t(good.size()); ++p)
            if (GetU16(&good[size_t(kFirstPage + p * P + page_header::PageType)]) == type)
                pages.push_back(p);
        return pages;
    }
    // Points behind the page's header, so what the damage functions write leaves the page type
    // readable.
    uint8_t* PageData(std::vector<uint8_t>& file, int64_t page) const
    {
        return file.data() + kFirstPage + page * P + kDiskPageHeaderSize;
    }
    // The flag must be set before Open, which does the repair. The cursor goes at the end of the
    // call, so the table is no longer held when the next one is opened.
    void RepairOpen(TDIZLocalSession& s, const char* table)
    {
        Cursor c(s, table);
        c.c.FIsRepairing = true;
        c.Open("");
        EXPECT_TRUE(c.c.FExclusive);
        CheckIntegrity(c);
    }

    // Declared before path, which is initialised from it; members are made in this order.
    ScratchDir dir;
    std::string path = dir.File("firma.db");
    damaged_file::InstantWaits waits;
    std::vector<uint8_t> good;
    std::map<std::string, std::map<std::string, Rows>> expected;
};

// Four kinds of damage, each in both open modes, make eight rounds. Every round damages a new copy
// of good, so none depends on what an earlier one left in the file.
TEST_F(TableRepairTest, DamagedIndexesAndStateAreRebuiltFromTheRecords)
{
    const std::vector<int64_t> indexPages = PagesOfType(ptTableIndex);
    const std::vector<int64_t> statePages = PagesOfType(ptTableMostUpdated);
    // With no such pages found the damage functions would change nothing and the rounds would test
    // an intact file.
    ASSERT_GE(indexPages.size(), 5u);
    ASSERT_EQ(statePages.size(), 2u);
    const int32_t pageDataSize = int32_t(P) - kDiskPageHeaderSize;
    struct Case {
        const char* What;
        std::function<void(std::vector<uint8_t>&)> Damage;
    };
    const Case cases[] = {
        {"every index page zeroed",
         [&](std::vector<uint8_t>& f) {
             for (int64_t p : indexPages)
                 std::memset(PageData(f, p), 0, size_t(pageDataSize));
         }},
        {"the entries of every index page scrambled",
         [&](std::vector<uint8_t>& f) {
             // Seeded anew at each call, so both open modes meet the same bytes. Scrambling starts
             // behind the tree page's own header, which leaves a believable entry count over
             // senseless entries.
             std::mt19937 rng(4711);
             for (int64_t p : indexPages)
                 for (int32_t at = btree_page::HeaderSize; at < pageDataSize; ++at)
                     PageData(f, p)[at] = uint8_t(rng());
         }},
        {"keys swapped inside every leaf",
         [&](std::vector<uint8_t>& f) {
             for (int64_t p : indexPages) {
                 uint8_t* d = PageData(f, p);
                 int32_t keySize = GetU16(d + btree_page::KeyPrefixSize);
                 // The distance from one entry to the next. With a key size of 8 a leaf's entries
                 // are 14 bytes apart, so bytes 0 to 7 change places with bytes 14 to 21 and what
                 // follows each key stays where it was. Inner pages are treated the same way with
                 // a distance of 12.
                 int32_t entry = keySize + (d[btree_page::IsLeaf] ? 6 : 4);
                 if (GetU16(d + btree_page::EntryCount) >= 2 && keySize > 0)
                     std::swap_ranges(d + btree_page::HeaderSize, d + btree_page::HeaderSize + keySize,
                                      d + btree_page::HeaderSize + entry);
             }
         }},
        {"the most-updated states zeroed",
         [&](std::vector<uint8_t>& f) {
             for (int64_t p : statePages)
                 std::memset(PageData(f, p), 0, size_t(pageDataSize));
         }},
    };
    for (const Case& c : cases) {
        for (bool multiUser : {false, true}) {
            SCOPED_TRACE(std::string(c.What) + (multiUser ? " (multi-user)" : " (single-user)"));
            std::vector<uint8_t> damaged = good;
            c.Damage(damaged);
            WriteAll(path, damaged);
            // Without the repair the file does not read back.
            damaged_file::ScanResult before = damaged_file::OpenAndScan(path, "", false, &waits);
            EXPECT_EQ(before.Outcome, damaged_file::ScanResult::Coded) << before.Code << " " << before.What;
            // Written again so that the repair starts from exactly the damaged bytes, whatever the
            // scan did to the file.
            WriteAll(path, damaged);
            // Measured before the session exists and compared after its block has ended, so memory
            // the repair kept would show as a difference.
            const int64_t memoryBefore = EngineMemoryManager->TotalMemAllocated();
            {
                TDIZLocalSession s;
                Connect(s, multiUser);
                RepairOpen(s, "Kunden");
                RepairOpen(s, "Posten");
            }
            EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), memoryBefore);
            // Read back by a new connection: every record in every order.
            EXPECT_EQ(ReadEverything(), expected);
            // The state is sound again: the next autoincrement value follows
            // the highest one in the records, and the record joins every index.
            TDIZLocalSession s;
            Connect(s, multiUser);
            {
                Cursor kunden(s, "Kunden");
                kunden.Open("IX_NAME");
                double umsatz = 1.0;
                ASSERT_EQ(kunden.Insert([&] {
                    // Field 0 is not set here: the number read back from it below is the one the
                    // engine gave.
                    kunden.SetText(1, "Neumann");
                    kunden.SetValue(2, &umsatz);
                }),
                          0);
                int32_t nr = 0;
                ASSERT_TRUE(ReadFieldFromRecordBuffer(0, kunden.c.FieldDefs(), &nr, kunden.Buffer()));
                // Twelve records stand before the insert, so the new one gets 13 and the walk
                // below finds 13 rows.
                EXPECT_EQ(nr, 13);
                CheckIntegrity(kunden);
                EXPECT_EQ(ReadAllRows(kunden).size(), 13u);
            }
            s.SetConnected(false);
        }
    }
}

TEST_F(TableRepairTest, ARepairIsRefusedWhileOthersUseTheFileOrInsideATransaction)
{
    // SetUp opened the file again after good was read; restoring it makes the byte comparison at
    // the end exact.
    WriteAll(path, good);
    {
        // Another connection to the file (another database object of this
        // process stands for another program).
        TDIZLocalSession s, other;
        Connect(s, true, "eins");
        Connect(other, true, "zwei");
        Cursor c(s, "Kunden");
        // Stays set for all three attempts, which use this one cursor. Each attempt meets a single
        // obstacle, and the different error codes show which one refused it.
        c.c.FIsRepairing = true;
        EXPECT_EQ(ExpectDIZ([&] { c.Open(""); }), 20296);
        EXPECT_FALSE(c.c.FIsOpen);
        // Must go before the next attempt, or the other connection would still be a reason to
        // refuse.
        other.SetConnected(false);
        // Alone now, but inside a transaction.
        s.StartTransaction();
        EXPECT_EQ(ExpectDIZ([&] { c.Open(""); }), 20311);
        // Ends the transaction, so that only the reader's open table stands in the way of the last
        // attempt.
        s.Rollback();
        // Others of the process using the table.
        Cursor reader(s, "Kunden");
        reader.Open("");
        EXPECT_EQ(ExpectDIZ([&] { c.Open(""); }), 20242);
    }
    // Nothing was changed by the refused repairs.
    EXPECT_EQ(ReadAll(path), good);
    EXPECT_EQ(ReadEverything(), expected);
}

}  // namespace
