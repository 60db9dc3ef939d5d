// The grammar: which tree each text gives, and every parse error with its
// code and position.
#include "engine/base/errors.h"
#include "engine/expression/expression.h"
#include "engine/expression/expression_functions.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;

// A condition over no cursor (columns stay unbound), as a filter.
std::string Tree(const std::string& text, bool partialKey = false)
{
    // A parse error leaves this helper as an exception, so a text that is refused ends the calling
    // test at once instead of counting as one wrong tree.
    TDIZExpression e;
    e.ParseForFilter(nullptr, text, false, partialKey);
    return ExprTreeText(e.Root());
}

TEST(ExpressionParser, TreesOfTheGrammar)
{
    // The shapes differ by operator. AND gathers its operands, even bracketed ones, in one node,
    // while OR nests in pairs from the left. Subtraction becomes an addition of a one-child doSUB:
    // "a - b + c" with 5, 2 and 1 is 5 + (-2) + 1 = 4. Multiplication and division nest in reading
    // order, so "2 * 3 / 4" divides the product 6 by 4.
    struct Case {
        const char* text;
        // Compared character for character: a quoted 'a' is a string constant, a bare a is a
        // column, and brackets or backquotes around a name are gone. The partial key flag does not
        // show, so the prefix rewrite of LIKE looks like a plain doEQ here; the flag is checked on
        // the node in the next test.
        const char* tree;
    } cases[] = {
        // Boolean structure
        {"a = 1 OR b = 2 OR c = 3", "doOR(doOR(doEQ(a, 1), doEQ(b, 2)), doEQ(c, 3))"},
        {"a = 1 AND b = 2 AND c = 3", "doAND(doEQ(a, 1), doEQ(b, 2), doEQ(c, 3))"},
        {"a = 1 OR b = 2 AND c = 3", "doOR(doEQ(a, 1), doAND(doEQ(b, 2), doEQ(c, 3)))"},
        {"(a = 1 OR b = 2) AND c = 3", "doAND(doOR(doEQ(a, 1), doEQ(b, 2)), doEQ(c, 3))"},
        {"((a = 1)) AND (b = 2 AND (c = 3 AND d = 4))", "doAND(doEQ(a, 1), doEQ(b, 2), doEQ(c, 3), doEQ(d, 4))"},
        {"NOT a = 1", "doNOT(doEQ(a, 1))"},
        {"NOT NOT_A", "doNOT(NOT_A)"},
        {"x IS TRUE", "x"},
        {"x IS NOT TRUE", "doNOT(x)"},
        {"x IS FALSE", "doNOT(x)"},
        {"x IS NOT FALSE", "x"},
        {"x IS UNKNOWN", "doISNULL(x)"},
        {"x IS NOT UNKNOWN", "doISNOTNULL(x)"},
        {"TRUE", "TRUE"},
        {"flag", "flag"},
        // Predicates
        {"x IS NULL", "doISNULL(x)"},
        {"x IS NOT NULL", "doISNOTNULL(x)"},
        {"x BETWEEN 1 AND 3", "doBETWEEN(x, 1, 3)"},
        {"x NOT BETWEEN 1 AND 3 AND y = 1", "doAND(doNOTBETWEEN(x, 1, 3), doEQ(y, 1))"},
        {"n IN (1, 2, 3)", "doIN(n, 1, 2, 3)"},
        {"n IN (1 2 3)", "doIN(n, 1, 2, 3)"},
        {"n NOT IN ('a')", "doNOTIN(n, 'a')"},
        {"x <> 1", "doNE(x, 1)"},
        {"x >= 1 AND x <= 2 AND x < 3 AND x > 0", "doAND(doGE(x, 1), doLE(x, 2), doLT(x, 3), doGT(x, 0))"},
        {"x = NULL", "doEQ(x, NULL)"},
        {"t.x = [select].y", "doEQ(t.x, select.y)"},
        {"[Date] = `order`", "doEQ(Date, order)"},
        // LIKE and its prefix rewrite
        {"Name LIKE 'Sm%'", "doEQ(Name, 'Sm')"},
        {"Name NOT LIKE 'Sm%'", "doNE(Name, 'Sm')"},
        {"Name LIKE 'a_c%'", "doLIKE(Name, 'a_c%')"},
        {"Name LIKE '%m%'", "doLIKE(Name, '%m%')"},
        {"Name LIKE '%'", "doLIKE(Name, '%')"},
        {"Name LIKE 'S%' ESCAPE '!'", "doLIKE(Name, 'S%')"},
        {"Name NOT LIKE 'S_'", "doNOTLIKE(Name, 'S_')"},
        // Arithmetic and concatenation
        {"a - b + c = 0", "doEQ(doADD(a, doSUB(b), c), 0)"},
        {"-5 = x", "doEQ(doSUB(5), x)"},
        {"x = -(-5)", "doEQ(x, doSUB(doSUB(5)))"},
        {"2 * 3 / 4 = x", "doEQ(doDIV(doMUL(2, 3), 4), x)"},
        {"a + b * c = d", "doEQ(doADD(a, doMUL(b, c)), d)"},
        {"(a + b) * c = d", "doEQ(doMUL(doADD(a, b), c), d)"},
        {"x + 1 = y", "doEQ(doADD(x, 1), y)"},
        {"f + g = h", "doEQ(doADD(f, g), h)"},
        {"'a' || 'b' = x", "doEQ(doCONCAT('a', 'b'), x)"},
        {"'a' + 'b' = x", "doEQ(doCONCAT('a', 'b'), x)"},
        {"'a' || x + 1 = y", "doEQ(doCONCAT('a', x, 1), y)"},
        {"x + 'a' = y", "doEQ(doCONCAT(x, 'a'), y)"},
        {"1.5 = x", "doEQ(1.5, x)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tree(c.text), c.tree) << c.text;
}

// Value types and flags do not appear in the tree text, so this test reads them from the nodes.
TEST(ExpressionParser, LiteralTypesAndFlags)
{
    TDIZExpression e;
    // The comparisons stand in the order of the expected types below. The integer boundary lies
    // just under the 32-bit maximum: 2147483646 is still a 32-bit constant, 2147483647 already a
    // 64-bit one. The exponent alone makes 1e3 a double.
    e.ParseForFilter(nullptr,
                     "x = 2147483646 AND y = 2147483647 AND z = 'abc' AND d = DATE '2011-06-30' AND "
                     "t = TIME '23:59:58' AND s = TIMESTAMP '2011-06-30 23:59:59' AND f = 1e3",
                     false, false);
    TDIZExprNode* root = e.Root();
    // Must stop the test on a mismatch, because Child does not check its index and the loop below
    // reads seven children.
    ASSERT_EQ(root->ChildCount(), 7);
    const TDIZBaseFieldType expected[] = {bftSignedInt32, bftSignedInt64, bftVarchar, bftDate,
                                          bftTime,        bftDateTime,    bftDouble};
    // Child(i) is the i-th comparison under the AND, and its Child(1) is the literal on the right
    // side.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(root->Child(i)->Child(1)->Value.DataType(), expected[i]) << i;

    // The comparison's logic: two-valued where a field meets a string, date
    // or null constant; three-valued otherwise.
    auto logicOf = [](const std::string& text) {
        TDIZExpression x;
        x.ParseForFilter(nullptr, text, false, false);
        auto* cmp = dynamic_cast<TDIZExprNodeComparison*>(x.Root());
        EXPECT_NE(cmp, nullptr) << text;
        // EXPECT_NE does not stop the lambda, so the null test guards the access. The false
        // returned then would satisfy an EXPECT_FALSE caller, but the failure is already recorded.
        return cmp != nullptr && cmp->F3ValueLogic;
    };
    EXPECT_TRUE(logicOf("x = 1"));
    EXPECT_TRUE(logicOf("x = y"));
    EXPECT_FALSE(logicOf("x = 'a'"));
    EXPECT_FALSE(logicOf("'a' = x"));
    // The choice decides the result: with two-valued logic a null x equals the null constant and
    // the comparison holds, with three-valued logic it would be False for every row.
    EXPECT_FALSE(logicOf("x = NULL"));
    EXPECT_FALSE(logicOf("x < DATE '2020-01-01'"));
    // No column takes part here, and the string against NULL still gives two-valued logic; a
    // number against NULL, in the next line, does not.
    EXPECT_FALSE(logicOf("'a' = NULL"));
    EXPECT_TRUE(logicOf("1 = NULL"));

    // LIKE rewrite: partial key, two-valued; a case-insensitive filter
    // keeps its case flag.
    TDIZExpression like;
    // The arguments ask for case insensitivity but not for partial keys, so the FPartialKey found
    // below can only come from the LIKE rewrite.
    like.ParseForFilter(nullptr, "Name LIKE 'Sm%'", true, false);
    auto* cmp = dynamic_cast<TDIZExprNodeComparison*>(like.Root());
    ASSERT_NE(cmp, nullptr);
    EXPECT_TRUE(cmp->FPartialKey);
    EXPECT_FALSE(cmp->F3ValueLogic);
    EXPECT_TRUE(cmp->FCaseInsensitive);

    TDIZExpression escape;
    // With an ESCAPE clause the pattern stays a LIKE node and is not turned into a prefix
    // comparison. The cast below relies on that, since EscapeStr belongs to the Boolean node.
    escape.ParseForFilter(nullptr, "Name LIKE '50!%' ESCAPE '!'", false, false);
    EXPECT_EQ(static_cast<TDIZExprNodeBoolean*>(escape.Root())->EscapeStr, "!");
}

TEST(ExpressionParser, PartialKeyAsterisk)
{
    // The asterisk is dropped only when the filter allows partial keys; otherwise it stays an
    // ordinary character of the string, as the next line shows.
    EXPECT_EQ(Tree("Name = 'Sm*'", true), "doEQ(Name, 'Sm')");
    EXPECT_EQ(Tree("Name = 'Sm*'", false), "doEQ(Name, 'Sm*')");
    TDIZExpression e;
    // The filter's permission is not copied to every comparison: only the one whose string ended
    // in an asterisk gets the flag, so Ort must still match 'B' in full.
    e.ParseForFilter(nullptr, "Name = 'Sm*' AND Ort = 'B'", false, true);
    EXPECT_TRUE(e.Root()->Child(0)->FPartialKey);
    EXPECT_FALSE(e.Root()->Child(1)->FPartialKey);
}

TEST(ExpressionParser, NullParameterOfTextTypeBecomesIsNull)
{
    TDIZSQLParams params;
    TDIZSQLParam& p = params.AddCreated();
    p.Name = "n";
    // The parameter is null but keeps a text type. A literal NULL is treated differently: "x =
    // NULL" stays a doEQ in the table of trees above.
    p.Clear(bftVarchar);
    // The parameter stands once on the right and once on the left, and either way the column
    // becomes the only child. Equality turns into IS NULL, inequality into IS NOT NULL.
    TDIZLexer lex("x = :n AND :n <> y", &params, false);
    lex.GetNextCommand();
    TDIZExpression e;
    e.ParseForBooleanExpression(nullptr, &lex);
    EXPECT_EQ(ExprTreeText(e.Root()), "doAND(doISNULL(x), doISNOTNULL(y))");
}

TEST(ExpressionParser, StatementParsersGetTheRestOfTheCommand)
{
    TDIZLexer lex("a = 1 ORDER BY a", nullptr, false);
    lex.GetNextCommand();
    TDIZExpression e;
    e.ParseForBooleanExpression(nullptr, &lex);
    EXPECT_EQ(ExprTreeText(e.Root()), "doEQ(a, 1)");
    // The token that ended the expression is left in Token for the statement parser.
    // ParseForFilter instead raises 20260 when words are left over.
    EXPECT_TRUE(IsReservedWord(e.Token, TReservedWord::rwORDER));
    // Token numbers count from 0: a, = and 1 are 0 to 2, so the lexer stands on ORDER.
    EXPECT_EQ(lex.GetCurrentTokenNo(), 3);

    TDIZLexer values("1 + 2, 'x'", nullptr, false);
    values.GetNextCommand();
    TDIZExpression v;
    v.ParseForValueExpression(nullptr, &values);
    EXPECT_EQ(ExprTreeText(v.Root()), "doADD(1, 2)");
    EXPECT_EQ(v.Token.TokenType, TTokenType::tktComma);

    TDIZLexer none("ORDER x", nullptr, false);
    none.GetNextCommand();
    TDIZExpression n;
    // A reserved word where a value should start is no error here: the expression stays empty and
    // the lexer stays on token 0, so the caller can read ORDER itself.
    n.ParseForValueExpression(nullptr, &none);
    EXPECT_TRUE(n.IsEmpty());
    EXPECT_EQ(none.GetCurrentTokenNo(), 0);
}

TEST(ExpressionParser, DeepNestingParsesInLinearTime)
{
    // Without the memo each level multiplies the work; 40 levels would not
    // finish.
    std::string condition = "x = 1";
    std::string value = "x";
    // Two rounds give "((x = 1 OR y = 0) OR y = 1)" and "((x + 1) + 1)". If each level were read
    // just twice, 40 levels would cost 2^40, about a trillion, readings.
    for (int i = 0; i < 40; ++i) {
        condition = "(" + condition + " OR y = " + std::to_string(i) + ")";
        value = "(" + value + " + 1)";
    }
    TDIZExpression e;
    e.ParseForFilter(nullptr, condition + " AND " + value + " > 3", false, false);
    EXPECT_EQ(e.Root()->Operator, doAND);
    std::string tree = ExprTreeText(e.Root()->Child(1));
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    // The nested doADD shows that brackets keep additions apart, where an unbracketed chain would
    // share one node.
    EXPECT_EQ(tree.rfind("doGT(doADD(doADD(", 0), 0u) << tree;
}

TEST(ExpressionParser, ErrorsWithCodeAndPosition)
{
    // Lines and columns count from 1 and point at the start of a token. When the text ends too
    // early the last token's position is given with an empty found text: "a = 1 OR" reports column
    // 7, where OR begins. An unfinished tail may also be left unread, so "x = 1 +" complains about
    // the + after a complete "x = 1".
    struct Case {
        const char* text;
        int32_t code;
        const char* message;
    } cases[] = {
        {"", 30119, "Blank SQL command"},
        {" -- nothing", 30119, "Blank SQL command"},
        {"x IS foo", 30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but 'foo' found at line 1, column 6"},
        {"(a = 1) IS NULL", 30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but 'NULL' found at line 1, column 12"},
        {"x LIKE 'a' ESCAPE 'ab'", 20294,
         "Invalid escape character length (should be a single character) at line 1, column 19"},
        {"d = DATE '2011-6-30'", 20284, "Token 'YYYY-MM-DD' expected, but '2011-6-30' found at line 1, column 10"},
        {"d = DATE 5", 20283, "Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 10"},
        {"t = TIME '1:02:03'", 20286, "Token 'HH:MM:SS' expected, but '1:02:03' found at line 1, column 10"},
        {"t = TIME x", 20285, "Time string expected \"HH:MM:SS\", but found \"x\" at line 1, column 10"},
        {"s = TIMESTAMP '2011-06-30'", 20288,
         "Token 'YYYY-MM-DD' expected, but '2011-06-30' found at line 1, column 15"},
        {"s = TIMESTAMP 1", 20287, "Time string expected \"HH:MM:SS\", but found \"1\" at line 1, column 15"},
        {"a = 1 OR", 30070, "Boolean expression expected, but '' found at line 1, column 7"},
        {"a = 1 OR = 2", 30070, "Boolean expression expected, but '=' found at line 1, column 10"},
        {"a = 1\nAND", 30069, "Boolean expression expected, but '' found at line 2, column 1"},
        {"= 1", 30066, "Boolean expression expected, but '=' found at line 1, column 1"},
        {"- - 5 = x", 30066, "Boolean expression expected, but '-' found at line 1, column 1"},
        // A condition followed by more words is no condition on its first part.
        {"Name = 'x' Ort = 'y'", 20260, "End of SQL command expected, but 'Ort' found at line 1, column 12"},
        {"n IN (1, 2, )", 20260, "End of SQL command expected, but 'IN' found at line 1, column 3"},
        {"x = 1 +", 20260, "End of SQL command expected, but '+' found at line 1, column 7"},
        {"a = 1; b = 2", 20260, "End of SQL command expected, but 'b' found at line 1, column 8"},
        {"x = 99999999999999999999", 30072, "Integer number out of range: '99999999999999999999' at line 1, column 5"},
        {"x = :p", 30358, "Value for parameter 'p' not found"},
        {"x = 'open", 30061, "Unterminated string at line 1, column 5"},
        // Built-in functions and subqueries not in this build say so.
        {"x = LASTAUTOINC(t, c)", 30910, "Function 'LASTAUTOINC' is not supported yet at line 1, column 5"},
        {"x IN (SELECT a FROM t)", 30911, "Subqueries are not supported yet at line 1, column 7"},
        {"EXISTS (SELECT 1)", 30911, "Subqueries are not supported yet at line 1, column 9"},
    };
    for (const Case& c : cases) {
        TDIZExpression e;
        try {
            e.ParseForFilter(nullptr, c.text, false, false);
            // Reached only when parsing succeeds; the tree in the message shows how the text was
            // understood.
            ADD_FAILURE() << "no error for: " << c.text << " -> " << ExprTreeText(e.Root());
        } catch (const EDIZException& ex) {
            EXPECT_EQ(ex.NativeError, c.code) << c.text;
            // Only as many characters as the expected text has are compared, so whatever follows
            // it in the message is ignored.
            EXPECT_EQ(ex.Message().substr(0, std::string(c.message).size()), c.message) << c.text;
            // A failed parse must leave no partly built tree behind.
            EXPECT_TRUE(e.IsEmpty()) << c.text;
        }
    }
}

TEST(ExpressionParser, StatementEntryErrorsAtTheEnd)
{
    TDIZLexer lex("WHERE", nullptr, false);
    lex.GetNextCommand();
    TToken t;
    // Reads WHERE, the only token, so that both parsers below start at the end of the command.
    lex.GetNextToken(t);
    TDIZExpression e;
    try {
        e.ParseForBooleanExpression(nullptr, &lex);
        FAIL();
    } catch (const EDIZException& ex) {
        EXPECT_EQ(ex.NativeError, 30118);
        EXPECT_EQ(ex.Message().substr(0, 55), "Unexpected end of SQL command found at line 0, column 0");
    }
    try {
        // The lexer is still at the end after the first failure. Unlike an unsuitable token, which
        // leaves the value expression empty, a missing one raises an error, with a code of its
        // own.
        e.ParseForValueExpression(nullptr, &lex);
        FAIL();
    } catch (const EDIZException& ex) {
        EXPECT_EQ(ex.NativeError, 30136);
    }
}

TEST(ExpressionParser, ArithmeticWaitsForItsNodes)
{
    // With the built-in functions registered the arithmetic evaluates; a
    // function without a production is still refused rather than guessed.
    TDIZExpression e;
    // Only constants are involved, so the condition can be evaluated without a cursor or a record
    // buffer.
    e.ParseForFilter(nullptr, "1 + 1 = 2", false, false);
    EXPECT_TRUE(e.GetResult());
    try {
        e.ParseForFilter(nullptr, "LASTAUTOINC(t, c) = 1", false, false);
        FAIL();
    } catch (const EDIZException& ex) {
        EXPECT_EQ(ex.NativeError, 30910);
        // The 44 characters include the blank after "yet", which leaves the position that follows
        // out of the comparison.
        EXPECT_EQ(ex.Message().substr(0, 44), "Function 'LASTAUTOINC' is not supported yet ");
    }
}

}  // namespace
}  // namespace engine
