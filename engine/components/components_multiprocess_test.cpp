// Several processes on one database file through the database and table
// components: concurrent appends of invoices and positions, record locks
// and changes made by another process, a process killed while it posts, and
// what a table of one process sees of the other's work.  The other
// processes are the table helper (testhelpers/table_helper.cpp); the test
// process holds its own multi-user database component on the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/components/engine_error.h"
#include "engine/components/table_test_support.h"
#include "engine/storage/testhelpers/command_loop.h"
#include "platform/db/fields.h"
#include "platform/rtl/waits.h"

namespace engine::table_testing {
namespace {

using storage_test::HelperProcess;

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string part; std::getline(in, part, sep);)
        out.push_back(part);
    return out;
}

std::vector<int> Numbers(const std::string& list)
{
    std::vector<int> out;
    for (const std::string& n : Split(list, ','))
        out.push_back(std::stoi(n));
    return out;
}

// The engine error a call raises; code 0 when it raises none.
template <class F> std::pair<int, std::string> EngineErrorOf(F&& f)
{
    try {
        f();
    } catch (const EDIZEngineError& e) {
        return {e.ErrorCode(), e.what()};
    }
    return {0, ""};
}

// Quick waits for the bounded waits of this process; chance is the
// runtime's, apart from the other processes' (a reused page number takes a
// random first state that another process's cached copy must not have).
class QuickWaits : public helper_process::QuickWaits {
public:
    uint32_t RandomBelow(uint32_t below) override { return rtl::RealWaits().RandomBelow(below); }
};

class MultiProcessTest : public TableFixture {
protected:
    void SetUp() override
    {
        TableFixture::SetUp();
        CreateApplicationTables();
        Db->Close();
        Db->SetMultiUser(true);
        Db->OnNeedRepair = [this](TDIZDatabase&, bool& doRepair) {
            ++RepairPrompts;
            doRepair = false;
        };
        Db->Open();
    }

    std::string Path() const { return dir.File("auftrag.auf"); }

    // A helper process with the database open and the tables given open.
    std::unique_ptr<HelperProcess> Helper(const std::vector<std::string>& tables = {"Auftrag", "AufPos"})
    {
        auto helper = std::make_unique<HelperProcess>(COMPONENTS_TABLE_HELPER);
        EXPECT_EQ(helper->Cmd("open " + Path()), "ok");
        for (const std::string& t : tables)
            EXPECT_EQ(helper->Cmd("table " + t), "ok");
        return helper;
    }

    // The table component's rows from First to Eof, the fields joined by "|".
    static std::vector<std::string> Rows(TDIZTable& t, const std::vector<std::string>& fields)
    {
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next()) {
            std::string row;
            for (size_t f = 0; f < fields.size(); ++f)
                row += (f ? "|" : "") + t.FieldByName(fields[f])->AsString();
            out.push_back(row);
        }
        return out;
    }

    // Every index of a table lists the same rows as the physical order, each
    // in its own order.  Answers the rows, sorted as text.
    std::vector<std::string> CheckedRows(const std::string& tableName, const std::vector<std::string>& fields,
                                         const std::map<std::string, std::string>& indexFirstField)
    {
        auto t = Table(tableName);
        t->Open();
        std::vector<std::string> sorted = Rows(*t, fields);
        std::sort(sorted.begin(), sorted.end());
        for (const auto& [index, firstField] : indexFirstField) {
            SCOPED_TRACE("index " + index);
            auto byIndex = Table(tableName);
            byIndex->SetIndexName(index);
            byIndex->Open();
            EXPECT_EQ(byIndex->RecordCount(), int(sorted.size()));
            std::vector<std::string> rows = Rows(*byIndex, fields);
            if (byIndex->FieldByName(firstField)->DataType() != data::ftString) {
                std::vector<int32_t> keys;
                for (byIndex->First(); !byIndex->Eof(); byIndex->Next())
                    keys.push_back(byIndex->FieldByName(firstField)->AsInteger());
                EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "the index keeps its order";
            }
            std::vector<std::string> rowsSorted = rows;
            std::sort(rowsSorted.begin(), rowsSorted.end());
            EXPECT_EQ(rowsSorted, sorted) << "the index holds the rows of the table";
        }
        return sorted;
    }

    int RepairPrompts = 0;
};

// --- several processes appending at the same time ------------------------------------

TEST_F(MultiProcessTest, ConcurrentInvoicesArriveOnceWithUniqueNumbersAndAgreeingIndexes)
{
    constexpr int kProcesses = 3, kInvoices = 25, kPositions = 2;
    QuickWaits quick;
    rtl::ScopedWaitServices scoped(quick);
    // The helpers wait for locks as the program does, in real time: on the
    // quick clock their whole wait was shorter than one commit on a busy
    // disk, and a post was refused with "Table is locked".  Now and then a
    // sync takes longer than that quick wait (700 ms).
    std::vector<std::unique_ptr<HelperProcess>> helpers;
    for (int p = 0; p < kProcesses; ++p) {
        helpers.push_back(Helper());
        EXPECT_EQ(helpers.back()->Cmd("waits real"), "ok");
        EXPECT_EQ(helpers.back()->Cmd("slowsyncs 150 700"), "ok");
    }
    for (int p = 0; p < kProcesses; ++p)
        helpers[p]->Send("invoices " + std::to_string(kInvoices) + " P" + std::to_string(p) + " " +
                         std::to_string(kPositions));
    std::map<std::string, int> numberOf;  // "P<p>-<i>" -> invoice number
    std::vector<int> all;
    for (int p = 0; p < kProcesses; ++p) {
        const std::string answer = helpers[p]->Answer();
        ASSERT_EQ(answer.substr(0, 3), "ok ") << "process " << p << ": " << answer;
        std::vector<int> numbers = Numbers(answer.substr(3));
        ASSERT_EQ(numbers.size(), size_t(kInvoices));
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) &&
                    std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end())
            << "a process gets rising numbers in the order it posts: " << answer.substr(3);
        for (int i = 0; i < kInvoices; ++i)
            numberOf["P" + std::to_string(p) + "-" + std::to_string(i)] = numbers[size_t(i)];
        all.insert(all.end(), numbers.begin(), numbers.end());
    }
    std::sort(all.begin(), all.end());
    std::vector<int> expected(size_t(kProcesses * kInvoices));
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = int(i) + 1;
    EXPECT_EQ(all, expected) << "numbers are unique and without gaps";

    // What this process reads agrees with what the others posted, in the
    // physical order and through every index.
    std::vector<std::string> invoices =
        CheckedRows("Auftrag", {"AuftrNr", "Name"}, {{"Auftrag", "AuftrNr"}, {"Name", "Name"}});
    ASSERT_EQ(invoices.size(), size_t(kProcesses * kInvoices));
    std::set<std::string> seen;
    for (const std::string& row : invoices) {
        auto parts = Split(row, '|');
        ASSERT_EQ(parts.size(), 2u) << row;
        EXPECT_TRUE(seen.insert(parts[1]).second) << "invoice twice: " << row;
        EXPECT_EQ(std::to_string(numberOf[parts[1]]), parts[0]) << row;
    }
    std::vector<std::string> positions =
        CheckedRows("AufPos", {"AuftrNr", "PosNr", "Bezeichnung"}, {{"AufPos", "AuftrNr"}});
    ASSERT_EQ(positions.size(), size_t(kProcesses * kInvoices * kPositions));
    std::set<int> posNumbers;
    std::set<std::string> lines;
    for (const std::string& row : positions) {
        auto parts = Split(row, '|');
        ASSERT_EQ(parts.size(), 3u) << row;
        EXPECT_TRUE(posNumbers.insert(std::stoi(parts[1])).second) << "position number twice: " << row;
        EXPECT_TRUE(lines.insert(parts[2]).second) << "position twice: " << row;
        const std::string invoice = parts[2].substr(0, parts[2].rfind('-'));
        EXPECT_EQ(std::to_string(numberOf[invoice]), parts[0]) << "position of its own invoice: " << row;
    }
    EXPECT_EQ(*posNumbers.begin(), 1);
    EXPECT_EQ(*posNumbers.rbegin(), int(positions.size()));
    for (auto& h : helpers)
        EXPECT_EQ(h->Cmd("quit"), "ok");
}

// --- record locks and changes of another process -----------------------------------

TEST_F(MultiProcessTest, ARecordEditedInAnotherProcessIsLockedUntilItsPostWhichWins)
{
    rtl::FakeWaitServices fake;
    rtl::ScopedWaitServices scoped(fake);
    auto mine = Table("Auftrag");
    mine->Open();
    mine->Append();
    mine->FieldByName("Name")->SetAsString("Albers");
    mine->FieldByName("Ort")->SetAsString("Kiel");
    mine->Post();

    auto other = Helper({"Auftrag"});
    ASSERT_EQ(other->Cmd("hold Auftrag AuftrNr=1 Name=Brandt"), "ok");

    mine->First();
    fake.ClearSleeps();
    auto [code, text] = EngineErrorOf([&] { mine->Edit(); });
    EXPECT_EQ(code, -12);
    EXPECT_EQ(text, "Dezadore Engine Error # -12 Record is locked");
    EXPECT_GT(fake.SleepCount(), 0u) << "the lock is waited for, boundedly";
    EXPECT_EQ(mine->State(), data::dsBrowse);
    EXPECT_EQ(EngineErrorOf([&] { mine->Delete(); }).first, -12);
    EXPECT_EQ(mine->RecordCount(), 1);

    // The first one's post wins; afterwards the record is free again and
    // this process's change goes over the posted one.
    ASSERT_EQ(other->Cmd("post Auftrag"), "ok");
    mine->Refresh();
    EXPECT_EQ(mine->FieldByName("Name")->AsString(), "Brandt");
    EXPECT_EQ(mine->FieldByName("Ort")->AsString(), "Kiel");
    mine->Edit();
    mine->FieldByName("Ort")->SetAsString("Lübeck");
    mine->Post();
    ASSERT_EQ(other->Cmd("refresh Auftrag"), "ok");
    EXPECT_EQ(other->Cmd("rows Auftrag Name,Ort"), "1 Brandt|Lübeck");

    // The other way round: while this process edits the record, the other
    // one's edit is refused the same way, and its new rows and changes of
    // other rows go through.
    mine->Edit();
    mine->FieldByName("Ort")->SetAsString("Husum");
    EXPECT_EQ(other->Cmd("edit Auftrag AuftrNr=1 Ort=Bremen"),
              "error -12 Dezadore Engine Error # -12 Record is locked");
    EXPECT_EQ(other->Cmd("append Auftrag Name=Claasen"), "ok 2");
    EXPECT_EQ(other->Cmd("edit Auftrag AuftrNr=2 Ort=Bremen"), "ok");
    mine->Post();
    ASSERT_EQ(other->Cmd("refresh Auftrag"), "ok");
    EXPECT_EQ(other->Cmd("rows Auftrag Name,Ort"), "2 Brandt|Husum;Claasen|Bremen");

    // A held edit that is cancelled changes nothing and frees the record.
    ASSERT_EQ(other->Cmd("hold Auftrag AuftrNr=1 Name=Verworfen"), "ok");
    EXPECT_EQ(EngineErrorOf([&] { mine->Edit(); }).first, -12);
    ASSERT_EQ(other->Cmd("cancel Auftrag"), "ok");
    mine->Edit();
    mine->Cancel();
    EXPECT_EQ(mine->FieldByName("Name")->AsString(), "Brandt");
}

TEST_F(MultiProcessTest, ARecordChangedByAnotherProcessSinceItWasReadIsRefusedAndNothingIsLost)
{
    rtl::FakeWaitServices fake;
    rtl::ScopedWaitServices scoped(fake);
    auto mine = Table("Auftrag");
    mine->Open();
    mine->Append();
    mine->FieldByName("Name")->SetAsString("Albers");
    mine->FieldByName("Ort")->SetAsString("Kiel");
    mine->Post();
    mine->First();

    auto other = Helper({"Auftrag"});
    ASSERT_EQ(other->Cmd("edit Auftrag AuftrNr=1 Ort=Bremen"), "ok");

    // This process still shows what it read; editing it is refused.
    EXPECT_EQ(mine->FieldByName("Ort")->AsString(), "Kiel");
    auto [code, text] = EngineErrorOf([&] { mine->Edit(); });
    EXPECT_EQ(code, -4);
    EXPECT_EQ(mine->State(), data::dsBrowse);
    // A delete of the changed record is refused as well.
    EXPECT_NE(EngineErrorOf([&] { mine->Delete(); }).first, 0);

    mine->Refresh();
    EXPECT_EQ(mine->FieldByName("Ort")->AsString(), "Bremen");
    mine->Edit();
    mine->FieldByName("Name")->SetAsString("Albers-Meyer");
    mine->Post();
    ASSERT_EQ(other->Cmd("refresh Auftrag"), "ok");
    EXPECT_EQ(other->Cmd("rows Auftrag Name,Ort"), "1 Albers-Meyer|Bremen") << "both changes are kept";

    // A record deleted by the other process.
    ASSERT_EQ(other->Cmd("delete Auftrag AuftrNr=1"), "ok");
    EXPECT_NE(EngineErrorOf([&] { mine->Edit(); }).first, 0);
    mine->Refresh();
    EXPECT_EQ(mine->RecordCount(), 0);
}

TEST_F(MultiProcessTest, ATransactionOfAnotherProcessHoldsTheTableForChangesUntilItEnds)
{
    rtl::FakeWaitServices fake;
    rtl::ScopedWaitServices scoped(fake);
    auto mine = Table("Auftrag");
    mine->SetIndexName("Auftrag");
    mine->Open();
    for (const char* name : {"Albers", "Brandt"}) {
        mine->Append();
        mine->FieldByName("Name")->SetAsString(name);
        mine->Post();
    }
    auto other = Helper({"Auftrag"});
    ASSERT_EQ(other->Cmd("start"), "ok");
    ASSERT_EQ(other->Cmd("edit Auftrag AuftrNr=2 Name=Brandt-Neu"), "ok");

    // Changes of any row wait boundedly for the table and are refused with
    // the engine's code; what was typed stays for a retry.  Reading goes on.
    mine->First();
    fake.ClearSleeps();
    auto [code, text] = EngineErrorOf([&] { mine->Edit(); });
    EXPECT_EQ(code, -13);
    EXPECT_EQ(text, "Dezadore Engine Error # -13 Table is locked");
    EXPECT_GT(fake.SleepCount(), 0u);
    EXPECT_EQ(mine->State(), data::dsBrowse);
    mine->Append();
    mine->FieldByName("Name")->SetAsString("Claasen");
    EXPECT_EQ(EngineErrorOf([&] { mine->Post(); }).first, -13);
    EXPECT_EQ(mine->State(), data::dsInsert);
    EXPECT_EQ(mine->FieldByName("Name")->AsString(), "Claasen");
    mine->Cancel();
    mine->Refresh();
    EXPECT_EQ(Rows(*mine, {"Name"}), (std::vector<std::string> {"Albers", "Brandt"}));

    ASSERT_EQ(other->Cmd("commit"), "ok");
    mine->Append();
    mine->FieldByName("Name")->SetAsString("Claasen");
    mine->Post();
    mine->Refresh();
    EXPECT_EQ(Rows(*mine, {"AuftrNr", "Name"}), (std::vector<std::string> {"1|Albers", "2|Brandt-Neu", "3|Claasen"}));
}

// A table's description is kept by the process between opens; what another
// process changes in it shows at the next open all the same.
TEST_F(MultiProcessTest, AnIndexOrAFieldChangedByAnotherProcessShowsAtTheNextOpen)
{
    QuickWaits quick;
    rtl::ScopedWaitServices scoped(quick);
    {
        auto mine = Table("Auftrag");
        mine->Open();
        for (const auto& [name, town] : {std::pair {"Albers", "Zug"}, {"Brandt", "Aarau"}, {"Claasen", "Basel"}}) {
            mine->Append();
            mine->FieldByName("Name")->SetAsString(name);
            mine->FieldByName("Ort")->SetAsString(town);
            mine->Post();
        }
    }
    auto open = [this](const std::string& index) {
        auto t = Table("Auftrag");
        t->SetIndexName(index);
        t->Open();
        return t;
    };
    EXPECT_LT(open("Auftrag")->IndexDefs().IndexOf("ByOrt"), 0);
    auto other = Helper({});

    ASSERT_EQ(other->Cmd("addindex Auftrag ByOrt Ort"), "ok");
    {
        auto t = open("ByOrt");
        EXPECT_GE(t->IndexDefs().IndexOf("ByOrt"), 0);
        EXPECT_EQ(Rows(*t, {"Ort", "Name"}),
                  (std::vector<std::string> {"Aarau|Brandt", "Basel|Claasen", "Zug|Albers"}));
    }

    ASSERT_EQ(other->Cmd("renamefield Auftrag Ort Stadt"), "ok");
    {
        auto t = open("Auftrag");
        EXPECT_EQ(t->FindField("Ort"), nullptr);
        EXPECT_EQ(Rows(*t, {"Stadt"}), (std::vector<std::string> {"Zug", "Aarau", "Basel"}));
    }

    ASSERT_EQ(other->Cmd("deleteindex Auftrag ByOrt"), "ok");
    {
        auto t = Table("Auftrag");
        t->SetIndexName("ByOrt");
        EXPECT_ANY_THROW(t->Open());
        t->SetIndexName("Auftrag");
        t->Open();
        EXPECT_LT(t->IndexDefs().IndexOf("ByOrt"), 0);
        EXPECT_EQ(t->RecordCount(), 3);
    }

    // Restructured: a new table under the old name, with a field more.
    ASSERT_EQ(other->Cmd("addfield Auftrag Stufe 7"), "ok");
    auto t = open("Auftrag");
    ASSERT_NE(t->FindField("Stufe"), nullptr);
    EXPECT_EQ(Rows(*t, {"Name", "Stadt", "Stufe"}),
              (std::vector<std::string> {"Albers|Zug|7", "Brandt|Aarau|7", "Claasen|Basel|7"}));
    t->Append();
    t->FieldByName("Name")->SetAsString("Dorn");
    t->Post();
    EXPECT_EQ(t->RecordCount(), 4);
}

TEST_F(MultiProcessTest, AProcessThatDiesLetsGoOfItsLocksAndItsUnfinishedTransaction)
{
    rtl::FakeWaitServices fake;
    rtl::ScopedWaitServices scoped(fake);
    auto mine = Table("Auftrag");
    mine->SetIndexName("Auftrag");
    mine->Open();
    mine->Append();
    mine->FieldByName("Name")->SetAsString("Albers");
    mine->Post();

    auto editing = Helper({"Auftrag"});
    ASSERT_EQ(editing->Cmd("hold Auftrag AuftrNr=1 Name=Verloren"), "ok");
    auto inTransaction = Helper({"Auftrag"});
    ASSERT_EQ(inTransaction->Cmd("start"), "ok");
    ASSERT_EQ(inTransaction->Cmd("append Auftrag Name=Brandt"), "ok 2");
    editing->Kill();
    inTransaction->Kill();

    mine->Refresh();
    EXPECT_EQ(Rows(*mine, {"AuftrNr", "Name"}), (std::vector<std::string> {"1|Albers"}));
    mine->First();
    mine->Edit();
    mine->FieldByName("Ort")->SetAsString("Kiel");
    mine->Post();
    mine->Append();
    mine->FieldByName("Name")->SetAsString("Claasen");
    mine->Post();
    mine->Refresh();
    EXPECT_EQ(Rows(*mine, {"Name", "Ort"}), (std::vector<std::string> {"Albers|Kiel", "Claasen|"}));
    EXPECT_EQ(RepairPrompts, 0);
}

// --- what a table sees of another process's work ------------------------------------

TEST_F(MultiProcessTest, CommittedRowsOfAnotherProcessShowAfterRefreshAndNavigationTransactionsOnlyAfterCommit)
{
    QuickWaits quick;
    rtl::ScopedWaitServices scoped(quick);
    auto mine = Table("Auftrag");
    mine->SetIndexName("Auftrag");
    mine->Open();
    EXPECT_EQ(mine->RecordCount(), 0);
    auto other = Helper({"Auftrag"});

    EXPECT_EQ(other->Cmd("append Auftrag Name=Albers"), "ok 1");
    EXPECT_EQ(other->Cmd("append Auftrag Name=Brandt"), "ok 2");
    mine->Refresh();
    EXPECT_EQ(mine->RecordCount(), 2);
    EXPECT_EQ(Rows(*mine, {"AuftrNr", "Name"}), (std::vector<std::string> {"1|Albers", "2|Brandt"}));

    EXPECT_EQ(other->Cmd("append Auftrag Name=Claasen"), "ok 3");
    mine->Last();
    EXPECT_EQ(mine->FieldByName("Name")->AsString(), "Claasen") << "navigation reads what is stored now";
    EXPECT_EQ(Rows(*mine, {"Name"}), (std::vector<std::string> {"Albers", "Brandt", "Claasen"}));

    // A row changed and one deleted elsewhere.
    EXPECT_EQ(other->Cmd("edit Auftrag AuftrNr=2 Name=Brandt-Neu"), "ok");
    EXPECT_EQ(other->Cmd("delete Auftrag AuftrNr=1"), "ok");
    mine->Refresh();
    EXPECT_EQ(Rows(*mine, {"Name"}), (std::vector<std::string> {"Brandt-Neu", "Claasen"}));

    // The other's transaction shows only once it is committed; a rolled
    // back one never.
    EXPECT_EQ(other->Cmd("start"), "ok");
    EXPECT_EQ(other->Cmd("append Auftrag Name=Dorn"), "ok 4");
    EXPECT_EQ(other->Cmd("edit Auftrag AuftrNr=3 Name=Claasen-Neu"), "ok");
    mine->Refresh();
    EXPECT_EQ(Rows(*mine, {"Name"}), (std::vector<std::string> {"Brandt-Neu", "Claasen"}));
    EXPECT_EQ(other->Cmd("commit"), "ok");
    mine->Refresh();
    EXPECT_EQ(Rows(*mine, {"Name"}), (std::vector<std::string> {"Brandt-Neu", "Claasen-Neu", "Dorn"}));

    EXPECT_EQ(other->Cmd("start"), "ok");
    EXPECT_EQ(other->Cmd("append Auftrag Name=Ebert"), "ok 5");
    EXPECT_EQ(other->Cmd("rollback"), "ok");
    mine->Refresh();
    EXPECT_EQ(Rows(*mine, {"Name"}), (std::vector<std::string> {"Brandt-Neu", "Claasen-Neu", "Dorn"}));
}

// --- a process killed while it posts ------------------------------------------------

struct KilledPost {
    const char* name;
    std::vector<std::string> commands;  // the last one is killed in the middle
    std::vector<std::string> after;  // the invoices (AuftrNr|Name|Ort) when it got through
    size_t positionsAfter;
};

TEST_F(MultiProcessTest, AProcessKilledWhilePostingLeavesTheOldOrTheNewRowsAndNoRepair)
{
    QuickWaits quick;
    rtl::ScopedWaitServices scoped(quick);
    {
        auto seed = Table("Auftrag");
        seed->Open();
        for (const char* name : {"Albers", "Brandt", "Claasen"}) {
            seed->Append();
            seed->FieldByName("Name")->SetAsString(name);
            seed->FieldByName("Ort")->SetAsString("Kiel");
            seed->Post();
        }
    }
    Db->Close();
    const std::vector<uint8_t> base = storage_test::ReadAll(Path());
    const std::vector<std::string> before = {"1|Albers|Kiel", "2|Brandt|Kiel", "3|Claasen|Kiel"};

    const KilledPost cases[] = {
        {"append",
         {"append Auftrag Name=Dorn Ort=Bonn"},
         {"1|Albers|Kiel", "2|Brandt|Kiel", "3|Claasen|Kiel", "4|Dorn|Bonn"},
         0},
        {"edit",
         {"edit Auftrag AuftrNr=2 Name=Brandt-Neu Ort=Bonn"},
         {"1|Albers|Kiel", "2|Brandt-Neu|Bonn", "3|Claasen|Kiel"},
         0},
        {"delete", {"delete Auftrag AuftrNr=1"}, {"2|Brandt|Kiel", "3|Claasen|Kiel"}, 0},
        {"post of a held edit",
         {"hold Auftrag AuftrNr=3 Ort=Bonn", "post Auftrag"},
         {"1|Albers|Kiel", "2|Brandt|Kiel", "3|Claasen|Bonn"},
         0},
        {"transaction",
         {"start", "invoices 1 Dorn 3", "commit"},
         {"1|Albers|Kiel", "2|Brandt|Kiel", "3|Claasen|Kiel", "4|Dorn-0|"},
         3},
    };
    for (const KilledPost& c : cases) {
        SCOPED_TRACE(c.name);
        int kills = 0, showedBefore = 0;
        bool through = false;
        for (int n = 1; n < 400 && !through; ++n) {
            storage_test::WriteAll(Path(), base);
            ::unlink((Path() + "-journal").c_str());
            Db->Open();  // the surviving process has the file open all along
            auto mine = Table("Auftrag");
            mine->SetIndexName("Auftrag");
            mine->Open();
            {
                auto other = Helper();
                for (size_t i = 0; i + 1 < c.commands.size(); ++i)
                    ASSERT_EQ(other->Cmd(c.commands[i]).substr(0, 2), "ok") << c.commands[i];
                ASSERT_EQ(other->Cmd("killafter " + std::to_string(n)), "ok");
                const std::string answer = other->Cmd(c.commands.back());
                through = answer != "<no answer>";
                if (through)
                    EXPECT_EQ(answer.substr(0, 2), "ok") << answer;
                else
                    ++kills;
            }
            SCOPED_TRACE("killed at write " + std::to_string(n));
            std::string stage = "refresh";
            try {
                mine->Refresh();
                stage = "rows";
                std::vector<std::string> rows = Rows(*mine, {"AuftrNr", "Name", "Ort"});
                stage = "positions";
                auto positions = Table("AufPos");
                positions->Open();
                const size_t positionCount = size_t(positions->RecordCount());
                positions.reset();
                mine.reset();
                if (through) {
                    EXPECT_EQ(rows, c.after);
                } else if (rows == before && positionCount == 0) {
                    ++showedBefore;
                } else {
                    EXPECT_EQ(rows, c.after) << "neither the old nor the new rows";
                    EXPECT_EQ(positionCount, c.positionsAfter);
                }

                // The file opens again without a repair prompt and every index
                // agrees with the records.
                stage = "reopen";
                Db->Close();
                Db->Open();
                stage = "check";
                EXPECT_EQ(RepairPrompts, 0);
                EXPECT_FALSE(components_test::LocalHandle(*Db).FRepairNeeded);
                std::vector<std::string> rowsSorted = rows;
                std::sort(rowsSorted.begin(), rowsSorted.end());
                EXPECT_EQ(
                    CheckedRows("Auftrag", {"AuftrNr", "Name", "Ort"}, {{"Auftrag", "AuftrNr"}, {"Name", "Name"}}),
                    rowsSorted);
                CheckedRows("AufPos", {"AuftrNr", "PosNr", "Bezeichnung"}, {{"AufPos", "AuftrNr"}});
                Db->Close();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "at " << stage << ": " << e.what();
                return;
            }
            if (HasFailure())
                return;
        }
        EXPECT_TRUE(through) << "the operation got through in the end";
        EXPECT_GT(kills, 2) << "the operation writes several times";
        EXPECT_GT(showedBefore, 0);
    }
}

}  // namespace
}  // namespace engine::table_testing
