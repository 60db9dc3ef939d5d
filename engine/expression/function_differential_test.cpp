// Arithmetic and string functions against an independent SQL engine, on
// generated inputs where the two dialects agree: no nulls, ASCII text with
// blanks (no other control characters), small integers, SUBSTRING starts
// of 1 and more.
#include "engine/expression/scalar_functions.h"

#include "engine/expression/sql_test_values.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using enum TDIZDataOperator;
using testing_values::TValues;

// Runs single SELECT statements in an in-memory SQLite database and returns the result as text. No
// table is needed, as the inputs are bound as parameters.
class Reference {
public:
    Reference() { sqlite3_open(":memory:", &FDb); }
    ~Reference() { sqlite3_close(FDb); }

    // The one value of a SELECT, as text; binds ints and texts in order.
    std::string Value(const std::string& sql, const std::vector<int>& ints, const std::vector<std::string>& texts)
    {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(FDb, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        // Numbering runs through the integers first and then the texts, whatever their order in
        // the SQL. With two integers and one text, the text is ?3, as in the substr query below.
        int n = 1;
        for (int i : ints)
            sqlite3_bind_int(stmt, n++, i);
        // SQLITE_TRANSIENT makes SQLite take its own copy of each text.
        for (const std::string& t : texts)
            sqlite3_bind_text(stmt, n++, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sql;
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        // The text belongs to the statement and becomes invalid with sqlite3_finalize, so it is
        // copied first. A NULL result becomes an empty string.
        std::string result = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        sqlite3_finalize(stmt);
        return result;
    }

private:
    sqlite3* FDb = nullptr;
};

// The fixed seed repeats the same inputs on each run with the same standard library, so a failing
// round can be reproduced.
struct Generator {
    std::mt19937 rng {20261221};
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    std::string Text()
    {
        // The blank stands in the list twice, which makes it more frequent and gives the trim
        // functions blanks at both ends to remove. Texts have 0 to 10 characters.
        static const std::string alphabet = "abcxyzABCXYZ  09-.";
        std::string s(static_cast<size_t>(Int(0, 10)), ' ');
        for (char& c : s)
            c = alphabet[static_cast<size_t>(Int(0, static_cast<int>(alphabet.size()) - 1))];
        return s;
    }
};

TEST(FunctionsAgainstReference, Arithmetic)
{
    Reference ref;
    Generator gen;
    for (int round = 0; round < 400; ++round) {
        TValues v;
        TDIZVariant r, negated;
        // Products stay within 3600 either way, far from any integer overflow.
        const int a = gen.Int(-60, 60), b = gen.Int(-60, 60), c = gen.Int(-60, 60);
        // doSUB with a single operand negates it, so a - b + c is computed as a + (-b) + c. With
        // 5, 7 and 1, negated is -7 and the result is -1.
        EvaluateArithmetic(doSUB, std::vector<const TDIZVariant*> {v.Int(b)}, negated);
        EvaluateArithmetic(doADD, std::vector<const TDIZVariant*> {v.Int(a), &negated, v.Int(c)}, r);
        EXPECT_EQ(std::to_string(r.AsInteger()), ref.Value("select ?1 - ?2 + ?3", {a, b, c}, {}));
        EvaluateArithmetic(doMUL, std::vector<const TDIZVariant*> {v.Int(a), v.Int(b)}, r);
        EXPECT_EQ(std::to_string(r.AsInteger()), ref.Value("select ?1 * ?2", {a, b}, {}));
        // SQLite gives NULL for a division by zero, which has no integer to compare with. Negative
        // operands are included, and there SQLite cuts towards zero: -7 / 2 is -3.
        if (b != 0) {
            EvaluateArithmetic(doDIV, std::vector<const TDIZVariant*> {v.Int(a), v.Int(b)}, r);
            EXPECT_EQ(std::to_string(r.AsInteger()), ref.Value("select ?1 / ?2", {a, b}, {})) << a << "/" << b;
        }
        EvaluateArithmetic(doABS, std::vector<const TDIZVariant*> {v.Int(a)}, r);
        EXPECT_EQ(std::to_string(r.AsInteger()), ref.Value("select abs(?1)", {a}, {}));
        EvaluateArithmetic(doSIGN, std::vector<const TDIZVariant*> {v.Int(a)}, r);
        EXPECT_EQ(std::to_string(r.AsInteger()), ref.Value("select sign(?1)", {a}, {}));
    }
}

TEST(FunctionsAgainstReference, StringFunctions)
{
    Reference ref;
    Generator gen;
    struct Unary {
        TDIZDataOperator op;
        const char* sql;
    };
    // Each operator is paired with a query that takes the same single text.
    const Unary unary[] = {{doUPPER, "select upper(?1)"}, {doLOWER, "select lower(?1)"},
                           {doTRIM, "select trim(?1)"},   {doLTRIM, "select ltrim(?1)"},
                           {doRTRIM, "select rtrim(?1)"}, {doLENGTH, "select length(?1)"}};
    for (int round = 0; round < 400; ++round) {
        TValues v;
        TDIZVariant r;
        // The second text is cut to at most 3 characters, so that it has a fair chance to occur in
        // s; it may also be empty.
        const std::string s = gen.Text(), t = gen.Text().substr(0, static_cast<size_t>(gen.Int(0, 3)));
        const TDIZVariant* sv = v.Str(s);
        for (const Unary& u : unary) {
            EvaluateStringFunction(u.op, std::vector<const TDIZVariant*> {sv}, r);
            // Comparing as text lets doLENGTH, whose result is a number, share this loop with the
            // string results.
            EXPECT_EQ(r.AsAnsiString(), ref.Value(u.sql, {}, {s})) << u.sql << " '" << s << "'";
        }
        // The first operand is used again as the third, which the query expresses by naming ?1
        // twice, so two bound texts are enough.
        EvaluateStringFunction(doCONCAT, std::vector<const TDIZVariant*> {sv, v.Str(t), sv}, r);
        EXPECT_EQ(r.AsAnsiString(), ref.Value("select ?1 || ?2 || ?1", {}, {s, t}));
        if (!t.empty()) {
            // doPOS takes the text to look for first, while instr takes it second.
            EvaluateStringFunction(doPOS, std::vector<const TDIZVariant*> {v.Str(t), sv}, r);
            EXPECT_EQ(std::to_string(r.AsInteger()), ref.Value("select instr(?1, ?2)", {}, {s, t}))
                << "'" << t << "' in '" << s << "'";
        }
        // Starts run up to 12 although a text has at most 10 characters, so starting past the end
        // is covered too, as is a length of 0.
        const int start = gen.Int(1, 12), length = gen.Int(0, 12);
        EvaluateStringFunction(doSUBSTRING, std::vector<const TDIZVariant*> {sv, v.Int(start), v.Int(length)}, r);
        EXPECT_EQ(r.AsAnsiString(), ref.Value("select substr(?3, ?1, ?2)", {start, length}, {s}));
        // Without a length, the rest of the text from start on is expected.
        EvaluateStringFunction(doSUBSTRING, std::vector<const TDIZVariant*> {sv, v.Int(start)}, r);
        EXPECT_EQ(r.AsAnsiString(), ref.Value("select substr(?2, ?1)", {start}, {s}));
    }
}

}  // namespace
}  // namespace engine
