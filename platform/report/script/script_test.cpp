/*
 * Tests that feed Pascal-like source text to Script and check what comes back: values of
 * expressions, output of statements, error texts with their line, and the effect on a TestHost
 * that stands in for the report. Compile errors come out of the Script constructor and run errors
 * out of call(), runEvent() and evaluate(), in both cases as ScriptError. Globals and the step
 * count live in the Script object and carry over between runs until reset(), while objects, data
 * fields and printed output live in the host. The tests run under German number formats, which the
 * fixture swaps into a shared setting and puts back afterwards.
 */
#include "platform/report/script/script.h"

#include "platform/report/script/test_host.h"
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace report::script {
namespace {

using testing::TestHost;

// Holds the format settings swap and the two helpers that wrap statements in a procedure named
// Main. Tests that need several events, their own host or raw source build Script themselves.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // DefaultFormatSettings() hands out a shared object that is assigned in place, so the old
        // value must be copied before it is overwritten. Expected texts such as '1.234,50' and
        // '0,3' depend on the German separators.
        saved = rtl::DefaultFormatSettings();
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
    }
    // GoogleTest calls this even after a failed assertion, so the German formats do not leak into
    // tests that run later in the same process.
    void TearDown() override { rtl::DefaultFormatSettings() = saved; }

    // Runs the statements as the body of a procedure; the output of Out() joined by '|'.
    std::string run(const std::string& body, const std::string& decls = "")
    {
        // Host and script are new on each call, so no globals, lists or output carry over from one
        // table row to the next. A ScriptError is not caught here and reaches the caller.
        TestHost host;
        Script s(decls + "\nprocedure Main;\nbegin\n" + body + "\nend;\n", "T");
        s.call(host, "Main", {});
        return host.output();
    }

    // The message of the error the statements end with.
    std::string error(const std::string& body, const std::string& decls = "", ScriptLimits limits = {})
    {
        TestHost host;
        try {
            // Constructing inside the try block makes this return compile errors as well as run
            // errors; an unknown routine or a syntax error is reported the same way as a division
            // by zero.
            Script s(decls + "\nprocedure Main;\nbegin\n" + body + "\nend;\n", "T", limits);
            s.call(host, "Main", {});
        } catch (const ScriptError& e) {
            return e.what();
        }
        // Reached only if the statements run to their end. The text matches none of the expected
        // messages, so a missing error fails the test.
        return "no error";
    }

    // Settings as they were before SetUp(), written back by TearDown().
    rtl::TFormatSettings saved;
};

// Checks operators, literals, conversions and built-in functions one expression at a time,
// including the kind of number that results: 7 div 2 gives the integer 3, but 7 / 2 the real 3.5.
TEST_F(ScriptTest, Expressions)
{
    struct Case {
        const char* expr;
        ScriptValue want;
    };
    // Strings are UTF-8 and counted in bytes: 'Übertrag' has length 9 because Ü takes two, and
    // Copy of its second byte alone gives an empty string instead of half a character. Division
    // truncates toward zero, so -7 div 2 is -3 and -7 mod 3 is -1. Round goes to the even
    // neighbour, so 2 + 4 gives 6. The C++ literal after \x9C is split because the b and e of
    // "bertrag" are hex digits and would be read into the escape.
    const Case cases[] = {
        {"1 + 2 * 3", ScriptValue::integer(7)},
        {"(1 + 2) * 3", ScriptValue::integer(9)},
        {"7 div 2", ScriptValue::integer(3)},
        {"-7 div 2", ScriptValue::integer(-3)},
        {"-7 mod 3", ScriptValue::integer(-1)},
        {"7 / 2", ScriptValue::real(3.5)},
        {"3.77953 * 10", ScriptValue::real(37.7953)},
        {"15 * 3.77953 - 10", ScriptValue::real(15 * 3.77953 - 10)},
        {"-2 * 3", ScriptValue::integer(-6)},
        {"2 - -3", ScriptValue::integer(5)},
        {"'Total ' + 'CHF'", ScriptValue::string("Total CHF")},
        {"'it''s'", ScriptValue::string("it's")},
        {"'a'#13#10'b'", ScriptValue::string("a\r\nb")},
        {"#$41#66", ScriptValue::string("AB")},
        {"#220'bertrag'", ScriptValue::string("\xC3\x9C"
                                              "bertrag")},
        {"'abc' < 'abd'", ScriptValue::boolean(true)},
        {"'B' < 'a'", ScriptValue::boolean(true)},
        {"'00' > '0'", ScriptValue::boolean(true)},
        {"'-5' > '0'", ScriptValue::boolean(false)},
        {"'' = ''", ScriptValue::boolean(true)},
        {"1 < 2.5", ScriptValue::boolean(true)},
        {"0.1 + 0.2 = 0.3", ScriptValue::boolean(false)},  // reals are doubles, also in constants
        {"not True or True", ScriptValue::boolean(true)},
        {"not (True or True)", ScriptValue::boolean(false)},
        {"(1 = 1) and (2 > 1)", ScriptValue::boolean(true)},
        {"True and False or True", ScriptValue::boolean(true)},
        {"5 and 3", ScriptValue::integer(1)},
        {"5 or 3", ScriptValue::integer(7)},
        {"5 xor 3", ScriptValue::integer(6)},
        {"not 0", ScriptValue::integer(-1)},
        {"1 shl 4", ScriptValue::integer(16)},
        {"$FF", ScriptValue::integer(255)},
        {"1e3", ScriptValue::real(1000)},
        {"Length('Übertrag')", ScriptValue::integer(9)},
        {"Copy('Übertrag', 2, 1)", ScriptValue::string("")},
        {"Copy('Übertrag', 1, 2)", ScriptValue::string("\xC3\x9C")},
        {"Copy('abc', 2, 100)", ScriptValue::string("bc")},
        {"Copy('abc', 0, 2)", ScriptValue::string("ab")},
        {"Pos(';', 'Text;46;80')", ScriptValue::integer(5)},
        {"Trim('  x  ')", ScriptValue::string("x")},
        {"StrToIntDef('12x', 7)", ScriptValue::integer(7)},
        {"StrToIntDef(' 12', 7)", ScriptValue::integer(12)},
        {"Max(3, 7)", ScriptValue::integer(7)},
        {"Min(3, 2.5)", ScriptValue::real(2.5)},
        {"Max(6 * 4 * 3.77953 + 0.5 * 3.77953, 9 * 3.77953)", ScriptValue::real(6 * 4 * 3.77953 + 0.5 * 3.77953)},
        {"Format('%2.2n', [1234.5])", ScriptValue::string("1.234,50")},
        {"Format('%g%%', [2.5])", ScriptValue::string("2,5%")},
        {"Format('%d-%s', [4, 'x'])", ScriptValue::string("4-x")},
        {"FloatToStr(0.1 + 0.2)", ScriptValue::string("0,3")},
        {"StrToFloat('2,5') * 2", ScriptValue::real(5)},
        {"IntToStr(-42)", ScriptValue::string("-42")},
        {"UpperCase('abc') + LowerCase('DEF')", ScriptValue::string("ABCdef")},
        {"AnsiUpperCase('äb')", ScriptValue::string("ÄB")},
        {"StringReplace('a;b;c', ';', ', ', [rfReplaceAll])", ScriptValue::string("a, b, c")},
        {"StringReplace('a;b;c', ';', ', ', [])", ScriptValue::string("a, b;c")},
        {"Round(2.5) + Round(3.5)", ScriptValue::integer(6)},
        {"Trunc(-2.7)", ScriptValue::integer(-2)},
        {"Ord('A') + Ord(True)", ScriptValue::integer(66)},
        {"Chr(65) + Chr(252)", ScriptValue::string("Aü")},
        {"IntToHex(255, 4)", ScriptValue::string("00FF")},
        {"QuotedStr('it''s')", ScriptValue::string("'it''s'")},
        {"Null = ''", ScriptValue::boolean(true)},
        {"Null + 1", ScriptValue::integer(1)},
        {"'5' * 2", ScriptValue::integer(10)},
        {"'12' = 12", ScriptValue::boolean(true)},
    };
    TestHost host;
    // An empty script is enough for evaluate(), and one instance serves the whole table since
    // these expressions change no globals.
    Script s("", "T");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        ScriptValue got = s.evaluate(host, c.expr);
        // Two reals are compared with a tolerance of a few units in the last place, because the
        // products may round differently. Anything else, including a result of the wrong kind, is
        // compared through its description, which also makes a failure readable.
        if (c.want.kind() == ScriptValue::Kind::Real && got.kind() == ScriptValue::Kind::Real)
            EXPECT_DOUBLE_EQ(got.asReal(), c.want.asReal());
        else
            EXPECT_EQ(describe(got), describe(c.want));
    }
}

// Runs statements through run() and compares what Out() printed, joined by '|', so the order of
// execution is checked along with the values.
TEST_F(ScriptTest, Statements)
{
    struct Case {
        const char* decls;
        const char* body;
        const char* want;
    };
    const Case cases[] = {
        {"", "Out('a'); Out(IntToStr(1 + 1))", "a|2"},
        {"var i: Integer;", "for i := 1 to 3 do Out(IntToStr(i))", "1|2|3"},
        {"var i: Integer;", "for i := 3 downto 1 do Out(IntToStr(i))", "3|2|1"},
        {"var i: Integer;", "for i := 3 to 1 do Out('never'); Out('done')", "done"},
        {"var i: Integer;", "i := 0; while i < 3 do begin i := i + 1; if i = 2 then continue; Out(IntToStr(i)) end",
         "1|3"},
        {"var i: Integer;", "i := 0; repeat i := i + 1; if i = 3 then break until i > 5; Out(IntToStr(i))", "3"},
        {"var s: String;", "s := ''; if s = '' then Out('empty') else Out('full')", "empty"},
        {"var i: Integer;", "for i := 1 to 5 do case i of 1: Out('one'); 2, 3: Out('few'); 4..9: Out('many') end",
         "one|few|few|many|many"},
        {"var s: String;", "s := 'b'; case s of 'a': Out('A') else Out('other'); Out('!') end", "other|!"},
        {"function Twice(x: Integer): Integer; begin Result := x * 2 end;", "Out(IntToStr(Twice(21)))", "42"},
        {"function Fact(n: Integer): Int64; begin if n <= 1 then Fact := 1 else Fact := n * Fact(n - 1) end;",
         "Out(IntToStr(Fact(20)))", "2432902008176640000"},
        {"procedure Cut(var s: String; var part: String); var p: Integer; begin p := Pos(';', s); "
         "if p = 0 then begin part := s; s := '' end else begin part := Copy(s, 1, p - 1); Delete(s, 1, p) end end; "
         "var s, p: String;",
         "s := 'Bezeichnung;61;0;1'; while s <> '' do begin Cut(s, p); Out(p) end", "Bezeichnung|61|0|1"},
        {"var i: Integer;", "i := 5; Inc(i); Inc(i, 10); Dec(i, 2); Out(IntToStr(i))", "14"},
        {"var v, c: Integer;",
         "Val('123', v, c); Out(IntToStr(v) + '/' + IntToStr(c)); Val('12x', v, c); Out(IntToStr(v) + '/' + "
         "IntToStr(c))",
         "123/0|0/3"},
        {"var s: String;", "s := 'Übertrag'; Delete(s, 2, 1); Out(s); s := 'abc'; Insert('X', s, 2); Out(s)",
         "bertrag|aXbc"},
        {"const MM = 3.77953; Title = 'Rechnung';", "Out(FloatToStr(MM * 2) + ' ' + Title)", "7,55906 Rechnung"},
        {"procedure P; begin Out('in'); exit; Out('never') end;", "P; Out('after')", "in|after"},
        {"var L: TStringList;",
         "L := TStringList.Create; L.Text := 'Menge=Anzahl;25;10;1;1'#13#10'Font=Arial'#13#10'x'; "
         "Out(IntToStr(L.Count)); Out(L.Values['Font']); Out(L.Values['missing']); Out(L[2]); Out(L.Strings[0]); "
         "L.Values['Font'] := 'Courier'; Out(L.Values['FONT']); L.Add('y'); L.Delete(0); Out(L.Names[0]); "
         "Out(IntToStr(L.IndexOf('y'))); L[0] := 'z'; Out(L.CommaText); L.Free",
         "3|Arial||x|Menge=Anzahl;25;10;1;1|Courier|Font|2|z,x,y"},
        {"var a: Integer; b: Boolean;", "a := 3; b := (a > 2) and not (a = 4); if b then Out('yes')", "yes"},
        {"var v: Variant;", "v := 'x'; v := v + 1; Out(v)", "x1"},
        {"var r: Double;", "r := 1; r := r / 3; Out(FloatToStr(r))", "0,333333333333333"},
        {"var i: Integer;", "i := Integer('12') + 1; Out(IntToStr(i))", "13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // An unexpected ScriptError is turned into a failure of this row, so the remaining rows
        // still run.
        try {
            EXPECT_EQ(run(c.body, c.decls), c.want);
        } catch (const ScriptError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST_F(ScriptTest, ErrorsNameTheLine)
{
    struct Case {
        const char* decls;
        const char* body;
        const char* want;
    };
    const Case cases[] = {
        {"", "Out(IntToStr(1 div 0))", "Script T line 4: Division by zero"},
        {"", "Out(FloatToStr(1 / 0))", "Script T line 4: Division by zero"},
        {"var i: Int64;", "i := 9223372036854775807; i := i + 1", "Script T line 4: Integer overflow"},
        {"var i: Integer;", "i := 2147483647;\ni := i + 1",
         "Script T line 5: Range check error: 2147483648 does not fit Integer"},
        {"var i: Byte;", "i := -1", "Script T line 4: Range check error: -1 does not fit Byte"},
        {"", "Out(IntToStr(StrToInt('x')))", "Script T line 4: 'x' is not a valid integer value"},
        {"", "Nothing(1)", "Script T line 4: Unknown routine 'Nothing'"},
        {"", "x := 1", "Script T line 4: Unknown identifier 'x'"},
        {"var L: TStringList;", "L := TStringList.Create; L.Free; L.Add('x')",
         "Script T line 4: The string list was freed"},
        {"var L: TStringList;", "L.Add('x')", "Script T line 4: Object reference is nil"},
        {"var L: TStringList;", "L := TStringList.Create; Out(L[3])", "Script T line 4: List index out of bounds (3)"},
        {"var L: TStringList;", "L := TStringList.Create; L.LoadFromFile('/etc/passwd')",
         "Script T line 4: Unknown string list member 'LoadFromFile'"},
        {"", "AssignFile('x')", "Script T line 4: Unknown routine 'AssignFile'"},
        {"", "if 1 then Out('x')", "Script T line 4: Boolean expected but Integer found"},
        {"", "Out('a' - 1)", "Script T line 4: Could not convert 'a' to a number"},
        {"", "Out(Format('%*d', [5, 1]))", "Script T line 4: Format: '*' is not supported"},
        {"", "Out(Format('%d', ['x']))", "Script T line 4: "},
        {"", "Out(Missing.Text)", "Script T line 4: Unknown identifier 'Missing'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string got = error(c.body, c.decls);
        // Only the beginning is compared, as long as the expected text. The Format('%d', ['x'])
        // row uses this to fix the script name and line but leave the wording open.
        EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << got;
    }
}

// Here the source goes to the constructor unwrapped, so lines count from 1 of the text shown, and
// the whole message has to match.
TEST_F(ScriptTest, SyntaxErrorsNameTheLine)
{
    struct Case {
        const char* source;
        const char* want;
    };
    const Case cases[] = {
        {"procedure A;\nbegin\n  x := 1 +\nend;", "Script S line 4: Expression expected but 'end' found"},
        {"procedure A;\nbegin\n  Out('x)\nend;", "Script S line 3: Unterminated string"},
        {"var i: Integer;\nvar i: String;", "Script S line 2: Identifier redeclared: 'i'"},
        {"var a: array of Integer;", "Script S line 1: Type 'array' is not supported"},
        {"var a: Foo;", "Script S line 1: Unknown type 'Foo'"},
        {"procedure A;\nbegin\n  break\nend;", "Script S line 3: 'break' outside a loop"},
        {"procedure A;\nbegin\n  with x do y\nend;", "Script S line 3: 'with' is not supported"},
        {"uses Windows;", "Script S line 1: 'uses' is not supported"},
        {"{ never closed", "Script S line 1: Unterminated comment"},
        {"procedure A; forward;", "Script S line 1: Routine 'A' is declared forward but never defined"},
        {"procedure A;\nbegin\n  Out(1)\n  Out(2)\nend;", "Script S line 4: ';' expected but 'Out' found"},
        {"begin\n  x := 99999999999999999999\nend.", "Script S line 2: Integer constant too large"},
        {"procedure A;\nbegin\n  1 := 2\nend;", "Script S line 3: Statement expected but number 1 found"},
        {"procedure A;\nbegin\n  a \xC3\xA4\nend;", "Script S line 3: Illegal character in the script (byte 195)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        try {
            Script s(c.source, "S");
            // Getting here means that the constructor accepted the source, which is a failure;
            // nothing is run.
            ADD_FAILURE() << "compiled";
        } catch (const ScriptError& e) {
            EXPECT_EQ(std::string(e.what()), c.want);
        }
    }
}

// Scripts that would loop, recurse or grow without end must stop with a ScriptError. The check
// after the loop replaces 100 x by 100 y each: both arguments fit into 1000 bytes, but the result
// would need 10000.
TEST_F(ScriptTest, SandboxLimitsEndEveryRunWithAClearError)
{
    // Low limits make the rows end quickly; fields not set here keep their defaults. The step
    // limit has to stay well above the others, or a growing string or list would end with the step
    // message before reaching its own limit.
    ScriptLimits small;
    small.maxSteps = 100000;
    small.maxStringBytes = 1000;
    small.maxListItems = 500;
    small.maxCallDepth = 50;
    struct Case {
        const char* decls;
        const char* body;
        const char* want;
    };
    // Doubling 'x' passes 512 bytes and is refused at 1024, the first size above 1000, and the
    // message names the size that was asked for. The empty for loop shows that iterations cost
    // steps even without a body. The row with an empty expected text accepts any message, as long
    // as there is an error.
    const Case cases[] = {
        {"", "while True do ;", "Script T line 4: Step limit of 100000 reached (endless loop?)"},
        {"", "repeat until False", "Step limit of 100000 reached"},
        {"procedure R; begin R end;", "R", "Too many nested calls (more than 50)"},
        {"function F(n: Integer): Integer; begin Result := F(n + 1) + 1 end;", "Out(IntToStr(F(0)))",
         "Too many nested calls"},
        {"var s: String;", "s := 'x'; while True do s := s + s", "String too long (1024 bytes, at most 1000)"},
        {"var s: String;",
         "s := StringReplace('xxxxxxxxxx', 'x', "
         "'yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
         "yyyyyyyyyyyy', [rfReplaceAll])",
         ""},
        {"var L: TStringList;", "L := TStringList.Create; while True do L.Add('x')",
         "String lists too large (more than 500 lines)"},
        {"var L: TStringList;", "while True do L := TStringList.Create", "Too many string lists (more than 10000)"},
        {"var i: Integer;", "for i := 1 to 2000000000 do ;", "Step limit of 100000 reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string got = error(c.body, c.decls, small);
        EXPECT_NE(got.find(c.want), std::string::npos) << got;
        // rfind with position 0 can match only at the start, so this is a prefix test. It also
        // catches "no error", which the search for an empty expected text would let through.
        EXPECT_EQ(got.rfind("Script T line ", 0), 0u) << got;
    }
    // StringReplace that would grow past the limit stops before building it.
    EXPECT_NE(error("Out(StringReplace('" + std::string(100, 'x') + "', 'x', '" + std::string(100, 'y') +
                        "', [rfReplaceAll]))",
                    "", small)
                  .find("String too long"),
              std::string::npos);
}

// The step budget belongs to the Script object, not to a single event, so many short handlers
// cannot add up to more than one long one may use.
TEST_F(ScriptTest, StepsCountForTheWholeRunUntilReset)
{
    ScriptLimits limits;
    // One call loops 400 times. Two calls fit into 1000 steps, the third would bring the
    // iterations alone to 1200 and throws; after reset() the same call passes again.
    limits.maxSteps = 1000;
    TestHost host;
    Script s("procedure P(Sender: TObject); var i: Integer; begin for i := 1 to 400 do ; end;", "R", limits);
    s.runEvent(host, "P", 0);
    s.runEvent(host, "P", 0);
    EXPECT_THROW(s.runEvent(host, "P", 0), ScriptError);
    s.reset();
    EXPECT_NO_THROW(s.runEvent(host, "P", 0));
}

// The byte total over string lists must follow additions, replacements and deletions. Counting
// only additions would refuse harmless scripts, and missing a replacement would let a single line
// grow without end.
TEST_F(ScriptTest, ListLimitsHoldAcrossChanges)
{
    ScriptLimits limits;
    limits.maxListBytes = 100;
    const char* decls = "var L: TStringList;";
    // Bytes are counted as lines change, shrink and go away.
    EXPECT_EQ(error("L := TStringList.Create; while True do begin L.Add('0123456789'); L.Delete(0) end", decls,
                    [] {
                        // The loop adds ten bytes and deletes them again. It has to end at the
                        // step limit: if Delete did not give the bytes back, the limit of 100
                        // bytes would be hit after about ten rounds.
                        ScriptLimits l;
                        l.maxListBytes = 100;
                        l.maxSteps = 20000;
                        return l;
                    }()),
              "Script T line 4: Step limit of 20000 reached (endless loop?)");
    // The list keeps one line that grows by a character per round, so the item count never rises
    // and only the byte count can stop it.
    EXPECT_NE(error("L := TStringList.Create; L.Add('x'); while True do L[0] := L[0] + 'x'", decls, limits)
                  .find("String lists too large (more than 100 bytes)"),
              std::string::npos);
    // Assigning to an unknown name through Values appends a line, here 0=abc, then 1=abc and so
    // on, because Count gives a new name each round. This path must count bytes just as Add does.
    EXPECT_NE(error("L := TStringList.Create; while True do L.Values[IntToStr(L.Count)] := 'abc'", decls, limits)
                  .find("String lists too large (more than 100 bytes)"),
              std::string::npos);
    EXPECT_EQ(run("L := TStringList.Create; L.Text := 'a=1'#13#10'b=2'; L.Values['a'] := ''; L.Free; "
                  "L := TStringList.Create; L.Text := '" +
                      std::string(90, 'x') + "'; Show(IntToStr(L.Count))",
                  decls),
              "1");
}

// Nesting depth is limited while compiling, so that source of this shape ends in a ScriptError
// instead of exhausting the native stack.
TEST_F(ScriptTest, DeepNestingInTheSourceIsASyntaxErrorNotACrash)
{
    // The brackets are balanced and the expression is valid apart from its depth, so depth is the
    // only reason to refuse it.
    std::string deep =
        "procedure A; var x: Integer; begin x := " + std::string(5000, '(') + "1" + std::string(5000, ')') + " end;";
    try {
        Script s(deep, "N");
        ADD_FAILURE() << "compiled";
    } catch (const ScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
    }
    std::string blocks = "procedure A; begin " + std::string(3000, 'b') + " end;";
    std::string nestedIfs = "procedure A; begin ";
    // Statements nest too: each if is the body of the one before, which puts Out('x') 3000 levels
    // down.
    for (int i = 0; i < 3000; ++i)
        nestedIfs += "if True then ";
    nestedIfs += "Out('x') end;";
    EXPECT_THROW(Script(nestedIfs, "N"), ScriptError);
    // A long flat chain makes a deep tree too.
    std::string chain = "procedure A; var x: Integer; begin x := 1";
    // Addition groups to the left, so each +1 takes the whole sum so far as its left operand. The
    // tree gets one level deeper per term although the text has no brackets.
    for (int i = 0; i < 60000; ++i)
        chain += "+1";
    chain += " end;";
    try {
        Script s(chain, "N");
        ADD_FAILURE() << "compiled";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "Script N line 1: Expression nested too deeply");
    }
    // An expression of a hundred terms is fine.
    std::string sum = "1";
    // Ninety-nine additions to the leading 1 give 100. This keeps the depth limit from being set
    // so low that ordinary long sums fail.
    for (int i = 0; i < 99; ++i)
        sum += " + 1";
    TestHost host;
    EXPECT_EQ(Script("", "N").evaluate(host, sum).asInteger(), 100);
    // The script text itself is limited.
    ScriptLimits small;
    small.maxSourceBytes = 100;
    // An empty script compiles, and this one holds nothing but spaces, so the refusal comes from
    // the length alone: 101 bytes against a limit of 100.
    EXPECT_THROW(Script(std::string(101, ' '), "N", small), ScriptError);
}

// Walks through a report's use of a script: handlers read data fields, change objects through the
// host and share a global. Afterwards it checks host errors, evaluate(), NaN and reset() on the
// same state, so the order of the blocks matters.
TEST_F(ScriptTest, ReportObjectsDataAndUserFunctions)
{
    TestHost host;
    const ObjectHandle memo = host.addObject("MemoAdresse");
    const ObjectHandle band = host.addObject("PageFooter1");
    const ObjectHandle engine = host.addObject("Engine");
    // Properties are given a start value before the script touches them; one that the object
    // lacks, such as Colour further down, is an error. The nested Font.Name is stored under its
    // dotted name.
    host.setProp(memo, "Top", ScriptValue::real(0));
    host.setProp(memo, "Visible", ScriptValue::boolean(true));
    host.setProp(memo, "HAlign", ScriptValue::integer(0));
    host.setProp(memo, "Font.Name", ScriptValue::string("Arial"));
    host.setProp(band, "Height", ScriptValue::real(9 * 3.77953));
    host.setProp(engine, "CurY", ScriptValue::real(150));
    host.setData("DBVar", "FussLines", ScriptValue::integer(8));
    host.setData("DBVar", "ifBrutto", ScriptValue::boolean(false));
    // A null field. The script compares it with '' and must get True, as the Visible assignment
    // depends on it.
    host.setData("DBVar", "TextOben", ScriptValue());
    // The empty data set name is what a reference without a set, <Page#>, is looked up under.
    host.setData("", "Page#", ScriptValue::integer(2));

    // Identifiers ignore case, so memoadresse.TOP sets Top of MemoAdresse. FussLines is 8 and is
    // capped to 6, which makes the height Max(9, 6 * 4 + 0.5) = 24.5 times 3.77953.
    Script s(R"(
var Calls: Integer;

procedure PageHeader1OnBeforePrint(Sender: TfrxComponent);
begin
  setPage(<Page#>);
  Calls := Calls + 1;
end;

procedure PageFooter1OnBeforePrint(Sender: TfrxComponent);
var n: Integer;
begin
  n := <DBVar."FussLines">;
  if n > 6 then n := 6;
  PageFooter1.Height := Max(PageFooter1.Height, n * 4 * 3.77953 + 0.5 * 3.77953);
  memoadresse.TOP := 60 * 3.77953 - Engine.CurY - 10 * 3.77953;
  MemoAdresse.HAlign := haRight;
  MemoAdresse.Font.Name := 'Courier New';
  TfrxMemoView(Sender).Visible := not <DBVar."ifBrutto"> and (<DBVar."TextOben"> = '');
end;
)",
             "Auftrag1.fr3");
    EXPECT_TRUE(s.hasRoutine("pageheader1onbeforeprint"));
    EXPECT_FALSE(s.hasRoutine("Other"));
    // The script has no main block, and running it is still allowed.
    s.runMain(host);
    s.runEvent(host, "PageHeader1OnBeforePrint", band);
    s.runEvent(host, "PageHeader1OnBeforePrint", band);
    // Calls was raised once by each of the two events, so globals outlive a single runEvent().
    EXPECT_EQ(s.global("calls")->asInteger(), 2);
    EXPECT_EQ(host.pages, (std::vector<std::int64_t> {2, 2}));

    // The memo is passed as Sender, so the cast in the handler's last line sets Visible on
    // MemoAdresse, while PageFooter1 is reached by its name.
    s.runEvent(host, "PageFooter1OnBeforePrint", memo);
    EXPECT_DOUBLE_EQ(host.prop(band, "Height").asReal(), 24.5 * 3.77953);
    EXPECT_DOUBLE_EQ(host.prop(memo, "Top").asReal(), 60 * 3.77953 - 150 - 10 * 3.77953);
    EXPECT_EQ(host.prop(memo, "HAlign").asInteger(), 1);
    EXPECT_EQ(host.prop(memo, "Font.Name").asString(), "Courier New");
    EXPECT_TRUE(host.prop(memo, "Visible").asBoolean());

    // A host error carries the script's line.
    try {
        Script bad("procedure P(Sender: TObject);\nbegin\n  Sender.Colour := 1;\nend;", "Auftrag1.fr3");
        bad.runEvent(host, "P", memo);
        ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_STREQ(e.what(), "Script Auftrag1.fr3 line 3: Unknown property 'Colour'");
    }
    // Asking for a missing handler is an error, not a silent skip; hasRoutine() tells beforehand
    // whether it exists.
    EXPECT_THROW(s.runEvent(host, "NoSuchEvent", memo), ScriptError);

    // evaluate() sees the globals; reset() starts the next run.
    EXPECT_EQ(s.evaluate(host, "Calls * 10").asInteger(), 20);
    EXPECT_TRUE(s.evaluate(host, "not <DBVar.\"ifBrutto\"> and (<Page#> = 2)").asBoolean());
    // A value that is no number (NaN) is neither less nor greater than anything.
    host.setData("DBVar", "NaN", ScriptValue::real(std::nan("")));
    // The three comparisons are joined by or, so the result is False only if each of them is. Only
    // <> holds for NaN, and arithmetic with it throws.
    EXPECT_EQ(describe(s.evaluate(host, "(<DBVar.\"NaN\"> > 1) or (<DBVar.\"NaN\"> <= 1) or (<DBVar.\"NaN\"> = 1)")),
              "False");
    EXPECT_TRUE(s.evaluate(host, "<DBVar.\"NaN\"> <> 1").asBoolean());
    EXPECT_THROW(s.evaluate(host, "<DBVar.\"NaN\"> + 1"), ScriptError);
    s.reset();
    EXPECT_EQ(s.global("Calls")->asInteger(), 0);
}

// A list created in one event must still be there in a later one, and freeing it must leave the
// global usable for the next page.
TEST_F(ScriptTest, GlobalListLivesFromPageBeforeToAfterPrint)
{
    TestHost host;
    const ObjectHandle page = host.addObject("Page1");
    const ObjectHandle col = host.addObject("MemoBezeichnung");
    host.setProp(col, "Left", ScriptValue::real(0));
    host.setProp(col, "Text", ScriptValue::string(""));
    host.setData("DBVar", "Params", ScriptValue::string("Bezeichnung=Bezeichnung;61;80;1;1\r\nAbsPosX=20\r\n"));
    // Part cuts the first field off its var parameter, so repeated calls walk along the string.
    // Values returns 'Bezeichnung;61;80;1;1'; the first call takes 'Bezeichnung', the second '61',
    // and Left becomes (61 - 15) = 46 times 3.77953.
    Script s(R"(
var P: TStringList;

function Part(var s: String): String;
var i: Integer;
begin
  i := Pos(';', s);
  if i = 0 then begin Result := s; s := ''; end
  else begin Result := Copy(s, 1, i - 1); Delete(s, 1, i); end;
end;

procedure Page1OnBeforePrint(Sender: TfrxComponent);
var v: String;
begin
  P := TStringList.Create;
  P.Text := <DBVar."Params">;
  v := P.Values['Bezeichnung'];
  MemoBezeichnung.Text := Part(v);
  MemoBezeichnung.Left := (StrToIntDef(Part(v), 0) - 15) * 3.77953;
end;

procedure Page1OnAfterPrint(Sender: TfrxComponent);
begin
  P.Free;
end;
)",
             "AuftragIntern.fr3");
    // Several rounds without reset() show that creating a new list over the freed one works each
    // time.
    for (int round = 0; round < 3; ++round) {
        s.runEvent(host, "Page1OnBeforePrint", page);
        EXPECT_EQ(s.listText(s.global("P")->asList()), "Bezeichnung=Bezeichnung;61;80;1;1\r\nAbsPosX=20\r\n");
        s.runEvent(host, "Page1OnAfterPrint", page);
        // The global still holds its list reference after Free, but the list behind it is gone, so
        // listText() yields no text.
        EXPECT_FALSE(s.listText(s.global("P")->asList()));
    }
    EXPECT_EQ(host.prop(col, "Text").asString(), "Bezeichnung");
    EXPECT_DOUBLE_EQ(host.prop(col, "Left").asReal(), 46 * 3.77953);
}

// The block between begin and the final 'end.' runs through runMain() without a host event, and
// its assignments can be read from outside afterwards.
TEST_F(ScriptTest, MainBlockRunsOnceAndSetsGlobals)
{
    TestHost host;
    Script s("var Ready: Boolean; N: Integer;\nbegin\n  Ready := True;\n  N := 3;\nend.", "X");
    s.runMain(host);
    EXPECT_TRUE(s.global("ready")->asBoolean());
    EXPECT_EQ(s.global("N")->asInteger(), 3);
    // global() returns an empty result for an unknown name instead of throwing, so callers have to
    // test it before dereferencing.
    EXPECT_FALSE(s.global("missing"));
}

}  // namespace
}  // namespace report::script
