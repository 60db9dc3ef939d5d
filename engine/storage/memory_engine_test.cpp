#include "engine/storage/memory_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_engine_test_support.h"
#include "platform/rtl/streams.h"

using namespace engine;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;
using records_test::CodeOf;

namespace {

constexpr int32_t S = 0;
constexpr int32_t kRecordSize = 12;

std::vector<uint8_t> Rec(uint32_t value)
{
    std::vector<uint8_t> r(kRecordSize, uint8_t(value));
    std::memcpy(r.data(), &value, sizeof value);
    return r;
}

class MemoryRecords : public records_test::EngineMemory {
protected:
    // Every live record in slot order, both ways, with matching record
    // numbers.
    void CheckAgainst(TDIZMemoryRecordManager& rm, const std::map<int32_t, std::vector<uint8_t>>& model)
    {
        ASSERT_EQ(rm.RecordCount(), int64_t(model.size()));
        std::vector<uint8_t> buf(kRecordSize);
        TDIZNavigationInfo nav;
        nav.RecordBuffer = buf.data();
        nav.FirstPosition = true;
        nav.GetRecordMode = grmNext;
        int64_t recNo = 0;
        for (const auto& [slot, bytes] : model) {
            rm.GetRecordBuffer(S, nav);
            ASSERT_EQ(nav.GetRecordResult, grrOK);
            ASSERT_EQ(nav.RecordID.PageNo, slot);
            ASSERT_EQ(buf, bytes);
            ++recNo;
            ASSERT_EQ(rm.GetRecNoByRecordID(slot), recNo);
            ASSERT_EQ(rm.GetRecordIDByRecNo(recNo), slot);
            int64_t approx = rm.GetApproximateRecNo(S, {slot, 0});
            ASSERT_GE(approx, 1);
            ASSERT_LE(approx, rm.RecordCount());
        }
        rm.GetRecordBuffer(S, nav);
        ASSERT_EQ(nav.GetRecordResult, grrEOF);
        nav = {};
        nav.RecordBuffer = buf.data();
        nav.LastPosition = true;
        nav.GetRecordMode = grmPrior;
        for (auto it = model.rbegin(); it != model.rend(); ++it) {
            rm.GetRecordBuffer(S, nav);
            ASSERT_EQ(nav.GetRecordResult, grrOK);
            ASSERT_EQ(nav.RecordID.PageNo, it->first);
        }
        rm.GetRecordBuffer(S, nav);
        ASSERT_EQ(nav.GetRecordResult, model.empty() ? grrEOF : grrBOF);
    }
};

TEST_F(MemoryRecords, RandomChangesAgainstAModel)
{
    TDIZMemoryRecordManager rm(kRecordSize, 7);
    std::map<int32_t, std::vector<uint8_t>> model;
    std::mt19937 rng(42);
    std::vector<uint8_t> buf(kRecordSize);
    for (int step = 0; step < 3000; ++step) {
        int what = int(rng() % 10);
        if (what < 5 || model.empty()) {
            auto r = Rec(rng());
            TDIZPageItemID id;
            ASSERT_TRUE(rm.AddRecord(S, r.data(), id));
            ASSERT_EQ(id.PageItemNo, 0);
            // New slots only after the last live one; an empty table starts
            // at slot 0.
            ASSERT_EQ(id.PageNo, model.empty() ? 0 : model.rbegin()->first + 1);
            model[id.PageNo] = r;
        } else if (what < 8) {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            int32_t slot = it->first;
            bool wasLast = std::next(it) == model.end();
            model.erase(it);
            TDIZPageItemID id{slot, 5};
            ASSERT_TRUE(rm.DeleteRecord(S, id));
            ASSERT_EQ(id.PageItemNo, 0);
            if (wasLast && !model.empty()) {
                ASSERT_EQ(id.PageNo, model.rbegin()->first);
            }
            ASSERT_FALSE(rm.DeleteRecord(S, id = {slot, 0})) << "deleted twice";
            ASSERT_FALSE(rm.ReadRecord(S, {slot, 0}, buf.data()));
            ASSERT_FALSE(rm.UpdateRecord(S, Rec(1).data(), {slot, 0})) << "a deleted slot is not updated";
        } else {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            it->second = Rec(rng());
            ASSERT_TRUE(rm.UpdateRecord(S, it->second.data(), {it->first, 0}));
            ASSERT_TRUE(rm.ReadRecord(S, {it->first, 0}, buf.data()));
            ASSERT_EQ(buf, it->second);
        }
        if (step % 97 == 0)
            CheckAgainst(rm, model);
        if (HasFailure())
            return;
    }
    CheckAgainst(rm, model);
    rm.Empty(S);
    model.clear();
    CheckAgainst(rm, model);
}

TEST_F(MemoryRecords, SlotsRecordNumbersAndGrowth)
{
    EXPECT_EQ(CodeOf([] { TDIZMemoryRecordManager(0, 1000); }), 10011);

    TDIZMemoryRecordManager rm(kRecordSize, 1000);
    TDIZPageItemID id;
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_TRUE(rm.AddRecord(S, Rec(i).data(), id));
    EXPECT_EQ(rm.AllocatedRecordCount(), 1000);
    ASSERT_TRUE(rm.AddRecord(S, Rec(1000).data(), id));
    EXPECT_EQ(rm.AllocatedRecordCount(), 2000) << "the 1001st record grows the array by one step";
    EXPECT_EQ(rm.GetRecordIDByRecNo(1001), 1000);

    // Slots 0..7 deleted, slot 8 live: record number 1 is slot 8.
    for (int32_t s = 0; s < 8; ++s) {
        TDIZPageItemID d{s, 0};
        ASSERT_TRUE(rm.DeleteRecord(S, d));
    }
    EXPECT_EQ(rm.FirstRecordID(), 8);
    EXPECT_EQ(rm.GetRecordIDByRecNo(1), 8);
    EXPECT_EQ(rm.GetRecNoByRecordID(8), 1);
    EXPECT_EQ(rm.GetRecordIDByRecNo(0), -1);
    EXPECT_EQ(rm.GetRecordIDByRecNo(rm.RecordCount() + 1), -1);
    EXPECT_EQ(rm.GetRecNoByRecordID(2000), -1);

    // The approximate number grows with the slot and stays within the
    // record count.
    TDIZMemoryRecordManager sparse(kRecordSize, 1000);
    for (uint32_t i = 0; i < 1000; ++i)
        sparse.AddRecord(S, Rec(i).data(), id);
    for (int32_t s = 0; s < 1000; ++s) {
        TDIZPageItemID d{s, 0};
        if (s % 100 != 0 && s != 999)
            sparse.DeleteRecord(S, d);
    }
    ASSERT_EQ(sparse.RecordCount(), 11);
    EXPECT_EQ(sparse.GetApproximateRecNo(S, {0, 0}), 1);
    EXPECT_EQ(sparse.GetApproximateRecNo(S, {500, 0}), 6);
    EXPECT_EQ(sparse.GetApproximateRecNo(S, {999, 0}), 11);
    EXPECT_EQ(sparse.GetApproximateRecNo(S, {1000, 0}), -1);
}

TEST_F(MemoryRecords, NavigationEdges)
{
    TDIZMemoryRecordManager rm(kRecordSize, 4);
    TDIZNavigationInfo nav;
    nav.FirstPosition = true;
    nav.GetRecordMode = grmNext;
    rm.GetRecordBuffer(S, nav);
    EXPECT_EQ(nav.GetRecordResult, grrEOF) << "no records";

    TDIZPageItemID id;
    for (uint32_t i = 0; i < 3; ++i)
        rm.AddRecord(S, Rec(i).data(), id);
    struct Case {
        const char* Name;
        bool First, Last;
        TDIZGetRecordMode Mode;
        int32_t From;
        TDIZGetRecordResult Result;
        int32_t Slot;
    };
    const Case cases[] = {
        {"first, next", true, false, grmNext, 0, grrOK, 0},
        {"first, prior", true, false, grmPrior, 0, grrBOF, 0},
        {"first, current", true, false, grmCurrent, 0, grrError, 0},
        {"last, prior", false, true, grmPrior, 0, grrOK, 2},
        {"last, next", false, true, grmNext, 0, grrEOF, 0},
        {"current", false, false, grmCurrent, 1, grrOK, 1},
        {"current beyond", false, false, grmCurrent, 3, grrError, 0},
        {"next at the end", false, false, grmNext, 2, grrEOF, 0},
        {"prior at the start", false, false, grmPrior, 0, grrBOF, 0},
        {"prior from beyond the end", false, false, grmPrior, 9, grrOK, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDIZNavigationInfo n;
        n.FirstPosition = c.First;
        n.LastPosition = c.Last;
        n.GetRecordMode = c.Mode;
        n.RecordID = {c.From, 0};
        rm.GetRecordBuffer(S, n);
        EXPECT_EQ(n.GetRecordResult, c.Result);
        if (c.Result == grrOK) {
            EXPECT_EQ(n.RecordID.PageNo, c.Slot);
            EXPECT_FALSE(n.FirstPosition || n.LastPosition);
        }
    }
}

// --- page store ---------------------------------------------------------------

TEST_F(MemoryRecords, PageStoreUnderRandomLoad)
{
    TDIZMemoryPageManager pm;
    EXPECT_EQ(pm.PageSize(), 4096);
    EXPECT_EQ(pm.PageHeaderSize(), 0);
    EXPECT_EQ(pm.PageDataSize(), 4096);
    storage_test::RunPageStoreModel(pm, 7, 1500);
}

TEST_F(MemoryRecords, PageStoreReusesNumbersWithTheirContent)
{
    TDIZMemoryPageManager pm;
    TDIZPage* p = pm.AddPage(S, ptAny);
    int32_t no = p->PageNo;
    std::memset(p->PageData(), 0x5A, 4096);
    pm.PutPage(p);
    pm.ApplyChanges(S);
    pm.RemovePage(S, no);
    pm.ApplyChanges(S);
    EXPECT_FALSE(pm.IsPageAllocated(no));
    TDIZPage* again = pm.AddPage(S, ptAny);
    EXPECT_EQ(again->PageNo, no);
    EXPECT_EQ(again->PageData()[4095], 0x5A) << "a reused number brings its old content";
    pm.PutPage(again);
    pm.ApplyChanges(S);
    EXPECT_EQ(CodeOf([&] { pm.GetPage(S, no + 1, ptAny, false); }), 10392);
}

TEST_F(MemoryRecords, PageStoreStreamRoundTrip)
{
    TDIZMemoryPageManager pm;
    std::map<int32_t, std::vector<uint8_t>> images;
    for (int i = 0; i < 60; ++i) {
        TDIZPage* p = pm.AddPage(S, ptAny);
        std::vector<uint8_t> img(4096);
        for (size_t b = 0; b < img.size(); ++b)
            img[b] = uint8_t(b * 7 + i);
        std::memcpy(p->PageData(), img.data(), img.size());
        images[p->PageNo] = img;
        pm.PutPage(p);
    }
    pm.ApplyChanges(S);
    pm.RemovePage(S, 10);
    images.erase(10);
    pm.ApplyChanges(S);

    rtl::TMemoryStream stream;
    pm.SaveToStream(stream);
    stream.Seek(0, rtl::soBeginning);
    TDIZMemoryPageManager copy;
    copy.LoadFromStream(stream);
    EXPECT_EQ(copy.GetPageCount(), 59);
    EXPECT_EQ(copy.LastAllocatedPageNo(), 59);
    for (const auto& [no, img] : images) {
        TDIZPage* p = copy.GetPage(S, no, ptAny, false);
        EXPECT_EQ(0, std::memcmp(p->PageData(), img.data(), 4096)) << "page " << no;
        copy.PutPage(p);
    }
    EXPECT_FALSE(copy.IsPageAllocated(10));

    // A cut stream and a damaged size are refused before anything changes.
    rtl::TMemoryStream cut;
    stream.Seek(0, rtl::soBeginning);
    cut.CopyFrom(stream, stream.Size() - 100);
    cut.Seek(0, rtl::soBeginning);
    EXPECT_EQ(CodeOf([&] { copy.LoadFromStream(cut); }), 10375);
    EXPECT_EQ(copy.GetPageCount(), 59);
    rtl::TMemoryStream bad;
    stream.Seek(0, rtl::soBeginning);
    bad.CopyFrom(stream, stream.Size());
    int32_t huge = 1 << 30;
    bad.Seek(0, rtl::soBeginning);
    bad.Write(&huge, 4);
    bad.Seek(0, rtl::soBeginning);
    EXPECT_EQ(CodeOf([&] { copy.LoadFromStream(bad); }), 10375);
}

}  // namespace

namespace {

TEST_F(MemoryRecords, IndexOverThePageStore)
{
    TDIZMemoryPageManager pm;
    storage_test::RunIndexLoad(pm, 4000, 3);
    EXPECT_EQ(pm.GetPageCount(), 0) << "a dropped index gives its pages back";
}

}  // namespace
