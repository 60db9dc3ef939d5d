// Removing parts of texts, and sections of line lists.
#include "toolkit/text.h"

#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

namespace toolkit {

// Erases in place and searches again until sub no longer occurs anywhere, so the result holds no
// occurrence of it, even one formed by the deletions.
std::string delStr(std::string_view text, std::string_view sub)
{
    std::string s(text);
    if (sub.empty())
        return s;
    // Removing one occurrence can join a new one from its neighbours
    // ("aabb" -> "ab" -> ""), so the search goes back by the pattern's length.
    size_t from = 0;
    for (size_t pos = s.find(sub, from); pos != std::string::npos; pos = s.find(sub, from)) {
        s.erase(pos, sub.size());
        // A newly joined occurrence must span the gap at pos, so it starts at most sub.size() - 1
        // bytes earlier. With pos 5 and a sub of 2 bytes the search resumes at 4. For a pos below
        // sub.size() the subtraction would wrap around, hence 0.
        from = pos >= sub.size() ? pos - sub.size() + 1 : 0;
    }
    return s;
}

std::string trimToken(std::string_view text, std::string_view token)
{
    if (token.empty() || text.find(token) == std::string_view::npos)
        return std::string(text);
    while (text.substr(0, token.size()) == token)
        text.remove_prefix(token.size());
    // The start is trimmed first, so the rest can be shorter than token; the size test keeps the
    // subtraction from wrapping. "aaa" with token "aa" leaves "a".
    while (text.size() >= token.size() && text.substr(text.size() - token.size()) == token)
        text.remove_suffix(token.size());
    return std::string(text);
}

void delEmptyLines(rtl::TStringList& lines, int fromIndex)
{
    if (fromIndex < 0)
        fromIndex = 0;
    // Runs backwards because Delete moves the later lines down, and a forward loop would then skip
    // one.
    for (int i = lines.Count() - 1; i >= fromIndex; --i)
        if (lines[i].empty())
            lines.Delete(i);
}

bool getSection(const rtl::TStringList& lines, rtl::TStringList& target, std::string_view name, bool skipEmpty)
{
    const std::string header = "[" + std::string(name) + "]";
    int i = 0;
    // Position 1 demands the header at the very start of the line; an indented header does not
    // match.
    for (; i < lines.Count(); ++i)
        if (posNoCase(header, lines[i]) == 1)
            break;
    if (i == lines.Count())
        return false;
    for (++i; i < lines.Count(); ++i) {
        std::string line = lines[i];
        if (!line.empty() && line[0] == '[')
            break;
        if (skipEmpty && line.empty())
            continue;
        target.Add(line);
    }
    return true;
}

void getSections(const rtl::TStringList& lines, rtl::TStringList& target)
{
    for (int i = 0; i < lines.Count(); ++i) {
        std::string line = lines[i];
        if (line.empty() || line[0] != '[')
            continue;
        // Brackets are dropped wherever they stand, and text behind them stays in the name: "[A]
        // x" gives "A x".
        std::string name;
        for (char c : line)
            if (c != '[' && c != ']')
                name += c;
        target.Add(rtl::Trim(name));
    }
}

}  // namespace toolkit
