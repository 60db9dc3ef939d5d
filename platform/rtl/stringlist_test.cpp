/*
 * Exercises TStringList through its public interface, from line splitting and name lookup to
 * sorting, quoting, change events, index errors and files. Contents are compared whole: a list is
 * filled by Fill or a text setter and read back through LinesOf, while ErrorOf turns a raised list
 * error into its message. Table-driven tests take a fresh list for each row and name the row with
 * SCOPED_TRACE. The others drive one list through a sequence where later expectations rest on what
 * earlier calls left behind, so statements there can't be reordered freely.
 */
#include "platform/rtl/stringlist.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using namespace rtl;
using Lines = std::vector<std::string>;

// Reads through Count and operator[] rather than Text, so that {} and {""} stay distinct and a
// mistake in joining can't hide one in splitting.
Lines LinesOf(const TStrings& list)
{
    Lines lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

// Lines go in one by one through Add, so a sorted list places them by its own rules, and a change
// handler already installed would fire for them.
void Fill(TStrings& list, const Lines& lines)
{
    list.Clear();
    for (const auto& s : lines)
        list.Add(s);
}

// Only EStringListError is turned into text; another exception type leaves the helper and fails
// the test. The fixed text for a call that raises nothing matches no expected message, so a
// missing error shows up as a mismatch.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EStringListError& e) {
        return e.Message();
    }
    return "(no error)";
}

TEST(StringList, TextSplitsAtEveryLineBreakAndJoinsWithCrLf)
{
    // Texts holding a NUL are built with an explicit length, since a plain literal would end at
    // the NUL: x, NUL, y, LF, z is 5 bytes, and 8 once both lines end in CR LF.
    struct {
        std::string text;
        Lines lines;
        std::string joined;
    } cases[] = {
        {"", {}, ""},
        {"a", {"a"}, "a\r\n"},
        {"a\r\n", {"a"}, "a\r\n"},
        {"a\r\nb", {"a", "b"}, "a\r\nb\r\n"},
        {"a\nb\rc\r\nd", {"a", "b", "c", "d"}, "a\r\nb\r\nc\r\nd\r\n"},
        {"\r\n", {""}, "\r\n"},
        {"a\r\n\r\nb\r\n\r\n", {"a", "", "b", ""}, "a\r\n\r\nb\r\n\r\n"},
        {"a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},  // LF CR is two breaks
        {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}, std::string("x\0y\r\nz\r\n", 8)},
        {"Müller\r\nStraße", {"Müller", "Straße"}, "Müller\r\nStraße\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TStringList list;
        // A line already there shows that SetText replaces the contents, which matters most for
        // the empty text: it must leave no lines.
        list.Add("old");
        list.SetText(c.text);
        EXPECT_EQ(LinesOf(list), c.lines);
        // The last line gets its CR LF too, so "a" and "a\r\n" both come back as "a\r\n".
        EXPECT_EQ(list.Text(), c.joined);
    }
}

TEST(StringList, NamesAndValuesIgnoreCaseAndEmptyValueDeletes)
{
    TStringList list;
    list.SetText("Server=alpha\r\nPORT=1\r\nport=2\r\nplain line\r\nPath=a=b\r\n=nameless");
    EXPECT_EQ(list.Values("server"), "alpha");
    EXPECT_EQ(list.Values("Port"), "1");  // first match wins
    EXPECT_EQ(list.IndexOfName("PORT"), 1);
    EXPECT_EQ(list.Values("Path"), "a=b");  // split at the first "="
    EXPECT_EQ(list.Values("plain line"), "");
    EXPECT_EQ(list.Values(""), "nameless");
    EXPECT_EQ(list.Values("missing"), "");
    EXPECT_EQ(list.Names(0), "Server");
    EXPECT_EQ(list.Names(3), "");
    EXPECT_EQ(list.ValueFromIndex(3), "");
    EXPECT_EQ(list.ValueFromIndex(4), "a=b");

    list.SetValue("port", "3");  // replaces the first, keeps the spelling given
    EXPECT_EQ(list[1], "port=3");
    list.SetValue("New", "x");  // appended
    EXPECT_EQ(list[list.Count() - 1], "New=x");
    list.SetValue("SERVER", "");  // deleted
    EXPECT_EQ(list.IndexOfName("Server"), -1);
    int before = list.Count();
    list.SetValue("never there", "");  // nothing to delete
    EXPECT_EQ(list.Count(), before);
    // With the Server line gone, index 0 is the "port=3" line.
    list.SetValueFromIndex(0, "9");
    EXPECT_EQ(list[0], "port=9");
    // An empty value deletes the line here as well, so the second port line moves up to index 0.
    list.SetValueFromIndex(0, "");
    EXPECT_EQ(list[0], "port=2");

    list.NameValueSeparator = ':';
    list.SetText("Key: v");
    EXPECT_EQ(list.Values("KEY"), " v");  // values are not trimmed
}

TEST(StringList, IndexOfIgnoresCaseUnlessCaseSensitive)
{
    TStringList list;
    // Case folding has to reach beyond ASCII for "müller" to find the entry at 3. Two spellings of
    // alpha show the first match winning at 0, and the exact one at 2 once case counts.
    Fill(list, {"Alpha", "beta", "ALPHA", "MÜLLER"});
    EXPECT_EQ(list.IndexOf("müller"), 3);
    EXPECT_EQ(list.IndexOf("muller"), -1);  // accents count
    EXPECT_EQ(list.IndexOf("alpha"), 0);
    EXPECT_EQ(list.IndexOf("BETA"), 1);
    EXPECT_EQ(list.IndexOf("gamma"), -1);
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("ALPHA"), 2);
    EXPECT_EQ(list.IndexOf("alpha"), -1);
}

TEST(StringList, SortedListsHonourDuplicates)
{
    // "b" equals the "B" already present, as case is ignored: dupIgnore drops it silently,
    // dupAccept places it ahead of "B", and dupError raises and leaves the list as it was.
    struct {
        TDuplicates mode;
        Lines lines;
        std::string error;
    } cases[] = {
        {dupIgnore, {"a", "B", "c"}, ""},
        {dupAccept, {"a", "b", "B", "c"}, ""},
        {dupError, {"a", "B", "c"}, "String list does not allow duplicates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TStringList list;
        list.Duplicates = c.mode;
        list.SetSorted(true);
        list.Add("c");
        list.Add("B");
        list.Add("a");
        std::string error;
        try {
            list.Add("b");
        } catch (const EStringListError& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(LinesOf(list), c.lines);
        // Find reports the first equal entry on a hit and the insertion place on a miss. "bb"
        // belongs just before "c": 3 in {a, b, B, c}, 2 in {a, B, c}.
        int index = -1;
        EXPECT_TRUE(list.Find("B", index));
        EXPECT_EQ(index, 1);
        EXPECT_FALSE(list.Find("bb", index));
        EXPECT_EQ(index, c.mode == dupAccept ? 3 : 2);
        EXPECT_EQ(list.IndexOf("C"), static_cast<int>(c.lines.size()) - 1);
        // Index 0 is valid, so the refusal comes from the sorted state: a caller choosing the
        // position could break the order that Find depends on.
        EXPECT_EQ(ErrorOf([&] { list.Insert(0, "z"); }), "Operation not allowed on sorted list");
        EXPECT_EQ(ErrorOf([&] { list.Put(0, "z"); }), "Operation not allowed on sorted list");
    }

    TStringList list;  // unsorted lists accept duplicates whatever the mode
    list.Duplicates = dupError;
    Fill(list, {"x", "x"});
    EXPECT_EQ(list.Count(), 2);
}

TEST(StringList, SortIsStableKeepsObjectsAndCustomSortUsesIndices)
{
    TStringList list;
    // Only the addresses matter, as tags showing which object travels with which string; the
    // values are never read.
    int objects[4];
    list.AddObject("b", &objects[0]);
    list.AddObject("A", &objects[1]);
    list.AddObject("a", &objects[2]);
    list.AddObject("C", &objects[3]);
    list.Sort();
    // "A" and "a" compare equal, so they keep the order they were added in, and their objects move
    // with them.
    EXPECT_EQ(LinesOf(list), (Lines {"A", "a", "b", "C"}));
    EXPECT_EQ(list.Objects(0), &objects[1]);
    EXPECT_EQ(list.Objects(1), &objects[2]);
    EXPECT_EQ(list.IndexOfObject(&objects[3]), 3);

    // The callback receives positions in the list, not strings. Comparing j with i reverses the
    // order, and by bytes lower case lies above upper case, hence b, a, C, A.
    list.CustomSort([](TStringList& l, int i, int j) { return l[j].compare(l[i]); });  // descending, bytes
    EXPECT_EQ(LinesOf(list), (Lines {"b", "a", "C", "A"}));

    // The custom sort left "a" ahead of "A"; the two are equal while case is ignored, so a stable
    // sort keeps them that way.
    list.SetSorted(true);  // sorting on switching it on
    EXPECT_EQ(LinesOf(list), (Lines {"a", "A", "b", "C"}));
    list.SetCaseSensitive(true);  // re-sorted by the new rule: lower case first
    EXPECT_EQ(LinesOf(list), (Lines {"a", "A", "b", "C"}));
    list.SetCaseSensitive(false);
    list.Clear();
    // The list is still sorted, so each Add finds its own place. An accent decides only between
    // otherwise equal words: "apfel" precedes "Äpfel", but "Ober" precedes "Öl" because b comes
    // before l.
    for (const char* s : {"Birne", "Äpfel", "apfel", "Zitrone", "Öl", "Ober"})
        list.Add(s);
    EXPECT_EQ(LinesOf(list), (Lines {"apfel", "Äpfel", "Birne", "Ober", "Öl", "Zitrone"}));
}

TEST(StringList, CommaTextQuotesWhatNeedsItAndReadsItBack)
{
    // A single empty line is written as a pair of quotes, since a bare empty text means no lines
    // at all. Two empty lines need none: the comma between them already tells.
    struct {
        Lines lines;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b"}, "a,b"},
        {{"a", "b c", "d\"e", "", "f,g"}, "a,\"b c\",\"d\"\"e\",,\"f,g\""},
        {{"Müller", "x\ty"}, "Müller,\"x\ty\""},
        {{"", ""}, ","},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TStringList list;
        Fill(list, c.lines);
        EXPECT_EQ(list.CommaText(), c.text);
        TStringList back;
        back.SetCommaText(c.text);
        EXPECT_EQ(LinesOf(back), c.text == "" ? Lines {} : c.lines);
    }

    // Forms that are accepted on reading though CommaText would not write them all: a closing
    // quote ends the item even with no separator after it, a trailing comma adds an empty item,
    // and an unclosed quote runs to the end of the text.
    struct {
        std::string text;
        Lines lines;
    } reads[] = {
        {"a b", {"a", "b"}},  // blanks separate unless StrictDelimiter
        {"  a , b  ", {"a", "b"}},
        {"a,", {"a", ""}},
        {"a,,b", {"a", "", "b"}},
        {"\"a\"b", {"a", "b"}},
        {"\"unterminated, x", {"unterminated, x"}},
        {"\"\"", {""}},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.text);
        TStringList list;
        list.SetCommaText(r.text);
        EXPECT_EQ(LinesOf(list), r.lines);
    }
}

TEST(StringList, DelimitedTextUsesItsOwnSettings)
{
    TStringList list;
    list.Delimiter = ';';
    list.QuoteChar = '\'';
    list.StrictDelimiter = true;
    // Under StrictDelimiter only the semicolon divides, so "a b" stays one item; the doubled quote
    // stands for one, and the final semicolon yields an empty last item.
    list.SetDelimitedText("a b;'x;y';'it''s';");
    EXPECT_EQ(LinesOf(list), (Lines {"a b", "x;y", "it's", ""}));
    EXPECT_EQ(list.DelimitedText(), "a b;'x;y';'it''s';");
    // CommaText ignores the list's own settings and leaves them as they were.
    EXPECT_EQ(list.CommaText(), "\"a b\",x;y,it's,");
    EXPECT_EQ(list.Delimiter, ';');
    EXPECT_EQ(list.QuoteChar, '\'');
    EXPECT_TRUE(list.StrictDelimiter);
}

TEST(StringList, ChangeEventsAreHeldBackDuringUpdates)
{
    TStringList list;
    int changing = 0, changed = 0;
    list.OnChanging = [&](TStrings&) { ++changing; };
    list.OnChange = [&](TStrings& sender) {
        // Compared by address: the handler must be given the list itself.
        EXPECT_EQ(&sender, &list);
        ++changed;
    };
    list.Add("a");
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);

    // Both changes lie within the outer update. The inner EndUpdate must signal nothing, and the
    // outer one reports them together, so each counter rises by just one.
    list.BeginUpdate();
    list.Add("b");
    list.BeginUpdate();
    list.Delete(0);
    list.EndUpdate();
    EXPECT_EQ(changed, 1);
    list.EndUpdate();
    EXPECT_EQ(changing, 2);
    EXPECT_EQ(changed, 2);

    list.SetText("x\r\ny\r\nz");
    EXPECT_EQ(changed, 3);
    list.SetCommaText("1,2,3");
    EXPECT_EQ(changed, 4);
    list.SetValue("missing", "");  // nothing happens, nothing is signalled
    EXPECT_EQ(changed, 4);
    list.Clear();
    // The second Clear finds an empty list and signals nothing, so the two calls add one event.
    list.Clear();
    EXPECT_EQ(changed, 5);
    list.EndUpdate();  // unmatched: ignored
    EXPECT_EQ(list.UpdateCount(), 0);
}

// A change handler that refuses reaches the caller of a bulk change as an
// error (ending the update from a destructor would end the program), and
// the list leaves its update state.
TEST(StringList, AChangeHandlerThatRaisesAtTheEndOfABulkChangeReachesTheCaller)
{
    TStringList other;
    Fill(other, {"p", "q"});
    // The operations run later, inside the loop, and some refer to "other" by reference, so it has
    // to outlive this table.
    const std::vector<std::pair<const char*, std::function<void(TStringList&)>>> changes = {
        {"Put", [](TStringList& l) { l.Put(0, "x"); }},
        {"AddStrings", [&](TStringList& l) { l.AddStrings(other); }},
        {"Assign", [&](TStringList& l) { l.Assign(other); }},
        {"Exchange", [](TStringList& l) { l.Exchange(0, 1); }},
        {"Move", [](TStringList& l) { l.Move(0, 1); }},
        {"SetText", [](TStringList& l) { l.SetText("x\r\ny"); }},
        {"SetCommaText", [](TStringList& l) { l.SetCommaText("x,y"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        TStringList list;
        Fill(list, {"a", "b"});
        // Installed after Fill, whose Adds would otherwise raise outside ErrorOf.
        list.OnChange = [](TStrings&) { throw EStringListError("refused"); };
        EXPECT_EQ(ErrorOf([&] { change(list); }), "refused");
        // A count left above zero would hold back every later change event of the list.
        EXPECT_EQ(list.UpdateCount(), 0);
    }
}

TEST(StringList, BadIndicesRaiseAndLoseNothing)
{
    TStringList list;
    Fill(list, {"a", "b"});
    EXPECT_EQ(ErrorOf([&] { list.Get(2); }), "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] { list.Get(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(ErrorOf([&] { list.Delete(5); }), "List index out of bounds (5)");
    EXPECT_EQ(ErrorOf([&] { list.Insert(3, "x"); }), "List index out of bounds (3)");
    EXPECT_EQ(ErrorOf([&] { list.PutObject(2, nullptr); }), "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] { list.Exchange(0, 2); }), "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] { list.Move(0, 7); }), "List index out of bounds (7)");
    EXPECT_EQ(LinesOf(list), (Lines {"a", "b"}));

    list.Insert(2, "c");  // at the end is allowed
    // From a, b, c the move gives c, a, b, and the exchange then c, b, a.
    list.Move(2, 0);
    list.Exchange(1, 2);
    EXPECT_EQ(LinesOf(list), (Lines {"c", "b", "a"}));

    TStringList copy;
    copy.Delimiter = ';';
    copy.Assign(list);
    EXPECT_EQ(LinesOf(copy), LinesOf(list));
    // Assign takes over the source's delimiter along with its lines, so the semicolon set above is
    // gone.
    EXPECT_EQ(copy.Delimiter, ',');
}

TEST(StringList, LoadDetectsEncodingsAndSaveWritesUtf8)
{
    // UTF-16 rows need explicit lengths because their bytes contain NULs. The pair D83D DE00 must
    // join into one character, while a lone surrogate becomes U+FFFD. One malformed byte sends the
    // whole text to 1252, so even the valid C3 BC before it reads as two characters.
    struct {
        const char* name;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"utf-8", "Müller\r\nStraße", {"Müller", "Straße"}},
        {"utf-8 bom", "\xEF\xBB\xBFMüller\nx", {"Müller", "x"}},
        {"utf-16le bom",
         std::string("\xFF\xFE"
                     "M\0\xFC\0\r\0\n\0\xAC\x20",
                     12),
         {"Mü", "€"}},
        {"utf-16be bom", std::string("\xFE\xFF\0A\xD8\x3D\xDE\x00\0\n\0B", 12), {"A😀", "B"}},
        {"utf-16 lone surrogate", std::string("\xFF\xFE\x00\xD8x\0", 6), {"\xEF\xBF\xBDx"}},
        {"1252",
         "M\xFCller \x80 \x84"
         "a\x93\r\n\x9F",
         {"Müller € „a“", "Ÿ"}},
        {"broken utf-8 read as 1252", "\xC3\xBC \xC3", {"Ã¼ Ã"}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TStringStream in(c.bytes);
        TStringList list;
        list.LoadFromStream(in);
        EXPECT_EQ(LinesOf(list), c.lines);
    }

    // Loading starts at the stream's position.
    TStringStream in("skip\r\nkeep");
    // "skip" and its CR LF take 6 bytes, so reading begins at "keep".
    in.SetPosition(6);
    TStringList list;
    list.LoadFromStream(in);
    EXPECT_EQ(LinesOf(list), Lines {"keep"});

    // The process id keeps test runs going on at the same time from sharing a file.
    std::string file = ::testing::TempDir() + "stringlist_" + std::to_string(::getpid()) + ".txt";
    Fill(list, {"Größe", "", "€"});
    list.SaveToFile(file);
    {
        // Binary mode compares the bytes as stored, showing CR LF line ends and no byte order
        // mark. The block closes the file before it is loaded and removed.
        std::ifstream f(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), {});
        EXPECT_EQ(bytes, "Größe\r\n\r\n€\r\n");
    }
    TStringList back;
    back.LoadFromFile(file);
    EXPECT_EQ(LinesOf(back), LinesOf(list));
    // Removed before the last load, which needs the file to be missing.
    std::filesystem::remove(file);
    EXPECT_THROW(back.LoadFromFile(file), EFOpenError);
    EXPECT_EQ(LinesOf(back), LinesOf(list));  // a failed load keeps the lines
}

}  // namespace
