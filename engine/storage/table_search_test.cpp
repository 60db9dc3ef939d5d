#include "engine/storage/table_search.h"
#include "engine/storage/testsupport/search_counters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/expression/expression.h"
#include "engine/expression/function_productions.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_table.h"
#include "engine/storage/key_path.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/memory_engine.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/temporary_engine.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/variant.h"

using namespace engine;
using namespace storage_test;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;
using enum TDIZSearchCondition;

namespace {

// --- the merge table ---------------------------------------------------------------

// A key of up to two columns over a small domain; a condition over k
// columns compares the first k.
using Key = std::array<int, 2>;

int ComparePrefix(const Key& a, const Key& b, int count)
{
    for (int i = 0; i < count; ++i)
        if (a[size_t(i)] != b[size_t(i)])
            return a[size_t(i)] < b[size_t(i)] ? -1 : 1;
    return 0;
}

struct Cond {
    TDIZSearchCondition op;
    int count;
    Key key;
    bool Holds(const Key& row) const
    {
        const int r = ComparePrefix(row, key, count);
        switch (op) {
        case scEqual:
            return r == 0;
        case scLower:
            return r < 0;
        case scGreater:
            return r > 0;
        case scLowerEqual:
            return r <= 0;
        case scGreaterEqual:
            return r >= 0;
        default:
            return true;
        }
    }
};

// Every cell of the merge table, for one- and two-column keys and every
// sign of the comparison, gives exactly the rows both conditions give.
TEST(ConditionMerge, EveryCellOfTheTableKeepsExactlyTheRowsOfBoth)
{
    const TDIZSearchCondition ops[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
    std::vector<Key> domain;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            domain.push_back({a, b});
    std::set<std::pair<int, int>> cellsMerged;
    int checked = 0;
    for (TDIZSearchCondition op1 : ops)
        for (TDIZSearchCondition op2 : ops)
            for (int n1 : {1, 2})
                for (int n2 : {1, 2})
                    for (const Key& k1 : domain)
                        for (const Key& k2 : domain) {
                            Cond c1 {op1, n1, k1}, c2 {op2, n2, k2};
                            TDIZScanSearchCondition s1, s2;
                            s1.Condition = op1;
                            s1.KeyFieldCount = n1;
                            s2.Condition = op2;
                            s2.KeyFieldCount = n2;
                            if (!MayMergeConditions(s1, s2))
                                continue;
                            const int r = ComparePrefix(k1, k2, std::min(n1, n2));
                            const TDIZMergeOutcome outcome = MergeTwoConditionsOutcome(op1, n1, op2, n2, r);
                            std::optional<Cond> merged;
                            using enum TDIZMergeOutcome;
                            switch (outcome) {
                            case KeepBoth:
                                continue;  // no claim made
                            case Contradiction:
                                break;
                            case KeepFirst:
                                merged = c1;
                                break;
                            case TakeSecond:
                                merged = c2;
                                break;
                            case TakeShorter:
                                merged = n1 <= n2 ? c1 : c2;
                                break;
                            case TakeLonger:
                                merged = n1 >= n2 ? c1 : c2;
                                break;
                            case TakeLongerAsEqual:
                                merged = n1 >= n2 ? c1 : c2;
                                merged->op = scEqual;
                                break;
                            }
                            cellsMerged.insert({int(op1), int(op2)});
                            for (const Key& row : domain) {
                                const bool both = c1.Holds(row) && c2.Holds(row);
                                const bool claimed = merged && merged->Holds(row);
                                ASSERT_EQ(claimed, both)
                                    << "C1 op " << int(op1) << "/" << n1 << " key " << k1[0] << "," << k1[1]
                                    << "  C2 op " << int(op2) << "/" << n2 << " key " << k2[0] << "," << k2[1]
                                    << "  row " << row[0] << "," << row[1] << " outcome " << int(outcome);
                            }
                            ++checked;
                        }
    EXPECT_EQ(cellsMerged.size(), 25u);  // every cell merges something
    EXPECT_GT(checked, 10000);
}

TEST(ConditionMerge, SpotRows)
{
    using enum TDIZMergeOutcome;
    struct Case {
        TDIZSearchCondition c1;
        int n1;
        TDIZSearchCondition c2;
        int n2;
        int r;
        TDIZMergeOutcome outcome;
    };
    const Case cases[] = {
        {scGreaterEqual, 1, scLowerEqual, 1, 0, TakeLongerAsEqual},  // A >= 5 AND A <= 5 is A = 5
        {scGreater, 1, scLower, 1, 1, Contradiction},  // A > 5 AND A < 3
        {scGreater, 1, scLower, 1, -1, KeepBoth},  // 3 < A < 5: a range
        {scEqual, 1, scEqual, 1, 1, Contradiction},
        {scLower, 1, scLower, 2, 0, TakeShorter},
        {scLowerEqual, 1, scGreaterEqual, 2, 0, KeepBoth},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MergeTwoConditionsOutcome(c.c1, c.n1, c.c2, c.n2, c.r), c.outcome)
            << int(c.c1) << " " << int(c.c2) << " r " << c.r;
    // Prefix comparisons are never merged; an equality takes a strict bound
    // only with at least as many columns.
    TDIZScanSearchCondition a, b;
    a.Condition = scEqual;
    a.KeyFieldCount = 1;
    b.Condition = scLower;
    b.KeyFieldCount = 2;
    EXPECT_FALSE(MayMergeConditions(a, b));
    EXPECT_TRUE(MayMergeConditions(b, b));
    b.PartialCompare = true;
    EXPECT_FALSE(MayMergeConditions(b, b));
}

// --- searching through cursors ---------------------------------------------------------

// Artikel: Nr (unique), Gruppe, Name, Preis (null every tenth row);
// indexes IX_NR (Nr, unique), IX_GRP (Gruppe, Name), IX_PREIS (Preis).
struct Row {
    int32_t Nr;
    int32_t Gruppe;
    std::string Name;
    std::optional<int32_t> Preis;
};

std::vector<Row> Rows(int count)
{
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back(
            {i, i % 4, "N" + std::to_string(i % 7), i % 10 == 0 ? std::nullopt : std::optional<int32_t>((i * 7) % 11)});
    return rows;
}

struct Cursor {
    Cursor(TDIZLocalSession& s, const std::string& table) : c(&s) { c.FTableName = table; }
    ~Cursor()
    {
        c.CloseTable();
        for (uint8_t* b : {buffer, edit, key})
            if (b)
                EngineMemoryManager->FreeAndNillMem(b);
    }
    void Open(const std::string& index = "")
    {
        c.SetIndexName(index);
        c.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        c.SetIndexName(index);
        buffer = c.AllocateRecordBuffer();
        edit = c.AllocateRecordBuffer();
        key = c.AllocateRecordBuffer();
        c.FCurrentRecordBuffer = buffer;
    }
    void SetInt(int32_t field, std::optional<int32_t> v, uint8_t* into = nullptr)
    {
        WriteFieldToRecordBuffer(field, c.FieldDefs(), v ? &*v : nullptr, into ? into : buffer);
    }
    void SetText(int32_t field, const std::string& v)
    {
        std::vector<char> b(size_t(c.FieldDefs().GetFieldDef(field)->MemoryDataSize()), 0);
        std::memcpy(b.data(), v.data(), std::min(v.size(), b.size() - 1));
        WriteFieldToRecordBuffer(field, c.FieldDefs(), b.data(), buffer);
    }
    std::optional<int32_t> Int(int32_t field)
    {
        int32_t v = 0;
        return ReadFieldFromRecordBuffer(field, c.FieldDefs(), &v, buffer) ? std::optional<int32_t>(v) : std::nullopt;
    }
    int32_t Nr() { return Int(0).value_or(-1); }
    void Insert(const Row& r)
    {
        c.InternalInsert();
        c.InternalInitRecord(buffer, true);
        SetInt(0, r.Nr);
        SetInt(1, r.Gruppe);
        SetText(2, r.Name);
        SetInt(3, r.Preis);
        c.InternalPost(true);
        ASSERT_EQ(c.FErrorCode, 0);
    }
    int Edit(const std::function<void()>& change)
    {
        std::memcpy(edit, buffer, size_t(c.FRecordBufferSize));
        c.FEditRecordBuffer = edit;
        c.InternalEdit();
        if (c.FErrorCode != 0)
            return c.FErrorCode;
        change();
        c.InternalPost(false);
        return c.FErrorCode;
    }
    // Nr of every record of the view, in its order.
    std::vector<int32_t> Forward()
    {
        std::vector<int32_t> out;
        c.InternalFirst();
        while (c.GetRecordBuffer(grmNext) == grrOK && out.size() < 10000)
            out.push_back(Nr());
        return out;
    }
    std::vector<int32_t> Backward()
    {
        std::vector<int32_t> out;
        c.InternalLast();
        while (c.GetRecordBuffer(grmPrior) == grrOK && out.size() < 10000)
            out.push_back(Nr());
        return out;
    }

    TDIZLocalCursor c;
    uint8_t* buffer = nullptr;
    uint8_t* edit = nullptr;
    uint8_t* key = nullptr;
};

enum class Engine { Disk, Memory, Temp };

class TableSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterKeyPathFactory();
        RegisterBuiltInFunctions();
        CreateDatabaseDataList();
        TDIZLocalSession creator;
        Configure(creator);
        creator.CreateDatabase();
        session = std::make_unique<TDIZLocalSession>();
        Configure(*session);
        if (engine == Engine::Memory)
            session->FDatabaseName = kMemoryDatabaseName;
        else if (engine == Engine::Temp)
            session->FDatabaseName = kTemporaryDatabaseName;
        session->SetConnected(true);
    }
    void TearDown() override
    {
        session.reset();
        FreeDatabaseDataList();
    }
    void Configure(TDIZLocalSession& s)
    {
        s.SetWaits(&waits);
        s.SetHeaderLockWait(20, 1);
        s.FDatabaseName = s.FDatabaseFileName = path;
        s.FMultiUser = false;
        s.FMaxSessionCount = 8;
        s.SetPageSize(4096);
        s.SetPageCountInExtent(8);
    }
    // A session of its own on the file, multi-user, named for the lock files.
    std::unique_ptr<TDIZLocalSession> ConnectMultiUser(const std::string& name)
    {
        auto s = std::make_unique<TDIZLocalSession>();
        Configure(*s);
        s->FMultiUser = true;
        s->FSessionName = name;
        s->SetConnected(true);
        return s;
    }
    static void AddIndex(TDIZIndexDefs& indexes, const std::string& name, std::vector<std::string> fields,
                         bool unique = false)
    {
        TDIZIndexDef* ix = indexes.AddCreated();
        ix->SetName(name);
        rtl::TStringList names, asc, cs;
        for (const std::string& f : fields) {
            names.Add(f);
            asc.Add("ASC");
            cs.Add("CASE");
        }
        ix->AssignByNames(names, asc, cs);
        ix->SetUnique(unique);
    }
    void CreateArtikel(const std::vector<Row>& rows)
    {
        TDIZFieldDefs fields;
        records_test::DefineFields(
            fields, {{"Nr", aftInteger}, {"Gruppe", aftInteger}, {"Name", aftString, 20}, {"Preis", aftInteger}});
        TDIZIndexDefs indexes;
        AddIndex(indexes, "IX_NR", {"Nr"}, true);
        AddIndex(indexes, "IX_GRP", {"Gruppe", "Name"});
        AddIndex(indexes, "IX_PREIS", {"Preis"});
        TDIZLocalCursor creator(session.get());
        creator.FTableName = "Artikel";
        creator.CreateTable(fields, indexes, TDIZConstraintDefs());
        Cursor w(*session, "Artikel");
        w.Open();
        for (const Row& r : rows)
            w.Insert(r);
        model = rows;
    }
    // 1,200 articles for a walk of more than two batches along the price
    // index: the Nr of those priced above 4, in the order they were added.
    std::vector<int32_t> CreateArtikelForABatchedWalk()
    {
        CreateArtikel(Rows(1200));
        std::vector<int32_t> matching;
        for (const Row& r : model)
            if (r.Preis && *r.Preis > 4)
                matching.push_back(r.Nr);
        return matching;
    }
    // Nr of the rows that pass, in the order of the unfiltered view of
    // that index.
    std::vector<int32_t> Expected(const std::string& index, const std::function<bool(const Row&)>& pass)
    {
        Cursor all(*session, "Artikel");
        all.Open(index);
        std::vector<int32_t> out;
        for (int32_t nr : all.Forward())
            if (pass(model[size_t(nr - 1)]))
                out.push_back(nr);
        return out;
    }

    ScratchDir dir;
    std::string path = dir.File("suche.db");
    CountingWaits waits;
    std::unique_ptr<TDIZLocalSession> session;
    std::vector<Row> model;
    Engine engine = Engine::Disk;
};

// The same reading and searching on tables of every engine.
class TableSearchEngines : public TableSearchTest, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override
    {
        engine = GetParam();
        TableSearchTest::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, TableSearchEngines, ::testing::Values(Engine::Disk, Engine::Memory, Engine::Temp),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                             return info.param == Engine::Disk     ? std::string("Disk")
                                    : info.param == Engine::Memory ? std::string("Memory")
                                                                   : std::string("Temp");
                         });

TEST_F(TableSearchTest, AContradictionFindsNothingWithoutReadingARecord)
{
    CreateArtikel(Rows(40));
    Cursor k(*session, "Artikel");
    k.Open();
    k.c.ActivateFilters("Preis > 5 AND Preis < 3", false, false);
    SearchCounters() = {};
    EXPECT_EQ(k.c.GetRecordCount(), 0);
    EXPECT_EQ(SearchCounters().LastScan, TDIZScanKind::Contradiction);
    EXPECT_EQ(SearchCounters().RecordReads, 0);
    k.c.InternalFirst();
    EXPECT_EQ(k.c.GetRecordBuffer(grmNext), grrEOF);
    EXPECT_EQ(k.c.GetRecNo(), -1);
    k.c.SetRecNo(3);  // an empty view: nothing happens
    EXPECT_TRUE(k.c.FirstPosition);
}

TEST_F(TableSearchTest, AtLeastAndAtMostTheSameValueIsOneEquality)
{
    CreateArtikel(Rows(40));
    Cursor k(*session, "Artikel");
    k.Open();
    k.c.ActivateFilters("Preis >= 5 AND Preis <= 5", false, false);
    const std::vector<int32_t> rows = k.Forward();
    EXPECT_EQ(SearchCounters().LastKeyConditions, 1);
    EXPECT_EQ(SearchCounters().LastStartCondition, scEqual);
    EXPECT_EQ(rows, Expected("", [](const Row& r) { return r.Preis == 5; }));
    EXPECT_FALSE(rows.empty());
}

// Filtered views in physical and index order: the rows, their count, their
// numbers both ways, backwards too.
TEST_P(TableSearchEngines, FilteredViewsCountAndNumberTheirRowsInEveryOrder)
{
    CreateArtikel(Rows(60));
    struct Case {
        std::string filter;
        std::function<bool(const Row&)> pass;
    };
    const std::vector<Case> filters = {
        {"Gruppe = 2", [](const Row& r) { return r.Gruppe == 2; }},
        {"Preis < 4", [](const Row& r) { return r.Preis && *r.Preis < 4; }},  // nulls never pass
        {"Preis >= 3 AND Preis < 7 AND Gruppe <> 1",
         [](const Row& r) { return r.Preis && *r.Preis >= 3 && *r.Preis < 7 && r.Gruppe != 1; }},
        {"Name = 'N3' OR Nr > 55", [](const Row& r) { return r.Name == "N3" || r.Nr > 55; }},
        {"Nr = 17", [](const Row& r) { return r.Nr == 17; }},
        // An equality over both columns of an index.
        {"Gruppe = 2 AND Name = 'N3'", [](const Row& r) { return r.Gruppe == 2 && r.Name == "N3"; }},
        {"Preis IS NULL", [](const Row& r) { return !r.Preis; }},
        {"Gruppe < Preis", [](const Row& r) { return r.Preis && r.Gruppe < *r.Preis; }},
        // Two bounds and an equality of one column merge into the equality.
        {"((Preis < 8) AND (Preis > 1)) AND (Preis = 5)", [](const Row& r) { return r.Preis == 5; }},
    };
    for (const std::string index : {"", "IX_GRP", "IX_PREIS", "IX_NR"})
        for (const Case& f : filters) {
            SCOPED_TRACE(f.filter + " / index " + index);
            Cursor k(*session, "Artikel");
            k.Open(index);
            k.c.ActivateFilters(f.filter, false, false);
            const std::vector<int32_t> expected = Expected(index, f.pass);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(k.Forward(), expected);
            std::vector<int32_t> back = k.Backward();
            std::reverse(back.begin(), back.end());
            EXPECT_EQ(back, expected);
            EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
            // Numbers while walking (the bitmap answers now).
            k.c.InternalFirst();
            for (size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(k.c.GetRecordBuffer(grmNext), grrOK);
                EXPECT_EQ(k.Nr(), expected[i]);
                EXPECT_EQ(k.c.GetRecNo(), int64_t(i + 1));
            }
            // Next on the last visible record: EOF, and the cursor stays on it.
            const TDIZPageItemID last = k.c.CurrentRecordID;
            EXPECT_EQ(k.c.GetRecordBuffer(grmNext), grrEOF);
            EXPECT_EQ(k.c.CurrentRecordID, last);
            EXPECT_FALSE(k.c.LastPosition);
            EXPECT_EQ(k.c.GetRecNo(), int64_t(expected.size()));
            if (expected.size() >= 2) {
                ASSERT_EQ(k.c.GetRecordBuffer(grmPrior), grrOK);
                EXPECT_EQ(k.Nr(), expected[expected.size() - 2]);
            }
            for (size_t i = expected.size(); i >= 1; --i) {
                k.c.SetRecNo(int64_t(i));
                EXPECT_EQ(k.Nr(), expected[i - 1]);
                EXPECT_EQ(k.c.GetRecNo(), int64_t(i));
            }
            EXPECT_EQ(k.c.GetRecordBuffer(grmPrior), grrBOF);
            EXPECT_EQ(k.Nr(), expected[0]);
            k.c.SetRecNo(int64_t(expected.size()) + 5);  // beyond the view: the last record
            EXPECT_EQ(k.Nr(), expected.back());
        }
    // The same views after another cursor changed the table.
    Cursor w(*session, "Artikel");
    w.Open();
    for (int32_t nr = 61; nr <= 64; ++nr) {
        w.Insert({nr, nr % 4, "N" + std::to_string(nr % 7), nr % 5});
        model.push_back({nr, nr % 4, "N" + std::to_string(nr % 7), nr % 5});
    }
    for (const std::string index : {"", "IX_GRP", "IX_PREIS"})
        for (const Case& f : filters) {
            SCOPED_TRACE(f.filter + " / index " + index + ", after inserts");
            Cursor k(*session, "Artikel");
            k.Open(index);
            k.c.ActivateFilters(f.filter, false, false);
            const std::vector<int32_t> before = k.Forward();
            EXPECT_EQ(k.c.GetRecordCount(), int64_t(before.size()));
            w.Insert({int32_t(model.size()) + 1, 1, "N5", 5});
            model.push_back({int32_t(model.size()) + 1, 1, "N5", 5});
            const std::vector<int32_t> expected = Expected(index, f.pass);
            EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
            EXPECT_EQ(k.Forward(), expected);
        }
}

// Many matches of a range on another index find their places in the
// cursor's index by one walk along it, few by a search each: both give the
// view in the cursor's order.
TEST_P(TableSearchEngines, AViewInTheOrderOfAnotherIndexHoldsEveryMatchInThatOrder)
{
    CreateArtikel(Rows(400));
    struct Case {
        std::string filter;
        std::function<bool(const Row&)> pass;
    };
    const std::vector<Case> cases = {
        {"Gruppe >= 1", [](const Row& r) { return r.Gruppe >= 1; }},  // 300 matches: the walk
        {"Gruppe = 2 AND Nr < 120", [](const Row& r) { return r.Gruppe == 2 && r.Nr < 120; }},  // 30: searches
        {"Gruppe > 0 AND Gruppe < 3", [](const Row& r) { return r.Gruppe > 0 && r.Gruppe < 3; }},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.filter);
        Cursor k(*session, "Artikel");
        k.Open("IX_PREIS");
        k.c.ActivateFilters(t.filter, false, false);
        const std::vector<int32_t> expected = Expected("IX_PREIS", t.pass);
        EXPECT_EQ(k.Forward(), expected);
        std::vector<int32_t> back = k.Backward();
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, expected);
        EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
        // From a record in the middle (a fresh cursor, no bitmap yet).
        Cursor m(*session, "Artikel");
        m.Open("IX_PREIS");
        m.c.ActivateFilters(t.filter, false, false);
        m.c.DisableRecordBitmap();
        m.c.SetRecNo(int64_t(expected.size() / 2));
        m.c.DisableRecordBitmap();
        ASSERT_EQ(m.c.GetRecordBuffer(grmNext), grrOK);
        EXPECT_EQ(SearchCounters().LastScan, TDIZScanKind::IndexInOtherOrder);
        EXPECT_EQ(m.Nr(), expected[expected.size() / 2]);
    }
}

TEST_P(TableSearchEngines, LocateRunsEachScanAndFindsTheFirstRowOfTheView)
{
    CreateArtikel(Rows(60));
    struct Case {
        std::string index;
        std::string filter;
        std::string field;
        rtl::Variant value;
        std::function<bool(const Row&)> pass;
        TDIZScanKind scan;
    };
    const std::vector<Case> cases = {
        {"", "", "Name", rtl::Variant(std::string("N3")), [](const Row& r) { return r.Name == "N3"; },
         TDIZScanKind::WithoutIndex},
        {"", "", "Preis", rtl::Variant(4), [](const Row& r) { return r.Preis == 4; },
         TDIZScanKind::IndexInPhysicalOrder},
        {"IX_PREIS", "", "Preis", rtl::Variant(4), [](const Row& r) { return r.Preis == 4; },
         TDIZScanKind::IndexInCursorOrder},
        {"IX_GRP", "", "Preis", rtl::Variant(4), [](const Row& r) { return r.Preis == 4; },
         TDIZScanKind::IndexInOtherOrder},
        // The narrower range of another index wins over the cursor's own.
        {"IX_GRP", "Gruppe = 3", "Preis", rtl::Variant(4), [](const Row& r) { return r.Preis == 4 && r.Gruppe == 3; },
         TDIZScanKind::IndexInOtherOrder},
        // The filter's equality and the located value make one key of the
        // cursor's two-column index.
        {"IX_GRP", "Gruppe = 3", "Name", rtl::Variant(std::string("N2")),
         [](const Row& r) { return r.Name == "N2" && r.Gruppe == 3; }, TDIZScanKind::IndexInCursorOrder},
        {"IX_PREIS", "", "Nr", rtl::Variant(33), [](const Row& r) { return r.Nr == 33; },
         TDIZScanKind::IndexInOtherOrder},
        {"", "Gruppe = 0", "Preis", rtl::Variant(4), [](const Row& r) { return r.Preis == 4 && r.Gruppe == 0; },
         TDIZScanKind::IndexInPhysicalOrder},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.field + " in index " + t.index + " filter " + t.filter);
        Cursor k(*session, "Artikel");
        k.Open(t.index);
        if (!t.filter.empty())
            k.c.ActivateFilters(t.filter, false, false);
        const std::vector<int32_t> expected = Expected(t.index, [&](const Row& r) { return t.pass(r); });
        ASSERT_FALSE(expected.empty());
        k.c.SetRecNo(2);
        const TDIZPageItemID before = k.c.CurrentRecordID;
        rtl::Variant value = t.value;
        ASSERT_TRUE(k.c.Locate(t.field, value, false, false));
        EXPECT_EQ(SearchCounters().LastScan, t.scan);
        EXPECT_EQ(k.Nr(), expected.front());
        EXPECT_FALSE(k.c.FirstPosition || k.c.LastPosition);
        // Not found: the position stays.
        k.c.SetRecNo(2);
        rtl::Variant none = t.field == "Name" ? rtl::Variant(std::string("kein")) : rtl::Variant(999);
        EXPECT_FALSE(k.c.Locate(t.field, none, false, false));
        EXPECT_EQ(k.c.CurrentRecordID, before);
    }
}

// A filter one index range answers alone is counted from the index's
// leaves (ranges over many leaves, equalities and two-sided ranges, a
// prefix of a two-column key); one that needs its records tested (a
// one-sided range, whose nulls are tested on the record, a column of no
// index) reads them.  Record numbers
// and walks after such a count stand on the view's bitmap as before.
TEST_P(TableSearchEngines, CountsOfViewsAnIndexAnswersReadNoRecord)
{
    CreateArtikel(Rows(2000));
    struct Case {
        const char* index;
        const char* filter;
        std::function<bool(const Row&)> pass;
        bool fromIndex;
    };
    const std::vector<Case> cases = {
        {"", "Preis = 4", [](const Row& r) { return r.Preis == 4; }, true},
        {"IX_NR", "Preis >= 3 AND Preis < 8", [](const Row& r) { return r.Preis && *r.Preis >= 3 && *r.Preis < 8; },
         true},
        {"", "Preis > 9 AND Preis < 100", [](const Row& r) { return r.Preis && *r.Preis > 9; }, true},
        {"IX_PREIS", "Gruppe = 2", [](const Row& r) { return r.Gruppe == 2; }, true},
        {"", "Gruppe = 2 AND Name = 'N3'", [](const Row& r) { return r.Gruppe == 2 && r.Name == "N3"; }, true},
        {"", "Nr > 100 AND Nr <= 1500", [](const Row& r) { return r.Nr > 100 && r.Nr <= 1500; }, true},
        {"", "Preis > 20 AND Preis < 30", [](const Row&) { return false; }, true},
        {"", "Preis <= 1", [](const Row& r) { return r.Preis && *r.Preis <= 1; }, false},
        {"", "Preis > 9", [](const Row& r) { return r.Preis && *r.Preis > 9; }, false},
        {"", "Preis = 4 AND Name = 'N2'", [](const Row& r) { return r.Preis == 4 && r.Name == "N2"; }, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(std::string(t.filter) + " in index " + t.index);
        Cursor k(*session, "Artikel");
        k.Open(t.index);
        k.c.ActivateFilters(t.filter, false, false);
        const std::vector<int32_t> expected = Expected(t.index, t.pass);
        SearchCounters() = {};
        EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
        if (t.fromIndex) {
            EXPECT_EQ(SearchCounters().LastScan, TDIZScanKind::IndexCount);
            EXPECT_EQ(SearchCounters().RecordReads, 0);
        } else {
            EXPECT_GT(SearchCounters().RecordReads, 0);
        }
        if (expected.empty())
            continue;
        const int64_t middle = int64_t(expected.size() / 2) + 1;
        k.c.SetRecNo(middle);
        EXPECT_EQ(k.Nr(), expected[size_t(middle - 1)]);
        EXPECT_EQ(k.c.GetRecNo(), middle);
        EXPECT_EQ(k.Forward(), expected);
    }
}

TEST_F(TableSearchTest, FindKeyNeedsAnIndexAndSearchesItsKey)
{
    CreateArtikel(Rows(40));
    Cursor k(*session, "Artikel");
    k.Open();
    EXPECT_EQ(ExpectDIZ([&] { k.c.FindKey(scEqual); }), 20258);
    Cursor byPreis(*session, "Artikel");
    byPreis.Open("IX_PREIS");
    byPreis.c.InternalInitKeyBuffer(byPreis.key);
    byPreis.SetInt(3, 6, byPreis.key);
    byPreis.c.FKeyBuffer = byPreis.key;
    byPreis.c.FKeyFieldCount = 1;
    ASSERT_TRUE(byPreis.c.FindKey(scGreaterEqual));
    ASSERT_EQ(byPreis.c.GetRecordBuffer(grmCurrent), grrOK);
    const std::vector<int32_t> expected = Expected("IX_PREIS", [](const Row& r) { return r.Preis >= 6; });
    EXPECT_EQ(byPreis.Nr(), expected.front());
    byPreis.SetInt(3, 50, byPreis.key);
    const TDIZPageItemID at = byPreis.c.CurrentRecordID;
    EXPECT_FALSE(byPreis.c.FindKey(scEqual));
    EXPECT_EQ(byPreis.c.CurrentRecordID, at);
}

TEST_P(TableSearchEngines, RangesOnTheCursorsIndex)
{
    CreateArtikel(Rows(50));
    Cursor k(*session, "Artikel");
    k.Open("IX_PREIS");
    uint8_t* start = k.c.AllocateRecordBuffer();
    uint8_t* end = k.c.AllocateRecordBuffer();
    k.c.InternalInitKeyBuffer(start);
    k.c.InternalInitKeyBuffer(end);
    k.SetInt(3, 3, start);
    k.SetInt(3, 6, end);
    struct Case {
        bool startExclusive, endExclusive;
    };
    for (Case c : {Case {false, true}, Case {true, false}, Case {true, true}, Case {false, false}}) {
        k.c.ApplyRange(start, end, 1, 1, c.startExclusive, c.endExclusive);
        const std::vector<int32_t> expected = Expected("IX_PREIS", [&](const Row& r) {
            return r.Preis && (c.startExclusive ? *r.Preis > 3 : *r.Preis >= 3) &&
                   (c.endExclusive ? *r.Preis < 6 : *r.Preis <= 6);
        });
        EXPECT_EQ(k.Forward(), expected);
        EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
    }
    // A filter on the range's column: both hold, in both directions.
    k.c.ApplyRange(start, end, 1, 1, false, false);
    for (int32_t value : {3, 4, 6, 9, 2}) {
        k.c.ActivateFilters("Preis = " + std::to_string(value), false, false);
        const std::vector<int32_t> expected =
            Expected("IX_PREIS", [&](const Row& r) { return r.Preis == value && value >= 3 && value <= 6; });
        EXPECT_EQ(k.Forward(), expected) << value;
        std::vector<int32_t> back = k.Backward();
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, expected) << value;
        EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size())) << value;
    }
    k.c.DeactivateFilters();
    k.c.ResetRange();
    EXPECT_EQ(k.c.GetRecordCount(), 50);
    EngineMemoryManager->FreeAndNillMem(start);
    EngineMemoryManager->FreeAndNillMem(end);
}

TEST_P(TableSearchEngines, DistinctOnTwoFieldsShowsEachPairOnce)
{
    CreateArtikel(Rows(60));
    Cursor k(*session, "Artikel");
    k.Open();
    rtl::TStringList names, asc, cs;
    names.Add("Gruppe");
    names.Add("Name");
    asc.Add("ASC");
    asc.Add("ASC");
    cs.Add("NO_CASE");  // IX_GRP compares Name with case: a temporary index is made
    cs.Add("NO_CASE");
    ASSERT_FALSE(k.c.IndexExists(names, asc, cs));
    k.c.ApplyDistinct(names, asc, cs);
    EXPECT_EQ(k.c.IndexName().rfind("TEMPORARY_INDEX_{", 0), 0u);
    EXPECT_TRUE(k.c.IndexExists(names, asc, cs));
    std::set<std::pair<int32_t, std::string>> pairs;
    for (const Row& r : model)
        pairs.insert({r.Gruppe, r.Name});
    auto seen = [&](const std::vector<int32_t>& nrs) {
        std::set<std::pair<int32_t, std::string>> out;
        for (int32_t nr : nrs)
            EXPECT_TRUE(out.insert({model[size_t(nr - 1)].Gruppe, model[size_t(nr - 1)].Name}).second) << nr;
        return out;
    };
    // Backwards first: the same records as forwards, numbered alike.
    k.c.InternalLast();
    ASSERT_EQ(k.c.GetRecordBuffer(grmPrior), grrOK);
    EXPECT_EQ(k.c.GetRecNo(), int64_t(pairs.size()));
    std::vector<int32_t> backward = k.Backward();
    std::reverse(backward.begin(), backward.end());
    const std::vector<int32_t> forward = k.Forward();
    EXPECT_EQ(seen(forward), pairs);
    EXPECT_EQ(backward, forward);
    EXPECT_EQ(k.c.GetRecordCount(), int64_t(pairs.size()));
    for (size_t i = 0; i < forward.size(); i += 3) {
        k.c.SetRecNo(int64_t(i + 1));
        EXPECT_EQ(k.Nr(), forward[i]);
    }
    // With a filter besides.
    k.c.ActivateFilters("Gruppe = 1", false, false);
    std::set<std::pair<int32_t, std::string>> ones;
    for (const auto& p : pairs)
        if (p.first == 1)
            ones.insert(p);
    EXPECT_EQ(seen(k.Forward()), ones);
    EXPECT_EQ(k.c.GetRecordCount(), int64_t(ones.size()));
}

// Rows changed through a filtered cursor while it walks: each row is
// reached once, none is skipped, also when the change takes the row out
// of the view and when the view's bitmap was built before.
TEST_F(TableSearchTest, RowsChangedWhileWalkingAreEachReachedOnce)
{
    struct Case {
        std::string index;
        bool countFirst;
        bool leaveView;  // the change takes the row out of the filter
    };
    for (Case t : {Case {"", false, false}, Case {"", true, true}, Case {"IX_PREIS", false, true},
                   Case {"IX_PREIS", true, false}, Case {"IX_NR", true, true}, Case {"", false, true}}) {
        SCOPED_TRACE(t.index + (t.countFirst ? " counted" : "") + (t.leaveView ? " leaving" : ""));
        FreeDatabaseDataList();
        session.reset();
        SetUp();
        CreateArtikel(Rows(80));
        const std::vector<int32_t> expected = Expected(t.index, [](const Row& r) { return r.Gruppe == 1; });
        Cursor k(*session, "Artikel");
        k.Open(t.index);
        k.c.ActivateFilters("Gruppe = 1", false, false);
        if (t.countFirst) {
            EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
        }
        std::vector<int32_t> reached;
        k.c.InternalFirst();
        while (k.c.GetRecordBuffer(grmNext) == grrOK && reached.size() < 500) {
            reached.push_back(k.Nr());
            ASSERT_EQ(k.Edit([&] {
                if (t.leaveView)
                    k.SetInt(1, 9);
                else
                    k.SetText(2, "geändert");
            }),
                      0);
            if (t.countFirst)
                k.c.GetRecordCount();  // the bitmap is built again for the new state
        }
        EXPECT_EQ(reached, expected);
        Cursor check(*session, "Artikel");
        check.Open();
        check.c.ActivateFilters(t.leaveView ? "Gruppe = 9" : "Name = 'geändert'", false, false);
        EXPECT_EQ(check.c.GetRecordCount(), int64_t(expected.size()));
    }
}

TEST_P(TableSearchEngines, RecordMatchTestsAndTheRecordFilterCallback)
{
    CreateArtikel(Rows(40));
    Cursor k(*session, "Artikel");
    k.Open("IX_GRP");
    TDIZVariant v;
    v.SetAsInteger(35);
    ASSERT_TRUE(k.c.IsAnyRecordMatchCondition("Nr", TDIZDataOperator::doGT, v));
    EXPECT_EQ(k.Nr(), Expected("IX_GRP", [](const Row& r) { return r.Nr > 35; }).front());
    v.SetAsInteger(400);
    EXPECT_FALSE(k.c.IsAnyRecordMatchCondition("Nr", TDIZDataOperator::doGT, v));

    // The dataset's own filter, with a filter expression besides; it reads
    // the table through another cursor while the search runs.
    Cursor lookup(*session, "Artikel");
    lookup.Open("IX_PREIS");
    int lookups = 0;
    k.c.FilterRecord = [&](const uint8_t* record, data::TDataSet*) {
        int32_t nr = 0;
        ReadFieldFromRecordBuffer(0, k.c.FieldDefs(), &nr, record);
        rtl::Variant key(nr);
        EXPECT_TRUE(lookup.c.Locate("Nr", key, false, false));
        EXPECT_EQ(lookup.Nr(), nr);
        ++lookups;
        return nr % 3 == 0;
    };
    k.c.ActivateFilters("Preis > 2", false, false);
    const std::vector<int32_t> expected =
        Expected("IX_GRP", [](const Row& r) { return r.Nr % 3 == 0 && r.Preis && *r.Preis > 2; });
    EXPECT_EQ(k.Forward(), expected);
    EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
    EXPECT_GT(lookups, 0);
    k.c.FilterRecord = nullptr;
}

TEST_F(TableSearchTest, FilterTextsThatDoNotParseKeepTheFilter)
{
    CreateArtikel(Rows(20));
    Cursor k(*session, "Artikel");
    k.Open();
    k.c.ActivateFilters("Gruppe = 2", false, false);
    EXPECT_NE(ExpectDIZ([&] { k.c.ActivateFilters("Gruppe = = 2", false, false); }), 0);
    EXPECT_EQ(k.c.GetRecordCount(), 5);
    k.c.DeactivateFilters();
    EXPECT_EQ(k.c.GetRecordCount(), 20);
}

}  // namespace

namespace {

// Two users of one file: what one changes, the other's filtered view shows
// at its next count or step; a record another user deleted under the
// cursor does not stop its walk.
TEST_F(TableSearchTest, AnotherUsersChangesReachTheFilteredView)
{
    session.reset();
    std::unique_ptr<TDIZLocalSession> a = ConnectMultiUser("a"), b = ConnectMultiUser("b");
    session = std::move(a);
    CreateArtikel(Rows(40));
    for (const std::string index : {"", "IX_PREIS"}) {
        SCOPED_TRACE("index " + index);
        Cursor mine(*session, "Artikel");
        mine.Open(index);
        mine.c.ActivateFilters("Gruppe = 2", false, false);
        Cursor other(*b, "Artikel");
        other.Open();
        const int64_t before = mine.c.GetRecordCount();
        ASSERT_EQ(before, 10);
        const int32_t nr = int32_t(model.size()) + 1;
        other.Insert({nr, 2, "neu", 1});
        model.push_back({nr, 2, "neu", 1});
        EXPECT_EQ(mine.c.GetRecordCount(), before + 1);
        std::vector<int32_t> expected = Expected(index, [](const Row& r) { return r.Gruppe == 2; });
        EXPECT_EQ(mine.Forward(), expected);

        // The other user deletes the record the cursor stands on.
        mine.c.SetRecNo(3);
        const int32_t gone = mine.Nr();
        other.c.InternalFirst();
        while (other.c.GetRecordBuffer(grmNext) == grrOK && other.Nr() != gone) {}
        ASSERT_EQ(other.Nr(), gone);
        other.c.InternalDelete();
        ASSERT_EQ(other.c.FErrorCode, 0);
        ASSERT_EQ(mine.c.GetRecordBuffer(grmNext), grrOK);
        EXPECT_EQ(mine.Nr(), expected[3]);
        EXPECT_EQ(mine.c.GetRecordCount(), before);
        model[size_t(gone - 1)].Gruppe = -1;  // gone: no view shows it
    }
    // Without a filter too: the next record of an equal key is not passed
    // over when the current one is gone.
    Cursor mine(*session, "Artikel");
    mine.Open("IX_PREIS");
    Cursor other(*b, "Artikel");
    other.Open();
    std::vector<int32_t> all = mine.Forward();
    mine.c.InternalFirst();
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(mine.c.GetRecordBuffer(grmNext), grrOK);
    const int32_t gone = mine.Nr();
    ASSERT_EQ(gone, all[1]);
    ASSERT_EQ(model[size_t(all[0] - 1)].Preis, model[size_t(all[2] - 1)].Preis);  // three of one key
    other.c.InternalFirst();
    while (other.c.GetRecordBuffer(grmNext) == grrOK && other.Nr() != gone) {}
    other.c.InternalDelete();
    ASSERT_EQ(other.c.FErrorCode, 0);
    ASSERT_EQ(mine.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(mine.Nr(), all[2]);
    ASSERT_EQ(mine.c.GetRecordBuffer(grmPrior), grrOK);
    EXPECT_EQ(mine.Nr(), all[0]);
}

TEST_F(TableSearchTest, StatementFiltersUserFiltersAndProjectedNames)
{
    CreateArtikel(Rows(40));
    Cursor k(*session, "Artikel");
    k.Open();
    // An empty view ends in the direction asked.
    k.c.ActivateFilters("Nr > 1000", false, false);
    k.c.InternalLast();
    EXPECT_EQ(k.c.GetRecordBuffer(grmPrior), grrBOF);
    k.c.InternalFirst();
    EXPECT_EQ(k.c.GetRecordBuffer(grmNext), grrEOF);

    // The statement's filter and the user's one both hold.
    k.c.ActivateFilters("Gruppe <> 0", false, false);
    TDIZExpression statement;
    statement.ParseForFilter(&k.c, "Preis >= 5 AND Name <> 'N3'", false, false);
    k.c.SetSQLFilter(&statement, nullptr, nullptr);
    std::vector<int32_t> expected =
        Expected("", [](const Row& r) { return r.Gruppe != 0 && r.Preis && *r.Preis >= 5 && r.Name != "N3"; });
    EXPECT_EQ(k.Forward(), expected);
    k.c.DisableRecordBitmap();
    EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
    // After a search the statement's filter reads the cursor's record again
    // (not the search's own buffer, which is gone).
    EXPECT_TRUE(statement.GetResult());
    k.c.SetSQLFilter(nullptr, nullptr, nullptr);
    EXPECT_EQ(k.c.GetRecordCount(), 30);  // a view of another filter: counted again
    // A new statement filter where the old one was (the same address).
    statement.Clear();
    statement.ParseForFilter(&k.c, "Preis = 1", false, false);
    k.c.SetSQLFilter(&statement, nullptr, nullptr);
    EXPECT_EQ(k.c.GetRecordCount(),
              int64_t(Expected("", [](const Row& r) { return r.Gruppe != 0 && r.Preis == 1; }).size()));
    statement.Clear();
    statement.ParseForFilter(&k.c, "Preis = 2", false, false);
    k.c.SetSQLFilter(&statement, nullptr, nullptr);
    EXPECT_EQ(k.c.GetRecordCount(),
              int64_t(Expected("", [](const Row& r) { return r.Gruppe != 0 && r.Preis == 2; }).size()));
    k.c.SetSQLFilter(nullptr, nullptr, nullptr);

    // Index lists may name fields by their projected names.
    rtl::TStringList fields, aliases;
    fields.Add("Name");
    aliases.Add("Bezeichnung");
    k.c.ApplyProjection(fields, aliases);
    rtl::TStringList names, asc, cs;
    names.Add("Bezeichnung");
    asc.Add("DESC");
    cs.Add("CASE");
    EXPECT_FALSE(k.c.IndexExists(names, asc, cs));
    bool created = false;
    const std::string made = k.c.FindOrCreateIndex(names, asc, cs, created);
    EXPECT_TRUE(created);
    EXPECT_EQ(names[0], "Name");
    names.SetStrings(0, "Bezeichnung");
    EXPECT_TRUE(k.c.IndexExists(names, asc, cs));
    EXPECT_EQ(k.c.FindOrCreateIndex(names, asc, cs, created), made);
    EXPECT_FALSE(created);
    k.c.SetIndexName(made);
    k.c.DeactivateFilters();
    std::vector<std::string> order;
    k.c.InternalFirst();
    while (k.c.GetRecordBuffer(grmNext) == grrOK) {
        char text[21] = {};
        ReadFieldFromRecordBuffer(2, k.c.FieldDefs(), text, k.buffer);
        order.push_back(text);
    }
    EXPECT_EQ(order.size(), 40u);
    EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend()));
}

}  // namespace

namespace {

// A session's temporary index (made for a distinct view) is no part of the
// table's stored definition: a later change of the definition does not
// store it, and another user never opens it as an index of the table.
TEST_F(TableSearchTest, TemporaryIndexesStayOutOfTheStoredDefinition)
{
    CreateArtikel(Rows(20));
    Cursor k(*session, "Artikel");
    k.Open();
    rtl::TStringList names, asc, cs;
    names.Add("Name");
    asc.Add("ASC");
    cs.Add("CASE");
    k.c.ApplyDistinct(names, asc, cs);
    const std::string temporary = k.c.IndexName();
    ASSERT_EQ(temporary.rfind("TEMPORARY_INDEX_", 0), 0u);
    EXPECT_EQ(k.c.GetRecordCount(), 7);
    TDIZIndexDefs more;
    AddIndex(more, "IX_NAME", {"Name"});
    k.c.AddIndex(*more.GetIndexDef(0));  // stores the definition
    EXPECT_EQ(k.c.GetRecordCount(), 7);

    k.c.CloseTable();  // the table object goes, its definition is read again
    Cursor reopened(*session, "Artikel");
    reopened.Open();
    std::vector<std::string> stored;
    for (int32_t i = 0; i < reopened.c.IndexDefs().Count(); ++i)
        stored.push_back(reopened.c.IndexDefs().GetDef(i)->Name());
    EXPECT_EQ(stored, (std::vector<std::string> {"IX_NR", "IX_GRP", "IX_PREIS", "IX_NAME"}));
    EXPECT_EQ(reopened.Forward().size(), 20u);
}

}  // namespace

namespace {

TEST_F(TableSearchTest, AnEmptyTableEndsInTheDirectionAsked)
{
    CreateArtikel({});
    for (const std::string filter : {"", "Gruppe = 1"}) {
        SCOPED_TRACE(filter);
        Cursor k(*session, "Artikel");
        k.Open("IX_PREIS");
        if (!filter.empty())
            k.c.ActivateFilters(filter, false, false);
        k.c.InternalLast();
        EXPECT_EQ(k.c.GetRecordBuffer(grmPrior), grrBOF);
        k.c.InternalFirst();
        EXPECT_EQ(k.c.GetRecordBuffer(grmNext), grrEOF);
        EXPECT_EQ(k.c.GetRecordCount(), 0);
        EXPECT_EQ(k.c.GetRecNo(), -1);
        k.c.SetRecNo(1);
        EXPECT_EQ(k.c.GetRecNo(), -1);
        rtl::Variant v(1);
        EXPECT_FALSE(k.c.Locate("Gruppe", v, false, false));
    }
}

}  // namespace

namespace {

// An index on an autoincrement column is taken at once for an equality,
// but the column's values may repeat (given on insert): every record of
// the value is found.
TEST_F(TableSearchTest, RepeatedAutoincValuesAreAllFound)
{
    TDIZFieldDefs fields;
    records_test::DefineFields(fields, {{"Nr", aftAutoInc}, {"Text", aftString, 10}});
    TDIZIndexDefs indexes;
    AddIndex(indexes, "IX_NR", {"Nr"});
    TDIZLocalCursor creator(session.get());
    creator.FTableName = "Posten";
    creator.CreateTable(fields, indexes, TDIZConstraintDefs());
    Cursor k(*session, "Posten");
    k.Open();
    std::vector<std::optional<int32_t>> given = {std::nullopt, std::nullopt, std::nullopt, 2, std::nullopt, 2};
    for (size_t i = 0; i < given.size(); ++i) {
        k.c.InternalInsert();
        k.c.InternalInitRecord(k.buffer, true);
        k.SetInt(0, given[i]);
        k.SetText(1, "T" + std::to_string(i));
        k.c.InternalPost(true);
        ASSERT_EQ(k.c.FErrorCode, 0);
    }
    std::vector<std::string> texts;
    k.c.ActivateFilters("Nr = 2", false, false);
    k.c.InternalFirst();
    while (k.c.GetRecordBuffer(grmNext) == grrOK) {
        char t[11] = {};
        ReadFieldFromRecordBuffer(1, k.c.FieldDefs(), t, k.buffer);
        texts.push_back(t);
    }
    EXPECT_EQ(texts, (std::vector<std::string> {"T1", "T3", "T5"}));
    EXPECT_EQ(k.c.GetRecordCount(), 3);
    k.c.DeactivateFilters();
    rtl::Variant two(2);
    ASSERT_TRUE(k.c.Locate("Nr", two, false, false));
    char t[11] = {};
    ReadFieldFromRecordBuffer(1, k.c.FieldDefs(), t, k.buffer);
    EXPECT_STREQ(t, "T1");
    EXPECT_EQ(SearchCounters().LastScan, TDIZScanKind::IndexInPhysicalOrder);
}

}  // namespace

namespace {

// Another cursor drops the index a filtered cursor is ordered by: the
// cursor's calls fail with the engine's code instead of reading freed
// pages; once it takes another order it reads again.
TEST_F(TableSearchTest, ACursorOrderedByADroppedIndexFailsCleanly)
{
    CreateArtikel(Rows(30));
    Cursor k(*session, "Artikel");
    k.Open("IX_PREIS");
    k.c.ActivateFilters("Gruppe = 1", false, false);
    EXPECT_EQ(k.c.GetRecordCount(), 8);
    k.c.SetRecNo(2);
    Cursor other(*session, "Artikel");
    other.Open();
    other.c.DeleteIndex("IX_PREIS");
    EXPECT_EQ(ExpectDIZ([&] { k.c.GetRecordBuffer(grmNext); }), 20018);
    EXPECT_EQ(ExpectDIZ([&] { k.c.GetRecordCount(); }), 20018);
    rtl::Variant v(3);
    EXPECT_EQ(ExpectDIZ([&] { k.c.Locate("Nr", v, false, false); }), 20018);
    k.c.SetIndexName("");
    EXPECT_EQ(k.c.GetRecordCount(), 8);
    EXPECT_EQ(k.Forward(), Expected("", [](const Row& r) { return r.Gruppe == 1; }));
}

}  // namespace

namespace {

// An index that lists a field twice (a distinct view over Gruppe, Gruppe
// DESC): one filter part gives both its key columns, is taken out of the
// filter once for the scan and must go back once.
TEST_F(TableSearchTest, AFilterPartServingTwoKeyColumnsGoesBackOnce)
{
    CreateArtikel(Rows(40));
    for (const std::string filter : {"Gruppe = 1 AND Preis <> 3", "Gruppe = 2"}) {
        SCOPED_TRACE(filter);
        Cursor k(*session, "Artikel");
        k.Open();
        k.c.ActivateFilters(filter, false, false);
        rtl::TStringList names, asc, cs;
        names.Add("Gruppe");
        names.Add("Gruppe");
        asc.Add("ASC");
        asc.Add("DESC");
        cs.Add("CASE");
        cs.Add("CASE");
        k.c.ApplyDistinct(names, asc, cs);
        EXPECT_EQ(k.Forward().size(), 1u);
        EXPECT_EQ(k.Backward().size(), 1u);
        k.c.DeactivateFilters();
        k.c.ActivateFilters(filter, false, false);
        k.c.FDistinctFieldCount = 0;  // the plain filtered view in that order
        k.c.DisableRecordBitmap();
        const std::vector<int32_t> rows = k.Forward();
        EXPECT_EQ(int64_t(rows.size()), k.c.GetRecordCount());
        rtl::Variant v(rows.front());
        EXPECT_TRUE(k.c.Locate("Nr", v, false, false));
    }  // the cursor frees its filter: each node once
}

}  // namespace

namespace {

// A two-valued part (null lower than every value) and a three-valued one on
// one column make a range that starts at the nulls; the three-valued part
// still refuses them.
TEST_F(TableSearchTest, ANullBoundOfAnotherFilterLetsNoNullThrough)
{
    CreateArtikel(Rows(40));
    for (const std::string index : {"", "IX_PREIS", "IX_GRP"}) {
        SCOPED_TRACE(index);
        Cursor k(*session, "Artikel");
        k.Open(index);
        k.c.ActivateFilters("Preis < 5", false, false);
        TDIZVariant null;
        null.Clear(TDIZBaseFieldType::bftSignedInt32);
        TDIZExpression statement;
        statement.ParseForIsAnyRecordMatchCondition(&k.c, "Preis", TDIZDataOperator::doGE, null);
        k.c.SetSQLFilter(&statement, nullptr, nullptr);
        const std::vector<int32_t> expected = Expected(index, [](const Row& r) { return r.Preis && *r.Preis < 5; });
        EXPECT_EQ(k.Forward(), expected);
        EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
        k.c.SetSQLFilter(nullptr, nullptr, nullptr);
    }
}

}  // namespace

namespace {

// Prefix searches (LIKE 'x%') beside bounds and equalities of the same
// column give the rows of the unmerged conditions.
TEST_F(TableSearchTest, PrefixSearchesBesideBoundsOfTheSameColumn)
{
    std::vector<Row> rows = Rows(60);
    for (Row& r : rows)
        r.Name = (r.Nr % 3 == 0 ? "ab" : r.Nr % 3 == 1 ? "abc" : "abd") + std::to_string(r.Nr % 5);
    CreateArtikel(rows);
    {
        Cursor k(*session, "Artikel");
        k.Open();
        TDIZIndexDefs more;
        AddIndex(more, "IX_NAME", {"Name"});
        k.c.AddIndex(*more.GetIndexDef(0));
    }
    struct Case {
        std::string filter;
        std::function<bool(const std::string&)> pass;
    };
    const std::vector<Case> cases = {
        {"Name LIKE 'ab%' AND Name < 'abc'", [](const std::string& n) { return n < "abc"; }},
        {"Name LIKE 'abc%' AND Name > 'abc1'",
         [](const std::string& n) { return n.rfind("abc", 0) == 0 && n > "abc1"; }},
        {"Name LIKE 'abc%' AND Name = 'abc2'", [](const std::string& n) { return n == "abc2"; }},
        {"Name LIKE 'ab%' AND Name BETWEEN 'abc' AND 'abd2'",
         [](const std::string& n) { return n >= "abc" && n <= "abd2"; }},
        {"Name LIKE 'abd%' AND Name < 'abc9'", [](const std::string&) { return false; }},
        {"Name >= 'abc' AND Name LIKE 'abc%' AND Name <= 'abc3'",
         [](const std::string& n) { return n.rfind("abc", 0) == 0 && n <= "abc3"; }},
    };
    for (const std::string index : {"", "IX_NAME", "IX_PREIS"})
        for (const Case& t : cases) {
            SCOPED_TRACE(t.filter + " / index " + index);
            Cursor k(*session, "Artikel");
            k.Open(index);
            k.c.ActivateFilters(t.filter, false, false);
            const std::vector<int32_t> expected = Expected(index, [&](const Row& r) { return t.pass(r.Name); });
            EXPECT_EQ(k.Forward(), expected);
            std::vector<int32_t> back = k.Backward();
            std::reverse(back.begin(), back.end());
            EXPECT_EQ(back, expected);
            EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
        }
}

}  // namespace

namespace {

// A record of a filtered view that another user changed so that it left
// the view: editing it reports the change (-4), not a deletion, and the
// cursor's own changes of it are not taken for another user's.
TEST_F(TableSearchTest, EditsOfARecordThatLeftTheViewReportTheChange)
{
    session.reset();
    std::unique_ptr<TDIZLocalSession> b = ConnectMultiUser("b");
    session = ConnectMultiUser("a");
    CreateArtikel(Rows(20));
    Cursor mine(*session, "Artikel");
    mine.Open();
    mine.c.ActivateFilters("Gruppe = 1", false, false);
    mine.c.InternalFirst();
    ASSERT_EQ(mine.c.GetRecordBuffer(grmNext), grrOK);
    const int32_t nr = mine.Nr();
    Cursor other(*b, "Artikel");
    other.Open();
    other.c.InternalFirst();
    while (other.c.GetRecordBuffer(grmNext) == grrOK && other.Nr() != nr) {}
    ASSERT_EQ(other.Edit([&] { other.SetInt(1, 3); }), 0);
    EXPECT_EQ(mine.Edit([&] { mine.SetText(2, "x"); }), CursorResultUpdateChangedByOther);
    // The cursor's own change takes the next record out of the view; it is
    // then deleted through the same cursor.
    ASSERT_EQ(mine.c.GetRecordBuffer(grmNext), grrOK);
    const int32_t next = mine.Nr();
    ASSERT_EQ(mine.Edit([&] { mine.SetInt(1, 0); }), 0);
    mine.c.InternalDelete();
    EXPECT_EQ(mine.c.FErrorCode, 0);
    rtl::Variant v(next);
    EXPECT_FALSE(other.c.Locate("Nr", v, false, false));
}

}  // namespace

namespace {

// A cursor keeps the plan of its searches only for the view it was made
// for: new bounds in the same range buffers, a statement filter set again
// with another condition, another index of the table, a change of the
// table: each search after them shows the view as it now is.
TEST_F(TableSearchTest, ASearchPlanServesOnlyTheViewItWasMadeFor)
{
    CreateArtikel(Rows(200));
    Cursor k(*session, "Artikel");
    k.Open("IX_PREIS");
    uint8_t* start = k.c.AllocateRecordBuffer();
    uint8_t* end = k.c.AllocateRecordBuffer();
    k.c.InternalInitKeyBuffer(start);
    k.c.InternalInitKeyBuffer(end);
    k.c.ActivateFilters("Gruppe <> 1", false, false);
    for (auto [low, high] : {std::pair {2, 5}, std::pair {6, 9}, std::pair {0, 0}}) {
        SCOPED_TRACE(std::to_string(low) + ".." + std::to_string(high));
        k.SetInt(3, low, start);
        k.SetInt(3, high, end);
        k.c.ApplyRange(start, end, 1, 1, false, false);
        const std::vector<int32_t> expected = Expected(
            "IX_PREIS", [&](const Row& r) { return r.Gruppe != 1 && r.Preis && *r.Preis >= low && *r.Preis <= high; });
        EXPECT_EQ(k.Forward(), expected);
        k.c.DisableRecordBitmap();
        EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
    }
    k.c.ResetRange();
    k.c.DeactivateFilters();

    // A contradiction, then the same statement filter with other values.
    TDIZExpression statement;
    statement.ParseForFilter(&k.c, "Nr > 50 AND Nr < 10", false, false);
    k.c.SetSQLFilter(&statement, nullptr, nullptr);
    EXPECT_EQ(k.c.GetRecordCount(), 0);
    statement.Clear();
    statement.ParseForFilter(&k.c, "Nr > 10 AND Nr < 50", false, false);
    k.c.SetSQLFilter(&statement, nullptr, nullptr);
    EXPECT_EQ(k.c.GetRecordCount(), 39);
    EXPECT_EQ(k.Forward(), Expected("IX_PREIS", [](const Row& r) { return r.Nr > 10 && r.Nr < 50; }));

    // Another index, then more records: the walk and the count follow.
    Cursor other(*session, "Artikel");
    other.Open();
    other.c.DeleteIndex("IX_NR");
    EXPECT_EQ(k.Forward(), Expected("IX_PREIS", [](const Row& r) { return r.Nr > 10 && r.Nr < 50; }));
    for (int32_t nr = 201; nr <= 210; ++nr) {
        other.Insert({nr % 40 + 11, 2, "N9", 3});
        model.push_back({nr % 40 + 11, 2, "N9", 3});
    }
    k.c.DisableRecordBitmap();
    EXPECT_EQ(k.c.GetRecordCount(), 49);
    k.c.SetSQLFilter(nullptr, nullptr, nullptr);
    EngineMemoryManager->FreeAndNillMem(start);
    EngineMemoryManager->FreeAndNillMem(end);
}

// A Locate whose key a one-column index holds goes to the key's entries
// and shows the first record of the view among them: filters, the range
// and the record callback still decide, and a key the view hides is not
// found.
TEST_F(TableSearchTest, ALocateByAnIndexedKeyStaysInsideTheView)
{
    CreateArtikel(Rows(120));
    struct Case {
        std::string index;
        std::string filter;
        std::string field;
        int32_t value;
        std::function<bool(const Row&)> pass;
    };
    const std::vector<Case> cases = {
        {"", "", "Nr", 77, [](const Row& r) { return r.Nr == 77; }},
        {"", "Gruppe = 1", "Nr", 77, [](const Row& r) { return r.Nr == 77 && r.Gruppe == 1; }},
        {"", "Gruppe = 0", "Nr", 77, [](const Row&) { return false; }},
        {"IX_GRP", "Name <> 'N0'", "Nr", 35, [](const Row&) { return false; }},
        {"", "", "Preis", 4, [](const Row& r) { return r.Preis == 4; }},
        {"", "Gruppe = 3", "Preis", 4, [](const Row& r) { return r.Preis == 4 && r.Gruppe == 3; }},
        {"IX_PREIS", "Name = 'N5'", "Preis", 4, [](const Row& r) { return r.Preis == 4 && r.Name == "N5"; }},
        {"", "Gruppe = 3 AND Name = 'N6'", "Preis", 9,
         [](const Row& r) { return r.Preis == 9 && r.Gruppe == 3 && r.Name == "N6"; }},
        {"IX_GRP", "Gruppe = 3", "Nr", 4, [](const Row&) { return false; }},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.field + " = " + std::to_string(t.value) + " in index " + t.index + " filter " + t.filter);
        Cursor k(*session, "Artikel");
        k.Open(t.index);
        if (!t.filter.empty())
            k.c.ActivateFilters(t.filter, false, false);
        const std::vector<int32_t> expected = Expected(t.index, t.pass);
        rtl::Variant value(t.value);
        EXPECT_EQ(k.c.Locate(t.field, value, false, false), !expected.empty());
        if (!expected.empty()) {
            EXPECT_EQ(k.Nr(), expected.front());
        }
    }
    // The range of the cursor's index and the dataset's callback.
    Cursor k(*session, "Artikel");
    k.Open("IX_PREIS");
    uint8_t* start = k.c.AllocateRecordBuffer();
    k.c.InternalInitKeyBuffer(start);
    k.SetInt(3, 5, start);
    k.c.ApplyRange(start, start, 1, 1, false, false);
    rtl::Variant outside(1);  // row 1 has Preis 7
    EXPECT_FALSE(k.c.Locate("Nr", outside, false, false));
    k.c.ResetRange();
    k.c.FilterRecord = [&](const uint8_t* record, data::TDataSet*) {
        int32_t nr = 0;
        ReadFieldFromRecordBuffer(0, k.c.FieldDefs(), &nr, record);
        return nr != 1;
    };
    EXPECT_FALSE(k.c.Locate("Nr", outside, false, false));
    rtl::Variant two(2);
    EXPECT_TRUE(k.c.Locate("Nr", two, false, false));
    EXPECT_EQ(k.Nr(), 2);
    k.c.FilterRecord = nullptr;
    EngineMemoryManager->FreeAndNillMem(start);
}

// A filtered walk in the order of the cursor's index whose filter another
// index's range serves finds its first records by walking the cursor's
// index, not by placing every match first; the count and the record
// numbers still stand on the whole view, and a view with few matches has
// them placed at once.
// A range of an index that the records' other filters are tested beside:
// the candidates are tested where they are stored, and the range is costed
// again in each state of the table (a walk over the whole table wins once
// the range holds nearly every record).
TEST_F(TableSearchTest, ARangeWithRecordTestsIsCostedAgainWhenTheTableGrows)
{
    CreateArtikel(Rows(200));
    Cursor k(*session, "Artikel");
    k.Open();
    k.c.ActivateFilters("Gruppe = 2 AND Preis <> 7", false, false);
    auto pass = [](const Row& r) { return r.Gruppe == 2 && r.Preis && *r.Preis != 7; };
    SearchCounters() = {};
    k.c.InternalFirst();
    ASSERT_EQ(k.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(SearchCounters().LastScan, TDIZScanKind::IndexInPhysicalOrder);
    EXPECT_EQ(k.Forward(), Expected("", pass));
    EXPECT_EQ(k.c.GetRecordCount(), int64_t(Expected("", pass).size()));

    Cursor w(*session, "Artikel");
    w.Open();
    for (int32_t nr = 201; nr <= 800; ++nr) {
        const Row r {nr, 2, "N1", nr % 3 == 0 ? std::nullopt : std::optional<int32_t>(nr % 9)};
        w.Insert(r);
        model.push_back(r);
    }
    SearchCounters() = {};
    k.c.InternalFirst();
    ASSERT_EQ(k.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(SearchCounters().LastScan, TDIZScanKind::WithoutIndex);
    EXPECT_EQ(k.Forward(), Expected("", pass));
}

TEST_F(TableSearchTest, AFilteredWalkInTheCursorsOrderTakesItsFirstRecordsLazily)
{
    CreateArtikel(Rows(400));
    Cursor k(*session, "Artikel");
    k.Open("IX_PREIS");
    k.c.ActivateFilters("Gruppe >= 1", false, false);
    const std::vector<int32_t> expected = Expected("IX_PREIS", [](const Row& r) { return r.Gruppe >= 1; });
    SearchCounters() = {};
    k.c.InternalFirst();
    std::vector<int32_t> first;
    while (first.size() < 6 && k.c.GetRecordBuffer(grmNext) == grrOK)
        first.push_back(k.Nr());
    EXPECT_EQ(first, std::vector<int32_t>(expected.begin(), expected.begin() + 6));
    EXPECT_EQ(SearchCounters().LastScan, TDIZScanKind::WithoutIndex);
    // The first step reads up to its match and the 16 matches after it
    // (for the steps that follow), not the view's 300.
    EXPECT_LT(SearchCounters().RecordReads, 40);
    EXPECT_EQ(k.c.GetRecordCount(), int64_t(expected.size()));
    EXPECT_EQ(k.c.GetRecNo(), 6);
    ASSERT_EQ(k.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(k.Nr(), expected[6]);
    ASSERT_EQ(k.c.GetRecordBuffer(grmPrior), grrOK);
    EXPECT_EQ(k.Nr(), expected[5]);

    Cursor few(*session, "Artikel");
    few.Open("IX_PREIS");
    few.c.ActivateFilters("Nr < 15 AND Gruppe = 2", false, false);
    SearchCounters() = {};
    few.c.InternalFirst();
    ASSERT_EQ(few.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(SearchCounters().LastScan, TDIZScanKind::IndexInOtherOrder);
    EXPECT_EQ(few.Forward(), Expected("IX_PREIS", [](const Row& r) { return r.Gruppe == 2 && r.Nr < 15; }));
}

// The lazy walk reads on along the cursor's index from where its last step
// stopped, leaf after leaf (multi-user under the step's one hold of the
// shared lock), and under the same hold reads the matches after its own
// ahead for the next steps, which are served without a read or a hold:
// from either end, each record it passes is read once.
TEST_F(TableSearchTest, AFilteredWalkAlongTheCursorsIndexReadsEachRecordItPassesOnce)
{
    CreateArtikel(Rows(3000));
    const char* filter = "Gruppe = 1 AND Nr > 2000";
    const auto pass = [](const Row& r) { return r.Gruppe == 1 && r.Nr > 2000; };
    const std::vector<int32_t> all = Expected("IX_PREIS", [](const Row&) { return true; });
    const std::vector<int32_t> expected = Expected("IX_PREIS", pass);
    for (const bool multiUser : {false, true}) {
        if (multiUser) {
            session.reset();
            session = ConnectMultiUser("Zweiter");
        }
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(std::string(forward ? "forward" : "backward") + (multiUser ? ", multi-user" : ""));
            std::vector<int32_t> order = all, want = expected;
            if (!forward) {
                std::reverse(order.begin(), order.end());
                std::reverse(want.begin(), want.end());
            }
            Cursor k(*session, "Artikel");
            k.Open("IX_PREIS");
            k.c.ActivateFilters(filter, false, false);
            if (forward)
                k.c.InternalFirst();
            else
                k.c.InternalLast();
            SearchCounters() = {};
            size_t passed = 0;
            int64_t readAtFirst = 0;
            auto placeOf = [&](int32_t nr) {
                return size_t(std::find(order.begin(), order.end(), nr) - order.begin());
            };
            for (size_t i = 0; i < 4; ++i) {
                const int64_t locks = k.c.DiskTableData()->SharedLockEntries();
                ASSERT_EQ(k.c.GetRecordBuffer(forward ? grmNext : grmPrior), grrOK);
                const int64_t holds = k.c.DiskTableData()->SharedLockEntries() - locks;
                EXPECT_EQ(k.Nr(), want[i]);
                EXPECT_EQ(SearchCounters().LastScan, TDIZScanKind::WithoutIndex);
                if (i > 0) {
                    // Served from the matches the first step read ahead.
                    EXPECT_EQ(SearchCounters().RecordReads, readAtFirst);
                    EXPECT_EQ(holds, 0);
                    continue;
                }
                passed = placeOf(want[0]) + 1;
                readAtFirst = SearchCounters().RecordReads;
                // Every record up to the match, then those up to the 16th
                // match after it (at most 256 of them).
                EXPECT_EQ(readAtFirst, int64_t(placeOf(want[16]) + 1));
                // A step that reads a batch's worth of records takes the
                // shared lock once (its count, plan and walk share it); a
                // longer walk takes it again for each further batch, the
                // last one reading the matches ahead with it.
                if (multiUser) {
                    EXPECT_EQ(holds, std::max<int64_t>(1, (int64_t(passed) + 62) / 64)) << passed << " records read";
                }
            }
            // On to the 40th match: every record up to it is read once, and
            // no more than a batch's 256 reads after it.
            for (size_t i = 4; i < 40; ++i) {
                ASSERT_EQ(k.c.GetRecordBuffer(forward ? grmNext : grmPrior), grrOK);
                EXPECT_EQ(k.Nr(), want[i]);
            }
            EXPECT_GE(SearchCounters().RecordReads, int64_t(placeOf(want[39]) + 1));
            EXPECT_LE(SearchCounters().RecordReads, int64_t(placeOf(want[39]) + 1 + 256));
            // Forward, the first matches lie past the first leaf of the index.
            if (forward) {
                EXPECT_GT(passed, 400u);
            }
            EXPECT_EQ(k.Forward(), expected);
            std::vector<int32_t> back = k.Backward();
            std::reverse(back.begin(), back.end());
            EXPECT_EQ(back, expected);
        }
    }
}

// The dataset's own filter runs while a multi-user step holds the table's
// shared lock for its search; a filter that posts a record through another
// cursor of the same session is not refused by that hold, the walk goes on
// to the view's records, and the posted records are in the table (one that
// matches shows in the view the next walk takes).
TEST_F(TableSearchTest, AFilterThatPostsWhileAMultiUserStepHoldsTheTableIsNotRefused)
{
    CreateArtikel(Rows(300));
    session.reset();
    session = ConnectMultiUser("Zweiter");
    Cursor k(*session, "Artikel");
    k.Open("IX_PREIS");
    Cursor writer(*session, "Artikel");
    writer.Open();
    int posted = 0;
    k.c.FilterRecord = [&](const uint8_t* record, data::TDataSet*) {
        int32_t nr = 0;
        ReadFieldFromRecordBuffer(0, k.c.FieldDefs(), &nr, record);
        if (posted < 3) {
            ++posted;
            writer.Insert({10000 + posted, 1, "Neu", 3 * posted});
        }
        return nr % 3 == 0 || nr > 10000;
    };
    k.c.ActivateFilters("Gruppe = 1", false, false);
    std::vector<int32_t> seen = k.Forward();
    EXPECT_EQ(posted, 3);
    // The first walk shows every old record of the view; the ones posted
    // during it may or may not be among them.
    std::vector<int32_t> before;
    Cursor all(*session, "Artikel");
    all.Open("IX_PREIS");
    for (int32_t nr : all.Forward())
        if (nr <= 300 && model[size_t(nr - 1)].Gruppe == 1 && nr % 3 == 0)
            before.push_back(nr);
    std::erase_if(seen, [](int32_t nr) { return nr > 10000; });
    EXPECT_EQ(seen, before);
    k.c.FilterRecord = nullptr;
    k.c.ActivateFilters("Gruppe = 1 AND Nr > 10000", false, false);
    EXPECT_EQ(k.Forward(), (std::vector<int32_t> {10001, 10002, 10003}));
    EXPECT_EQ(k.Backward(), (std::vector<int32_t> {10003, 10002, 10001}));
}

}  // namespace

namespace {

TDIZViewRecordBitmap* ViewBitmap(Cursor& k)
{
    return dynamic_cast<TDIZViewRecordBitmap*>(k.c.RecordBitmap());
}

// A view in physical order over a range of a two-column index, open while
// another user's commits take it from empty to a few records (kept as a
// list), past the list's bound (a bit array) and back: every step, count,
// number and saved position stays that of the view as it is now.
TEST_F(TableSearchTest, AViewKeepsItsPlaceWhileItsRangeGrowsPastTheListAndShrinks)
{
    CreateArtikel(Rows(300));
    session.reset();
    std::unique_ptr<TDIZLocalSession> writer = ConnectMultiUser("writer");
    session = ConnectMultiUser("reader");
    Cursor w(*writer, "Artikel");
    w.Open();
    // Each batch is one transaction of the other user.
    auto add = [&](int count) {
        writer->StartTransaction();
        for (int i = 0; i < count; ++i) {
            const int32_t nr = int32_t(model.size()) + 1;
            w.Insert({nr, 7, "N" + std::to_string(nr % 3), nr % 5});
            model.push_back({nr, 7, "N" + std::to_string(nr % 3), nr % 5});
        }
        writer->Commit(false);
    };
    auto expected = [&] { return Expected("", [](const Row& r) { return r.Gruppe == 7; }); };
    Cursor k(*session, "Artikel");
    k.Open();
    k.c.ActivateFilters("Gruppe = 7", false, false);

    // Empty: both ends at once, no number.
    EXPECT_EQ(k.c.GetRecordCount(), 0);
    k.c.InternalLast();
    EXPECT_EQ(k.c.GetRecordBuffer(grmPrior), grrBOF);
    k.c.InternalFirst();
    EXPECT_EQ(k.c.GetRecordBuffer(grmNext), grrEOF);
    EXPECT_EQ(k.c.GetRecNo(), -1);

    add(3);
    std::vector<int32_t> now = expected();
    EXPECT_EQ(k.Forward(), now);
    EXPECT_EQ(SearchCounters().LastScan, TDIZScanKind::Bitmap);
    ASSERT_TRUE(ViewBitmap(k)->Active());
    EXPECT_TRUE(ViewBitmap(k)->Sparse());
    // Prior from the end, then stand on the second record.
    k.c.InternalLast();
    ASSERT_EQ(k.c.GetRecordBuffer(grmPrior), grrOK);
    EXPECT_EQ(k.Nr(), now.back());
    k.c.SetRecNo(2);
    EXPECT_EQ(k.Nr(), now[1]);
    void* saved = k.c.SavePosition();

    // Past the list's bound while the cursor stands inside the view.
    add(150);
    now = expected();
    ASSERT_GT(now.size(), size_t(TDIZRecordBits::SparseMinimum));
    ASSERT_EQ(k.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(k.Nr(), now[2]);
    EXPECT_EQ(k.c.GetRecNo(), 3);
    EXPECT_FALSE(ViewBitmap(k)->Sparse());
    EXPECT_EQ(k.c.GetRecordCount(), int64_t(now.size()));
    EXPECT_EQ(k.Forward(), now);
    std::vector<int32_t> back = k.Backward();
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, now);
    k.c.SetRecNo(int64_t(now.size()) - 1);
    EXPECT_EQ(k.Nr(), now[now.size() - 2]);
    k.c.RestorePosition(saved);
    k.c.FreePosition(saved);
    ASSERT_EQ(k.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(k.Nr(), now[2]);

    // The other user edits the records of the view out of it, all but two:
    // the view is built again as a list, and the cursor goes on from where
    // it stood.
    k.c.SetRecNo(1);
    EXPECT_EQ(k.Nr(), now[0]);
    const std::set<int32_t> keep = {now[0], now.back()};
    writer->StartTransaction();
    w.c.InternalFirst();
    while (w.c.GetRecordBuffer(grmNext) == grrOK) {
        if (w.Int(1) != 7 || keep.count(w.Nr()))
            continue;
        ASSERT_EQ(w.Edit([&] { w.SetInt(1, 8); }), 0);
        model[size_t(w.Nr() - 1)].Gruppe = 8;
    }
    writer->Commit(false);
    ASSERT_EQ(k.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(k.Nr(), now.back());
    EXPECT_TRUE(ViewBitmap(k)->Sparse());
    EXPECT_EQ(k.c.GetRecNo(), 2);
    EXPECT_EQ(k.c.GetRecordBuffer(grmNext), grrEOF);
    EXPECT_EQ(k.c.GetRecordCount(), 2);
    EXPECT_EQ(k.Backward(), (std::vector<int32_t> {now.back(), now[0]}));
}

}  // namespace

namespace {

// What a walk over the whole view hands out: Nr of each record, and whether
// its fields read back as the model has them.
struct WalkedView {
    bool walked = false;
    std::vector<int32_t> nrs;
};

WalkedView WalkView(Cursor& k, const std::vector<Row>& model, size_t stopAfter = SIZE_MAX)
{
    WalkedView out;
    TDIZVariant nr, name, price;
    out.walked = k.c.VisitView([&](const TDIZViewRecord& record) {
        record.GetFieldValue(0, nr);
        record.GetFieldValue(2, name);
        record.GetFieldValue(3, price);
        const Row& r = model[size_t(nr.AsInteger() - 1)];
        EXPECT_EQ(name.AsAnsiString(), r.Name);
        EXPECT_EQ(price.IsNull(), !r.Preis);
        if (r.Preis && !price.IsNull()) {
            EXPECT_EQ(price.AsInteger(), *r.Preis);
        }
        out.nrs.push_back(nr.AsInteger());
        return out.nrs.size() < stopAfter;
    });
    return out;
}

// One walk over the record pages gives the records, in the order, that the
// steps through the view find, with filters the stored record decides, ones
// it cannot decide alone, none, and contradicting ones; deleted and
// uncommitted records are where the steps see them.
TEST_P(TableSearchEngines, AWalkOverTheWholeViewGivesTheRecordsOfTheSteps)
{
    std::vector<Row> rows = Rows(300);
    CreateArtikel(rows);
    {
        Cursor gone(*session, "Artikel");
        gone.Open();
        gone.c.ActivateFilters("Nr > 100 AND Nr <= 140", false, false);
        gone.c.InternalFirst();
        while (gone.c.GetRecordBuffer(grmNext) == grrOK)
            gone.c.InternalDelete();
    }
    session->StartTransaction();
    {
        Cursor more(*session, "Artikel");
        more.Open();
        more.Insert({301, 3, "N3", 4});
        model.push_back({301, 3, "N3", 4});
    }
    // Whether a disk table's view is walked: also where the scan follows an
    // index range (Preis and Nr have indexes), whose records the steps take
    // in physical order from the view's bitmap; the whole table by the range
    // of Nr is more records than one batch of the walk reads.  Once the
    // steps have filled the bitmap of a range, it answers them, and the
    // walk leaves the view to them (walkedAfterSteps false).
    const struct {
        const char* filter;
        bool walkedOnDisk;
        bool walkedAfterSteps;
    } cases[] = {
        {"", true, true},
        {"Name = 'N3'", true, true},
        {"Name <> 'N3' AND Name >= 'N2'", true, true},
        {"Name = 'N3' AND Nr * 2 < 400", true, true},
        {"Nr * 2 < 90 OR Name = 'N6'", true, true},
        {"Name = 'nichts'", true, true},
        {"Preis > 5 AND Preis < 3", true, true},
        {"Preis > 4", true, false},
        {"Preis = 3", true, true},
        {"Preis >= 2 AND Preis <= 6 AND Name <> 'N2'", true, false},
        {"Preis = 7 AND Nr * 3 > 200", true, true},
        {"Preis IS NULL AND Name <> 'N1'", true, true},
        {"Nr > 250 AND Name = 'N3'", true, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.filter);
        const bool onDisk = engine == Engine::Disk;
        Cursor fresh(*session, "Artikel");
        fresh.Open();
        if (*t.filter)
            fresh.c.ActivateFilters(t.filter, false, false);
        const WalkedView first = WalkView(fresh, model);
        EXPECT_TRUE(first.walked || !(onDisk && t.walkedOnDisk));
        Cursor k(*session, "Artikel");
        k.Open();
        if (*t.filter)
            k.c.ActivateFilters(t.filter, false, false);
        const std::vector<int32_t> steps = k.Forward();
        if (first.walked) {
            EXPECT_EQ(first.nrs, steps);
        }
        // The cursor stands on the view's second record; the walk leaves it there.
        k.c.InternalFirst();
        const bool any = k.c.GetRecordBuffer(grmNext) == grrOK && k.c.GetRecordBuffer(grmNext) == grrOK;
        const int32_t standing = any ? k.Nr() : -1;
        const WalkedView walk = WalkView(k, model);
        if (!walk.walked) {
            EXPECT_TRUE(walk.nrs.empty());
            EXPECT_FALSE(onDisk && t.walkedOnDisk && t.walkedAfterSteps);
            continue;
        }
        EXPECT_EQ(walk.nrs, steps);
        if (any) {
            EXPECT_EQ(k.Nr(), standing);
            ASSERT_EQ(k.c.GetRecordBuffer(grmNext), grrOK);
            EXPECT_EQ(k.Nr(), steps.size() > 2 ? steps[2] : -1);
        }
        // A visitor that wants no more stops the walk.
        if (steps.size() > 3) {
            EXPECT_EQ(WalkView(k, model, 3).nrs, std::vector<int32_t>(steps.begin(), steps.begin() + 3));
        }
    }
    session->Rollback();
}

// Views the walk leaves to the steps: in the order of an index, a range, a
// distinct view, a record filter callback; the visitor never runs.
TEST_F(TableSearchTest, AWalkOverTheWholeViewIsRefusedWhereTheStepsHaveAnOrderOrStateOfTheirOwn)
{
    CreateArtikel(Rows(50));
    Cursor ordered(*session, "Artikel");
    ordered.Open("IX_NR");
    Cursor distinct(*session, "Artikel");
    distinct.Open();
    rtl::TStringList names, asc, cs;
    names.Add("Gruppe");
    asc.Add("ASC");
    cs.Add("CASE");
    distinct.c.ApplyDistinct(names, asc, cs);
    Cursor callback(*session, "Artikel");
    callback.Open();
    callback.c.FilterRecord = [](const uint8_t*, data::TDataSet*) { return true; };
    for (Cursor* k : {&ordered, &distinct, &callback}) {
        bool visited = false;
        EXPECT_FALSE(k->c.VisitView([&](const TDIZViewRecord&) { return visited = true; }));
        EXPECT_FALSE(visited);
    }
    callback.c.FilterRecord = nullptr;
    EXPECT_EQ(WalkView(callback, model).nrs.size(), 50u);
}

}  // namespace

namespace {

// A walk along an index range reads its records in batches and hands each
// on outside the table's lock: what another user changes in between shows
// in the later batches as the steps would show it then (a record moved out
// of the range or deleted is not handed on, one changed in it comes with
// its new values).
TEST_F(TableSearchTest, AWalkAlongAnIndexRangeShowsWhatAnotherUserChangedBetweenItsBatches)
{
    session.reset();
    std::unique_ptr<TDIZLocalSession> other = ConnectMultiUser("b");
    session = ConnectMultiUser("a");
    const std::vector<int32_t> matching = CreateArtikelForABatchedWalk();
    ASSERT_GT(matching.size(), 520u);  // more than two batches
    const int32_t moved = matching[matching.size() - 1], gone = matching[matching.size() - 2],
                  renamed = matching[matching.size() - 3];
    Cursor mine(*session, "Artikel");
    mine.Open();
    mine.c.ActivateFilters("Preis > 4", false, false);
    Cursor writer(*other, "Artikel");
    writer.Open();
    auto change = [&](int32_t nr, const std::function<void()>& what) {
        writer.c.ActivateFilters("Nr = " + std::to_string(nr), false, false);
        writer.c.InternalFirst();
        ASSERT_EQ(writer.c.GetRecordBuffer(grmNext), grrOK);
        what();
    };
    std::vector<int32_t> walked;
    std::string renamedTo;
    TDIZVariant nr, name;
    const bool done = mine.c.VisitView([&](const TDIZViewRecord& record) {
        record.GetFieldValue(0, nr);
        record.GetFieldValue(2, name);
        walked.push_back(nr.AsInteger());
        if (nr.AsInteger() == renamed)
            renamedTo = name.AsAnsiString();
        if (walked.size() == 1) {
            change(moved, [&] { EXPECT_EQ(writer.Edit([&] { writer.SetInt(3, 0); }), 0); });
            change(gone, [&] {
                writer.c.InternalDelete();
                EXPECT_EQ(writer.c.FErrorCode, 0);
            });
            change(renamed, [&] { EXPECT_EQ(writer.Edit([&] { writer.SetText(2, "neu"); }), 0); });
        }
        return true;
    });
    ASSERT_TRUE(done);
    std::vector<int32_t> expected = matching;
    expected.erase(std::remove_if(expected.begin(), expected.end(), [&](int32_t n) { return n == moved || n == gone; }),
                   expected.end());
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(renamedTo, "neu");
    EXPECT_EQ(mine.Forward(), expected);
}

// The same with the other user in a process of its own: its commits between
// the walk's batches reach this process through the file, not through a
// page cache the two share.  What it inserts into the range after the walk
// read the range's entries comes with the next walk.
TEST_F(TableSearchTest, AWalkAlongAnIndexRangeShowsWhatAnotherProcessCommittedBetweenItsBatches)
{
    session.reset();
    session = ConnectMultiUser("a");
    const std::vector<int32_t> matching = CreateArtikelForABatchedWalk();
    ASSERT_GT(matching.size(), 520u);  // more than two batches
    const int32_t moved = matching[matching.size() - 1], gone = matching[matching.size() - 2],
                  renamed = matching[matching.size() - 3], added = 5000;
    HelperProcess other(STORAGE_SESSION_HELPER);
    ASSERT_NE(other.Cmd("connect " + path + " 1 b").rfind("error", 0), 0u);
    Cursor mine(*session, "Artikel");
    mine.Open();
    mine.c.ActivateFilters("Preis > 4", false, false);
    auto walk = [&](const std::function<void()>& amid, std::string* renamedTo) {
        std::vector<int32_t> walked;
        TDIZVariant nr, name;
        EXPECT_TRUE(mine.c.VisitView([&](const TDIZViewRecord& record) {
            record.GetFieldValue(0, nr);
            walked.push_back(nr.AsInteger());
            if (renamedTo && nr.AsInteger() == renamed) {
                record.GetFieldValue(2, name);
                *renamedTo = name.AsAnsiString();
            }
            if (walked.size() == 1 && amid)
                amid();
            return true;
        }));
        return walked;
    };
    std::string renamedTo;
    std::vector<int32_t> walked = walk(
        [&] {
            EXPECT_EQ(other.Cmd("setint Artikel " + std::to_string(moved) + " 3 0"), "0");
            EXPECT_EQ(other.Cmd("delete Artikel " + std::to_string(gone)), "0");
            EXPECT_EQ(other.Cmd("settext Artikel " + std::to_string(renamed) + " 2 neu"), "0");
            EXPECT_EQ(other.Cmd("insertint Artikel " + std::to_string(added) + " 3 9"), "0");
        },
        &renamedTo);
    std::vector<int32_t> expected = matching;
    expected.erase(std::remove_if(expected.begin(), expected.end(), [&](int32_t n) { return n == moved || n == gone; }),
                   expected.end());
    // The record added after the range was read may come or not, once.
    walked.erase(std::remove(walked.begin(), walked.end(), added), walked.end());
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(renamedTo, "neu");

    walked = walk(nullptr, nullptr);
    expected.push_back(added);
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(mine.Forward(), expected);
    EXPECT_EQ(other.Cmd("disconnect"), "ok");
}

// Another user takes the table's write lock while a walk is between two
// pages: the walk raises "Table is locked" instead of handing on a part of
// the view as if it were all of it.
TEST_F(TableSearchTest, AWalkOverTheWholeViewThatLosesTheTablesLockRaises)
{
    session.reset();
    std::unique_ptr<TDIZLocalSession> other = ConnectMultiUser("b");
    session = ConnectMultiUser("a");
    CreateArtikel(Rows(400));
    Cursor mine(*session, "Artikel");
    mine.Open();
    Cursor writer(*other, "Artikel");
    writer.Open();
    size_t visited = 0;
    const int32_t code = ExpectDIZ([&] {
        mine.c.VisitView([&](const TDIZViewRecord&) {
            if (++visited == 1) {
                EXPECT_TRUE(writer.c.LockTable(TDIZLockType::ltRW, 1, 0, false));
            }
            return true;
        });
    });
    EXPECT_EQ(code, 20218);
    EXPECT_GT(visited, 0u);
    EXPECT_LT(visited, 400u);
    ASSERT_TRUE(writer.c.UnlockTable(TDIZLockType::ltRW, false));
    EXPECT_EQ(WalkView(mine, model).nrs.size(), 400u);
}

}  // namespace

namespace {

// A step of a filtered view in the order of an index reads the view's next
// matches ahead under its hold of the shared lock and serves the following
// steps from them: what this process changes shows at the next step, what
// another process commits once the matches read are 20 ms old.  The same
// for a filter no index serves (a walk of the whole index), one whose
// index range is walked lazily along the cursor's index, one that bounds a
// range of the cursor's own index, and one no index serves in physical
// order.
TEST_F(TableSearchTest, FilteredStepsReadMatchesAheadYetShowEveryChangeWithinTheirAge)
{
    session.reset();
    session = ConnectMultiUser("a");
    CreateArtikel(Rows(400));
    HelperProcess other(STORAGE_SESSION_HELPER);
    ASSERT_NE(other.Cmd("connect " + path + " 1 b").rfind("error", 0), 0u);
    struct TCase {
        const char* Index;
        const char* Filter;
        TDIZScanKind Scan;
        int32_t Field;  // the column the filter tests: 2 Name, 3 Preis
        const char* Match;
        const char* Miss;
        std::function<bool(const Row&)> Pass;
    };
    const TCase cases[] = {
        {"IX_NR", "Name = 'N3'", TDIZScanKind::WithoutIndex, 2, "N3", "N9",
         [](const Row& r) { return r.Name == "N3"; }},
        {"IX_NR", "Preis = 3", TDIZScanKind::WithoutIndex, 3, "3", "9", [](const Row& r) { return r.Preis == 3; }},
        {"IX_NR", "Nr > 1 AND Nr < 390 AND Name = 'N3'", TDIZScanKind::IndexInCursorOrder, 2, "N3", "N9",
         [](const Row& r) { return r.Nr > 1 && r.Nr < 390 && r.Name == "N3"; }},
        {"", "Name = 'N3'", TDIZScanKind::WithoutIndex, 2, "N3", "N9", [](const Row& r) { return r.Name == "N3"; }},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(std::string(t.Index) + ": " + t.Filter);
        const std::vector<int32_t> m = Expected(t.Index, t.Pass);
        ASSERT_GT(m.size(), 12u);
        Cursor r(*session, "Artikel");
        r.Open(t.Index);
        r.c.ActivateFilters(t.Filter, false, false);
        Cursor w(*session, "Artikel");
        w.Open("IX_NR");
        auto set = [&](Cursor& c, int32_t nr, const char* value) {
            c.c.ActivateFilters("Nr = " + std::to_string(nr), false, false);
            c.c.InternalFirst();
            ASSERT_EQ(c.c.GetRecordBuffer(grmNext), grrOK);
            EXPECT_EQ(c.Edit([&] {
                if (t.Field == 2)
                    c.SetText(2, value);
                else
                    c.SetInt(3, std::stoi(value));
            }),
                      0);
        };
        auto theirs = [&](int32_t nr, const char* value) {
            EXPECT_EQ(other.Cmd(std::string(t.Field == 2 ? "settext" : "setint") + " Artikel " + std::to_string(nr) +
                                " " + std::to_string(t.Field) + " " + value),
                      "0");
        };
        std::vector<int32_t> seen;
        auto step = [&] {
            EXPECT_EQ(r.c.GetRecordBuffer(grmNext), grrOK);
            seen.push_back(r.Nr());
        };
        r.c.InternalFirst();
        SearchCounters() = {};
        step();  // m[0]
        EXPECT_EQ(SearchCounters().LastScan, t.Scan);
        step();  // m[1], the matches after it read ahead by now
        // Another process makes a record after m[2] match and m[3] miss.
        const int32_t theirMatch = m[2] + 1, theirMiss = m[3];
        theirs(theirMatch, t.Match);
        theirs(theirMiss, t.Miss);
        SearchCounters() = {};
        step();  // m[2]: the change lies further on
        EXPECT_EQ(SearchCounters().RecordReads, 0);  // served from the matches read ahead
        waits.Now += 21;
        step();
        step();
        EXPECT_EQ(seen, (std::vector<int32_t> {m[0], m[1], m[2], theirMatch, m[4]}));
        // This process, through another cursor: shown at the next step
        // without the clock moving on.
        const int32_t myMatch = m[5] + 1, myMiss = m[5];
        set(w, myMatch, t.Match);
        set(w, myMiss, t.Miss);
        seen.clear();
        step();
        step();
        EXPECT_EQ(seen, (std::vector<int32_t> {myMatch, m[6]}));
        // Counts, record numbers and bookmarks of the view as it is now.
        std::vector<int32_t> now = {m[0], m[1], m[2], theirMatch, m[4], myMatch};
        now.insert(now.end(), m.begin() + 6, m.end());
        EXPECT_EQ(r.c.GetRecordCount(), int64_t(now.size()));
        EXPECT_EQ(r.c.GetRecNo(), 7);
        step();  // m[7], served
        const std::vector<uint8_t> bookmark(r.buffer + r.c.FBookmarkOffset, r.buffer + r.c.FRecordBufferSize);
        void* position = r.c.SavePosition();
        step();
        r.c.RestorePosition(position);
        r.c.FreePosition(position);
        ASSERT_EQ(r.c.GetRecordBuffer(grmCurrent), grrOK);
        EXPECT_EQ(r.Nr(), m[7]);
        EXPECT_EQ(std::vector<uint8_t>(r.buffer + r.c.FBookmarkOffset, r.buffer + r.c.FRecordBufferSize), bookmark);
        step();
        EXPECT_EQ(seen.back(), m[8]);
        EXPECT_EQ(r.Forward(), now);
        std::vector<int32_t> back = r.Backward();
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, now);
        // The next case starts from the rows as they were.
        for (int32_t nr : {theirMatch, theirMiss, myMatch, myMiss}) {
            const Row& row = model[size_t(nr - 1)];
            if (t.Field == 2)
                theirs(nr, row.Name.c_str());
            else
                theirs(nr, row.Preis ? std::to_string(*row.Preis).c_str() : "null");
        }
        waits.Now += 21;
    }
    EXPECT_EQ(other.Cmd("disconnect"), "ok");
}

// Matches read ahead under a range of the cursor's own index (a filter
// another index serves, walked lazily along the cursor's index) hold for
// that range only: a bound moved past the next match read ahead, a range
// applied anew, and either direction give the view's records as they are.
TEST_F(TableSearchTest, MatchesReadAheadUnderARangeFollowTheRangeAsItIsNow)
{
    CreateArtikel(Rows(400));
    for (const bool multiUser : {false, true}) {
        if (multiUser) {
            session.reset();
            session = ConnectMultiUser("Zweiter");
        }
        SCOPED_TRACE(multiUser ? "multi-user" : "single user");
        Cursor r(*session, "Artikel");
        r.Open("IX_NR");
        r.c.ActivateFilters("Preis = 3", false, false);
        uint8_t* low = r.c.AllocateRecordBuffer();
        uint8_t* high = r.c.AllocateRecordBuffer();
        auto range = [&](int32_t from, int32_t to) {
            r.SetInt(0, from, low);
            r.SetInt(0, to, high);
            r.c.ApplyRange(low, high, 1, 1, false, false);
        };
        auto view = [&](int32_t from, int32_t to) {
            std::vector<int32_t> out;
            for (int32_t nr = from; nr <= to; ++nr)
                if (model[size_t(nr - 1)].Preis == 3)
                    out.push_back(nr);
            return out;
        };
        const std::vector<int32_t> all = view(1, 400);
        range(1, 400);
        r.c.InternalFirst();
        ASSERT_EQ(r.c.GetRecordBuffer(grmNext), grrOK);
        EXPECT_EQ(r.Nr(), all[0]);
        SearchCounters() = {};
        ASSERT_EQ(r.c.GetRecordBuffer(grmNext), grrOK);
        EXPECT_EQ(r.Nr(), all[1]);
        EXPECT_EQ(SearchCounters().RecordReads, 0);  // served from the matches read ahead
        // The far bound moves before the next match.
        range(1, all[2] - 1);
        EXPECT_EQ(r.c.GetRecordBuffer(grmNext), grrEOF);
        range(5, 60);
        EXPECT_EQ(r.Forward(), view(5, 60));
        range(100, 200);
        std::vector<int32_t> back = view(100, 200);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(r.Backward(), back);
        // Backward, the near bound moves past the next match.
        r.c.InternalLast();
        ASSERT_EQ(r.c.GetRecordBuffer(grmPrior), grrOK);
        ASSERT_EQ(r.c.GetRecordBuffer(grmPrior), grrOK);
        EXPECT_EQ(r.Nr(), back[1]);
        range(back[1], 200);
        EXPECT_EQ(r.c.GetRecordBuffer(grmPrior), grrBOF);
        r.c.ResetRange();
        EXPECT_EQ(r.Forward(), all);
        r.c.FreeRecordBuffer(low);
        r.c.FreeRecordBuffer(high);
    }
}

// Matches read ahead along a range of the cursor's own index and over the
// stored records in physical order reach the view's edges in both
// directions: bounds that match themselves, taken in and left out, ties of
// the range's key, and the table's first and last records.
TEST_F(TableSearchTest, MatchesReadAheadAlongTheCursorsRangeAndInPhysicalOrderReachTheEdges)
{
    CreateArtikel(Rows(400));
    struct TCase {
        const char* Index;
        const char* Filter;
        TDIZScanKind Scan;
        std::function<bool(const Row&)> Pass;
    };
    const TCase cases[] = {
        {"IX_NR", "Nr >= 101 AND Nr <= 297 AND Name = 'N3'", TDIZScanKind::IndexInCursorOrder,
         [](const Row& r) { return r.Nr >= 101 && r.Nr <= 297 && r.Name == "N3"; }},
        {"IX_NR", "Nr > 101 AND Nr < 297 AND Name = 'N3'", TDIZScanKind::IndexInCursorOrder,
         [](const Row& r) { return r.Nr > 101 && r.Nr < 297 && r.Name == "N3"; }},
        {"IX_GRP", "Gruppe = 2 AND Nr < 300", TDIZScanKind::IndexInCursorOrder,
         [](const Row& r) { return r.Gruppe == 2 && r.Nr < 300; }},
        {"", "Name = 'N1'", TDIZScanKind::WithoutIndex, [](const Row& r) { return r.Name == "N1"; }},
    };
    for (const bool multiUser : {false, true}) {
        if (multiUser) {
            session.reset();
            session = ConnectMultiUser("Zweiter");
        }
        for (const TCase& t : cases) {
            SCOPED_TRACE(std::string(t.Index) + ": " + t.Filter + (multiUser ? ", multi-user" : ""));
            const std::vector<int32_t> want = Expected(t.Index, t.Pass);
            ASSERT_GT(want.size(), 20u);
            Cursor r(*session, "Artikel");
            r.Open(t.Index);
            r.c.ActivateFilters(t.Filter, false, false);
            for (const bool forward : {true, false}) {
                const TDIZGetRecordMode mode = forward ? grmNext : grmPrior;
                if (forward)
                    r.c.InternalFirst();
                else
                    r.c.InternalLast();
                SearchCounters() = {};
                ASSERT_EQ(r.c.GetRecordBuffer(mode), grrOK);
                EXPECT_EQ(SearchCounters().LastScan, t.Scan);
                EXPECT_EQ(r.Nr(), forward ? want.front() : want.back());
                // The second step reads the matches after its own ahead.
                ASSERT_EQ(r.c.GetRecordBuffer(mode), grrOK);
                SearchCounters() = {};
                ASSERT_EQ(r.c.GetRecordBuffer(mode), grrOK);
                EXPECT_EQ(r.Nr(), forward ? want[2] : want[want.size() - 3]);
                EXPECT_EQ(SearchCounters().RecordReads, 0);  // served from the matches read ahead
            }
            EXPECT_EQ(r.Forward(), want);
            std::vector<int32_t> back = r.Backward();
            std::reverse(back.begin(), back.end());
            EXPECT_EQ(back, want);
            // Turning round amid the matches read ahead.
            r.c.InternalFirst();
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(r.c.GetRecordBuffer(grmNext), grrOK);
            ASSERT_EQ(r.c.GetRecordBuffer(grmPrior), grrOK);
            EXPECT_EQ(r.Nr(), want[1]);
            ASSERT_EQ(r.c.GetRecordBuffer(grmNext), grrOK);
            EXPECT_EQ(r.Nr(), want[2]);
        }
    }
}

// A filter that fails on one record (a division by zero): the matches
// before it are served, and the step that reaches it reports the failure,
// in either direction, as a step that reads no matches ahead would; the
// matches read ahead are not a cause to report it early.
TEST_F(TableSearchTest, AFilterThatFailsAmidTheMatchesReadAheadFailsAtTheStepThatReachesIt)
{
    CreateArtikel(Rows(400));
    const std::vector<int32_t> n3 = Expected("IX_NR", [](const Row& r) { return r.Name == "N3"; });
    for (const bool multiUser : {false, true}) {
        if (multiUser) {
            session.reset();
            session = ConnectMultiUser("Zweiter");
        }
        // Along the whole index, along a range of it, in physical order.
        for (const auto& [index, filter] : {std::pair {"IX_NR", "Name = 'N3' AND 10 / (Nr - 150) > -100"},
                                            std::pair {"IX_NR", "Nr > 1 AND Name = 'N3' AND 10 / (Nr - 150) > -100"},
                                            std::pair {"", "Name = 'N3' AND 10 / (Nr - 150) > -100"}})
            for (const bool forward : {true, false}) {
                SCOPED_TRACE(std::string(index) + ": " + filter + (forward ? ", forward" : ", backward") +
                             (multiUser ? ", multi-user" : ""));
                Cursor r(*session, "Artikel");
                r.Open(index);
                r.c.ActivateFilters(filter, false, false);
                std::vector<int32_t> want;
                for (int32_t nr : n3)
                    if (forward ? nr < 150 : nr > 150)
                        want.push_back(nr);
                if (!forward)
                    std::reverse(want.begin(), want.end());
                std::vector<int32_t> seen;
                bool failed = false;
                if (forward)
                    r.c.InternalFirst();
                else
                    r.c.InternalLast();
                try {
                    while (seen.size() < 100 && r.c.GetRecordBuffer(forward ? grmNext : grmPrior) == grrOK)
                        seen.push_back(r.Nr());
                } catch (const std::exception&) {
                    failed = true;
                }
                EXPECT_TRUE(failed);
                EXPECT_EQ(seen, want);
            }
    }
}

// Matches read ahead inside a transaction: a record another cursor of the
// session changes shows at the next step, and after the rollback the
// steps show the records as they are again, never a match read ahead from
// the changes rolled back; also a change of the record the cursor stands
// on through the cursor itself, and a step back after steps forward.
TEST_F(TableSearchTest, MatchesReadAheadInATransactionDoNotOutliveItsRollback)
{
    CreateArtikel(Rows(400));
    const std::vector<int32_t> m = Expected("IX_NR", [](const Row& r) { return r.Name == "N3"; });
    ASSERT_GT(m.size(), 12u);
    for (const bool multiUser : {false, true}) {
        SCOPED_TRACE(multiUser ? "multi-user" : "single user");
        if (multiUser) {
            session.reset();
            session = ConnectMultiUser("Zweiter");
        }
        Cursor r(*session, "Artikel");
        r.Open("IX_NR");
        r.c.ActivateFilters("Name = 'N3'", false, false);
        Cursor w(*session, "Artikel");
        w.Open("IX_NR");
        auto set = [&](Cursor& c, int32_t nr, const char* name) {
            c.c.ActivateFilters("Nr = " + std::to_string(nr), false, false);
            c.c.InternalFirst();
            ASSERT_EQ(c.c.GetRecordBuffer(grmNext), grrOK);
            EXPECT_EQ(c.Edit([&] { c.SetText(2, name); }), 0);
        };
        std::vector<int32_t> seen;
        auto step = [&](TDIZGetRecordMode mode = grmNext) {
            EXPECT_EQ(r.c.GetRecordBuffer(mode), grrOK);
            seen.push_back(r.Nr());
        };
        session->StartTransaction();
        const int32_t added = m[2] + 1;
        set(w, added, "N3");
        r.c.InternalFirst();
        step();  // m[0], the matches after it read ahead with the added one
        step();
        set(w, m[3], "N9");  // ahead of the cursor: gone at once
        step();
        step();
        step();
        EXPECT_EQ(seen, (std::vector<int32_t> {m[0], m[1], m[2], added, m[4]}));
        session->Rollback();
        // The transaction's changes are gone: back to the view as it was.
        r.c.InternalFirst();
        seen.clear();
        for (int i = 0; i < 5; ++i)
            step();
        EXPECT_EQ(seen, (std::vector<int32_t> {m[0], m[1], m[2], m[3], m[4]}));
        // The cursor's own change of its record: that record leaves the
        // view, the next step goes on after it, a step back skips it.
        EXPECT_EQ(r.Edit([&] { r.SetText(2, "N8"); }), 0);
        seen.clear();
        step();
        step(grmPrior);
        step(grmPrior);
        EXPECT_EQ(seen, (std::vector<int32_t> {m[5], m[3], m[2]}));
        // m[4] as it was, for the next round.
        r.c.ActivateFilters("Nr = " + std::to_string(m[4]), false, false);
        r.c.InternalFirst();
        ASSERT_EQ(r.c.GetRecordBuffer(grmNext), grrOK);
        EXPECT_EQ(r.Edit([&] { r.SetText(2, "N3"); }), 0);
        EXPECT_EQ(r.Forward().size(), 1u);
    }
}

// A filter that reads the clock or a row counter is not tested ahead of
// the steps (nor one that reads a table: a subquery, LASTAUTOINC): each
// step reads its own match.
TEST_F(TableSearchTest, AFilterThatReadsBeyondTheRecordIsNotTestedAhead)
{
    CreateArtikel(Rows(60));
    Cursor r(*session, "Artikel");
    r.Open("IX_NR");
    struct TCase {
        const char* Filter;
        bool Ahead;
    };
    for (const TCase& t :
         {TCase {"Name = 'N3'", true}, TCase {"Name = 'N3' AND UPPER(Name) <> 'X'", true},
          TCase {"Name = 'N3' AND CURRENT_DATE > 0", false}, TCase {"Name = 'N3' AND ROWNUM > 0", false}}) {
        SCOPED_TRACE(t.Filter);
        r.c.ActivateFilters(t.Filter, false, false);
        EXPECT_EQ(r.c.FFilterExpression->DependsOnRecordAlone(), t.Ahead);
        r.c.InternalFirst();
        ASSERT_EQ(r.c.GetRecordBuffer(grmNext), grrOK);
        SearchCounters() = {};
        ASSERT_EQ(r.c.GetRecordBuffer(grmNext), grrOK);
        EXPECT_EQ(r.Nr(), 10);
        EXPECT_EQ(SearchCounters().RecordReads == 0, t.Ahead) << SearchCounters().RecordReads << " records read";
    }
}

}  // namespace
