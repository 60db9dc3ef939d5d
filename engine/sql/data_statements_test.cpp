// Tests of INSERT, UPDATE and DELETE through a query component.
#include "engine/sql/statement_test_support.h"

#include "platform/rtl/stringlist.h"
#include "platform/rtl/variant.h"
#include "platform/rtl/waits.h"

#include <algorithm>
#include <string_view>

namespace engine::statement_testing {
namespace {

using Strings = std::vector<std::string>;

class DataStatements : public StatementFixture {
protected:
    void SetUp() override
    {
        StatementFixture::SetUp();
        Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10), c FLOAT, d DATE, m MEMO, UNIQUE INDEX ua (a))");
    }
};

TEST_F(DataStatements, InsertValuesRowsByListOrPosition)
{
    EXPECT_EQ(Exec("INSERT INTO t (a, b) VALUES (1, 'x'), (2, 'y')"), 2);
    // Without a list the values fill the first fields in order; a quoted
    // name in the list names a column too.
    EXPECT_EQ(Exec("INSERT INTO t VALUES (3, 'z', 1.5, '2011-06-29', 'text')"), 1);
    EXPECT_EQ(Exec("INSERT INTO t ('a', [c]) VALUES (4, 2 * 3)"), 1);
    EXPECT_EQ(Rows("t"),
              (Strings {"1|x|NULL|NULL|NULL", "2|y|NULL|NULL|NULL", "3|z|1,5|29.06.2011|text", "4|NULL|6|NULL|NULL"}));
    // A NULL clears the field.
    Exec("INSERT INTO t (a, b) VALUES (5, NULL)");
    EXPECT_EQ(Rows("t").back(), "5|NULL|NULL|NULL|NULL");
}

TEST_F(DataStatements, InsertTakesParametersOfEveryRow)
{
    EXPECT_EQ(Exec("INSERT INTO t (a, b) VALUES (:a, :b), (:a + 1, :b || 'q')",
                   {{"a", rtl::Variant(10)}, {"b", rtl::Variant(std::string("p"))}}),
              2);
    EXPECT_EQ(Rows("t"), (Strings {"10|p|NULL|NULL|NULL", "11|pq|NULL|NULL|NULL"}));
}

TEST_F(DataStatements, EveryValuesRowIsCheckedAgainstTheColumnList)
{
    struct Case {
        const char* Sql;
        int32_t Code;
        const char* Text;
    } cases[] = {
        {"INSERT INTO t (a, b) VALUES (1)", 20259,
         "Number of field names does not equal the number of field values: 2 <> 1. Found at line 1, column 29"},
        // A later row that differs is refused as well (it was stored into
        // the table's first fields).
        {"INSERT INTO t (a, b) VALUES (1, 'x'),\n (2)", 20259, "2 <> 1. Found at line 2, column 2"},
        {"INSERT INTO t (a, b) VALUES (1, 'x'), (2, 'y', 3)", 20259, "2 <> 3."},
        // Without a list a row may not have more values than the table
        // has fields.
        {"INSERT INTO t VALUES (1, 'x', 1, NULL, 'm', 6)", 20259, "5 <> 6."},
        {"INSERT t VALUES (1)", 30206, "Token 'INTO' expected, but 't' found"},
        {"INSERT INTO", 30209, "Unexpected end of SQL command"},
        {"INSERT INTO t (a,", 30059, "Missing symbol ')'"},
        {"INSERT INTO t (a b) VALUES (1)", 30212, "')' or ',' symbol expected, but 'b' found"},
        {"INSERT INTO t (1) VALUES (1)", 2156, "Field name expected, but '1' found"},
        {"INSERT INTO t VALUES 1", 30214, "'(' symbol expected, but '1' found"},
        {"INSERT INTO t VALUES (1) (2)", 20260, "End of SQL command expected, but '(' found"},
        {"INSERT INTO t (a) VALUES (1) garbage", 20260, "but 'garbage' found"},
        {"INSERT INTO t (zz) VALUES (1)", 0, "zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        std::string message;
        int32_t code = -1;
        try {
            Exec(c.Sql);
        } catch (const EDIZException& e) {
            code = e.NativeError;
            message = e.what();
        } catch (const std::exception& e) {
            code = 0;
            message = e.what();
        }
        EXPECT_EQ(code, c.Code) << message;
        EXPECT_NE(message.find(c.Text), std::string::npos) << message;
    }
    EXPECT_TRUE(Rows("t").empty());
}

TEST_F(DataStatements, AnInsertThatFailsPartWayLeavesNoneOfItsRows)
{
    Exec("INSERT INTO t (a) VALUES (1)");
    // The third row breaks the unique index: the first two are not kept.
    EXPECT_NE(ExecError("INSERT INTO t (a, b) VALUES (7, 'r1'), (8, 'r2'), (1, 'r3'), (9, 'r4')").Message, "");
    EXPECT_EQ(Rows("t"), (Strings {"1|NULL|NULL|NULL|NULL"}));
    // A value that does not convert in the second row: the same.
    EXPECT_NE(ExecError("INSERT INTO t (a, d) VALUES (7, NULL), (8, 'no date')").Message, "");
    EXPECT_EQ(Rows("t"), (Strings {"1|NULL|NULL|NULL|NULL"}));

    // Inside the user's transaction the failure is reported and the
    // transaction can still be rolled back as a whole.
    Db->StartTransaction();
    Exec("INSERT INTO t (a) VALUES (20)");
    EXPECT_NE(ExecError("INSERT INTO t (a) VALUES (21), (1)").Message, "");
    Db->Rollback();
    EXPECT_EQ(Rows("t"), (Strings {"1|NULL|NULL|NULL|NULL"}));
}

TEST_F(DataStatements, APreparedInsertRunsAgainOnNewParameterValues)
{
    Exec("CREATE TABLE u (a INTEGER, b VARCHAR(10), c FLOAT, d DATE, m MEMO)");
    TDIZQuery query(nullptr);
    query.SetDatabaseName("Database");
    query.SQL().SetText("INSERT INTO :tab (a, b) VALUES (:a, :b), (:a + 100, 'k' || :b)");
    query.Prepare();
    struct Run {
        const char* Table;
        rtl::Variant A, B;
    } runs[] = {
        {"t", rtl::Variant(1), rtl::Variant(std::string("x"))},
        {"t", rtl::Variant(2), rtl::Variant(std::string("y"))},
        // Values of another kind (a text for a number, a null) and another
        // table name: the statement is read afresh.
        {"t", rtl::Variant(std::string("3")), rtl::Variant()},
        {"u", rtl::Variant(4), rtl::Variant(std::string("z"))},
        {"t", rtl::Variant(5), rtl::Variant(std::string("w"))},
        // The same kinds again, with a longer text and a null in between.
        {"t", rtl::Variant(7), rtl::Variant(std::string("longer"))},
        {"t", rtl::Variant(8), rtl::Variant()},
        {"t", rtl::Variant(9), rtl::Variant(std::string("v"))},
    };
    for (const Run& run : runs) {
        query.ParamByName("tab").SetValue(rtl::Variant(std::string(run.Table)));
        query.ParamByName("a").SetValue(run.A);
        query.ParamByName("b").SetValue(run.B);
        query.ExecSQL();
        EXPECT_EQ(query.RowsAffected(), 2);
    }
    EXPECT_EQ(Rows("t", "ua"), (Strings {"1|x|NULL|NULL|NULL", "2|y|NULL|NULL|NULL", "3|NULL|NULL|NULL|NULL",
                                         "5|w|NULL|NULL|NULL", "7|longer|NULL|NULL|NULL", "8|NULL|NULL|NULL|NULL",
                                         "9|v|NULL|NULL|NULL", "101|kx|NULL|NULL|NULL", "102|ky|NULL|NULL|NULL",
                                         "103|k|NULL|NULL|NULL", "105|kw|NULL|NULL|NULL", "107|klonger|NULL|NULL|NULL",
                                         "108|k|NULL|NULL|NULL", "109|kv|NULL|NULL|NULL"}));
    EXPECT_EQ(Rows("u"), (Strings {"4|z|NULL|NULL|NULL", "104|kz|NULL|NULL|NULL"}));

    // A failed run (a duplicate key) changes nothing; the next one runs.
    query.ParamByName("tab").SetValue(rtl::Variant(std::string("t")));
    query.ParamByName("a").SetValue(rtl::Variant(1));
    query.ParamByName("b").SetValue(rtl::Variant(std::string("dup")));
    EXPECT_THROW(query.ExecSQL(), std::exception);
    query.ParamByName("a").SetValue(rtl::Variant(6));
    query.ExecSQL();
    EXPECT_EQ(Rows("t", "ua").size(), 16u);

    // Inside a transaction the runs keep the table open: a rollback takes
    // back all of them, and the table can be dropped once the query is
    // unprepared.
    Db->StartTransaction();
    for (int a = 10; a < 13; ++a) {
        query.ParamByName("a").SetValue(rtl::Variant(a));
        query.ExecSQL();
    }
    EXPECT_EQ(Rows("t", "ua").size(), 22u);
    Db->Rollback();
    EXPECT_EQ(Rows("t", "ua").size(), 16u);
    query.UnPrepare();
    Exec("DROP TABLE u");
    EXPECT_FALSE(TableExists("u"));

    // A subquery among the values is evaluated again at every run.
    TDIZQuery next(nullptr);
    next.SetDatabaseName("Database");
    next.SQL().SetText("INSERT INTO t (a) VALUES ((SELECT MAX(a) FROM t) + :n)");
    next.Prepare();
    for (int run = 0; run < 2; ++run) {
        next.ParamByName("n").SetValue(rtl::Variant(1000));
        next.ExecSQL();
    }
    EXPECT_EQ(Rows("t", "ua").back(), "2109|NULL|NULL|NULL|NULL");
}

TEST_F(DataStatements, AnUpdateReadsEachRowsOwnMemo)
{
    // Right-hand sides read the memo of the row being changed, never one
    // read for a row before it; the changed memo is stored with its row.
    Exec("INSERT INTO t (a, m) VALUES (1, 'eins'), (2, NULL), (3, 'drei'), (4, 'vierzig')");
    EXPECT_EQ(Exec("UPDATE t SET b = m, m = m || '!' WHERE a > 0"), 4);
    EXPECT_EQ(Rows("t"), (Strings {"1|eins|NULL|NULL|eins!", "2|NULL|NULL|NULL|!", "3|drei|NULL|NULL|drei!",
                                   "4|vierzig|NULL|NULL|vierzig!"}));
    EXPECT_EQ(Exec("UPDATE t SET m = b || m WHERE a <> 2"), 3);
    EXPECT_EQ(Rows("t")[2], "3|drei|NULL|NULL|dreidrei!");
    EXPECT_EQ(Rows("t")[3], "4|vierzig|NULL|NULL|vierzigvierzig!");
}

TEST_F(DataStatements, DeleteAndUpdateOfRowsWithMemoValuesKeepTheOthersValues)
{
    // Values of several BLOB blocks each, different per row.
    auto memo = [](int a) { return std::string(3000 + 10 * a, char('a' + a % 26)); };
    for (int a = 1; a <= 20; ++a)
        Exec("INSERT INTO t (a, m) VALUES (" + std::to_string(a) + ", '" + memo(a) + "')");
    EXPECT_EQ(Exec("DELETE FROM t WHERE a > 10 OR a = 3"), 11);
    EXPECT_EQ(Exec("UPDATE t SET m = b WHERE a <= 2"), 2);  // a null value
    EXPECT_EQ(Exec("INSERT INTO t (a, m) VALUES (30, '" + memo(30) + "')"), 1);
    auto table = Table("t");
    table->SetIndexName("ua");
    table->Open();
    std::vector<int> seen;
    for (table->First(); !table->Eof(); table->Next()) {
        const int a = table->FieldByName("a")->AsInteger();
        seen.push_back(a);
        const std::string expected = a <= 2 ? std::string() : memo(a);
        EXPECT_EQ(table->FieldByName("m")->AsString(), expected) << a;
    }
    EXPECT_EQ(seen, (std::vector<int> {1, 2, 4, 5, 6, 7, 8, 9, 10, 30}));
}

TEST_F(DataStatements, RowsAffectedIsTheSumOverTheText)
{
    EXPECT_EQ(Exec("INSERT INTO t (a) VALUES (1), (2); INSERT INTO t (a) VALUES (3); CREATE INDEX ib ON t (b)"), 3);
}

}  // namespace
}  // namespace engine::statement_testing

namespace engine::statement_testing {
namespace {

class ChangeStatements : public StatementFixture {
protected:
    void SetUp() override
    {
        StatementFixture::SetUp();
        Exec("CREATE TABLE t (k INTEGER, a INTEGER, b INTEGER, s VARCHAR(10), INDEX ia (a), UNIQUE INDEX uk (k));"
             "INSERT INTO t VALUES (1, 1, 2, 'x'), (2, 6, 2, 'y'), (3, 7, 3, 'z'), (4, 8, 2, NULL)");
    }
};

TEST_F(ChangeStatements, UpdateChangesTheRowsItsConditionTakes)
{
    EXPECT_EQ(Exec("UPDATE t SET a = a + 1 WHERE b = 2"), 3);
    EXPECT_EQ(Rows("t"), (Strings {"1|2|2|x", "2|7|2|y", "3|7|3|z", "4|9|2|NULL"}));
    // A qualified column, a parameter, several assignments.
    EXPECT_EQ(Exec("UPDATE t SET t.s = :s, b = 0 WHERE k > :k",
                   {{"s", rtl::Variant(std::string("p"))}, {"k", rtl::Variant(2)}}),
              2);
    EXPECT_EQ(Rows("t"), (Strings {"1|2|2|x", "2|7|2|y", "3|7|0|p", "4|9|0|p"}));
    EXPECT_EQ(Exec("UPDATE t x SET x.a = 0"), 4);
    EXPECT_EQ(Exec("UPDATE t SET s = NULL WHERE k = 99"), 0);
}

TEST_F(ChangeStatements, EveryRightHandSideReadsTheRowAsItWas)
{
    Exec("UPDATE t SET a = b, b = a");
    EXPECT_EQ(Rows("t"), (Strings {"1|2|1|x", "2|2|6|y", "3|3|7|z", "4|2|8|NULL"}));
}

TEST_F(ChangeStatements, AnUpdateOfTheColumnItsSearchUsesChangesEachRowOnce)
{
    // The search runs over the index on a; the changed rows move ahead of
    // it in that index and must not be met again.
    EXPECT_EQ(Exec("UPDATE t SET a = a + 10 WHERE a > 5"), 3);
    EXPECT_EQ(Rows("t"), (Strings {"1|1|2|x", "2|16|2|y", "3|17|3|z", "4|18|2|NULL"}));
}

TEST_F(ChangeStatements, AnUpdateThatFailsPartWayChangesNothing)
{
    // The third row's new key collides with a row changed before it.
    EXPECT_NE(ExecError("UPDATE t SET k = 5 WHERE b = 2").Message, "");
    EXPECT_EQ(Rows("t"), (Strings {"1|1|2|x", "2|6|2|y", "3|7|3|z", "4|8|2|NULL"}));
}

TEST_F(ChangeStatements, DeleteRemovesAndCountsTheRowsItsConditionTakes)
{
    EXPECT_EQ(Exec("DELETE FROM t WHERE a > 5 AND b = 2"), 2);
    EXPECT_EQ(Rows("t"), (Strings {"1|1|2|x", "3|7|3|z"}));
    EXPECT_EQ(Exec("DELETE FROM t WHERE k = 99"), 0);
    EXPECT_EQ(Exec("DELETE FROM t"), 2);
    EXPECT_TRUE(Rows("t").empty());
}

TEST_F(ChangeStatements, UpdateAndDeleteTakeTheRowsOfEveryKindOfCondition)
{
    // Inside a transaction that added a row of its own (5, 9, 2, 'w'):
    // conditions the tests on the stored records decide alone, in part or
    // not at all, one over the index on a; each UPDATE and DELETE is
    // rolled back with the transaction.
    const Strings before = Rows("t");
    const struct Case {
        const char* Where;
        Strings Keys;  // the rows it takes
    } cases[] = {
        {"b = 2", {"1", "2", "4", "5"}},
        {"a > 5", {"2", "3", "4", "5"}},
        {"s = 'w'", {"5"}},
        {"a > 5 AND s LIKE '%y'", {"2"}},
        {"a + b > 9", {"3", "4", "5"}},
        {"b = 3 OR s IS NULL", {"3", "4"}},
        {"b > 7", {}},
    };
    auto keys = [this] {
        Strings k;
        for (const std::string& row : Rows("t"))
            k.push_back(row.substr(0, row.find('|')));
        std::sort(k.begin(), k.end());
        return k;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Where);
        Db->StartTransaction();
        Exec("INSERT INTO t VALUES (5, 9, 2, 'w')");
        Strings moved = {"1", "2", "3", "4", "5"}, kept;
        for (std::string& k : moved)
            if (std::find(c.Keys.begin(), c.Keys.end(), k) != c.Keys.end())
                k = std::to_string(std::stoi(k) + 10);
            else
                kept.push_back(k);
        std::sort(moved.begin(), moved.end());
        EXPECT_EQ(Exec(std::string("UPDATE t SET k = k + 10 WHERE ") + c.Where), int32_t(c.Keys.size()));
        EXPECT_EQ(keys(), moved);
        EXPECT_EQ(Exec(std::string("DELETE FROM t WHERE ") + c.Where), int32_t(c.Keys.size()));
        EXPECT_EQ(keys(), kept);
        Db->Rollback();
        EXPECT_EQ(Rows("t"), before);
    }
    // A table of the in-memory database the same way.
    Exec("SELECT * INTO MEMORY m FROM t");
    EXPECT_EQ(Exec("UPDATE MEMORY m SET k = k + 10 WHERE b = 2"), 3);
    EXPECT_EQ(Exec("DELETE FROM MEMORY m WHERE k > 10"), 3);
    auto m = Table("m", "MEMORY");
    m->Open();
    EXPECT_EQ(m->RecordCount(), 1);
    EXPECT_EQ(m->FieldByName("k")->AsInteger(), 3);
}

TEST_F(ChangeStatements, ConditionsOnNullsTakeTheRowsOfTheComparisonRules)
{
    // A comparison involving a null is false, never unknown (so NOT of it
    // takes the row); against a null or text constant a null is a value
    // below all others.  A constant may stand on either side, numbers of
    // both kinds meet, text compares by the collation.  Each condition is
    // also run with its columns wrapped in an expression no test on the
    // stored records can take: both must take the same rows.
    Exec("CREATE TABLE n (k INTEGER, i INTEGER, f FLOAT, s VARCHAR(10));"
         "INSERT INTO n VALUES (1, 5, 1.5, 'Bäcker'), (2, NULL, NULL, NULL), (3, -3, 2, 'bäcker'),"
         " (4, 10, NULL, 'Zahn'), (5, NULL, -0.5, 'apfel')");
    const struct Case {
        const char* Where;
        const char* Wrapped;
        Strings Keys;
    } cases[] = {
        {"i > 0", "i + 0 > 0", {"1", "4"}},
        {"0 < i", "0 < i + 0", {"1", "4"}},
        {"i <> 5", "i + 0 <> 5", {"3", "4"}},
        {"5 <> i", "5 <> i + 0", {"3", "4"}},
        {"NOT (i > 0)", "NOT (i + 0 > 0)", {"2", "3", "5"}},
        {"NOT (5 = i)", "NOT (5 = i + 0)", {"2", "3", "4", "5"}},
        // A null constant against an expression is three-valued: no wrapped
        // form.
        {"i = NULL", nullptr, {"2", "5"}},
        {"i <> NULL", nullptr, {"1", "3", "4"}},
        {"i IS NULL", "i + 0 IS NULL", {"2", "5"}},
        {"i IS NOT NULL AND i < 6", "i + 0 IS NOT NULL AND i + 0 < 6", {"1", "3"}},
        {"f >= 1.5", "f + 0 >= 1.5", {"1", "3"}},
        {"2 > f", "2 > f + 0", {"1", "5"}},
        {"i > 1.5", "i + 0 > 1.5", {"1", "4"}},
        {"f = 2", "f + 0 = 2", {"3"}},
        {"f < i", "f + 0 < i + 0", {"1"}},
        {"s = 'Bäcker'", "s || '' = 'Bäcker'", {"1"}},
        {"s > 'B'", "s || '' > 'B'", {"1", "3", "4"}},
        {"'b' > s", "'b' > s || ''", {"2", "5"}},
        {"NOT (s = 'Zahn')", "NOT (s || '' = 'Zahn')", {"1", "2", "3", "5"}},
        {"NOT (i > 0 AND f > 0)", "NOT (i + 0 > 0 AND f + 0 > 0)", {"2", "3", "4", "5"}},
        {"i > 0 OR f > 0", "i + 0 > 0 OR f + 0 > 0", {"1", "3", "4"}},
        {"k > 1 AND NOT (i < 0)", "k + 0 > 1 AND NOT (i + 0 < 0)", {"2", "4", "5"}},
    };
    auto keys = [this] {
        Strings k;
        for (const std::string& row : Rows("n"))
            k.push_back(row.substr(0, row.find('|')));
        std::sort(k.begin(), k.end());
        return k;
    };
    const Strings all = {"1", "2", "3", "4", "5"};
    for (const Case& c : cases) {
        for (const char* where : {c.Where, c.Wrapped}) {
            if (where == nullptr)
                continue;
            SCOPED_TRACE(where);
            Strings kept;
            for (const std::string& k : all)
                if (std::find(c.Keys.begin(), c.Keys.end(), k) == c.Keys.end())
                    kept.push_back(k);
            Db->StartTransaction();
            EXPECT_EQ(Exec(std::string("UPDATE n SET k = k + 10 WHERE ") + where), int32_t(c.Keys.size()));
            Db->Rollback();
            Db->StartTransaction();
            EXPECT_EQ(Exec(std::string("DELETE FROM n WHERE ") + where), int32_t(c.Keys.size()));
            EXPECT_EQ(keys(), kept);
            Db->Rollback();
            EXPECT_EQ(keys(), all);
        }
    }
}

TEST_F(ChangeStatements, TheRowsOfATransactionAreTakenAsItLeftThem)
{
    // Another cursor of the session changed, added and deleted rows of the
    // transaction before the statements run: they find the rows by their
    // new values, and the rows an earlier statement changed.
    Db->StartTransaction();
    auto other = Table("t");
    other->SetIndexName("uk");
    other->Open();
    ASSERT_TRUE(other->FindKey({rtl::Variant(2)}));
    other->Edit();
    other->FieldByName("b")->SetAsInteger(9);
    other->Post();
    ASSERT_TRUE(other->FindKey({rtl::Variant(4)}));
    other->Delete();
    other->Append();
    other->FieldByName("k")->SetAsInteger(6);
    other->FieldByName("a")->SetAsInteger(60);
    other->FieldByName("b")->SetAsInteger(9);
    other->Post();
    EXPECT_EQ(Exec("UPDATE t SET a = a + 100 WHERE b = 2"), 1);  // k = 1 only
    EXPECT_EQ(Exec("UPDATE t SET s = 'n' WHERE b = 9"), 2);
    EXPECT_EQ(Exec("UPDATE t SET b = 0 WHERE a > 100"), 1);
    EXPECT_EQ(Exec("DELETE FROM t WHERE s = 'n' AND a < 10"), 1);  // k = 2
    EXPECT_EQ(Exec("DELETE FROM t WHERE b = 2"), 0);
    EXPECT_EQ(Rows("t", "uk"), (Strings {"1|101|0|x", "3|7|3|z", "6|60|9|n"}));
    // The other cursor sees the statements' changes.
    other->Refresh();
    other->First();
    EXPECT_EQ(other->FieldByName("a")->AsInteger(), 101);
    EXPECT_EQ(other->RecordCount(), 3);
    other->Close();
    Db->Commit();
    EXPECT_EQ(Rows("t", "uk"), (Strings {"1|101|0|x", "3|7|3|z", "6|60|9|n"}));
}

TEST_F(ChangeStatements, ADeleteThatMeetsALockedRecordDeletesNothing)
{
    Db->Close();
    Db->SetMultiUser(true);
    Db->Open();
    std::unique_ptr<TDIZDatabase> second(NewDatabase("Zweite", "statements.diz"));
    second->SetMultiUser(true);
    second->Open();
    auto other = Table("t", "Zweite");
    other->SetIndexName("uk");
    other->Open();
    ASSERT_TRUE(other->FindKey({rtl::Variant(3)}));
    other->Edit();  // holds the record lock of k = 3, a row after others
    rtl::FakeWaitServices waits;
    rtl::ScopedWaitServices fake(waits);
    EXPECT_NE(ExecError("DELETE FROM t").Message.find("Record is locked"), std::string::npos);
    EXPECT_EQ(Rows("t"), (Strings {"1|1|2|x", "2|6|2|y", "3|7|3|z", "4|8|2|NULL"}));
    other->Cancel();
    // Freed, the same statement deletes every row.
    EXPECT_EQ(Exec("DELETE FROM t"), 4);
    EXPECT_TRUE(Rows("t").empty());
    other->Close();
}

TEST_F(ChangeStatements, ADatabaseOpenedReadOnlyRefusesEveryChange)
{
    Db->Close();
    Db->SetReadOnly(true);
    Db->Open();
    for (const char* sql : {"DELETE FROM t WHERE k = 2", "DELETE FROM t", "UPDATE t SET a = 0 WHERE k = 2",
                            "INSERT INTO t VALUES (9, 9, 9, 'n')"}) {
        SCOPED_TRACE(sql);
        const TRaised raised = ExecError(sql);
        EXPECT_NE(raised.Code, 0) << raised.Message;
        EXPECT_EQ(Rows("t"), (Strings {"1|1|2|x", "2|6|2|y", "3|7|3|z", "4|8|2|NULL"}));
    }
    Db->Close();
    Db->SetReadOnly(false);
    Db->Open();
    EXPECT_EQ(Rows("t"), (Strings {"1|1|2|x", "2|6|2|y", "3|7|3|z", "4|8|2|NULL"}));
}

TEST_F(ChangeStatements, ChangesOverManyRecordPagesTakeEachRowOnce)
{
    // Enough rows for many record pages; every third row goes, the others
    // grow (their text is longer than before) and move in the index the
    // search may use.
    Exec("CREATE TABLE g (k INTEGER, a INTEGER, s VARCHAR(200), INDEX ga (a))");
    std::string insert = "INSERT INTO g VALUES ";
    for (int k = 0; k < 3000; ++k)
        insert += (k ? ", (" : "(") + std::to_string(k) + ", " + std::to_string(k % 100) + ", 'x')";
    EXPECT_EQ(Exec(insert), 3000);
    EXPECT_EQ(Exec("DELETE FROM g WHERE k - (k / 3) * 3 = 0"), 1000);
    EXPECT_EQ(Exec("UPDATE g SET a = a + 100, s = 'verlängerter Text einer Zeile, die wächst' WHERE a >= 50"), 1000);
    EXPECT_EQ(Exec("UPDATE g SET a = a - 1 WHERE a < 50"), 1000);
    auto table = Table("g");
    table->Open();
    int rows = 0;
    int64_t sum = 0;
    for (table->First(); !table->Eof(); table->Next()) {
        const int k = table->FieldByName("k")->AsInteger();
        const int a = table->FieldByName("a")->AsInteger();
        EXPECT_NE(k % 3, 0);
        EXPECT_EQ(a, k % 100 >= 50 ? k % 100 + 100 : k % 100 - 1) << "k " << k;
        ++rows;
        sum += k;
    }
    EXPECT_EQ(rows, 2000);
    EXPECT_EQ(sum, int64_t(3000) * 2999 / 2 - int64_t(3) * 999 * 1000 / 2);
    table->Close();
    EXPECT_EQ(Exec("DELETE FROM g WHERE a >= 0"), 2000 - 20);  // the a = -1 rows stay
    EXPECT_EQ(Exec("DELETE FROM g"), 20);
}

TEST_F(ChangeStatements, ParseErrorsAndRefusedRowSources)
{
    Exec("CREATE TABLE u (k INTEGER)");
    struct Case {
        const char* Sql;
        int32_t Code;
        const char* Text;
    } cases[] = {
        {"UPDATE t SET a = 1 ORDER BY b", 30222, "Token ',' expected, but 'ORDER' found at line 1, column 20"},
        {"UPDATE t a = 1", 30220, "Token 'SET' expected, but '=' found"},
        {"UPDATE t SET a 1", 30221, "Token '=' expected, but '1' found"},
        {"UPDATE t SET a = 1,", 30223, "Unexpected end of SQL command"},
        {"UPDATE t SET a = 1 WHERE b = 2 c", 20260, "End of SQL command expected, but 'c' found"},
        {"UPDATE t SET v.a = 1", 30327, "Invalid table name"},
        {"UPDATE", 30217, "Table name expected"},
        // A DELETE whose rows would not come from one table is refused.
        {"DELETE FROM t JOIN u ON t.k = u.k", 30219, "DELETE needs one table to delete from, but 'JOIN' found"},
        {"DELETE FROM t, u WHERE t.k = u.k", 30219, "but ',' found"},
        {"DELETE FROM (SELECT * FROM t) s", 30219, "but '(' found"},
        {"DELETE t", 30218, "Token 'FROM' expected, but 't' found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        const TRaised raised = ExecError(c.Sql);
        EXPECT_EQ(raised.Code, c.Code) << raised.Message;
        EXPECT_NE(raised.Message.find(c.Text), std::string::npos) << raised.Message;
    }
    EXPECT_EQ(Rows("t").size(), 4u);
}

TEST_F(ChangeStatements, InsertSelectCopiesTheRowsOfAQuery)
{
    Exec("CREATE TABLE c (k INTEGER, s VARCHAR(10), n INTEGER)");
    EXPECT_EQ(Exec("INSERT INTO c SELECT k, s FROM t WHERE b = 2"), 3);
    EXPECT_EQ(Rows("c"), (Strings {"1|x|NULL", "2|y|NULL", "4|NULL|NULL"}));
    EXPECT_EQ(Exec("INSERT INTO c (n, k) (SELECT a * 10, k FROM t WHERE k = 3)"), 1);
    EXPECT_EQ(Rows("c").back(), "3|NULL|70");
    // A table copied into itself: each row once.
    EXPECT_EQ(Exec("INSERT INTO c SELECT * FROM c"), 4);
    EXPECT_EQ(Rows("c").size(), 8u);
    // A query with another number of columns than the list has names.
    const TRaised raised = ExecError("INSERT INTO c (k, s) SELECT k FROM t");
    EXPECT_EQ(raised.Code, 20259) << raised.Message;
    EXPECT_NE(raised.Message.find("2 <> 1. Found at line 1, column 22"), std::string::npos) << raised.Message;
    // A copy that breaks the unique index leaves none of its rows.
    EXPECT_NE(ExecError("INSERT INTO t (k) SELECT k + 4 FROM c").Message, "");
    EXPECT_EQ(Rows("t").size(), 4u);
    // No temporary copy is left behind.
    rtl::TStringList temporary;
    TDIZDatabase temp(nullptr);
    temp.SetDatabaseName("TEMP");
    temp.GetTablesList(temporary);
    for (int i = 0; i < temporary.Count(); ++i)
        EXPECT_EQ(temporary[i].find("TmpTableForInsert"), std::string::npos) << temporary[i];
}

TEST_F(ChangeStatements, UncorrelatedSubqueriesInSetAndWhere)
{
    Exec("CREATE TABLE u (k INTEGER, x INTEGER, y VARCHAR(10));"
         "INSERT INTO u VALUES (1, 100, 'one'), (3, 300, 'three')");
    EXPECT_EQ(Exec("UPDATE t SET a = 0 WHERE k IN (SELECT k FROM u)"), 2);

    EXPECT_EQ(Rows("t"), (Strings {"1|0|2|x", "2|6|2|y", "3|0|3|z", "4|8|2|NULL"}));
    EXPECT_EQ(Exec("UPDATE t SET b = (SELECT MAX(x) FROM u) WHERE k = 2"), 1);
    EXPECT_EQ(Rows("t")[1], "2|6|300|y");
    EXPECT_EQ(Exec("DELETE FROM t WHERE k NOT IN (SELECT k FROM u)"), 2);
    EXPECT_EQ(Rows("t"), (Strings {"1|0|2|x", "3|0|3|z"}));
}

TEST_F(ChangeStatements, ATableWriteLockedByAnotherSessionIsWaitedForThenReported)
{
    Exec("CREATE TABLE c (k INTEGER)");
    Db->Close();
    Db->SetMultiUser(true);
    Db->Open();
    std::unique_ptr<TDIZDatabase> second(NewDatabase("Zweite", "statements.diz"));
    second->SetMultiUser(true);
    second->Open();
    auto locked = Table("t", "Zweite");
    locked->Open();
    auto lockedCopy = Table("c", "Zweite");
    lockedCopy->Open();
    ASSERT_TRUE(locked->Handle()->LockTable(TDIZLockType::ltXIRW, 1, 0, true));
    ASSERT_TRUE(lockedCopy->Handle()->LockTable(TDIZLockType::ltXIRW, 1, 0, true));

    rtl::FakeWaitServices waits;
    rtl::ScopedWaitServices fake(waits);
    struct Case {
        const char* Sql;
        int32_t Code;
    } cases[] = {
        {"UPDATE t SET a = 0", 20223},
        {"DELETE FROM t WHERE k = 1", 20223},
        {"INSERT INTO c SELECT k FROM t", 20224},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        waits.ClearSleeps();
        const TRaised raised = ExecError(c.Sql);
        EXPECT_EQ(raised.Code, c.Code) << raised.Message;
        EXPECT_NE(raised.Message.find("Table is locked"), std::string::npos) << raised.Message;
        // 1,125 tries, 80 ms apart.
        size_t eighty = 0;
        for (uint32_t ms : waits.Sleeps())
            eighty += ms == 80 ? 1 : 0;
        EXPECT_EQ(eighty, 1124u);
    }
    locked->Handle()->UnlockTable(TDIZLockType::ltXIRW, false);
    lockedCopy->Handle()->UnlockTable(TDIZLockType::ltXIRW, false);
    EXPECT_EQ(Exec("UPDATE t SET a = 0 WHERE k = 1"), 1);
    EXPECT_EQ(Exec("INSERT INTO c SELECT k FROM t"), 4);
    locked->Close();
    lockedCopy->Close();
}

TEST_F(ChangeStatements, ARecordReadThatAnotherSessionsLockRefusesIsALockConflict)
{
    Db->Close();
    Db->SetMultiUser(true);
    Db->Open();
    TDIZQuery query(nullptr);
    query.SetDatabaseName("Database");
    query.SetRequestLive(true);
    query.SQL().SetText("SELECT * FROM t");
    query.Open();
    std::unique_ptr<TDIZDatabase> second(NewDatabase("Zweite", "statements.diz"));
    second->SetMultiUser(true);
    second->Open();
    auto locked = Table("t", "Zweite");
    locked->Open();
    ASSERT_TRUE(locked->Handle()->LockTable(TDIZLockType::ltRW, 1, 0, true));

    rtl::FakeWaitServices waits;
    rtl::ScopedWaitServices fake(waits);
    // Reported as "Table is locked" (a conflict the statements try again:
    // the record count's lock, or the read's own when the other process
    // came in between), never as a record that cannot be read.
    try {
        query.Next();
        ADD_FAILURE() << "the read went through";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Table is locked"), std::string::npos) << e.what();
    }
    locked->Handle()->UnlockTable(TDIZLockType::ltRW, false);
    query.First();
    EXPECT_FALSE(query.Eof());
    query.Close();
    locked->Close();
}

TEST_F(ChangeStatements, AStatementStartedWhileAnotherSessionHoldsTheWriteLockTriesAgain)
{
    Db->Close();
    Db->SetMultiUser(true);
    Db->Open();
    std::unique_ptr<TDIZDatabase> second(NewDatabase("Zweite", "statements.diz"));
    second->SetMultiUser(true);
    second->Open();
    auto other = Table("t", "Zweite");
    other->Open();
    // Held before the statement starts: its first read of the table is
    // refused (after the read's own waits), a conflict like a locked record.
    ASSERT_TRUE(other->Handle()->LockTable(TDIZLockType::ltRW, 1, 0, true));

    rtl::FakeWaitServices waits;
    rtl::ScopedWaitServices fake(waits);
    auto passes = [&] {
        size_t pauses = 0;
        for (uint32_t ms : waits.Sleeps())
            pauses += ms == 100 ? 1 : 0;
        return pauses + 1;
    };
    // The lock stays: 15 passes, then the statement's "Table is locked";
    // nothing changed.
    for (const char* sql : {"UPDATE t SET a = a + 1", "DELETE FROM t"}) {
        SCOPED_TRACE(sql);
        waits.ClearSleeps();
        const TRaised raised = ExecError(sql);
        EXPECT_EQ(raised.Code, 20223) << raised.Message;
        EXPECT_NE(raised.Message.find("Table is locked"), std::string::npos) << raised.Message;
        EXPECT_EQ(passes(), std::string_view(sql).starts_with("UPDATE") ? 15u : 1u);
    }

    // The other session lets go while the UPDATE pauses after its first
    // pass: the second pass changes every row once.
    waits.ClearSleeps();
    waits.OnSleep = [&](uint32_t ms) {
        if (ms == 100)
            other->Handle()->UnlockTable(TDIZLockType::ltRW, false);
    };
    EXPECT_EQ(Exec("UPDATE t SET a = a + 1"), 4);
    EXPECT_EQ(passes(), 2u);
    waits.OnSleep = nullptr;
    other->Close();
    EXPECT_EQ(Rows("t"), (Strings {"1|2|2|x", "2|7|2|y", "3|8|3|z", "4|9|2|NULL"}));
}

TEST_F(ChangeStatements, CorrelatedSubqueriesReadTheRowBeingChanged)
{
    Exec("CREATE TABLE u (k INTEGER, x INTEGER, y VARCHAR(10));"
         "INSERT INTO u VALUES (1, 100, 'one'), (3, 300, 'three'), (3, 301, 'drei')");
    EXPECT_EQ(Exec("UPDATE t SET (a, s) = (SELECT x, y FROM u WHERE u.k = t.k AND u.x < 301) "
                   "WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k)"),
              2);
    EXPECT_EQ(Rows("t"), (Strings {"1|100|2|one", "2|6|2|y", "3|300|3|three", "4|8|2|NULL"}));
    // A row with no partner gets nulls; a value may also count.
    EXPECT_EQ(Exec("UPDATE t x SET b = (SELECT COUNT(*) FROM u WHERE u.k = x.k) + 10"), 4);
    EXPECT_EQ(Rows("t"), (Strings {"1|100|11|one", "2|6|10|y", "3|300|12|three", "4|8|10|NULL"}));
    EXPECT_EQ(Exec("UPDATE t SET (a, s) = (SELECT x, y FROM u WHERE u.k = t.k) WHERE k = 2"), 1);
    EXPECT_EQ(Rows("t")[1], "2|NULL|10|NULL");
    // More than one row for a row subquery: the statement fails and
    // changes nothing.
    EXPECT_EQ(ExecError("UPDATE t SET (a, s) = (SELECT x, y FROM u WHERE u.k = t.k)").Code, 20247);
    EXPECT_EQ(Rows("t")[0], "1|100|11|one");

    EXPECT_EQ(Exec("DELETE FROM t WHERE NOT EXISTS (SELECT * FROM u WHERE u.k = t.k)"), 2);
    EXPECT_EQ(Rows("t"), (Strings {"1|100|11|one", "3|300|12|three"}));

    // A subquery over the changed table itself sees the rows changed before.
    EXPECT_EQ(Exec("UPDATE t SET b = (SELECT SUM(b) FROM t x WHERE x.k <= t.k) + 1"), 2);
    EXPECT_EQ(Rows("t"), (Strings {"1|100|12|one", "3|300|25|three"}));
}

TEST_F(ChangeStatements, AnUpdateThatMeetsALockedRecordTriesAgainAndCountsOnePass)
{
    Db->Close();
    Db->SetMultiUser(true);
    Db->Open();
    std::unique_ptr<TDIZDatabase> second(NewDatabase("Zweite", "statements.diz"));
    second->SetMultiUser(true);
    second->Open();
    auto other = Table("t", "Zweite");
    other->SetIndexName("uk");
    other->Open();
    ASSERT_TRUE(other->FindKey({rtl::Variant(3)}));
    other->Edit();  // holds the record lock of k = 3

    // The first pass waits for the record (15 sleeps of 100 ms), fails,
    // and the statement sleeps 100 ms before its second pass; the other
    // user lets go of the record meanwhile.
    rtl::FakeWaitServices waits;
    rtl::ScopedWaitServices fake(waits);
    int hundreds = 0;
    waits.OnSleep = [&](uint32_t ms) {
        if (ms == 100 && ++hundreds == 16) {
            // The other user's cancel reports that the table changed
            // meanwhile; its record is free all the same.
            try {
                other->Cancel();
            } catch (const std::exception&) {
            }
        }
    };
    EXPECT_EQ(Exec("UPDATE t SET a = a + 1"), 4);  // not 4 + the rows of the failed pass
    EXPECT_EQ(hundreds, 16);
    waits.OnSleep = nullptr;
    EXPECT_EQ(Rows("t"), (Strings {"1|2|2|x", "2|7|2|y", "3|8|3|z", "4|9|2|NULL"}));

    // A lock that stays: 15 passes, then the record's error.
    other->Close();
    other->Open();
    ASSERT_TRUE(other->FindKey({rtl::Variant(3)}));
    other->Edit();
    waits.ClearSleeps();
    EXPECT_NE(ExecError("UPDATE t SET a = 0").Message.find("Record is locked"), std::string::npos);
    EXPECT_EQ(waits.SleepCount(), 15u * 15u + 14u);
    try {
        other->Cancel();
    } catch (const std::exception&) {
    }
    EXPECT_EQ(Rows("t")[0], "1|2|2|x");
}

TEST_F(ChangeStatements, InsideATransactionTheChangesAwaitItsEnd)
{
    Db->StartTransaction();
    Exec("UPDATE t SET a = 0; DELETE FROM t WHERE k = 1");
    Db->Rollback();
    EXPECT_EQ(Rows("t"), (Strings {"1|1|2|x", "2|6|2|y", "3|7|3|z", "4|8|2|NULL"}));
}

// Sums, differences and products of 32- and 64-bit integers that leave
// the range wrap in the width of the operands' common type, in a SELECT as
// in an UPDATE; the quotient of the smallest value by -1 is refused.
TEST_F(DataStatements, IntegerArithmeticBeyondTheRangeWrapsInTheCommonWidth)
{
    Exec("CREATE TABLE e (k INTEGER, i INTEGER, j LARGEINT)");
    const std::vector<std::pair<std::string, rtl::Variant>> edges = {{"i", rtl::Variant(2147483647)},
                                                                     {"j", rtl::Variant(9223372036854775807LL)},
                                                                     {"a", rtl::Variant(-2147483647 - 1)},
                                                                     {"b", rtl::Variant(-9223372036854775807LL - 1)}};
    Exec("INSERT INTO e (k, i, j) VALUES (1, :i, :j), (2, :a, :b)", edges);
    auto selected = [&](const std::string& expression) {
        TDIZQuery q(nullptr);
        q.SetDatabaseName("Database");
        q.SQL().SetText("select " + expression + " from e order by k");
        std::string values;
        try {
            q.Open();
            for (q.First(); !q.Eof(); q.Next())
                values += (values.empty() ? "" : " ") + q.Fields()[0]->AsString();
        } catch (const EDIZException& e) {
            values = "error " + std::to_string(e.NativeError);
        }
        return values;
    };
    const struct {
        const char* Expression;
        const char* Values;  // of the largest values' row, then the smallest's
    } selects[] = {
        {"i + 1", "-2147483648 -2147483647"},
        {"i - 1", "2147483646 2147483647"},
        {"i * i", "1 0"},
        {"i * -1", "-2147483647 -2147483648"},
        {"i * 65536", "-65536 0"},
        {"j + 1", "-9223372036854775808 -9223372036854775807"},
        {"j - 1", "9223372036854775806 9223372036854775807"},
        {"j * -1", "-9223372036854775807 -9223372036854775808"},
        {"j * j", "1 0"},
        {"i + j", "-9223372034707292162 9223372034707292160"},
        {"65536 * 65536", "0 0"},
        {"9223372036854775807 + 1", "-9223372036854775808 -9223372036854775808"},
        {"i + 1.5", "2147483648,5 -2147483646,5"},
        {"i / -1", "error 30128"},
        {"j / -1", "error 30128"},
    };
    for (const auto& c : selects)
        EXPECT_EQ(selected(c.Expression), c.Values) << c.Expression;
    const struct {
        const char* Set;
        Strings Rows;
    } updates[] = {
        {"i = i + 1", {"1|-2147483648|9223372036854775807", "2|-2147483647|-9223372036854775808"}},
        {"i = i * i", {"1|1|9223372036854775807", "2|0|-9223372036854775808"}},
        {"j = j + 1", {"1|2147483647|-9223372036854775808", "2|-2147483648|-9223372036854775807"}},
        {"j = j - 1", {"1|2147483647|9223372036854775806", "2|-2147483648|9223372036854775807"}},
        {"j = j * -1", {"1|2147483647|-9223372036854775807", "2|-2147483648|-9223372036854775808"}},
        {"i = j", {"1|-1|9223372036854775807", "2|0|-9223372036854775808"}},
    };
    for (const auto& c : updates) {
        EXPECT_EQ(Exec(std::string("UPDATE e SET ") + c.Set), 2) << c.Set;
        EXPECT_EQ(Rows("e"), c.Rows) << c.Set;
        Exec("UPDATE e SET i = :i, j = :j WHERE k = 1", {edges[0], edges[1]});
        Exec("UPDATE e SET i = :a, j = :b WHERE k = 2", {edges[2], edges[3]});
    }
}

}  // namespace
}  // namespace engine::statement_testing
