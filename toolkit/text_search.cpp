// Case-insensitive search and replace, on the runtime's case folding.
#include "toolkit/text.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/strings.h"

namespace toolkit {

// skip counts bytes from the front, while the result counts from 1 so that 0 can mean no match.
// Searching "a" in "aXa" with skip 1 finds index 2 and returns 3.
size_t posNoCaseFrom(std::string_view sub, std::string_view text, size_t skip)
{
    if (sub.empty() || text.empty() || skip >= text.size())
        return 0;
    size_t pos = rtl::FindNoCase(text, sub, skip);
    return pos == std::string_view::npos ? 0 : pos + 1;
}

size_t posNoCase(std::string_view sub, std::string_view text)
{
    return posNoCaseFrom(sub, text, 0);
}

size_t lastPosNoCase(std::string_view sub, std::string_view text)
{
    if (sub.empty() || text.empty())
        return 0;
    size_t last = std::string_view::npos;
    // Each search restarts one byte after the last hit, not after its end, so overlapping matches
    // count: "aa" in "aaa" gives 2.
    for (size_t pos = rtl::FindNoCase(text, sub, 0); pos != std::string_view::npos;
         pos = rtl::FindNoCase(text, sub, pos + 1))
        last = pos;
    return last == std::string_view::npos ? 0 : last + 1;
}

std::string replStr(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase)
{
    return rtl::StringReplace(text, from, to, rtl::rfReplaceAll | (ignoreCase ? rtl::rfIgnoreCase : 0u));
}

void replace(std::string& text, std::string_view from, std::string_view to, bool ignoreCase)
{
    // replStr builds a complete new string before the assignment, so from and to may be views into
    // text.
    text = replStr(text, from, to, ignoreCase);
}

bool inList(std::string_view value, std::string_view list, bool ignoreCase)
{
    // The commas at both ends keep "x" from matching inside "ax,b". An empty value becomes ",,"
    // and is found in an empty list or one with an empty item.
    std::string v = "," + std::string(value) + ",";
    std::string l = "," + std::string(list) + ",";
    if (ignoreCase) {
        v = rtl::AnsiLowerCase(v);
        l = rtl::AnsiLowerCase(l);
    }
    return l.find(v) != std::string::npos;
}

std::string delTags(std::string_view text, std::string_view tag, int maxCount, std::string_view brackets)
{
    std::string s(text);
    if (brackets.size() < 2)
        return s;
    // The tag is matched as a prefix: "b" also hits br tags, and an empty tag becomes the bare
    // opening bracket, which hits every tag.
    std::string t(tag);
    if (t.empty() || t[0] != brackets[0])
        t.insert(t.begin(), brackets[0]);
    for (int n = 0; maxCount <= 0 || n < maxCount; ++n) {
        size_t start = rtl::FindNoCase(s, t, 0);
        if (start == std::string::npos)
            break;
        size_t close = s.find(brackets[1], start + 1);
        // Without a closing bracket after the first match there is none after a later one either,
        // so the loop can end.
        if (close == std::string::npos)
            break;
        s.erase(start, close - start + 1);
    }
    return s;
}

std::string dosToWin(std::string_view text)
{
    // Recovers the bytes that had been read as 1252 and reads them as 850: „ goes back to 0x84,
    // which is ä.
    return rtl::CodePageToUtf8(rtl::Utf8ToCodePage(text, rtl::CodePage::Cp1252), rtl::CodePage::Cp850);
}

std::string winToDos(std::string_view text)
{
    return rtl::CodePageToUtf8(rtl::Utf8ToCodePage(text, rtl::CodePage::Cp850), rtl::CodePage::Cp1252);
}

}  // namespace toolkit
