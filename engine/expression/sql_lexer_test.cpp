/*
 * Checks how SQL text is turned into commands made of typed tokens. The TDIZLexer constructor does
 * the splitting, the error checks and the parameter substitution at once, so the tests either read
 * the finished command list or expect the constructor to throw. Token kinds are compared as one
 * Dump string per text, while positions, reserved words and parameter values are read from single
 * tokens. The cursor test walks the tokens through the lexer's own calls, where the outcome of a
 * call depends on the position left by the one before. The last test covers the parameter list
 * without a lexer.
 */
#include "engine/expression/sql_lexer.h"

#include "engine/base/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

using enum TTokenType;

// "text:type" per token of the first command, for compact expectations.
std::string Dump(const TDIZLexer& lex, int command = 0)
{
    std::string out;
    // at() throws for a command number past the end, so a lexer that yields too few commands fails
    // the test instead of reading outside the list.
    for (const TToken& t : lex.Commands.at(static_cast<size_t>(command)).Tokens) {
        if (!out.empty())
            out += ' ';
        out += t.Text;
        out += ':';
        // Cuts the "tkt" prefix from the type name, so tktInt is printed as Int.
        out += std::string(TokenTypeName(t.TokenType)).substr(3);
    }
    return out;
}

TEST(SqlLexer, SplitsCommandsAtSemicolonsAndDropsEmptyOnes)
{
    // Four stretches of text lie around the three semicolons, but the one between ";;" and the one
    // after the last ";" are empty, which leaves 2 commands.
    TDIZLexer lex("SELECT 1;;SELECT 2;", nullptr, false);
    ASSERT_EQ(lex.NumCommands(), 2);
    EXPECT_EQ(Dump(lex, 0), "SELECT:ReservedWord 1:Int");
    EXPECT_EQ(Dump(lex, 1), "SELECT:ReservedWord 2:Int");

    EXPECT_EQ(TDIZLexer("-- x", nullptr, false).NumCommands(), 0);
    EXPECT_EQ(TDIZLexer("  /* only */ \n -- this\n", nullptr, false).NumCommands(), 0);
    EXPECT_EQ(TDIZLexer("", nullptr, false).NumCommands(), 0);
    // A ";" inside a string or a comment does not end the command.
    EXPECT_EQ(TDIZLexer("SELECT 'a;b' /* ; */ FROM t -- ;\n WHERE x", nullptr, false).NumCommands(), 1);
}

// Texts appear in the result without their delimiters and with doubled ones reduced to one, so the
// type is what tells a quoted ORDER from the reserved word. Neighbouring characters decide some
// kinds: the minus in 1.5e-3 belongs to the number but in a-1 is a token of its own, and the dot
// in t.5 starts a Float while in t.x it is a Dot.
TEST(SqlLexer, TokenKinds)
{
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"'O''Brien'", "O'Brien:QuotedString"},
        {"\"say \"\"hi\"\"\"", "say \"hi\":QuotedString"},
        {"[a]]b]", "a]b:BracketedString"},
        {"`ORDER` [ORDER] ORDER", "ORDER:String ORDER:BracketedString ORDER:ReservedWord"},
        {"`a\\``b`", "a`b:String"},
        {"`a\\xb`", "axb:String"},
        {"1.5e-3", "1.5e-3:Float"},
        {"1E+10 .5 7", "1E+10:Float .5:Float 7:Int"},
        {"a-1", "a:String -:String 1:Int"},
        {"a+b", "a:String +:String b:String"},
        {"t.5", "t:String .5:Float"},
        {"t. x", "t:String .:Dot x:String"},
        {"t.x", "t:String .:Dot x:String"},
        {"a<=b<>c>=d<e>f=g", "a:String <=:String b:String <>:String c:String >=:String d:String <:String "
                             "e:String >:String f:String =:String g:String"},
        {"'a'||'b' | c", "a:QuotedString ||:String b:QuotedString |:String c:String"},
        {"f(x,y)*2/3", "f:String (:LeftParenthesis x:String ,:Comma y:String ):RightParenthesis *:String "
                       "2:Int /:String 3:Int"},
        {"select Select sElEcT", "select:ReservedWord Select:ReservedWord sElEcT:ReservedWord"},
        {"Straße größer", "Straße:String größer:String"},
        {"LASTAUTOINC LAST_AUTOINC", "LASTAUTOINC:ReservedWord LAST_AUTOINC:String"},
    };
    for (const Case& c : cases) {
        TDIZLexer lex(c.text, nullptr, false);
        // Must stop the test on failure, since Dump reads command 0 and would throw if there were
        // none.
        ASSERT_EQ(lex.NumCommands(), 1) << c.text;
        EXPECT_EQ(Dump(lex), c.tokens) << c.text;
    }
}

TEST(SqlLexer, ReservedWordsCarryTheirOrdinal)
{
    TDIZLexer lex("select END-EXEC x", nullptr, true);
    const auto& t = lex.Commands[0].Tokens;
    EXPECT_EQ(t[0].ReservedWord, TReservedWord::rwSELECT);
    // The number itself is checked, so inserting or reordering words before SELECT in the
    // enumeration breaks this line.
    EXPECT_EQ(static_cast<int>(t[0].ReservedWord), 179);
    EXPECT_TRUE(IsReservedWord(t[0], TReservedWord::rwSELECT));
    // rwNone as the wanted word means "any reserved word". It matches SELECT but not the plain
    // name x, although x itself carries rwNone.
    EXPECT_TRUE(IsReservedWord(t[0], TReservedWord::rwNone));
    EXPECT_FALSE(IsReservedWord(t[0], TReservedWord::rwFROM));
    EXPECT_FALSE(IsReservedWord(t.back(), TReservedWord::rwNone));
    EXPECT_EQ(t.back().ReservedWord, TReservedWord::rwNone);
    EXPECT_EQ(FindReservedWord("END-EXEC"), 74);
}

TEST(SqlLexer, PositionsCountCharactersLinesAndIgnoreCarriageReturns)
{
    TDIZLexer lex("SELECT\r\n  x;  y\n\tÄb /* two\nlines */ z", nullptr, false);
    ASSERT_EQ(lex.NumCommands(), 2);
    const auto& a = lex.Commands[0].Tokens;
    EXPECT_EQ(a[1].Text, "x");
    EXPECT_EQ(a[1].LineNum, 2);
    EXPECT_EQ(a[1].ColumnNum, 3);
    const auto& b = lex.Commands[1].Tokens;
    EXPECT_EQ(b[0].Text, "y");  // after the ";" on the same line
    EXPECT_EQ(b[0].LineNum, 2);
    EXPECT_EQ(b[0].ColumnNum, 7);
    EXPECT_EQ(b[1].Text, "Äb");
    EXPECT_EQ(b[1].ColumnNum, 2);
    EXPECT_EQ(b[2].Text, "z");  // "Äb" is two characters, however many bytes
    EXPECT_EQ(b[2].LineNum, 4);
    EXPECT_EQ(b[2].ColumnNum, 10);
}

TEST(SqlLexer, ParametersTakeCopiesOfTheirValues)
{
    TDIZSQLParams params;
    // This reference is used again after the second AddCreated, so adding a parameter must not
    // move the ones already in the list.
    TDIZSQLParam& p1 = params.AddCreated();
    p1.Name = "P1";
    p1.SetAsInteger(42);
    TDIZSQLParam& named = params.AddCreated();
    named.Name = "my name";
    named.SetAsAnsiString("x");

    // Names are matched without regard to letter case, whether plain, quoted or bracketed, and the
    // token keeps the spelling of the SQL text. The commas are tokens as well, so the parameters
    // stand at 1, 3, 5 and 7.
    TDIZLexer lex("SELECT :p1, :\"MY NAME\", :[P1], ? FROM t; SELECT ?", &params, false);
    p1.SetAsInteger(7);  // the lexer holds its own copy
    const auto& t = lex.Commands[0].Tokens;
    ASSERT_EQ(t[1].TokenType, tktParameter);
    EXPECT_EQ(t[1].Text, "p1");
    EXPECT_EQ(t[1].ParamValue->AsInteger(), 42);
    EXPECT_EQ(t[3].TokenType, tktParameter);
    EXPECT_EQ(t[3].Text, "MY NAME");
    EXPECT_EQ(t[3].ParamValue->AsAnsiString(), "x");
    EXPECT_EQ(t[5].Text, "P1");
    // Positional parameters are counted over the whole text.
    EXPECT_EQ(t[7].Text, "Param1");
    // A "?" takes its value by position: the first gets the first parameter, 42, although named
    // markers came before it. The one in the second command continues with the second parameter,
    // "x".
    EXPECT_EQ(t[7].ParamValue->AsInteger(), 42);
    const auto& u = lex.Commands[1].Tokens;
    EXPECT_EQ(u[1].Text, "Param2");
    EXPECT_EQ(u[1].ParamValue->AsAnsiString(), "x");

    // With the last argument true, parameter markers stay plain String tokens with their colon or
    // question mark. No values are looked up, so a null parameter list raises no error here.
    TDIZLexer words("a = :P1 AND ? ", nullptr, true);
    EXPECT_EQ(Dump(words), "a:String =:String :P1:String AND:ReservedWord ?:String");
}

TEST(SqlLexer, CursorInterface)
{
    TDIZLexer lex("a b c", nullptr, false);
    TToken t;
    EXPECT_FALSE(lex.GetCurrentToken(t));  // no command yet
    ASSERT_TRUE(lex.GetNextCommand());
    ASSERT_TRUE(lex.GetCurrentToken(t));
    EXPECT_EQ(t.Text, "a");
    // Looking ahead fills t with the following token but leaves the cursor where it is, as the
    // token number 0 below confirms.
    ASSERT_TRUE(lex.LookNextToken(t));
    EXPECT_EQ(t.Text, "b");
    EXPECT_EQ(lex.GetCurrentTokenNo(), 0);
    ASSERT_TRUE(lex.GetNextToken(t));
    ASSERT_TRUE(lex.GetNextToken(t));
    EXPECT_EQ(t.Text, "c");
    // A failed call also resets t, so the "c" it held before is replaced by an empty token of type
    // tktNone.
    EXPECT_FALSE(lex.LookNextToken(t));
    EXPECT_EQ(t.TokenType, tktNone);
    EXPECT_EQ(t.Text, "");
    // Stepping past the last token leaves no current token, yet the command stays open:
    // SetCurrentTokenNo can go back into it.
    EXPECT_FALSE(lex.GetNextToken(t));
    EXPECT_FALSE(lex.GetCurrentToken(t));
    EXPECT_EQ(t.TokenType, tktNone);
    EXPECT_TRUE(lex.SetCurrentTokenNo(1, t));
    EXPECT_EQ(t.Text, "b");
    // Three tokens have the numbers 0 to 2, so 3 is refused.
    EXPECT_FALSE(lex.SetCurrentTokenNo(3));
    EXPECT_TRUE(lex.SetCurrentTokenNo(0));
    EXPECT_FALSE(lex.GetNextSpecifiedToken(t, TokenTypes({tktInt})));
    EXPECT_FALSE(lex.GetNextCommand());

    // The new command becomes the current one and its first token the current token, without a
    // call to GetNextCommand.
    lex.AddCommand();
    TToken made;
    made.TokenType = tktString;
    made.Text = "made";
    lex.AddToken(made);
    ASSERT_TRUE(lex.GetCurrentToken(t));
    EXPECT_EQ(t.Text, "made");
    EXPECT_EQ(lex.NumCommands(), 2);
}

TEST(SqlLexer, TestDump)
{
    TDIZLexer lex("SELECT 1", nullptr, false);
    EXPECT_EQ(lex.Test(false, false), "Number of commands: 1\r\nCommand #1:\r\nSELECT\r\n1\r\n");
    EXPECT_EQ(lex.Test(true, true),
              "Number of commands: 1\r\nCommand #1:\r\n"
              "SELECT\r\nType = tktReservedWord\r\nReservedWord = SELECT\r\nLine = 1\r\nColumn = 1\r\n"
              "1\r\nType = tktInt\r\nReservedWord = None\r\nLine = 1\r\nColumn = 8\r\n");
}

TEST(SqlLexer, ErrorsNameCodeLineAndColumn)
{
    TDIZSQLParams one;
    one.AddCreated().Name = "A";
    struct Case {
        const char* text;
        const TDIZSQLParams* params;
        int32_t code;
        const char* message;
    } cases[] = {
        {"SELECT (1", nullptr, 30059, "Missing symbol ')' at line 1, column 8"},
        {"SELECT ((1)\n", nullptr, 30059, "Missing symbol ')' at line 1, column 9"},
        {"SELECT 1)", nullptr, 30060, "Unexpected symbol ')' found at line 1, column 9"},
        {"SELECT (1)) + (2))", nullptr, 30060, "Unexpected symbol ')' found at line 1, column 18"},
        {"SELECT 'ab", nullptr, 30061, "Unterminated string at line 1, column 8"},
        {"SELECT 1;\n  [ab; c", nullptr, 30061, "Unterminated string at line 2, column 3"},
        {"12abc", nullptr, 30062, "Invalid numeric symbol 'a' at line 1, column 3"},
        {"x = 1.2.3", nullptr, 30062, "Invalid numeric symbol '.' at line 1, column 8"},
        {"x = 1e", nullptr, 30062, "Invalid numeric symbol 'e' at line 1, column 6"},
        {"x = 3ü", nullptr, 30062, "Invalid numeric symbol 'ü' at line 1, column 6"},
        {"DELETE FROM t /* WHERE id=5", nullptr, 30063, "Unterminated comment at line 1, column 15"},
        {"SELECT 1;\n\n /* never closed\n; SELECT 2", nullptr, 30063, "Unterminated comment at line 3, column 2"},
        {"WHERE x = :P1", nullptr, 30358, "Value for parameter 'P1' not found"},
        {"WHERE x = :B", &one, 30358, "Value for parameter 'B' not found"},
        {"WHERE x = ?", nullptr, 30358, "Value for parameter '' not found"},
        {"WHERE x = ? OR y = ?", &one, 30358, "Value for parameter 'Param2' not found"},
    };
    for (const Case& c : cases) {
        try {
            TDIZLexer lex(c.text, c.params, false);
            // Reached only when the constructor did not throw. It records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const EDIZException& e) {
            EXPECT_EQ(e.NativeError, c.code) << c.text;
            // Only the beginning of the message is compared, so text that follows the expected
            // part is accepted.
            EXPECT_EQ(e.Message().substr(0, std::string(c.message).size()), c.message) << c.text;
        }
    }
}

TEST(SqlParams, LookupIgnoresAsciiCase)
{
    TDIZSQLParams params;
    params.AddCreated().Name = "Nr";
    params.AddCreated().Name = "NR";
    // Names that differ only in letter case may stand in the list together, and the lookup returns
    // the one added first.
    EXPECT_EQ(params.GetParamByName("nr"), &params.Items(0));
    EXPECT_EQ(params.GetParamByName("x"), nullptr);
    EXPECT_EQ(params.Items(1).DataType(), TDIZBaseFieldType::bftUnknown);
    params.Clear();
    EXPECT_EQ(params.Count(), 0);
}

}  // namespace
}  // namespace engine
