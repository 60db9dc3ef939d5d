// URL, HTML and hexadecimal codes.
#include "toolkit/text.h"

#include <array>
#include <utility>

namespace toolkit {

namespace {

// Replaces every occurrence, left to right, case-sensitively.
void replaceAll(std::string& s, std::string_view from, std::string_view to)
{
    if (from.empty())
        return;
    std::string out;
    size_t start = 0;
    // The search runs over the unchanged s while the result grows in out, so text just inserted is
    // never searched and a to that contains from cannot loop.
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, start)) {
        out.append(s, start, pos - start);
        out.append(to);
        start = pos + from.size();
    }
    // from is not empty, so a single match already moves start above 0; 0 means no match and s
    // stays as it is.
    if (start == 0)
        return;
    out.append(s, start, std::string::npos);
    s = std::move(out);
}

using Pair = std::pair<std::string_view, std::string_view>;

// Each pair is the character's two UTF-8 bytes and its entity; htmlConv reads the pairs in either
// direction, so one table serves encoding and decoding.
constexpr std::array<Pair, 7> kUmlautEntities {{
    {"\xC3\xA4", "&auml;"},
    {"\xC3\xB6", "&ouml;"},
    {"\xC3\xBC", "&uuml;"},
    {"\xC3\x84", "&Auml;"},
    {"\xC3\x96", "&Ouml;"},
    {"\xC3\x9C", "&Uuml;"},
    {"\xC3\x9F", "&szlig;"},
}};

constexpr std::array<Pair, 4> kMarkupEntities {{
    {"<", "&lt;"},
    {">", "&gt;"},
    {"\"", "&quot;"},
    {" ", "&nbsp;"},
}};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string urlEncode(std::string_view text)
{
    // The codes name the single Latin-1 byte, not the UTF-8 bytes: "ä" becomes "%E4", not
    // "%C3%A4". "%" has no entry, so a "%20" already in the text passes through unchanged.
    static constexpr std::array<Pair, 8> kCodes {{
        {"\xC3\xA4", "%E4"},
        {"\xC3\xB6", "%F6"},
        {"\xC3\xBC", "%FC"},
        {"\xC3\x84", "%C4"},
        {"\xC3\x96", "%D6"},
        {"\xC3\x9C", "%DC"},
        {"\xC3\x9F", "%DF"},
        {" ", "%20"},
    }};
    std::string s(text);
    for (const Pair& p : kCodes)
        replaceAll(s, p.first, p.second);
    return s;
}

std::string htmlConv(std::string_view text, int mode)
{
    std::string s(text);
    if (mode >= 0) {
        for (const Pair& p : kUmlautEntities)
            replaceAll(s, p.first, p.second);
        if (mode > 0)
            for (const Pair& p : kMarkupEntities)
                replaceAll(s, p.first, p.second);
        // Must follow the markup step, which would otherwise turn the new "<br>" into
        // "&lt;br&gt;". Decoding has no counterpart: "<br>" stays "<br>" there.
        if (mode > 1)
            replaceAll(s, "\r\n", "<br>");
    } else {
        for (const Pair& p : kUmlautEntities)
            replaceAll(s, p.second, p.first);
        if (mode < -1)
            for (const Pair& p : kMarkupEntities)
                replaceAll(s, p.second, p.first);
    }
    return s;
}

std::string binToHexStr(const void* bytes, size_t count)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Unsigned bytes keep the shift and the table index from going negative for values above 0x7F;
    // 0xE4 gives the indexes 14 and 4, so "E4".
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 0x0F];
    }
    return out;
}

std::string binToHexStr(std::string_view bytes)
{
    return binToHexStr(bytes.data(), bytes.size());
}

size_t hexStrToBin(std::string_view text, std::string& out)
{
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // Cleared before text is read, so text must not be a view into out.
    out.clear();
    out.reserve(text.size() / 2);
    // An odd last digit has no partner and is ignored: "ABC" gives the one byte 0xAB.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int hi = hexValue(text[i]);
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        // The first digit is the high half: "4F" gives 4 * 16 + 15 = 79.
        out += static_cast<char>(hi << 4 | lo);
    }
    return out.size();
}

}  // namespace toolkit
