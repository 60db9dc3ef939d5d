#include "engine/storage/btree_record_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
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
using enum TDIZSearchCondition;
using records_test::CodeOf;
using records_test::DefineFields;
using records_test::MemoryPages;

namespace {

constexpr int32_t S = 0;

class RecordIndex : public records_test::EngineMemory {
protected:
    void SetUp() override
    {
        records_test::EngineMemory::SetUp();
        DefineFields(FM.FieldDefs(), {{"Name", aftString, 40}, {"Nr", aftInteger}});
        NewRecordStore();
    }
    // An empty record store (and no index) for a case of its own.
    void NewRecordStore()
    {
        Index.reset();
        Rows.clear();
        RM = std::make_unique<TDIZDiskRecordManager>(&PM, &FM, 5);
        RM->Init(FM.MemoryRecordBufferSize(), FM.DiskRecordBufferSize(), 2);
        RM->CreateRecordPageIndex(S);
        PM.ApplyChanges(S);
    }
    void TearDown() override
    {
        Index.reset();
        RM.reset();
        records_test::EngineMemory::TearDown();
    }
    void MakeIndex(std::vector<TDIZIndexColumn> cols, bool unique = false)
    {
        TDIZIndexDef def;
        def.SetObjectID(9);
        def.SetUnique(unique);
        def.SetColumnCount(int32_t(cols.size()));
        for (size_t i = 0; i < cols.size(); ++i)
            def.GetColumn(int32_t(i)) = cols[i];
        Index = std::make_unique<TDIZBTreeRecordIndex>(TDIZIndexTable {&PM, &FM, RM.get(), RM.get()});
        Index->CreateIndex(S, def, true);
        PM.ApplyChanges(S);
    }
    std::vector<uint8_t> Rec(int32_t nr, const char* name = "Kunde")
    {
        std::vector<uint8_t> r(size_t(FM.MemoryRecordBufferSize()), 0);
        if (name)
            std::memcpy(r.data() + 1, name, std::strlen(name));
        else
            SetFieldNull(r.data(), 0, true);
        PutI32(r.data() + 42, nr);
        return r;
    }
    static int32_t NrOf(const std::vector<uint8_t>& r) { return GetI32(r.data() + 42); }
    // Record first, then every index, as the table does it.
    TDIZPageItemID Insert(int32_t nr, const char* name = "Kunde")
    {
        auto r = Rec(nr, name);
        TDIZPageItemID id;
        RM->AddRecord(S, r.data(), id);
        if (Index)
            Index->InsertRecord(S, id, r.data());
        Rows[id] = r;
        return id;
    }
    void Delete(const TDIZPageItemID& id)
    {
        Index->DeleteRecord(S, id, Rows.at(id).data());
        TDIZPageItemID x = id;
        RM->DeleteRecord(S, x);
        Rows.erase(id);
    }
    std::unique_ptr<TDIZScanSearchCondition> Cond(TDIZSearchCondition op, int32_t nr, const char* name = "Kunde",
                                                  int32_t fields = 0)
    {
        auto c = std::make_unique<TDIZScanSearchCondition>(true);
        Keys.push_back(Rec(nr, name));
        c->Condition = op;
        c->KeyRecordBuffer = Keys.back().data();
        c->KeyFieldCount = fields;
        return c;
    }
    std::vector<int32_t> Scan(bool forward, const TDIZScanSearchCondition* start, const TDIZScanSearchCondition* end)
    {
        std::vector<int32_t> out;
        TDIZBTreeSearchInfo info;
        TDIZPageItemID id;
        for (bool restart = true;
             Index->FindRecord(S, restart, forward, start, end, nullptr, id, &info, RM->TableState()); restart = false)
            out.push_back(NrOf(Rows.at(id)));
        return out;
    }

    MemoryPages PM {256};
    TDIZBaseFieldManager FM;
    std::unique_ptr<TDIZDiskRecordManager> RM;
    std::unique_ptr<TDIZBTreeRecordIndex> Index;
    std::map<TDIZPageItemID, std::vector<uint8_t>> Rows;
    std::vector<std::vector<uint8_t>> Keys {std::vector<std::vector<uint8_t>>()};
};

TEST_F(RecordIndex, RangeScansInBothDirectionsAndDuplicatesAcrossLeaves)
{
    std::mt19937 rng(4);
    std::vector<int32_t> values;
    for (int32_t v = 0; v < 40; ++v)
        values.push_back(v);
    for (int i = 0; i < 30; ++i)
        values.push_back(15);  // duplicates over several leaves
    std::shuffle(values.begin(), values.end(), rng);
    for (int32_t v : values)
        Insert(v);  // the index is filled from the table below
    PM.ApplyChanges(S);
    Keys.reserve(128);
    MakeIndex({{"Nr", false, false, 0}});
    Index->Tree().CheckIntegrity(S, Index->RootPageNo());

    auto ge10 = Cond(scGreaterEqual, 10), lt20 = Cond(scLower, 20), eq15 = Cond(scEqual, 15);
    std::vector<int32_t> want;
    for (int32_t v = 10; v < 20; ++v)
        for (int k = 0; k < (v == 15 ? 31 : 1); ++k)
            want.push_back(v);
    EXPECT_EQ(Scan(true, ge10.get(), lt20.get()), want);
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(Scan(false, lt20.get(), ge10.get()), want);
    EXPECT_EQ(Scan(true, eq15.get(), nullptr), std::vector<int32_t>(31, 15));
    EXPECT_EQ(Scan(true, nullptr, nullptr).size(), values.size());
    // Every key alone: one that ends inside the leaf of its first entry,
    // at that leaf's end, in a later leaf, and keys that are not there.
    for (int32_t v = -1; v <= 40; ++v) {
        auto eq = Cond(scEqual, v);
        const auto n = std::count(values.begin(), values.end(), v);
        EXPECT_EQ(Scan(true, eq.get(), nullptr), std::vector<int32_t>(size_t(n), v)) << v;
    }

    // A continued scan from a record before the range starts at the range.
    TDIZBTreeSearchInfo info;
    TDIZPageItemID id;
    auto it = std::find_if(Rows.begin(), Rows.end(), [](auto& r) { return NrOf(r.second) == 3; });
    id = it->first;
    ASSERT_TRUE(
        Index->FindRecord(S, false, true, ge10.get(), lt20.get(), it->second.data(), id, &info, RM->TableState()));
    EXPECT_EQ(NrOf(Rows.at(id)), 10);
    // From a record inside the range it goes on after it.
    TDIZBTreeSearchInfo info2;
    auto in = std::find_if(Rows.begin(), Rows.end(), [](auto& r) { return NrOf(r.second) == 12; });
    id = in->first;
    ASSERT_TRUE(
        Index->FindRecord(S, false, true, ge10.get(), lt20.get(), in->second.data(), id, &info2, RM->TableState()));
    EXPECT_EQ(NrOf(Rows.at(id)), 13);
    EXPECT_EQ(CodeOf([&] { Index->FindRecord(S, true, true, ge10.get(), nullptr, nullptr, id, &info2, 0); }), 20078);
    EXPECT_EQ(CodeOf([&] { Index->FindRecord(S, true, true, ge10.get(), nullptr, nullptr, id, nullptr, 0); }), 20077);

    // Estimates: the whole index about N and never above; one record 1.
    auto ge0 = Cond(scGreaterEqual, -100), le99 = Cond(scLowerEqual, 100), eq3 = Cond(scEqual, 3);
    int64_t all = Index->GetApproxRangeRecordCount(S, int64_t(values.size()), *ge0, *le99);
    EXPECT_LE(all, int64_t(values.size()));
    EXPECT_GE(all, int64_t(values.size()) - 3);
    EXPECT_EQ(Index->GetApproxRangeRecordCount(S, int64_t(values.size()), *eq3, *eq3), 1);
    auto none = Cond(scEqual, 1000);
    EXPECT_EQ(Index->GetApproxRangeRecordCount(S, int64_t(values.size()), *none, *none), 0);
    // An equality's estimate finds its last entry in the leaf of its first
    // one where it ends there: the same count as the two descents give
    // (two conditions of the same key take that road), for every key.
    for (int32_t v = -1; v <= 40; ++v) {
        auto eq = Cond(scEqual, v), same = Cond(scEqual, v);
        EXPECT_EQ(Index->GetApproxRangeRecordCount(S, int64_t(values.size()), *eq, *eq),
                  Index->GetApproxRangeRecordCount(S, int64_t(values.size()), *eq, *same))
            << v;
    }
}

TEST_F(RecordIndex, NavigationAndRecordNumbers)
{
    MakeIndex({{"Nr", true, false, 0}});  // descending
    EXPECT_EQ(CodeOf([&] { Index->GetRecordIDByRecNo(S, 1); }), 20074);
    for (int32_t v = 1; v <= 50; ++v)
        Insert(v);
    PM.ApplyChanges(S);
    std::vector<uint8_t> buf(size_t(FM.MemoryRecordBufferSize()));
    TDIZIndexPositionCache cache;  // with its key path, as a cursor's
    ASSERT_NE(cache.Position, nullptr);
    TDIZNavigationInfo nav;
    nav.RecordBuffer = buf.data();
    nav.FirstPosition = true;
    nav.GetRecordMode = grmNext;
    std::vector<int32_t> seen;
    for (Index->GetRecordBuffer(S, nav, &cache, RM->TableState()); nav.GetRecordResult == grrOK;
         Index->GetRecordBuffer(S, nav, &cache, RM->TableState()))
        seen.push_back(NrOf(buf));
    EXPECT_EQ(nav.GetRecordResult, grrEOF);
    EXPECT_TRUE(nav.LastPosition);
    ASSERT_EQ(seen.size(), 50u);
    EXPECT_EQ(seen.front(), 50);
    EXPECT_EQ(seen.back(), 1);
    nav.GetRecordMode = grmPrior;
    Index->GetRecordBuffer(S, nav, nullptr, RM->TableState());
    EXPECT_EQ(NrOf(buf), 1);
    // From the first record backward: BOF.
    nav = {};
    nav.RecordBuffer = buf.data();
    nav.FirstPosition = true;
    nav.GetRecordMode = grmNext;
    Index->GetRecordBuffer(S, nav, nullptr, 0);
    nav.GetRecordMode = grmPrior;
    Index->GetRecordBuffer(S, nav, nullptr, 0);
    EXPECT_EQ(nav.GetRecordResult, grrBOF);
    EXPECT_TRUE(nav.FirstPosition);
    nav.GetRecordMode = grmCurrent;
    EXPECT_EQ(CodeOf([&] { Index->GetRecordBuffer(S, nav, nullptr, 0); }), 20053);
    // A record the index does not hold: grrError.
    nav = {};
    nav.RecordBuffer = buf.data();
    auto stray = Rec(999);
    std::memcpy(buf.data(), stray.data(), buf.size());
    nav.RecordID = {12345, 1};
    nav.GetRecordMode = grmNext;
    Index->GetRecordBuffer(S, nav, nullptr, 0);
    EXPECT_EQ(nav.GetRecordResult, grrError);
    // The closest record to a vanished key.
    auto gone = Rec(25);
    std::memcpy(buf.data(), gone.data(), buf.size());
    nav.GetRecordMode = grmNext;
    Index->GetClosestRecordBuffer(S, nav, nullptr, 0);
    ASSERT_EQ(nav.GetRecordResult, grrOK);
    EXPECT_EQ(NrOf(buf), 24);  // descending: the next key is lower

    // Record numbers in index order.
    for (const auto& [id, rec] : Rows) {
        int64_t recNo = Index->GetRecNoByRecordID(S, id, rec.data());
        EXPECT_EQ(recNo, 51 - NrOf(rec));
        EXPECT_EQ(Index->GetRecordIDByRecNo(S, recNo), id);
    }
    EXPECT_EQ(CodeOf([&] { Index->GetRecordIDByRecNo(S, 51); }), 20075);
    EXPECT_EQ(CodeOf([&] { Index->GetRecordIDByRecNo(S, 0); }), 20075);
    EXPECT_EQ(Index->GetRecNoByRecordID(S, {777, 0}, stray.data()), -1);

    // Positions by entry numbers: found for the tree's shape, refused
    // (false, never a stray read) for entry numbers beyond a page.
    int32_t maxEntries = Index->GetMaxEntriesPerPage();
    EXPECT_EQ(maxEntries, 216 / (5 + 4));
    TDIZKeyPath pos;
    ASSERT_TRUE(Index->Tree().GetFirstPosition(S, Index->RootPageNo(), pos));
    TDIZKeyPath numbers;
    numbers.FillItemsByBitmapRecNo(pos.GetBitmapRecNoByIndexPosition(maxEntries), maxEntries);
    TDIZPageItemID found;
    ASSERT_TRUE(Index->GetRecordIDByIndexPosition(S, numbers, found));
    EXPECT_EQ(NrOf(Rows.at(found)), 50);
    numbers.Items[size_t(numbers.Count - 1)].EntryNo = maxEntries - 1;
    EXPECT_FALSE(Index->GetRecordIDByIndexPosition(S, numbers, found));
}

TEST_F(RecordIndex, UniquenessOnFullKeysAndUpdatesThatKeepTheKey)
{
    MakeIndex({{"Name", false, false, 10}}, true);
    auto a = Insert(1, "Musterfirma GmbH Nord");
    Insert(2, nullptr);
    PM.ApplyChanges(S);
    auto same = Rec(3, "Musterfirma GmbH Nord"), other = Rec(3, "Musterfirma GmbH Süd"), null = Rec(3, nullptr);
    EXPECT_FALSE(Index->CanInsertRecord(S, same.data()));
    EXPECT_TRUE(Index->CanInsertRecord(S, other.data()));  // differs after the 10 indexed bytes
    EXPECT_FALSE(Index->CanInsertRecord(S, null.data()));  // nulls count as equal
    EXPECT_TRUE(Index->CanUpdateRecord(S, Rows.at(a).data(), same.data()));

    // An update keeping the key changes no index page in either phase.
    auto moved = Rec(7, "Musterfirma GmbH Nord");
    Index->UpdateRecord(S, a, Rows.at(a).data(), moved.data(), true);
    Index->UpdateRecord(S, a, Rows.at(a).data(), moved.data(), false);
    EXPECT_EQ(PM.DirtyPageCount(S), 0);
    // A changed key moves the entry.
    Index->UpdateRecord(S, a, Rows.at(a).data(), other.data(), true);
    RM->UpdateRecord(S, other.data(), a);
    Index->UpdateRecord(S, a, Rows.at(a).data(), other.data(), false);
    Rows[a] = other;
    EXPECT_TRUE(Index->CanInsertRecord(S, same.data()));
    EXPECT_FALSE(Index->CanInsertRecord(S, other.data()));
    EXPECT_EQ(CodeOf([&] { Index->UpdateRecord(S, a, same.data(), null.data(), true); }), 20250);
    EXPECT_EQ(CodeOf([&] { Index->DeleteRecord(S, a, same.data()); }), 20027);
    PM.CancelChanges(S);
}

// The delete of a record whose stored values it read: the entry is found
// among entries whose cut keys tie, and one that is gone already (a
// damaged index) is reported as not found, the other entries kept.
TEST_F(RecordIndex, ADeleteWithTheStoredValuesFindsItsOwnEntryOrReportsItGone)
{
    MakeIndex({{"Name", false, false, 10}}, false);
    auto a = Insert(1, "Musterfirma GmbH Nord");
    auto b = Insert(2, "Musterfirma GmbH Nordost");
    auto c = Insert(3, "Musterfirma GmbH Nord");
    PM.ApplyChanges(S);
    Index->DeleteStoredRecord(S, c, Rows.at(c).data());
    EXPECT_EQ(CodeOf([&] { Index->DeleteStoredRecord(S, c, Rows.at(c).data()); }), 20027);
    Index->DeleteStoredRecord(S, a, Rows.at(a).data());
    EXPECT_EQ(CodeOf([&] { Index->DeleteStoredRecord(S, a, Rows.at(a).data()); }), 20027);
    Index->DeleteStoredRecord(S, b, Rows.at(b).data());
    EXPECT_EQ(CodeOf([&] { Index->DeleteStoredRecord(S, b, Rows.at(b).data()); }), 20027);
    PM.CancelChanges(S);
}

TEST_F(RecordIndex, AUniqueChecksPlaceServesTheInsertOfItsRecordOnlyWhileTheTreeStandsStill)
{
    // Names alike in their first ten bytes (cut in the tree, decided by the
    // records) and whole numbers; a few hundred keys make a tree of several
    // levels on these small pages.
    struct Case {
        const char* What;
        TDIZIndexColumn Column;
    };
    for (const Case& c : {Case {"cut names", {"Name", false, false, 10}}, Case {"numbers", {"Nr", false, false, 0}}}) {
        SCOPED_TRACE(c.What);
        NewRecordStore();
        MakeIndex({c.Column}, true);
        const bool byName = c.Column.FieldName == "Name";
        auto name = [](int32_t nr) { return "Musterfirma Nord " + std::to_string(nr); };
        // The records in index order (names order by their digits' text).
        std::map<std::string, TDIZPageItemID> inOrder;
        auto keyOf = [&](int32_t nr) { return byName ? name(nr) : std::to_string(100000 + nr); };
        auto add = [&](int32_t nr) { inOrder[keyOf(nr)] = Insert(nr, name(nr).c_str()); };
        std::vector<int32_t> order(400);
        for (int32_t i = 0; i < 400; ++i)
            order[size_t(i)] = 10 * i;
        std::shuffle(order.begin(), order.end(), std::mt19937(11));
        for (int32_t nr : order) {
            auto r = Rec(nr, name(nr).c_str());
            const int32_t dirty = PM.DirtyPageCount(S);
            ASSERT_TRUE(Index->CanInsertRecord(S, r.data()));
            ASSERT_EQ(PM.DirtyPageCount(S), dirty);  // a check changes no page
            auto above = inOrder.upper_bound(keyOf(nr));
            if (nr % 30 == 0 && above != inOrder.end()) {
                // Between the check and its insert a record goes in just
                // below and the next one above goes: the insert finds its
                // place again.
                const TDIZPageItemID next = above->second;
                add(nr - 1);
                inOrder.erase(above);
                Delete(next);
            }
            add(nr);
            if (nr % 50 == 0)
                PM.ApplyChanges(S);
        }
        PM.ApplyChanges(S);
        Index->Tree().CheckIntegrity(S, Index->RootPageNo(), true);
        int64_t entries = 0;
        Index->ForEachEntry(S, [&](const TDIZKeyPath&, const TDIZPageItemID&) { return ++entries, true; });
        EXPECT_EQ(entries, int64_t(Rows.size()));
        // Every key there is refused, wherever its entry stands; the keys
        // around them are not.
        for (const auto& [id, rec] : Rows) {
            const int32_t nr = NrOf(rec);
            auto again = byName ? Rec(nr + 5000, name(nr).c_str()) : Rec(nr, "Anders");
            ASSERT_FALSE(Index->CanInsertRecord(S, again.data())) << nr;
        }
        for (int32_t nr : {-5, 5, 3995, 4000, 4005}) {
            auto fresh = Rec(nr, name(nr).c_str());
            EXPECT_TRUE(Index->CanInsertRecord(S, fresh.data())) << nr;
        }
        Index->ForgetInsertPosition();

        // The tree takes a place only for the session that found it and only
        // while nothing changed it since (here: a delete elsewhere).
        auto late = Rec(4005, name(4005).c_str());
        TDIZKeyBuffer key = Index->KeyRef().AllocShortKeyBuffer();
        Index->KeyRef().MakeShortKeyFromRecordBuffer(late.data(), key.data());
        TDIZBTree::TInsertPosition at;
        ASSERT_TRUE(Index->Tree().FindUniqueInsertPosition(S, Index->RootPageNo(), key.data(), at));
        const uint8_t ref[6] = {1, 0, 0, 0, 0, 0};
        EXPECT_FALSE(Index->Tree().InsertAtFoundPosition(S + 1, key.data(), ref, at));
        Delete(inOrder.begin()->second);
        EXPECT_FALSE(Index->Tree().InsertAtFoundPosition(S, key.data(), ref, at));
        PM.CancelChanges(S);
    }
}

TEST_F(RecordIndex, UniqueChecksAndDeletesAgreeWithEveryStoredKeyOverRandomChanges)
{
    // Inserts and deletes in random order of keys that cut texts, case,
    // accents, trailing blanks, NULLs and a descending order make hard to
    // place, with long keys that leave few entries per page (merges with
    // neighbours under other parents).  The unique check's answer must be
    // the one a look at every stored record gives, its kept place and every
    // delete must leave a sound tree that holds each record once.
    struct Case {
        const char* What;
        std::vector<TDIZIndexColumn> Columns;
    };
    const std::vector<Case> cases = {
        {"cut name", {{"Name", false, false, 4}}},
        {"cut name, no case", {{"Name", false, true, 4}}},
        {"cut name, descending", {{"Name", true, true, 4}}},
        {"whole name", {{"Name", false, false, 0}}},
        {"whole name, no case", {{"Name", false, true, 0}}},
        {"whole name, descending", {{"Name", true, false, 0}}},
        {"cut name and number", {{"Name", false, true, 4}, {"Nr", true, false, 0}}},
        {"number", {{"Nr", false, false, 0}}},
    };
    const std::vector<std::string> parts = {"a", "A", "\xC3\xA4", "\xC3\x9F", "ss", "-", " ", "e", "\xC3\xA9", "b"};
    for (const Case& c : cases) {
        for (const uint32_t seed : {1u, 3u, 16u, 22u, 24u, 29u}) {
            SCOPED_TRACE(std::string(c.What) + ", seed " + std::to_string(seed));
            NewRecordStore();
            MakeIndex(c.Columns, true);
            std::mt19937 rng(seed);
            auto randomName = [&]() -> std::optional<std::string> {
                if (rng() % 23 == 0)
                    return std::nullopt;
                std::string n = "Abcd";  // every name shares the cut prefix
                for (uint32_t k = rng() % 5; k > 0; --k)
                    n += parts[rng() % parts.size()];
                return n;
            };
            int32_t accepted = 0, refused = 0;
            try {
                for (int step = 0; step < 1500; ++step) {
                    if (!Rows.empty() && rng() % 4 == 0) {
                        auto it = Rows.begin();
                        std::advance(it, rng() % Rows.size());
                        Delete(it->first);
                        continue;
                    }
                    const std::optional<std::string> name = randomName();
                    const int32_t nr = int32_t(rng() % 60) - 30;
                    auto r = Rec(nr, name ? name->c_str() : nullptr);
                    bool duplicate = false;
                    for (const auto& [id, stored] : Rows)
                        duplicate = duplicate || Index->CompareRecordBuffersByIndex(r.data(), stored.data(), 0) == 0;
                    const bool can = Index->CanInsertRecord(S, r.data());
                    ASSERT_EQ(can, !duplicate) << step << " '" << name.value_or("NULL") << "' " << nr;
                    if (!can) {
                        ++refused;
                        continue;
                    }
                    ++accepted;
                    TDIZPageItemID id;
                    RM->AddRecord(S, r.data(), id);
                    Index->InsertRecord(S, id, r.data());
                    Rows[id] = r;
                    if (step % 97 == 0)
                        PM.ApplyChanges(S);
                }
                PM.ApplyChanges(S);
                Index->Tree().CheckIntegrity(S, Index->RootPageNo(), true);
            } catch (const EDIZException& e) {
                FAIL() << e.what();
            }
            int64_t entries = 0;
            Index->ForEachEntry(S, [&](const TDIZKeyPath&, const TDIZPageItemID&) { return ++entries, true; });
            EXPECT_EQ(entries, int64_t(Rows.size()));
            EXPECT_GT(accepted, 25);
            EXPECT_GT(refused, 20);
            PM.CancelChanges(S);
        }
    }
}

class Visibility : public TDIZIndexVisibility {
public:
    std::set<TDIZPageItemID> Hidden;
    std::set<TDIZPageItemID> Invisible;
    bool IsRecordVisible(int32_t, const TDIZKeyPath&, const TDIZPageItemID& id) override
    {
        return !Invisible.count(id) && !Hidden.count(id);
    }
    void HideRecord(int32_t, const TDIZKeyPath&, const TDIZPageItemID& id) override { Hidden.insert(id); }
};

TEST_F(RecordIndex, DistinctKeepsTheFirstVisibleRecordPerValue)
{
    MakeIndex({{"Name", false, false, 20}, {"Nr", false, false, 0}});
    std::map<std::string, std::vector<TDIZPageItemID>> byName;
    for (int32_t i = 0; i < 60; ++i) {
        std::string name = "Kunde " + std::to_string(i % 7);
        byName[name].push_back(Insert(100 - i, name.c_str()));
    }
    PM.ApplyChanges(S);
    Visibility v;
    // The lowest Nr of "Kunde 0" is filtered out: the next one stays.
    TDIZPageItemID lowest0 = byName["Kunde 0"].back();
    v.Invisible.insert(lowest0);
    Index->ApplyDistinctToRecordBitmap(S, &v, 1);
    EXPECT_EQ(Index->KeyRef().CompareFieldCount(), 2);  // restored
    for (auto& [name, ids] : byName) {
        int visible = 0;
        for (const auto& id : ids)
            visible += v.IsRecordVisible(0, {}, id) ? 1 : 0;
        EXPECT_EQ(visible, 1) << name;
        TDIZPageItemID keep = name == "Kunde 0" ? ids[ids.size() - 2] : ids.back();
        EXPECT_TRUE(v.IsRecordVisible(0, {}, keep)) << name;
    }
    EXPECT_EQ(CodeOf([&] { Index->ApplyDistinctToRecordBitmap(S, nullptr, 1); }), 20076);
}

TEST_F(RecordIndex, AScanOverCutKeysGoesOnCorrectlyWhileTheTableChanges)
{
    // Names equal in their first 20 indexed bytes: the scan's place is found
    // again through the records' full values.
    MakeIndex({{"Name", false, false, 20}});
    std::mt19937 rng(9);
    auto name = [](int32_t v) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "Musterfirma GmbH & Co. KG %03d", v);
        return std::string(buf);
    };
    std::multiset<int32_t> inRange;
    for (int i = 0; i < 200; ++i) {
        int32_t v = int32_t(rng() % 100);
        Insert(v, name(v).c_str());
        if (v >= 20 && v < 80)
            inRange.insert(v);
    }
    PM.ApplyChanges(S);
    std::string lo = name(20), hi = name(80);
    auto ge = Cond(scGreaterEqual, 0, lo.c_str()), lt = Cond(scLower, 0, hi.c_str());
    std::multiset<int32_t> got;
    TDIZBTreeSearchInfo info;
    TDIZPageItemID id;
    for (bool restart = true;
         Index->FindRecord(S, restart, true, ge.get(), lt.get(), nullptr, id, &info, RM->TableState());
         restart = false) {
        got.insert(NrOf(Rows.at(id)));
        Delete(id);
        int32_t low = int32_t(rng() % 20), high = 80 + int32_t(rng() % 20);
        Insert(low, name(low).c_str());
        Insert(high, name(high).c_str());
        PM.ApplyChanges(S);
    }
    EXPECT_EQ(got, inRange);
    Index->Tree().CheckIntegrity(S, Index->RootPageNo());
}

TEST_F(RecordIndex, AScanGoesOnCorrectlyWhileTheTableChanges)
{
    // A statement that deletes each row it reaches through an index scan,
    // and inserts rows outside the range meanwhile: every row of the range
    // is reached exactly once, none skipped, none twice.
    MakeIndex({{"Nr", false, false, 0}});
    std::mt19937 rng(8);
    std::multiset<int32_t> inRange;
    for (int i = 0; i < 300; ++i) {
        int32_t v = int32_t(rng() % 100);
        Insert(v);
        if (v >= 20 && v < 80)
            inRange.insert(v);
    }
    PM.ApplyChanges(S);
    auto ge = Cond(scGreaterEqual, 20), lt = Cond(scLower, 80);
    for (bool forward : {true, false}) {
        std::multiset<int32_t> want = inRange, got;
        TDIZBTreeSearchInfo info;
        TDIZPageItemID id;
        const TDIZScanSearchCondition* start = forward ? ge.get() : lt.get();
        const TDIZScanSearchCondition* end = forward ? lt.get() : ge.get();
        int32_t last = forward ? -1 : 1000;
        for (bool restart = true;
             Index->FindRecord(S, restart, forward, start, end, nullptr, id, &info, RM->TableState());
             restart = false) {
            int32_t v = NrOf(Rows.at(id));
            EXPECT_TRUE(forward ? v >= last : v <= last);
            last = v;
            got.insert(v);
            Delete(id);
            Insert(int32_t(rng() % 20));  // below the range
            Insert(80 + int32_t(rng() % 20));  // above it
            PM.ApplyChanges(S);
        }
        EXPECT_EQ(got, want);
        // Put the range back for the other direction.
        for (int32_t v : inRange)
            Insert(v);
        PM.ApplyChanges(S);
        Index->Tree().CheckIntegrity(S, Index->RootPageNo());
    }
}

}  // namespace

namespace {

// Damaged leaves: an entry copied over its neighbour (the same key and
// record twice), a key changed so that it is not its record's, an entry
// made to refer to another entry's record.  A walk in index order that
// finds its place again by the current record must end with 20028 instead
// of delivering a record again and again.
TEST_F(RecordIndex, AWalkOverDamagedEntriesEndsWithItsCode)
{
    for (int32_t nr = 1; nr <= 5; ++nr)
        Insert(nr * 10);
    PM.ApplyChanges(S);
    MakeIndex({{"Nr", false, false, 0}});
    const int32_t root = Index->RootPageNo();
    const size_t at = size_t(kDiskPageHeaderSize + btree_page::HeaderSize);
    const size_t entry = size_t(Index->KeyRef().ShortKeySize() + 6), key = entry - 6;
    ASSERT_EQ(GetU16(&PM.Store[root][size_t(kDiskPageHeaderSize) + btree_page::EntryCount]), 5);
    const std::vector<uint8_t> saved = PM.Store[root];
    PM.SetCacheCapacity(0);  // read the damaged images, not cached copies
    struct Case {
        const char* What;
        std::function<void(std::vector<uint8_t>&)> Damage;
    };
    const Case cases[] = {
        {"an entry copied over the next one",
         [&](std::vector<uint8_t>& p) { std::copy_n(&p[at + 2 * entry], entry, &p[at + 3 * entry]); }},
        {"a key that is not its record's", [&](std::vector<uint8_t>& p) { PutI32(&p[at + 2 * entry + 1], 45); }},
        {"an entry referring to an earlier entry's record",
         [&](std::vector<uint8_t>& p) { std::copy_n(&p[at + key], 6, &p[at + 3 * entry + key]); }},
    };
    std::vector<uint8_t> buf(size_t(FM.MemoryRecordBufferSize()));
    for (const Case& c : cases) {
        PM.Store[root] = saved;
        c.Damage(PM.Store[root]);
        TDIZNavigationInfo nav;
        nav.RecordBuffer = buf.data();
        nav.FirstPosition = true;
        nav.GetRecordMode = grmNext;
        int delivered = 0;
        int code = CodeOf([&] {
            for (Index->GetRecordBuffer(S, nav, nullptr, RM->TableState());
                 nav.GetRecordResult == grrOK && delivered < 100;
                 Index->GetRecordBuffer(S, nav, nullptr, RM->TableState()))
                ++delivered;
        });
        EXPECT_EQ(code, 20028) << c.What;
        EXPECT_LE(delivered, 5) << c.What;
    }
    PM.Store[root] = saved;
}

}  // namespace

namespace {

// Reading on along the index from a cached position gives what single
// steps give, across leaves and in both directions, stops where the
// visitor says, and leaves the cache at the last record kept.
TEST_F(RecordIndex, ReadingOnFromACachedPositionGivesWhatStepsGive)
{
    RegisterKeyPathFactory();
    MakeIndex({{"Nr", false, false, 0}});
    std::mt19937 random(7);
    for (int i = 0; i < 400; ++i)
        Insert(int32_t(random() % 150));  // duplicates across leaves
    PM.ApplyChanges(S);
    const int32_t state = RM->TableState();
    const size_t size = size_t(FM.MemoryRecordBufferSize());
    std::vector<uint8_t> buf(size);

    // The records in index order, one step at a time.
    std::vector<TDIZPageItemID> order;
    {
        TDIZNavigationInfo nav;
        nav.RecordBuffer = buf.data();
        nav.FirstPosition = true;
        nav.GetRecordMode = grmNext;
        for (Index->GetRecordBuffer(S, nav, nullptr, state); nav.GetRecordResult == grrOK;
             Index->GetRecordBuffer(S, nav, nullptr, state))
            order.push_back(nav.RecordID);
    }
    ASSERT_EQ(order.size(), 400u);

    // Places the cache at order[at] as a step to it does.
    auto stepTo = [&](TDIZIndexPositionCache& cache, size_t at, bool forward) {
        TDIZNavigationInfo nav;
        nav.RecordBuffer = buf.data();
        nav.GetRecordMode = forward ? grmNext : grmPrior;
        if (forward ? at == 0 : at == order.size() - 1) {
            nav.FirstPosition = forward;
            nav.LastPosition = !forward;
        } else {
            nav.RecordID = order[forward ? at - 1 : at + 1];
            std::copy_n(Rows.at(nav.RecordID).data(), size, buf.data());
        }
        Index->GetRecordBuffer(S, nav, &cache, state);
        ASSERT_EQ(nav.GetRecordResult, grrOK);
        ASSERT_TRUE(nav.RecordID == order[at]);
    };
    struct Case {
        size_t From;
        bool Forward;
        size_t Max;
        int StopAtNr;  // the visitor refuses the first record of this number
    };
    const Case cases[] = {
        {0, true, 400, -1},  {399, false, 400, -1}, {17, true, 64, -1},  {250, false, 64, -1},
        {5, true, 400, 120}, {390, false, 400, 3},  {398, true, 64, -1}, {1, false, 64, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.From << (c.Forward ? " forward" : " back"));
        TDIZIndexPositionCache cache;
        stepTo(cache, c.From, c.Forward);
        std::vector<uint8_t> records(c.Max * size);
        std::vector<TDIZPageItemID> seen;
        size_t taken = 0;
        ASSERT_TRUE(Index->ReadOnward(
            S, order[c.From], c.Forward, cache, state, records.data(), size, c.Max,
            [&](uint8_t* record, const TDIZPageItemID& id) {
                EXPECT_EQ(std::vector<uint8_t>(record, record + size), Rows.at(id));
                if (NrOf(Rows.at(id)) == c.StopAtNr)
                    return false;
                seen.push_back(id);
                return true;
            },
            taken));
        EXPECT_EQ(taken, seen.size());
        std::vector<TDIZPageItemID> expected;
        for (size_t i = c.From; expected.size() < c.Max;) {
            if (c.Forward ? ++i >= order.size() : i-- == 0)
                break;
            if (NrOf(Rows.at(order[i])) == c.StopAtNr)
                break;
            expected.push_back(order[i]);
        }
        EXPECT_EQ(seen, expected);
        // The cache stands at the last record kept: a step from it goes on.
        const TDIZPageItemID last = seen.empty() ? order[c.From] : seen.back();
        EXPECT_TRUE(cache.RecordID == last);
        const auto at = size_t(std::find(order.begin(), order.end(), last) - order.begin());
        TDIZNavigationInfo nav;
        nav.RecordBuffer = buf.data();
        nav.GetRecordMode = c.Forward ? grmNext : grmPrior;
        nav.RecordID = last;
        std::copy_n(Rows.at(last).data(), size, buf.data());
        Index->GetRecordBuffer(S, nav, &cache, state);
        if (c.Forward ? at + 1 < order.size() : at > 0)
            EXPECT_TRUE(nav.RecordID == order[c.Forward ? at + 1 : at - 1]);
        else
            EXPECT_EQ(nav.GetRecordResult, c.Forward ? grrEOF : grrBOF);
    }

    // No position cached for the record, or one of another table state:
    // nothing is read.
    TDIZIndexPositionCache cache;
    stepTo(cache, 10, true);
    std::vector<uint8_t> records(4 * size);
    size_t taken = 1;
    auto keep = [](uint8_t*, const TDIZPageItemID&) { return true; };
    EXPECT_FALSE(Index->ReadOnward(S, order[11], true, cache, state, records.data(), size, 4, keep, taken));
    EXPECT_EQ(taken, 0u);
    EXPECT_FALSE(Index->ReadOnward(S, order[10], true, cache, state + 1, records.data(), size, 4, keep, taken));
}

// A key that is not its record's ends the walk with 20028 as a step does.
TEST_F(RecordIndex, ReadingOnOverADamagedEntryEndsWithItsCode)
{
    RegisterKeyPathFactory();
    for (int32_t nr = 1; nr <= 5; ++nr)
        Insert(nr * 10);
    PM.ApplyChanges(S);
    MakeIndex({{"Nr", false, false, 0}});
    const int32_t root = Index->RootPageNo();
    const size_t at = size_t(kDiskPageHeaderSize + btree_page::HeaderSize);
    const size_t entry = size_t(Index->KeyRef().ShortKeySize() + 6);
    PM.SetCacheCapacity(0);
    PutI32(&PM.Store[root][at + 3 * entry + 1], 45);
    std::vector<uint8_t> buf(size_t(FM.MemoryRecordBufferSize()));
    TDIZIndexPositionCache cache;
    TDIZNavigationInfo nav;
    nav.RecordBuffer = buf.data();
    nav.FirstPosition = true;
    nav.GetRecordMode = grmNext;
    Index->GetRecordBuffer(S, nav, &cache, RM->TableState());
    ASSERT_EQ(nav.GetRecordResult, grrOK);
    std::vector<uint8_t> records(8 * buf.size());
    std::vector<int32_t> seen;
    size_t taken = 0;
    EXPECT_EQ(CodeOf([&] {
                  Index->ReadOnward(
                      S, nav.RecordID, true, cache, RM->TableState(), records.data(), buf.size(), 8,
                      [&](uint8_t* record, const TDIZPageItemID&) {
                          seen.push_back(GetI32(record + 42));
                          return true;
                      },
                      taken);
              }),
              20028);
    EXPECT_EQ(seen, (std::vector<int32_t> {20, 30}));
}

}  // namespace
