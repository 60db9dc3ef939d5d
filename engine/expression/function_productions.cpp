/*
 * Parses the built-in SQL functions into expression nodes and registers the parsers by production
 * kind and reserved word. A parser is entered with the function's word as the current token, steps
 * through the arguments by calling back into the expression parser, and on success leaves the
 * token just past the construct. The position in the token stream is held by the TDIZExpression
 * passed in, so the order of Advance calls is the grammar itself. Errors are raised at the current
 * token, which is why checks come before the step that would pass it. RegisterBuiltInFunctions at
 * the end connects these otherwise file-local functions to the rest of the engine.
 */
#include "engine/expression/function_productions.h"

#include "engine/base/constants.h"
#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/expression/expression.h"
#include "engine/expression/expression_functions.h"
#include "engine/expression/function_nodes.h"
#include "engine/expression/scalar_functions.h"
#include "platform/rtl/strings.h"

#include <string>
#include <utility>
#include <vector>

namespace engine {

using enum TReservedWord;
using enum TDIZDataOperator;
using enum TDIZProductionKind;

namespace {

// Callers pass only the function name. The line and column are not among their arguments, so
// RaiseAtToken has to supply the last two values, and they must stay last in the text.
constexpr std::string_view ArgumentExpected = "Argument expected for function '%s' at line %d, column %d";
// Takes two strings from the caller, in this order: the function name, then the text of the token
// found instead.
constexpr std::string_view StringArgumentExpected =
    "String argument expected for function '%s', but '%s' found at line %d, column %d";
// Shared by the parsers of TOSTRING and TODATE, which accept a format only as a quoted literal.
constexpr std::string_view DateFormatExpected =
    "Const DateFormat string expected, but '%s' found at line %d, column %d";

// The current token is the symbol or word text (not a quoted text, a
// bracketed name or a parameter that happens to read so).
bool Is(const TDIZExpression& p, std::string_view text)
{
    // Filtering by token type keeps data from acting as syntax: in LENGTH(')') the quoted
    // parenthesis is an argument, and only the second one closes the list.
    switch (p.Token.TokenType) {
    case TTokenType::tktNone:
    case TTokenType::tktQuotedString:
    case TTokenType::tktBracketedString:
    case TTokenType::tktParameter:
        return false;
    default:
        // The comparison is exact, including case. Callers here use it for punctuation only and
        // test keywords through IsWord.
        return p.Token.Text == text;
    }
}

// The next token must be text; then it is passed.
void Expect(TDIZExpression& p, std::string_view text, int32_t code)
{
    // This relies on RaiseTokenExpected not returning; otherwise the Advance below would swallow
    // the wrong token.
    if (!Is(p, text))
        p.RaiseTokenExpected(code, text);
    p.Advance();
}

// Keyword counterpart of Expect: the match is made on the reserved word, while name serves only
// the error message.
void ExpectWord(TDIZExpression& p, TReservedWord word, std::string_view name, int32_t code)
{
    if (!p.IsWord(word))
        p.RaiseTokenExpected(code, name);
    p.Advance();
}

// Marked noreturn so that callers can use the argument after their null check without another
// branch. This holds only as long as RaiseAtToken itself does not return.
[[noreturn]] void RaiseArgumentExpected(TDIZExpression& p, int32_t code, const std::string& function)
{
    p.RaiseAtToken(code, ArgumentExpected, {function});
}

// Moves the children into the node in vector order, which is the argument order the node will see.
// The vector's elements are given up, so the caller must not use them afterwards.
template <typename Node> TDIZExprNodePtr WithChildren(std::unique_ptr<Node> node, std::vector<TDIZExprNodePtr> children)
{
    for (TDIZExprNodePtr& child : children)
        node->AddChild(std::move(child));
    return node;
}

// --- set functions ---------------------------------------------------------------

TDIZExprNodePtr ParseSetFunction(TDIZExpression& p)
{
    // COUNT is the fallback, so a new word registered for this parser also needs a branch below,
    // or it would be parsed as COUNT.
    TDIZDataOperator op = doCOUNT;
    if (p.IsWord(rwAVG))
        op = doAVG;
    else if (p.IsWord(rwMAX))
        op = doMAX;
    else if (p.IsWord(rwMIN))
        op = doMIN;
    else if (p.IsWord(rwSUM))
        op = doSUM;
    p.Advance();
    // COUNT(*) needs two tokens of lookahead, because the star only shows up behind the
    // parenthesis. It becomes its own operator, doCOUNTALL, and has no argument node.
    if (op == doCOUNT && Is(p, "(")) {
        const int32_t pos = p.SavePos();
        p.Advance();
        if (Is(p, "*")) {
            p.Advance();
            Expect(p, ")", ec::ParseSetFunction);
            return std::make_unique<TDIZExprNodeAggregated>(doCOUNTALL);
        }
        // Not a star, so go back to the parenthesis. For COUNT(x) the position was saved at "(",
        // moved to x and returns to "(", where the DISTINCT test and the Expect below need it.
        p.RestorePos(pos);
    }
    bool distinct = false;
    // DISTINCT may stand before the parenthesis or inside it: SUM DISTINCT (x) and SUM(DISTINCT x)
    // build the same node.
    if (p.IsWord(rwDISTINCT)) {
        distinct = true;
        p.Advance();
    }
    Expect(p, "(", ec::ParseSetFunction2);
    // Skipped when the word was already seen outside, so a second DISTINCT is not consumed here
    // and is left to the argument parser.
    if (!distinct && p.IsWord(rwDISTINCT)) {
        distinct = true;
        p.Advance();
    }
    TDIZExprNodePtr argument = p.ParseValueExpression();
    if (!argument)
        RaiseArgumentExpected(p, ec::ArgumentExpectedFunction, OperatorToText(op));
    Expect(p, ")", ec::ParseSetFunction3);
    return std::make_unique<TDIZExprNodeAggregated>(op, distinct, std::move(argument));
}

// --- CAST ------------------------------------------------------------------------------

TDIZExprNodePtr ParseCast(TDIZExpression& p)
{
    p.Advance();
    if (!Is(p, "("))
        return nullptr;
    p.Advance();
    // A bare NULL is tried first, as in CAST(NULL AS INTEGER); the general value parser runs only
    // if there is none.
    TDIZExprNodePtr operand = p.ParseNullLiteral();
    if (!operand)
        operand = p.ParseValueExpression();
    if (!operand)
        return nullptr;
    // Both CAST(x AS type) and CAST(x, type) are accepted.
    if (Is(p, ",") || p.IsWord(rwAS))
        p.Advance();
    const TDIZAdvancedFieldType type = SQLTypeNameToFieldType(p.Token.Text);
    // Two cases are refused here: a name that maps to no type, and a known type that is not
    // comparable. The type token is still current at this point and is passed only after the
    // check.
    if (type == TDIZAdvancedFieldType::aftUnknown || !IsComparableAdvancedFieldType(type))
        throw EDIZException(ec::ParseCastCannotConvertExpression,
                            "Cannot convert an expression to specified type: '%s'",
                            {std::string(AdvancedFieldTypeToSQLName(type))});
    p.Advance();
    // Stays null when the type has no parenthesised size, so the cast node receives a null size
    // for CAST(x AS INTEGER) and an expression for CAST(x AS VARCHAR(20)).
    TDIZExprNodePtr size;
    if (Is(p, "(")) {
        p.Advance();
        size = p.ParseNumericValueExpression();
        Expect(p, ")", ec::ParseCast2);
    }
    Expect(p, ")", ec::ParseCast);
    return std::make_unique<TDIZExprNodeCast>(std::move(operand), type, std::move(size));
}

// --- numeric value functions -------------------------------------------------------------

TDIZExprNodePtr ParsePosition(TDIZExpression& p)
{
    p.Advance();
    Expect(p, "(", ec::ParsePosition);
    TDIZExprNodePtr sought = p.ParseStringValueExpression();
    if (!sought)
        RaiseArgumentExpected(p, ec::ParsePositionRaiseArgumentExpected, "POS");
    // Either separator works with either spelling of the function: POS('b', 'abc') and
    // POSITION('b' IN 'abc') give the same tree.
    if (!Is(p, ",") && !p.IsWord(rwIN))
        p.RaiseTokenExpected(ec::ParsePositionTokenExpected, ",' or 'IN");
    p.Advance();
    TDIZExprNodePtr searched = p.ParseStringValueExpression();
    if (!searched)
        RaiseArgumentExpected(p, ec::ParsePositionRaiseArgumentExpected2, "POS");
    Expect(p, ")", ec::ParsePosition2);
    // Order matters: the sought text is the first child and the searched text the second, as
    // written in the source.
    std::vector<TDIZExprNodePtr> children;
    children.push_back(std::move(sought));
    children.push_back(std::move(searched));
    // The two flags are caseInsensitive and partialKey, in the order NewStringFunctionNode passes
    // them. The string and arithmetic nodes built by the parsers here use true and false.
    return WithChildren(std::make_unique<TDIZExprNodeStringFunction>(doPOS, true, false), std::move(children));
}

// Parses EXTRACT(part FROM source). The part is a keyword rather than an expression, so it is
// turned into an enum value and stored in the node: EXTRACT(MONTH FROM d) gives doEXTRACT with
// dtefMonth and d as the source.
TDIZExprNodePtr ParseExtract(TDIZExpression& p)
{
    p.Advance();
    Expect(p, "(", ec::ParseExtract);
    static constexpr std::pair<TReservedWord, TDIZDateTimeExtractField> parts[] = {
        {rwYEAR, TDIZDateTimeExtractField::dtefYear},     {rwMONTH, TDIZDateTimeExtractField::dtefMonth},
        {rwDAY, TDIZDateTimeExtractField::dtefDay},       {rwHOUR, TDIZDateTimeExtractField::dtefHour},
        {rwMINUTE, TDIZDateTimeExtractField::dtefMinute}, {rwSECOND, TDIZDateTimeExtractField::dtefSecond},
    };
    constexpr std::string_view partNames = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
    // A token that is no reserved word fails here; a reserved word that names no date part fails
    // after the loop. The text is the same, but the error codes tell the two apart.
    if (p.Token.TokenType != TTokenType::tktReservedWord)
        p.RaiseTokenExpected(ec::ParseExtractTokenExpected, partNames);
    bool found = false;
    // The initial value is only a placeholder, since the parser raises an error unless the loop
    // has found a part.
    TDIZDateTimeExtractField field = TDIZDateTimeExtractField::dtefYear;
    for (const auto& [word, part] : parts)
        if (p.IsWord(word)) {
            found = true;
            field = part;
        }
    if (!found)
        p.RaiseTokenExpected(ec::ParseExtractTokenExpected2, partNames);
    p.Advance();
    ExpectWord(p, rwFROM, "FROM", ec::ParseExtractExpectWord);
    TDIZExprNodePtr source = p.ParseValueExpressionPrimary();
    if (!source)
        RaiseArgumentExpected(p, ec::ParseExtractRaiseArgumentExpected, "EXTRACT (... FROM ...)");
    Expect(p, ")", ec::ParseExtract2);
    return std::make_unique<TDIZExprNodeDateFunction>(doEXTRACT, field, std::move(source));
}

// Takes one string argument and yields a number, which is why it is registered among the numeric
// functions although it builds a string function node.
TDIZExprNodePtr ParseLength(TDIZExpression& p)
{
    p.Advance();
    Expect(p, "(", ec::ParseLength);
    TDIZExprNodePtr text = p.ParseStringValueExpression();
    if (!text)
        RaiseArgumentExpected(p, ec::ParseLengthRaiseArgumentExpected, "LENGTH");
    Expect(p, ")", ec::ParseLength2);
    std::vector<TDIZExprNodePtr> children;
    children.push_back(std::move(text));
    return WithChildren(std::make_unique<TDIZExprNodeStringFunction>(doLENGTH, true, false), std::move(children));
}

TDIZExprNodePtr ParseLastAutoinc(TDIZExpression& p)
{
    // Tested before any token is passed, so the error position is that of the function word.
    // Without a table opener the function is refused while parsing rather than during evaluation.
    if (AutoincTableOpener() == nullptr)
        p.RaiseAtToken(ec::RaiseNotSupportedOperationNotSupported,
                       "Function '%s' is not supported yet at line %d, column %d", {std::string("LASTAUTOINC")});
    p.Advance();
    Expect(p, "(", ec::ParseLastAutoinc);
    // The table and column are kept as plain names taken from the token text, not parsed as
    // expressions.
    const std::string tableName = p.Token.Text;
    p.Advance();
    // The expression's own setting is the default, and the word MEMORY after the table name can
    // only switch it on: there is no word here to switch it off.
    bool inMemory = p.FInMemory;
    if (p.IsWord(rwMEMORY)) {
        inMemory = true;
        p.Advance();
    }
    Expect(p, ",", ec::ParseLastAutoincExpectCloseParenthesis);
    const std::string columnName = p.Token.Text;
    p.Advance();
    Expect(p, ")", ec::ParseLastAutoinc2);
    return std::make_unique<TDIZExprNodeSystem>(doLASTAUTOINC, p.FSessionName, p.FDatabaseName, tableName, columnName,
                                                inMemory);
}

// ROWNUM is a bare word without parentheses, so only that one token is consumed.
TDIZExprNodePtr ParseRowNum(TDIZExpression& p)
{
    p.Advance();
    return std::make_unique<TDIZExprNodeSystem>(doROWNUM);
}

// One row per numeric function with exactly one argument: the word that selects it, the operator
// for its node, and the name shown in errors.
struct TMathFunction {
    TReservedWord Word;
    TDIZDataOperator Operator;
    const char* Name;
};
// Both ParseMathFunction and the registration loop read this table, so a new one-argument function
// needs just a new row. The words must stay distinct, because the lookup does not stop at the
// first match.
constexpr TMathFunction MathFunctions[] = {
    {rwABS, doABS, "ABS"},    {rwACOS, doACOS, "ACOS"}, {rwASIN, doASIN, "ASIN"}, {rwATAN, doATAN, "ATAN"},
    {rwCEIL, doCEIL, "CEIL"}, {rwCOS, doCOS, "COS"},    {rwEXP, doEXP, "EXP"},    {rwFLOOR, doFLOOR, "FLOOR"},
    {rwLOG, doLOG, "LOG"},    {rwRAND, doRAND, "RAND"}, {rwSIGN, doSIGN, "SIGN"}, {rwSIN, doSIN, "SIN"},
    {rwSQR, doSQR, "SQR"},    {rwSQRT, doSQRT, "SQRT"},
};

// Handles every function in the table alike, so RAND must have an argument too. A word outside the
// table gives null before any token is passed, which leaves the position untouched.
TDIZExprNodePtr ParseMathFunction(TDIZExpression& p)
{
    const TMathFunction* function = nullptr;
    for (const TMathFunction& f : MathFunctions)
        if (p.IsWord(f.Word))
            function = &f;
    if (function == nullptr)
        return nullptr;
    p.Advance();
    Expect(p, "(", ec::ParseMathFunction);
    TDIZExprNodePtr argument = p.ParseNumericValueExpression();
    if (!argument)
        RaiseArgumentExpected(p, ec::ParseMathFunctionRaiseArgumentExpected, function->Name);
    Expect(p, ")", ec::ParseMathFunction2);
    auto node = std::make_unique<TDIZExprNodeArithmetic>(function->Operator, true, false);
    node->AddChild(std::move(argument));
    return node;
}

TDIZExprNodePtr ParsePower(TDIZExpression& p)
{
    p.Advance();
    Expect(p, "(", ec::ParsePower);
    TDIZExprNodePtr base = p.ParseNumericValueExpression();
    if (!base)
        RaiseArgumentExpected(p, ec::ParsePowerRaiseArgumentExpected, "POWER");
    // Checked by hand instead of through Expect, so that the message names the comma in words.
    if (!Is(p, ","))
        p.RaiseAtToken(ec::ParsePowerComma, "comma (\",\") expected but not found at line %d, column %d", {});
    p.Advance();
    TDIZExprNodePtr exponent = p.ParseNumericValueExpression();
    if (!exponent)
        RaiseArgumentExpected(p, ec::ParsePowerRaiseArgumentExpected2, "POWER");
    Expect(p, ")", ec::ParsePower2);
    auto node = std::make_unique<TDIZExprNodeArithmetic>(doPOWER, true, false);
    // Base first, exponent second: POWER(2, 10) gets the children 2 and 10 in that order.
    node->AddChild(std::move(base));
    node->AddChild(std::move(exponent));
    return node;
}

// Parses ROUND(value [, digits [, mode]]). The optional parts are nested, so a mode can be given
// only after digits, and the number of children shows what was written: ROUND(x) has one, ROUND(x,
// 2) two, and a call with a mode three.
TDIZExprNodePtr ParseRound(TDIZExpression& p)
{
    p.Advance();
    Expect(p, "(", ec::ParseRound);
    auto node = std::make_unique<TDIZExprNodeArithmetic>(doROUND, true, false);
    TDIZExprNodePtr value = p.ParseNumericValueExpression();
    if (!value)
        RaiseArgumentExpected(p, ec::ParseRoundRaiseArgumentExpected, "ROUND");
    node->AddChild(std::move(value));
    if (Is(p, ",")) {
        p.Advance();
        TDIZExprNodePtr digits = p.ParseNumericValueExpression();
        if (!digits)
            RaiseArgumentExpected(p, ec::ParseRoundRaiseArgumentExpected2, "ROUND");
        node->AddChild(std::move(digits));
        if (Is(p, ",")) {
            p.Advance();
            // Only the nine mode words stand here.
            if (p.Token.TokenType != TTokenType::tktReservedWord ||
                !IsRoundingModeWord(static_cast<int32_t>(p.Token.ReservedWord)))
                RaiseArgumentExpected(p, ec::RoundingModeOfWordArgumentExpectedFunction, "ROUND");
            auto mode = std::make_unique<TDIZExprNodeConst>(true, false);
            // The mode travels as the numeric value of its reserved word, held in a constant node,
            // so it fits the child list like the other arguments. Code that reads this child must
            // interpret the number as a TReservedWord.
            mode->Value.SetAsInteger(static_cast<int32_t>(p.Token.ReservedWord));
            node->AddChild(std::move(mode));
            p.Advance();
        }
    }
    Expect(p, ")", ec::ParseRound2);
    return node;
}

// --- string value functions --------------------------------------------------------------

TDIZExprNodePtr ParseCaseFunction(TDIZExpression& p)
{
    // UPPER is the fallback for the words registered with this parser; the other four are told
    // apart here, before Advance moves off the word.
    TDIZDataOperator op = doUPPER;
    if (p.IsWord(rwLOWER))
        op = doLOWER;
    else if (p.IsWord(rwTRIM))
        op = doTRIM;
    else if (p.IsWord(rwLTRIM))
        op = doLTRIM;
    else if (p.IsWord(rwRTRIM))
        op = doRTRIM;
    p.Advance();
    Expect(p, "(", ec::ParseCaseFunction);
    TDIZExprNodePtr text = p.ParseStringValueExpression();
    // Unlike the plain missing-argument error, this one also reports the token that stood where
    // the text should be.
    if (!text)
        p.RaiseAtToken(ec::ParseCaseFunctionStringArgumentExpected, StringArgumentExpected,
                       {OperatorToText(op), p.Token.Text});
    Expect(p, ")", ec::ParseCaseFunction2);
    auto node = std::make_unique<TDIZExprNodeStringFunction>(op, true, false);
    node->AddChild(std::move(text));
    return node;
}

TDIZExprNodePtr ParseToString(TDIZExpression& p)
{
    p.Advance();
    Expect(p, "(", ec::ParseToString);
    TDIZExprNodePtr value = p.ParseValueExpression();
    if (!value)
        RaiseArgumentExpected(p, ec::ParseToStringRaiseArgumentExpected, OperatorToText(doTOSTRING));
    // Either a comma or FROM may separate the value from its format.
    if (!Is(p, ",") && !p.IsWord(rwFROM))
        p.RaiseTokenExpected(ec::ParseToStringTokenExpected, ",");
    p.Advance();
    // The format must be a literal, because the node stores it as a string and not as a child
    // expression. A column or a parameter is therefore rejected while parsing.
    if (p.Token.TokenType != TTokenType::tktQuotedString)
        p.RaiseAtToken(ec::ParseToStringDateFormatExpected, DateFormatExpected, {p.Token.Text});
    const std::string format = p.Token.Text;
    p.Advance();
    Expect(p, ")", ec::ParseToString2);
    return std::make_unique<TDIZExprNodeDateFunction>(doTOSTRING, std::move(value), format);
}

// Accepts the comma form and the keyword form, even mixed: SUBSTRING(s, 2, 3) and SUBSTRING(s FROM
// 2 FOR 3) both give the children s, 2, 3. Without a length the node has just two children.
TDIZExprNodePtr ParseSubstring(TDIZExpression& p)
{
    p.Advance();
    Expect(p, "(", ec::ParseSubstring);
    auto node = std::make_unique<TDIZExprNodeStringFunction>(doSUBSTRING, true, false);
    TDIZExprNodePtr text = p.ParseStringValueExpression();
    if (!text)
        RaiseArgumentExpected(p, ec::ParseSubstringRaiseArgumentExpected, OperatorToText(doSUBSTRING));
    node->AddChild(std::move(text));
    if (!Is(p, ",") && !p.IsWord(rwFROM))
        p.RaiseTokenExpected(ec::ParseSubstringTokenExpected, ",' or 'from");
    p.Advance();
    TDIZExprNodePtr start = p.ParseNumericValueExpression();
    if (!start)
        RaiseArgumentExpected(p, ec::ParseSubstringRaiseArgumentExpected2, OperatorToText(doSUBSTRING));
    node->AddChild(std::move(start));
    if (Is(p, ",") || p.IsWord(rwFOR)) {
        p.Advance();
        TDIZExprNodePtr length = p.ParseNumericValueExpression();
        if (!length)
            RaiseArgumentExpected(p, ec::ParseSubstringRaiseArgumentExpected2, OperatorToText(doSUBSTRING));
        node->AddChild(std::move(length));
    } else if (!Is(p, ")")) {
        // Raised here rather than by the Expect below, so that the message lists every token that
        // could follow the start position.
        p.RaiseTokenExpected(ec::ParseSubstringTokenExpected2, ")' or ',' or 'FOR");
    }
    Expect(p, ")", ec::ParseSubstring2);
    return node;
}

// --- date-time value functions ------------------------------------------------------------

TDIZExprNodePtr ParseCurrentDateTime(TDIZExpression& p)
{
    // SYSDATE, NOW and CURRENT_TIMESTAMP all end up as doSYSDATE; only the time-only and date-only
    // words get operators of their own. None of them takes parentheses.
    TDIZDataOperator op = doSYSDATE;
    if (p.IsWord(rwCURRENT_TIME))
        op = doCURRENT_TIME;
    else if (p.IsWord(rwCURRENT_DATE))
        op = doCURRENT_DATE;
    p.Advance();
    return std::make_unique<TDIZExprNodeDateFunction>(op);
}

// Here only a comma separates the arguments, while ParseToString also takes FROM. The format must
// again be a quoted literal, since it is stored as text.
TDIZExprNodePtr ParseToDate(TDIZExpression& p)
{
    p.Advance();
    Expect(p, "(", ec::ParseToDate);
    TDIZExprNodePtr text = p.ParseStringValueExpression();
    if (!text)
        RaiseArgumentExpected(p, ec::ParseToDateRaiseArgumentExpected, "ToDate");
    Expect(p, ",", ec::ParseToDateExpectCloseParenthesis);
    if (p.Token.TokenType != TTokenType::tktQuotedString)
        p.RaiseAtToken(ec::ParseToDateDateFormatExpected, DateFormatExpected, {p.Token.Text});
    const std::string format = p.Token.Text;
    p.Advance();
    Expect(p, ")", ec::ParseToDate2);
    return std::make_unique<TDIZExprNodeDateFunction>(doTODATE, std::move(text), format);
}

// --- CASE and COALESCE ---------------------------------------------------------------------

TDIZExprNodePtr ParseCoalesce(TDIZExpression& p)
{
    p.Advance();
    Expect(p, "(", ec::ParseCoalesce);
    std::vector<TDIZExprNodePtr> nodes;
    while (!Is(p, ")")) {
        TDIZExprNodePtr node = p.ParseValueExpression();
        // Also ends the loop when the input runs out before the closing parenthesis: no expression
        // can be read there, so an error is raised instead of looping on.
        if (!node)
            p.RaiseAtToken(ec::ParseCoalesceCoalesceArgumentsMissing,
                           "COALESCE arguments are missing at line %d, column %d", {});
        nodes.push_back(std::move(node));
        if (Is(p, ","))
            p.Advance();
    }
    // Reached with an empty list only for COALESCE(), where the closing parenthesis follows at
    // once and the loop body never runs.
    if (nodes.empty())
        p.RaiseAtToken(ec::ParseCoalesceCoalesceArgumentsMissing,
                       "COALESCE arguments are missing at line %d, column %d", {});
    p.Advance();
    return TDIZExprNodeCase::CreateCoalesce(std::move(nodes));
}

// The token after CASE decides the form. WHEN starts a searched case, such as CASE WHEN a > 1 THEN
// 'x' END, whose branches hold conditions; anything else is read as the input of a simple case,
// such as CASE a WHEN 1 THEN 'x' END, whose branches hold values.
TDIZExprNodePtr ParseCase(TDIZExpression& p)
{
    p.Advance();
    if (p.IsWord(rwWHEN)) {
        auto node = TDIZExprNodeCase::CreateSearchedCase();
        // At least one branch is certain, as the enclosing test has already seen WHEN.
        while (p.IsWord(rwWHEN)) {
            p.Advance();
            TDIZExprNodePtr condition = p.ParseSearchCondition();
            if (!condition)
                p.RaiseAtToken(ec::ParseCaseSearchConditionCase,
                               "Search Condition for CASE function expected, but '%s' found at line %d, column %d",
                               {p.Token.Text});
            ExpectWord(p, rwTHEN, "THEN", ec::ParseCaseExpectWord3);
            TDIZExprNodePtr result = p.ParseValueExpression();
            if (!result)
                p.RaiseAtToken(ec::ParseCaseWhenExpressionCase2,
                               "When Expression for CASE function expected, but '%s' found at line %d, column %d",
                               {p.Token.Text});
            // Both halves are added together once the whole branch has parsed, so the when list
            // and the result list stay the same length and match by index.
            node->AddWhenExpression(std::move(condition));
            node->AddResultExpression(std::move(result));
        }
        // ELSE is optional. Without it no else expression is set on the node.
        if (p.IsWord(rwELSE)) {
            p.Advance();
            TDIZExprNodePtr otherwise = p.ParseValueExpression();
            if (!otherwise)
                p.RaiseAtToken(
                    ec::ParseCaseElseResultExpression2,
                    "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d",
                    {p.Token.Text});
            node->SetElseResultExpression(std::move(otherwise));
        }
        ExpectWord(p, rwEND, "END", ec::ParseCaseExpectWord4);
        return node;
    }

    TDIZExprNodePtr input = p.ParseValueExpression();
    if (!input)
        p.RaiseAtToken(ec::ParseCaseInputExpressionCase,
                       "Input expression for CASE function expected, but '%s' found at line %d, column %d",
                       {p.Token.Text});
    auto node = TDIZExprNodeCase::CreateSimpleCase(std::move(input));
    // The loop alone would accept a simple case without branches, so the first WHEN is demanded
    // explicitly.
    if (!p.IsWord(rwWHEN))
        p.RaiseTokenExpected(ec::ParseCaseTokenExpected, "WHEN");
    while (p.IsWord(rwWHEN)) {
        p.Advance();
        // A value here, not a condition as in the searched form: it is the operand that belongs
        // with the input expression.
        TDIZExprNodePtr when = p.ParseValueExpression();
        if (!when)
            p.RaiseAtToken(ec::ParseCaseWhenExpressionCase,
                           "When Expression for CASE function expected, but '%s' found at line %d, column %d",
                           {p.Token.Text});
        ExpectWord(p, rwTHEN, "THEN", ec::ParseCaseExpectWord);
        TDIZExprNodePtr result = p.ParseValueExpression();
        if (!result)
            p.RaiseAtToken(ec::ParseCaseWhenExpressionCase,
                           "When Expression for CASE function expected, but '%s' found at line %d, column %d",
                           {p.Token.Text});
        // As in the searched form, a when expression and its result are added as a pair to keep
        // the two lists aligned.
        node->AddWhenExpression(std::move(when));
        node->AddResultExpression(std::move(result));
    }
    if (p.IsWord(rwELSE)) {
        p.Advance();
        TDIZExprNodePtr otherwise = p.ParseValueExpression();
        if (!otherwise)
            p.RaiseAtToken(ec::ParseCaseElseResultExpression,
                           "'Else Result Expression' for CASE function expected, but '%s' found at line %d, column %d",
                           {p.Token.Text});
        node->SetElseResultExpression(std::move(otherwise));
    }
    ExpectWord(p, rwEND, "END", ec::ParseCaseExpectWord2);
    return node;
}

// --- MIMETOBIN --------------------------------------------------------------------------------

TDIZExprNodePtr ParseMimeToBin(TDIZExpression& p)
{
    p.Advance();
    Expect(p, "(", ec::ParseMimeToBin);
    // Only a quoted literal is accepted, so the encoded text is already known while parsing. This
    // parser does not decode it; the text goes to the blob node inside a constant node.
    if (p.Token.TokenType != TTokenType::tktQuotedString)
        p.RaiseAtToken(ec::ParseMimeToBinStringArgumentExpected, StringArgumentExpected,
                       {std::string("MimeToBin()"), p.Token.Text});
    auto text = std::make_unique<TDIZExprNodeConst>(true, false);
    text->Value.Clear(TDIZBaseFieldType::bftVarchar);
    text->Value.SetAsAnsiString(p.Token.Text);
    p.Advance();
    Expect(p, ")", ec::ParseMimeToBin2);
    return std::make_unique<TDIZExprNodeBlob>(std::move(text));
}

// Factory given to RegisterArithmeticNodeFactory, so that a caller can obtain an arithmetic node
// through a function pointer without naming the class. The node comes without children, which the
// caller has to add.
TDIZExprNodePtr NewArithmeticNode(TDIZDataOperator op, bool caseInsensitive, bool partialKey)
{
    return std::make_unique<TDIZExprNodeArithmetic>(op, caseInsensitive, partialKey);
}

// The same for string function nodes; the flags are passed on unchanged instead of being fixed as
// in the parsers above.
TDIZExprNodePtr NewStringFunctionNode(TDIZDataOperator op, bool caseInsensitive, bool partialKey)
{
    return std::make_unique<TDIZExprNodeStringFunction>(op, caseInsensitive, partialKey);
}

}  // namespace

// Must run before expressions that use these functions are parsed, since the parsers can be
// reached only through this registration. The kind states which sort of value the function yields
// in the grammar, so LENGTH and POSITION are numeric although they work on text.
void RegisterBuiltInFunctions()
{
    // The list must agree with the words ParseSetFunction tells apart, because it treats an
    // unknown one as COUNT.
    for (TReservedWord word : {rwCOUNT, rwAVG, rwMAX, rwMIN, rwSUM})
        RegisterFunctionProduction(SetFunction, word, ParseSetFunction);
    RegisterFunctionProduction(TDIZProductionKind::Cast, rwCAST, ParseCast);

    RegisterFunctionProduction(NumericValueFunction, rwPOSITION, ParsePosition);
    RegisterFunctionProduction(NumericValueFunction, rwPOS, ParsePosition);
    RegisterFunctionProduction(NumericValueFunction, rwEXTRACT, ParseExtract);
    RegisterFunctionProduction(NumericValueFunction, rwLENGTH, ParseLength);
    RegisterFunctionProduction(NumericValueFunction, rwROWNUM, ParseRowNum);
    RegisterFunctionProduction(NumericValueFunction, rwLAST_AUTOINC, ParseLastAutoinc);
    for (const TMathFunction& f : MathFunctions)
        RegisterFunctionProduction(NumericValueFunction, f.Word, ParseMathFunction);
    RegisterFunctionProduction(NumericValueFunction, rwPOWER, ParsePower);
    RegisterFunctionProduction(NumericValueFunction, rwROUND, ParseRound);

    // These words must match the branches in ParseCaseFunction, where an unlisted one would turn
    // into UPPER.
    for (TReservedWord word : {rwUPPER, rwLOWER, rwTRIM, rwLTRIM, rwRTRIM})
        RegisterFunctionProduction(StringValueFunction, word, ParseCaseFunction);
    RegisterFunctionProduction(StringValueFunction, rwTOSTRING, ParseToString);
    RegisterFunctionProduction(StringValueFunction, rwSUBSTRING, ParseSubstring);

    for (TReservedWord word : {rwSYSDATE, rwNOW, rwCURRENT_TIMESTAMP, rwCURRENT_TIME, rwCURRENT_DATE})
        RegisterFunctionProduction(DateTimeValueFunction, word, ParseCurrentDateTime);
    RegisterFunctionProduction(DateTimeValueFunction, rwTODATE, ParseToDate);

    RegisterFunctionProduction(CaseExpression, rwCOALESCE, ParseCoalesce);
    RegisterFunctionProduction(CaseExpression, rwCASE, ParseCase);
    RegisterFunctionProduction(BlobFunction, rwMIMETOBIN, ParseMimeToBin);

    // The factories are separate from the word lookup: they create nodes by operator, without any
    // source text to parse.
    RegisterArithmeticNodeFactory(NewArithmeticNode);
    RegisterStringFunctionNodeFactory(NewStringFunctionNode);
}

}  // namespace engine
