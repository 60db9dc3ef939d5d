/*
 * Checks the in-memory storage engine at three levels: fixed-size records addressed by slot,
 * 4096-byte pages, and whole tables that combine records, indexes and BLOB values. The main method
 * is comparison with a plain std::map changed in step with the engine: random operations go to
 * both, then forward and backward walks, record numbers and index orders must agree. Error cases
 * compare the numeric code that CodeOf gets from the raised exception. The page tests follow the
 * commit protocol of the page manager: a page is put back before ApplyChanges, and additions or
 * removals count only after it.
 */
#include "engine/storage/memory_engine.h"
#include "engine/storage/temporary_engine.h"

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

// The session used by the tests in this file. The page manager refuses -1 as a session, so it must
// not become that.
constexpr int32_t S = 0;
// Must be at least 4, since Rec copies a whole uint32_t over the start of the record.
constexpr int32_t kRecordSize = 12;

// Fills the record with the low byte of the value, then puts the full value over the first four
// bytes. Rec(1000) is 0xE8 throughout except for those four bytes, which hold 1000. A copy that
// stops early therefore shows when whole records are compared.
std::vector<uint8_t> Rec(uint32_t value)
{
    std::vector<uint8_t> r(kRecordSize, uint8_t(value));
    std::memcpy(r.data(), &value, sizeof value);
    return r;
}

// Fixture for the record and page tests. CheckAgainst is the common comparison: the map key is the
// slot, so the order of the map is the physical order expected from the manager.
class MemoryRecords : public records_test::EngineMemory {
protected:
    // Every live record in slot order, both ways, with matching record
    // numbers.
    void CheckAgainst(TDIZMemoryRecordManager& rm, const std::map<int32_t, std::vector<uint8_t>>& model)
    {
        ASSERT_EQ(rm.RecordCount(), int64_t(model.size()));
        std::vector<uint8_t> buf(kRecordSize);
        // One navigation object serves the whole walk. It goes on because a successful call clears
        // FirstPosition and leaves the found slot in RecordID; if either failed, the loop would
        // see the first record again.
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
            // Record numbers count live records from 1 and skip deleted slots: with slots 0, 3 and
            // 4 live, slot 3 is record number 2. Both directions of the conversion are checked.
            ASSERT_EQ(rm.GetRecNoByRecordID(slot), recNo);
            ASSERT_EQ(rm.GetRecordIDByRecNo(recNo), slot);
            // This number is an estimate, so only its range is checked here, not its value.
            int64_t approx = rm.GetApproximateRecNo(S, {slot, 0});
            ASSERT_GE(approx, 1);
            ASSERT_LE(approx, rm.RecordCount());
        }
        // One call past the last record must report the end. With an empty model this is the first
        // call, still with FirstPosition set.
        rm.GetRecordBuffer(S, nav);
        ASSERT_EQ(nav.GetRecordResult, grrEOF);
        // Resets the position and both flags, so that nothing of the forward walk leaks into the
        // backward one.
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
        // An empty table answers grrEOF even to a backward walk; grrBOF means that there are
        // records but none before the current one.
        ASSERT_EQ(nav.GetRecordResult, model.empty() ? grrEOF : grrBOF);
    }
};

TEST_F(MemoryRecords, RandomChangesAgainstAModel)
{
    // The small growth step of 7 makes the record array grow many times during the run, so that
    // records have to survive being moved.
    TDIZMemoryRecordManager rm(kRecordSize, 7);
    std::map<int32_t, std::vector<uint8_t>> model;
    // The fixed seed gives the same sequence of operations on each run, so a failure can be
    // repeated.
    std::mt19937 rng(42);
    std::vector<uint8_t> buf(kRecordSize);
    for (int step = 0; step < 3000; ++step) {
        // Values 0 to 4 insert, 5 to 7 delete, 8 and 9 update. An empty model forces an insert,
        // which also keeps the modulo by model.size() below from dividing by zero.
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
            // Has to be worked out before the erase, which invalidates the iterator.
            bool wasLast = std::next(it) == model.end();
            model.erase(it);
            // The item number 5 is a marker: DeleteRecord must set it to 0, which the check below
            // could not show if it started as 0.
            TDIZPageItemID id {slot, 5};
            ASSERT_TRUE(rm.DeleteRecord(S, id));
            ASSERT_EQ(id.PageItemNo, 0);
            // Deleting the last live slot moves the id back to the new last one. With slots 0, 2
            // and 5 live, deleting 5 gives 2, and the next insert takes slot 3.
            if (wasLast && !model.empty()) {
                ASSERT_EQ(id.PageNo, model.rbegin()->first);
            }
            // The id is set back to the deleted slot first, because the delete above may have
            // moved it to a live record, which this second call would then remove.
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
        // A full comparison walks the whole table several ways, so it runs at steps 0, 97, 194 and
        // so on up to 2910, 31 times in all.
        if (step % 97 == 0)
            CheckAgainst(rm, model);
        // A failed ASSERT inside CheckAgainst leaves only that helper. Without this test the loop
        // would go on with a table that no longer matches the model.
        if (HasFailure())
            return;
    }
    CheckAgainst(rm, model);
    rm.Empty(S);
    model.clear();
    CheckAgainst(rm, model);
}

// The table state after its largest value starts again at 0; counting on
// would overflow.
TEST_F(MemoryRecords, TheStateAfterItsLargestValueStartsAgainAtZero)
{
    TDIZMemoryRecordManager memory(kRecordSize, 10);
    TDIZTemporaryRecordManager temporary(kRecordSize, 10, 2, true, 3);
    // Both managers go through the same steps by way of their common base class, so the rule holds
    // for either kind of table.
    for (TDIZBaseRecordManager* rm : std::initializer_list<TDIZBaseRecordManager*> {&memory, &temporary}) {
        // Puts the table state at its largest value, so that the next change has to wrap.
        rm->RestoreCounters(0, INT32_MAX);
        TDIZPageItemID id;
        ASSERT_TRUE(rm->AddRecord(S, Rec(1).data(), id));
        EXPECT_EQ(rm->TableState(), 0);
    }
    // Slot 0 is the record added in the loop above. The update and the delete show that counting
    // goes on normally after the wrap: 0, then 1, then 2.
    TDIZPageItemID id {0, 0};
    ASSERT_TRUE(memory.UpdateRecord(S, Rec(2).data(), id));
    EXPECT_EQ(memory.TableState(), 1);
    ASSERT_TRUE(memory.DeleteRecord(S, id));
    EXPECT_EQ(memory.TableState(), 2);
}

TEST_F(MemoryRecords, SlotsRecordNumbersAndGrowth)
{
    // A record size of zero is refused by the constructor.
    EXPECT_EQ(CodeOf([] { TDIZMemoryRecordManager(0, 1000); }), 10011);

    TDIZMemoryRecordManager rm(kRecordSize, 1000);
    TDIZPageItemID id;
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_TRUE(rm.AddRecord(S, Rec(i).data(), id));
    // Exactly 1000 records fill the first allocation; the array does not grow before a record
    // needs the room.
    EXPECT_EQ(rm.AllocatedRecordCount(), 1000);
    ASSERT_TRUE(rm.AddRecord(S, Rec(1000).data(), id));
    EXPECT_EQ(rm.AllocatedRecordCount(), 2000) << "the 1001st record grows the array by one step";
    EXPECT_EQ(rm.GetRecordIDByRecNo(1001), 1000);

    // Slots 0..7 deleted, slot 8 live: record number 1 is slot 8.
    for (int32_t s = 0; s < 8; ++s) {
        TDIZPageItemID d {s, 0};
        ASSERT_TRUE(rm.DeleteRecord(S, d));
    }
    EXPECT_EQ(rm.FirstRecordID(), 8);
    EXPECT_EQ(rm.GetRecordIDByRecNo(1), 8);
    EXPECT_EQ(rm.GetRecNoByRecordID(8), 1);
    // Numbers outside 1 to RecordCount() give -1 instead of an error. After the eight deletes 993
    // records are left, so the next line asks for number 994.
    EXPECT_EQ(rm.GetRecordIDByRecNo(0), -1);
    EXPECT_EQ(rm.GetRecordIDByRecNo(rm.RecordCount() + 1), -1);
    // Slot 2000 is the first one beyond the allocated array, whose slots run from 0 to 1999.
    EXPECT_EQ(rm.GetRecNoByRecordID(2000), -1);

    // The approximate number grows with the slot and stays within the
    // record count.
    TDIZMemoryRecordManager sparse(kRecordSize, 1000);
    for (uint32_t i = 0; i < 1000; ++i)
        sparse.AddRecord(S, Rec(i).data(), id);
    // Keeps slots 0, 100, 200 and so on up to 900, and slot 999: ten records and one more, hence
    // the count of 11 below.
    for (int32_t s = 0; s < 1000; ++s) {
        TDIZPageItemID d {s, 0};
        if (s % 100 != 0 && s != 999)
            sparse.DeleteRecord(S, d);
    }
    ASSERT_EQ(sparse.RecordCount(), 11);
    EXPECT_EQ(sparse.GetApproximateRecNo(S, {0, 0}), 1);
    // Slots 0, 100, 200, 300, 400 and 500 are live up to here, so 6 is also the exact record
    // number.
    EXPECT_EQ(sparse.GetApproximateRecNo(S, {500, 0}), 6);
    EXPECT_EQ(sparse.GetApproximateRecNo(S, {999, 0}), 11);
    // A slot past the last live record has no approximate number.
    EXPECT_EQ(sparse.GetApproximateRecNo(S, {1000, 0}), -1);
}

TEST_F(MemoryRecords, NavigationEdges)
{
    TDIZMemoryRecordManager rm(kRecordSize, 4);
    TDIZNavigationInfo nav;
    nav.FirstPosition = true;
    nav.GetRecordMode = grmNext;
    // No RecordBuffer is set in this test: finding a position has to work without copying a record
    // out.
    rm.GetRecordBuffer(S, nav);
    EXPECT_EQ(nav.GetRecordResult, grrEOF) << "no records";

    TDIZPageItemID id;
    for (uint32_t i = 0; i < 3; ++i)
        rm.AddRecord(S, Rec(i).data(), id);
    // From is the slot the navigation starts at, and Slot is the slot it should find. Slot is
    // compared only where Result is grrOK; in the other rows its 0 is a filler.
    struct Case {
        const char* Name;
        bool First, Last;
        TDIZGetRecordMode Mode;
        int32_t From;
        TDIZGetRecordResult Result;
        int32_t Slot;
    };
    // Slots 0 to 2 are live. Before the first record only grmNext finds something, after the last
    // only grmPrior, and grmCurrent is an error where no record is. A start beyond the end still
    // works backwards: from slot 9 the prior record is slot 2, although slot 9 itself does not
    // exist.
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
        // Adds the name of the row to a failure message, since all rows share the same checks.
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
            // Both flags must be cleared on success, or a caller that repeats the call would start
            // from the edge again instead of from RecordID.
            EXPECT_FALSE(n.FirstPosition || n.LastPosition);
        }
    }
}

// --- page store ---------------------------------------------------------------

TEST_F(MemoryRecords, PageStoreUnderRandomLoad)
{
    TDIZMemoryPageManager pm;
    EXPECT_EQ(pm.PageSize(), 4096);
    // Without a header the whole page is data, and no page type is kept in it. The base GetPage
    // skips its type check for such stores.
    EXPECT_EQ(pm.PageHeaderSize(), 0);
    EXPECT_EQ(pm.PageDataSize(), 4096);
    storage_test::RunPageStoreModel(pm, 7, 400);
}

TEST_F(MemoryRecords, PageStoreReusesNumbersWithTheirContent)
{
    TDIZMemoryPageManager pm;
    TDIZPage* p = pm.AddPage(S, ptAny);
    // The number is copied because the page object may not outlive the commits below: ApplyChanges
    // can free it, and removing the page does.
    int32_t no = p->PageNo;
    std::memset(p->PageData(), 0x5A, 4096);
    // A page still in use is refused by ApplyChanges, so it has to be put back first.
    pm.PutPage(p);
    pm.ApplyChanges(S);
    // Only notes the number for this session; the page is given back by the ApplyChanges that
    // follows.
    pm.RemovePage(S, no);
    pm.ApplyChanges(S);
    EXPECT_FALSE(pm.IsPageAllocated(no));
    TDIZPage* again = pm.AddPage(S, ptAny);
    EXPECT_EQ(again->PageNo, no);
    // AddPage does not clear a reused page, so a caller has to initialise everything it will later
    // read. The last byte is tested to show that the content came back over the full length.
    EXPECT_EQ(again->PageData()[4095], 0x5A) << "a reused number brings its old content";
    pm.PutPage(again);
    pm.ApplyChanges(S);
    // Only one page was ever added here, so the number after it cannot be read.
    EXPECT_EQ(CodeOf([&] { pm.GetPage(S, no + 1, ptAny, false); }), 10392);
}

TEST_F(MemoryRecords, PageStoreStreamRoundTrip)
{
    TDIZMemoryPageManager pm;
    std::map<int32_t, std::vector<uint8_t>> images;
    for (int i = 0; i < 60; ++i) {
        TDIZPage* p = pm.AddPage(S, ptAny);
        std::vector<uint8_t> img(4096);
        // The pattern differs from page to page at every byte, as i stays below 256. Byte 40 of
        // the page with i = 2 is 282 modulo 256, which is 26. Swapped or shifted pages therefore
        // show up.
        for (size_t b = 0; b < img.size(); ++b)
            img[b] = uint8_t(b * 7 + i);
        std::memcpy(p->PageData(), img.data(), img.size());
        images[p->PageNo] = img;
        pm.PutPage(p);
    }
    pm.ApplyChanges(S);
    // Leaves a gap in the middle of the numbers, which the stream has to carry: the later pages
    // must keep their numbers and not close up.
    pm.RemovePage(S, 10);
    images.erase(10);
    pm.ApplyChanges(S);

    rtl::TMemoryStream stream;
    pm.SaveToStream(stream);
    // Saving leaves the position at the end of the stream, and loading reads from the current
    // position.
    stream.Seek(0, rtl::soBeginning);
    TDIZMemoryPageManager copy;
    copy.LoadFromStream(stream);
    // The two values of 59 have different reasons: 60 pages less the removed one, and the highest
    // number of 0 to 59, which removing page 10 does not change.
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
    // The target already holds pages, so this shows that the refused load did not replace or drop
    // them.
    EXPECT_EQ(copy.GetPageCount(), 59);
    rtl::TMemoryStream bad;
    stream.Seek(0, rtl::soBeginning);
    bad.CopyFrom(stream, stream.Size());
    // Overwrites the first four bytes of an otherwise complete stream, so the refusal comes from
    // that value and not from missing data.
    int32_t huge = 1 << 30;
    bad.Seek(0, rtl::soBeginning);
    bad.Write(&huge, 4);
    bad.Seek(0, rtl::soBeginning);
    EXPECT_EQ(CodeOf([&] { copy.LoadFromStream(bad); }), 10375);
}

}  // namespace

namespace {

// Runs an index directly on a page store, without a table around it. The page count at the end
// shows whether dropping the index returned every page it took.
TEST_F(MemoryRecords, IndexOverThePageStore)
{
    TDIZMemoryPageManager pm;
    storage_test::RunIndexLoad(pm, 4000, 3);
    EXPECT_EQ(pm.GetPageCount(), 0) << "a dropped index gives its pages back";
}

}  // namespace

// --- tables -------------------------------------------------------------------

namespace {

using enum TDIZAdvancedFieldType;

// Column layout of the table tests: Name string(30), Nr integer, Memo BLOB.
struct TableFields {
    TDIZFieldDefs Fields;
    TDIZIndexDefs Indexes;
    TDIZConstraintDefs Constraints;
    TableFields()
    {
        // The order matters: Row, NrOf and the BLOB helpers address these fields by position, 0
        // for Name, 1 for Nr and 2 for Memo.
        records_test::DefineFields(Fields, {{"Name", aftString, 30}, {"Nr", aftInteger}, {"Memo", aftBlob}});
        TDIZIndexDef* byNr = Indexes.AddCreated();
        byNr->SetName("IX_NR");
        // The three lists run in parallel, with one entry for each indexed column. The second
        // index also has a single column, so it uses asc and cs again.
        rtl::TStringList names, asc, cs;
        names.Add("Nr");
        asc.Add("ASC");
        cs.Add("CASE");
        byNr->AssignByNames(names, asc, cs);
        TDIZIndexDef* byName = Indexes.AddCreated();
        byName->SetName("IX_NAME");
        rtl::TStringList n2;
        n2.Add("Name");
        byName->AssignByNames(n2, asc, cs);
    }
};

// Fixture for the table tests. Its helpers build and read raw record buffers through the field
// offsets of the table, so they work only after CreateTable has set up the field definitions.
class MemoryTables : public records_test::EngineMemory {
protected:
    // Builds a record in memory layout. The buffer starts zeroed, so the bytes after the name end
    // it; the length is not checked, so a name must fit its column. Memo is marked null because
    // the buffer holds no BLOB value yet.
    std::vector<uint8_t> Row(TDIZVolatileTableData& t, const std::string& name, int32_t nr)
    {
        const TDIZFieldDefs& defs = t.FieldManager()->FieldDefs();
        std::vector<uint8_t> r(size_t(t.FieldManager()->MemoryRecordBufferSize()), 0);
        std::memcpy(r.data() + defs.GetFieldDef(0)->MemoryOffset(), name.data(), name.size());
        PutI32(r.data() + defs.GetFieldDef(1)->MemoryOffset(), nr);
        SetFieldNull(r.data(), 2, true);
        return r;
    }
    int32_t NrOf(TDIZVolatileTableData& t, const std::vector<uint8_t>& r)
    {
        return GetI32(r.data() + t.FieldManager()->FieldDefs().GetFieldDef(1)->MemoryOffset());
    }
    // The Nr values in the order of an index (-1: physical order).
    std::vector<int32_t> Order(TDIZVolatileTableData& t, int32_t indexID)
    {
        std::vector<int32_t> out;
        std::vector<uint8_t> buf(size_t(t.FieldManager()->MemoryRecordBufferSize()));
        TDIZNavigationInfo nav;
        nav.IndexID = indexID;
        nav.RecordBuffer = buf.data();
        nav.FirstPosition = true;
        nav.GetRecordMode = grmNext;
        // Stops at the first result other than grrOK, so an error looks like the end of the table.
        // Callers compare the whole list or its length, which shows a walk cut short.
        for (t.GetRecordBuffer(S, nav); nav.GetRecordResult == grrOK; t.GetRecordBuffer(S, nav))
            out.push_back(NrOf(t, buf));
        return out;
    }
    // The index must exist, as the lookup result is used without a check.
    int32_t IndexID(TDIZVolatileTableData& t, const char* name)
    {
        return t.IndexManager()->IndexDefs().GetIndexDefByName(name)->ObjectID();
    }
    // Changes only the row buffer. The value becomes part of the table when that row is inserted
    // or updated; until then it is a draft that counts as a live BLOB.
    void WriteBlob(TDIZVolatileTableData& t, std::vector<uint8_t>& row, const std::string& value)
    {
        TDIZOpenedBlob blob = t.OpenBlob(row.data(), 2, TDIZBLOBOpenMode::bomWrite, false);
        blob.Blob->Write(value.data(), int64_t(value.size()));
        t.WriteBLOBFieldToRecordBuffer(row.data(), 2, *blob.Blob, true);
    }
    // Sizes the string from the opened value; a null field opens as an empty one and gives an
    // empty string.
    std::string ReadBlob(TDIZVolatileTableData& t, const std::vector<uint8_t>& row)
    {
        TDIZOpenedBlob blob = t.OpenBlob(row.data(), 2, TDIZBLOBOpenMode::bomRead, false);
        std::string value(size_t(blob.Blob->Size()), '\0');
        blob.Blob->Read(value.data(), int64_t(value.size()));
        return value;
    }

    // Each test gets its own fixture object, so the database starts without tables and names can
    // be used again between tests.
    TDIZMemoryDatabaseData Db;
    TableFields Defs;
};

TEST_F(MemoryTables, CreateInsertUpdateDeleteKeepEveryIndexInStep)
{
    TDIZMemoryTableData* t = Db.CreateTableData("Kunden");
    EXPECT_EQ(CodeOf([&] { Db.CreateTableData("KUNDEN"); }), 30395);
    // Tables are found by name in any letter case, also beyond ASCII.
    TDIZMemoryTableData* umlaut = Db.CreateTableData("Bäcker");
    // "Kunde" and "Kundenx" show that the whole name is compared and not a prefix. "BACKER" shows
    // that letter case is ignored but an umlaut is not reduced to its base letter.
    for (auto [name, found] : {std::pair {"kunden", t},
                               {"KUNDEN", t},
                               {"Kunde", nullptr},
                               {"Kundenx", nullptr},
                               {"BÄCKER", umlaut},
                               {"bäcker", umlaut},
                               {"BACKER", nullptr}})
        EXPECT_EQ(Db.FindTableData(name), found) << name;
    umlaut->DeleteTable(nullptr);
    // A table without fields is refused, and the refusal must leave the object usable, as the same
    // table is created properly below.
    EXPECT_EQ(CodeOf([&] { t->CreateTable(TDIZFieldDefs(), Defs.Indexes, Defs.Constraints); }), 10025);
    TDIZConstraintDefs constraints;
    constraints.AddNotNull()->SetColumnName("Nr");
    t->CreateTable(Defs.Fields, Defs.Indexes, constraints);
    // The cast is valid because a not-null constraint is the only one added above.
    auto* notNull =
        static_cast<TDIZConstraintDefNotNull*>(t->ConstraintManager()->ConstraintDefs().GetConstraintDef(0));
    EXPECT_EQ(notNull->TableName(), "Kunden");
    EXPECT_FALSE(notNull->Name().empty()) << "an automatic name";

    std::mt19937 rng(17);
    std::map<int32_t, int32_t> model;  // slot -> Nr
    for (int i = 0; i < 300; ++i) {
        int32_t nr = int32_t(rng() % 1000);
        // The name falls as Nr rises, so the two indexes order the rows differently: Nr 1 gives
        // "Kunde 999" and Nr 2 gives "Kunde 998". An index that used the wrong column would show.
        auto r = Row(*t, "Kunde " + std::to_string(1000 - nr), nr);
        TDIZPageItemID id;
        ASSERT_TRUE(t->InsertRecord(S, r.data(), id));
        model[id.PageNo] = nr;
    }
    for (int i = 0; i < 200; ++i) {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        // Odd steps delete and even ones update, so 100 of the 300 records go and the model cannot
        // run empty.
        if (i % 2) {
            ASSERT_TRUE(t->DeleteRecord(S, {it->first, 0}));
            EXPECT_FALSE(t->DeleteRecord(S, {it->first, 0}));
            model.erase(it);
        } else {
            int32_t nr = int32_t(rng() % 1000);
            auto r = Row(*t, "Kunde " + std::to_string(1000 - nr), nr);
            ASSERT_TRUE(t->UpdateRecord(S, r.data(), {it->first, 0}));
            it->second = nr;
        }
    }
    // The map runs in slot order, which gives the physical order directly. Equal Nr values may
    // occur, but only the values are compared, so the order among equal keys does not matter.
    std::vector<int32_t> physical, sorted;
    for (const auto& [slot, nr] : model) {
        physical.push_back(nr);
        sorted.push_back(nr);
    }
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Order(*t, -1), physical);
    EXPECT_EQ(Order(*t, IndexID(*t, "IX_NR")), sorted);
    // Only the length is compared, because names sort as text: "Kunde 1000" comes before "Kunde
    // 999", so the order is not simply that of Nr reversed.
    EXPECT_EQ(int64_t(Order(*t, IndexID(*t, "IX_NAME")).size()), int64_t(model.size()));
    EXPECT_EQ(t->GetRecordCount(), int64_t(model.size()));
    EXPECT_EQ(t->OwnPageManager()->DirtyPageCount(S), 0) << "changes are applied at once";

    // Record numbers and bitmap bits follow the slots.
    TDIZPageItemID id;
    ASSERT_TRUE(t->SetRecNo(1, id));
    EXPECT_EQ(id.PageNo, model.begin()->first);
    EXPECT_EQ(t->GetRecNo({model.rbegin()->first, 0}), int64_t(model.size()));
    EXPECT_FALSE(t->SetRecNo(0, id));
    // Bits count from 0, so a last live slot of 200 needs a size of at least 201.
    EXPECT_GT(t->GetBitmapSize(), model.rbegin()->first) << "every live slot has a bit";

    // Emptying starts again at slot 0.
    t->EmptyTable();
    EXPECT_EQ(t->GetRecordCount(), 0);
    EXPECT_TRUE(Order(*t, IndexID(*t, "IX_NR")).empty());
    auto r = Row(*t, "Neu", 1);
    ASSERT_TRUE(t->InsertRecord(S, r.data(), id));
    EXPECT_EQ(id.PageNo, 0);

    // Only the address is used, as the identity of another user of the table. Closing has to pass
    // the same address, and the table cannot be deleted until then.
    int other = 0;
    t->OpenTable(&other);
    EXPECT_EQ(CodeOf([&] { t->DeleteTable(nullptr); }), 20017);
    t->CloseTable(&other);
    t->DeleteTable(nullptr);
    EXPECT_EQ(Db.FindTableData("Kunden"), nullptr);
}

// The table's pages fail at a chosen access: a change that fails half way
// leaves records and indexes as they were.
class FailingPages : public TDIZMemoryPageManager {
public:
    // Counts from 1: with 2, the first GetPage passes and the second raises. Accesses only grows
    // from 0, so -1 switches the failure off.
    int64_t FailAt = -1;
    int64_t Accesses = 0;
    // Raises before the base call, so the failing access leaves no page marked as in use. Pages
    // obtained by AddPage are not counted.
    TDIZPage* GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool sync) override
    {
        if (++Accesses == FailAt)
            RaiseDIZ(10469, "Injected page failure");
        return TDIZMemoryPageManager::GetPage(sessionID, pageNo, pageType, sync);
    }
};

class FailingMemoryTable : public TDIZMemoryTableData {
public:
    using TDIZMemoryTableData::TDIZMemoryTableData;
    // Borrowed pointer to the manager handed out by NewPageManager, which the receiver owns. It is
    // null until then, so the test uses it only after CreateTable.
    FailingPages* Pages = nullptr;

protected:
    std::unique_ptr<TDIZPageManager> NewPageManager() override
    {
        auto pm = std::make_unique<FailingPages>();
        Pages = pm.get();
        return pm;
    }
};

TEST_F(MemoryTables, AFailedChangeLeavesRecordsAndIndexesAsTheyWere)
{
    auto* t = new FailingMemoryTable(&Db, "Fehler");
    t->CreateTable(Defs.Fields, Defs.Indexes, Defs.Constraints);
    TDIZPageItemID id;
    for (int32_t nr = 0; nr < 50; ++nr)
        ASSERT_TRUE(t->InsertRecord(S, Row(*t, "K" + std::to_string(nr), nr).data(), id));
    // Record nr sits in slot nr, so physical order and Nr order are both 0 to 49, and this one
    // list serves for every comparison below.
    const std::vector<int32_t> before = Order(*t, IndexID(*t, "IX_NR"));
    for (const char* what : {"insert", "update", "delete"}) {
        SCOPED_TRACE(what);
        bool failed = false;
        // The values sort into the middle of both indexes, so that an entry
        // left behind shows in either order.
        for (int64_t k = 1; k < 12 && !failed; ++k) {
            // The checks at the end of a round read pages as well, so the count starts again here
            // for k to mean the k-th access of this change.
            t->Pages->Accesses = 0;
            t->Pages->FailAt = k;
            try {
                if (std::string(what) == "insert")
                    t->InsertRecord(S, Row(*t, "K25a", 25).data(), id);
                else if (std::string(what) == "update")
                    t->UpdateRecord(S, Row(*t, "K30a", 30).data(), {7, 0});
                else
                    t->DeleteRecord(S, {7, 0});
                t->Pages->FailAt = -1;
                // Reached only if the change went through without the failure. The table is then
                // altered and further rounds would mean nothing, so the test ends.
                ASSERT_TRUE(false) << "no failure came";
            } catch (const EDIZException&) {
                // The round with k = 1 checks that a failure at the very first page is undone, but
                // does not count as enough. The round with k = 2 fails later in the change, sets
                // this flag and ends the loop.
                failed = k > 1;
            }
            // Order reads through the same page manager, so the failure has to be off before the
            // checks.
            t->Pages->FailAt = -1;
            EXPECT_EQ(t->GetRecordCount(), 50);
            EXPECT_EQ(Order(*t, -1), before);
            EXPECT_EQ(Order(*t, IndexID(*t, "IX_NR")), before);
            // This index sorts names as text, "K10" before "K2", so its values are sorted before
            // comparing. An entry left behind or lost changes the list all the same.
            std::vector<int32_t> byName = Order(*t, IndexID(*t, "IX_NAME"));
            std::sort(byName.begin(), byName.end());
            EXPECT_EQ(byName, before);
        }
        EXPECT_TRUE(failed) << "a failure after the first index was reached";
    }
    t->DeleteTable(nullptr);
}

TEST_F(MemoryTables, BlobValuesBelongToTheStoredRecord)
{
    TDIZMemoryTableData* t = Db.CreateTableData("Briefe");
    t->CreateTable(Defs.Fields, Defs.Indexes, Defs.Constraints);
    auto row = Row(*t, "Brief", 1);
    WriteBlob(*t, row, "Sehr geehrte Damen und Herren");
    TDIZPageItemID id;
    ASSERT_TRUE(t->InsertRecord(S, row.data(), id));
    EXPECT_EQ(t->LiveBlobCount(), 1);

    // An edit that writes a new value and is then cancelled leaves the
    // stored value readable and unchanged.
    std::vector<uint8_t> edit(row.size());
    // The copy also refers to the stored BLOB value. Writing through the copy has to create a new
    // value and leave the shared one alone.
    ASSERT_TRUE(t->ReadRecord(S, id, edit.data()));
    WriteBlob(*t, edit, "Entwurf, nie gespeichert");
    WriteBlob(*t, edit, "Zweiter Entwurf");
    // The two are the stored value and the second draft; the first draft went when the second
    // replaced it in the same buffer.
    EXPECT_EQ(t->LiveBlobCount(), 2) << "an edit's earlier draft is freed at once";
    std::vector<uint8_t> stored(row.size());
    ASSERT_TRUE(t->ReadRecord(S, id, stored.data()));
    EXPECT_EQ(ReadBlob(*t, stored), "Sehr geehrte Damen und Herren");

    // Posting the edit frees the old value.
    ASSERT_TRUE(t->UpdateRecord(S, edit.data(), id));
    EXPECT_EQ(t->LiveBlobCount(), 1);
    ASSERT_TRUE(t->ReadRecord(S, id, stored.data()));
    EXPECT_EQ(ReadBlob(*t, stored), "Zweiter Entwurf");

    // An empty value makes the field null with no block; reading a null
    // field gives an empty value.
    ASSERT_TRUE(t->ReadRecord(S, id, edit.data()));
    WriteBlob(*t, edit, "");
    EXPECT_TRUE(IsFieldNull(edit.data(), 2));
    ASSERT_TRUE(t->UpdateRecord(S, edit.data(), id));
    EXPECT_EQ(t->LiveBlobCount(), 0);
    EXPECT_EQ(ReadBlob(*t, edit), "");

    // The stored bytes copy into another table unchanged, and a deleted
    // record takes its value with it.
    WriteBlob(*t, edit, std::string(5000, 'x'));
    ASSERT_TRUE(t->UpdateRecord(S, edit.data(), id));
    TDIZPartialTemporaryBLOBDescriptor descriptor;
    std::vector<uint8_t> bytes;
    // Takes the value as stored, without unpacking it. The descriptor has to travel with the
    // bytes, since it holds both sizes.
    t->GetDirectBlobData(edit.data(), 2, descriptor, bytes);
    EXPECT_EQ(int64_t(descriptor.UncompressedSize), 5000);
    EXPECT_EQ(int64_t(descriptor.CompressedSize), int64_t(bytes.size()));
    TDIZMemoryTableData* copy = Db.CreateTableData("Kopie");
    copy->CreateTable(Defs.Fields, Defs.Indexes, Defs.Constraints);
    auto target = Row(*copy, "Kopie", 2);
    copy->SetDirectBlobData(target.data(), 2, descriptor, bytes);
    // The target row was not inserted; its value is already readable through the row buffer alone.
    EXPECT_EQ(ReadBlob(*copy, target), std::string(5000, 'x'));
    ASSERT_TRUE(t->DeleteRecord(S, id));
    // Each table counts its own values, so the copy held for the other table does not show here.
    EXPECT_EQ(t->LiveBlobCount(), 0);

    TDIZFieldDefs noBlockSize;
    noBlockSize.Assign(Defs.Fields);
    noBlockSize.GetFieldDef(2)->SetBLOBBlockSize(0);
    TDIZMemoryTableData* bad = Db.CreateTableData("Ohne");
    // A BLOB field with a block size of 0 must be refused; which error comes is left open.
    EXPECT_NE(CodeOf([&] { bad->CreateTable(noBlockSize, Defs.Indexes, Defs.Constraints); }), 0);
}

}  // namespace
