// Case-insensitive search and replace.
//
// The text and the pattern are lower-cased code point by code point through
// the runtime's case mapping; a map from the lower-cased bytes back to the
// original ones turns every match into a position and length of the
// original text, also where lower-casing changes a character's byte length.
#include "toolkit/text.h"

#include "platform/rtl/strings.h"

#include <vector>

namespace toolkit {

namespace {

// Byte length of the UTF-8 sequence starting at s[i]; 1 for a stray byte.
size_t sequenceLength(std::string_view s, size_t i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size())
        return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 1;
    return n;
}

struct Folded {
    std::string text;
    // origin[i]: offset in the original text of the character that folded
    // byte i belongs to; origin[text.size()] is the original's size.
    std::vector<size_t> origin;
};

Folded fold(std::string_view s)
{
    Folded f;
    f.text.reserve(s.size());
    f.origin.reserve(s.size() + 1);
    for (size_t i = 0; i < s.size();) {
        size_t n = sequenceLength(s, i);
        std::string_view ch = s.substr(i, n);
        std::string lower = ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x80
                                ? std::string(1, static_cast<char>(ch[0] >= 'A' && ch[0] <= 'Z' ? ch[0] + 32 : ch[0]))
                                : rtl::AnsiLowerCase(ch);
        f.text += lower;
        f.origin.insert(f.origin.end(), lower.size(), i);
        i += n;
    }
    f.origin.push_back(s.size());
    return f;
}

// The original byte range [begin, end) of a match of length len at folded
// offset pos.
std::pair<size_t, size_t> originalRange(const Folded& f, size_t pos, size_t len)
{
    return {f.origin[pos], f.origin[pos + len]};
}

}  // namespace

size_t posNoCaseFrom(std::string_view sub, std::string_view text, size_t skip)
{
    if (sub.empty() || text.empty() || skip >= text.size())
        return 0;
    const Folded t = fold(text);
    const std::string s = fold(sub).text;
    for (size_t pos = t.text.find(s); pos != std::string::npos; pos = t.text.find(s, pos + 1))
        if (t.origin[pos] >= skip)
            return t.origin[pos] + 1;
    return 0;
}

size_t posNoCase(std::string_view sub, std::string_view text)
{
    return posNoCaseFrom(sub, text, 0);
}

size_t lastPosNoCase(std::string_view sub, std::string_view text)
{
    if (sub.empty() || text.empty())
        return 0;
    const Folded t = fold(text);
    const std::string s = fold(sub).text;
    size_t pos = t.text.rfind(s);
    return pos == std::string::npos ? 0 : t.origin[pos] + 1;
}

std::string replStr(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase)
{
    if (from.empty())
        return std::string(text);
    std::string out;
    size_t start = 0;
    if (!ignoreCase) {
        for (size_t pos = text.find(from); pos != std::string_view::npos; pos = text.find(from, start)) {
            out.append(text.substr(start, pos - start));
            out.append(to);
            start = pos + from.size();
        }
    } else {
        const Folded t = fold(text);
        const std::string s = fold(from).text;
        for (size_t pos = t.text.find(s); pos != std::string::npos; pos = t.text.find(s, pos + s.size())) {
            auto [begin, end] = originalRange(t, pos, s.size());
            if (begin < start)
                continue;
            out.append(text.substr(start, begin - start));
            out.append(to);
            start = end;
        }
    }
    out.append(text.substr(start));
    return out;
}

void replace(std::string& text, std::string_view from, std::string_view to, bool ignoreCase)
{
    text = replStr(text, from, to, ignoreCase);
}

std::string delTags(std::string_view text, std::string_view tag, int maxCount, std::string_view brackets)
{
    std::string s(text);
    if (brackets.size() < 2)
        return s;
    std::string t(tag);
    if (t.empty() || t[0] != brackets[0])
        t.insert(t.begin(), brackets[0]);
    for (int n = 0; maxCount <= 0 || n < maxCount; ++n) {
        size_t pos = posNoCase(t, s);
        if (pos == 0)
            break;
        size_t close = s.find(brackets[1], pos);  // after the tag's first character
        if (close == std::string::npos)
            break;
        s.erase(pos - 1, close - (pos - 1) + 1);
    }
    return s;
}

}  // namespace toolkit
