#include "engine/base/like_match.h"

#include "platform/rtl/strings.h"

#include <cstdint>
#include <string>
#include <unordered_set>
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

class Matcher {
public:
    Matcher(const std::vector<char32_t>& value, const std::vector<char32_t>& pattern, bool useEscape,
            char32_t escapeChar, bool caseInsensitive)
        : V(value), P(pattern), UseEscape(useEscape), Escape(escapeChar), CaseInsensitive(caseInsensitive)
    {
    }

    bool Match(size_t i, size_t j)
    {
        for (;;) {
            if (P.size() - j == 1 && P[j] == U'%')
                return true;
            if (i == V.size())
                return j == P.size();
            if (j == P.size())
                return false;
            char32_t c = P[j];
            if (c == U'%') {
                // A state that failed once fails again: remembering it keeps
                // patterns with many "%" from backtracking exponentially.
                uint64_t key = static_cast<uint64_t>(i) * (P.size() + 1) + j;
                if (Failed.count(key))
                    return false;
                for (size_t k = i; k < V.size(); ++k)
                    if (Match(k, j + 1))
                        return true;
                Failed.insert(key);
                return false;
            }
            if (c != U'_') {
                if (UseEscape && c == Escape) {
                    ++j;
                    if (j == P.size())
                        return false;  // compared against the terminator
                    c = P[j];
                }
                if (!SameCharacter(V[i], c, CaseInsensitive))
                    return false;
            }
            ++i;
            ++j;
        }
    }

private:
    const std::vector<char32_t>& V;
    const std::vector<char32_t>& P;
    bool UseEscape;
    char32_t Escape;
    bool CaseInsensitive;
    std::unordered_set<uint64_t> Failed;
};

}  // namespace

bool MatchLikePattern(std::string_view value, std::string_view pattern, bool useEscape, char32_t escapeChar,
                      bool caseInsensitive)
{
    std::vector<char32_t> v = CodePoints(value);
    std::vector<char32_t> p = CodePoints(pattern);
    return Matcher(v, p, useEscape, escapeChar, caseInsensitive).Match(0, 0);
}

bool MatchLikePatternWide(std::u16string_view value, std::u16string_view pattern, bool useEscape, char16_t escapeChar,
                          bool caseInsensitive)
{
    std::vector<char32_t> v = CodePoints(value);
    std::vector<char32_t> p = CodePoints(pattern);
    return Matcher(v, p, useEscape, escapeChar, caseInsensitive).Match(0, 0);
}

}  // namespace engine
