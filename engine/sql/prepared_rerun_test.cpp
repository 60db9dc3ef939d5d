// A prepared query run again after its tables changed shows the tables as
// they are at the second run, whoever changed them and however: this
// process through a statement or a table component, a second database
// component of this process, another process, a transaction of this
// process (seen before its commit, gone after its rollback), a table
// dropped and made anew, a column added, the database closed and opened
// again.  The queries are the kinds whose work a run may keep for the
// next: a join on a small table (inner and outer), a grouping over such a
// join, a grouping of one table, and a query's own field definitions.
#include "engine/sql/statement_test_support.h"

#include "engine/storage/storage_test_support.h"
#include "engine/storage/testhelpers/command_loop.h"
#include "platform/rtl/waits.h"

#include <algorithm>
#include <functional>

namespace engine::statement_testing {
namespace {

using Strings = std::vector<std::string>;
using storage_test::HelperProcess;

// The positions of invoice 1 under the VAT codes N and R and a code X the
// VAT table lacks; invoice 2 has one position.
constexpr const char* kVatQuery = "SELECT v.code, v.rate, SUM(p.total) AS total FROM pos p, vat v "
                                  "WHERE p.nr = :Nr AND p.code = v.code GROUP BY v.code, v.rate";
constexpr const char* kJoinQuery =
    "SELECT p.total, v.label FROM pos p JOIN vat v ON p.code = v.code WHERE p.nr = :Nr ORDER BY p.total";
constexpr const char* kLeftJoinQuery =
    "SELECT p.total, v.label FROM pos p LEFT JOIN vat v ON p.code = v.code WHERE p.nr = :Nr ORDER BY p.total";
constexpr const char* kGroupQuery = "SELECT code, COUNT(*), SUM(total) FROM pos WHERE nr = :Nr GROUP BY code";

const Strings kVatBefore {"N|19|150.5", "R|7|20"};
const Strings kJoinBefore {"20|Reduziert", "50.5|Normal", "100|Normal"};
const Strings kLeftBefore {"5|~", "20|Reduziert", "50.5|Normal", "100|Normal"};
const Strings kGroupBefore {"N|2|150.5", "R|1|20", "X|1|5"};

// Quick waits for this process's lock tries; chance stays the runtime's.
class QuickWaits : public helper_process::QuickWaits {
public:
    uint32_t RandomBelow(uint32_t below) override { return rtl::RealWaits().RandomBelow(below); }
};

class PreparedRerunTest : public StatementFixture {
protected:
    void SetUp() override
    {
        StatementFixture::SetUp();
        Db->Close();
        Db->SetMultiUser(true);
        Db->Open();
        Exec("CREATE TABLE vat (code VARCHAR(2), rate FLOAT, label VARCHAR(20), UNIQUE INDEX ux (code))");
        Exec("INSERT INTO vat VALUES ('N', 19, 'Normal'), ('R', 7, 'Reduziert'), ('F', 0, 'Frei')");
        Exec("CREATE TABLE pos (nr INTEGER, code VARCHAR(2), total FLOAT, INDEX ix (nr))");
        Exec("INSERT INTO pos VALUES (1, 'N', 100), (1, 'R', 20), (1, 'N', 50.5), (2, 'R', 7), (1, 'X', 5)");
    }

    std::unique_ptr<TDIZQuery> Query(const std::string& sql, const std::string& databaseName = "Database")
    {
        auto q = std::make_unique<TDIZQuery>(nullptr);
        q->SetDatabaseName(databaseName);
        q->SQL().SetText(sql);
        return q;
    }

    // The rows of the open dataset as "v|v|..." (null as "~", decimal
    // points as points), sorted when the query gives no order.
    static Strings Rows(data::TDataSet& ds, bool sorted)
    {
        Strings out;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            std::string row;
            for (int i = 0; i < ds.FieldCount(); ++i) {
                data::TField* f = ds.Fields()[i];
                std::string text = f->IsNull() ? std::string("~") : f->AsString();
                std::replace(text.begin(), text.end(), ',', '.');
                row += (i ? "|" : "") + text;
            }
            out.push_back(row);
        }
        if (sorted)
            std::sort(out.begin(), out.end());
        return out;
    }

    // Runs a prepared query on invoice nr.
    static Strings Run(TDIZQuery& q, int nr = 1)
    {
        q.ParamByName("Nr").SetValue(rtl::Variant(nr));
        q.Open();
        Strings rows = Rows(q, q.SQL().Text().find("ORDER BY") == std::string::npos);
        q.Close();
        return rows;
    }

    // The four queries, prepared and run once on invoice 1 and once on 2
    // (so that what a run keeps was made and used again).
    struct Prepared {
        std::unique_ptr<TDIZQuery> Vat, Join, Left, Group;
    };
    Prepared PrepareAll()
    {
        Prepared p {Query(kVatQuery), Query(kJoinQuery), Query(kLeftJoinQuery), Query(kGroupQuery)};
        for (TDIZQuery* q : {p.Vat.get(), p.Join.get(), p.Left.get(), p.Group.get()}) {
            q->Prepare();
            Run(*q, 2);
        }
        EXPECT_EQ(Run(*p.Vat), kVatBefore);
        EXPECT_EQ(Run(*p.Join), kJoinBefore);
        EXPECT_EQ(Run(*p.Left), kLeftBefore);
        EXPECT_EQ(Run(*p.Group), kGroupBefore);
        return p;
    }

    // The prepared queries run again show what a new query shows and what
    // the case expects.
    void ExpectRerun(Prepared& p, const Strings& vat, const Strings& join, const Strings& left, const Strings& group,
                     const std::string& label)
    {
        SCOPED_TRACE(label);
        EXPECT_EQ(Run(*p.Vat), vat) << "join and grouping";
        EXPECT_EQ(Run(*p.Join), join) << "inner join";
        EXPECT_EQ(Run(*p.Left), left) << "outer join";
        EXPECT_EQ(Run(*p.Group), group) << "grouping";
        auto fresh = Query(kVatQuery);
        EXPECT_EQ(Run(*fresh), vat) << "a new query";
        // And a second rerun, on what the first kept.
        EXPECT_EQ(Run(*p.Vat), vat) << "join and grouping, run again";
        EXPECT_EQ(Run(*p.Left), left) << "outer join, run again";
    }

    static void UnPrepareAll(Prepared& p)
    {
        for (TDIZQuery* q : {p.Vat.get(), p.Join.get(), p.Left.get(), p.Group.get()})
            q->UnPrepare();
    }

    std::unique_ptr<HelperProcess> Helper()
    {
        auto helper = std::make_unique<HelperProcess>(SQL_STATEMENT_HELPER);
        EXPECT_EQ(helper->Cmd("open " + Db->DatabaseFileName()), "ok");
        return helper;
    }
};

// Each change of the small table, made by each kind of writer between two
// runs of the prepared queries.
TEST_F(PreparedRerunTest, ARerunShowsEveryChangeOfTheJoinedTableWhoeverMadeIt)
{
    struct Change {
        const char* Name;
        const char* Sql;
        Strings Vat, Join, Left;
    };
    const std::vector<Change> changes {
        {"an edit",
         "UPDATE vat SET rate = 16, label = 'Neu' WHERE code = 'N'",
         {"N|16|150.5", "R|7|20"},
         {"20|Reduziert", "50.5|Neu", "100|Neu"},
         {"5|~", "20|Reduziert", "50.5|Neu", "100|Neu"}},
        {"an insert",
         "INSERT INTO vat VALUES ('X', 5, 'Extra')",
         {"N|19|150.5", "R|7|20", "X|5|5"},
         {"5|Extra", "20|Reduziert", "50.5|Normal", "100|Normal"},
         {"5|Extra", "20|Reduziert", "50.5|Normal", "100|Normal"}},
        {"a delete",
         "DELETE FROM vat WHERE code = 'R'",
         {"N|19|150.5"},
         {"50.5|Normal", "100|Normal"},
         {"5|~", "20|~", "50.5|Normal", "100|Normal"}},
        {"a key changed (same row count)",
         "UPDATE vat SET code = 'X' WHERE code = 'R'",
         {"N|19|150.5", "X|7|5"},
         {"5|Reduziert", "50.5|Normal", "100|Normal"},
         {"5|Reduziert", "20|~", "50.5|Normal", "100|Normal"}},
    };
    enum class Writer { Statement, Table, SecondDatabase, OtherProcess };
    QuickWaits quick;
    rtl::ScopedWaitServices scoped(quick);
    for (Writer writer : {Writer::Statement, Writer::Table, Writer::SecondDatabase, Writer::OtherProcess})
        for (const Change& c : changes) {
            const char* writerName[] = {"a statement", "a table component", "a second database component",
                                        "another process"};
            const std::string label = std::string(c.Name) + " by " + writerName[int(writer)];
            SCOPED_TRACE(label);
            Exec("DELETE FROM vat");
            Exec("INSERT INTO vat VALUES ('N', 19, 'Normal'), ('R', 7, 'Reduziert'), ('F', 0, 'Frei')");
            Prepared p = PrepareAll();
            switch (writer) {
            case Writer::Statement:
                Exec(c.Sql);
                break;
            case Writer::Table: {
                // The same change made field by field through a table.
                auto t = Table("vat");
                t->Open();
                const std::string sql = c.Sql;
                if (sql.starts_with("INSERT")) {
                    t->Append();
                    t->FieldByName("code")->SetAsString("X");
                    t->FieldByName("rate")->SetAsFloat(5);
                    t->FieldByName("label")->SetAsString("Extra");
                    t->Post();
                } else if (sql.starts_with("DELETE")) {
                    ASSERT_TRUE(t->Locate("code", rtl::Variant("R"), {}));
                    t->Delete();
                } else if (sql.find("code = 'X'") != std::string::npos) {
                    ASSERT_TRUE(t->Locate("code", rtl::Variant("R"), {}));
                    t->Edit();
                    t->FieldByName("code")->SetAsString("X");
                    t->Post();
                } else {
                    ASSERT_TRUE(t->Locate("code", rtl::Variant("N"), {}));
                    t->Edit();
                    t->FieldByName("rate")->SetAsFloat(16);
                    t->FieldByName("label")->SetAsString("Neu");
                    t->Post();
                }
                break;
            }
            case Writer::SecondDatabase: {
                std::unique_ptr<TDIZDatabase> second(NewDatabase("Zweite", "statements.diz"));
                second->SetMultiUser(true);
                second->Open();
                TDIZQuery q(nullptr);
                q.SetDatabaseName("Zweite");
                q.SQL().SetText(c.Sql);
                q.ExecSQL();
                EXPECT_EQ(q.RowsAffected(), 1);
                break;
            }
            case Writer::OtherProcess: {
                auto helper = Helper();
                EXPECT_EQ(helper->Cmd(std::string("repeat 1 ") + c.Sql).substr(0, 5), "ok 1 ");
                EXPECT_EQ(helper->Cmd("close"), "ok");
                break;
            }
            }
            ExpectRerun(p, c.Vat, c.Join, c.Left, kGroupBefore, label);
        }
}

// A change of the larger table (the one read row by row against the
// hashed small one) and of the grouped table, by this process and by
// another: the grouping and the joins follow both.
TEST_F(PreparedRerunTest, ARerunShowsChangesOfTheOtherTableAndOfTheGroupedRows)
{
    QuickWaits quick;
    rtl::ScopedWaitServices scoped(quick);
    Prepared p = PrepareAll();
    Exec("UPDATE pos SET total = 60 WHERE total = 50.5");
    ExpectRerun(p, {"N|19|160", "R|7|20"}, {"20|Reduziert", "60|Normal", "100|Normal"},
                {"5|~", "20|Reduziert", "60|Normal", "100|Normal"}, {"N|2|160", "R|1|20", "X|1|5"}, "own edit");
    auto helper = Helper();
    EXPECT_EQ(helper->Cmd("repeat 1 INSERT INTO pos VALUES (1, 'F', 3)").substr(0, 5), "ok 1 ");
    ExpectRerun(p, {"F|0|3", "N|19|160", "R|7|20"}, {"3|Frei", "20|Reduziert", "60|Normal", "100|Normal"},
                {"3|Frei", "5|~", "20|Reduziert", "60|Normal", "100|Normal"}, {"F|1|3", "N|2|160", "R|1|20", "X|1|5"},
                "another process's insert");
    EXPECT_EQ(helper->Cmd("repeat 1 DELETE FROM pos WHERE nr = 1 AND code = 'N'").substr(0, 5), "ok 1 ");
    ExpectRerun(p, {"F|0|3", "R|7|20"}, {"3|Frei", "20|Reduziert"}, {"3|Frei", "5|~", "20|Reduziert"},
                {"F|1|3", "R|1|20", "X|1|5"}, "another process's delete");
}

// This process's transaction: its own runs see the uncommitted change,
// and after the rollback they see the rows as they were; a committed
// transaction's change stays.
TEST_F(PreparedRerunTest, ARerunAfterARollbackShowsTheRowsAsTheyWere)
{
    Prepared p = PrepareAll();
    Db->StartTransaction();
    Exec("UPDATE vat SET rate = 16, label = 'Neu' WHERE code = 'N'");
    Exec("INSERT INTO pos VALUES (1, 'R', 1)");
    ExpectRerun(p, {"N|16|150.5", "R|7|21"}, {"1|Reduziert", "20|Reduziert", "50.5|Neu", "100|Neu"},
                {"1|Reduziert", "5|~", "20|Reduziert", "50.5|Neu", "100|Neu"}, {"N|2|150.5", "R|2|21", "X|1|5"},
                "inside the transaction");
    Db->Rollback();
    ExpectRerun(p, kVatBefore, kJoinBefore, kLeftBefore, kGroupBefore, "after the rollback");
    Exec("START TRANSACTION; DELETE FROM vat WHERE code = 'R'; ROLLBACK");
    ExpectRerun(p, kVatBefore, kJoinBefore, kLeftBefore, kGroupBefore, "after a rollback by statement");
    Db->StartTransaction();
    Exec("DELETE FROM vat WHERE code = 'R'");
    Db->Commit();
    ExpectRerun(p, {"N|19|150.5"}, {"50.5|Normal", "100|Normal"}, {"5|~", "20|~", "50.5|Normal", "100|Normal"},
                kGroupBefore, "after a commit");
}

// A second database component's transaction: its uncommitted change is
// not seen by this one's reruns, its commit is, and its rollback leaves the
// rows as they were, also when a run came between the change and the end.
TEST_F(PreparedRerunTest, ARerunSeesAnotherSessionsTransactionOnlyOnceCommitted)
{
    rtl::FakeWaitServices fake;
    rtl::ScopedWaitServices scoped(fake);
    std::unique_ptr<TDIZDatabase> second(NewDatabase("Zweite", "statements.diz"));
    second->SetMultiUser(true);
    second->Open();
    auto exec = [&](const std::string& sql) {
        TDIZQuery q(nullptr);
        q.SetDatabaseName("Zweite");
        q.SQL().SetText(sql);
        q.ExecSQL();
    };
    Prepared p = PrepareAll();
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        second->StartTransaction();
        exec("UPDATE vat SET rate = 16, label = 'Neu' WHERE code = 'N'");
        exec("INSERT INTO pos VALUES (1, 'F', 3)");
        ExpectRerun(p, kVatBefore, kJoinBefore, kLeftBefore, kGroupBefore, "before the end");
        if (commit)
            second->Commit();
        else
            second->Rollback();
        if (commit)
            ExpectRerun(p, {"F|0|3", "N|16|150.5", "R|7|20"}, {"3|Frei", "20|Reduziert", "50.5|Neu", "100|Neu"},
                        {"3|Frei", "5|~", "20|Reduziert", "50.5|Neu", "100|Neu"},
                        {"F|1|3", "N|2|150.5", "R|1|20", "X|1|5"}, "after the commit");
        else
            ExpectRerun(p, kVatBefore, kJoinBefore, kLeftBefore, kGroupBefore, "after the rollback");
    }
}

// The small table dropped and made anew under the same name (other rows,
// columns in another order), emptied, and the database closed and opened
// again with another process's change in between.
TEST_F(PreparedRerunTest, ARerunFollowsATableMadeAnewEmptiedOrChangedWhileTheDatabaseWasClosed)
{
    QuickWaits quick;
    rtl::ScopedWaitServices scoped(quick);
    {
        // A prepared query holds its tables: the change comes after UnPrepare,
        // and the same query objects run again.
        Prepared p = PrepareAll();
        UnPrepareAll(p);
        Exec("DROP TABLE vat");
        Exec("CREATE TABLE vat (label VARCHAR(20), code VARCHAR(2), rate FLOAT, UNIQUE INDEX ux (code))");
        Exec("INSERT INTO vat VALUES ('Neu', 'N', 16)");
        ExpectRerun(p, {"N|16|150.5"}, {"50.5|Neu", "100|Neu"}, {"5|~", "20|~", "50.5|Neu", "100|Neu"}, kGroupBefore,
                    "made anew");
        UnPrepareAll(p);
        Exec("DROP TABLE vat");
        Exec("CREATE TABLE vat (code VARCHAR(2), rate FLOAT, label VARCHAR(20))");
        ExpectRerun(p, {}, {}, {"5|~", "20|~", "50.5|~", "100|~"}, kGroupBefore, "made anew empty");
        Exec("INSERT INTO vat VALUES ('N', 19, 'Normal'), ('R', 7, 'Reduziert')");
        ExpectRerun(p, kVatBefore, kJoinBefore, kLeftBefore, kGroupBefore, "filled again");
    }
    Prepared p = PrepareAll();
    Db->Close();
    EXPECT_FALSE(p.Vat->Active());
    auto helper = Helper();
    EXPECT_EQ(helper->Cmd("repeat 1 UPDATE vat SET rate = 16, label = 'Neu' WHERE code = 'N'").substr(0, 5), "ok 1 ");
    EXPECT_EQ(helper->Cmd("repeat 1 UPDATE pos SET total = 60 WHERE total = 50.5").substr(0, 5), "ok 1 ");
    EXPECT_EQ(helper->Cmd("close"), "ok");
    Db->Open();
    ExpectRerun(p, {"N|16|160", "R|7|20"}, {"20|Reduziert", "60|Neu", "100|Neu"},
                {"5|~", "20|Reduziert", "60|Neu", "100|Neu"}, {"N|2|160", "R|1|20", "X|1|5"}, "changed while closed");
}

// A query over all columns gets the table's columns as they are at its
// run (prepared again after each change, since a prepared query holds its
// table): after a column was added, dropped or renamed, and after the
// table was made anew with other types, by this process or another.
TEST_F(PreparedRerunTest, APreparedQueryOverAllColumnsFollowsTheTablesColumns)
{
    QuickWaits quick;
    rtl::ScopedWaitServices scoped(quick);
    auto q = Query("SELECT * FROM vat WHERE code = :Nr");
    // Run, then let go of the table for the next change.
    auto names = [&] {
        q->Prepare();
        q->Open();
        Strings out;
        for (int i = 0; i < q->FieldCount(); ++i)
            out.push_back(q->Fields()[i]->FieldName() + ":" + q->Fields()[i]->AsString());
        q->Close();
        q->UnPrepare();
        return out;
    };
    q->ParamByName("Nr").SetValue(rtl::Variant("N"));
    EXPECT_EQ(names(), Strings({"code:N", "rate:19", "label:Normal"}));
    EXPECT_EQ(names(), Strings({"code:N", "rate:19", "label:Normal"}));

    Exec("ALTER TABLE vat ADD (note VARCHAR(8) DEFAULT 'n')");
    Exec("UPDATE vat SET note = 'neu' WHERE code = 'N'");
    EXPECT_EQ(names(), Strings({"code:N", "rate:19", "label:Normal", "note:neu"})) << "a column added";
    Exec("ALTER TABLE vat RENAME COLUMN label TO text");
    EXPECT_EQ(names(), Strings({"code:N", "rate:19", "text:Normal", "note:neu"})) << "a column renamed";
    Exec("ALTER TABLE vat DROP (rate)");
    EXPECT_EQ(names(), Strings({"code:N", "text:Normal", "note:neu"})) << "a column dropped";
    auto helper = Helper();
    EXPECT_EQ(helper->Cmd("repeat 1 ALTER TABLE vat ADD (rate INTEGER)").substr(0, 5), "ok 1 ");
    EXPECT_EQ(helper->Cmd("repeat 1 UPDATE vat SET rate = 7").substr(0, 5), "ok 1 ");
    EXPECT_EQ(names(), Strings({"code:N", "text:Normal", "note:neu", "rate:7"})) << "another process's column";
    EXPECT_EQ(helper->Cmd("close"), "ok");
    Exec("DROP TABLE vat");
    Exec("CREATE TABLE vat (code VARCHAR(2), rate INTEGER)");
    Exec("INSERT INTO vat VALUES ('N', 16)");
    EXPECT_EQ(names(), Strings({"code:N", "rate:16"})) << "made anew";
}

}  // namespace
}  // namespace engine::statement_testing
