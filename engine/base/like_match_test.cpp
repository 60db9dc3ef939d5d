#include "engine/base/like_match.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using engine::MatchLikePattern;
using engine::MatchLikePatternWide;

struct LikeCase {
    const char* value;
    const char* pattern;
    bool caseInsensitive;
    bool matches;
};

// value, pattern, case-insensitive, matches; no escape character.
const LikeCase LikeCases[] = {
    {"abc", "%", false, true},
    {"abc", "a%", false, true},
    {"abc", "%c", false, true},
    {"abc", "a_c", false, true},
    {"abc", "%b%", false, true},
    {"abc", "abc", false, true},
    {"abc", "ab", false, false},
    {"abc", "abcd", false, false},
    {"abc", "a_", false, false},
    {"abc", "", false, false},
    {"", "%", false, true},
    {"", "", false, true},
    {"", "%%", false, true},
    {"", "_", false, false},
    {"ab", "ab%%", false, true},  // a run of "%" is one "%"
    {"ab", "a%%%b%%", false, true},
    {"ab", "%_%_%_%", false, false},
    {"abcab", "%ab", false, true},  // the last "%" takes more after a false start
    {"aab", "a%ab", false, true},
    {"abab", "a%b_a", false, false},
    {"abc", "ab%%", false, true},
    {"abc", "%%%", false, true},
    {"abc", "___", false, true},
    {"abc", "____", false, false},
    {"ABC", "a%c", true, true},
    {"ABC", "a%c", false, false},
    {"M\xC3\x9CLLER", "m\xC3\xBC%", true, true},  // letter case beyond ASCII
    {"M\xC3\x9CLLER", "mu%", true, false},  // an umlaut is no plain letter
    {"M\xC3\xBCller", "M_ller", false, true},  // "_" is one character, not one byte
    {"M\xC3\xBCller", "M__ller", false, false},
    {"Stra\xC3\x9F"
     "e",
     "%\xC3\x9F%", false, true},
    {"Strasse", "%\xC3\x9F%", true, false},
    {"a\x01"
     "b",
     "a\x02"
     "b",
     false, false},  // characters the collation ignores still count
    {"Rechnung 2011-06", "%2011%", false, true},
    {"Rechnung 2011-06", "%2012%", false, false},
};

TEST(LikeMatch, PatternTable)
{
    for (const LikeCase& c : LikeCases) {
        SCOPED_TRACE(std::string(c.value) + " LIKE " + c.pattern + (c.caseInsensitive ? " (no case)" : ""));
        EXPECT_EQ(MatchLikePattern(c.value, c.pattern, false, U'\\', c.caseInsensitive), c.matches);
        std::u16string value, pattern;
        // The wide matcher agrees on every case.
        for (unsigned char ch : std::string(c.value))
            value += char16_t(ch);
        for (unsigned char ch : std::string(c.pattern))
            pattern += char16_t(ch);
        if (std::string(c.value).find('\xC3') == std::string::npos &&
            std::string(c.pattern).find('\xC3') == std::string::npos) {
            EXPECT_EQ(MatchLikePatternWide(value, pattern, false, u'\\', c.caseInsensitive), c.matches);
        }
    }
    EXPECT_TRUE(MatchLikePatternWide(u"M\u00DCLLER", u"m\u00FC%", false, u'\\', true));
    EXPECT_FALSE(MatchLikePatternWide(u"M\u00DCLLER", u"m\u00FC%", false, u'\\', false));
    // A character outside the basic plane is one character for "_".
    EXPECT_TRUE(MatchLikePatternWide(u"a\U0001F600b", u"a_b", false, u'\\', false));
    EXPECT_TRUE(MatchLikePattern("a\xF0\x9F\x98\x80"
                                 "b",
                                 "a_b", false, U'\\', false));
}

TEST(LikeMatch, EscapeCharacter)
{
    struct Case {
        const char* value;
        const char* pattern;
        bool useEscape;
        char32_t escape;
        bool matches;
    } cases[] = {
        {"10%", "10\\%", true, U'\\', true},
        {"100", "10\\%", true, U'\\', false},
        {"100", "10\\%", false, U'\\', false},  // without escaping "\" is a plain character
        {"10\\0", "10\\%", false, U'\\', true},
        {"a_b", "a!_b", true, U'!', true},
        {"axb", "a!_b", true, U'!', false},
        {"a!b", "a!!b", true, U'!', true},
        {"ab\\", "ab\\", true, U'\\', false},  // an escape at the end matches nothing
        {"ab", "ab\\", true, U'\\', false},
        {"a%b", "a%%b", true, U'%', true},  // "%" is never an escape
        {"axyb", "a%%b", true, U'%', true},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC2\xA7\xC3\xBC%", true, U'\u00A7', true},  // a non-ASCII escape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " LIKE " + c.pattern);
        EXPECT_EQ(MatchLikePattern(c.value, c.pattern, c.useEscape, c.escape, false), c.matches);
    }
    EXPECT_TRUE(MatchLikePatternWide(u"10%", u"10\\%", true, u'\\', false));
    EXPECT_FALSE(MatchLikePatternWide(u"100", u"10\\%", true, u'\\', false));
}

TEST(LikeMatch, TextsEndAtTheirFirstZeroCharacter)
{
    EXPECT_TRUE(MatchLikePattern(std::string_view("ab\0cd", 5), "ab", false, U'\\', false));
    EXPECT_TRUE(MatchLikePattern("ab", std::string_view("a%\0x", 4), false, U'\\', false));
    EXPECT_TRUE(MatchLikePatternWide(std::u16string_view(u"ab\0cd", 5), u"ab", false, u'\\', false));
}

TEST(LikeMatch, ManyPercentSignsAgainstALongValueFinish)
{
    // Plain backtracking takes about 800^12 steps here; a run of "%" in
    // front of a long value (800 x 10 "%") was quadratic before runs merged.
    std::string value(800, 'a');
    std::string pattern;
    for (int i = 0; i < 12; ++i)
        pattern += "%a";
    EXPECT_FALSE(MatchLikePattern(value, pattern + "%b", false, U'\\', false));
    EXPECT_TRUE(MatchLikePattern(value + "b", pattern + "%b", false, U'\\', false));
    EXPECT_FALSE(MatchLikePattern(value, "%%%%%%%%%%b", false, U'\\', false));
    const std::string memo(1 << 16, 'x');
    EXPECT_TRUE(MatchLikePattern(memo + "Ende", "%%%x%%%Ende", false, U'\\', true));
    EXPECT_FALSE(MatchLikePattern(memo, std::string(5000, '%') + "y", false, U'\\', false));
}

}  // namespace
