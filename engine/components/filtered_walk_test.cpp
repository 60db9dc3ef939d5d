// A filtered table walked step by step while others change the records
// ahead of it: in physical order and along a range of an index, forward
// and back, on a plain, an encrypted and a read-only opened database.  The
// changes come from another table component of this process, a second
// database component and another process, and are made halfway through
// the walk; the rest of the walk shows the records as a new walk of the
// table shows them from the same record on.  A range's record count
// follows the other sessions' inserts and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/table_test_support.h"
#include "engine/storage/testhelpers/command_loop.h"
#include "platform/db/fields.h"
#include "platform/rtl/waits.h"

namespace engine::table_testing {
namespace {

using storage_test::HelperProcess;
using Ints = std::vector<int>;

class QuickWaits : public helper_process::QuickWaits {
public:
    uint32_t RandomBelow(uint32_t below) override { return rtl::RealWaits().RandomBelow(below); }
};

enum class FileKind { Plain, Encrypted, ReadOnly };
enum class Writer { OwnTable, SecondDatabase, OtherProcess };

constexpr int kRows = 400;
constexpr const char* kFilter = "Wert > 2";

class FilteredWalkTest : public components_test::EngineTest {
protected:
    void SetUp() override
    {
        RegisterDatasetComponents();
        components_test::EngineTest::SetUp();
    }
    void TearDown() override
    {
        Walker.reset();
        WriterDb.reset();
        components_test::EngineTest::TearDown();
    }

    // A file of kRows records "Pos" (Nr 1.., Grp = Nr / 40, Wert = Nr % 7
    // with a text that spreads them over many pages), opened multi-user by
    // the walking database "Firma" and the writing database "Zweite".
    void MakeFile(FileKind kind)
    {
        FileName = "walk" + std::to_string(++Files) + ".diz";
        std::vector<uint8_t>& pristine = Pristine[int(kind)];
        if (!pristine.empty()) {
            storage_test::WriteAll(dir.File(FileName), pristine);
        } else {
            std::unique_ptr<TDIZDatabase> creator(NewDatabase("Neu", FileName));
            if (kind == FileKind::Encrypted) {
                creator->SetCryptoAlgorithm(TDIZCryptoAlgorithm::craBlowfish);
                creator->SetPassword("geheim");
            }
            creator->CreateDatabase();
            creator->Open();
            auto t = std::make_unique<TDIZTable>(nullptr);
            t->SetDatabaseName("Neu");
            t->SetTableName("Pos");
            t->AdvFieldDefs().Add("Nr", TDIZAdvancedFieldType::aftInteger, 0, false);
            t->AdvFieldDefs().Add("Grp", TDIZAdvancedFieldType::aftInteger, 0, false);
            t->AdvFieldDefs().Add("Wert", TDIZAdvancedFieldType::aftInteger, 0, false);
            t->AdvFieldDefs().Add("Text", TDIZAdvancedFieldType::aftString, 60, false);
            t->AdvIndexDefs().Add("IxGrp", "Grp;Nr", data::TIndexOptions {});
            t->AdvIndexDefs().Add("IxNr", "Nr", data::TIndexOptions {data::ixUnique});
            t->CreateTable();
            t->Open();
            creator->StartTransaction();
            for (int nr = 1; nr <= kRows; ++nr) {
                t->Append();
                t->FieldByName("Nr")->SetAsInteger(nr);
                t->FieldByName("Grp")->SetAsInteger(nr / 40);
                t->FieldByName("Wert")->SetAsInteger(nr % 7);
                t->FieldByName("Text")->SetAsString("Position " + std::to_string(nr) + std::string(40, 'x'));
                t->Post();
            }
            creator->Commit();
            t.reset();
            creator.reset();
            pristine = storage_test::ReadAll(dir.File(FileName));
        }
        auto open = [&](const char* name, bool readOnly) {
            std::unique_ptr<TDIZDatabase> db(NewDatabase(name, FileName));
            db->SetMultiUser(!readOnly);
            db->SetReadOnly(readOnly);
            if (kind == FileKind::Encrypted)
                db->SetPassword("geheim");
            db->Open();
            return db;
        };
        Walker = open("Firma", kind == FileKind::ReadOnly);
        if (kind != FileKind::ReadOnly)
            WriterDb = open("Zweite", false);
    }

    std::unique_ptr<TDIZTable> PosTable(const std::string& db, const std::string& index, bool ranged, bool filtered)
    {
        auto t = std::make_unique<TDIZTable>(nullptr);
        t->SetDatabaseName(db);
        t->SetTableName("Pos");
        t->SetIndexName(index);
        if (filtered) {
            t->SetFilter(kFilter);
            t->SetFilteredProp(true);
        }
        t->Open();
        if (ranged)
            t->SetRange({rtl::Variant(3)}, {rtl::Variant(5)});
        return t;
    }

    // What a new walk of the table on the same order shows after record
    // nr, unfiltered (the filter checked here).
    Ints FreshRest(const std::string& index, bool ranged, bool forward, int nr)
    {
        auto t = PosTable("Zweite", index, ranged, false);
        Ints all;
        std::vector<bool> passes;
        for (t->First(); !t->Eof(); t->Next()) {
            all.push_back(t->FieldByName("Nr")->AsInteger());
            passes.push_back(t->FieldByName("Wert")->AsInteger() > 2);
        }
        if (!forward) {
            std::reverse(all.begin(), all.end());
            std::reverse(passes.begin(), passes.end());
        }
        Ints rest;
        auto at = std::find(all.begin(), all.end(), nr);
        EXPECT_NE(at, all.end()) << "record " << nr << " is still there";
        for (auto i = at == all.end() ? all.end() : at + 1; i != all.end(); ++i)
            if (passes[size_t(i - all.begin())])
                rest.push_back(*i);
        return rest;
    }

    std::unique_ptr<TDIZDatabase> Walker, WriterDb;
    std::string FileName;
    int Files = 0;
    std::vector<uint8_t> Pristine[3];
};

// The records changed ahead of a walk: the next two that pass the filter
// (the first deleted, the second changed to fail it), one further on that
// fails it changed to pass, and a new one that passes, inside the range.
struct Ahead {
    int Deleted = 0, Failed = 0, Passed = 0;
};

Ahead PickAhead(const Ints& expectedRest, int afterNr, const Ints& order)
{
    Ahead a;
    a.Deleted = expectedRest.at(0);
    a.Failed = expectedRest.at(1);
    // The first record after the second changed one that fails the filter.
    auto at = std::find(order.begin(), order.end(), a.Failed);
    for (auto i = at; i != order.end(); ++i)
        if (*i % 7 <= 2 && *i != afterNr) {
            a.Passed = *i;
            break;
        }
    return a;
}

TEST_F(FilteredWalkTest, AFilteredWalkShowsWhatOthersChangedAheadOfIt)
{
    QuickWaits quick;
    rtl::ScopedWaitServices scoped(quick);
    for (FileKind kind : {FileKind::Plain, FileKind::Encrypted})
        for (Writer writer : {Writer::OwnTable, Writer::SecondDatabase, Writer::OtherProcess}) {
            if (writer == Writer::OtherProcess && kind == FileKind::Encrypted)
                continue;  // the helper opens files without a password
            for (bool ranged : {false, true})
                for (bool forward : {true, false}) {
                    const std::string label = std::string(kind == FileKind::Plain ? "plain" : "encrypted") +
                                              ", writer " + std::to_string(int(writer)) +
                                              (ranged ? ", a range of IxGrp" : ", physical order") +
                                              (forward ? ", forward" : ", back");
                    SCOPED_TRACE(label);
                    Walker.reset();
                    WriterDb.reset();
                    MakeFile(kind);
                    const std::string index = ranged ? "IxGrp" : "";
                    auto walk = PosTable("Firma", index, ranged, true);
                    auto step = [&] {
                        if (forward)
                            walk->Next();
                        else
                            walk->Prior();
                        return forward ? !walk->Eof() : !walk->Bof();
                    };
                    if (forward)
                        walk->First();
                    else
                        walk->Last();
                    Ints seen {walk->FieldByName("Nr")->AsInteger()};
                    for (int i = 0; i < 12 && step(); ++i)
                        seen.push_back(walk->FieldByName("Nr")->AsInteger());
                    ASSERT_EQ(seen.size(), 13u);
                    for (int nr : seen)
                        ASSERT_GT(nr % 7, 2) << "only records that pass the filter";
                    const int here = seen.back();

                    // The order of the records from here on, as they are now.
                    Ints order;
                    {
                        auto t = PosTable("Zweite", index, ranged, false);
                        for (t->First(); !t->Eof(); t->Next())
                            order.push_back(t->FieldByName("Nr")->AsInteger());
                        if (!forward)
                            std::reverse(order.begin(), order.end());
                        order.erase(order.begin(), std::find(order.begin(), order.end(), here));
                    }
                    const Ahead a = PickAhead(FreshRest(index, ranged, forward, here), here, order);
                    ASSERT_NE(a.Passed, 0);
                    const int grp = ranged ? 4 : 9;
                    if (writer == Writer::OtherProcess) {
                        auto helper = std::make_unique<HelperProcess>(COMPONENTS_TABLE_HELPER);
                        ASSERT_EQ(helper->Cmd("open " + dir.File(FileName)), "ok");
                        ASSERT_EQ(helper->Cmd("table Pos"), "ok");
                        EXPECT_EQ(helper->Cmd("delete Pos Nr=" + std::to_string(a.Deleted)), "ok");
                        EXPECT_EQ(helper->Cmd("edit Pos Nr=" + std::to_string(a.Failed) + " Wert=0"), "ok");
                        EXPECT_EQ(helper->Cmd("edit Pos Nr=" + std::to_string(a.Passed) + " Wert=6"), "ok");
                        EXPECT_EQ(helper->Cmd("append Pos Nr=1000 Grp=" + std::to_string(grp) + " Wert=5 Text=neu"),
                                  "ok");
                        EXPECT_EQ(helper->Cmd("close"), "ok");
                    } else {
                        auto w = PosTable(writer == Writer::OwnTable ? "Firma" : "Zweite", "IxNr", false, false);
                        ASSERT_TRUE(w->FindKey({rtl::Variant(a.Deleted)}));
                        w->Delete();
                        for (auto [nr, wert] : {std::pair {a.Failed, 0}, std::pair {a.Passed, 6}}) {
                            ASSERT_TRUE(w->FindKey({rtl::Variant(nr)}));
                            w->Edit();
                            w->FieldByName("Wert")->SetAsInteger(wert);
                            w->Post();
                        }
                        w->Append();
                        w->FieldByName("Nr")->SetAsInteger(1000);
                        w->FieldByName("Grp")->SetAsInteger(grp);
                        w->FieldByName("Wert")->SetAsInteger(5);
                        w->FieldByName("Text")->SetAsString("neu");
                        w->Post();
                    }
                    const Ints expected = FreshRest(index, ranged, forward, here);
                    EXPECT_EQ(std::count(expected.begin(), expected.end(), a.Passed), 1);
                    EXPECT_EQ(std::count(expected.begin(), expected.end(), a.Deleted), 0);
                    Ints rest;
                    while (step() && rest.size() < size_t(kRows))
                        rest.push_back(walk->FieldByName("Nr")->AsInteger());
                    EXPECT_EQ(rest, expected);
                    for (int nr : rest)
                        EXPECT_NE(nr, a.Failed) << "a record changed to fail the filter";
                }
        }
}

// A filter that lets through one record in 300 over 2,000 records: the
// steps read far past records that fail it, in physical order and along a
// range, forward and back, before and after another session deleted one
// match ahead, added one and made a record between them match.
TEST_F(FilteredWalkTest, ASparseFilterShowsEachMatchOnceInBothDirections)
{
    QuickWaits quick;
    rtl::ScopedWaitServices scoped(quick);
    MakeFile(FileKind::Plain);
    {
        auto t = std::make_unique<TDIZTable>(nullptr);
        t->SetDatabaseName("Zweite");
        t->SetTableName("Viel");
        t->AdvFieldDefs().Add("Nr", TDIZAdvancedFieldType::aftInteger, 0, false);
        t->AdvFieldDefs().Add("Grp", TDIZAdvancedFieldType::aftInteger, 0, false);
        t->AdvFieldDefs().Add("Wert", TDIZAdvancedFieldType::aftInteger, 0, false);
        t->AdvIndexDefs().Add("IxGrp", "Grp;Nr", data::TIndexOptions {});
        t->AdvIndexDefs().Add("IxNr", "Nr", data::TIndexOptions {data::ixUnique});
        t->CreateTable();
        t->Open();
        WriterDb->StartTransaction();
        for (int nr = 1; nr <= 2000; ++nr) {
            t->Append();
            t->FieldByName("Nr")->SetAsInteger(nr);
            t->FieldByName("Grp")->SetAsInteger(nr / 100);
            t->FieldByName("Wert")->SetAsInteger(nr % 300 == 7 ? 1 : 0);
            t->Post();
        }
        WriterDb->Commit();
    }
    auto open = [&](const std::string& db, bool ranged, bool filtered) {
        auto t = std::make_unique<TDIZTable>(nullptr);
        t->SetDatabaseName(db);
        t->SetTableName("Viel");
        t->SetIndexName(ranged ? "IxGrp" : "");
        if (filtered) {
            t->SetFilter("Wert = 1");
            t->SetFilteredProp(true);
        }
        t->Open();
        if (ranged)
            t->SetRange({rtl::Variant(2)}, {rtl::Variant(17)});
        return t;
    };
    // The matches as an unfiltered walk of the other database shows them.
    auto matches = [&](bool ranged, bool forward) {
        auto t = open("Zweite", ranged, false);
        Ints out;
        for (t->First(); !t->Eof(); t->Next())
            if (t->FieldByName("Wert")->AsInteger() == 1)
                out.push_back(t->FieldByName("Nr")->AsInteger());
        if (!forward)
            std::reverse(out.begin(), out.end());
        return out;
    };
    auto walkAll = [&](TDIZTable& t, bool forward) {
        Ints out;
        if (forward)
            for (t.First(); !t.Eof(); t.Next())
                out.push_back(t.FieldByName("Nr")->AsInteger());
        else
            for (t.Last(); !t.Bof(); t.Prior())
                out.push_back(t.FieldByName("Nr")->AsInteger());
        return out;
    };
    for (bool ranged : {false, true})
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::string(ranged ? "range" : "physical order") + (forward ? ", forward" : ", back"));
            auto walk = open("Firma", ranged, true);
            const Ints before = matches(ranged, forward);
            ASSERT_EQ(before.size(), ranged ? 5u : 7u);
            EXPECT_EQ(walkAll(*walk, forward), before);
            EXPECT_EQ(walkAll(*walk, !forward), matches(ranged, !forward)) << "the other way round";
            EXPECT_EQ(walk->RecordCount(), int(before.size()));
            // Stand on the second match, then the other session changes
            // what lies ahead: the third match deleted, a record before the
            // fourth made to match, a new match at the far end.
            if (forward)
                walk->First();
            else
                walk->Last();
            forward ? walk->Next() : walk->Prior();
            ASSERT_EQ(walk->FieldByName("Nr")->AsInteger(), before[1]);
            auto w = open("Zweite", false, false);
            w->SetIndexName("IxNr");
            ASSERT_TRUE(w->FindKey({rtl::Variant(before[2])}));
            w->Delete();
            const int between = (before[2] + before[3]) / 2;
            ASSERT_TRUE(w->FindKey({rtl::Variant(between)}));
            w->Edit();
            w->FieldByName("Wert")->SetAsInteger(1);
            w->Post();
            w->Append();
            w->FieldByName("Nr")->SetAsInteger(forward ? 5000 : -5000);
            w->FieldByName("Grp")->SetAsInteger(ranged ? (forward ? 17 : 2) : 10);
            w->FieldByName("Wert")->SetAsInteger(1);
            w->Post();
            Ints expected = matches(ranged, forward);
            expected.erase(expected.begin(), std::find(expected.begin(), expected.end(), before[1]) + 1);
            Ints rest;
            while ((forward ? (walk->Next(), !walk->Eof()) : (walk->Prior(), !walk->Bof())) && rest.size() < 20)
                rest.push_back(walk->FieldByName("Nr")->AsInteger());
            EXPECT_EQ(rest, expected);
            EXPECT_NE(std::find(rest.begin(), rest.end(), between), rest.end());
            // Back to as it was for the next case.
            ASSERT_TRUE(w->FindKey({rtl::Variant(between)}));
            w->Edit();
            w->FieldByName("Wert")->SetAsInteger(0);
            w->Post();
            ASSERT_TRUE(w->FindKey({rtl::Variant(forward ? 5000 : -5000)}));
            w->Delete();
            w->Append();
            w->FieldByName("Nr")->SetAsInteger(before[2]);
            w->FieldByName("Grp")->SetAsInteger(before[2] / 100);
            w->FieldByName("Wert")->SetAsInteger(1);
            w->Post();
        }
}

// On a database opened read-only (single-user), a filtered walk in
// physical order and along a range, forward and back, shows the records
// that pass, in the order of the unfiltered walk, and the filtered count.
TEST_F(FilteredWalkTest, AFilteredWalkOfAReadOnlyDatabaseShowsTheRecordsThatPass)
{
    MakeFile(FileKind::ReadOnly);
    for (bool ranged : {false, true}) {
        SCOPED_TRACE(ranged ? "a range of IxGrp" : "physical order");
        const std::string index = ranged ? "IxGrp" : "";
        Ints expected;
        {
            auto all = PosTable("Firma", index, ranged, false);
            for (all->First(); !all->Eof(); all->Next())
                if (all->FieldByName("Wert")->AsInteger() > 2)
                    expected.push_back(all->FieldByName("Nr")->AsInteger());
        }
        ASSERT_EQ(expected.size(), ranged ? 68u : 228u);
        auto walk = PosTable("Firma", index, ranged, true);
        Ints forward, back;
        for (walk->First(); !walk->Eof(); walk->Next())
            forward.push_back(walk->FieldByName("Nr")->AsInteger());
        for (walk->Last(); !walk->Bof(); walk->Prior())
            back.push_back(walk->FieldByName("Nr")->AsInteger());
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(back, expected);
        EXPECT_EQ(walk->RecordCount(), int(expected.size()));
    }
}

// The record count of a range while another session inserts and deletes
// records inside it, beside it and at its edges.
TEST_F(FilteredWalkTest, ARangesRecordCountFollowsAnotherSessionsChanges)
{
    QuickWaits quick;
    rtl::ScopedWaitServices scoped(quick);
    MakeFile(FileKind::Plain);
    auto ranged = PosTable("Firma", "IxGrp", true, false);
    // Groups 3 to 5: Nr 120 to 239.
    EXPECT_EQ(ranged->RecordCount(), 120);
    ranged->Last();
    EXPECT_EQ(ranged->FieldByName("Nr")->AsInteger(), 239);
    auto w = PosTable("Zweite", "IxNr", false, false);
    struct Step {
        const char* What;
        int Nr, Grp;  // Grp < 0: delete Nr
        int Count;
    };
    for (const Step& s : {Step {"inside", 1001, 4, 121}, Step {"below", 1002, 2, 121}, Step {"above", 1003, 6, 121},
                          Step {"at the low edge", 1004, 3, 122}, Step {"at the high edge", 1005, 5, 123},
                          Step {"the first deleted", 120, -1, 122}, Step {"the last deleted", 239, -1, 121},
                          Step {"outside deleted", 119, -1, 121}}) {
        SCOPED_TRACE(s.What);
        if (s.Grp < 0) {
            ASSERT_TRUE(w->FindKey({rtl::Variant(s.Nr)}));
            w->Delete();
        } else {
            w->Append();
            w->FieldByName("Nr")->SetAsInteger(s.Nr);
            w->FieldByName("Grp")->SetAsInteger(s.Grp);
            w->FieldByName("Wert")->SetAsInteger(1);
            w->Post();
        }
        EXPECT_EQ(ranged->RecordCount(), s.Count);
        int walked = 0;
        for (ranged->First(); !ranged->Eof(); ranged->Next())
            ++walked;
        EXPECT_EQ(walked, s.Count);
    }
    // Emptied by the other session.
    for (int nr = 121; nr < 239; ++nr)
        if (w->FindKey({rtl::Variant(nr)}))
            w->Delete();
    for (int nr : {1001, 1004, 1005})
        if (w->FindKey({rtl::Variant(nr)}))
            w->Delete();
    EXPECT_EQ(ranged->RecordCount(), 0);
    ranged->First();
    EXPECT_TRUE(ranged->Eof());
    ranged->Last();
    EXPECT_TRUE(ranged->Bof());
}

}  // namespace
}  // namespace engine::table_testing
