// The built-in functions as the parser reads them and the nodes evaluate
// them: results, trees, errors with their codes, types and sizes.
#include "engine/expression/function_nodes.h"

#include "engine/base/errors.h"
#include "engine/expression/date_functions.h"
#include "engine/expression/expression.h"
#include "engine/expression/sql_lexer.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace engine {
namespace {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;

// Takes SQL text through the lexer and the parser and offers the outcome in forms that are easy to
// compare: the expression itself, its tree as text, its value as text, the type of its value or
// the error code. Each helper parses the text afresh, so no state of a node passes from one call
// to the next.
class FunctionNodes : public ::testing::Test {
protected:
    // The text parsed as a value expression over no table; the whole text
    // must be read.
    std::unique_ptr<TDIZExpression> Parse(const std::string& text)
    {
        TDIZLexer lexer(text, nullptr, false);
        EXPECT_TRUE(lexer.GetNextCommand()) << text;
        auto e = std::make_unique<TDIZExpression>();
        e->ParseForValueExpression(nullptr, &lexer);
        TToken rest;
        // A token left over means that the parser stopped early, which would otherwise let a text
        // pass on the strength of its beginning.
        EXPECT_FALSE(lexer.GetCurrentToken(rest)) << text << ": left '" << rest.Text << "'";
        EXPECT_FALSE(e->IsEmpty()) << text;
        return e;
    }

    std::string Tree(const std::string& text) { return ExprTreeText(Parse(text)->Root()); }

    // The value as text ("NULL" for null).
    std::string Eval(const std::string& text)
    {
        auto e = Parse(text);
        TDIZVariant* v = e->GetValue(true);
        if (v == nullptr || v->IsNull())
            return "NULL";
        // Whole numbers print without decimals whatever their type, so POWER(2, 10) reads \"1024\"
        // even as a double. The limit keeps the conversion to long long in range. Currency values
        // and fractions go through the variant's own text below.
        if (v->IsNumericDataType() && v->DataType() != bftCurrency) {
            const double d = v->AsDouble();
            if (d == std::floor(d) && std::fabs(d) < 1e15)
                return std::to_string(static_cast<long long>(d));
        }
        if (v->DataType() == bftLogical)
            return v->AsBoolean() ? "TRUE" : "FALSE";
        return v->AsAnsiString();
    }

    // The type the evaluated value really has, which can differ from the type the expression
    // declares. The text must yield a value, since the pointer is not checked.
    TDIZBaseFieldType TypeOfValue(const std::string& text)
    {
        auto e = Parse(text);
        return e->GetValue(true)->DataType();
    }

    // The error's code, or 0 if parsing and evaluation both succeed; message is then left
    // untouched. Errors of either stage are reported alike. Exceptions other than EDIZException
    // are not caught and fail the test.
    int32_t ErrorOf(const std::string& text, std::string* message = nullptr)
    {
        try {
            TDIZLexer lexer(text, nullptr, false);
            lexer.GetNextCommand();
            TDIZExpression e;
            e.ParseForValueExpression(nullptr, &lexer);
            if (!e.IsEmpty())
                e.GetValue(true);
        } catch (const EDIZException& ex) {
            if (message != nullptr)
                *message = ex.Message();
            return ex.NativeError;
        }
        return 0;
    }
};

// Each row is parsed and evaluated on its own. Strings next to '|' make blanks visible that would
// be easy to miss at the end of a result.
TEST_F(FunctionNodes, ValuesOfTheFunctions)
{
    struct Case {
        const char* text;
        const char* value;
    };
    // The rows fix rules that are easy to get wrong. 7 - 2 - 1 is 4 only if read from the left,
    // and -7 / 2 drops the fraction towards zero. ROUND without a mode takes a half to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4. RNDNEG goes downwards, from -2.31 to -2.4. The
    // factors 10 and 100 turn such results into whole numbers, which Eval prints exactly.
    // SUBSTRING from 0 reads as from 1, and LENGTH of NULL is 0.
    const Case cases[] = {
        {"7 - 2 - 1", "4"},
        {"7 / 2", "3"},
        {"-7 / 2", "-3"},
        {"ABS(-4) + SQR(3)", "13"},
        {"CEIL(2.1)", "3"},
        {"FLOOR(-2.1)", "-3"},
        {"SIGN(-7)", "-1"},
        {"POWER(2, 10)", "1024"},
        {"ROUND(2.5)", "2"},
        {"ROUND(3.5)", "4"},
        {"ROUND(2.5, 0, HALFUP)", "3"},
        {"ROUND(-2.5, 0, HALFDOWN)", "-2"},
        {"ROUND(1234.5, -2)", "1200"},
        {"ROUND(1350, -2)", "1400"},
        {"ROUND(-2.31, 1, RNDNEG) * 10", "-24"},
        {"ROUND(2.345, 2, HALFUP) * 100", "235"},
        {"ROUND(2.345, 2) * 100", "234"},
        {"LENGTH(CAST(NULL AS VARCHAR(5)))", "0"},
        {"LENGTH('abc')", "3"},
        {"POS('b', 'abc')", "2"},
        {"POS('B', 'abc')", "0"},
        {"POSITION('c' IN 'abc')", "3"},
        {"SUBSTRING('abcdef', 2, 3)", "bcd"},
        {"SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd"},
        {"SUBSTRING('abc', 0, 2)", "ab"},
        {"SUBSTRING('abc' FROM 2)", "bc"},
        {"UPPER('abc') || LOWER('DEF')", "ABCdef"},
        {"TRIM('  x  ') || '|'", "x|"},
        {"LTRIM('  x  ') || '|'", "x  |"},
        {"RTRIM('  x  ') || '|'", "  x|"},
        {"'Nr. ' || 7", "Nr. 7"},
        {"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END", "b"},
        {"CASE 5 WHEN 1 THEN 'a' END", "NULL"},
        {"CASE NULL WHEN NULL THEN 1 END", "1"},
        {"CASE WHEN 1 = 2 THEN 'a' WHEN 2 = 2 THEN 'b' END", "b"},
        {"CASE WHEN NULL THEN 'a' ELSE 'e' END", "e"},
        {"COALESCE(NULL, NULL)", "NULL"},
        {"COALESCE(NULL, 2, 3)", "2"},
        {"COALESCE(NULL 'x')", "x"},
        {"CAST('abcdefghij' AS VARCHAR(3))", "abc"},
        {"CAST(42, VARCHAR) || '!'", "42!"},
        {"CAST('17' AS INTEGER) + 1", "18"},
        {"EXTRACT(YEAR FROM TIMESTAMP '2024-03-07 14:05:09')", "2024"},
        {"EXTRACT(MINUTE FROM TIMESTAMP '2024-03-07 14:05:09')", "5"},
        {"EXTRACT(MONTH FROM CAST(NULL AS DATE))", "NULL"},
        {"TOSTRING(DATE '2024-03-07', 'DD.MM.YYYY')", "07.03.2024"},
        {"TOSTRING(DATE '2024-03-07' FROM 'DD.MM.YYYY')", "07.03.2024"},
        {"TOSTRING(NULL, 'DD.MM.YYYY')", "NULL"},
        {"TOSTRING(TODATE('07.03.2024', 'DD.MM.YYYY'), 'YYYY-MM-DD')", "2024-03-07"},
        {"MIMETOBIN('QUJD')", "ABC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

TEST_F(FunctionNodes, ResultTypes)
{
    // The first group evaluates and looks at the value's own type; the second asks the expression
    // for its declared type without computing a value.
    EXPECT_EQ(TypeOfValue("TODATE('14:05', 'HH24:NN')"), bftTime);
    EXPECT_EQ(TypeOfValue("TODATE('07.03.2024', 'DD.MM.YYYY')"), bftDate);
    // A mask with both parts still gives a date value here, where the time read is 00:00.
    EXPECT_EQ(TypeOfValue("TODATE('07.03.2024 00:00', 'DD.MM.YYYY HH24:NN')"), bftDate);
    EXPECT_EQ(TypeOfValue("EXTRACT(DAY FROM DATE '2024-03-07')"), bftUnsignedInt16);
    // The second argument alone turns the result from an integer into a double, both in the value
    // and in the declared type further down.
    EXPECT_EQ(TypeOfValue("ROUND(2.5)"), bftSignedInt32);
    EXPECT_EQ(TypeOfValue("ROUND(2.5, 1)"), bftDouble);
    EXPECT_EQ(TypeOfValue("MIMETOBIN('QUJD')"), bftVarchar);

    EXPECT_EQ(Parse("ROUND(2.5)")->GetDataType(), aftInteger);
    EXPECT_EQ(Parse("ROUND(2.5, 1)")->GetDataType(), aftDouble);
    EXPECT_EQ(Parse("CEIL(2.5)")->GetDataType(), aftInteger);
    EXPECT_EQ(Parse("SQRT(4)")->GetDataType(), aftDouble);
    EXPECT_EQ(Parse("EXTRACT(YEAR FROM DATE '2024-03-07')")->GetDataType(), aftWord);
    EXPECT_EQ(Parse("TODATE('14:05', 'HH24:NN')")->GetDataType(), aftTime);
    EXPECT_EQ(Parse("TOSTRING(DATE '2024-03-07', 'DD.MM.YYYY')")->GetDataType(), aftString);
    // The ten characters of the mask: 2 + 1 + 2 + 1 + 4.
    EXPECT_EQ(Parse("TOSTRING(DATE '2024-03-07', 'DD.MM.YYYY')")->GetDataSize(), 10);
    EXPECT_EQ(Parse("CAST(1 AS VARCHAR(7))")->GetDataSize(), 7);
    // Without a size the answer follows from the operand's integer type, not from the single digit
    // of the value 1.
    EXPECT_EQ(Parse("CAST(1 AS VARCHAR)")->GetDataSize(), 11);
    EXPECT_EQ(Parse("LENGTH('abc')")->GetDataType(), aftInteger);
    EXPECT_EQ(Parse("SYSDATE")->GetDataType(), aftDateTime);
    EXPECT_EQ(Parse("CURRENT_DATE")->GetDataType(), aftDate);
    EXPECT_EQ(Parse("CURRENT_TIME")->GetDataType(), aftTime);
    EXPECT_EQ(Parse("COUNT(*)")->GetDataType(), aftInteger);
    // Wider than the integer argument, which leaves room for sums beyond 32 bits.
    EXPECT_EQ(Parse("SUM(1)")->GetDataType(), aftLargeint);
    EXPECT_EQ(Parse("AVG(1)")->GetDataType(), aftDouble);
}

// A CASE of an integer and a double result yields doubles once its size
// has been asked: the integer branch is wrapped in a cast.
TEST_F(FunctionNodes, CaseResultsMeetInOneType)
{
    auto e = Parse("CASE WHEN 1 = 1 THEN 1 ELSE 2.5 END");
    EXPECT_EQ(e->GetDataType(), aftDouble);
    // The declared type is already double, but the branch still delivers its own integer, because
    // nothing has been wrapped yet.
    EXPECT_EQ(e->GetValue(true)->DataType(), bftSignedInt32);
    // Called for its effect on the tree; the answer is of no interest here.
    e->GetDataSize();
    EXPECT_EQ(e->GetValue(true)->DataType(), bftDouble);
    EXPECT_DOUBLE_EQ(e->GetValue(true)->AsDouble(), 1.0);
    e->GetDataSize();  // only once
    // A second wrapping would show as one cast directly inside another in the tree's text.
    EXPECT_EQ(ExprTreeText(e->Root()).find("doCAST(doCAST"), std::string::npos);

    // Results of no common type are left as they are.
    auto mixed = Parse("CASE WHEN 1 = 1 THEN 'x' ELSE DATE '2024-03-07' END");
    // A string and a date share no type, so the call must neither raise nor wrap, and the string
    // comes out unchanged.
    mixed->GetDataSize();
    EXPECT_EQ(mixed->GetValue(true)->AsAnsiString(), "x");

    auto concat = Parse("'abc' || 12");
    // The string keeps its own size, and the integer counts with the 11 of its cast to a string.
    EXPECT_EQ(concat->GetDataSize(), concat->Root()->Child(0)->GetDataSize() + 11);
    // Shows the cast because GetDataSize has just been called; the parser alone does not insert
    // it.
    EXPECT_EQ(ExprTreeText(concat->Root()), "doCONCAT('abc', doCAST(12))");
}

// Copies (the parser reuses subtrees it has read) evaluate as the original.
TEST_F(FunctionNodes, CopiesEvaluateAsTheOriginal)
{
    // The texts cover the nodes with something of their own to copy: the roles of both kinds of
    // CASE and of COALESCE, the size of a CAST, the mask of TOSTRING, the field of EXTRACT, the
    // rounding mode and nested functions.
    for (const char* text :
         {"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END", "CASE WHEN 1 = 2 THEN 1 ELSE 2.5 END",
          "COALESCE(NULL, 'x', 'y')", "CAST(12345 AS VARCHAR(2))", "TOSTRING(DATE '2024-03-07', 'DD.MM.')",
          "EXTRACT(DAY FROM DATE '2024-03-07')", "SUBSTRING('abc', 2) || UPPER('d')",
          "ROUND(2.345, 2, HALFUP) + ABS(-1)", "MIMETOBIN('QUJD')"}) {
        auto e = Parse(text);
        TDIZExprNodePtr copy = e->Root()->Clone();
        // Stops the test at once, because a null copy would be used in the lines below.
        ASSERT_NE(copy, nullptr) << text;
        // Equal trees do not show everything, such as which child is the ELSE of a CASE, so the
        // values are compared as well.
        EXPECT_EQ(ExprTreeText(copy.get()), ExprTreeText(e->Root())) << text;
        TDIZExpression copied(std::move(copy));
        EXPECT_EQ(copied.GetValue(true)->AsAnsiString(), e->GetValue(true)->AsAnsiString()) << text;
    }
}

// Where SQL allows several spellings, the parser must reduce them to one tree, so that the nodes
// need to know only one form.
TEST_F(FunctionNodes, EquivalentSpellingsBuildTheSameTree)
{
    EXPECT_EQ(Tree("POS('a', 'b')"), Tree("POSITION('a' IN 'b')"));
    EXPECT_EQ(Tree("SUBSTRING('abc' FROM 2 FOR 3)"), Tree("SUBSTRING('abc', 2, 3)"));
    EXPECT_EQ(Tree("SYSDATE"), "doSYSDATE()");
    EXPECT_EQ(Tree("NOW"), "doSYSDATE()");
    EXPECT_EQ(Tree("current_timestamp"), "doSYSDATE()");
    // The rounding mode is stored as a third operand that holds the number of the reserved word.
    // Computing the expected text from the enumeration keeps the test valid when the words are
    // renumbered.
    EXPECT_EQ(Tree("ROUND(2.5, 2, HALFUP)"),
              "doROUND(2.5, 2, " + std::to_string(static_cast<int>(TReservedWord::rwHALFUP)) + ")");
    EXPECT_EQ(Tree("COUNT(*)"), "doCOUNTALL()");
    auto distinct = Parse("COUNT(DISTINCT 1)");
    // The node belongs to the expression, so distinct must stay in scope while the pointer is
    // used.
    auto* node = dynamic_cast<TDIZExprNodeAggregated*>(distinct->Root());
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->Distinct());
    EXPECT_FALSE(dynamic_cast<TDIZExprNodeAggregated*>(Parse("COUNT(1)")->Root())->Distinct());
}

TEST_F(FunctionNodes, ErrorsNameTheFunctionAndThePlace)
{
    struct Case {
        const char* text;
        int32_t code;
        const char* message;  // a part of the message, or ""
    };
    // Columns count from 1 and name the token at which reading failed: in COALESCE(1,,2) that is
    // the second comma, column 12, and in COALESCE() the closing bracket, column 10.
    const Case cases[] = {
        {"COALESCE(1,,2)", 20276, "COALESCE arguments are missing at line 1, column 12"},
        {"COALESCE()", 20276, "COALESCE arguments are missing at line 1, column 10"},
        {"COALESCE 1", 20275, ""},
        {"CAST(1 AS BLOB)", 30077, "Cannot convert an expression to specified type: 'BLOB'"},
        {"CAST(1 AS FOO)", 30077, "Cannot convert an expression to specified type: 'Unknown'"},
        {"CAST(1 AS VARCHAR(3) x)", 30076, ""},
        {"CAST(1 AS VARCHAR(3 x))", 30465, ""},
        {"EXTRACT(WEEK FROM DATE '2024-03-07')", 20278,
         "Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'WEEK' found at line 1, column 9"},
        {"EXTRACT(SELECT FROM DATE '2024-03-07')", 20279, ""},
        {"EXTRACT(YEAR DATE '2024-03-07')", 20280, ""},
        {"EXTRACT(YEAR FROM DATE '2024-03-07' + 1)", 20282, "at line 1, column 37"},
        {"TOSTRING(DATE '2024-03-07', fmt)", 30096,
         "Const DateFormat string expected, but 'fmt' found at line 1, column 29"},
        {"TODATE('1', fmt)", 30109, ""},
        {"ROUND(2.5, 2, 5)", 30505, "Argument expected for function 'ROUND' at line 1, column 15"},
        {"ROUND(2.5, 2, SELECT)", 30505, ""},
        {"ROUND(2.5 x)", 30506, ""},
        {"COUNT()", 30102, "Argument expected for function 'COUNT'"},
        {"SUM 1", 30074, ""},
        {"COUNT(* 1)", 30073, ""},
        {"POWER(2 3)", 20267, "comma (\",\") expected but not found at line 1, column 9"},
        {"SQRT()", 20262, "Argument expected for function 'SQRT'"},
        {"SQRT(4 4)", 20263, ""},
        {"UPPER()", 30092, "String argument expected for function 'UPPER', but ')' found"},
        {"SUBSTRING('abc' 1)", 30100, ""},
        {"SUBSTRING('abc', 1 2)", 30103, ""},
        {"POS('a' 'b')", 30080, ""},
        {"LENGTH('a' 'b')", 30084, ""},
        {"MIMETOBIN(1)", 30480, "String argument expected for function 'MimeToBin()', but '1' found"},
        {"CASE WHEN 1 = 1 THEN END", 30476, ""},
        {"CASE WHEN 1 = 1 THEN 1", 30478, ""},
        {"CASE 1 THEN 1 END", 30468, ""},
        {"CASE 1 WHEN 1 2 END", 30470, ""},
        {"CASE 1 WHEN 1 THEN 2 ELSE END", 30471, ""},
        {"CASE WHEN THEN 1 END", 30474, ""},
        {"SUM('x')", 0, ""},  // parses; accumulating it raises
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(ErrorOf(c.text, &message), c.code) << c.text << ": " << message;
        // An empty expected message is found in any text, so those rows check the code alone. The
        // row with code 0 expects no error at all.
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << ": " << message;
    }
}

TEST_F(FunctionNodes, AggregatesThroughTheirNodes)
{
    // Init has to come before the first Accumulate, and each Accumulate stands for one row. Both
    // rows bring the same value, so DISTINCT adds it once.
    auto e = Parse("SUM(DISTINCT 2147483647)");
    EXPECT_TRUE(e->IsAggregated());
    EXPECT_FALSE(e->IsAggregatedCountAll());
    e->Init();
    e->Accumulate();
    e->Accumulate();
    EXPECT_EQ(e->GetValue(true)->AsInt64(), 2147483647);
    auto all = Parse("SUM(2147483647)");
    all->Init();
    all->Accumulate();
    all->Accumulate();
    // Twice 2147483647 is 4294967294, which a signed 32-bit sum could not hold.
    EXPECT_EQ(all->GetValue(true)->AsInt64(), 2LL * 2147483647);
    auto count = Parse("COUNT(*)");
    EXPECT_TRUE(count->IsAggregatedCountAll());
    count->Init();
    // Sets the count directly, without any row being accumulated.
    count->SetCountAll(7);
    EXPECT_EQ(count->GetValue(true)->AsInteger(), 7);
    // Aggregates are placed at grouping operators only.
    EXPECT_FALSE(e->Root()->CanBeAssigned(nullptr, nullptr, nullptr, false));
    EXPECT_TRUE(e->CanBeUsedInGroupBy("A;B"));
}

// All three reads go to the same node, and reading is what advances the number. Using Eval here
// would parse a new node each time and give 1 again and again.
TEST_F(FunctionNodes, RowNumCountsItsEvaluations)
{
    auto e = Parse("ROWNUM");
    EXPECT_EQ(e->GetValue(true)->AsInteger(), 1);
    EXPECT_EQ(e->GetValue(true)->AsInteger(), 2);
    EXPECT_EQ(e->GetValue(true)->AsInteger(), 3);
    EXPECT_EQ(e->GetDataType(), aftInteger);
}

// A plain function, as the clock is set by passing a function. The date and the time are added to
// one moment, 7 March 2024, 14:05:09.
rtl::TDateTime FixedNow()
{
    return rtl::EncodeDate(2024, 3, 7) + rtl::EncodeTime(14, 5, 9, 0);
}

TEST_F(FunctionNodes, CurrentDateFunctionsReadTheInjectedClock)
{
    SetSQLClock(FixedNow);
    EXPECT_EQ(Eval("TOSTRING(SYSDATE, 'DD.MM.YYYY HH24:NN:SS')"), "07.03.2024 14:05:09");
    // CURRENT_DATE drops the time of the clock, so the mask prints midnight and not 14:05.
    EXPECT_EQ(Eval("TOSTRING(CURRENT_DATE, 'DD.MM.YYYY HH24:NN')"), "07.03.2024 00:00");
    EXPECT_EQ(Eval("EXTRACT(HOUR FROM (CURRENT_TIME))"), "14");
    // Date arithmetic: a date function plus or minus days.
    EXPECT_EQ(Eval("TOSTRING(CURRENT_DATE + 1, 'DD.MM.YYYY')"), "08.03.2024");
    // Seven days back from 7 March is 29 February, as 2024 is a leap year. The time of day is
    // kept.
    EXPECT_EQ(Eval("TOSTRING(SYSDATE - 7, 'DD.MM.YYYY HH24:NN')"), "29.02.2024 14:05");
    EXPECT_EQ(Eval("TOSTRING(TODATE('31.12.2024', 'DD.MM.YYYY') + 1, 'DD.MM.YYYY')"), "01.01.2025");
    // The clock is set outside the fixture and would otherwise stay fixed for the tests that
    // follow. The checks above use EXPECT, so a mismatch does not keep this line from running.
    SetSQLClock(nullptr);
}

// The one default-value test: a default is computed when its text is an
// expression over no column whose value reads differently from the text.
TEST_F(FunctionNodes, ComputedDefaultsAreFunctionsNotConstants)
{
    struct Case {
        const char* text;
        bool computed;
    };
    // 123 is an expression too, but its value reads just like its text, so it counts as a
    // constant. Texts that are no usable expression, such as a bare word or the unfinished \"1
    // +\", must answer false and not raise.
    for (const Case& c : {Case {"CURRENT_DATE", true},
                          {"NOW", true},
                          {"SYSDATE", true},
                          {"UPPER('x')", true},
                          {"123", false},
                          {"Arial", false},
                          {"1 +", false},
                          {"LASTAUTOINC(t, c)", false}}) {
        // The default is handed over as a text value, so even 123 arrives as a string.
        TDIZVariant text(bftVarchar);
        text.SetAsAnsiString(c.text);
        EXPECT_EQ(IsComputedDefaultValue(text), c.computed) << c.text;
    }
}

}  // namespace
}  // namespace engine
