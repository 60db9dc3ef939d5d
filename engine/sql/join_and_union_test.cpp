// Joins of every kind, FROM lists and subqueries in FROM, and the set
// operations with their precedence and ORDER BY over the whole expression.
#include "engine/sql/select_test_support.h"

#include <algorithm>

namespace engine::select_testing {
namespace {

using enum TDIZAdvancedFieldType;
using Strings = std::vector<std::string>;

Strings Sorted(Strings rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

class JoinTest : public SelectFixture {
protected:
    void SetUp() override
    {
        SelectFixture::SetUp();
        // Key 1 twice on each side, 2 only left, 3 only right, a null key on each side.
        MakeTable("l", {{"k", aftInteger}, {"v", aftString, 5}}, {{"1", "a"}, {"1", "b"}, {"2", "c"}, {"", "n"}});
        MakeTable("r", {{"k", aftInteger}, {"w", aftString, 5}, {"z", aftInteger}},
                  {{"1", "x", "1"}, {"1", "y", "2"}, {"3", "q", "3"}, {"", "m", "4"}});
        MakeTable("e", {{"k", aftInteger}}, {});
        MakeTable("s", {{"t", aftString, 5}}, {{"a"}, {"A"}, {"b"}});
    }
};

TEST_F(JoinTest, JoinsOfEveryKindWithDuplicateMissingAndNullKeys)
{
    struct Case {
        const char* sql;
        Strings rows;
    } cases[] = {
        {"SELECT l.v, r.w FROM l, r WHERE l.k = r.k", {"a|x", "a|y", "b|x", "b|y"}},
        {"SELECT l.v, r.w FROM l JOIN r ON l.k = r.k", {"a|x", "a|y", "b|x", "b|y"}},
        {"SELECT l.v, r.w FROM l INNER JOIN r USING (k)", {"a|x", "a|y", "b|x", "b|y"}},
        {"SELECT l.v, r.w FROM l LEFT JOIN r ON l.k = r.k", {"a|x", "a|y", "b|x", "b|y", "c|~", "n|~"}},
        {"SELECT l.v, r.w FROM l RIGHT OUTER JOIN r ON l.k = r.k", {"a|x", "a|y", "b|x", "b|y", "~|m", "~|q"}},
        {"SELECT l.v, r.w FROM l FULL JOIN r ON l.k = r.k", {"a|x", "a|y", "b|x", "b|y", "c|~", "n|~", "~|m", "~|q"}},
        // The residual condition of an outer join: a left row whose partners all fail it comes out once.
        {"SELECT l.v, r.w FROM l LEFT JOIN r ON l.k = r.k AND r.z > 1", {"a|y", "b|y", "c|~", "n|~"}},
        {"SELECT l.v, r.w FROM l JOIN r ON l.k = r.k AND r.z > 1", {"a|y", "b|y"}},
        {"SELECT COUNT(*) FROM l, r", {"16"}},
        {"SELECT COUNT(*) FROM l CROSS JOIN r", {"16"}},
        {"SELECT l.v FROM l NATURAL JOIN r", {"a", "a", "b", "b"}},
        {"SELECT COUNT(*) FROM l NATURAL JOIN s", {"12"}},
        {"SELECT l.v, r.w FROM l JOIN r ON l.k < r.k", {"a|q", "b|q", "c|q"}},
        {"SELECT l.v FROM l JOIN e ON l.k = e.k", {}},
        {"SELECT l.v FROM l LEFT JOIN e ON l.k = e.k", {"a", "b", "c", "n"}},
        {"SELECT e.k FROM l RIGHT JOIN e ON l.k = e.k", {}},
        {"SELECT x.t, y.t FROM s x, s y WHERE x.t = y.t", {"A|A", "a|a", "b|b"}},
        {"SELECT s.k, r.w FROM (SELECT k FROM l WHERE v = 'c' OR v = 'a') AS s JOIN r ON s.k = r.k", {"1|x", "1|y"}},
        {"SELECT l.v, r.w, e.k FROM l JOIN r ON l.k = r.k LEFT JOIN e ON r.k = e.k",
         {"a|x|~", "a|y|~", "b|x|~", "b|y|~"}},
        {"SELECT a.v, b.v FROM l a, l b, r WHERE a.k = r.k AND b.k = r.k AND r.z = 1", {"a|a", "a|b", "b|a", "b|b"}},
        {"SELECT * FROM l JOIN r ON l.k = r.k WHERE r.w = 'x'", {"1|a|1|x|1", "1|b|1|x|1"}},
        {"SELECT r.w, COUNT(*) FROM l JOIN r ON l.k = r.k GROUP BY r.w", {"x|2", "y|2"}},
        // a JOIN (b JOIN c ON ...): the outer join's keys come from the inner ON.
        {"SELECT a.v, b.w FROM l a JOIN r b JOIN l c ON a.k = b.k AND b.k = c.k",
         {"a|x", "a|x", "a|y", "a|y", "b|x", "b|x", "b|y", "b|y"}},
        {"SELECT a.v, c.w FROM l a LEFT JOIN r b JOIN r c ON b.z = c.z AND a.k = b.k AND c.w <> 'x'",
         {"a|y", "b|y", "c|~", "n|~"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(Select(c.sql)), Sorted(c.rows)) << c.sql;
}

// The rows come in the order of the left rows, each with its partners in
// their own order; groups come in the order of their keys.  Keys of two
// kinds (an integer and a double) still meet by value.
TEST_F(JoinTest, EqualityJoinsAndGroupsKeepTheirOrderAndMeetByValue)
{
    MakeTable("p", {{"k", aftInteger}, {"w", aftString, 5}}, {{"1", "y"}, {"2", "w"}, {"1", "x"}, {"", "z"}});
    MakeTable("f", {{"x", aftDouble}, {"u", aftString, 5}}, {{"1", "p"}, {"1.5", "q"}, {"3", "r"}, {"", "s"}});
    MakeTable("g", {{"t", aftString, 5}, {"n", aftInteger}},
              {{"b", "1"},
               {"\xc3\x84", "2"},
               {"a", "3"},
               {"", "4"},
               {"A", "5"},
               {"B", "6"},
               {"\xc3\xa4", "7"},
               {"a", "8"},
               {"", "9"}});
    struct Case {
        const char* sql;
        Strings rows;
    } cases[] = {
        {"SELECT l.v, p.w FROM l JOIN p ON l.k = p.k", {"a|y", "a|x", "b|y", "b|x", "c|w"}},
        {"SELECT l.v, p.w FROM l LEFT JOIN p ON l.k = p.k", {"a|y", "a|x", "b|y", "b|x", "c|w", "n|~"}},
        {"SELECT l.v, p.w FROM l RIGHT JOIN p ON l.k = p.k", {"a|y", "a|x", "b|y", "b|x", "c|w", "~|z"}},
        {"SELECT l.v, f.u FROM l JOIN f ON l.k = f.x", {"a|p", "b|p"}},
        {"SELECT f.u, r.w FROM f FULL JOIN r ON f.x = r.k", {"p|x", "p|y", "q|~", "r|q", "s|~", "~|m"}},
        {"SELECT t, COUNT(*), SUM(n) FROM g GROUP BY t",
         {"~|2|13", "a|2|11", "A|1|5", "\xc3\xa4|1|7", "\xc3\x84|1|2", "b|1|1", "B|1|6"}},
        {"SELECT p.k, COUNT(*) FROM l JOIN p ON l.k = p.k GROUP BY p.k", {"1|4", "2|1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
    // The same orders where the right side is too large to be searched
    // row by row from the left table (hashed): keys 1 to 35, twice each.
    std::vector<std::vector<std::string>> many;
    for (int i = 0; i < 70; ++i)
        many.push_back({std::to_string(i % 35 + 1), "h" + std::to_string(i)});
    MakeTable("h", {{"k", aftInteger}, {"w", aftString, 5}}, many);
    EXPECT_EQ(Select("SELECT l.v, h.w FROM l JOIN h ON l.k = h.k"),
              Strings({"a|h0", "a|h35", "b|h0", "b|h35", "c|h1", "c|h36"}));
    EXPECT_EQ(Select("SELECT l.v, h.w FROM l LEFT JOIN h ON l.k = h.k"),
              Strings({"a|h0", "a|h35", "b|h0", "b|h35", "c|h1", "c|h36", "n|~"}));
    // Groups in the order ORDER BY gives their keys.
    EXPECT_EQ(Select("SELECT t, SUM(n) FROM g GROUP BY t"), Select("SELECT t, SUM(n) FROM g GROUP BY t ORDER BY t"));
}

// A grouping over a join takes the join's rows as they are made; where they
// cannot be grouped so (a key that cannot be hashed, more groups than it
// keeps) the join runs again and keeps its rows.  Either way the groups are
// those of a grouping that reads the kept rows, as one with a condition
// that is evaluated anew each time (RAND) does.
TEST_F(JoinTest, AGroupingOverAJoinGivesTheGroupsOfTheJoinsKeptRows)
{
    MakeTable("d", {{"k", aftInteger}, {"x", aftDouble}, {"t", aftString, 5}},
              {{"1", "2.5", "b"},
               {"1", "nan", "a"},
               {"2", "-0", "A"},
               {"2", "0", "a"},
               {"3", "", "b"},
               {"1", "2.5", "B"},
               {"", "1", "a"}});
    MakeTable("m", {{"n", aftInteger}, {"g", aftInteger}}, {});
    {
        // 5,000 rows in one transaction.
        Db->StartTransaction();
        auto m = Table("m");
        m->Open();
        for (int i = 0; i < 5000; ++i) {
            m->Append();
            m->Fields()[0]->SetAsInteger((i * 7919) % 5000);
            m->Fields()[1]->SetAsInteger(1);
            m->Post();
        }
        Db->Commit();
    }
    MakeTable("o", {{"g", aftInteger}}, {{"1"}});
    const std::string queries[] = {
        "SELECT d.t, COUNT(*), SUM(d.k), MIN(l.v), MAX(l.v), AVG(d.k), COUNT(DISTINCT d.k) FROM l JOIN d ON l.k = "
        "d.k GROUP BY d.t",
        "SELECT d.x, COUNT(*) FROM l JOIN d ON l.k = d.k GROUP BY d.x",
        "SELECT l.k, d.t, SUM(d.k), COUNT(d.x) FROM l LEFT JOIN d ON l.k = d.k GROUP BY l.k, d.t",
        "SELECT d.t, COUNT(*) FROM l JOIN d ON l.k = d.k GROUP BY d.t HAVING COUNT(*) > 1",
        "SELECT m.n, COUNT(*) FROM m JOIN o ON m.g = o.g GROUP BY m.n",
    };
    for (const std::string& q : queries) {
        const Strings streamed = Select(q);
        const bool having = q.find("HAVING") != std::string::npos;
        EXPECT_FALSE(streamed.empty()) << q;
        EXPECT_EQ(streamed, Select(q + (having ? " AND" : " HAVING") + " RAND(1) >= 0")) << q;
    }
    EXPECT_EQ(Select("SELECT d.t, COUNT(*), SUM(d.k) FROM l JOIN d ON l.k = d.k GROUP BY d.t"),
              Strings({"a|3|4", "A|1|2", "b|2|2", "B|2|2"}));
    EXPECT_EQ(Select("SELECT m.n, COUNT(*) FROM m JOIN o ON m.g = o.g GROUP BY m.n").size(), 5000u);
}

// A prepared join run again keeps the rows of an unfiltered table it looks
// its partners up in while the table is unchanged: every change of that
// table between the runs shows, also one made and rolled back in a
// transaction (the table's state then goes back to a number a later change
// reaches again), and the rows equal those of a query made anew.
TEST_F(JoinTest, APreparedJoinShowsEveryChangeOfTheTableItLooksUpBetweenRuns)
{
    auto prepared = Query("SELECT l.v, r.w, SUM(r.z) AS s FROM l, r WHERE l.k = :k AND l.k = r.k GROUP BY l.v, r.w");
    prepared->Prepare();
    auto run = [&](const std::string& step, const Strings& expected) {
        prepared->ParamByName("k").SetAsInteger(1);
        prepared->Open();
        EXPECT_EQ(Rows(*prepared), expected) << step;
        prepared->Close();
        EXPECT_EQ(Select("SELECT l.v, r.w, SUM(r.z) AS s FROM l, r WHERE l.k = 1 AND l.k = r.k GROUP BY l.v, r.w"),
                  expected)
            << step << " (made anew)";
    };
    const Strings before = {"a|x|1", "a|y|2", "b|x|1", "b|y|2"};
    run("first run", before);
    run("unchanged", before);
    auto r = Table("r");
    r->Open();
    auto append = [&](const char* w, int z) {
        r->Append();
        r->FieldByName("k")->SetAsInteger(1);
        r->FieldByName("w")->SetAsString(w);
        r->FieldByName("z")->SetAsInteger(z);
        r->Post();
    };
    append("u", 5);
    run("a row added", {"a|u|5", "a|x|1", "a|y|2", "b|u|5", "b|x|1", "b|y|2"});
    ASSERT_TRUE(r->Locate("w", rtl::Variant("u"), {}));
    r->Edit();
    r->FieldByName("z")->SetAsInteger(6);
    r->Post();
    run("a row changed", {"a|u|6", "a|x|1", "a|y|2", "b|u|6", "b|x|1", "b|y|2"});
    r->Delete();
    run("the row deleted", before);
    Db->StartTransaction();
    append("t", 7);
    run("a row added in a transaction", {"a|t|7", "a|x|1", "a|y|2", "b|t|7", "b|x|1", "b|y|2"});
    Db->Rollback();
    r->Refresh();
    // (No run between: the change below gives the table the state number
    // it had in the transaction.)
    append("v", 8);
    run("another row added after the rollback", {"a|v|8", "a|x|1", "a|y|2", "b|v|8", "b|x|1", "b|y|2"});
    r->Close();
    auto empty = Query("DELETE FROM r");
    empty->ExecSQL();
    run("the table emptied", {});
}

TEST_F(JoinTest, AJoinWithoutOnOfItsOwnTakesItsKeysFromTheOnBelowIt)
{
    const char* sql = "SELECT a.v, c.w FROM l a JOIN r b JOIN r c ON b.z = c.z AND a.k = b.k AND a.v <> c.w";
    auto query = Query("");
    TDIZLexer lexer(sql, nullptr, false);
    lexer.GetNextCommand();
    TDIZSQLUnion statement(lexer, query.get());
    statement.Parse();
    bool readOnly = false;
    statement.ExecSQL(query.get(), true, false, readOnly, nullptr, nullptr);
    // b JOIN c keeps its own key and hands a.k = b.k to the join with a;
    // the condition over a and c filters the outer join's rows.
    EXPECT_EQ(statement.PlanText(), "Join inner on k = k where doNE(a.v, c.w)\n"
                                    "  Table l a\n"
                                    "  Join inner on z = z\n"
                                    "    Table r b\n"
                                    "    Table r c\n");
    EXPECT_EQ(Sorted(Select(sql)), Strings({"a|x", "a|y", "b|x", "b|y"}));
}

TEST_F(JoinTest, TopOverAJoinSkipsTheFirstRowsOnce)
{
    // The four joined rows in order a|x, a|y, b|x, b|y: from the third row on.
    EXPECT_EQ(Select("SELECT TOP 2, 3 l.v, r.w FROM l JOIN r ON l.k = r.k ORDER BY l.v, r.w"), Strings({"b|x", "b|y"}));
    EXPECT_EQ(Select("SELECT TOP 5, 4 l.v, r.w FROM l JOIN r ON l.k = r.k ORDER BY l.v, r.w"), Strings({"b|y"}));
}

TEST_F(JoinTest, AnAliasedTableIsNamedByItsAliasOnly)
{
    // Inside, l is x: l.k is the outer table's column.
    EXPECT_EQ(Select("SELECT l.v FROM l WHERE EXISTS (SELECT * FROM l AS x WHERE x.k < l.k) ORDER BY l.v"),
              Strings({"c"}));
}

TEST_F(JoinTest, ATableOfAnotherDatabaseFileJoinsTheQuerysTables)
{
    std::unique_ptr<TDIZDatabase> other(NewDatabase("Archiv", "archiv.auf"));
    other->CreateDatabase();
    other->Open();
    auto t = std::make_unique<TDIZTable>(nullptr);
    t->SetDatabaseName("Archiv");
    t->SetTableName("alt");
    t->AdvFieldDefs().Add("k", aftInteger, 0, false);
    t->AdvFieldDefs().Add("n", aftString, 8, false);
    t->CreateTable();
    t->Open();
    for (auto [k, n] : {std::pair {1, "eins"}, {2, "zwei"}}) {
        t->Append();
        t->Fields()[0]->SetAsInteger(k);
        t->Fields()[1]->SetAsString(n);
        t->Post();
    }
    t.reset();
    other.reset();
    // The file name holds dots: written in brackets.
    const std::string file = dir.File("archiv.auf");
    EXPECT_EQ(Select("SELECT l.v, a.n FROM l JOIN [" + file + "].alt a ON l.k = a.k ORDER BY l.v"),
              Strings({"a|eins", "b|eins", "c|zwei"}));
    // A table name given by a parameter: the database file in double
    // quotes, then one separating character and the table.
    const std::string query = "SELECT l.v, a.n FROM l JOIN :t a ON l.k = a.k ORDER BY l.v";
    EXPECT_EQ(Select(query, {{"t", rtl::Variant("\"" + file + "\".alt")}}), Strings({"a|eins", "b|eins", "c|zwei"}));
    EXPECT_EQ(Select("SELECT k FROM :t WHERE v = 'c'", {{"t", rtl::Variant("\"l\"")}}), Strings({"2"}));
    for (const char* bad : {"\"l", "\"\"", "\"x\"."}) {
        auto q = Query("SELECT * FROM :t");
        q->ParamByName("t").SetValue(rtl::Variant(bad));
        try {
            q->Open();
            ADD_FAILURE() << bad;
        } catch (const EDIZException& e) {
            EXPECT_EQ(e.NativeError, 30180) << bad;
        }
    }
}

TEST_F(JoinTest, TheColumnsOfAJoinAreTheLeftOnesThenTheRightOnes)
{
    auto q = Query("SELECT * FROM r, l WHERE l.k = r.k");
    q->Open();
    EXPECT_EQ(FieldNames(*q), Strings({"k", "w", "z", "k_1", "v"}));
}

TEST_F(JoinTest, JoinErrors)
{
    struct Case {
        const char* sql;
        int32_t code;
    } cases[] = {
        {"SELECT * FROM l LEFT r", 30171},
        {"SELECT * FROM l INNER WHERE k = 1", 30175},
        {"SELECT * FROM l JOIN r USING k", 30167},
        // The ON part names a table outside the join.
        {"SELECT * FROM e, l JOIN r ON l.k = e.k", 20270},
        // A NATURAL join takes no keys from below.
        {"SELECT * FROM l NATURAL JOIN r JOIN s ON l.k = r.k", 20270},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(ErrorCode(c.sql, &message), c.code) << c.sql << ": " << message;
    }
}

class UnionTest : public SelectFixture {
protected:
    void SetUp() override
    {
        SelectFixture::SetUp();
        MakeTable("a", {{"x", aftInteger}, {"s", aftString, 3}}, {{"1", "abc"}, {"2", "b"}, {"2", "b"}});
        MakeTable("b", {{"x", aftInteger}, {"s", aftString, 6}}, {{"2", "b"}, {"3", "abcdef"}});
        MakeTable("c", {{"x", aftInteger}, {"s", aftString, 6}}, {{"3", "abcdef"}, {"1", "abc"}});
        MakeTable("n", {{"x", aftInteger}}, {{""}, {""}});
        MakeTable("e", {{"x", aftInteger}, {"s", aftString, 3}}, {});
    }
};

TEST_F(UnionTest, SetOperationsTheirPrecedenceAndOrder)
{
    struct Case {
        const char* sql;
        Strings rows;
    } cases[] = {
        {"SELECT x, s FROM a UNION ALL SELECT x, s FROM b", {"1|abc", "2|b", "2|b", "2|b", "3|abcdef"}},
        {"SELECT x, s FROM a UNION SELECT x, s FROM b ORDER BY x", {"1|abc", "2|b", "3|abcdef"}},
        {"SELECT x FROM a UNION SELECT x FROM a ORDER BY 1", {"1", "2"}},
        {"SELECT x FROM n UNION SELECT x FROM n", {"~"}},
        {"SELECT x, s FROM a INTERSECT SELECT x, s FROM b", {"2|b"}},
        {"SELECT x, s FROM a INTERSECT ALL SELECT x, s FROM b", {"2|b", "2|b"}},
        {"SELECT x, s FROM a EXCEPT SELECT x, s FROM b", {"1|abc"}},
        {"SELECT x, s FROM a MINUS SELECT x, s FROM b", {"1|abc"}},
        {"SELECT x FROM a INTERSECT SELECT x FROM e", {}},
        {"SELECT x FROM a EXCEPT SELECT x FROM e ORDER BY x", {"1", "2"}},
        // INTERSECT binds tighter: a UNION (b INTERSECT c).
        {"SELECT x FROM a UNION SELECT x FROM b INTERSECT SELECT x FROM c ORDER BY x", {"1", "2", "3"}},
        // (a UNION b) EXCEPT c.
        {"SELECT x FROM a UNION SELECT x FROM b EXCEPT SELECT x FROM c", {"2"}},
        {"(SELECT x FROM a UNION SELECT x FROM b) INTERSECT SELECT x FROM c ORDER BY x", {"1", "3"}},
        {"SELECT x, s FROM a UNION SELECT x, s FROM b ORDER BY x DESC", {"3|abcdef", "2|b", "1|abc"}},
        {"SELECT s, x FROM a UNION CORRESPONDING SELECT x, s FROM b ORDER BY x", {"abc|1", "b|2", "abcdef|3"}},
        {"SELECT x, s FROM a UNION CORRESPONDING BY (s) SELECT x, s FROM b ORDER BY s", {"abc", "abcdef", "b"}},
        {"SELECT * FROM (SELECT x FROM a UNION SELECT x FROM b) u ORDER BY x", {"1", "2", "3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
    std::string message;
    EXPECT_EQ(ErrorCode("SELECT x FROM a UNION CORRESPONDING BY () SELECT x FROM b", &message), 10337) << message;
}

TEST_F(UnionTest, SelectIntoAUnionGoesThroughASubquery)
{
    auto q = Query("SELECT * INTO u FROM (SELECT x FROM a UNION SELECT x FROM b) v");
    q->Open();
    q->Close();
    EXPECT_EQ(Select("SELECT x FROM u ORDER BY x"), Strings({"1", "2", "3"}));
}

}  // namespace
}  // namespace engine::select_testing

namespace engine::select_testing {
namespace {

// The operands of a union, a join and a grouping read their tables in one
// walk over the record pages where they can (no BLOB column read) and step
// by step where they cannot: the rows are the same, a value kept from an
// earlier row (an aggregate's, the first row of a group) stays as it was
// read, and a row the session added in its transaction is among them.
TEST_F(UnionTest, TablesReadInOneWalkOrStepByStepGiveTheSameRows)
{
    MakeTable("m", {{"x", aftInteger}, {"s", aftString, 5}, {"notiz", aftMemo}},
              {{"4", "b", "vier"}, {"5", "c", ""}, {"6", "b", "sechs"}, {"", "b", "ohne"}});
    struct Case {
        const char* sql;
        Strings rows;
    } cases[] = {
        {"SELECT x FROM m WHERE s = 'b' UNION SELECT x FROM a ORDER BY x", {"~", "1", "2", "4", "6"}},
        {"SELECT notiz FROM m WHERE s = 'b' UNION SELECT notiz FROM m WHERE x = 5", {"vier", "sechs", "ohne", "~"}},
        {"SELECT m.x, a.s FROM m, a WHERE m.x - 3 = a.x", {"4|abc", "5|b", "5|b"}},
        {"SELECT COUNT(*), MAX(s), MIN(x) FROM m WHERE x > 4", {"2|c|5"}},
        {"SELECT COUNT(*), MAX(s) FROM m WHERE x > 40", {"0|~"}},
        {"SELECT s, SUM(x) FROM m WHERE s = 'b' GROUP BY s", {"b|10"}},
        {"SELECT s, SUM(x) FROM m GROUP BY s", {"b|10", "c|5"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Select(c.sql), c.rows) << c.sql;

    // A prepared query run again on new values of its parameter.
    auto q = Query("SELECT x FROM m WHERE s = :p UNION SELECT x FROM a WHERE x > 5 ORDER BY x");
    q->Prepare();
    for (const auto& [value, rows] :
         {std::pair<const char*, Strings> {"b", {"~", "4", "6"}}, std::pair<const char*, Strings> {"c", {"5"}},
          std::pair<const char*, Strings> {"d", {}}, std::pair<const char*, Strings> {"b", {"~", "4", "6"}}}) {
        q->ParamByName("p").SetAsString(value);
        q->Open();
        EXPECT_EQ(Rows(*q), rows) << value;
        q->Close();
    }
    q.reset();

    Db->StartTransaction();
    {
        auto t = Table("m");
        t->Open();
        t->Append();
        t->Fields()[0]->SetAsInteger(7);
        t->Fields()[1]->SetAsString("b");
        t->Post();
    }
    EXPECT_EQ(Select("SELECT x FROM m WHERE s = 'b' UNION SELECT x FROM a ORDER BY x"),
              Strings({"~", "1", "2", "4", "6", "7"}));
    Db->Rollback();
    EXPECT_EQ(Select("SELECT x FROM m WHERE s = 'b' UNION SELECT x FROM a ORDER BY x"),
              Strings({"~", "1", "2", "4", "6"}));
}

}  // namespace
}  // namespace engine::select_testing
