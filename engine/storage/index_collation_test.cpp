// The collation a table's indexes were built under travels with the table:
// a table whose text-keyed indexes follow another collation than the one in
// use is refused at open until its indexes are rebuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/disk_table.h"
#include "engine/storage/file_format.h"
#include "engine/storage/internal_files.h"
#include "engine/storage/key_path.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

using namespace engine;
using namespace storage_test;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

namespace {

// Switches the runtime's collation for a scope.
struct CollationScope {
    explicit CollationScope(const std::string& locale) { EXPECT_TRUE(rtl::SetCollationLocale(locale)) << locale; }
    ~CollationScope() { rtl::SetCollationLocale(""); }
};

struct Cursor : cursor_test::RecordCursor {
    Cursor(TDIZLocalSession& s, const std::string& table) : RecordCursor(s, table), session(s) {}

    int Insert(int32_t nr, const std::string& name)
    {
        return RecordCursor::Insert([&] {
            SetInt(0, nr);
            SetText(1, name);
        });
    }
    std::string Name() { return Text(1); }
    int32_t Nr()
    {
        int32_t v = 0;
        return ReadFieldFromRecordBuffer(0, c.FieldDefs(), &v, buffer) ? v : -1;
    }
    // Field 1 of every record in the cursor's order.
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        c.InternalFirst();
        while (c.GetRecordBuffer(grmNext) == grrOK && out.size() < 1000)
            out.push_back(Name());
        return out;
    }
    std::vector<int32_t> Numbers()
    {
        std::vector<int32_t> out;
        c.InternalFirst();
        while (c.GetRecordBuffer(grmNext) == grrOK && out.size() < 1000)
            out.push_back(Nr());
        return out;
    }
    // Positions on the record the index holds under that name (FindKey
    // with an equal condition); false when none is found.
    bool FindName(const std::string& name)
    {
        uint8_t* key = c.AllocateRecordBuffer();
        c.InternalInitKeyBuffer(key);
        SetText(1, name, key);
        c.FKeyBuffer = key;
        c.FKeyFieldCount = 1;
        const bool found = c.FindKey(TDIZSearchCondition::scEqual) && c.GetRecordBuffer(grmCurrent) == grrOK;
        c.FKeyBuffer = nullptr;
        EngineMemoryManager->FreeAndNillMem(key);
        return found;
    }
    // The names of the records of the range [low, high] of the index.
    std::vector<std::string> NamesBetween(const std::string& low, const std::string& high)
    {
        uint8_t* start = c.AllocateRecordBuffer();
        uint8_t* end = c.AllocateRecordBuffer();
        c.InternalInitKeyBuffer(start);
        c.InternalInitKeyBuffer(end);
        SetText(1, low, start);
        SetText(1, high, end);
        c.ApplyRange(start, end, 1, 1, false, false);
        std::vector<std::string> out = Names();
        c.ResetRange();
        c.FreeRecordBuffer(start);
        c.FreeRecordBuffer(end);
        return out;
    }
    // Every persistent index of the open table passes the tree check in the
    // collation in use.
    void CheckIndexes()
    {
        TDIZBaseIndexManager* im = c.TableData()->IndexManager();
        for (int32_t i = 0; i < im->IndexDefs().Count(); ++i) {
            const TDIZIndexDef* def = im->IndexDefs().GetIndexDef(i);
            TDIZBTreeRecordIndex* index = im->OpenIndex(def->ObjectID());
            index->Tree().CheckIntegrity(session.FSessionID, index->RootPageNo());
        }
    }

    TDIZLocalSession& session;
};

class IndexCollationTest : public ::testing::Test {
protected:
    void SetUp() override { CreateDatabaseDataList(); }
    void TearDown() override
    {
        sessions.clear();
        FreeDatabaseDataList();
        rtl::SetCollationLocale("");
    }
    TDIZLocalSession& Connect(bool multiUser = false)
    {
        sessions.push_back(std::make_unique<TDIZLocalSession>());
        TDIZLocalSession& s = *sessions.back();
        cursor_test::ConfigureSession(s, path, &waits, 1024, multiUser);
        if (!created) {
            s.CreateDatabase();
            created = true;
        }
        s.SetConnected(true);
        return s;
    }
    void Disconnect() { sessions.clear(); }
    // Kunden: Nr (integer), Name; the index columns are given as
    // {field, "CASE" / "NO_CASE"}.
    // cut: the bytes a key keeps of the text (0: all of it).
    struct Index {
        std::string name, field, cs;
        bool unique;
        int32_t cut = 0;
    };
    void CreateKunden(TDIZLocalSession& s, const std::vector<Index>& indexes, const std::string& table = "Kunden")
    {
        TDIZFieldDefs fields;
        records_test::DefineFields(fields, {{"Nr", aftInteger}, {"Name", aftString, 30}});
        TDIZIndexDefs defs;
        for (const Index& i : indexes) {
            TDIZIndexDef* def = cursor_test::AddIndexDef(defs, i.name, i.field, "ASC", i.cs);
            def->SetUnique(i.unique);
            def->GetColumn(0).MaxIndexedSize = i.cut;
        }
        cursor_test::CreateTable(s, table, fields, defs);
    }

    ScratchDir dir;
    std::string path = dir.File("firma.db");
    CountingWaits waits;
    bool created = false;
    std::vector<std::unique_ptr<TDIZLocalSession>> sessions;
};

// Names whose order differs between Swedish (Ä and Ö after Z) and German.
const std::vector<std::string> kNames = {"Zander", "Öhler", "Bauer", "Ärzte", "Ahorn"};
const std::vector<std::string> kSwedishOrder = {"Ahorn", "Bauer", "Zander", "Ärzte", "Öhler"};
const std::vector<std::string> kGermanOrder = {"Ahorn", "Ärzte", "Bauer", "Öhler", "Zander"};

TEST_F(IndexCollationTest, ATableIndexedUnderAnotherCollationIsRefusedUntilItsIndexesAreRebuilt)
{
    std::string swedish;
    {
        CollationScope sv("sv");
        swedish = IndexCollationIdentity();
        TDIZLocalSession& s = Connect();
        CreateKunden(s, {{"IX_NAME", "Name", "CASE", true}, {"IX_NR", "Nr", "CASE", false}});
        Cursor k(s, "Kunden");
        k.Open("IX_NAME");
        for (size_t i = 0; i < kNames.size(); ++i)
            ASSERT_EQ(k.Insert(int32_t(i + 1), kNames[i]), 0) << kNames[i];
        EXPECT_EQ(k.Names(), kSwedishOrder);
        EXPECT_EQ(k.c.DiskTableData()->IndexCollation(), swedish);
    }
    Disconnect();
    const std::string german = IndexCollationIdentity();
    ASSERT_NE(german, swedish);

    TDIZLocalSession& s = Connect();
    {
        Cursor k(s, "Kunden");
        for (const std::string index : {"IX_NAME", "IX_NR", ""}) {
            try {
                k.Open(index);
                FAIL() << "opened through '" << index << "'";
            } catch (const EDIZException& e) {
                EXPECT_EQ(e.NativeError, 20302);
                const std::string text = e.what();
                EXPECT_NE(text.find("'Kunden'"), std::string::npos) << text;
                EXPECT_NE(text.find(swedish), std::string::npos) << text;
                EXPECT_NE(text.find(german), std::string::npos) << text;
                EXPECT_NE(text.find("rebuilt"), std::string::npos) << text;
            }
            EXPECT_FALSE(k.c.FIsOpen);
        }
        // The refused opens left nothing registered: the rebuild can have
        // the table to itself.
        k.c.RebuildIndexes();
        EXPECT_FALSE(k.c.FIsOpen);
        k.Open("IX_NAME");
        EXPECT_EQ(k.Names(), kGermanOrder);
        k.CheckIndexes();
        // Lookups through the rebuilt index find every stored key: a key
        // search, and the unique check of a post.
        uint8_t* key = k.c.AllocateRecordBuffer();
        for (size_t i = 0; i < kNames.size(); ++i) {
            k.c.InternalInitKeyBuffer(key);
            std::vector<char> b(size_t(k.c.FieldDefs().GetFieldDef(1)->MemoryDataSize()), 0);
            std::memcpy(b.data(), kNames[i].data(), kNames[i].size());
            WriteFieldToRecordBuffer(1, k.c.FieldDefs(), b.data(), key);
            k.c.FKeyBuffer = key;
            k.c.FKeyFieldCount = 1;
            ASSERT_TRUE(k.c.FindKey(TDIZSearchCondition::scEqual)) << kNames[i];
            ASSERT_EQ(k.c.GetRecordBuffer(grmCurrent), grrOK);
            EXPECT_EQ(k.Nr(), int32_t(i + 1)) << kNames[i];
        }
        k.c.FKeyBuffer = nullptr;
        EngineMemoryManager->FreeAndNillMem(key);
        for (const std::string& name : kNames)
            EXPECT_EQ(k.Insert(99, name), -8) << name;
        EXPECT_EQ(k.Insert(6, "Ohler"), 0);
        EXPECT_EQ(k.Names(), (std::vector<std::string> {"Ahorn", "Ärzte", "Bauer", "Ohler", "Öhler", "Zander"}));
        Cursor byNr(s, "Kunden");
        byNr.Open("IX_NR");
        EXPECT_EQ(byNr.Numbers(), (std::vector<int32_t> {1, 2, 3, 4, 5, 6}));
    }
    Disconnect();

    // The identity went into the file with the rebuilt indexes.
    {
        TDIZLocalSession& again = Connect();
        Cursor k(again, "Kunden");
        k.Open("IX_NAME");
        EXPECT_EQ(k.c.DiskTableData()->IndexCollation(), german);
        EXPECT_EQ(k.Names().size(), 6u);
    }
    Disconnect();
    CollationScope sv("sv");
    TDIZLocalSession& back = Connect();
    Cursor k(back, "Kunden");
    EXPECT_EQ(ExpectDIZ([&] { k.Open(); }), 20302);
}

TEST_F(IndexCollationTest, TablesWithoutTextKeysOpenUnderAnyCollation)
{
    {
        CollationScope sv("sv");
        TDIZLocalSession& s = Connect();
        CreateKunden(s, {{"IX_NR", "Nr", "CASE", true}});
        CreateKunden(s, {}, "Notizen");
        for (const char* table : {"Kunden", "Notizen"}) {
            Cursor k(s, table);
            k.Open();
            for (size_t i = 0; i < kNames.size(); ++i)
                ASSERT_EQ(k.Insert(int32_t(10 - i), kNames[i]), 0);
        }
    }
    Disconnect();
    TDIZLocalSession& s = Connect();
    Cursor k(s, "Kunden");
    k.Open("IX_NR");
    EXPECT_EQ(k.Numbers(), (std::vector<int32_t> {6, 7, 8, 9, 10}));
    Cursor n(s, "Notizen");
    n.Open();
    EXPECT_EQ(n.Names(), kNames);
    // From now on the table follows the collation in use: a text index
    // added here is recorded with it.
    EXPECT_EQ(k.c.DiskTableData()->IndexCollation(), IndexCollationIdentity());
}

// A text index added to a table that had none is built under the collation
// in use, whatever the table was created under.
TEST_F(IndexCollationTest, ATextIndexAddedLaterRecordsTheCollationItWasBuiltUnder)
{
    {
        CollationScope sv("sv");
        TDIZLocalSession& s = Connect();
        CreateKunden(s, {{"IX_NR", "Nr", "CASE", false}});
        Cursor k(s, "Kunden");
        k.Open();
        for (size_t i = 0; i < kNames.size(); ++i)
            ASSERT_EQ(k.Insert(int32_t(i + 1), kNames[i]), 0);
    }
    Disconnect();
    {
        TDIZLocalSession& s = Connect();
        Cursor k(s, "Kunden");
        k.Open();
        TDIZIndexDef ix;
        ix.SetName("IX_NAME");
        rtl::TStringList names, asc, cs;
        names.Add("Name");
        asc.Add("ASC");
        cs.Add("CASE");
        ix.AssignByNames(names, asc, cs);
        k.c.AddIndex(ix);
    }
    Disconnect();
    {
        TDIZLocalSession& s = Connect();
        Cursor k(s, "Kunden");
        k.Open("IX_NAME");
        EXPECT_EQ(k.Names(), kGermanOrder);
    }
    Disconnect();
    CollationScope sv("sv");
    TDIZLocalSession& s = Connect();
    Cursor k(s, "Kunden");
    EXPECT_EQ(ExpectDIZ([&] { k.Open(); }), 20302);
}

// Files written before the collation record existed carry none: their
// indexes are taken to follow the collation in use, which is recorded with
// the table's next metadata change.
TEST_F(IndexCollationTest, TablesWithoutACollationRecordFollowTheCurrentCollationUntilTheirNextChange)
{
    std::string swedish;
    {
        CollationScope sv("sv");
        swedish = IndexCollationIdentity();
        TDIZLocalSession& s = Connect();
        CreateKunden(s, {{"IX_NAME", "Name", "CASE", false}});
        Cursor k(s, "Kunden");
        k.Open();
        ASSERT_EQ(k.Insert(1, "Ahorn"), 0);
    }
    // Strip the record from the stored metadata, as an older program wrote it.
    {
        TDIZLocalSession& s = Connect();
        auto* db = static_cast<TDIZDiskDatabaseData*>(s.DatabaseData());
        int32_t id = -1, metadataPage = -1, mostUpdatedPage = -1, locksPage = -1;
        db->FindTableInList("Kunden", id, metadataPage, mostUpdatedPage, locksPage);
        TDIZInternalDBTransactedAccessFile file(db->DiskPageManager(), ptTableMetaData);
        file.OpenFile(metadataPage);
        int32_t size = 0, decompressed = 0;
        TDIZCompressionAlgorithm algorithm;
        bool changed = false;
        file.GetFileSize(-2, size, decompressed, algorithm, changed, true);
        std::vector<uint8_t> content(static_cast<size_t>(decompressed));
        file.ReadFile(-2, content.data(), decompressed, true);
        std::string tail = "ICOL";
        tail += char(swedish.size());
        tail += '\0';
        tail += swedish;
        ASSERT_GE(content.size(), tail.size());
        ASSERT_EQ(std::string(content.end() - std::ptrdiff_t(tail.size()), content.end()), tail);
        content.resize(content.size() - tail.size());
        file.WriteFile(-2, content.data(), int32_t(content.size()), TDIZCompressionAlgorithm::acaZLIB, 1);
        db->DiskPageManager()->ApplyChanges(-2);
    }
    Disconnect();
    for (int round = 0; round < 2; ++round) {
        // Opens under German and again under Swedish: nothing was recorded.
        CollationScope scope(round == 0 ? "de" : "sv");
        TDIZLocalSession& s = Connect();
        Cursor k(s, "Kunden");
        k.Open("IX_NAME");
        EXPECT_EQ(k.c.DiskTableData()->IndexCollation(), IndexCollationIdentity());
        EXPECT_EQ(k.Names(), (std::vector<std::string> {"Ahorn"}));
        k.c.CloseTable();
        Disconnect();
    }
    // A metadata change (a field renamed) records the collation in use.
    {
        TDIZLocalSession& s = Connect();
        Cursor k(s, "Kunden");
        k.Open();
        k.c.RenameField("Name", "Firma");
    }
    Disconnect();
    CollationScope sv("sv");
    TDIZLocalSession& s = Connect();
    Cursor k(s, "Kunden");
    EXPECT_EQ(ExpectDIZ([&] { k.Open(); }), 20302);
}

// Under Turkish, "DIN" and "din" are two keys even without case (dotless
// and dotted i); under German they are one.  A unique index holding both
// cannot be rebuilt under German: the rebuild fails and changes nothing.
TEST_F(IndexCollationTest, ARebuildThatWouldBreakAUniqueIndexChangesNothing)
{
    {
        CollationScope tr("tr");
        TDIZLocalSession& s = Connect();
        CreateKunden(s, {{"IX_NAME", "Name", "NO_CASE", true}});
        Cursor k(s, "Kunden");
        k.Open();
        ASSERT_EQ(k.Insert(1, "DIN"), 0);
        ASSERT_EQ(k.Insert(2, "din"), 0);
    }
    Disconnect();
    {
        TDIZLocalSession& s = Connect();
        Cursor k(s, "Kunden");
        EXPECT_EQ(ExpectDIZ([&] { k.c.RebuildIndexes(); }), 30320);
        EXPECT_EQ(ExpectDIZ([&] { k.Open(); }), 20302);
        // Inside a transaction the rebuild is refused before it starts.
        s.StartTransaction();
        EXPECT_EQ(ExpectDIZ([&] { k.c.RebuildIndexes(); }), 20305);
        s.Rollback();
        Cursor missing(s, "Lieferanten");
        EXPECT_EQ(ExpectDIZ([&] { missing.c.RebuildIndexes(); }), 20306);
    }
    Disconnect();
    CollationScope tr("tr");
    TDIZLocalSession& s = Connect();
    Cursor k(s, "Kunden");
    k.Open("IX_NAME");
    EXPECT_EQ(k.Names(), (std::vector<std::string> {"DIN", "din"}));  // dotless i first
    k.CheckIndexes();
}

// Deleting and renaming do not use the index order: they work on a table
// that cannot be opened under the collation in use, and a repair open
// rebuilds its indexes; emptying is refused.
TEST_F(IndexCollationTest, ARefusedTableCanStillBeDeletedRenamedOrRepaired)
{
    {
        CollationScope sv("sv");
        TDIZLocalSession& s = Connect();
        for (const char* table : {"Kunden", "Lieferanten", "Artikel", "Notizen"}) {
            CreateKunden(s, {{"IX_NAME", "Name", "CASE", false}}, table);
            Cursor k(s, table);
            k.Open();
            ASSERT_EQ(k.Insert(1, "Ärzte"), 0);
        }
    }
    Disconnect();
    TDIZLocalSession& s = Connect();
    Cursor kunden(s, "Kunden"), lieferanten(s, "Lieferanten"), artikel(s, "Artikel");
    EXPECT_EQ(ExpectDIZ([&] { artikel.c.EmptyTable(); }), 20302);
    lieferanten.c.DeleteTable();
    kunden.c.RenameTable("Kundschaft");
    EXPECT_FALSE(s.TableExists("Lieferanten"));
    EXPECT_FALSE(s.TableExists("Kunden"));
    Cursor renamed(s, "Kundschaft");
    EXPECT_EQ(ExpectDIZ([&] { renamed.Open(); }), 20302);
    renamed.c.RebuildIndexes();
    renamed.Open("IX_NAME");
    EXPECT_EQ(renamed.Names(), (std::vector<std::string> {"Ärzte"}));
    EXPECT_EQ(ExpectDIZ([&] { artikel.Open(); }), 20302);  // the refused emptying kept it as it was
    {
        Cursor repair(s, "Notizen");
        repair.c.FIsRepairing = true;
        repair.Open();
        EXPECT_EQ(repair.c.DiskTableData()->IndexCollation(), IndexCollationIdentity());
    }
    Cursor notizen(s, "Notizen");
    notizen.Open("IX_NAME");
    EXPECT_EQ(notizen.Names(), (std::vector<std::string> {"Ärzte"}));
    notizen.CheckIndexes();
}

TEST_F(IndexCollationTest, TheRebuildNeedsTheTableToItself)
{
    CollationScope sv("sv");
    TDIZLocalSession& s = Connect();
    CreateKunden(s, {{"IX_NAME", "Name", "CASE", false}});
    Cursor user(s, "Kunden");
    user.Open();
    Cursor other(s, "Kunden");
    EXPECT_EQ(ExpectDIZ([&] { other.c.RebuildIndexes(); }), 20242);
    EXPECT_EQ(user.Insert(1, "Ahorn"), 0);
}

TEST(IndexCollationRecord, RoundTripAbsenceAndDamage)
{
    auto streamOf = [](const std::string& bytes) {
        auto m = std::make_unique<rtl::TMemoryStream>();
        m->Write(bytes.data(), int64_t(bytes.size()));
        m->Seek(0, rtl::soBeginning);
        return m;
    };
    rtl::TMemoryStream out;
    out.Write("xy", 2);
    WriteIndexCollationRecord(out, "de/153.120");
    WriteIndexCollationRecord(out, "");  // nothing
    ASSERT_EQ(out.GetSize(), 2 + 6 + 10);
    const std::string written(reinterpret_cast<const char*>(out.Memory()), size_t(out.GetSize()));
    EXPECT_EQ(written.substr(2, 6), std::string("ICOL\x0a\x00", 6));
    auto in = streamOf(written);
    in->Seek(2, rtl::soBeginning);
    EXPECT_EQ(ReadIndexCollationRecord(*in), "de/153.120");

    struct Case {
        std::string bytes;
        std::string identity;
        int code;
    };
    const Case cases[] = {
        {"", "", 0},  // older table: nothing after the stores' parts
        {std::string("ICOL\x01", 5), "", 0},  // too short to be a record
        {std::string("XXXX\x02\x00"
                     "de",
                     8),
         "", 0},  // untagged bytes
        {std::string("ICOL\x05\x00"
                     "de",
                     8),
         "", 20303},
        {std::string("ICOL\x00\x00", 6), "", 20303},
    };
    for (const Case& c : cases) {
        auto s = streamOf(c.bytes);
        if (c.code)
            EXPECT_EQ(ExpectDIZ([&] { ReadIndexCollationRecord(*s); }), c.code);
        else
            EXPECT_EQ(ReadIndexCollationRecord(*s), c.identity);
    }
}

// Keys keep 8 bytes of the names; the names hold contractions and
// combining marks of several collations (Slovak and Hungarian letters of
// two characters, Danish "aa", Spanish "ch" and "ll" of the traditional
// order, a Swedish "a" with a combining ring, a Cyrillic "и" with a
// combining breve under German) that straddle the cut at every offset, so
// the order of many keys rests on what follows it.  The index shows them
// in the collation's order, finds each one, bounds ranges as the collation
// does and passes its check, after inserts and again after deletes.
TEST_F(IndexCollationTest, CutKeysKeepTheCollationsOrderWhereAContractionStraddlesTheCut)
{
    struct Case {
        const char* locale;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"sk", {"c", "h", "ch", "C", "H", "d", "i", "b"}},
        {"da", {"a", "aa", "A", "b", "z", "\xC3\xA6", "\xC3\xB8", "\xC3\xA5"}},
        {"sv", {"a", "a", "\xCC\x8A", "\xCC\x88", "\xCC\xA3", "o", "b", "z", "\xC3\xA5"}},
        {"es@collation=traditional", {"c", "h", "l", "ll", "d", "m", "n", "\xCC\x83"}},
        {"hu", {"c", "s", "cs", "d", "z", "zs", "g", "y"}},
        {"de", {"l", "\xC2\xB7", "a", "\xCC\x88", "\xD0\xB8", "\xCC\x86", "b", "z"}},
    };
    std::mt19937 rng(20);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.locale);
        CollationScope scope(test.locale);
        // "k" x 3..9, then 1..5 pieces: at most 9 + 5 x 2 bytes.
        std::vector<std::string> names;
        for (int i = 0; i < 400; ++i) {
            std::string name(size_t(3 + rng() % 7), 'k');
            for (size_t n = 1 + rng() % 5; n > 0; --n)
                name += test.pieces[rng() % test.pieces.size()];
            names.push_back(name);
        }
        auto before = [](const std::string& a, const std::string& b) { return rtl::AnsiCompareStr(a, b) < 0; };
        // What the index must show of a list of names: their order by the
        // collation (equal names in any order) and, for each name, one of
        // its equals.
        auto checkIndex = [&](Cursor& k, std::vector<std::string> expected) {
            std::vector<std::string> shown = k.Names();
            EXPECT_EQ(shown.size(), expected.size());
            const auto wrong = std::adjacent_find(shown.begin(), shown.end(),
                                                  [&](const auto& a, const auto& b) { return before(b, a); });
            EXPECT_EQ(wrong, shown.end()) << *wrong << " before " << *std::next(wrong);
            std::vector<std::string> sortedShown = shown;
            std::sort(sortedShown.begin(), sortedShown.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(sortedShown, expected);
            k.CheckIndexes();
            std::stable_sort(expected.begin(), expected.end(), before);
            for (const std::string& name : expected) {
                if (!k.FindName(name))
                    ADD_FAILURE() << name << " not found";
                else
                    EXPECT_TRUE(rtl::AnsiSameStr(k.Name(), name)) << name << " found " << k.Name();
            }
            for (int r = 0; r < 25; ++r) {
                std::string low = expected[rng() % expected.size()], high = expected[rng() % expected.size()];
                if (before(high, low))
                    std::swap(low, high);
                const auto from = std::lower_bound(expected.begin(), expected.end(), low, before);
                const auto to = std::upper_bound(expected.begin(), expected.end(), high, before);
                std::vector<std::string> range = k.NamesBetween(low, high);
                EXPECT_EQ(range.size(), size_t(to - from)) << "[" << low << ", " << high << "]";
                for (const std::string& name : range)
                    EXPECT_TRUE(!before(name, low) && !before(high, name))
                        << name << " in [" << low << ", " << high << "]";
            }
        };
        const std::string table = std::string("Kunden_") + char('a' + (&test - cases));
        TDIZLocalSession& s = sessions.empty() ? Connect() : *sessions.back();
        CreateKunden(s, {{"IX_NAME", "Name", "CASE", false, 8}}, table);
        Cursor k(s, table);
        k.Open("IX_NAME");
        s.StartTransaction();
        for (size_t i = 0; i < names.size(); ++i)
            ASSERT_EQ(k.Insert(int32_t(i), names[i]), 0) << names[i];
        s.Commit(false);
        checkIndex(k, names);
        // Every third record goes, walking the index.
        std::vector<std::string> kept;
        s.StartTransaction();
        k.c.InternalFirst();
        while (k.c.GetRecordBuffer(grmNext) == grrOK) {
            if (k.Nr() % 3 == 0) {
                k.c.InternalDelete();
                ASSERT_EQ(k.c.FErrorCode, 0);
                k.c.GetRecordBuffer(grmPrior);
            }
        }
        s.Commit(false);
        for (size_t i = 0; i < names.size(); ++i)
            if (i % 3 != 0)
                kept.push_back(names[i]);
        checkIndex(k, kept);
    }
}

// A file written while a cut key's last letters were taken as ending
// there: 400 Slovak names of the kind above ("k" x 3..9, then pieces of
// c, h, ch, C, H, d, i, b), keys cut at 8 bytes, inserted in that order.
// The key bytes are what they are today, so the table opens and reads; its
// index is out of order where a "c" met the cut, which its check finds,
// and the rebuild of a repair sets it right.
TEST_F(IndexCollationTest, AnIndexPutOutOfOrderAtTheCutOpensFailsItsCheckAndIsRebuiltRight)
{
    CollationScope sk("sk");
    const std::vector<uint8_t> file =
        ReadGzip(std::string(OSTRAFIN_TEST_DATA) + "/collation/slovak-cut-index-out-of-order.db.gz");
    ASSERT_FALSE(file.empty());
    WriteAll(path, file);
    created = true;
    TDIZLocalSession& s = Connect();
    std::vector<std::string> names;
    {
        Cursor k(s, "Kunden");
        k.Open();
        names = k.Names();  // in physical order
        ASSERT_EQ(names.size(), 400u);
        k.c.CloseTable();
        k.Open("IX_NAME");
        EXPECT_EQ(ExpectDIZ([&] { k.CheckIndexes(); }), 20028);
    }
    {
        Cursor repair(s, "Kunden");
        repair.c.FIsRepairing = true;
        repair.Open();
    }
    Cursor k(s, "Kunden");
    k.Open("IX_NAME");
    k.CheckIndexes();
    const std::vector<std::string> shown = k.Names();
    ASSERT_EQ(shown.size(), names.size());
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LE(rtl::AnsiCompareStr(shown[i - 1], shown[i]), 0) << shown[i - 1] << " / " << shown[i];
    for (const std::string& name : names)
        EXPECT_TRUE(k.FindName(name)) << name;
}

}  // namespace
