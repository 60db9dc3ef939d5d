#include "engine/storage/record_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/file_format.h"
#include "engine/storage/records_test_support.h"

using namespace engine;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;
using records_test::CodeOf;
using records_test::DefineFields;
using records_test::MemoryPages;

namespace {

constexpr int32_t S = 0;
constexpr int32_t TableID = 77;

class RecordPages : public records_test::EngineMemory {
protected:
    void Make(uint16_t pageSize = 256, int32_t nameSize = 20)
    {
        RM.reset();
        PM = std::make_unique<MemoryPages>(pageSize);
        DefineFields(FM.FieldDefs(), {{"Name", aftString, nameSize}, {"Nr", aftInteger}});
        RM = std::make_unique<TDIZDiskRecordManager>(PM.get(), &FM, TableID);
        RM->Init(FM.MemoryRecordBufferSize(), FM.DiskRecordBufferSize(), FM.FieldDefs().Count());
        RM->CreateRecordPageIndex(S);
        PM->ApplyChanges(S);
    }
    std::vector<uint8_t> Rec(int32_t nr, const char* name = "Kunde")
    {
        std::vector<uint8_t> r(size_t(FM.MemoryRecordBufferSize()), 0);
        std::memcpy(r.data() + 1, name, std::strlen(name));
        PutI32(r.data() + 22, nr);
        return r;
    }
    static int32_t NrOf(const std::vector<uint8_t>& r) { return GetI32(r.data() + 22); }
    TDIZPageItemID Add(int32_t nr)
    {
        TDIZPageItemID id;
        auto r = Rec(nr);
        EXPECT_TRUE(RM->AddRecord(S, r.data(), id));
        return id;
    }
    // The numbers of all records in physical order, walking forward, and
    // checked against the walk backward.
    std::vector<int32_t> Walk()
    {
        std::vector<int32_t> out, back;
        std::vector<uint8_t> buf(size_t(FM.MemoryRecordBufferSize()));
        TDIZNavigationInfo nav;
        nav.RecordBuffer = buf.data();
        nav.FirstPosition = true;
        nav.GetRecordMode = grmNext;
        for (RM->GetRecordBuffer(S, nav); nav.GetRecordResult == grrOK; RM->GetRecordBuffer(S, nav))
            out.push_back(NrOf(buf));
        EXPECT_EQ(nav.GetRecordResult, grrEOF);
        nav = {};
        nav.RecordBuffer = buf.data();
        nav.LastPosition = true;
        nav.GetRecordMode = grmPrior;
        for (RM->GetRecordBuffer(S, nav); nav.GetRecordResult == grrOK; RM->GetRecordBuffer(S, nav))
            back.insert(back.begin(), NrOf(buf));
        EXPECT_EQ(out.empty() ? grrEOF : grrBOF, nav.GetRecordResult);
        EXPECT_EQ(out, back);
        return out;
    }

    std::unique_ptr<MemoryPages> PM;
    TDIZBaseFieldManager FM;
    std::unique_ptr<TDIZDiskRecordManager> RM;
};

TEST_F(RecordPages, SlotsPerPage)
{
    EXPECT_EQ(MaxRecordsOnPage(4056, 100), 40);
    EXPECT_EQ(MaxRecordsOnPage(4056, 4056), 0);
    EXPECT_EQ(MaxRecordsOnPage(4056, 4055), 0);
    EXPECT_EQ(MaxRecordsOnPage(216, 26), 8);
    MemoryPages pm(4096);
    TDIZBaseFieldManager fm;
    TDIZDiskRecordManager rm(&pm, &fm, 1);
    rm.Init(100, 100, 1);
    EXPECT_EQ(rm.MaxRecordsOnPage(), 40);
    EXPECT_EQ(CodeOf([&] { rm.Init(4056, 4056, 1); }), 20174);
}

TEST(ApproximateRecNo, ShareOfTheSpanNeverBeyondTheCount)
{
    // Ten live records spread over slots 0 .. 999: the ratio is slots to
    // span, never count to span (slot 500 is about record 5, not 50,001).
    struct {
        int64_t Slot, First, Last, Count, Want;
    } rows[] = {{0, 0, 999, 10, 1}, {999, 0, 999, 10, 10}, {500, 0, 999, 10, 6}, {7, 7, 7, 1, 1}, {3, 0, 9, 0, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(ApproximateRecNo(r.Slot, r.First, r.Last, r.Count), r.Want) << r.Slot;
}

TEST_F(RecordPages, PageLayoutByOffsets)
{
    Make();
    TDIZPageItemID a = Add(1), b = Add(2), c = Add(3);
    EXPECT_EQ(a.PageNo, b.PageNo);
    EXPECT_EQ(c.PageItemNo, 2);
    TDIZPageItemID del = b;
    ASSERT_TRUE(RM->DeleteRecord(S, del));
    PM->ApplyChanges(S);
    const std::vector<uint8_t>& p = PM->Image(a.PageNo);
    EXPECT_EQ(GetU16(&p[8]), ptTableRecord);
    EXPECT_EQ(GetI32(&p[22]), TableID);  // page header ObjectID
    const size_t d = kDiskPageHeaderSize, slotSize = 26, bitmap = 1;  // 8 slots: one bitmap byte
    EXPECT_EQ(p[d], 0b101);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[d + bitmap + 1])), "Kunde");
    EXPECT_EQ(GetI32(&p[d + bitmap + 0 * slotSize + 22]), 1);
    EXPECT_EQ(GetI32(&p[d + bitmap + 2 * slotSize + 22]), 3);
    for (size_t i = 0; i < slotSize; ++i)
        EXPECT_EQ(p[d + bitmap + slotSize + i], 0) << "a deleted slot keeps no bytes";
    // The freed slot is taken first: the new record precedes an older one.
    TDIZPageItemID e = Add(4);
    EXPECT_EQ(e.PageItemNo, 1);
    EXPECT_EQ(Walk(), (std::vector<int32_t> {1, 4, 3}));
}

// A page with more slots than one word of occupancy bits and a last bitmap
// byte only partly used: a new record takes the lowest free slot wherever
// it lies, a full page sends it to a new page, and the page index checked
// against the pages counts the occupied slots of each.
TEST_F(RecordPages, LowestFreeSlotAcrossTheBitmapWords)
{
    Make(4096);
    const int32_t perPage = RM->MaxRecordsOnPage();
    ASSERT_GT(perPage, 128);
    ASSERT_NE(perPage % 8, 0);
    std::vector<TDIZPageItemID> ids;
    for (int32_t i = 0; i < perPage; ++i)
        ids.push_back(Add(i));
    for (int32_t i = 0; i < perPage; ++i)
        ASSERT_EQ(+ids[size_t(i)].PageNo, +ids[0].PageNo) << i;
    for (int32_t slot : {perPage - 1, 64, 63, 7, 8, 0}) {
        TDIZPageItemID id = ids[size_t(slot)];
        ASSERT_TRUE(RM->DeleteRecord(S, id));
    }
    PM->ApplyChanges(S);
    RM->ValidateRecordPageIndex(S);
    for (int32_t want : {0, 7, 8, 63, 64, perPage - 1}) {
        const TDIZPageItemID id = Add(1000 + want);
        EXPECT_EQ(+id.PageNo, +ids[0].PageNo);
        EXPECT_EQ(+id.PageItemNo, want);
    }
    const TDIZPageItemID next = Add(2000);
    EXPECT_NE(+next.PageNo, +ids[0].PageNo) << "a full page takes no record";
    EXPECT_EQ(+next.PageItemNo, 0);
    PM->ApplyChanges(S);
    RM->ValidateRecordPageIndex(S);
    EXPECT_EQ(RM->RecordCount(), perPage + 1);
}

// Pages of every record size, from a few slots to hundreds (slot counts
// below, at and past a word of occupancy bits, multiples of 8 and not): a
// full page takes no record, the slots freed anywhere (the first, the last,
// both sides of a word's edge) are taken again lowest first, and the page
// index agrees with the pages' occupied slots.
TEST_F(RecordPages, LowestFreeSlotOnPagesOfEveryRecordSize)
{
    std::set<int32_t> slotCounts;
    for (int32_t nameSize = 1; nameSize <= 4000; nameSize += nameSize < 300 ? 1 : 37) {
        Make(4096, nameSize);
        const int32_t perPage = RM->MaxRecordsOnPage();
        if (perPage <= 0 || !slotCounts.insert(perPage).second)
            continue;
        SCOPED_TRACE("slots per page " + std::to_string(perPage));
        std::vector<uint8_t> rec(size_t(FM.MemoryRecordBufferSize()), 0);
        std::vector<TDIZPageItemID> ids(static_cast<size_t>(perPage));
        for (auto& id : ids)
            ASSERT_TRUE(RM->AddRecord(S, rec.data(), id));
        for (int32_t i = 0; i < perPage; ++i) {
            ASSERT_EQ(+ids[size_t(i)].PageNo, +ids[0].PageNo);
            ASSERT_EQ(+ids[size_t(i)].PageItemNo, i);
        }
        std::set<int32_t> freed;
        for (int32_t slot : {0, perPage - 1, perPage / 2, 7, 8, 63, 64, 65})
            if (slot < perPage)
                freed.insert(slot);
        // (A page whose last record goes is given back.)
        if (int32_t(freed.size()) == perPage)
            freed.erase(perPage / 2);
        for (int32_t slot : freed) {
            TDIZPageItemID id = ids[size_t(slot)];
            ASSERT_TRUE(RM->DeleteRecord(S, id));
        }
        PM->ApplyChanges(S);
        RM->ValidateRecordPageIndex(S);
        EXPECT_EQ(RM->RecordCount(), perPage - int32_t(freed.size()));
        for (int32_t want : freed) {
            TDIZPageItemID id;
            ASSERT_TRUE(RM->AddRecord(S, rec.data(), id));
            EXPECT_EQ(+id.PageNo, +ids[0].PageNo);
            EXPECT_EQ(+id.PageItemNo, want);
        }
        TDIZPageItemID next;
        ASSERT_TRUE(RM->AddRecord(S, rec.data(), next));
        EXPECT_NE(+next.PageNo, +ids[0].PageNo) << "a full page takes no record";
        EXPECT_EQ(+next.PageItemNo, 0);
        PM->ApplyChanges(S);
        RM->ValidateRecordPageIndex(S);
        EXPECT_EQ(RM->RecordCount(), perPage + 1);
    }
    EXPECT_GT(slotCounts.size(), size_t(100));
    for (int32_t want : {1, 2, 7, 8, 63, 65})
        EXPECT_TRUE(slotCounts.count(want)) << want;
}

TEST_F(RecordPages, NavigationNumbersAndEmptySlots)
{
    Make();
    std::vector<TDIZPageItemID> ids;
    for (int32_t i = 1; i <= 20; ++i)
        ids.push_back(Add(i));  // 8 a page: three pages
    PM->ApplyChanges(S);
    EXPECT_EQ(RM->RecordCount(), 20);
    EXPECT_EQ(Walk().size(), 20u);
    for (int64_t recNo = 1; recNo <= 20; ++recNo) {
        TDIZPageItemID id;
        RM->SetRecNo(S, recNo, id);
        EXPECT_EQ(id, ids[size_t(recNo - 1)]);
        int64_t back = 0;
        RM->GetRecNo(S, id, back);
        EXPECT_EQ(back, recNo);
    }
    TDIZPageItemID id;
    EXPECT_EQ(CodeOf([&] { RM->SetRecNo(S, 21, id); }), 20113);
    EXPECT_EQ(CodeOf([&] { RM->SetRecNo(S, 0, id); }), 20113);

    // Empty slots: no change, no state change.
    int32_t state = RM->TableState();
    TDIZPageItemID gone = ids[3];
    ASSERT_TRUE(RM->DeleteRecord(S, gone));
    EXPECT_FALSE(RM->DeleteRecord(S, gone));
    auto r = Rec(99);
    EXPECT_FALSE(RM->UpdateRecord(S, r.data(), gone));
    EXPECT_EQ(RM->TableState(), state + 1);
    EXPECT_EQ(RM->RecordCount(), 19);
    ASSERT_TRUE(RM->UpdateRecord(S, r.data(), ids[4]));
    TDIZPageItemID first;
    RM->SetRecNo(S, 4, first);
    EXPECT_EQ(first, ids[4]);  // deleted slots are not counted

    // A page emptied record by record leaves the file.
    int32_t lastPage = ids[19].PageNo;
    for (int i = 16; i < 20; ++i) {
        TDIZPageItemID x = ids[size_t(i)];
        ASSERT_TRUE(RM->DeleteRecord(S, x));
    }
    PM->ApplyChanges(S);
    EXPECT_EQ(PM->Store.count(lastPage), 0u);
    RM->ValidateRecordPageIndex(S);

    // Stale positions on a page that is gone.
    std::vector<uint8_t> buf(size_t(FM.MemoryRecordBufferSize()));
    TDIZNavigationInfo nav;
    nav.RecordBuffer = buf.data();
    nav.RecordID = ids[18];
    nav.GetRecordMode = grmPrior;
    RM->GetRecordBuffer(S, nav);
    ASSERT_EQ(nav.GetRecordResult, grrOK);
    EXPECT_EQ(NrOf(buf), 16);  // the last record
    nav.RecordID = ids[18];
    nav.GetRecordMode = grmNext;
    RM->GetRecordBuffer(S, nav);
    EXPECT_EQ(nav.GetRecordResult, grrEOF);
    nav.RecordID = ids[18];
    nav.GetRecordMode = grmCurrent;
    RM->GetRecordBuffer(S, nav);
    EXPECT_EQ(nav.GetRecordResult, grrError);
    nav = {};
    nav.FirstPosition = true;
    nav.GetRecordMode = grmCurrent;
    RM->GetRecordBuffer(S, nav);
    EXPECT_EQ(nav.GetRecordResult, grrError);
    EXPECT_EQ(RM->GetApproximateRecNo(S, ids[0]), 7);

    // A record visited where it is stored is the one a read by its id
    // gives (an updated one too); where that read fails (a deleted slot, a
    // page that is gone) nothing is visited: with a page kept from one
    // visit to the next too.
    TDIZPageGuard held;
    for (size_t k = 0; k < 2 * ids.size(); ++k) {
        const TDIZPageItemID& id = ids[k % ids.size()];
        TDIZNavigationInfo read;
        read.RecordBuffer = buf.data();
        read.RecordID = id;
        read.GetRecordMode = grmCurrent;
        RM->GetRecordBuffer(S, read);
        std::vector<uint8_t> visited;
        const TDIZStoredWalk walk = RM->VisitStoredRecord(
            S, id,
            [&](const uint8_t* stored, const TDIZPageItemID& at) {
                EXPECT_EQ(at, id);
                visited.resize(buf.size());
                FM.DiskRecordBufferToMemRecordBuffer(stored, visited.data());
                return true;
            },
            k < ids.size() ? nullptr : &held);
        EXPECT_EQ(walk, read.GetRecordResult == grrOK ? TDIZStoredWalk::Stopped : TDIZStoredWalk::Ended);
        if (read.GetRecordResult == grrOK) {
            EXPECT_EQ(visited, buf);
        }
    }
}

TEST_F(RecordPages, StateCountersAndRebuild)
{
    Make();
    for (int32_t i = 0; i < 30; ++i)
        Add(i);
    TDIZPageItemID x {};
    RM->SetRecNo(S, 5, x);
    ASSERT_TRUE(RM->DeleteRecord(S, x));
    PM->ApplyChanges(S);
    std::vector<uint8_t> mu(16, 0);
    int32_t off = 0;
    RM->SaveMostUpdated(mu.data(), int32_t(mu.size()), off);
    EXPECT_EQ(off, 8);
    EXPECT_EQ(GetI32(mu.data()), RM->TableState());
    EXPECT_EQ(GetI32(mu.data() + 4), 29);
    PutI32(mu.data() + 4, -2);  // read back sign-extended
    off = 0;
    RM->LoadMostUpdated(mu.data(), int32_t(mu.size()), off);
    EXPECT_EQ(RM->RecordCount(), -2);
    EXPECT_EQ(CodeOf([&] { RM->ValidateRecordPageIndex(S); }), 20292);

    std::vector<int32_t> before = [&] {
        PutI32(mu.data() + 4, 29);
        off = 0;
        RM->LoadMostUpdated(mu.data(), int32_t(mu.size()), off);
        return Walk();
    }();
    size_t pagesBefore = PM->Store.size();
    RM->RebuildRecordPageIndex(S);
    PM->ApplyChanges(S);
    EXPECT_EQ(RM->RecordCount(), 29);
    RM->ValidateRecordPageIndex(S);
    EXPECT_EQ(Walk(), before);
    EXPECT_EQ(PM->Store.size(), pagesBefore);  // the old index's pages went back
}

// Cursors keep positions and bitmaps for the state they were made in, so no
// two states of the table may show the same value: emptying moves the state
// on, and the largest value is followed by 0 instead of an overflow.
TEST_F(RecordPages, EveryChangeAndTheEmptyingMoveTheStateOn)
{
    Make();
    for (int32_t i = 0; i < 3; ++i)
        Add(i);
    const int32_t filled = RM->TableState();
    RM->Empty(S);
    PM->ApplyChanges(S);
    EXPECT_EQ(RM->RecordCount(), 0);
    EXPECT_EQ(RM->TableState(), filled + 1);
    for (int32_t i = 0; i < 3; ++i)
        Add(i);
    EXPECT_NE(RM->TableState(), filled);  // as many changes again

    RM->RestoreCounters(RM->RecordCount(), INT32_MAX);
    TDIZPageItemID id = Add(7);
    EXPECT_EQ(RM->TableState(), 0);
    auto r = Rec(8);
    ASSERT_TRUE(RM->UpdateRecord(S, r.data(), id));
    EXPECT_EQ(RM->TableState(), 1);
    ASSERT_TRUE(RM->DeleteRecord(S, id));
    EXPECT_EQ(RM->TableState(), 2);
    PM->ApplyChanges(S);
}

// A rollback gives pages back the room the transaction took: the search
// for room after it must not go on from where one inside the transaction
// stopped, past pages that were full only then.
TEST_F(RecordPages, RoomGivenBackByARollbackIsFoundAgain)
{
    Make();
    const int32_t perPage = RM->MaxRecordsOnPage();
    std::vector<TDIZPageItemID> ids;
    for (int32_t i = 0; i < 3 * perPage; ++i)
        ids.push_back(Add(i));
    const int32_t first = ids.front().PageNo, last = ids.back().PageNo;
    ASSERT_NE(first, last);
    // One free slot on the first page, three on the last.
    ASSERT_TRUE(RM->DeleteRecord(S, ids[0]));
    for (int32_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(RM->DeleteRecord(S, ids[ids.size() - size_t(i)]));
    PM->ApplyChanges(S);
    std::vector<uint8_t> mu(8, 0);
    int32_t off = 0;
    RM->SaveMostUpdated(mu.data(), int32_t(mu.size()), off);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "in the transaction" : "after its rollback");
        // The last page fills, then the first: no new page is needed.
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t page = Add(100 + i).PageNo;
            EXPECT_TRUE(page == (i < 3 ? last : first)) << i << ": page " << page;
        }
        PM->CancelChanges(S);  // what the table's rollback does
        off = 0;
        RM->LoadMostUpdated(mu.data(), int32_t(mu.size()), off);
    }
}

TEST_F(RecordPages, AFailedAddReportsItsErrorAndChangesNoCounter)
{
    Make();
    std::vector<int32_t> model;
    for (int32_t i = 0; i < 40; ++i) {
        for (int64_t k = 1;; ++k) {
            PM->Accesses = 0;
            PM->FailAt = k;
            int64_t count = RM->RecordCount();
            int32_t state = RM->TableState();
            TDIZPageItemID id;
            auto r = Rec(i);
            int code = CodeOf([&] { RM->AddRecord(S, r.data(), id); });
            PM->FailAt = -1;
            if (code == 0)
                break;
            EXPECT_EQ(code, 10469);  // the true cause, not a bare "false"
            EXPECT_EQ(RM->RecordCount(), count);
            EXPECT_EQ(RM->TableState(), state);
            PM->CancelChanges(S);
            RM->ValidateRecordPageIndex(S);
            std::vector<int32_t> seen = Walk();
            std::sort(seen.begin(), seen.end());
            ASSERT_EQ(seen, model);
        }
        model.push_back(i);
        PM->ApplyChanges(S);
    }
    RM->ValidateRecordPageIndex(S);
}

}  // namespace
