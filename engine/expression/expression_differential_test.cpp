// Whole expressions against an independent SQL engine: generated texts of
// arithmetic, string functions, CASE, COALESCE, BETWEEN, IN and LIKE over
// constants, where the two dialects agree (no nulls but COALESCE's, ASCII
// text without empty strings, small integers, case-sensitive LIKE, IN and
// BETWEEN over integers only).
#include "engine/expression/expression.h"
#include "engine/expression/sql_lexer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>

namespace engine {
namespace {

// Each test follows one path: Generator draws a random text, Ours evaluates it with this engine,
// Reference evaluates it with an in-memory SQLite, and the two results are compared as strings.
// Both sides turn a null into an empty string and a number into decimal digits, so one string
// comparison serves numbers and text. Generator may only draw what both dialects read alike; where
// the spelling differs, Condition returns a pair. The fixture gives each test its own connection
// and its own generator.
class Reference {
public:
    Reference()
    {
        sqlite3_open(":memory:", &FDb);
        // SQLite's LIKE ignores the case of ASCII letters unless told otherwise; the setting holds
        // per connection, so it is made before any query runs.
        sqlite3_exec(FDb, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    }
    ~Reference() { sqlite3_close(FDb); }

    std::string Value(const std::string& expression)
    {
        const std::string sql = "SELECT " + expression;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sql;
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        // The text belongs to stmt and is gone after sqlite3_finalize, so it is copied first; a
        // SQL null has no text and becomes an empty string, as in Ours.
        std::string result = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        sqlite3_finalize(stmt);
        return result;
    }

private:
    sqlite3* FDb = nullptr;
};

// Our value of the text, with a null shown as '' (the dialect stores an
// empty string as null).
std::string Ours(const std::string& text)
{
    TDIZLexer lexer(text, nullptr, false);
    EXPECT_TRUE(lexer.GetNextCommand());
    TDIZExpression e;
    e.ParseForValueExpression(nullptr, &lexer);
    // The parse leaves tokens after the value expression to the caller, so without this check a
    // text like 1 2 would pass as 1.
    TToken rest;
    EXPECT_FALSE(lexer.GetCurrentToken(rest)) << text << ": left '" << rest.Text << "'";
    // v points into the tree that e owns. With true a null stays a null; with false it would
    // become False in place and be lost.
    TDIZVariant* v = e.GetValue(true);
    if (v == nullptr || v->IsNull())
        return "";
    if (v->IsNumericDataType())
        return std::to_string(v->AsInt64());
    return v->AsAnsiString();
}

class Generator {
public:
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FRng); }
    std::string Number() { return std::to_string(Int(0, 20)); }
    std::string Text(const std::string& alphabet, int maxLength)
    {
        // At least one character, since an empty string counts as null here but not in SQLite.
        std::string s(static_cast<size_t>(Int(1, maxLength)), ' ');
        for (char& c : s)
            c = alphabet[static_cast<size_t>(Int(0, static_cast<int>(alphabet.size()) - 1))];
        return s;
    }
    std::string Quoted(const std::string& alphabet, int maxLength) { return "'" + Text(alphabet, maxLength) + "'"; }

    // depth bounds the recursion: at 0 only a number is left. Operands of +, - and * are joined
    // bare, so precedence and grouping are tested too: 9 - 3 - 2 * 4 must give -2.
    std::string Arithmetic(int depth)
    {
        if (depth == 0 || Int(0, 3) == 0)
            return Number();
        switch (Int(0, 5)) {
        case 0:
            return Arithmetic(depth - 1) + " + " + Arithmetic(depth - 1);
        case 1:
            return Arithmetic(depth - 1) + " - " + Arithmetic(depth - 1);
        case 2:
            return Arithmetic(depth - 1) + " * " + Arithmetic(depth - 1);
        case 3:
            // The divisor is a literal from 1 to 7, because SQLite answers a division by zero with
            // null.
            return "(" + Arithmetic(depth - 1) + ") / " + std::to_string(Int(1, 7));
        // One sign per factor in this dialect: a negation stands in
        // parentheses so that no second sign precedes it.
        case 4:
            return "(-(" + Arithmetic(depth - 1) + "))";
        default:
            return "(" + Arithmetic(depth - 1) + ")";
        }
    }

    std::string String(int depth)
    {
        const std::string letters = "abcAB x";
        if (depth == 0 || Int(0, 2) == 0)
            return Quoted(letters, 6);
        switch (Int(0, 6)) {
        case 0:
            return "UPPER(" + String(depth - 1) + ")";
        case 1:
            return "LOWER(" + String(depth - 1) + ")";
        case 2:
            return "TRIM(" + String(depth - 1) + ")";
        case 3:
            return String(depth - 1) + " || " + String(depth - 1);
        case 4:
            return "SUBSTRING(" + String(depth - 1) + ", " + std::to_string(Int(1, 5)) + ", " +
                   std::to_string(Int(0, 5)) + ")";
        case 5:
            return "RTRIM(" + String(depth - 1) + ")";
        default:
            return "LTRIM(" + String(depth - 1) + ")";
        }
    }

    // A condition and its SQLite spelling.
    std::pair<std::string, std::string> Condition(int depth)
    {
        if (depth > 0 && Int(0, 2) == 0) {
            auto [a, ra] = Condition(depth - 1);
            auto [b, rb] = Condition(depth - 1);
            switch (Int(0, 2)) {
            case 0:
                return {"(" + a + ") AND (" + b + ")", "(" + ra + ") AND (" + rb + ")"};
            case 1:
                return {"(" + a + ") OR (" + b + ")", "(" + ra + ") OR (" + rb + ")"};
            default:
                return {"NOT (" + a + ")", "NOT (" + ra + ")"};
            }
        }
        // lo and hi are drawn independently, so a range may be reversed: 5 BETWEEN 9 AND 3 must be
        // false in both engines.
        const std::string x = Arithmetic(1), lo = Number(), hi = Number();
        switch (Int(0, 5)) {
        case 0: {
            const std::string c = x + (Int(0, 1) ? " BETWEEN " : " NOT BETWEEN ") + lo + " AND " + hi;
            return {c, c};
        }
        case 1: {
            std::string list = Number() + ", " + Number() + ", " + Number();
            const std::string c = x + (Int(0, 1) ? " IN (" : " NOT IN (") + list + ")";
            return {c, c};
        }
        case 2: {
            const std::string pattern = Quoted("ab%_", 4);
            const std::string c = Quoted("ab", 4) + (Int(0, 1) ? " LIKE " : " NOT LIKE ") + pattern;
            return {c, c};
        }
        case 3: {
            const char* ops[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
            const std::string c = x + ops[Int(0, 5)] + Arithmetic(1);
            return {c, c};
        }
        case 4: {
            // The sought text is never empty: POS of '' is 0 here, 1 there.
            const std::string s = String(1), t = Quoted("abcAB x", 2);
            // The arguments change places: POS takes the sought text first, instr second, so
            // POS('b', 'abc') and instr('abc', 'b') both give 2.
            return {"POS(" + t + ", " + s + ") > 0", "instr(" + s + ", " + t + ") > 0"};
        }
        default: {
            const std::string c = "LENGTH(" + String(1) + ") > " + std::to_string(Int(0, 6));
            return {c, c};
        }
        }
    }

private:
    // The fixed seed restarts with each fixture, so a failing text turns up again when the test is
    // rerun.
    std::mt19937 FRng {8};
};

class ExpressionsAgainstReference : public ::testing::Test {
protected:
    Reference FRef;
    Generator FGen;
};

TEST_F(ExpressionsAgainstReference, Arithmetic)
{
    for (int i = 0; i < 300; ++i) {
        const std::string text = FGen.Arithmetic(4);
        EXPECT_EQ(Ours(text), FRef.Value(text)) << text;
    }
}

TEST_F(ExpressionsAgainstReference, StringFunctions)
{
    for (int i = 0; i < 300; ++i) {
        const std::string text = FGen.String(3);
        EXPECT_EQ(Ours(text), FRef.Value(text)) << text;
        // A null and an empty string both print as nothing above, so the length is compared as
        // well.
        const std::string length = "LENGTH(" + text + ")";
        EXPECT_EQ(Ours(length), FRef.Value("length(" + text + ")")) << length;
    }
}

TEST_F(ExpressionsAgainstReference, ConditionsThroughCase)
{
    for (int i = 0; i < 500; ++i) {
        auto [ours, theirs] = FGen.Condition(3);
        // SQLite has no Boolean type, so the condition becomes 1 or 0 on both sides; an unknown
        // condition takes the ELSE branch.
        EXPECT_EQ(Ours("CASE WHEN " + ours + " THEN 1 ELSE 0 END"),
                  FRef.Value("CASE WHEN " + theirs + " THEN 1 ELSE 0 END"))
            << ours;
    }
}

TEST_F(ExpressionsAgainstReference, SimpleCaseAndCoalesce)
{
    for (int i = 0; i < 300; ++i) {
        // Both WHEN values can equal the operand, and then the first must win: with 4 as operand,
        // WHEN 4 comes before WHEN 2 + 2 and gives 'a'.
        const std::string text = "CASE " + FGen.Arithmetic(2) + " WHEN " + FGen.Number() + " THEN 'a' WHEN " +
                                 FGen.Arithmetic(1) + " THEN 'b' ELSE 'c' END";
        EXPECT_EQ(Ours(text), FRef.Value(text)) << text;
        // The arithmetic is the first non-null argument with or without the leading NULL:
        // COALESCE(NULL, 3 + 4, 9) gives 7.
        const std::string coalesce =
            "COALESCE(" + std::string(FGen.Int(0, 1) ? "NULL, " : "") + FGen.Arithmetic(2) + ", " + FGen.Number() + ")";
        EXPECT_EQ(Ours(coalesce), FRef.Value(coalesce)) << coalesce;
    }
}

}  // namespace
}  // namespace engine
