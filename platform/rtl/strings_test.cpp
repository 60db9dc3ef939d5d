#include "platform/rtl/strings.h"

#include <gtest/gtest.h>
#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/tblcoll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace rtl {
namespace {

TEST(Strings, CaseMapping)
{
    const struct {
        const char* in;
        const char* ascii_upper;
        const char* ansi_upper;
        const char* ansi_lower;
    } cases[] = {
        {"abc XYZ 1", "ABC XYZ 1", "ABC XYZ 1", "abc xyz 1"},
        {"M\xC3\xBCller", "M\xC3\xBCLLER", "M\xC3\x9CLLER", "m\xC3\xBCller"},  // Müller
        {"Stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E",
         "STRA\xC3\x9F"
         "E",
         "stra\xC3\x9F"
         "e"},  // ß stays
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "\xC5\x81\xC3\xB3"
         "D\xC5\xBA",
         "\xC5\x81\xC3\x93"
         "D\xC5\xB9",
         "\xC5\x82\xC3\xB3"
         "d\xC5\xBA"},  // Łódź
        {"\xCE\xB1\xCE\xB2", "\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92", "\xCE\xB1\xCE\xB2"},  // αβ
        {"a\xFF"
         "b",
         "A\xFF"
         "B",
         "A\xFF"
         "B",
         "a\xFF"
         "b"},  // invalid byte kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpperCase(c.in), c.ascii_upper) << c.in;
        EXPECT_EQ(AnsiUpperCase(c.in), c.ansi_upper) << c.in;
        EXPECT_EQ(AnsiLowerCase(c.in), c.ansi_lower) << c.in;
    }
    EXPECT_EQ(LowerCase("\xC3\x84"
                        "BC"),
              "\xC3\x84"
              "bc");
}

TEST(Strings, AsciiComparison)
{
    EXPECT_EQ(CompareText("abc", "ABC"), 0);
    EXPECT_LT(CompareText("abc", "abd"), 0);
    EXPECT_GT(CompareText("abcd", "ABC"), 0);
    EXPECT_NE(CompareText("\xC3\xA4", "\xC3\x84"), 0);  // ä vs Ä: not ASCII
    EXPECT_TRUE(SameText("Name", "NAME"));
    EXPECT_FALSE(SameText("Name", "Names"));
    EXPECT_LT(CompareStr("A", "a"), 0);
}

TEST(Strings, CollationGermanByDefault)
{
    ASSERT_TRUE(SetCollationLocale(""));
    EXPECT_EQ(CollationLocale(), "de");
    EXPECT_EQ(AnsiCompareText("M\xC3\xBCller", "m\xC3\x9CLLER"), 0);
    EXPECT_TRUE(AnsiSameText("\xC3\x84rger", "\xC3\xA4RGER"));
    EXPECT_NE(AnsiCompareStr("M\xC3\xBCller", "m\xC3\xBCller"), 0);
    EXPECT_NE(AnsiCompareText("M\xC3\xBCller", "Muller"), 0);  // accents count
    // Composed and decomposed forms of one text are the same text.
    EXPECT_TRUE(AnsiSameStr("M\xC3\xBCller", "Mu\xCC\x88ller"));
    EXPECT_FALSE(AnsiSameStr("Müller", "müller"));

    // German dictionary order: umlauts sort with their base letter, not
    // after z as a byte order would put them.
    std::vector<std::string> words = {"Zander", "\xC3\x84pfel", "Apfel", "Bauer", "\xC3\xB6l", "Ofen"};
    std::sort(words.begin(), words.end(),
              [](const std::string& a, const std::string& b) { return AnsiCompareStr(a, b) < 0; });
    const std::vector<std::string> expected = {"Apfel", "\xC3\x84pfel", "Bauer", "Ofen", "\xC3\xB6l", "Zander"};
    EXPECT_EQ(words, expected);
    EXPECT_LT(AnsiCompareText("abc", "ABD"), 0);
    EXPECT_GT(AnsiCompareText("b", "A"), 0);
}

TEST(Strings, CollationLocaleCanBeChanged)
{
    // Swedish sorts ä after z; German with a.
    ASSERT_TRUE(SetCollationLocale("sv"));
    EXPECT_GT(AnsiCompareStr("\xC3\xA4", "z"), 0);
    ASSERT_TRUE(SetCollationLocale(""));
    EXPECT_LT(AnsiCompareStr("\xC3\xA4", "z"), 0);
}

// A locale's ICU collator at the strengths of AnsiCompareStr (tertiary),
// AnsiCompareText (secondary) and of the base letters (primary).
class IcuCollators {
public:
    explicit IcuCollators(const char* locale)
    {
        UErrorCode status = U_ZERO_ERROR;
        FTertiary.reset(icu::Collator::createInstance(icu::Locale(locale), status));
        if (U_FAILURE(status) || !FTertiary)
            return;
        FTertiary->setStrength(icu::Collator::TERTIARY);
        FSecondary.reset(FTertiary->clone());
        FPrimary.reset(FTertiary->clone());
        if (FSecondary && FPrimary) {
            FSecondary->setStrength(icu::Collator::SECONDARY);
            FPrimary->setStrength(icu::Collator::PRIMARY);
        }
    }
    bool Made() const { return FTertiary && FSecondary && FPrimary; }
    // Both comparisons of the runtime agree with the collator in sign, and
    // the base-letter comparison, where it decides (counted in tabled),
    // with it at primary strength.
    void ExpectSameOrder(const std::string& a, const std::string& b, int& tabled) const
    {
        ASSERT_EQ(AnsiCompareStr(a, b), Order(*FTertiary, a, b));
        ASSERT_EQ(AnsiCompareText(a, b), Order(*FSecondary, a, b));
        int order = 0, shorter = 0;
        if (ComparePrimaryWeights(a, b, order, shorter)) {
            ++tabled;
            ASSERT_EQ(order != 0 ? order : shorter, Order(*FPrimary, a, b));
        }
    }

private:
    static int Order(icu::Collator& c, const std::string& x, const std::string& y)
    {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = c.compareUTF8(icu::StringPiece(x.data(), int32_t(x.size())),
                                                 icu::StringPiece(y.data(), int32_t(y.size())), status);
        return r == UCOL_EQUAL ? 0 : r == UCOL_LESS ? -1 : 1;
    }

    std::unique_ptr<icu::Collator> FTertiary, FSecondary, FPrimary;
};

// Random texts of letters in both cases, digits, punctuation, umlauts,
// ß, Latin-1 signs, characters beyond Latin-1 (a combining mark, ł, a
// soft hyphen) and of contractions (ch, l·), many of them alike but for
// one character, in locales with and without contractions: both
// comparisons agree in sign with the locale's ICU collator at their
// strengths, and the base-letter comparison with it at primary strength.
TEST(Strings, CollationAgreesWithTheCollatorOnRandomTexts)
{
    const char* pieces[] = {"a",        "A",  "b",        "z",        "Z",        "0",        "9",
                            " ",        "-",  ".",        "'",        "\xC3\xA4", "\xC3\x84", "\xC3\xB6",
                            "\xC3\x9F", "ss", "\xC3\xA9", "\xC2\xB5", "\xC2\xA0", "\xC2\xAD", "\xCC\x88",
                            "\xC5\x82", "~",  "e",        "E",        "s",        "c",        "h",
                            "l",        "L",  "\xC2\xB7", "4",        "\xCC\x81", "\xCC\xA3"};
    for (const char* locale : {"de", "sv", "sk", "da"}) {
        ASSERT_TRUE(SetCollationLocale(locale));
        const IcuCollators icu(locale);
        ASSERT_TRUE(icu.Made());
        std::mt19937 rng(7);
        auto text = [&] {
            std::string t;
            const size_t n = rng() % 7;
            for (size_t i = 0; i < n; ++i)
                t += pieces[rng() % std::size(pieces)];
            return t;
        };
        int tabled = 0;
        for (int round = 0; round < 20000; ++round) {
            const std::string a = text();
            std::string b = round % 2 ? text() : a;
            if (round % 2 == 0 && !b.empty())
                b.insert(rng() % b.size(), pieces[rng() % std::size(pieces)]);
            SCOPED_TRACE(std::string(locale) + ": '" + a + "' / '" + b + "'");
            ASSERT_NO_FATAL_FAILURE(icu.ExpectSameOrder(a, b, tabled));
        }
        if (std::string(locale) == "de") {
            EXPECT_GT(tabled, 5000);  // most German texts go by the table
        }
    }
    ASSERT_TRUE(SetCollationLocale(""));
}

// What a cut text tells of the whole: the prefix whose base letters no
// continuation changes.  Exact answers for letters that begin a
// contraction of another weight, marks and numbers; then, over random
// texts and continuations, the collator's own primary weights of that
// prefix begin those of the text with any continuation.
TEST(Strings, ACutTextKeepsThePrefixNoContinuationChanges)
{
    const struct {
        const char* locale;
        const char* text;
        size_t stable;
    } cases[] = {
        {"de", "", 0},
        {"de", "Muster", 6},
        {"de", "M\xC3\xBCller", 7},
        {"de", "kkl", 3},  // "l" with a middle dot keeps the weight of "l"
        {"de", "ka\xCC\x81", 4},  // a combining acute: no letter of its own
        {"de", "kk\xD0\xB8", 2},  // "и" and a combining breve are "й"
        {"de", "kkx\xCD\xA3", 2},  // a combining letter a: a mark may go before it
        {"de", "ab\xC3", 3},  // an invalid byte is a character of no contraction
        {"sk", "kkc", 2},
        {"sk", "kkch", 4},
        {"da", "kkba", 3},
        {"da", "kkaa", 2},
        {"sv", "ka\xCC\x8A", 1},  // a combining ring after "a" makes "å"
        {"sv", "ka\xCC\xA3", 1},  // ... also past a dot below
        {"sv", "k\xC3\xA5", 3},
        {"sv", "kb", 2},
        {"hu", "kkdz", 2},  // "dzs" and "zs"
        {"es@collation=traditional", "kkl", 2},
        {"es@collation=traditional", "kkn", 2},  // "n" and a combining tilde
        {"de@colNumeric=yes", "Posten 12", 7},
        {"de@colNumeric=yes", "Posten", 6},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SetCollationLocale(c.locale)) << c.locale;
        EXPECT_EQ(CollationStablePrefix(c.text), c.stable) << c.locale << " '" << c.text << "'";
    }

    const char* pieces[] = {"a",        "b",        "c",        "h",        "z",        "s",
                            "d",        "l",        "n",        "1",        "9",        " ",
                            "\xCC\x8A", "\xCC\x88", "\xCC\xA3", "\xCC\x83", "\xCC\x81", "\xCD\xA3",
                            "\xC3\xA5", "\xC3\xA4", "\xD0\xB8", "\xCC\x86", "\xC2\xB7", "\xC3"};
    for (const char* locale : {"de", "sv", "da", "sk", "hu", "es@collation=traditional", "de@colNumeric=yes"}) {
        SCOPED_TRACE(locale);
        ASSERT_TRUE(SetCollationLocale(locale));
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(icu::Locale(locale), status));
        auto* rules = dynamic_cast<icu::RuleBasedCollator*>(coll.get());
        ASSERT_NE(rules, nullptr);
        std::unique_ptr<icu::CollationElementIterator> elements(
            rules->createCollationElementIterator(icu::UnicodeString()));
        auto primaries = [&](const std::string& text) {
            std::vector<int32_t> w;
            UErrorCode st = U_ZERO_ERROR;
            elements->setText(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))), st);
            for (int32_t e = elements->next(st); U_SUCCESS(st) && e != icu::CollationElementIterator::NULLORDER;
                 e = elements->next(st))
                if (icu::CollationElementIterator::primaryOrder(e) != 0)
                    w.push_back(icu::CollationElementIterator::primaryOrder(e));
            return w;
        };
        std::mt19937 rng(12);
        auto text = [&](size_t most) {
            std::string t;
            for (size_t n = rng() % (most + 1); n > 0; --n)
                t += pieces[rng() % std::size(pieces)];
            return t;
        };
        size_t kept = 0, all = 0;
        for (int round = 0; round < 4000; ++round) {
            const std::string cut = text(6), whole = cut + text(3);
            const size_t stable = CollationStablePrefix(cut);
            ASSERT_LE(stable, cut.size());
            const std::vector<int32_t> known = primaries(cut.substr(0, stable)), full = primaries(whole);
            ASSERT_TRUE(known.size() <= full.size() && std::equal(known.begin(), known.end(), full.begin()))
                << "'" << cut << "' keeps " << stable << " bytes, continued '" << whole << "'";
            kept += stable;
            all += cut.size();
        }
        EXPECT_GT(kept, all / 2);  // most of the text is kept
    }
    ASSERT_TRUE(SetCollationLocale(""));
}

// The German collation against ICU over generated texts of every
// character the weight table holds (printable ASCII, U+00A0..U+00FF) and
// of characters beside it (controls, combining marks, invalid bytes,
// characters beyond Latin-1, a contraction): unrelated texts, texts that
// differ in one inserted, appended or replaced character, and texts of
// the same base letters in other cases, accents and spellings (ß, ss, ẞ;
// æ, ae) that may differ further on.  OSTRAFIN_COLLATION_SEEDS runs more seeds.
TEST(Strings, GermanCollationAgreesWithTheCollatorOverTheLatinRange)
{
    ASSERT_TRUE(SetCollationLocale(""));
    const IcuCollators icu("de");
    ASSERT_TRUE(icu.Made());
    std::vector<std::string> latin;
    for (char32_t cp = 0x20; cp <= 0xFF; ++cp)
        if (cp < 0x7F || cp >= 0xA0) {
            latin.emplace_back();
            AppendUtf8(latin.back(), cp);
        }
    const std::vector<std::string> beside = {"\t",
                                             "\x01",
                                             "\x7F",
                                             "\xC3",
                                             "\xFF",
                                             "\xC2",
                                             "\xCC\x88",
                                             "\xCC\x81",
                                             "\xCC\xA3",
                                             "\xCE\x87",
                                             "\xC5\x82",
                                             "\xC5\x93",
                                             "\xE2\x82\xAC",
                                             "\xE1\xBA\x9E",
                                             "\xCE\xB1",
                                             "\xE4\xB8\xAD",
                                             "\xF0\x9F\x98\x80",
                                             "\xEF\xBC\xA1",
                                             "ss",
                                             "SS",
                                             "ae",
                                             "0",
                                             "9",
                                             "a",
                                             "A",
                                             "s",
                                             "\xC3\x9F",
                                             "\xC3\xA4",
                                             "\xC3\x84",
                                             " ",
                                             "-"};
    // Groups of spellings of the same base letters (l· is one letter).
    const std::vector<std::vector<std::string>> alike = {{"a", "A", "\xC3\xA4", "\xC3\x84", "\xC3\xA0", "\xC3\xA5"},
                                                         {"o", "O", "\xC3\xB6", "\xC3\x96", "\xC3\xB8", "\xC3\xB4"},
                                                         {"ss", "SS", "\xC3\x9F", "sS", "Ss", "\xE1\xBA\x9E"},
                                                         {"ae", "AE", "\xC3\xA6", "\xC3\x86", "Ae", "aE"},
                                                         {"e", "E", "\xC3\xA9", "\xC3\xA8", "\xC3\xAB", "\xC3\x8B"},
                                                         {"u", "U", "\xC3\xBC", "\xC3\x9C", "\xC3\xBA", "\xC3\xBB"},
                                                         {"l", "L", "l\xC2\xB7", "L\xC2\xB7"}};
    int seeds = 3;
    if (const char* v = std::getenv("OSTRAFIN_COLLATION_SEEDS"))
        seeds = std::max(1, std::atoi(v));
    int tabled = 0, rounds = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::mt19937 rng {unsigned(seed)};
        auto piece = [&]() -> const std::string& {
            return rng() % 3 == 0 ? beside[rng() % beside.size()] : latin[rng() % latin.size()];
        };
        auto text = [&] {
            std::string t;
            for (size_t n = rng() % (rng() % 4 == 0 ? 30 : 9); n > 0; --n)
                t += piece();
            return t;
        };
        for (int round = 0; round < 20000; ++round, ++rounds) {
            std::string a = text(), b;
            switch (round % 5) {
            case 0:
                b = text();
                break;
            case 1:
                b = a;
                b.insert(rng() % (b.size() + 1), piece());  // may split a character
                break;
            case 2:
                b = a + piece();
                break;
            case 3:
                b = a.substr(0, a.empty() ? 0 : rng() % a.size()) + piece() + text();
                break;
            default:
                a.clear();
                for (size_t n = 1 + rng() % 6; n > 0; --n) {
                    if (rng() % 3 == 0) {
                        const std::string& same = piece();
                        a += same;
                        b += same;
                    } else {
                        const auto& group = alike[rng() % alike.size()];
                        a += group[rng() % group.size()];
                        b += group[rng() % group.size()];
                    }
                }
                if (rng() % 2)
                    b += piece();
                break;
            }
            if (rng() % 2)
                std::swap(a, b);
            SCOPED_TRACE("seed " + std::to_string(seed) + ": '" + a + "' / '" + b + "'");
            ASSERT_NO_FATAL_FAILURE(icu.ExpectSameOrder(a, b, tabled));
        }
    }
    EXPECT_GT(tabled, rounds / 4);  // the table decides a good part of them
}

TEST(Strings, CollationCanChangeWhileOtherThreadsCompare)
{
    std::atomic<bool> stop {false};
    std::atomic<int> wrong {0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                if (AnsiCompareText("M\xC3\xBCller", "M\xC3\x9CLLER") != 0)
                    ++wrong;
                if (AnsiCompareStr("a", "b") >= 0)
                    ++wrong;
            }
        });
    }
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(SetCollationLocale(i % 2 ? "sv" : "de"));
    stop = true;
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_TRUE(SetCollationLocale(""));
}

TEST(Strings, PosAndFind)
{
    EXPECT_EQ(Pos("b", "abc"), 2u);
    EXPECT_EQ(Pos("x", "abc"), 0u);
    EXPECT_EQ(Pos("", "abc"), 0u);
    EXPECT_EQ(Pos("abc", ""), 0u);
    EXPECT_EQ(Pos("\xC3\xBC", "M\xC3\xBCller"), 2u);  // byte positions
    EXPECT_EQ(Pos("l", "M\xC3\xBCller"), 4u);
    EXPECT_EQ(PosEx("a", "abca", 2), 4u);
    EXPECT_EQ(PosEx("a", "abca", 5), 0u);
    EXPECT_EQ(PosEx("a", "abca", 0), 0u);

    size_t len = 0;
    EXPECT_EQ(FindNoCase("Herr M\xC3\x9CLLER", "m\xC3\xBCller", 0, &len), 5u);
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(FindNoCase("abcABC", "abc", 1), 3u);
    EXPECT_EQ(FindNoCase("abc", ""), std::string_view::npos);
    EXPECT_EQ(FindNoCase("ab", "abc"), std::string_view::npos);
}

TEST(Strings, StringReplace)
{
    const struct {
        const char* s;
        const char* from;
        const char* to;
        TReplaceFlags flags;
        const char* expected;
    } cases[] = {
        {"aXbXc", "X", "-", rfReplaceAll, "a-b-c"},
        {"aXbXc", "X", "-", 0, "a-bXc"},
        {"aXbxc", "x", "", rfReplaceAll | rfIgnoreCase, "abc"},
        {"abc", "", "z", rfReplaceAll, "abc"},  // empty pattern: nothing to do, no endless loop
        {"aaa", "a", "aa", rfReplaceAll, "aaaaaa"},
        {"Stra\xC3\x9F"
         "e STRASSE",
         "\xC3\x9F", "ss", rfReplaceAll | rfIgnoreCase, "Strasse STRASSE"},
        {"\xC3\x84pfel und \xC3\xA4pfel", "\xC3\xA4pfel", "Birnen", rfReplaceAll | rfIgnoreCase, "Birnen und Birnen"},
        {"", "a", "b", rfReplaceAll, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.expected) << c.s;
}

TEST(Strings, CopyDeleteInsertWithOneBasedPositions)
{
    EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
    EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
    EXPECT_EQ(Copy("abcdef", 5, 100), "ef");
    EXPECT_EQ(Copy("abcdef", 7, 1), "");
    EXPECT_EQ(Copy("abcdef", 2, -1), "");

    std::string s = "abcdef";
    Delete(s, 2, 2);
    EXPECT_EQ(s, "adef");
    Delete(s, 0, 2);
    EXPECT_EQ(s, "adef");
    Delete(s, 3, 100);
    EXPECT_EQ(s, "ad");
    Insert("XY", s, 2);
    EXPECT_EQ(s, "aXYd");
    Insert("!", s, 100);
    EXPECT_EQ(s, "aXYd!");
    Insert("^", s, -3);
    EXPECT_EQ(s, "^aXYd!");
}

TEST(Strings, TrimQuoteHex)
{
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(QuotedStr("O'Neil"), "'O''Neil'");
    EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");
    EXPECT_EQ(AnsiDequotedStr("'O''Neil'", '\''), "O'Neil");
    EXPECT_EQ(AnsiDequotedStr("'abc' rest", '\''), "abc");
    EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
    EXPECT_EQ(AnsiDequotedStr("'open", '\''), "open");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(static_cast<int64_t>(-2), 0), "FFFFFFFFFFFFFFFE");
    EXPECT_EQ(StringOfChar('-', 3), "---");
    EXPECT_EQ(StringOfChar('-', -3), "");
}

TEST(Strings, Utf8CutsAndPadsOnCharacterBoundaries)
{
    const std::string s = "a\xC3\xA4\xE2\x82\xAC"
                          "b";  // a ä € b: bytes 1 2 3 1
    const struct {
        size_t max;
        const char* expected;
    } cases[] = {
        {0, ""},
        {1, "a"},
        {2, "a"},
        {3, "a\xC3\xA4"},
        {4, "a\xC3\xA4"},
        {5, "a\xC3\xA4"},
        {6, "a\xC3\xA4\xE2\x82\xAC"},
        {7, "a\xC3\xA4\xE2\x82\xAC"
            "b"},
        {100, "a\xC3\xA4\xE2\x82\xAC"
              "b"},
    };
    for (const auto& c : cases) {
        std::string cut = Utf8Truncate(s, c.max);
        EXPECT_EQ(cut, c.expected) << c.max;
        EXPECT_TRUE(IsValidUtf8(cut));
    }
    EXPECT_EQ(Utf8PadRight("\xC3\xA4", 4), "\xC3\xA4  ");
    EXPECT_EQ(Utf8PadRight("abcdef", 4), "abcdef");
    EXPECT_EQ(Utf8Length(s), 4u);
    EXPECT_EQ(Utf8Left(s, 2), "a\xC3\xA4");
    EXPECT_EQ(Utf8Left(s, 0), "");
    EXPECT_EQ(Utf8Left(s, 10), s);
}

TEST(Strings, Utf8ValidityAndUtf16)
{
    const struct {
        const char* s;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"\xC3\xA4", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},  // truncated
        {"\xC0\x80", false},  // overlong
        {"\xED\xA0\x80", false},  // surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\x80", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.s), c.valid) << c.s;

    const std::string text = "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80";
    std::u16string wide = Utf8ToUtf16(text);
    EXPECT_EQ(wide, u"M\u00FCller \u20AC \U0001F600");
    EXPECT_EQ(Utf16ToUtf8(wide), text);
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace rtl
