/*
 * Checks the toolkit's text functions on searching, separated lists, cleaning, line lists and code
 * conversions. Larger groups of inputs stand in local tables that a loop runs through, with the
 * input streamed into the failure message so that the failing row can be told apart. Functions
 * that change their argument get a fresh copy for each row, or are called in sequence where the
 * text left over by one call is the input of the next. Expected texts with umlauts are UTF-8, so
 * positions and lengths count bytes, not letters.
 */
#include "toolkit/text.h"

#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

TEST(Search, PositionsIgnoringCase)
{
    struct Case {
        const char* sub;
        const char* text;
        // Both positions count from 1, and 0 means not found. In "abcB" the letter b is at 2 and,
        // with case ignored, last at 4.
        size_t pos, last;
    };
    // In the last row each ß takes two bytes: the first starts at byte 5, e follows at 7, the
    // space at 8, and the second ß starts at 13.
    const Case cases[] = {
        {"b", "abcB", 2, 4},
        {"AB", "xaBab", 2, 4},
        {"", "abc", 0, 0},
        {"a", "", 0, 0},
        {"z", "abc", 0, 0},
        // Byte positions of the original text, also after multi-byte letters.
        {"MÜLLER", "Herr müller", 6, 6},
        {"x", "ÄÖÜx", 7, 7},
        {"ß", "Straße STRAßE", 5, 13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posNoCase(c.sub, c.text), c.pos) << c.sub << " in " << c.text;
        EXPECT_EQ(lastPosNoCase(c.sub, c.text), c.last) << c.sub << " in " << c.text;
    }
    // A skip of 1 passes over the first "a" only, and the result still counts from the start of
    // the whole text. A skip of 3 equals the length and leaves nothing to search.
    EXPECT_EQ(posNoCaseFrom("a", "aXa", 1), 3u);
    EXPECT_EQ(posNoCaseFrom("a", "aXa", 0), 1u);
    EXPECT_EQ(posNoCaseFrom("a", "aXa", 3), 0u);
    EXPECT_EQ(posNoCaseFrom("", "aXa", 1), 0u);
}

TEST(Lists, Separators)
{
    struct Case {
        const char* text;
        const char* candidates;
        const char* sep;
    };
    // An empty candidate text selects the built-in separators. The expected results fit the order
    // tab, semicolon, bar, br tag, comma. The order of the candidates decides, not the place in
    // the text: "a;b,c" gives ";" by default but "," when the candidates are ",;".
    const Case cases[] = {
        {"a;b,c", "", ";"},   {"a,b", "", ","},         {"a|b;c", "", ";"},    {"a\tb;c", "", "\t"},
        {"abc", "", "\t"},    {"a<br>b,c", "", "<br>"}, {"a<br>b|c", "", "|"}, {"a,b", ";,", ","},
        {"a;b,c", ",;", ","}, {"abc", ";,", ";"},  // none occurs: the first candidate
    };
    for (const Case& c : cases)
        EXPECT_EQ(getSep(c.text, c.candidates), c.sep) << c.text << " / " << c.candidates;
}

TEST(Lists, Items)
{
    struct Case {
        const char* text;
        const char* sep;
        // Items count from 1; 0 and numbers past the end give an empty text, which is also what an
        // empty item gives.
        int n;
        const char* item;
    };
    const Case cases[] = {
        {"a,b,c", "", 2, "b"},      {"a,b,c", "", 1, "a"},   {"a,b,c", "", 3, "c"},
        {"a,b,c", "", 4, ""},       {"a,b,c", "", 0, ""},    {"a,,c", ",", 2, ""},
        {"a<br>b", "<br>", 2, "b"}, {"a;b,c", "", 2, "b,c"},  // ";" is detected
        {"", ",", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getItem(c.text, c.sep, c.n), c.item) << c.text << " #" << c.n;

    // cutItem returns the first item and removes it from t together with its separator. When no
    // separator is left, the whole rest is returned and t becomes empty.
    std::string t = "a<br>b";
    EXPECT_EQ(cutItem(t, "<br>"), "a");
    EXPECT_EQ(t, "b");
    EXPECT_EQ(cutItem(t, "<br>"), "b");
    EXPECT_EQ(t, "");
    t = "x;y";
    EXPECT_EQ(cutItem(t), "x");  // detected separator
    EXPECT_EQ(t, "y");
}

TEST(Lists, DeleteItem)
{
    struct Case {
        const char* text;
        const char* sep;
        int n;
        const char* out;
    };
    // A number past the end, such as 9, leaves the text as it is. In ",,a,b" the fourth item is b;
    // the two empty items in front go with it, so "a" is left and not ",,a". In "a,,b" the empty
    // item comes after a, so its separator is kept.
    const Case cases[] = {
        {"a,b,c", ",", 2, "a,c"},   {"a,b,c", ",", 1, "b,c"}, {"a,b,c", ",", 3, "a,b"},
        {"a,b,c", ",", 9, "a,b,c"}, {",,a,b", ",", 4, "a"},  // empty items before the first kept one go
        {"a,,b", ",", 3, "a,"},  // later empty items stay
        {"a;b;c", "", 2, "a;c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(delItem(c.text, c.sep, c.n), c.out) << c.text << " #" << c.n;
}

TEST(Lists, MembershipDigitsKeysValues)
{
    EXPECT_TRUE(inList("x", "a,x,b"));
    EXPECT_TRUE(inList("a,x", "a,x,b"));  // a substring test on the framed texts
    EXPECT_FALSE(inList("X", "a,x,b"));
    EXPECT_TRUE(inList("X", "a,x,b", true));
    EXPECT_TRUE(inList("Ä", "ä,b", true));
    // The empty value is framed as ",,", which does not occur in ",a,b,".
    EXPECT_FALSE(inList("", "a,b"));

    EXPECT_TRUE(isDigits("0123"));
    // An empty text holds no character that is not a digit, so it passes; callers that need a
    // number must check for empty themselves.
    EXPECT_TRUE(isDigits(""));
    EXPECT_FALSE(isDigits("12a"));
    EXPECT_FALSE(isDigits("-1"));

    struct Case {
        const char* text;
        const char* key;
        const char* val;
    };
    // Spaces around key and value are dropped. The value ends at a second "=", so "a=b=c" gives b,
    // and a text with neither separator has an empty key and an empty value.
    const Case cases[] = {
        {" Name = Müller ", "Name", "Müller"},
        {"Ort: Bonn", "Ort", "Bonn"},
        {"a=b=c", "a", "b"},
        {"a:b=c", "a:b", "c"},  // "=" wins over ":"
        {"nichts", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getKey(c.text), c.key) << c.text;
        EXPECT_EQ(getVal(c.text), c.val) << c.text;
    }
}

TEST(Cleaning, ReplaceAndDelete)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        bool ignoreCase;
        const char* out;
    };
    // Matches are taken from the left and do not overlap: in "aaa" the first two letters become b
    // and the third stays, giving "ba".
    const Case cases[] = {
        {"a-b-c", "-", "+", false, "a+b+c"}, {"aXbxc", "x", "", false, "aXbc"},
        {"aXbxc", "x", "_", true, "a_b_c"},  {"Müller MÜLLER", "müller", "M.", true, "M. M."},
        {"aaa", "aa", "b", false, "ba"},     {"abc", "", "x", false, "abc"},  // an empty pattern changes nothing
        {"abc", "", "x", true, "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replStr(c.text, c.from, c.to, c.ignoreCase), c.out) << c.text;
        std::string t = c.text;
        replace(t, c.from, c.to, c.ignoreCase);
        EXPECT_EQ(t, c.out) << c.text;
    }

    // Removing the inner "ab" from "aabb" joins the outer letters to a new "ab", which must go as
    // well; a single pass would leave it.
    EXPECT_EQ(delStr("aabb", "ab"), "");
    EXPECT_EQ(delStr("xaabby", "ab"), "xy");
    EXPECT_EQ(delStr("abc", ""), "abc");
    EXPECT_EQ(delStr("abc", "x"), "abc");

    // Whole tokens are taken off both ends, as often as they repeat, while the one between a and b
    // stays.
    EXPECT_EQ(trimToken("--a-b--", "-"), "a-b");
    EXPECT_EQ(trimToken("<br><br>x<br>", "<br>"), "x");
    EXPECT_EQ(trimToken("abc", ""), "abc");
    EXPECT_EQ(trimToken("abc", "x"), "abc");
    EXPECT_EQ(trimToken("----", "-"), "");

    EXPECT_EQ(padStr("ab", 4, '.'), "ab..");
    // A text longer than the width is returned whole, not cut.
    EXPECT_EQ(padStr("abcdef", 4, '.'), "abcdef");
}

TEST(Cleaning, Tags)
{
    struct Case {
        const char* text;
        const char* tag;
        int maxCount;
        const char* out;
    };
    // An opening and a closing tag count separately, so a limit of 2 removes only the pair around
    // a. Limits of 0 and -1 both mean no limit.
    const Case cases[] = {
        {"<b>fett</b> und <i>x</i>", "", 0, "fett und x"},
        {"<b>a</b><b>c</b>", "", 2, "a<b>c</b>"},
        {"a<BR>b<br>c", "br", 0, "abc"},  // "<" is put in front, case ignored
        {"a<br>b", "<br>", 0, "ab"},
        {"a<b", "", 0, "a<b"},  // no closing bracket: stop
        {"x[1]y[2]", "", -1, "x[1]y[2]"},  // other brackets below
    };
    for (const Case& c : cases)
        EXPECT_EQ(delTags(c.text, c.tag, c.maxCount, "<>"), c.out) << c.text;
    EXPECT_EQ(delTags("x[1]y[2]", "", 0, "[]"), "xy");
}

TEST(Cleaning, LinesAndSections)
{
    rtl::TStringList lines;
    lines.SetText("a\r\n\r\nb\r\n\r\n\r\n");
    // With 2 the single empty line between a and b stays and the two at the end go; the call
    // without a number then removes the single one too.
    delEmptyLines(lines, 2);
    EXPECT_EQ(lines.Text(), "a\r\n\r\nb\r\n");
    delEmptyLines(lines);
    EXPECT_EQ(lines.Text(), "a\r\nb\r\n");

    rtl::TStringList ini;
    ini.SetText("[Param]\r\nx=1\r\n\r\ny=2\r\n[Layout] ; Kommentar\r\nz=3\r\n\r\n[Leer]\r\n");
    rtl::TStringList target;
    // With true the name matches in any case and the empty line inside the section is left out;
    // the calls with false keep empty lines.
    EXPECT_TRUE(getSection(ini, target, "param", true));
    EXPECT_EQ(target.Text(), "x=1\r\ny=2\r\n");
    target.Clear();
    EXPECT_TRUE(getSection(ini, target, "Layout", false));
    EXPECT_EQ(target.Text(), "z=3\r\n\r\n");
    target.Clear();
    // A section without lines is still found, so the result is true with an empty target; only a
    // missing heading gives false.
    EXPECT_TRUE(getSection(ini, target, "Leer", false));
    EXPECT_EQ(target.Count(), 0);
    EXPECT_FALSE(getSection(ini, target, "Fehlt", false));

    rtl::TStringList names;
    getSections(ini, names);
    // The brackets are dropped but the text after them stays, so this entry is not the plain name
    // that getSection was given above.
    EXPECT_EQ(names.Text(), "Param\r\nLayout ; Kommentar\r\nLeer\r\n");
}

TEST(Codes, UrlAndHtml)
{
    // Letters are escaped by their single 1252 byte: ü is %FC, not the %C3%BC of its UTF-8 form.
    // The characters &, #, + and ? pass unchanged.
    EXPECT_EQ(urlEncode("Müller Straße"), "M%FCller%20Stra%DFe");
    EXPECT_EQ(urlEncode("ÄÖÜäöü&#+?"), "%C4%D6%DC%E4%F6%FC&#+?");

    struct Case {
        const char* text;
        int mode;
        const char* out;
    };
    // Mode 0 converts only the umlauts and ß, 1 adds angle brackets, quotes and spaces, and 2 adds
    // line breaks. The negative modes go back: -1 restores letters only, -2 also the less-than
    // sign. A plain ampersand stays as it is.
    const Case cases[] = {
        {"a<b & \"ü\"\r\nx", 2, "a&lt;b&nbsp;&&nbsp;&quot;&uuml;&quot;<br>x"},
        {"a<b & \"ü\"\r\nx", 1, "a&lt;b&nbsp;&&nbsp;&quot;&uuml;&quot;\r\nx"},
        {"a<b & \"ü\"\r\nx", 0, "a<b & \"&uuml;\"\r\nx"},
        {"ÄÖÜäöüß", 0, "&Auml;&Ouml;&Uuml;&auml;&ouml;&uuml;&szlig;"},
        {"&auml; &lt;", -2, "ä <"},
        {"&auml; &lt;", -1, "ä &lt;"},
        {"&AUML;", -2, "&AUML;"},  // case-sensitive
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlConv(c.text, c.mode), c.out) << c.text << " mode " << c.mode;
}

TEST(Codes, DosAndWindowsCodePages)
{
    struct Case {
        const char* win;
        const char* dos;
    };
    // Each row is checked in both directions, so it may hold only characters that survive the
    // round trip; the ones that turn into "?" are tested one way below.
    const Case cases[] = {
        {"\xC3\xA4", "\xE2\x80\x9E"},  // ä is 0x84 in 850, which 1252 reads as „
        {"\xC3\x9F", "\xC3\xA1"},  // ß is 0xE1 in 850, which 1252 reads as á
        {"abc 123", "abc 123"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(winToDos(c.win), c.dos) << c.win;
        EXPECT_EQ(dosToWin(c.dos), c.win) << c.dos;
    }
    EXPECT_EQ(winToDos("\xE2\x82\xAC"), "?");  // the euro sign has no place in 850
    EXPECT_EQ(dosToWin("\xC5\x81"), "?");  // Ł has none in 1252
}

TEST(Codes, Hex)
{
    const unsigned char bytes[] = {0x01, 0xFF};
    EXPECT_EQ(binToHexStr(bytes, 2), "01FF");
    // The explicit length 3 makes the zero byte part of the input; a view made from the bare
    // literal would end before it.
    EXPECT_EQ(binToHexStr(std::string_view("AB\0", 3)), "414200");
    EXPECT_EQ(binToHexStr(bytes, 0), "");

    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"0x4142", "AB"}, {"0X4142", "AB"}, {"4142", "AB"},
        {"414", "A"},  // an odd digit is left over
        {"41zz42", "A"},  // conversion stops at a pair that is not hex
        {"", ""},         {"0x", ""},       {"00ff", std::string("\0\xFF", 2)},
    };
    for (const Case& c : cases) {
        // The old text shows that out is replaced, even when nothing is converted, as for "" and
        // "0x".
        std::string out = "old contents";
        EXPECT_EQ(hexStrToBin(c.text, out), c.bytes.size()) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
        EXPECT_EQ(out.c_str()[out.size()], '\0') << "the bytes are followed by a zero byte";
    }
}

}  // namespace
}  // namespace toolkit
