#include "engine/storage/page_indexes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "engine/storage/records_test_support.h"

using namespace engine;
using records_test::CodeOf;
using records_test::MemoryPages;

namespace {

constexpr int32_t S = 0;

class PageIndexes : public records_test::EngineMemory {
protected:
    MemoryPages PM {256};
};

TEST_F(PageIndexes, RecordCountsPerPageAndRecordNumbers)
{
    TDIZBTreeRecordPageIndex index(&PM);
    index.SetMaxRecordsOnPage(3);
    index.CreateIndex(S);
    int32_t page = 0;
    EXPECT_FALSE(index.FindPageForNewRecord(S, page));
    // Pages 10, 20, 30 with 3, 1 and 2 records.
    index.AddRecord(S, 10, 1);
    index.AddRecord(S, 10, 1);
    index.AddRecord(S, 10, 1);
    index.AddRecord(S, 20, 1);
    index.AddRecord(S, 30, 2);
    EXPECT_EQ(CodeOf([&] { index.AddRecord(S, 10, 1); }), 20106);  // full page
    ASSERT_TRUE(index.FindPageForNewRecord(S, page));
    EXPECT_EQ(page, 30);  // the highest page with room first

    struct {
        int64_t RecNo;
        int32_t Page, OnPage;
    } rows[] = {{0, 10, 0}, {2, 10, 2}, {3, 20, 0}, {4, 30, 0}, {5, 30, 1}};
    for (const auto& r : rows) {
        int32_t p = 0, on = 0;
        index.GetRecordByRecNo(S, r.RecNo, p, on);
        EXPECT_EQ(p, r.Page) << r.RecNo;
        EXPECT_EQ(on, r.OnPage) << r.RecNo;
        int64_t back = -1;
        index.GetRecNoByRecord(S, r.Page, r.OnPage, back);
        EXPECT_EQ(back, r.RecNo);
    }
    int32_t p = 0, on = 0;
    EXPECT_EQ(CodeOf([&] { index.GetRecordByRecNo(S, 6, p, on); }), 20113);
    EXPECT_EQ(CodeOf([&] { index.GetRecordByRecNo(S, -1, p, on); }), 20113);
    int64_t rn = 0;
    EXPECT_EQ(CodeOf([&] { index.GetRecNoByRecord(S, 99, 0, rn); }), 20114);

    index.Validate(S, 6);
    try {
        index.Validate(S, 7);
        ADD_FAILURE();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 20292);
        EXPECT_NE(std::string(e.Message()).find("RecordPageIndex.RecordCount=6, MostUpdated.RecordCount=7"),
                  std::string::npos);
    }

    // The last record of page 20 goes: the page leaves the index.
    index.DeleteRecord(S, 20, -1);
    int32_t next = 0;
    ASSERT_TRUE(index.GetNextRecordPage(S, 10, next));
    EXPECT_EQ(next, 30);
    EXPECT_FALSE(index.GetNextRecordPage(S, 30, next));
    EXPECT_EQ(CodeOf([&] { index.GetNextRecordPage(S, 20, next); }), 20104);
    int32_t prior = 0;
    ASSERT_TRUE(index.GetPriorRecordPage(S, 30, prior));
    EXPECT_EQ(prior, 10);
    index.DeleteRecord(S, 10, 2);  // an explicit new count
    index.Validate(S, 4);
    PM.ApplyChanges(S);
    index.Tree().CheckIntegrity(S, index.RootPageNo());
}

TEST_F(PageIndexes, RoomIsLookedForOnlyInTheLastAndFirstLeaf)
{
    TDIZBTreeRecordPageIndex index(&PM);
    index.SetMaxRecordsOnPage(2);
    index.CreateIndex(S);
    // 200 full pages: 33 entries a leaf on 256-byte pages, so several
    // leaves.
    for (int32_t pg = 1; pg <= 200; ++pg)
        index.AddRecord(S, pg, 2);
    PM.ApplyChanges(S);
    index.Tree().CheckIntegrity(S, index.RootPageNo());
    int32_t page = 0;
    EXPECT_FALSE(index.FindPageForNewRecord(S, page));
    index.DeleteRecord(S, 100, -1);  // a hole in the middle is not offered
    EXPECT_FALSE(index.FindPageForNewRecord(S, page));
    index.DeleteRecord(S, 3, -1);
    ASSERT_TRUE(index.FindPageForNewRecord(S, page));
    EXPECT_EQ(page, 3);
    index.DeleteRecord(S, 199, -1);
    ASSERT_TRUE(index.FindPageForNewRecord(S, page));
    EXPECT_EQ(page, 199);  // the last leaf first, from its end

    // Emptying a page count by count removes every page, tree intact.
    std::mt19937 rng(3);
    std::map<int32_t, int32_t> model;
    for (int32_t pg = 1; pg <= 200; ++pg)
        model[pg] = pg == 3 || pg == 100 || pg == 199 ? 1 : 2;
    while (!model.empty()) {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        index.DeleteRecord(S, it->first, -1);
        if (--it->second == 0)
            model.erase(it);
        PM.ApplyChanges(S);
        index.Tree().CheckIntegrity(S, index.RootPageNo());
    }
    EXPECT_EQ(index.TotalCount(S), 0);
    EXPECT_FALSE(index.FindPageForNewRecord(S, page));
}

TEST_F(PageIndexes, APageFoundWithRoomIsCountedWhereItWasFoundOrSearchedForAgain)
{
    TDIZBTreeRecordPageIndex index(&PM);
    index.SetMaxRecordsOnPage(3);
    index.CreateIndex(S);
    for (int32_t pg = 10; pg <= 400; pg += 10)
        index.AddRecord(S, pg, 2);
    int32_t page = 0;
    TDIZKeyPath found;
    ASSERT_TRUE(index.FindPageForNewRecord(S, page, &found));
    EXPECT_EQ(page, 400);
    index.AddRecord(S, page, 1, &found);
    EXPECT_EQ(index.TotalCount(S), 40 * 2 + 1);

    // The index changed since the page was found: the position no longer
    // holds it, and the page is counted by a search.
    index.DeleteRecord(S, 200, -1);
    ASSERT_TRUE(index.FindPageForNewRecord(S, page, &found));
    EXPECT_EQ(page, 390);
    for (int32_t pg = 401; pg <= 460; ++pg)
        index.AddRecord(S, pg, 1);  // splits the last leaf under the position
    index.AddRecord(S, 390, 1, &found);
    EXPECT_EQ(CodeOf([&] { index.AddRecord(S, 390, 1); }), 20106);  // counted once: now full
    EXPECT_EQ(index.TotalCount(S), 40 * 2 + 1 - 1 + 60 + 1);
    // A position of another page: the page asked for is the one counted.
    ASSERT_TRUE(index.FindPageForNewRecord(S, page, &found));
    index.AddRecord(S, 200, 1, &found);
    index.AddRecord(S, 200, 1);
    EXPECT_EQ(CodeOf([&] { index.AddRecord(S, 200, 1); }), 20106);
    PM.ApplyChanges(S);
    index.Tree().CheckIntegrity(S, index.RootPageNo());
}

TEST_F(PageIndexes, RecordNumbersAcrossManyLeavesAndKeysOutOfOrder)
{
    TDIZBTreeRecordPageIndex index(&PM);
    index.SetMaxRecordsOnPage(5);
    index.CreateIndex(S);
    // 300 pages (some 10 leaves) with 1..5 records.
    std::map<int32_t, int32_t> model;
    std::mt19937 rng(11);
    for (int32_t pg = 2; pg <= 600; pg += 2) {
        int32_t n = int32_t(rng() % 5) + 1;
        index.AddRecord(S, pg, n);
        model[pg] = n;
    }
    PM.ApplyChanges(S);
    index.Tree().CheckIntegrity(S, index.RootPageNo());
    int64_t recNo = 0;
    for (const auto& [pg, n] : model)
        for (int32_t on = 0; on < n; ++on, ++recNo) {
            int32_t p = 0, o = -1;
            index.GetRecordByRecNo(S, recNo, p, o);
            ASSERT_EQ(p, pg) << recNo;
            ASSERT_EQ(o, on) << recNo;
            int64_t back = -1;
            index.GetRecNoByRecord(S, pg, on, back);
            ASSERT_EQ(back, recNo);
        }
    EXPECT_EQ(index.TotalCount(S), recNo);
    int32_t p = 0, o = 0;
    EXPECT_EQ(CodeOf([&] { index.GetRecordByRecNo(S, recNo, p, o); }), 20113);

    // Two keys of the last leaf swapped in the stored image: every walk
    // over them stops with 20028 instead of answering from a disordered
    // leaf.
    TDIZKeyPath last;
    ASSERT_TRUE(index.GetLastIndexPosition(S, last));
    const int32_t leaf = last.Items[size_t(last.Count - 1)].PageNo;
    ASSERT_GE(last.Items[size_t(last.Count - 1)].EntryCount, 3);
    for (const auto& [pg, n] : model)
        if (n < 5)
            index.DeleteRecord(S, pg, 5);  // room on no page: the search walks the whole leaf
    PM.ApplyChanges(S);
    ASSERT_FALSE(index.FindPageForNewRecord(S, p));
    PM.SetCacheCapacity(0);
    uint8_t* entries = PM.Store[leaf].data() + kDiskPageHeaderSize + 18;
    uint8_t first[6];
    std::memcpy(first, entries, 6);
    std::memcpy(entries, entries + 6, 6);
    std::memcpy(entries + 6, first, 6);
    EXPECT_EQ(CodeOf([&] { index.FindPageForNewRecord(S, p); }), 20028);
    EXPECT_EQ(CodeOf([&] { index.TotalCount(S); }), 20028);
    EXPECT_EQ(CodeOf([&] { index.GetRecordByRecNo(S, 5 * 300 - 1, p, o); }), 20028);
    const int32_t lastPage = model.rbegin()->first;
    int64_t back = 0;
    EXPECT_EQ(CodeOf([&] { index.GetRecNoByRecord(S, lastPage, 0, back); }), 20028);
}

TEST_F(PageIndexes, ASearchGoingOnFromTheLastOneFindsWhatAFreshSearchFinds)
{
    // Each search of index starts where its last one found room; a second
    // index object over the same tree (no search of its own before) walks
    // from the last leaf's end.  Both must name the same page after every
    // kind of change: records or BLOB bytes added where room was found,
    // taken away anywhere, new pages listed, pages emptied out.
    for (const bool blobs : {false, true}) {
        SCOPED_TRACE(blobs ? "BLOB bytes" : "records");
        auto make = [&]() -> std::unique_ptr<TDIZBTreePageIndex> {
            if (blobs)
                return std::make_unique<TDIZBTreeBlobPageIndex>(&PM);
            auto records = std::make_unique<TDIZBTreeRecordPageIndex>(&PM);
            records->SetMaxRecordsOnPage(4);
            return records;
        };
        std::unique_ptr<TDIZBTreePageIndex> index = make();
        index->CreateIndex(S);
        std::map<int32_t, int32_t> values;  // page -> records or bytes
        int32_t nextPage = 1;
        std::mt19937 rng(blobs ? 21 : 12);
        auto amountOf = [&] { return blobs ? int32_t(10 + rng() % 120) : 1; };
        auto add = [&](int32_t page, int32_t amount, const TDIZKeyPath* at) {
            index->AddToPageValue(S, amount, page, at);
            values[page] += amount;
        };
        for (int32_t pg = 0; pg < 300; ++pg)  // several leaves of 33 entries
            add(nextPage++, blobs ? 150 : 3, nullptr);
        for (int step = 0; step < 3000; ++step) {
            const uint32_t what = rng() % 10;
            if (what < 6) {
                const int32_t amount = amountOf();
                int32_t page = -1, expected = -1;
                TDIZKeyPath found;
                const bool has = index->FindPageWithRoom(S, amount, page, &found);
                std::unique_ptr<TDIZBTreePageIndex> fresh = make();
                fresh->OpenIndex(index->RootPageNo());
                ASSERT_EQ(has, fresh->FindPageWithRoom(S, amount, expected)) << step;
                if (!has) {
                    add(nextPage++, amount, nullptr);
                    continue;
                }
                ASSERT_EQ(page, expected) << step;
                add(page, amount, &found);
            } else if (what < 9 && !values.empty()) {
                auto it = values.begin();
                std::advance(it, rng() % values.size());
                const int32_t amount = std::min(it->second, amountOf());
                index->SubtractFromPageValue(S, amount, -1, it->first);
                if ((it->second -= amount) == 0)
                    values.erase(it);
            } else {
                add(nextPage++, amountOf(), nullptr);
            }
            if (step % 100 == 0)
                PM.ApplyChanges(S);
        }
        PM.ApplyChanges(S);
        index->Tree().CheckIntegrity(S, index->RootPageNo());
        index->DropIndex(S);
        PM.ApplyChanges(S);
    }
}

TEST_F(PageIndexes, BlobBytesPerPage)
{
    TDIZBTreeBlobPageIndex index(&PM);
    index.CreateIndex(S);
    // 256-byte pages: 216 data bytes, so a page takes below 214.
    index.AddBlob(S, 100, 7);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(S, 7), 100);
    int32_t page = 0;
    ASSERT_TRUE(index.FindPageForNewBlob(S, 113, page));
    EXPECT_EQ(page, 7);
    EXPECT_FALSE(index.FindPageForNewBlob(S, 114, page));
    EXPECT_EQ(CodeOf([&] { index.AddBlob(S, 114, 7); }), 20106);
    index.AddBlob(S, 50, 7);
    index.DeleteBlob(S, 150, 7);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(S, 7), -1);
    EXPECT_EQ(CodeOf([&] { index.DeleteBlob(S, 1, 7); }), 20111);
    index.AddBlob(S, 10, 8);
    EXPECT_EQ(CodeOf([&] { index.DeleteBlob(S, 11, 8); }), 20112);
    index.EmptyIndex(S);
    EXPECT_EQ(index.GetBlobPageAllocatedSpace(S, 8), -1);
    index.DropIndex(S);
    EXPECT_EQ(index.RootPageNo(), -1);
    EXPECT_EQ(CodeOf([&] { index.AddBlob(S, 1, 8); }), 20118);
    PM.ApplyChanges(S);
    EXPECT_TRUE(PM.Store.empty());
}

}  // namespace
