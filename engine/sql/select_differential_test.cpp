// Queries over random tables compared with an independent SQL engine
// (SQLite), inside the zone where the two dialects agree: no nulls in the
// stored data (outer joins still make them), lower-case ASCII text, joins
// of every kind with duplicate and missing keys, grouping with HAVING,
// DISTINCT, UNION [ALL] and EXCEPT of two blocks, IN / EXISTS / scalar
// subqueries correlated and not, TOP against LIMIT.  Results are compared
// as multisets, or in order where an ORDER BY over all columns fixes it.
//
// A fixed seed runs here; OSTRAFIN_SQL_DIFF_QUERIES=<n> runs n queries per
// seed and OSTRAFIN_SQL_DIFF_SEED=<s> picks another seed.
#include "engine/sql/select_test_support.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

namespace engine::select_testing {
namespace {

using enum TDIZAdvancedFieldType;
using Strings = std::vector<std::string>;

class Sqlite {
public:
    Sqlite()
    {
        sqlite3_open(":memory:", &FDb);
        Exec("PRAGMA case_sensitive_like = ON");
    }
    ~Sqlite() { sqlite3_close(FDb); }
    void Exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }
    Strings Rows(const std::string& sql)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(FDb)) + " in " + sql);
        Strings out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                std::string text;
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_NULL:
                    text = "~";
                    break;
                case SQLITE_FLOAT: {
                    const double d = sqlite3_column_double(stmt, i);
                    std::ostringstream s;
                    s << d;
                    text = s.str();
                    break;
                }
                default:
                    text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                }
                row += (i ? "|" : "") + text;
            }
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* FDb = nullptr;
};

struct Generated {
    std::string Ours, Theirs;
    bool Ordered = false;
};

class Generator {
public:
    explicit Generator(uint32_t seed) : FRandom(seed) {}

    int Int(int from, int to) { return std::uniform_int_distribution<int>(from, to)(FRandom); }
    template <typename T> const T& Pick(const std::vector<T>& items)
    {
        return items[static_cast<size_t>(Int(0, int(items.size()) - 1))];
    }
    std::string Text()
    {
        static const std::vector<std::string> words = {"a", "ab", "b", "ba", "c", "abc", "d"};
        return Pick(words);
    }

    // A condition over the columns of table alias q.
    std::string Predicate(const std::string& q, int depth = 0)
    {
        const int kind = depth >= 3 ? Int(0, 2) : Int(0, 5);
        const std::string op = Pick<std::string>({"=", "<", ">", "<=", ">=", "<>"});
        switch (kind) {
        case 0:
            return q + ".a " + op + " " + std::to_string(Int(0, 6));
        case 1:
            return q + ".b " + op + " " + std::to_string(Int(0, 6));
        case 2:
            return q + ".c " + op + " '" + Text() + "'";
        case 3:
            return "(" + Predicate(q, depth + 1) + " AND " + Predicate(q, depth + 1) + ")";
        case 4:
            return "(" + Predicate(q, depth + 1) + " OR " + Predicate(q, depth + 1) + ")";
        default:
            return "NOT (" + Predicate(q, depth + 1) + ")";
        }
    }

    Generated Query()
    {
        const std::string join = Pick<std::string>({"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN", "INNER JOIN"});
        return Query(Int(0, 14), join);
    }
    // The subqueries of Query, one of them by chance.
    Generated SubqueryQuery() { return Query(Int(FirstSubquery, LastSubquery), "JOIN"); }

    Generated Query(int kind, const std::string& join)
    {
        Generated g;
        switch (kind) {
        case 0:
            g.Ours = g.Theirs = "SELECT x.a, x.b, x.c FROM t1 x WHERE " + Predicate("x");
            break;
        case 1:
            g.Ours = g.Theirs = "SELECT x.a, y.b, y.c FROM t1 x " + join + " t2 y ON x.a = y.a";
            break;
        case 2:
            g.Ours = g.Theirs = "SELECT x.c, y.c FROM t1 x " + join + " t2 y ON x.a = y.a AND x.b = y.b";
            break;
        case 3:
            g.Ours = g.Theirs = "SELECT x.a, y.a FROM t1 x, t2 y WHERE x.b = y.b AND " + Predicate("y");
            break;
        case 4: {
            const std::string agg = Pick<std::string>({"SUM(x.b)", "COUNT(*)", "MIN(x.c)", "MAX(x.b)", "COUNT(x.c)"});
            g.Ours = g.Theirs = "SELECT x.a, " + agg + " FROM t1 x WHERE " + Predicate("x") + " GROUP BY x.a";
            if (Int(0, 1))
                g.Ours = g.Theirs = g.Ours + " HAVING COUNT(*) > " + std::to_string(Int(0, 2));
            break;
        }
        case 5:
            g.Ours = g.Theirs = "SELECT y.c, COUNT(*), SUM(x.b) FROM t1 x JOIN t2 y ON x.a = y.a GROUP BY y.c";
            break;
        case 6:
            g.Ours = g.Theirs = "SELECT DISTINCT x.b, x.c FROM t1 x WHERE " + Predicate("x");
            break;
        case 7: {
            const std::string op = Pick<std::string>({"UNION", "UNION ALL", "EXCEPT"});
            g.Ours = "SELECT x.a, x.c FROM t1 x WHERE " + Predicate("x") + " " +
                     (op == "EXCEPT" && Int(0, 1) ? std::string("MINUS") : op) + " SELECT y.a, y.c FROM t2 y WHERE " +
                     Predicate("y");
            g.Theirs = g.Ours;
            const size_t minus = g.Theirs.find(" MINUS ");
            if (minus != std::string::npos)
                g.Theirs.replace(minus, 7, " EXCEPT ");
            break;
        }
        case 8:
            g.Ours = g.Theirs =
                "SELECT x.a, x.c FROM t1 x WHERE x.b IN (SELECT y.b FROM t2 y WHERE " + Predicate("y") + ")";
            break;
        case 9:
            g.Ours = g.Theirs = "SELECT x.a, x.b FROM t1 x WHERE " + std::string(Int(0, 1) ? "NOT " : "") +
                                "EXISTS (SELECT * FROM t2 y WHERE y.a = x.a AND " + Predicate("y") + ")";
            break;
        case 10:
            g.Ours = g.Theirs =
                "SELECT x.a, (SELECT COUNT(*) FROM t2 y WHERE y.b = x.b) AS n FROM t1 x WHERE " + Predicate("x");
            break;
        case 11:
            // Correlated IN, ended at the first equal value.
            g.Ours = g.Theirs = "SELECT x.a, x.c FROM t1 x WHERE x.b " + std::string(Int(0, 1) ? "NOT " : "") +
                                "IN (SELECT y.b FROM t2 y WHERE y.a = x.a AND " + Predicate("y") + ")";
            break;
        case 12: {
            // ANY / ALL, correlated or not; SQLite asks the same with EXISTS.
            const std::string op = Pick<std::string>({"=", "<", ">", "<=", ">=", "<>"});
            const bool all = Int(0, 1) == 1;
            const std::string where = (Int(0, 1) ? std::string("y.a = x.a AND ") : std::string()) + Predicate("y");
            g.Ours = "SELECT x.a, x.b FROM t1 x WHERE x.b " + op + (all ? " ALL" : " ANY") +
                     " (SELECT y.b FROM t2 y WHERE " + where + ")";
            g.Theirs = "SELECT x.a, x.b FROM t1 x WHERE " + std::string(all ? "NOT " : "") +
                       "EXISTS (SELECT * FROM t2 y WHERE " + where + " AND " + (all ? "NOT " : "") + "(x.b " + op +
                       " y.b))";
            break;
        }
        case 13:
            // A scalar subquery that is null without rows: no row passes.
            g.Ours = g.Theirs =
                "SELECT x.a, x.c FROM t1 x WHERE x.b = (SELECT MAX(y.b) FROM t2 y WHERE y.a = x.a AND " +
                Predicate("y") + ")";
            break;
        default: {
            const int n = Int(0, 5);
            g.Ours = "SELECT TOP " + std::to_string(n) + " x.a, x.b, x.c FROM t1 x ORDER BY x.a, x.b, x.c";
            g.Theirs = "SELECT x.a, x.b, x.c FROM t1 x ORDER BY x.a, x.b, x.c LIMIT " + std::to_string(n);
            g.Ordered = true;
            break;
        }
        }
        return g;
    }

private:
    static constexpr int FirstSubquery = 8, LastSubquery = 13;
    std::mt19937 FRandom;
};

class SelectDifferentialTest : public SelectFixture {
protected:
    void Fill(Generator& gen, Sqlite& lite)
    {
        for (const char* name : {"t1", "t2"}) {
            std::vector<std::vector<std::string>> rows;
            const int count = gen.Int(0, 9);
            lite.Exec(std::string("CREATE TABLE ") + name + " (a INTEGER, b INTEGER, c TEXT)");
            for (int i = 0; i < count; ++i) {
                rows.push_back({std::to_string(gen.Int(0, 5)), std::to_string(gen.Int(0, 5)), gen.Text()});
                lite.Exec(std::string("INSERT INTO ") + name + " VALUES (" + rows.back()[0] + ", " + rows.back()[1] +
                          ", '" + rows.back()[2] + "')");
            }
            MakeTable(name, {{"a", aftInteger}, {"b", aftInteger}, {"c", aftString, 5}}, rows,
                      gen.Int(0, 1) ? std::vector<std::string> {"a"} : std::vector<std::string> {});
        }
    }
    // The seed and the number of queries: these unless the environment
    // names others.
    static std::pair<uint32_t, int> RunSize(uint32_t seed, int queries)
    {
        const char* seedText = std::getenv("OSTRAFIN_SQL_DIFF_SEED");
        const char* countText = std::getenv("OSTRAFIN_SQL_DIFF_QUERIES");
        return {seedText ? uint32_t(std::strtoul(seedText, nullptr, 10)) : seed,
                countText ? std::atoi(countText) : queries};
    }
    // Runs the query in both engines and compares the rows; false when ours
    // raised.
    bool Compare(Sqlite& lite, const Generated& g, uint32_t seed, int i)
    {
        Strings ours;
        try {
            ours = Select(g.Ours);
        } catch (const std::exception& e) {
            ADD_FAILURE() << g.Ours << ": " << e.what();
            return false;
        }
        Strings theirs = lite.Rows(g.Theirs);
        if (!g.Ordered) {
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
        }
        EXPECT_EQ(ours, theirs) << g.Ours << " (seed " << seed << ", query " << i << ")";
        return true;
    }
};

TEST_F(SelectDifferentialTest, RandomQueriesGiveTheRowsSqliteGives)
{
    const auto [seed, queries] = RunSize(20261227u, 150);
    Generator gen(seed);
    Sqlite lite;
    Fill(gen, lite);
    int compared = 0;
    for (int i = 0; i < queries; ++i)
        compared += Compare(lite, gen.Query(), seed, i) ? 1 : 0;
    EXPECT_EQ(compared, queries);
}

// Subqueries over tables with a two-column index whose first column their
// equality names: the inner table is read along the index (its rows'
// order does not matter to the answer), keys repeat, and the other
// conditions (also on a double column against whole numbers) refuse some
// of each key's rows.
TEST_F(SelectDifferentialTest, SubqueriesAlongATwoColumnIndexGiveTheRowsSqliteGives)
{
    const auto [seed, queries] = RunSize(20261228u, 120);
    Generator gen(seed);
    Sqlite lite;
    for (const char* name : {"t1", "t2"}) {
        std::vector<std::vector<std::string>> rows;
        const int count = gen.Int(0, 40);
        lite.Exec(std::string("CREATE TABLE ") + name + " (a INTEGER, b INTEGER, c TEXT, d REAL)");
        for (int i = 0; i < count; ++i) {
            rows.push_back({std::to_string(gen.Int(0, 5)), std::to_string(gen.Int(0, 5)), gen.Text(),
                            std::to_string(gen.Int(0, 20) / 4.0)});
            lite.Exec(std::string("INSERT INTO ") + name + " VALUES (" + rows.back()[0] + ", " + rows.back()[1] +
                      ", '" + rows.back()[2] + "', " + rows.back()[3] + ")");
        }
        MakeTable(name, {{"a", aftInteger}, {"b", aftInteger}, {"c", aftString, 5}, {"d", aftDouble}}, rows,
                  gen.Int(0, 1) ? std::vector<std::string> {"a;b"} : std::vector<std::string> {"a;b", "b;c"});
    }
    int compared = 0;
    for (int i = 0; i < queries; ++i) {
        const std::string n = std::to_string(gen.Int(0, 5));
        const std::string no = gen.Int(0, 1) ? "NOT " : "";
        Generated g;
        switch (gen.Int(0, 5)) {
        case 0:
            g.Ours = g.Theirs = "SELECT x.a, x.b FROM t1 x WHERE " + no +
                                "EXISTS (SELECT * FROM t2 y WHERE y.a = x.a AND y.d > " + n + ")";
            break;
        case 1:
            g.Ours = g.Theirs = "SELECT x.a, x.c FROM t1 x WHERE x.c " + no +
                                "IN (SELECT y.c FROM t2 y WHERE y.a = x.a AND y.b = x.b AND y.d <= " + n + ".5)";
            break;
        case 2: {
            // The condition names only a side that is never null (nulls
            // compare apart in the two dialects).
            const std::string join = gen.Pick<std::string>({"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"});
            const std::string where = join == "LEFT JOIN"   ? " AND " + gen.Predicate("y")
                                      : join == "FULL JOIN" ? std::string()
                                                            : " AND " + gen.Predicate("z");
            g.Ours = g.Theirs = "SELECT x.a, x.b FROM t1 x WHERE " + no + "EXISTS (SELECT * FROM t2 y " + join +
                                " t1 z ON y.b = z.b WHERE y.a = x.a" + where + ")";
            break;
        }
        case 3:
            // Keys of two kinds: whole numbers meet doubles.
            g.Ours = g.Theirs = "SELECT x.a, x.c FROM t1 x WHERE " + no +
                                "EXISTS (SELECT * FROM t2 y JOIN t1 z ON y.a = z.d WHERE y.b = x.b AND z.c <> x.c)";
            break;
        default:
            g = gen.SubqueryQuery();
            break;
        }
        compared += Compare(lite, g, seed, i) ? 1 : 0;
    }
    EXPECT_EQ(compared, queries);
}

// Joins written one after the other with the ON at the end: this dialect
// reads "x JOIN y JOIN z ON ..." as x JOIN (y JOIN z ON ...), SQLite as
// (x JOIN y) JOIN z ON ...; the outer joins take their keys from the ON
// of the inner ones, and the rows agree.
TEST_F(SelectDifferentialTest, NestedJoinsTakeTheirKeysFromTheInnerOnAndGiveTheRowsSqliteGives)
{
    const auto [seed, queries] = RunSize(1227u, 40);
    Generator gen(seed);
    Sqlite lite;
    Fill(gen, lite);
    for (int i = 0; i < queries; ++i) {
        std::string sql;
        const std::string extra = gen.Int(0, 1) ? " AND " + gen.Predicate(gen.Pick<std::string>({"x", "y", "z"})) : "";
        switch (gen.Int(0, 3)) {
        case 0:
            sql = "SELECT x.a, y.b, z.c FROM t1 x JOIN t2 y JOIN t1 z ON x.a = y.a AND y.b = z.b" + extra;
            break;
        case 1:
            sql = "SELECT x.c, z.a, w.b FROM t1 x JOIN t2 y JOIN t1 z JOIN t2 w ON x.a = y.a AND y.b = z.b AND "
                  "z.a = w.a" +
                  extra;
            break;
        case 2:
            // A condition between the outer tables that is no key.
            sql =
                "SELECT x.a, y.c, z.b FROM t1 x JOIN t2 y JOIN t2 z ON y.c = z.c AND x.b = y.b AND x.a <> z.a" + extra;
            break;
        default:
            sql = "SELECT y.a, COUNT(*) FROM t2 y INNER JOIN t1 x JOIN t2 z ON x.b = z.b AND y.a = x.a" + extra +
                  " GROUP BY y.a";
            break;
        }
        Compare(lite, {sql, sql}, seed, i);
    }
}

}  // namespace
}  // namespace engine::select_testing

namespace engine::select_testing {
namespace {

// Checks that need no second engine and hold under this dialect's own null
// rules, over tables with nulls: the same rows with and without indexes;
// count(Q) = count(Q WHERE p) + count(Q WHERE NOT (p)) + count(Q WHERE (p)
// IS UNKNOWN); a JOIN b gives the rows of b JOIN a.
TEST_F(SelectDifferentialTest, MetamorphicRelationsHoldOverTablesWithNulls)
{
    const auto [seed, queries] = RunSize(7u, 60);
    Generator gen(seed);
    for (const char* name : {"t1", "t2"}) {
        std::vector<std::vector<std::string>> rows;
        const int count = gen.Int(0, 12);
        for (int i = 0; i < count; ++i) {
            auto maybe = [&](std::string v) { return gen.Int(0, 4) == 0 ? std::string() : v; };
            rows.push_back(
                {maybe(std::to_string(gen.Int(0, 5))), maybe(std::to_string(gen.Int(0, 5))), maybe(gen.Text())});
        }
        const std::vector<Column> columns = {{"a", aftInteger}, {"b", aftInteger}, {"c", aftString, 5}};
        MakeTable(name, columns, rows);
        MakeTable(std::string(name) + "x", columns, rows, {"a", "b", "c", "a;b"});
    }
    auto indexed = [](std::string sql) {
        for (const char* name : {"t1", "t2"})
            for (size_t at = sql.find(std::string(name) + " "); at != std::string::npos;
                 at = sql.find(std::string(name) + " ", at + 3))
                sql.replace(at, 2, std::string(name) + "x"), at += 1;
        return sql;
    };
    auto sorted = [](Strings rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    auto count = [&](const std::string& sql) { return std::stoi(Select(sql).at(0)); };
    for (int i = 0; i < queries; ++i) {
        const std::string p = gen.Predicate("x");
        const std::string q = "SELECT x.a, x.b, x.c FROM t1 x WHERE " + p;
        EXPECT_EQ(sorted(Select(q)), sorted(Select(indexed(q)))) << q;
        const int all = count("SELECT COUNT(*) FROM t1 x");
        const int split = count("SELECT COUNT(*) FROM t1 x WHERE " + p) +
                          count("SELECT COUNT(*) FROM t1 x WHERE NOT (" + p + ")") +
                          count("SELECT COUNT(*) FROM t1 x WHERE (" + p + ") IS UNKNOWN");
        EXPECT_EQ(all, split) << p;
        const std::string join = gen.Pick<std::string>({"JOIN", "LEFT JOIN", "FULL JOIN"});
        const std::string mirrored = join == "LEFT JOIN" ? "RIGHT JOIN" : join;
        EXPECT_EQ(sorted(Select("SELECT x.a, x.c, y.b FROM t1 x " + join + " t2 y ON x.a = y.a AND " + p)),
                  sorted(Select("SELECT x.a, x.c, y.b FROM t2 y " + mirrored + " t1 x ON x.a = y.a AND " + p)))
            << join << " " << p;
        const std::string grouped = "SELECT x.b, COUNT(*), MAX(x.c) FROM t1 x WHERE " + p + " GROUP BY x.b";
        EXPECT_EQ(sorted(Select(grouped)), sorted(Select(indexed(grouped)))) << grouped;
    }
}

}  // namespace
}  // namespace engine::select_testing
