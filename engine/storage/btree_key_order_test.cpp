// Leaf order of a record index whose text keys are cut in the short key:
// inserts beside separators the short keys cannot decide (a cut text
// equal to them in its kept part) and after deletes that left a separator
// below its child's first key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/btree_record_index.h"
#include "engine/storage/file_format.h"
#include "engine/storage/records_test_support.h"
#include "platform/rtl/strings.h"

using namespace engine;
using enum TDIZAdvancedFieldType;
using records_test::CodeOf;
using records_test::DefineFields;
using records_test::MemoryPages;

namespace {

constexpr int32_t S = 0;

struct Row {
    std::optional<std::string> Ort, Name;
    int32_t Id = 0;
};

// A table (Ort VARCHAR(14), Name VARCHAR(30), Id INTEGER) with the index
// (Ort DESC NOCASE, Name, Id); Name is cut to nameBytes bytes in the short
// key, Ort is not.  512-byte pages: nine entries of 50 bytes a leaf.
class Table {
public:
    explicit Table(int32_t nameBytes)
    {
        DefineFields(FM.FieldDefs(), {{"Ort", aftString, 14}, {"Name", aftString, 30}, {"Id", aftInteger}});
        RM = std::make_unique<TDIZDiskRecordManager>(&PM, &FM, 5);
        RM->Init(FM.MemoryRecordBufferSize(), FM.DiskRecordBufferSize(), 2);
        RM->CreateRecordPageIndex(S);
        TDIZIndexDef def;
        def.SetObjectID(9);
        def.SetColumnCount(3);
        def.GetColumn(0) = {"Ort", true, true, 20};
        def.GetColumn(1) = {"Name", false, false, nameBytes};
        def.GetColumn(2) = {"Id", false, false, 20};
        Index = std::make_unique<TDIZBTreeRecordIndex>(TDIZIndexTable {&PM, &FM, RM.get(), RM.get()});
        Index->CreateIndex(S, def, true);
        PM.ApplyChanges(S);
    }
    ~Table()
    {
        Index.reset();
        RM.reset();
    }
    bool Cut() { return Index->KeyRef().HasCutParts(); }

    // Record first, then the index, as the table does it.  Answers the
    // row's number.
    int32_t Insert(const Row& row)
    {
        auto r = Rec(row);
        TDIZPageItemID id;
        if (!RM->AddRecord(S, r.data(), id))
            ADD_FAILURE() << "record not added";
        Index->InsertRecord(S, id, r.data());
        PM.ApplyChanges(S);
        Rows[++FLastNo] = {row, id};
        return FLastNo;
    }
    void Delete(int32_t no)
    {
        auto& [row, id] = Rows.at(no);
        auto r = Rec(row);
        Index->DeleteRecord(S, id, r.data());
        TDIZPageItemID x = id;
        RM->DeleteRecord(S, x);
        PM.ApplyChanges(S);
        Rows.erase(no);
    }
    // The Ids of the leaf entries along the leaf links, forward or back.
    std::vector<int32_t> Leaves(bool forward)
    {
        std::map<TDIZPageItemID, int32_t> byRecord;
        for (const auto& [no, entry] : Rows)
            byRecord[entry.second] = entry.first.Id;
        std::vector<int32_t> out;
        TDIZKeyPath path;
        TDIZBTree& tree = Index->Tree();
        bool at = forward ? tree.GetFirstPosition(S, Index->RootPageNo(), path)
                          : tree.GetLastPosition(S, Index->RootPageNo(), path);
        for (; at && out.size() <= Rows.size();
             at = forward ? tree.GetNextPosition(S, path) : tree.GetPriorPosition(S, path)) {
            uint8_t ref[6];
            tree.ReadEntry(S, path, nullptr, ref);
            auto it = byRecord.find(TDIZPageItemID {GetI32(ref), GetU16(ref + 4)});
            out.push_back(it == byRecord.end() ? -1 : it->second);
        }
        return out;
    }
    // The Ids in the order of the rows' whole values: Ort descending
    // without case (nulls last), Name ascending (nulls first), Id, then the
    // record id; texts the collation finds equal by their bytes (lower-cased
    // for Ort).
    std::vector<int32_t> Model() const
    {
        auto text = [](const std::optional<std::string>& a, const std::optional<std::string>& b, bool noCase) {
            if (!a || !b)
                return a ? 1 : (b ? -1 : 0);
            int c = noCase ? rtl::AnsiCompareText(*a, *b) : rtl::AnsiCompareStr(*a, *b);
            if (c == 0)
                c = noCase ? rtl::CompareStr(rtl::AnsiLowerCase(*a), rtl::AnsiLowerCase(*b)) : rtl::CompareStr(*a, *b);
            return c;
        };
        std::vector<std::pair<Row, TDIZPageItemID>> rows;
        for (const auto& [no, entry] : Rows)
            rows.push_back(entry);
        std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            if (int c = text(a.first.Ort, b.first.Ort, true))
                return c > 0;
            if (int c = text(a.first.Name, b.first.Name, false))
                return c < 0;
            if (a.first.Id != b.first.Id)
                return a.first.Id < b.first.Id;
            return a.second < b.second;
        });
        std::vector<int32_t> ids;
        for (const auto& r : rows)
            ids.push_back(r.first.Id);
        return ids;
    }
    void ExpectOrder(const std::vector<int32_t>& want)
    {
        EXPECT_EQ(Leaves(true), want);
        std::vector<int32_t> back(want.rbegin(), want.rend());
        EXPECT_EQ(Leaves(false), back);
        EXPECT_EQ(CodeOf([&] { Index->Tree().CheckIntegrity(S, Index->RootPageNo()); }), 0);
    }

    MemoryPages PM {512};
    TDIZBaseFieldManager FM;
    std::unique_ptr<TDIZDiskRecordManager> RM;
    std::unique_ptr<TDIZBTreeRecordIndex> Index;
    std::map<int32_t, std::pair<Row, TDIZPageItemID>> Rows;  // by row number

private:
    std::vector<uint8_t> Rec(const Row& row) const
    {
        std::vector<uint8_t> r(size_t(FM.MemoryRecordBufferSize()), 0);
        auto put = [&](int32_t field, const std::optional<std::string>& text) {
            if (!text) {
                SetFieldNull(r.data(), field, true);
                return;
            }
            const int32_t at = FM.FieldDefs().GetFieldDef(field)->MemoryOffset();
            std::memcpy(r.data() + at, text->data(), text->size());
        };
        put(0, row.Ort);
        put(1, row.Name);
        PutI32(r.data() + FM.FieldDefs().GetFieldDef(2)->MemoryOffset(), row.Id);
        return r;
    }
    int32_t FLastNo = 0;
};

using CutKeyOrder = records_test::EngineMemory;

TEST_F(CutKeyOrder, AKeyBesideAStaleCutSeparatorGoesWhereItsFullValueBelongs)
{
    Table t(20);
    ASSERT_TRUE(t.Cut());
    // Ten rows split the root leaf: the right leaf starts with 51, whose
    // key becomes the separator.  Two more go to the left leaf, so that the
    // right one stays when it loses an entry.
    std::map<int32_t, int32_t> noOf;
    for (const Row& r : std::vector<Row> {{"Zürich", "Adler", 1},
                                          {"Zürich", "Weber", 2},
                                          {"köln", "Adler", 3},
                                          {"KÖLN", "Bauer", 4},
                                          {"Köln", "Dürer", 5},
                                          {"KÖLN", "Dürr", 51},
                                          {"köln", "Groß GmbH & Co. KG", 7},
                                          {"Köln", "Müller", 8},
                                          {"Bern", "Adler", 9},
                                          {"Bern", "Zoë", 10},
                                          {"Zürich", "Meyer", 11},
                                          {"köln", "Becker", 12}})
        noOf[r.Id] = t.Insert(r);
    ASSERT_EQ(t.Leaves(true), t.Model());
    // The separator is left below the right leaf's first key.
    t.Delete(noOf[51]);
    // Equal to the separator in its kept 20 bytes (and filling them), below
    // the right leaf's first key, above the separator in full.
    t.Insert({"köln", "Dürr GmbH & Co. KG", 130});
    // Above the separator in the short keys (its Id decides), below 130 in
    // full: it belongs before 130, wherever 130 went.
    t.Insert({"Köln", "Dürr", 159});
    // A whole name equal to the cut one's kept part, and one just above.
    t.Insert({"KÖLN", "Dürr GmbH & Co. K", 140});
    t.Insert({"köln", "Dürr GmbH & Co. KG 2", 141});
    t.ExpectOrder({1, 11, 2, 3, 4, 12, 5, 159, 140, 130, 141, 7, 8, 9, 10});
    EXPECT_EQ(t.Model(), t.Leaves(true));
}

void ExpectSwappedCutNeighboursReported(Table& t)
{
    ASSERT_EQ(t.Leaves(true), t.Model());
    EXPECT_EQ(CodeOf([&] { t.Index->Tree().CheckIntegrity(S, t.Index->RootPageNo()); }), 0);
    // Swap the references of the first two entries: their short keys are
    // the same cut text, so only their records tell the order.
    TDIZBTree& tree = t.Index->Tree();
    TDIZKeyPath a, b;
    ASSERT_TRUE(tree.GetFirstPosition(S, t.Index->RootPageNo(), a));
    b = a;
    ASSERT_TRUE(tree.GetNextPosition(S, b));
    uint8_t refA[6], refB[6];
    tree.ReadEntry(S, a, nullptr, refA);
    tree.ReadEntry(S, b, nullptr, refB);
    tree.WriteReference(S, a, refB);
    tree.WriteReference(S, b, refA);
    t.PM.ApplyChanges(S);
    EXPECT_EQ(CodeOf([&] { tree.CheckIntegrity(S, t.Index->RootPageNo()); }), 20028);
    // The structure alone is sound.
    EXPECT_EQ(CodeOf([&] { tree.CheckIntegrity(S, t.Index->RootPageNo(), false); }), 0);
}

TEST_F(CutKeyOrder, TheIntegrityCheckComparesCutNeighboursByTheirRecords)
{
    // Cut at 8 bytes, and at 29 of 30 (short and full key of one size).
    for (const auto& [cut, names] : std::vector<std::pair<int32_t, std::vector<std::string>>> {
             {8, {"Dürr GmbH", "Dürr GmbH & Co. KG", "Dürr Gmbh"}},
             {29,
              {"Dürr Handelsgesellschaft mbH", "Dürr Handelsgesellschaft mbHA", "Dürr Handelsgesellschaft mbHB"}}}) {
        SCOPED_TRACE(cut);
        Table t(cut);
        for (const std::string& name : names)
            t.Insert({"Köln", name, 1});
        ExpectSwappedCutNeighboursReported(t);
    }
}

TEST_F(CutKeyOrder, CutTextsWhoseLettersExpandAreLeftToTheirRecords)
{
    // Names cut to 8 bytes whose kept parts hold the same base letters only
    // once ß is read as ss: the kept parts must not order them.
    struct Case {
        const char* Name1;
        const char* Name2;
    };
    for (const Case& c : std::vector<Case> {{"Groß GmbH & Co. KG köln", "Gross GmbH & Co. KGss"},
                                            {"Straße Nord", "Strasse Nord 2"},
                                            {"STRASSE Süd 2", "Straße Süd"},
                                            {"Fußweg 12", "Fussweg 1"}}) {
        SCOPED_TRACE(std::string(c.Name1) + " / " + c.Name2);
        Table t(8);
        t.Insert({"Köln", c.Name1, 1});
        t.Insert({"Köln", c.Name2, 2});
        auto& ref = t.Index->KeyRef();
        TDIZKeyBuffer k1 = ref.AllocShortKeyBuffer(), k2 = ref.AllocShortKeyBuffer();
        TDIZKeyPath path;
        ASSERT_TRUE(t.Index->Tree().GetFirstPosition(S, t.Index->RootPageNo(), path));
        t.Index->Tree().ReadEntry(S, path, k1.data(), nullptr);
        ASSERT_TRUE(t.Index->Tree().GetNextPosition(S, path));
        t.Index->Tree().ReadEntry(S, path, k2.data(), nullptr);
        EXPECT_EQ(ref.CompareShortKeys(k1.data(), k2.data(), false, S, nullptr, nullptr), 0);
        t.ExpectOrder(t.Model());
    }
}

// Random rows whose names share long prefixes (cut in the short key), with
// umlauts, ß against ss and case variants, equal Ids, inserted and deleted
// at random: after every insert the leaves hold the rows in the order of
// their whole values.
TEST_F(CutKeyOrder, ARunOfOneCutKeyTakesNewRecordsAtItsEndWithOneRecordReadALevel)
{
    // Many records alike in their kept part (and in their whole value, so
    // that their record ids order them): each new one belongs behind all
    // of them, which one full-key comparison a level of the tree tells.
    // Then records of other whole values in that run (above and below the
    // others) and deletes in the middle of it.
    Table t(8);
    const std::string name = "Musterfirma GmbH";
    for (int i = 0; i < 200; ++i) {
        const int64_t before = t.Index->KeyRef().FullKeyReads();
        t.Insert({"Köln", name, 3});
        TDIZKeyPath path;
        ASSERT_TRUE(t.Index->Tree().GetLastPosition(S, t.Index->RootPageNo(), path));
        ASSERT_LE(t.Index->KeyRef().FullKeyReads() - before, path.Count) << "insert " << i;
    }
    t.Insert({"Köln", name + " Nord", 3});
    t.Insert({"Köln", "Musterfirma AG", 3});
    t.Insert({"Köln", name, 1});
    t.Insert({"Köln", name, 5});
    t.ExpectOrder(t.Model());
    for (int32_t no : {100, 101, 7, 150, 199})
        t.Delete(no);
    t.Insert({"Köln", name, 3});
    t.ExpectOrder(t.Model());
}

TEST_F(CutKeyOrder, RandomInsertsAndDeletesKeepTheFullKeyOrder)
{
    // Whole names and names that reach the cut, many alike in their kept
    // part: undecided short keys beside separators of whole names.
    const std::vector<std::string> stems = {"Dürr",
                                            "Dürr",
                                            "DÜRR",
                                            "Duerr",
                                            "Dürr GmbH",
                                            "Dürr GmbH & Co. KG",
                                            "dürr GmbH & Co. KG",
                                            "Dürr GmbH & Co. KG",
                                            "Straße",
                                            "Strasse",
                                            "STRASSE",
                                            "Groß GmbH & Co. KG",
                                            "Gross GmbH & Co. KG",
                                            "Müller GmbH & Co. KG",
                                            "Äpfel",
                                            "Apfel"};
    const std::vector<std::string> tails = {"",  "",  "",  " ",  "-Nord", " Köln", " köln",
                                            "ä", "a", "ß", "ss", " 1",    " 12"};
    const std::vector<std::string> orte = {"Köln", "KÖLN", "köln", "Koeln", "Zürich"};
    // Cut at 29 of 30 bytes, the short key is as long as the full one.
    for (int32_t nameBytes : {8, 20, 29}) {
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE("name cut at " + std::to_string(nameBytes) + " bytes, seed " + std::to_string(seed));
            Table t(nameBytes);
            ASSERT_TRUE(t.Cut());
            std::mt19937 rng(seed);
            auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
            for (int step = 0; step < 600; ++step) {
                if (!t.Rows.empty() && rng() % 3 == 0) {
                    auto it = t.Rows.begin();
                    std::advance(it, rng() % t.Rows.size());
                    t.Delete(it->first);
                    continue;
                }
                Row r;
                r.Id = int32_t(rng() % 6);
                if (rng() % 12 != 0)
                    r.Ort = pick(orte);
                if (rng() % 12 != 0) {
                    std::string name = (nameBytes > 20 ? "Firma " : "") + pick(stems) + pick(tails);
                    r.Name = name.substr(0, rtl::Utf8PrefixBytes(name, 30));
                }
                t.Insert(r);
                ASSERT_EQ(t.Leaves(true), t.Model()) << "after insert " << step << ": Ort=" << r.Ort.value_or("NULL")
                                                     << " Name=" << r.Name.value_or("NULL") << " Id=" << r.Id;
            }
            t.ExpectOrder(t.Model());
        }
    }
}

}  // namespace
