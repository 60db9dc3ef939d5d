/*
 * Converts between raw bytes and text in six formats, each held in a constant TStringFormatClass
 * object with function pointers and a character table. EncodeFormattedText and DecodeFormattedText
 * settle empty input and the length first, then find the format in the registry, ask its IsValid
 * and only then run StrTo or ToStr. The converters receive the format object as a parameter, so
 * HEX and HEXL share their code and differ by table, as do UU and XX. The registry starts empty,
 * so AddStringFormatClasses has to run before a lookup can succeed.
 */
#include "engine/codec/string_formats.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/codec/byte_utils.h"

namespace engine {

namespace {

// The registry keeps pointers, not copies, so a registered format object must outlive its entry.
// Being a local static, the vector is built on first use and does not depend on the initialization
// order of other globals.
std::vector<const TStringFormatClass*>& Registry()
{
    static std::vector<const TStringFormatClass*> registry;
    return registry;
}

bool InTable(const TStringFormatClass& f, char c)
{
    // The explicit length keeps the table's terminating zero out of the search, so a zero byte in
    // the input does not count as a table character.
    return std::memchr(f.CharTable, c, std::size_t(f.CharTableLen)) != nullptr;
}

bool AllInTable(const TStringFormatClass& f, const char* v, int len)
{
    for (int i = 0; i < len; ++i)
        if (!InTable(f, v[i]))
            return false;
    return true;
}

// --- copy --------------------------------------------------------------

std::string CopyConvert(const TStringFormatClass&, const char* v, int len)
{
    return std::string(v, std::size_t(len));
}
bool CopyIsValid(const TStringFormatClass&, const char*, int, bool)
{
    return true;
}

// --- hexadecimal ---------------------------------------------------------

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Joins digits in pairs, the first being the high nibble: '6' then '1' gives 0x61. Characters that
// are neither digits nor prefix marks are passed over without resetting the pending nibble, so "6
// 1" gives the same byte.
std::string HexToStr(const TStringFormatClass&, const char* v, int len)
{
    std::string out;
    out.reserve(std::size_t(len / 2));
    bool prefixSeen = false;
    int high = -1;
    for (int i = 0; i < len; ++i) {
        char c = v[i];
        if (c == 'x' || c == 'X' || c == '$') {
            // The first prefix mark throws away what was read before it. In "0x61" the leading 0
            // is already waiting as a high nibble and would otherwise pair with the 6. Later marks
            // are only skipped, so "0x61X62" still gives two bytes.
            if (!prefixSeen) {
                prefixSeen = true;
                out.clear();
                high = -1;
            }
            continue;
        }
        int d = HexDigit(c);
        if (d < 0)
            continue;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(char(high << 4 | d));
            high = -1;
        }
    }
    return out;  // a final single nibble is dropped
}

std::string HexStrTo(const TStringFormatClass& f, const char* v, int len)
{
    std::string out(std::size_t(len) * 2, '\0');
    for (int i = 0; i < len; ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and give a negative table
        // index; the cast prevents that. 0xAB becomes the indices 10 and 11.
        auto b = std::uint8_t(v[i]);
        out[2 * std::size_t(i)] = f.CharTable[b >> 4];
        out[2 * std::size_t(i) + 1] = f.CharTable[b & 15];
    }
    return out;
}

// Any bytes can be encoded, so only decoding looks at the characters. The check relies on nothing
// but the table, which is why Base64 uses it too.
bool HexIsValid(const TStringFormatClass& f, const char* v, int len, bool toStr)
{
    return !toStr || AllInTable(f, v, len);
}

// --- Base64 -----------------------------------------------------------

int Mime64Value(char c)
{
    // The values must match the order of the first 64 entries of kMime64Table, which the encoder
    // indexes. '=' gives -1 like any other non-symbol, so Mime64ToStr tests for it separately.
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::string Mime64StrTo(const TStringFormatClass& f, const char* v, int len)
{
    std::string out;
    out.reserve((std::size_t(len) + 2) / 3 * 4);
    auto p = reinterpret_cast<const std::uint8_t*>(v);
    int i = 0;
    for (; i + 3 <= len; i += 3) {
        // Three bytes form a 24-bit number that is cut into four 6-bit indices. "abc" is 0x616263,
        // giving 24, 22, 9 and 35, hence "YWJj".
        std::uint32_t n = std::uint32_t(p[i]) << 16 | std::uint32_t(p[i + 1]) << 8 | p[i + 2];
        out.push_back(f.CharTable[n >> 18]);
        out.push_back(f.CharTable[(n >> 12) & 63]);
        out.push_back(f.CharTable[(n >> 6) & 63]);
        out.push_back(f.CharTable[n & 63]);
    }
    int rest = len - i;
    if (rest > 0) {
        // One or two bytes are left, and the absent ones count as zero. A lone "a" gives 0x610000,
        // so the indices 24 and 16 and the text "YQ==".
        std::uint32_t n = std::uint32_t(p[i]) << 16 | (rest == 2 ? std::uint32_t(p[i + 1]) << 8 : 0u);
        out.push_back(f.CharTable[n >> 18]);
        out.push_back(f.CharTable[(n >> 12) & 63]);
        out.push_back(rest == 2 ? f.CharTable[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string Mime64ToStr(const TStringFormatClass&, const char* v, int len)
{
    // Skipped characters are removed first, so that the groups of four below are counted over
    // symbols and padding alone.
    std::string kept;
    kept.reserve(std::size_t(len));
    for (int i = 0; i < len; ++i)
        if (v[i] == '=' || Mime64Value(v[i]) >= 0)
            kept.push_back(v[i]);
    // Supplies padding the text left out: "YQ" is completed to "YQ==".
    while (kept.size() % 4)
        kept.push_back('=');
    std::string out;
    out.reserve(kept.size() / 4 * 3);
    for (std::size_t g = 0; g < kept.size(); g += 4) {
        std::uint32_t n = 0;
        int pads = 0;
        for (int k = 0; k < 4; ++k) {
            int d = Mime64Value(kept[g + std::size_t(k)]);
            // Only '=' can get here with a negative value, since everything else without one was
            // filtered out above.
            if (d < 0) {
                ++pads;
                d = 0;
            }
            n = n << 6 | std::uint32_t(d);
        }
        // Each pad costs one byte: "YWI=" has one and yields two bytes. A group of four pads would
        // give -1, which the lower bound turns into none.
        int bytes = std::max(0, 3 - pads);
        for (int k = 0; k < bytes; ++k)
            out.push_back(char(n >> (16 - 8 * k)));
    }
    return out;
}

// --- UU and XX --------------------------------------------------------

constexpr int kUULineBytes = 45;

// Searches only the 64 symbols at the head of the table, where the position is the value.
// Characters after them are valid but have no value, and give -1.
int UUValue(const TStringFormatClass& f, char c)
{
    const void* hit = std::memchr(f.CharTable, c, 64);
    return hit ? int(static_cast<const char*>(hit) - f.CharTable) : -1;
}

std::string UUStrTo(const TStringFormatClass& f, const char* v, int len)
{
    std::string out;
    auto p = reinterpret_cast<const std::uint8_t*>(v);
    for (int pos = 0; pos < len; pos += kUULineBytes) {
        int n = std::min(kUULineBytes, len - pos);
        // The length symbol counts bytes, not symbols. For "abc" it is entry 3, and the whole line
        // reads "#86)C" in UU.
        out.push_back(f.CharTable[n]);
        // A short last group still gets four symbols, with zero for the absent bytes; the length
        // symbol tells the decoder how many bytes to keep.
        for (int i = 0; i < n; i += 3) {
            std::uint32_t w = std::uint32_t(p[pos + i]) << 16;
            if (i + 1 < n)
                w |= std::uint32_t(p[pos + i + 1]) << 8;
            if (i + 2 < n)
                w |= p[pos + i + 2];
            for (int k = 0; k < 4; ++k)
                out.push_back(f.CharTable[(w >> (18 - 6 * k)) & 63]);
        }
    }
    return out;
}

// Walks the lines of UU or XX text.  Characters of the table that are no
// symbols (blanks, line breaks) are skipped everywhere.  Each line is its
// length symbol followed by four symbols per started group of three bytes,
// as UUStrTo writes it.  Returns false on a malformed line; with Out set,
// decodes into it.
bool UUWalk(const TStringFormatClass& f, const char* v, int len, std::string* out)
{
    int i = 0;
    auto nextSymbol = [&](int& value) {
        while (i < len) {
            int d = UUValue(f, v[i++]);
            if (d >= 0) {
                value = d;
                return true;
            }
        }
        return false;
    };
    for (;;) {
        int n;
        // Running out of symbols is a proper end only here, between lines. Inside a group it means
        // the line was cut short.
        if (!nextSymbol(n))
            return true;
        if (n > kUULineBytes)
            return false;
        // A length of zero runs no group, and the next symbol is taken as the length of a new
        // line.
        for (int done = 0; done < n; done += 3) {
            std::uint32_t w = 0;
            for (int k = 0; k < 4; ++k) {
                int d;
                if (!nextSymbol(d))
                    return false;
                w = w << 6 | std::uint32_t(d);
            }
            // The bound on done + k drops the filler of the last group: with n = 1 only the first
            // of its three bytes is written.
            if (out)
                for (int k = 0; k < 3 && done + k < n; ++k)
                    out->push_back(char(w >> (16 - 8 * k)));
        }
    }
}

std::string UUToStr(const TStringFormatClass& f, const char* v, int len)
{
    std::string out;
    // DecodeFormattedText has already walked the same text through UUIsValid, so this matters to
    // callers that use ToStr directly.
    if (!UUWalk(f, v, len, &out))
        throw EStringFormat(std::string("Input is not an valid ") + f.Name + " Format.");
    return out;
}

bool UUIsValid(const TStringFormatClass& f, const char* v, int len, bool toStr)
{
    if (!toStr)
        return true;
    // The table check is needed as well, because UUWalk passes over every character without a
    // value. It alone would accept the '~' in the XX text "1MK7X~".
    return AllInTable(f, v, len) && UUWalk(f, v, len, nullptr);
}

// --- tables ------------------------------------------------------------

constexpr char kHexTable[] =
    "0123456789ABCDEFX$"
    "\x20\x61\x62\x63\x64\x65\x66\x68\x48\x78\x28\x29\x5B\x5D\x7B\x7D\x2C\x3B\x3A\x2D\x5F\x2F\x5C"
    "\x2A\x2B\x22\x27\x09\x0A\x0D";
// As in kHexTable, the first sixteen entries must stay the digits in order of value, since
// HexStrTo indexes them by nibble.
constexpr char kHexLTable[] =
    "0123456789abcdefX$"
    "\x20\x41\x42\x43\x44\x45\x46\x68\x48\x78\x28\x29\x5B\x5D\x7B\x7D\x2C\x3B\x3A\x2D\x5F\x2F\x5C"
    "\x2A\x2B\x22\x27\x09\x0A\x0D";
constexpr char kMime64Table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="
                                "\x20\x24\x28\x29\x5B\x5D\x7B\x7D\x2C\x3B\x3A\x2D\x5F\x5C\x2A\x22\x27\x09\x0A\x0D";
constexpr char kUUTable[] = "\x60!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
                            "\x20\x09\x0A\x0D";
constexpr char kXXTable[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                            "\x20\x22\x28\x29\x5B\x5D\x27\x09\x0A\x0D";

// The subtracted one is the terminating zero. These lengths are repeated by hand in the format
// objects below, so a change to a table must be made in both places.
static_assert(sizeof(kHexTable) - 1 == 48);
static_assert(sizeof(kHexLTable) - 1 == 48);
static_assert(sizeof(kMime64Table) - 1 == 85);
static_assert(sizeof(kUUTable) - 1 == 68);
static_assert(sizeof(kXXTable) - 1 == 74);

const TStringFormatClass* Resolve(int format)
{
    return FindStringFormatClass(format);
}

int EffectiveLen(const void* value, int len)
{
    // A negative length requires text that ends in a zero byte. Both callers have already returned
    // for a null pointer.
    if (len >= 0)
        return len;
    return int(std::strlen(static_cast<const char*>(value)));
}

}  // namespace

const TStringFormatClass TStringFormat = {
    "TStringFormat", "copy Input to Output", fmtCOPY, CopyConvert, CopyConvert, CopyIsValid, "", 0};
const TStringFormatClass TStringFormat_HEX = {"TStringFormat_HEX", "Hexadecimal", fmtHEX, HexToStr, HexStrTo,
                                              HexIsValid,          kHexTable,     48};
const TStringFormatClass TStringFormat_HEXL = {
    "TStringFormat_HEXL", "Hexadecimal lowercase", fmtHEXL, HexToStr, HexStrTo, HexIsValid, kHexLTable, 48};
const TStringFormatClass TStringFormat_MIME64 = {
    "TStringFormat_MIME64", "MIME Base 64", fmtMIME64, Mime64ToStr, Mime64StrTo, HexIsValid, kMime64Table, 85};
const TStringFormatClass TStringFormat_UU = {"TStringFormat_UU", "UU Coding", fmtUU, UUToStr, UUStrTo,
                                             UUIsValid,          kUUTable,    68};
const TStringFormatClass TStringFormat_XX = {"TStringFormat_XX", "XX Coding", fmtXX, UUToStr, UUStrTo,
                                             UUIsValid,          kXXTable,    74};

void RegisterStringFormat(const TStringFormatClass& Format)
{
    // FindStringFormatClass turns -1 into fmtMIME64 before it searches, so an entry with that
    // number could never be found.
    if (Format.Format == -1)
        return;
    auto& reg = Registry();
    for (auto& entry : reg)
        if (entry->Format == Format.Format) {
            // Replacing in place keeps each number unique, so calling AddStringFormatClasses twice
            // still leaves one entry per format.
            entry = &Format;
            return;
        }
    reg.push_back(&Format);
}

void AddStringFormatClasses()
{
    for (auto* f : {&TStringFormat, &TStringFormat_HEX, &TStringFormat_HEXL, &TStringFormat_MIME64, &TStringFormat_UU,
                    &TStringFormat_XX})
        RegisterStringFormat(*f);
}

void RemoveStringFormatClasses()
{
    // Formats added separately through RegisterStringFormat go as well.
    Registry().clear();
}

const TStringFormatClass* FindStringFormatClass(int Format)
{
    // The default is resolved by number, so a replacement registered under fmtMIME64 also becomes
    // the default.
    if (Format == fmtDEFAULT)
        Format = fmtMIME64;
    for (auto* f : Registry())
        if (f->Format == Format)
            return f;
    return nullptr;
}

std::string EncodeFormattedText(const void* Value, int Len, int Format)
{
    // Tested before the lookup, so empty input gives an empty result even for an unknown format
    // number.
    if (!Value || Format == fmtNONE || Len == 0)
        return {};
    Len = EffectiveLen(Value, Len);
    // A negative length can still turn out as zero, when the first byte is already the zero byte.
    if (Len == 0)
        return {};
    const TStringFormatClass* f = Resolve(Format);
    if (!f)
        throw EStringFormat("String Format \"" + std::to_string(Format) + "\" not exists.");
    auto v = static_cast<const char*>(Value);
    // The six formats here accept any bytes for encoding; a refusal can only come from another
    // registered format.
    if (!f->IsValid(*f, v, Len, false))
        throw EStringFormat(std::string("Input can not be convert to ") + f->Name + " Format.");
    return f->StrTo(*f, v, Len);
}

std::string EncodeFormattedText(const std::string& Value, int Format)
{
    // Passes the size explicitly, so zero bytes inside the string are encoded rather than ending
    // it.
    return EncodeFormattedText(Value.data(), CheckedByteCount(Value.size()), Format);
}

std::string DecodeFormattedText(const void* Value, int Len, int Format)
{
    if (!Value || Format == fmtNONE || Len == 0)
        return {};
    Len = EffectiveLen(Value, Len);
    if (Len == 0)
        return {};
    const TStringFormatClass* f = Resolve(Format);
    if (!f)
        throw EStringFormat("String Format \"" + std::to_string(Format) + "\" not exists.");
    auto v = static_cast<const char*>(Value);
    // HexToStr and Mime64ToStr silently skip what they do not know, so bad characters must be
    // caught here. Without it "61G2" would decode to "a".
    if (!f->IsValid(*f, v, Len, true))
        throw EStringFormat(std::string("Input is not an valid ") + f->Name + " Format.");
    return f->ToStr(*f, v, Len);
}

std::string DecodeFormattedText(const std::string& Value, int Format)
{
    return DecodeFormattedText(Value.data(), CheckedByteCount(Value.size()), Format);
}

}  // namespace engine
