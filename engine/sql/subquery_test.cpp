// Subqueries in expressions: IN, EXISTS, scalar values and quantified
// comparisons, correlated and not, and their errors.
#include "engine/expression/expression.h"
#include "engine/sql/row_spill.h"
#include "engine/sql/select_test_support.h"
#include "engine/sql/subquery_node.h"
#include "engine/storage/table_search.h"

namespace engine::select_testing {
namespace {

using enum TDIZAdvancedFieldType;
using Strings = std::vector<std::string>;

class SubqueryTest : public SelectFixture {
protected:
    void SetUp() override
    {
        SelectFixture::SetUp();
        MakeTable("t", {{"k", aftInteger}, {"v", aftString, 5}}, {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}});
        MakeTable("u", {{"k", aftInteger}, {"n", aftInteger}}, {{"1", "10"}, {"1", "11"}, {"3", "30"}, {"", "0"}});
        MakeTable("e", {{"k", aftInteger}}, {});
    }
};

TEST_F(SubqueryTest, SubqueriesCorrelatedAndNot)
{
    struct Case {
        const char* sql;
        Strings rows;
    } cases[] = {
        {"SELECT v FROM t WHERE k IN (SELECT k FROM u) ORDER BY v", {"a", "c"}},
        {"SELECT v FROM t WHERE k NOT IN (SELECT k FROM u WHERE k IS NOT NULL) ORDER BY v", {"b", "d"}},
        {"SELECT v FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k) ORDER BY v", {"a", "c"}},
        {"SELECT v FROM t WHERE NOT EXISTS (SELECT * FROM u WHERE u.k = t.k) ORDER BY v", {"b", "d"}},
        {"SELECT v FROM t WHERE (SELECT COUNT(*) FROM u WHERE u.k = t.k) > 1", {"a"}},
        {"SELECT v, (SELECT MAX(n) FROM u WHERE u.k = t.k) AS m FROM t ORDER BY v", {"a|11", "b|~", "c|30", "d|~"}},
        {"SELECT v FROM t WHERE k = (SELECT MAX(k) FROM u)", {"c"}},
        {"SELECT v FROM t WHERE k > ALL (SELECT k FROM u WHERE k IS NOT NULL) ", {"d"}},
        {"SELECT v FROM t WHERE k > ALL (SELECT k FROM e) ORDER BY v", {"a", "b", "c", "d"}},
        {"SELECT v FROM t WHERE k > ANY (SELECT k FROM e)", {}},
        {"SELECT v FROM t WHERE k = ANY (SELECT k FROM u) ORDER BY v", {"a", "c"}},
        {"SELECT v FROM t WHERE EXISTS (SELECT k FROM e)", {}},
        {"SELECT (SELECT k FROM e) AS z, v FROM t WHERE k = 1", {"~|a"}},
        {"SELECT t.v, u.n FROM t, u WHERE t.k = u.k AND u.n = (SELECT MAX(n) FROM u x WHERE x.k = t.k)",
         {"a|11", "c|30"}},
        {"SELECT k, COUNT(*) FROM u WHERE k IN (SELECT k FROM t WHERE v < 'c') GROUP BY k", {"1|2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
}

// A correlated subquery keeps its tree and runs it again for every outer
// row: every kind of operator in it must give each row its own answer.
TEST_F(SubqueryTest, ACorrelatedSubqueryRunsItsTreeAgainForEveryOuterRow)
{
    struct Case {
        const char* sql;
        Strings rows;
    } cases[] = {
        {"SELECT v FROM t WHERE EXISTS (SELECT u.n FROM u JOIN t x ON u.k = x.k WHERE u.k = t.k) ORDER BY v",
         {"a", "c"}},
        {"SELECT v, (SELECT SUM(n) FROM u WHERE u.k = t.k GROUP BY k) AS s FROM t ORDER BY v",
         {"a|21", "b|~", "c|30", "d|~"}},
        {"SELECT v FROM t WHERE k IN (SELECT k FROM u WHERE u.k = t.k UNION SELECT k FROM e WHERE e.k = t.k) "
         "ORDER BY v",
         {"a", "c"}},
        {"SELECT v, (SELECT TOP 1 n FROM u WHERE u.k = t.k ORDER BY n DESC) AS m FROM t ORDER BY v",
         {"a|11", "b|~", "c|30", "d|~"}},
        {"SELECT v, (SELECT DISTINCT k FROM u WHERE u.k = t.k) AS d FROM t ORDER BY v", {"a|1", "b|~", "c|3", "d|~"}},
        {"SELECT v FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k AND EXISTS (SELECT * FROM u w WHERE w.k = "
         "u.k AND w.n > 10)) ORDER BY v",
         {"a", "c"}},
        {"SELECT v FROM t WHERE NOT EXISTS (SELECT * FROM u WHERE u.k = t.k AND u.n > 10) ORDER BY v", {"b", "d"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
}

TEST_F(SubqueryTest, ANullIsInASubqueryHoldingANull)
{
    EXPECT_EQ(Select("SELECT COUNT(*) FROM t WHERE NULL IN (SELECT k FROM u)"), Strings({"4"}));
    EXPECT_EQ(Select("SELECT COUNT(*) FROM t WHERE NULL IN (SELECT k FROM t)"), Strings({"0"}));
}

// Subqueries compare two-valued (a null is lowest and equals a null), and
// an uncorrelated subquery answers from its kept values what a correlated
// one answers row by row: each case runs in both forms (the correlated one
// names t.k in a condition that always holds).
TEST_F(SubqueryTest, NullRulesHoldAlikeForKeptValuesAndRowByRow)
{
    struct Case {
        const char* condition;  // over t, with SUB for the subquery's WHERE
        Strings rows;
    } cases[] = {
        // u.k holds 1, 1, 3 and a null.
        {"k IN (SELECT k FROM u WHERE SUB)", {"a", "c"}},
        {"k NOT IN (SELECT k FROM u WHERE SUB)", {"b", "d"}},
        {"k NOT IN (SELECT k FROM u WHERE k IS NOT NULL AND SUB)", {"b", "d"}},
        {"NULL IN (SELECT k FROM u WHERE SUB)", {"a", "b", "c", "d"}},
        {"NULL IN (SELECT k FROM u WHERE k IS NOT NULL AND SUB)", {}},
        {"NULL NOT IN (SELECT k FROM u WHERE SUB)", {}},
        {"k > ANY (SELECT k FROM u WHERE SUB)", {"a", "b", "c", "d"}},
        {"k > ALL (SELECT k FROM u WHERE SUB)", {"d"}},
        {"k >= ALL (SELECT k FROM u WHERE SUB)", {"c", "d"}},
        {"k < ALL (SELECT k FROM u WHERE k IS NOT NULL AND SUB)", {}},
        {"k <= ANY (SELECT k FROM u WHERE SUB)", {"a", "b", "c"}},
        {"k = ALL (SELECT k FROM u WHERE k = 1 AND SUB)", {"a"}},
        {"k <> ANY (SELECT k FROM u WHERE k = 1 AND SUB)", {"b", "c", "d"}},
        {"k <> ALL (SELECT k FROM u WHERE SUB)", {"b", "d"}},
        {"k = ANY (SELECT k FROM e WHERE SUB)", {}},
        {"k <> ALL (SELECT k FROM e WHERE SUB)", {"a", "b", "c", "d"}},
        {"EXISTS (SELECT k FROM u WHERE k IS NULL AND SUB)", {"a", "b", "c", "d"}},
        {"NOT EXISTS (SELECT k FROM e WHERE SUB)", {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        for (const char* sub : {"1 = 1", "t.k > 0"}) {
            std::string condition = c.condition;
            condition.replace(condition.find("SUB"), 3, sub);
            const std::string sql = "SELECT v FROM t WHERE " + condition + " ORDER BY v";
            EXPECT_EQ(Select(sql), c.rows) << sql;
        }
    }
}

// An IN subquery larger than its memory budget keeps its values in a
// temporary file and answers as it does in memory.
TEST_F(SubqueryTest, ALargeInSubquerySpillsItsValuesAndGivesTheSameRows)
{
    MakeTable("big", {{"n", aftInteger}, {"s", aftString, 20}}, {{"", "ohne"}});
    {
        Db->StartTransaction();  // one sync for the rows, not one per row
        auto big = Table("big");
        big->Open();
        for (int i = 0; i < 6000; ++i) {
            big->Append();
            big->Fields()[0]->SetAsInteger(i * 3);
            big->Fields()[1]->SetAsString("Position " + std::to_string(i));
            big->Post();
        }
        big->Close();
        Db->Commit();
    }
    std::vector<std::vector<std::string>> probes;
    for (int i = 0; i < 300; ++i)
        probes.push_back({std::to_string(i * 61 % 18500), "Position " + std::to_string(i * 37 % 7000)});
    MakeTable("p", {{"n", aftInteger}, {"s", aftString, 20}}, probes);
    const std::string queries[] = {
        "SELECT COUNT(*) FROM p WHERE n IN (SELECT n FROM big)",
        "SELECT COUNT(*) FROM p WHERE n NOT IN (SELECT n FROM big WHERE n IS NOT NULL)",
        "SELECT COUNT(*) FROM p WHERE s IN (SELECT s FROM big WHERE n < 9000)",
        "SELECT COUNT(*) FROM p WHERE n > ALL (SELECT n FROM big WHERE n > 100)",
    };
    std::vector<Strings> inMemory;
    for (const std::string& sql : queries)
        inMemory.push_back(Select(sql));
    EXPECT_EQ(inMemory[0], Strings({"99"}));  // the multiples of 3 below 18,000
    EXPECT_EQ(inMemory[2], Strings({"163"}));  // positions below 3,000
    const int64_t files = RowSpillFileCount();
    SetRowSpillBudget(128 << 10);
    auto restore = rtl::ScopeExit([] { SetRowSpillBudget(-1); });
    for (size_t i = 0; i < std::size(queries); ++i)
        EXPECT_EQ(Select(queries[i]), inMemory[i]) << queries[i];
    EXPECT_GT(RowSpillFileCount(), files);
}

// The records a statement reads.  While it lives it stands in for the
// process's observer, which it sets again when it ends: the tests run after
// it count their scans through that one.
class RecordCounter : public TDIZSearchObserver {
public:
    RecordCounter() : FBefore(SetSearchObserver(this)) {}
    ~RecordCounter() override { SetSearchObserver(FBefore); }
    void ScanChosen(TDIZScanKind) override {}
    void KeyConditionsChosen(int32_t, TDIZSearchCondition) override {}
    void RecordRead() override { ++Reads; }
    int64_t Reads = 0;

private:
    TDIZSearchObserver* FBefore;
};

// A correlated subquery ends its run at the row that decides it: with 500
// matching rows in a table without index it reads a few records per outer
// row, not all of them.
TEST_F(SubqueryTest, ACorrelatedSubqueryStopsAtTheRowThatDecidesIt)
{
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 500; ++i)
        rows.push_back({"1", std::to_string(i)});
    MakeTable("many", {{"g", aftInteger}, {"n", aftInteger}}, rows);
    struct Case {
        const char* sql;
        Strings rows;
    } cases[] = {
        {"SELECT v FROM t WHERE EXISTS (SELECT * FROM many WHERE g = 1 AND t.k > 0) ORDER BY v", {"a", "b", "c", "d"}},
        {"SELECT v FROM t WHERE 1 IN (SELECT g FROM many WHERE t.k > 0) ORDER BY v", {"a", "b", "c", "d"}},
        {"SELECT v FROM t WHERE k > ANY (SELECT n FROM many WHERE t.k > 0) ORDER BY v", {"a", "b", "c", "d"}},
        {"SELECT v FROM t WHERE k < ALL (SELECT n FROM many WHERE t.k > 0) ORDER BY v", {}},
        // A value stops at the second row, which makes it an error.
        {"SELECT v FROM t WHERE k = (SELECT n FROM many WHERE t.k > 0)", {}},
        // TOP without an order stops after the last row it keeps, inside a
        // subquery and outside.
        {"SELECT v, (SELECT TOP 1 n FROM many WHERE t.k > 0) AS m FROM t ORDER BY v", {"a|0", "b|0", "c|0", "d|0"}},
        {"SELECT v FROM t WHERE EXISTS (SELECT TOP 2 * FROM many WHERE n > t.k) ORDER BY v", {"a", "b", "c", "d"}},
        {"SELECT TOP 3, 5 n FROM many", {"4", "5", "6"}},
        {"SELECT TOP 0 n FROM many", {}},
    };
    for (const Case& c : cases) {
        RecordCounter counter;
        if (c.rows.empty() && std::string(c.sql).find("= (SELECT") != std::string::npos)
            EXPECT_EQ(ErrorCode(c.sql), 20247) << c.sql;
        else
            EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
        EXPECT_LT(counter.Reads, 200) << c.sql;
    }
}

// A subquery whose answer does not depend on the order of its rows reads
// its table along the index of its equality: the first match is the first
// entry of the key, not the physically first record of the key, which a
// walk over all of the key's entries finds.  TOP keeps the table's order.
TEST_F(SubqueryTest, ASubqueryReadsItsTableAlongTheIndexOfItsEquality)
{
    // 100 rows per key, stored with falling n: the physically first row of
    // a key is its last index entry.
    std::vector<std::vector<std::string>> rows;
    for (int i = 499; i >= 0; --i)
        rows.push_back({std::to_string(i % 5), std::to_string(i), "1"});
    MakeTable("items", {{"g", aftInteger}, {"n", aftInteger}, {"x", aftInteger}}, rows, {"g;n"});
    struct Case {
        const char* sql;
        Strings rows;
    } cases[] = {
        {"SELECT v FROM t WHERE EXISTS (SELECT * FROM items WHERE items.g = t.k AND items.x > 0) ORDER BY v",
         {"a", "b", "c", "d"}},
        {"SELECT v FROM t WHERE k IN (SELECT g FROM items WHERE items.g = t.k AND items.x > 0) ORDER BY v",
         {"a", "b", "c", "d"}},
        {"SELECT v FROM t WHERE k < ANY (SELECT n FROM items WHERE items.g = t.k AND items.x > 0) ORDER BY v",
         {"a", "b", "c", "d"}},
        {"SELECT v FROM t WHERE EXISTS (SELECT * FROM items WHERE g = 2 AND x > 0) ORDER BY v", {"a", "b", "c", "d"}},
        // A join stops at its first joined row too.
        {"SELECT v FROM t WHERE EXISTS (SELECT * FROM items JOIN t z ON items.g = z.k WHERE items.g = t.k "
         "AND items.x > 0) ORDER BY v",
         {"a", "b", "c", "d"}},
        {"SELECT v FROM t WHERE k IN (SELECT z.k FROM items JOIN t z ON items.g = z.k WHERE items.g = t.k) ORDER BY v",
         {"a", "b", "c", "d"}},
        {"SELECT v FROM t WHERE EXISTS (SELECT * FROM items LEFT JOIN u ON items.g = u.k WHERE items.g = t.k) "
         "ORDER BY v",
         {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        RecordCounter counter;
        EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
        EXPECT_LT(counter.Reads, 100) << c.sql;
    }
    EXPECT_EQ(Select("SELECT v FROM t WHERE k IN (SELECT g FROM items WHERE g = 2 AND x > 0)"), Strings {"b"});
    EXPECT_EQ(Select("SELECT v FROM t WHERE EXISTS (SELECT * FROM items JOIN u ON items.g = u.k WHERE items.g = t.k "
                     "AND items.x > 0) ORDER BY v"),
              (Strings {"a", "c"}));
    EXPECT_EQ(Select("SELECT v FROM t WHERE k IN (SELECT u.k FROM items JOIN u ON items.n = u.n WHERE items.g = t.k)"),
              Strings {"a"});
    EXPECT_EQ(
        Select("SELECT v, (SELECT TOP 1 n FROM items WHERE items.g = t.k AND items.x > 0) AS m FROM t ORDER BY v"),
        (Strings {"a|496", "b|497", "c|498", "d|499"}));
    EXPECT_EQ(Select("SELECT v, (SELECT n FROM items WHERE items.g = t.k AND items.x > 0 AND items.n < 5) AS m FROM t "
                     "ORDER BY v"),
              (Strings {"a|1", "b|2", "c|3", "d|4"}));
}

// A correlated subquery's reruns keep the search plan of its table and
// write its keys again from each outer row: outer values an index key
// cannot hold (a fraction or a number past the range of the indexed
// whole-number column), nulls, and values that contradict the subquery's
// own bound give each outer row the rows a new plan would, also when such
// values follow each other.
TEST_F(SubqueryTest, ACorrelatedSubqueryKeepsItsPlanOverEveryKindOfOuterValue)
{
    MakeTable("w", {{"id", aftInteger}, {"x", aftDouble}},
              {{"1", "2"},
               {"2", "2.5"},
               {"3", ""},
               {"4", "3"},
               {"5", "1e12"},
               {"6", "2"},
               {"7", ""},
               {"8", "-1"},
               {"9", "4"}});
    MakeTable("items", {{"g", aftInteger}, {"n", aftInteger}},
              {{"1", "1"}, {"2", "0"}, {"2", "5"}, {"3", "7"}, {"4", "0"}, {"5", "9"}, {"", "5"}}, {"g"});
    struct Case {
        const char* sql;
        Strings rows;
    } cases[] = {
        {"SELECT id FROM w WHERE EXISTS (SELECT * FROM items WHERE items.g = w.x AND items.n > 0) ORDER BY id",
         {"1", "4", "6"}},
        {"SELECT id FROM w WHERE EXISTS (SELECT * FROM items WHERE items.g > w.x AND items.n > 0) ORDER BY id",
         {"1", "2", "4", "6", "8", "9"}},
        {"SELECT id FROM w WHERE EXISTS (SELECT * FROM items WHERE items.g = w.x AND items.g < 3) ORDER BY id",
         {"1", "6"}},
        {"SELECT id FROM w WHERE NOT EXISTS (SELECT * FROM items WHERE items.g = w.x AND items.g < 3) ORDER BY id",
         {"2", "3", "4", "5", "7", "8", "9"}},
        {"SELECT id, (SELECT MAX(n) FROM items WHERE items.g = w.x) AS m FROM w ORDER BY id",
         {"1|5", "2|~", "3|~", "4|7", "5|~", "6|5", "7|~", "8|~", "9|0"}},
        {"SELECT id FROM w WHERE 5 IN (SELECT n FROM items WHERE items.g <= w.x) ORDER BY id",
         {"1", "2", "4", "5", "6", "9"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
}

TEST_F(SubqueryTest, ErrorsOfSubqueries)
{
    struct Case {
        const char* sql;
        int32_t code;
    } cases[] = {
        {"SELECT v FROM t WHERE k = (SELECT k FROM u)", 20247},
        {"SELECT v FROM t WHERE k IN (SELECT k, n FROM u)", 20246},
        // A row value demands one row.
        {"SELECT v FROM t WHERE (SELECT k FROM e) IS NULL", 20249},
        // A subquery that cannot be built says why.
        {"SELECT v FROM t WHERE EXISTS (SELECT nosuch FROM u)", 10305},
        {"SELECT v FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = nosuch.k)", 30144},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(ErrorCode(c.sql, &message), c.code) << c.sql << ": " << message;
    }
}

TEST_F(SubqueryTest, AScriptGoesOnAfterACorrelatedSubquery)
{
    EXPECT_EQ(Select("SELECT v FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k); SELECT v FROM t WHERE k = 4"),
              Strings({"d"}));
}

// Nested subqueries in the three shapes the fuzzer found slow: IN chains,
// bare subqueries as conditions, and both in turn.
std::string NestedSubqueries(int shape, int depth)
{
    std::string sql;
    for (int i = 0; i < depth; ++i)
        sql += shape == 0   ? "SELECT k FROM t WHERE k IN ("
               : shape == 1 ? "SELECT k FROM t WHERE "
                            : "SELECT k FROM t WHERE k IN (SELECT k FROM t WHERE ";
    sql += shape == 0 ? "SELECT k FROM t WHERE k = 1" : "k = 1";
    if (shape != 1)
        sql += std::string(static_cast<size_t>(depth), ')');
    return sql;
}

TEST_F(SubqueryTest, NestedSubqueriesAreReadOnceEach)
{
    struct Case {
        int shape, depth, subqueries;
        Strings rows;  // of a statement that runs
        int32_t code;  // or the error it raises
    } cases[] = {
        {0, 6, 6, {"1"}, 0},
        {0, 8, 8, {"1"}, 0},
        {1, 2, 1, {"1", "2", "3", "4"}, 0},
        // A scalar subquery of four rows as a condition.
        {1, 6, 5, {}, 20247},
        {1, 8, 7, {}, 20247},
        {2, 6, 11, {}, 20247},
        {2, 8, 15, {}, 20247},
    };
    for (const Case& c : cases) {
        const std::string sql = NestedSubqueries(c.shape, c.depth);
        // The parse alone reads each subquery's text once, however many
        // alternatives of the grammar try it.
        auto query = Query("");
        TDIZLexer lexer(sql, nullptr, false);
        lexer.GetNextCommand();
        const int64_t before = TDIZExprNodeSubquery::SyntaxParseCount();
        TDIZSQLUnion statement(lexer, query.get());
        statement.Parse();
        EXPECT_EQ(TDIZExprNodeSubquery::SyntaxParseCount() - before, c.subqueries) << sql;
        EXPECT_EQ(lexer.NestingDepth(), 0) << sql;
        if (c.code == 0)
            EXPECT_EQ(Select(sql), c.rows) << sql;
        else
            EXPECT_EQ(ErrorCode(sql), c.code) << sql;
    }
}

TEST_F(SubqueryTest, NestedSubqueriesThatCannotBeBuiltFailQuickly)
{
    // Each level names a column no table has: whether it needs an outer
    // query is asked of every new parse of its text, once per level of the
    // text is enough.
    std::string sql = "SELECT k FROM t WHERE ";
    for (int i = 0; i < 24; ++i)
        sql += "SELECT nosuch, k FROM t WHERE ";
    sql += "k = 1";
    std::string message;
    EXPECT_EQ(ErrorCode(sql, &message), 10305) << message;
    EXPECT_NE(message.find("Cannot find field nosuch"), std::string::npos) << message;
}

TEST_F(SubqueryTest, TextsNestedTooDeeplyAreRefusedWithTheirPosition)
{
    auto repeat = [](const std::string& part, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += part;
        return out;
    };
    const std::string closing(MaxSqlNestingDepth + 50, ')');
    const int deep = MaxSqlNestingDepth + 50;
    const std::string cases[] = {
        "SELECT " + repeat("(", deep) + "k" + closing + " FROM t",
        "SELECT k FROM t WHERE " + repeat("(", deep) + "k = 1" + closing,
        NestedSubqueries(0, deep),
        NestedSubqueries(1, deep),
        "SELECT " + repeat("CASE WHEN k = 1 THEN ", deep) + "1" + repeat(" END", deep) + " FROM t",
        "SELECT * FROM " + repeat("(", deep) + "t" + closing,
        repeat("(", deep) + "SELECT k FROM t" + closing,
        "UPDATE t SET k = " + repeat("(", deep) + "1" + closing,
        "DELETE FROM t WHERE k IN " + repeat("(SELECT k FROM t WHERE k IN ", deep) + "(1)" + closing,
    };
    for (const std::string& sql : cases) {
        std::string message;
        EXPECT_EQ(ErrorCode(sql, &message), 30920) << sql.substr(0, 60);
        EXPECT_NE(message.find("nested too deeply (more than 128 levels) at line 1, column"), std::string::npos)
            << message;
    }
    // What stays within the limit runs as before, and nothing was changed.
    EXPECT_EQ(Select("SELECT " + repeat("(", 100) + "k" + std::string(100, ')') + " FROM t WHERE k = 2"),
              Strings({"2"}));
    EXPECT_EQ(Select(NestedSubqueries(0, 30)), Strings({"1"}));
    EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), Strings({"4"}));
}

}  // namespace
}  // namespace engine::select_testing

namespace engine::select_testing {
namespace {

// A correlated subquery over a table with an index on the compared column
// answers every outer row as the same subquery over a copy without one,
// whatever the outer rows hold one after the other: nulls, fractions,
// numbers past a whole-number column, texts against numbers and numbers
// against texts, letter case, trailing spaces and texts longer than the
// inner column.
TEST_F(SubqueryTest, ACorrelatedSubqueryAlongAnIndexAnswersAsOneWithout)
{
    const std::vector<Column> outer = {{"id", aftInteger}, {"d", aftDouble}, {"s", aftString, 8}, {"b", aftLargeint}};
    MakeTable("o", outer,
              {{"0", "", "", ""},
               {"1", "2", "2", "2"},
               {"2", "2.5", "2.5", "3000000000"},
               {"3", "", "", ""},
               {"4", "3", "abc", "-2"},
               {"5", "1e12", "ABC", "4294967298"},
               {"6", "2", "abc ", "2"},
               {"7", "-1", "abcdefgh", "3"},
               {"8", "3.0", "3", "3"},
               {"9", "-2.5", " 3", "-1"},
               {"10", "4", "b", "4"},
               {"11", "-1e300", "", "9223372036854775807"},
               {"12", "1e-300", "", "-9223372036854775808"},
               {"13", "2147483648", "", "2147483648"},
               {"14", "-2147483649", "", "-2147483649"},
               {"15", "2147483647", "", "2147483647"},
               {"16", "-2147483648", "", "-2147483648"}});
    const std::vector<Column> inner = {{"i", aftInteger}, {"t", aftString, 12}, {"f", aftDouble}, {"n", aftInteger}};
    const std::vector<std::vector<std::string>> rows = {{"1", "abc", "1", "1"},
                                                        {"2", "ABC", "2", "0"},
                                                        {"2", "abc ", "2.5", "5"},
                                                        {"7", "abcdefgh", "7", "1"},
                                                        {"8", "abcdefghij", "8", "1"},
                                                        {"3", "b", "3", "7"},
                                                        {"-2", "3", "-2.5", "2"},
                                                        {"4", "2", "4", "9"},
                                                        {"", "", "", "5"},
                                                        {"2147483647", "z", "1e300", "3"},
                                                        {"-2147483648", "a", "-1e300", "3"}};
    MakeTable("ix", inner, rows, {"i", "t", "f"});
    MakeTable("nx", inner, rows);
    struct IndexScans : TDIZSearchObserver {
        IndexScans() : Before(SetSearchObserver(this)) {}
        ~IndexScans() override { SetSearchObserver(Before); }
        void ScanChosen(TDIZScanKind kind) override
        {
            Count += kind == TDIZScanKind::IndexInPhysicalOrder || kind == TDIZScanKind::IndexInCursorOrder ||
                     kind == TDIZScanKind::IndexInOtherOrder || kind == TDIZScanKind::IndexCount ||
                     kind == TDIZScanKind::Contradiction;
        }
        void KeyConditionsChosen(int32_t, TDIZSearchCondition) override {}
        void RecordRead() override {}
        TDIZSearchObserver* Before;
        int64_t Count = 0;
    };
    int compared = 0;
    int64_t alongIndex = 0;
    for (const char* column : {"i", "t", "f"})
        for (const char* outerColumn : {"d", "s", "b", "id"})
            for (const char* op : {"=", "<", ">=", "<>"}) {
                if (std::string(column) == "t" && std::string(outerColumn) != "s")
                    continue;  // a text against a number raises either way
                if (std::string(column) != "t" && std::string(outerColumn) == "s")
                    continue;
                const std::string where = std::string("@.") + column + " " + op + " o." + outerColumn;
                for (const std::string& shape :
                     {"SELECT id FROM o WHERE EXISTS (SELECT * FROM @ WHERE " + where + " AND @.n > 0) ORDER BY id",
                      "SELECT id, (SELECT COUNT(*) FROM @ WHERE " + where + ") FROM o ORDER BY id",
                      "SELECT id, (SELECT MAX(n) FROM @ WHERE " + where + " AND @.i < 4) FROM o ORDER BY id"}) {
                    auto with = [&](const char* table) {
                        std::string sql = shape;
                        for (size_t at = sql.find('@'); at != std::string::npos; at = sql.find('@', at))
                            sql.replace(at, 1, table);
                        return sql;
                    };
                    Strings indexed, plain;
                    std::string message;
                    const int32_t indexedError = ErrorCode(with("ix"), &message);
                    const int32_t plainError = ErrorCode(with("nx"));
                    ASSERT_EQ(indexedError, plainError) << with("ix") << " " << message;
                    if (indexedError != 0)
                        continue;
                    Strings expected = Select(with("nx"));
                    IndexScans scans;
                    EXPECT_EQ(Select(with("ix")), expected) << with("ix");
                    alongIndex += scans.Count;
                    ++compared;
                }
            }
    // Both columns of a two-column index from the outer row.
    MakeTable("ix2", inner, rows, {"i;n"});
    for (const char* where : {"@.i = o.id AND @.n = o.b", "@.i = o.b AND @.n = o.id", "@.i = o.d AND @.n >= o.b",
                              "@.n = o.b AND @.i = o.d"})
        for (const std::string& shape :
             {std::string("SELECT id FROM o WHERE EXISTS (SELECT * FROM @ WHERE ") + where + ") ORDER BY id",
              std::string("SELECT id, (SELECT COUNT(*) FROM @ WHERE ") + where + ") FROM o ORDER BY id"}) {
            auto with = [&](const char* table) {
                std::string sql = shape;
                for (size_t at = sql.find('@'); at != std::string::npos; at = sql.find('@', at))
                    sql.replace(at, 1, table);
                return sql;
            };
            EXPECT_EQ(Select(with("ix2")), Select(with("nx"))) << with("ix2");
        }
    EXPECT_GT(compared, 40);
    EXPECT_GT(alongIndex, 100);
}

// A correlated subquery that reads the table its statement changes, row
// after row, answers along an index as it does without one: the keys it
// keeps from one outer row to the next and the index leaf it read last
// follow every change (rows over several leaves, runs of one key crossing
// leaves, null keys).
TEST_F(SubqueryTest, ACorrelatedSubqueryOverTheTableItsStatementChangesFollowsEveryChange)
{
    const std::vector<Column> columns = {{"id", aftInteger}, {"g", aftInteger}, {"n", aftInteger}};
    std::vector<std::vector<std::string>> rows;
    for (int id = 1; id <= 900; ++id)
        rows.push_back({std::to_string(id), id % 97 == 0 ? "" : std::to_string(id * 7 % 41), std::to_string(id % 9)});
    const char* statements[] = {
        "UPDATE @ SET n = n + (SELECT COUNT(*) FROM @ i2 WHERE i2.g = @.g AND i2.n > 3)",
        "DELETE FROM @ WHERE EXISTS (SELECT * FROM @ i2 WHERE i2.g = @.g AND i2.id = @.id + 41 AND i2.n > @.n)",
        "UPDATE @ SET g = g + 1 WHERE NOT EXISTS (SELECT * FROM @ i2 WHERE i2.g = @.g + 1 AND i2.n < 8)",
    };
    MakeTable("ix", columns, rows, {"g"});
    MakeTable("nx", columns, rows);
    for (const char* statement : statements) {
        auto with = [&](const char* table) {
            std::string sql = statement;
            for (size_t at = sql.find('@'); at != std::string::npos; at = sql.find('@', at))
                sql.replace(at, 1, table);
            return sql;
        };
        Query(with("ix"))->ExecSQL();
        Query(with("nx"))->ExecSQL();
        const Strings plain = Select("SELECT id, g, n FROM nx ORDER BY id");
        EXPECT_EQ(Select("SELECT id, g, n FROM ix ORDER BY id"), plain) << statement;
        EXPECT_GT(plain.size(), 100u);
    }
}

// A condition with a subquery reads another table (or the same one) for
// each record: a step does not test it on records ahead of the one it
// reaches (the subquery's table may change in between); without one, or
// with the functions of the record's values alone, it may.
TEST_F(SubqueryTest, AConditionWithASubqueryDoesNotAnswerForTheRecordAlone)
{
    struct Case {
        const char* condition;
        bool alone;
    } cases[] = {
        {"k > 1 AND UPPER(v) <> 'X'", true},
        {"k IN (SELECT k FROM u)", false},
        {"k > 1 AND EXISTS (SELECT * FROM u WHERE u.k = t.k)", false},
        {"k > (SELECT MAX(k) FROM e)", false},
        {"NOT (k = ANY (SELECT k FROM u))", false},
    };
    for (const Case& c : cases) {
        auto query = Query("");
        TDIZLexer lexer(c.condition, nullptr, false);
        lexer.GetNextCommand();
        TDIZExpression e;
        e.ParseForBooleanExpression(query.get(), &lexer);
        EXPECT_EQ(e.DependsOnRecordAlone(), c.alone) << c.condition;
    }
}

}  // namespace
}  // namespace engine::select_testing
