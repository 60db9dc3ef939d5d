#include "engine/base/like_match.h"

#include "platform/rtl/strings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

namespace {

std::vector<char32_t> CodePoints(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    std::vector<char32_t> points;
    points.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        points.push_back(rtl::DecodeUtf8(text, i));
    return points;
}

std::vector<char32_t> CodePoints(std::u16string_view text)
{
    text = text.substr(0, text.find(u'\0'));
    std::vector<char32_t> points;
    points.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        points.push_back(c);
    }
    return points;
}

std::string Utf8Of(char32_t c)
{
    std::string s;
    rtl::AppendUtf8(s, c);
    return s;
}

// Two characters as the value comparison finds them: equal only when they
// are the same character or, case-insensitively, differ in letter case
// alone (a character the collation ignores equals no other).
bool SameCharacter(char32_t a, char32_t b, bool caseInsensitive)
{
    if (a == b)
        return true;
    if (!caseInsensitive)
        return false;
    std::string x = Utf8Of(a), y = Utf8Of(b);
    return rtl::AnsiLowerCase(x) == rtl::AnsiLowerCase(y) && rtl::AnsiCompareText(x, y) == 0;
}

// One pattern element: any run of characters, exactly one character, or
// one given character.
struct Token {
    enum Kind : uint8_t { AnyRun, One, Literal } What;
    char32_t Char = 0;
};

// The pattern as tokens, runs of "%" merged into one; false when it ends
// in an escape character (which matches nothing).
bool Tokens(const std::vector<char32_t>& pattern, bool useEscape, char32_t escape, std::vector<Token>& tokens)
{
    tokens.reserve(pattern.size());
    for (size_t j = 0; j < pattern.size(); ++j) {
        const char32_t c = pattern[j];
        if (c == U'%') {
            if (tokens.empty() || tokens.back().What != Token::AnyRun)
                tokens.push_back({Token::AnyRun});
        } else if (c == U'_') {
            tokens.push_back({Token::One});
        } else if (useEscape && c == escape) {
            if (++j == pattern.size())
                return false;
            tokens.push_back({Token::Literal, pattern[j]});
        } else {
            tokens.push_back({Token::Literal, c});
        }
    }
    return true;
}

// The iterative wildcard match with one backtrack point: on a mismatch the
// last "%" takes one more character and matching resumes behind it.
// Earlier "%" never need to take more (whatever the later one can reach,
// it reaches from a shorter start too), so no state is tried twice per
// backtrack point and the work stays bounded by value length times pattern
// length, with no recursion.
bool Match(const std::vector<char32_t>& v, const std::vector<Token>& p, bool caseInsensitive)
{
    constexpr size_t none = size_t(-1);
    size_t i = 0, t = 0, starT = none, starI = 0;
    while (i < v.size()) {
        if (t < p.size() && p[t].What == Token::AnyRun) {
            starT = t++;
            starI = i;
        } else if (t < p.size() && (p[t].What == Token::One || SameCharacter(v[i], p[t].Char, caseInsensitive))) {
            ++i;
            ++t;
        } else if (starT != none) {
            t = starT + 1;
            i = ++starI;
        } else {
            return false;
        }
    }
    while (t < p.size() && p[t].What == Token::AnyRun)
        ++t;
    return t == p.size();
}

bool MatchPoints(const std::vector<char32_t>& v, const std::vector<char32_t>& pattern, bool useEscape, char32_t escape,
                 bool caseInsensitive)
{
    std::vector<Token> tokens;
    return Tokens(pattern, useEscape, escape, tokens) && Match(v, tokens, caseInsensitive);
}

}  // namespace

bool MatchLikePattern(std::string_view value, std::string_view pattern, bool useEscape, char32_t escapeChar,
                      bool caseInsensitive)
{
    std::vector<char32_t> v = CodePoints(value);
    std::vector<char32_t> p = CodePoints(pattern);
    return MatchPoints(v, p, useEscape, escapeChar, caseInsensitive);
}

bool MatchLikePatternWide(std::u16string_view value, std::u16string_view pattern, bool useEscape, char16_t escapeChar,
                          bool caseInsensitive)
{
    std::vector<char32_t> v = CodePoints(value);
    std::vector<char32_t> p = CodePoints(pattern);
    return MatchPoints(v, p, useEscape, escapeChar, caseInsensitive);
}

}  // namespace engine
