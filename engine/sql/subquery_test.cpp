// Subqueries in expressions: IN, EXISTS, scalar values and quantified
// comparisons, correlated and not, and their errors.
#include "engine/sql/select_test_support.h"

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

TEST_F(SubqueryTest, ANullIsInASubqueryHoldingANull)
{
    EXPECT_EQ(Select("SELECT COUNT(*) FROM t WHERE NULL IN (SELECT k FROM u)"), Strings({"4"}));
    EXPECT_EQ(Select("SELECT COUNT(*) FROM t WHERE NULL IN (SELECT k FROM t)"), Strings({"0"}));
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

}  // namespace
}  // namespace engine::select_testing
