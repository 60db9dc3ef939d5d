#include "platform/rtl/strings.h"

#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace rtl {

// --- UTF-8 ---------------------------------------------------------------------

namespace {

// Decodes a well-formed sequence at s[i]; false (i unchanged) when the bytes
// there are not one.
bool DecodeValid(std::string_view s, size_t& i, char32_t& out)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    }
    int len;
    char32_t c;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (i + static_cast<size_t>(len) > s.size())
        return false;
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    out = c;
    i += static_cast<size_t>(len);
    return true;
}

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

}  // namespace

char32_t DecodeUtf8(std::string_view s, size_t& i)
{
    char32_t c;
    if (DecodeValid(s, i, c))
        return c;
    ++i;
    return 0xFFFD;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    char32_t c;
    while (i < s.size())
        if (!DecodeValid(s, i, c))
            return false;
    return true;
}

std::string_view Utf8Left(std::string_view s, size_t count)
{
    size_t i = 0;
    for (size_t n = 0; n < count && i < s.size(); ++n)
        DecodeUtf8(s, i);
    return s.substr(0, i);
}

size_t Utf8Length(std::string_view s)
{
    size_t n = 0, i = 0;
    while (i < s.size()) {
        DecodeUtf8(s, i);
        ++n;
    }
    return n;
}

size_t Utf8PrefixBytes(std::string_view s, size_t maxBytes)
{
    if (maxBytes >= s.size())
        return s.size();
    // Step back from the cut to the start of the character it falls into;
    // that start is a boundary as long as the bytes before it are whole
    // characters, which holds for valid text.  A byte that is not part of a
    // well-formed sequence counts as a character of its own.
    size_t cut = maxBytes;
    size_t lead = cut;
    int back = 0;
    while (lead > 0 && back < 3 && IsContinuation(static_cast<unsigned char>(s[lead]))) {
        --lead;
        ++back;
    }
    if (back == 0)
        return cut;
    size_t j = lead;
    char32_t c;
    if (DecodeValid(s, j, c) && j > cut)
        return lead;  // a whole character straddles the cut
    return cut;  // stray continuation bytes: each one stands alone
}

std::string Utf8Truncate(std::string_view s, size_t maxBytes)
{
    return std::string(s.substr(0, Utf8PrefixBytes(s, maxBytes)));
}

std::string Utf8PadRight(std::string_view s, size_t byteLength, char pad)
{
    std::string out(s);
    if (out.size() < byteLength)
        out.append(byteLength - out.size(), pad);
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t c = DecodeUtf8(s, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// --- case mapping ------------------------------------------------------------

namespace {

template <class Map> std::string MapCodePoints(std::string_view s, Map map)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>(map(b));
            ++i;
            continue;
        }
        size_t start = i;
        char32_t c;
        if (DecodeValid(s, i, c)) {
            AppendUtf8(out, static_cast<char32_t>(map(static_cast<UChar32>(c))));
        } else {
            out += s[start];  // keep bytes that are not UTF-8 as they are
            i = start + 1;
        }
    }
    return out;
}

}  // namespace

std::string UpperCase(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

std::string LowerCase(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

std::string AnsiUpperCase(std::string_view s)
{
    // ASCII letters map alike under every locale: no call into ICU for
    // them, and a text of ASCII only (names, mostly) maps byte by byte.
    std::string out(s.size(), '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return MapCodePoints(s, [](UChar32 c) { return c < 0x80 ? UChar32(AsciiUpper(char(c))) : u_toupper(c); });
        out[i] = AsciiUpper(s[i]);
    }
    return out;
}

std::string AnsiLowerCase(std::string_view s)
{
    return MapCodePoints(s, [](UChar32 c) { return u_tolower(c); });
}

int CompareStr(std::string_view a, std::string_view b)
{
    int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool SameStr(std::string_view a, std::string_view b)
{
    return a == b;
}

int CompareText(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        int cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareText(a, b) == 0;
}

// --- collation ----------------------------------------------------------------

namespace {

// The primary weights of the characters U+0000..U+00FF that have a place
// in the table: up to three each (ß has two, a character that is ignored
// at primary strength none).
struct PrimaryTable {
    static constexpr uint8_t NotTabled = 0xFF;
    bool Usable = false;
    std::array<uint8_t, 256> Count {};
    std::array<std::array<uint32_t, 3>, 256> Weights {};
    // The weight of each ASCII character of one weight (the common case,
    // looked up per byte), 0 for every other byte: a weight is never 0.
    std::array<uint32_t, 256> SingleWeights {};
};

// What can change the primary weights of a text's last characters when
// more text follows them (see CollationStablePrefix).
struct CutEnds {
    bool Usable = false;
    bool Numeric = false;  // digits form numbers: a cut number has no weight yet
    // Prefixes (UTF-8) of contractions whose primary weights do not begin
    // with the prefix's own, the last characters of those, and the
    // longest one in characters.
    std::unordered_set<std::string> Changing;
    icu::UnicodeSet ChangingLast;
    int ChangingChars = 0;
    // First characters of contractions (a contraction may still reach a
    // mark that follows across marks between).
    icu::UnicodeSet Starters;
    // Characters that end in a combining mark of a nonzero primary weight.
    icu::UnicodeSet WeightedMarks;
    // Characters a contraction or a combining mark joins to what stands
    // before them: no place before one of them divides the weights.
    icu::UnicodeSet Joining;
};

struct Collators {
    std::string Name;
    std::unique_ptr<icu::Collator> Sensitive;
    std::unique_ptr<icu::Collator> Insensitive;
    PrimaryTable Primaries;
    // Of each ASCII character, whether a text that ends in it keeps its
    // weights however it goes on (the common case, told at once).
    std::array<bool, 128> CutKeeps {};
    // The rest, made when a cut text first needs it (most never do).
    mutable std::atomic<bool> EndsReady {false};
    mutable std::mutex EndsLock;
    mutable CutEnds Ends;
};

bool Tabled(int32_t cp)
{
    return (cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF);
}

// The next character of s from i on when it is one of the table's range
// (i advanced past it); -1 otherwise or at the end.
int32_t NextTableChar(std::string_view s, size_t& i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    if ((b == 0xC2 || b == 0xC3) && i + 1 < s.size()) {
        const auto c = static_cast<unsigned char>(s[i + 1]);
        if ((c & 0xC0) == 0x80) {
            i += 2;
            return ((b & 0x1F) << 6) | (c & 0x3F);
        }
    }
    return -1;
}

// The weights of the characters of a text, one at a time.
class PrimaryStream {
public:
    PrimaryStream(const PrimaryTable& t, std::string_view s) : FTable(t), FText(s) {}
    // The next weight (true), or the end of the text (false, ok still
    // true) or a character outside the table (false, ok false).
    bool Next(uint32_t& weight, bool& ok)
    {
        while (FDone == FCount) {
            if (FPos >= FText.size()) {
                ok = true;
                return false;
            }
            const int32_t cp = NextTableChar(FText, FPos);
            if (cp < 0 || FTable.Count[size_t(cp)] == PrimaryTable::NotTabled) {
                ok = false;
                return false;
            }
            FChar = cp;
            FCount = FTable.Count[size_t(cp)];
            FDone = 0;
        }
        weight = FTable.Weights[size_t(FChar)][FDone++];
        return true;
    }
    // Whether the rest of the text holds table characters only.
    bool RestTabled()
    {
        while (FPos < FText.size()) {
            const auto b = static_cast<unsigned char>(FText[FPos]);
            if (FTable.SingleWeights[b]) {
                ++FPos;
                continue;
            }
            const int32_t cp = NextTableChar(FText, FPos);
            if (cp < 0 || FTable.Count[size_t(cp)] == PrimaryTable::NotTabled)
                return false;
        }
        return true;
    }

private:
    const PrimaryTable& FTable;
    std::string_view FText;
    size_t FPos = 0;
    int32_t FChar = 0;
    uint8_t FCount = 0, FDone = 0;
};

// Whether the character at pos is a table character (or the text ends
// there).
bool TabledAt(const PrimaryTable& t, std::string_view s, size_t pos)
{
    if (pos >= s.size() || t.SingleWeights[static_cast<unsigned char>(s[pos])])
        return true;
    const int32_t cp = NextTableChar(s, pos);
    return cp >= 0 && t.Count[size_t(cp)] != PrimaryTable::NotTabled;
}

bool ComparePrimaries(const PrimaryTable& t, std::string_view a, std::string_view b, int& order, int& shorter)
{
    order = 0;
    shorter = 0;
    // Printable ASCII on both sides, one weight a character: the common
    // part first.
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca == cb) {
            if (!t.SingleWeights[ca])
                break;
            continue;
        }
        const uint32_t wa = t.SingleWeights[ca], wb = t.SingleWeights[cb];
        if (!wa || !wb)
            break;
        if (wa != wb) {
            // Only a contraction starting at i could still change the
            // weights compared, and a table character after i ends every
            // contraction (one inside a contraction of table characters
            // is none; a combining mark that a discontiguous one could
            // skip to is none).  Later characters come after the
            // difference.
            order = wa < wb ? -1 : 1;
            return TabledAt(t, a, i + 1) && TabledAt(t, b, i + 1);
        }
    }
    PrimaryStream sa(t, a.substr(i)), sb(t, b.substr(i));
    for (;;) {
        uint32_t wa = 0, wb = 0;
        bool okA = true, okB = true;
        const bool hasA = sa.Next(wa, okA);
        if (!okA)
            return false;
        const bool hasB = sb.Next(wb, okB);
        if (!okB)
            return false;
        if (!hasA || !hasB) {
            if (hasA || hasB)
                shorter = hasA ? 1 : -1;
            return sa.RestTabled() && sb.RestTabled();
        }
        if (wa != wb) {
            order = wa < wb ? -1 : 1;
            return sa.RestTabled() && sb.RestTabled();
        }
    }
}

// The primary weights of the table's characters from the collator's
// collation elements, where its settings let characters compare one
// after the other: base letters not ignored as variable, no numeric
// ordering, no reordered scripts.  The table is then checked against the
// collator itself, character against character.
void MakePrimaryTable(const icu::Collator& coll, const icu::UnicodeSet* contractions, PrimaryTable& t)
{
    t.Usable = false;
    t.Count.fill(PrimaryTable::NotTabled);
    t.SingleWeights.fill(0);
    const auto* rules = dynamic_cast<const icu::RuleBasedCollator*>(&coll);
    if (!rules)
        return;
    UErrorCode status = U_ZERO_ERROR;
    if (rules->getAttribute(UCOL_ALTERNATE_HANDLING, status) != UCOL_NON_IGNORABLE ||
        rules->getAttribute(UCOL_NUMERIC_COLLATION, status) != UCOL_OFF || U_FAILURE(status))
        return;
    if (rules->getReorderCodes(nullptr, 0, status) != 0)
        return;
    status = U_ZERO_ERROR;
    // A character inside a contraction (or after a prefix that changes it)
    // stays out of the table: a text holding it is compared by ICU.  Only
    // the table characters a contraction starts with count: one that
    // reaches them only past a character beyond the table has that
    // character in the text, which the comparison refuses (or meets after
    // the weights it decided on).
    std::array<bool, 256> excluded {};
    if (!contractions)
        return;
    for (icu::UnicodeSetIterator it(*contractions); it.next();) {
        if (!it.isString())
            continue;
        const icu::UnicodeString& text = it.getString();
        const bool inTable = Tabled(text.char32At(0));
        for (int32_t k = text.moveIndex32(0, 1); inTable && k < text.length(); k = text.moveIndex32(k, 1)) {
            const UChar32 cp = text.char32At(k);
            if (!Tabled(cp))
                break;
            excluded[size_t(cp)] = true;
        }
    }
    std::unique_ptr<icu::CollationElementIterator> elements(
        rules->createCollationElementIterator(icu::UnicodeString()));
    if (!elements)
        return;
    for (int32_t cp = 0; cp < 256; ++cp) {
        if (!Tabled(cp) || excluded[size_t(cp)])
            continue;
        icu::UnicodeString text(static_cast<UChar32>(cp));
        status = U_ZERO_ERROR;
        elements->setText(text, status);
        std::array<uint32_t, 3> weights {};
        int count = 0;
        bool usable = U_SUCCESS(status);
        uint32_t last = 0;
        for (int32_t e = elements->next(status);
             usable && U_SUCCESS(status) && e != icu::CollationElementIterator::NULLORDER; e = elements->next(status)) {
            const auto ce = static_cast<uint32_t>(e);
            const uint32_t primary = ce >> 16;
            if ((ce & 0xC0) == 0xC0) {
                // A continuation: the lower half of the last long primary.
                if (primary != 0) {
                    if (count == 0 || (weights[size_t(count - 1)] & 0xFFFF) != 0 || last == 0)
                        usable = false;
                    else
                        weights[size_t(count - 1)] |= primary;
                }
                continue;
            }
            last = primary;
            if (primary == 0)
                continue;
            if (count == 3)
                usable = false;
            else
                weights[size_t(count++)] = primary << 16;
        }
        if (!usable || U_FAILURE(status))
            continue;
        t.Count[size_t(cp)] = uint8_t(count);
        t.Weights[size_t(cp)] = weights;
        t.SingleWeights[size_t(cp)] = cp < 0x80 && count == 1 ? weights[0] : 0;
    }
    // The table's order of single characters must be the collator's.
    std::unique_ptr<icu::Collator> primary(coll.clone());
    if (!primary)
        return;
    primary->setStrength(icu::Collator::PRIMARY);
    std::vector<int32_t> chars;
    for (int32_t cp = 0; cp < 256; ++cp)
        if (t.Count[size_t(cp)] != PrimaryTable::NotTabled)
            chars.push_back(cp);
    auto weightsOf = [&](int32_t cp) {
        return std::vector<uint32_t>(t.Weights[size_t(cp)].begin(),
                                     t.Weights[size_t(cp)].begin() + t.Count[size_t(cp)]);
    };
    std::stable_sort(chars.begin(), chars.end(), [&](int32_t x, int32_t y) { return weightsOf(x) < weightsOf(y); });
    auto utf8 = [](int32_t cp) {
        std::string s;
        icu::UnicodeString(static_cast<UChar32>(cp)).toUTF8String(s);
        return s;
    };
    for (size_t k = 0; k + 1 < chars.size(); ++k) {
        const std::string x = utf8(chars[k]), y = utf8(chars[k + 1]);
        status = U_ZERO_ERROR;
        const UCollationResult r = primary->compareUTF8(icu::StringPiece(x.data(), int32_t(x.size())),
                                                        icu::StringPiece(y.data(), int32_t(y.size())), status);
        const bool same = weightsOf(chars[k]) == weightsOf(chars[k + 1]);
        if (U_FAILURE(status) || r != (same ? UCOL_EQUAL : UCOL_LESS))
            return;
    }
    t.Usable = true;
}

// The nonzero primary weights of a text.
bool PrimariesOf(icu::CollationElementIterator& elements, const icu::UnicodeString& text, std::vector<int32_t>& out)
{
    out.clear();
    UErrorCode status = U_ZERO_ERROR;
    elements.setText(text, status);
    for (int32_t e = elements.next(status); U_SUCCESS(status) && e != icu::CollationElementIterator::NULLORDER;
         e = elements.next(status))
        if (const int32_t p = icu::CollationElementIterator::primaryOrder(e))
            out.push_back(p);
    return U_SUCCESS(status);
}

// The contractions of a collator, prefix rules included as the text they
// match (false when it cannot list them).
bool ContractionsOf(const icu::Collator& coll, icu::UnicodeSet& contractions)
{
    const auto* rules = dynamic_cast<const icu::RuleBasedCollator*>(&coll);
    if (!rules)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    ucol_getContractionsAndExpansions(rules->toUCollator(), contractions.toUSet(), nullptr, true, &status);
    return U_SUCCESS(status);
}

// Visits those contractions; changing(k) tells whether the primary
// weights of a contraction's first k code units do not begin its own.
// False when a text cannot be weighed.
template <class Visit>
bool ForEachContraction(const icu::UnicodeSet& contractions, icu::CollationElementIterator& elements, Visit visit)
{
    std::vector<int32_t> whole, head;
    bool ok = true;
    for (icu::UnicodeSetIterator it(contractions); ok && it.next();) {
        if (!it.isString())
            continue;
        const icu::UnicodeString& text = it.getString();
        bool weighed = false;
        auto changing = [&](int32_t k) {
            if (!weighed)
                ok = ok && PrimariesOf(elements, text, whole);
            weighed = true;
            ok = ok && PrimariesOf(elements, text.tempSubString(0, k), head);
            return ok && !(head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin()));
        };
        visit(text, changing);
    }
    return ok;
}

bool NumericCollation(const icu::RuleBasedCollator& rules)
{
    UErrorCode status = U_ZERO_ERROR;
    return rules.getAttribute(UCOL_NUMERIC_COLLATION, status) == UCOL_ON && U_SUCCESS(status);
}

// Collators::CutKeeps: an ASCII character ends no prefix of a contraction
// that changes its weights (nor a number, where digits form numbers).
// None is kept where the contractions cannot be weighed.
void MakeCutKeeps(const icu::Collator& coll, const icu::UnicodeSet* contractions, std::array<bool, 128>& keeps)
{
    keeps.fill(false);
    const auto* rules = dynamic_cast<const icu::RuleBasedCollator*>(&coll);
    if (!rules || !contractions)
        return;
    std::unique_ptr<icu::CollationElementIterator> elements(
        rules->createCollationElementIterator(icu::UnicodeString()));
    if (!elements)
        return;
    std::array<bool, 128> kept;
    kept.fill(true);
    const bool ok = ForEachContraction(*contractions, *elements, [&](const icu::UnicodeString& text, auto& changing) {
        for (int32_t k = text.moveIndex32(0, 1); k < text.length(); k = text.moveIndex32(k, 1)) {
            const UChar32 last = text.char32At(text.moveIndex32(k, -1));
            if (last < 0x80 && kept[size_t(last)] && changing(k))
                kept[size_t(last)] = false;
        }
    });
    if (!ok)
        return;
    if (NumericCollation(*rules))
        for (char c = '0'; c <= '9'; ++c)
            kept[size_t(c)] = false;
    keeps = kept;
}

void MakeCutEnds(const icu::Collator& coll, CutEnds& e)
{
    e.Usable = false;
    const auto* rules = dynamic_cast<const icu::RuleBasedCollator*>(&coll);
    if (!rules)
        return;
    UErrorCode status = U_ZERO_ERROR;
    e.Numeric = NumericCollation(*rules);
    std::unique_ptr<icu::CollationElementIterator> elements(
        rules->createCollationElementIterator(icu::UnicodeString()));
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !elements || !nfd)
        return;
    std::vector<int32_t> prefix;
    icu::UnicodeSet contractions;
    if (!ContractionsOf(coll, contractions))
        return;
    const bool listed =
        ForEachContraction(contractions, *elements, [&](const icu::UnicodeString& text, auto& changing) {
            e.Starters.add(text.char32At(0));
            int chars = 1;
            for (int32_t k = text.moveIndex32(0, 1); k < text.length(); k = text.moveIndex32(k, 1), ++chars) {
                e.Joining.add(text.char32At(k));
                if (!changing(k))
                    continue;
                std::string utf8;
                text.tempSubString(0, k).toUTF8String(utf8);
                e.Changing.insert(utf8);
                e.ChangingLast.add(text.char32At(text.moveIndex32(k, -1)));
                e.ChangingChars = std::max(e.ChangingChars, chars);
            }
        });
    if (!listed)
        return;
    // Marks are ordered among themselves by their classes, whatever stood
    // first: one of a weight of its own at the end can have a mark put
    // before it.  A character whose decomposition ends in such a mark is
    // taken apart for that.
    const icu::UnicodeSet trailing(icu::UnicodeString(u"[:^tccc=0:]"), status);
    const icu::UnicodeSet leading(icu::UnicodeString(u"[:^lccc=0:]"), status);
    if (U_FAILURE(status))
        return;
    e.Joining.addAll(leading);
    for (icu::UnicodeSetIterator it(trailing); it.next();) {
        if (it.isString())
            continue;
        const UChar32 cp = it.getCodepoint();
        icu::UnicodeString parts;
        nfd->normalize(icu::UnicodeString(cp), parts, status);
        if (U_FAILURE(status))
            return;
        for (int32_t k = 0; k < parts.length(); k = parts.moveIndex32(k, 1)) {
            const UChar32 part = parts.char32At(k);
            if (u_getCombiningClass(part) != 0 && PrimariesOf(*elements, icu::UnicodeString(part), prefix) &&
                !prefix.empty()) {
                e.WeightedMarks.add(cp);
                break;
            }
        }
    }
    if (e.Numeric) {
        const icu::UnicodeSet digits(icu::UnicodeString(u"[:Nd:]"), status);
        if (U_FAILURE(status))
            return;
        e.Joining.addAll(digits);
    }
    e.ChangingLast.freeze();
    e.Starters.freeze();
    e.WeightedMarks.freeze();
    e.Joining.freeze();
    e.Usable = true;
}

// The character that ends at byte end of s (end > 0): its first byte and
// code point (an invalid byte is one character, U+FFFD).
size_t CharBefore(std::string_view s, size_t end, UChar32& cp)
{
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && IsContinuation(static_cast<unsigned char>(s[start])))
        --start;
    size_t i = start;
    char32_t c;
    if (DecodeValid(s, i, c) && i == end) {
        cp = UChar32(c);
        return start;
    }
    cp = 0xFFFD;
    return end - 1;
}

const CutEnds& EndsOf(const Collators& c)
{
    if (!c.EndsReady.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> g(c.EndsLock);
        if (!c.EndsReady.load(std::memory_order_relaxed)) {
            MakeCutEnds(*c.Sensitive, c.Ends);
            c.EndsReady.store(true, std::memory_order_release);
        }
    }
    return c.Ends;
}

size_t StablePrefixOfRest(const Collators& c, std::string_view s)
{
    const CutEnds& e = EndsOf(c);
    if (!e.Usable)
        return 0;
    UChar32 last = 0;
    const size_t lastStart = CharBefore(s, s.size(), last);
    size_t keep = s.size();
    // A contraction the text's end begins that changes its weights.
    if (e.ChangingLast.contains(last)) {
        size_t start = s.size();
        for (int n = 0; n < e.ChangingChars && start > 0; ++n) {
            UChar32 cp = 0;
            start = CharBefore(s, start, cp);
            if (e.Changing.count(std::string(s.substr(start))))
                keep = start;
        }
    }
    // Marks at the end: a contraction of the letter before them may still
    // reach one that follows, and one of a weight of its own may see a
    // mark that follows put before it.
    if (u_getCombiningClass(last) != 0 || e.WeightedMarks.contains(last)) {
        size_t start = s.size(), base = 0;
        bool weighted = false;
        UChar32 cp = 0;
        while (start > 0) {
            start = CharBefore(s, start, cp);
            weighted = weighted || e.WeightedMarks.contains(cp);
            if (u_getCombiningClass(cp) == 0) {
                base = start;
                break;
            }
        }
        // (Without a letter before them, from the text's start.)
        if (weighted || u_getCombiningClass(cp) != 0 || e.Starters.contains(cp))
            keep = std::min(keep, base);
    }
    // A number's weights depend on all of its digits.
    if (e.Numeric && u_isdigit(last)) {
        size_t start = lastStart;
        while (start > 0) {
            UChar32 cp = 0;
            const size_t before = CharBefore(s, start, cp);
            if (!u_isdigit(cp))
                break;
            start = before;
        }
        keep = std::min(keep, start);
    }
    if (keep == s.size())
        return keep;
    // Back to a place that divides the weights: a contraction reaching
    // across it would hold the character before it as its first or a later
    // one; a mark may join it anyway.
    while (keep > 0) {
        size_t i = keep;
        const UChar32 at = UChar32(DecodeUtf8(s, i));
        if (!e.Joining.contains(at))
            break;
        UChar32 before = 0;
        const size_t start = CharBefore(s, keep, before);
        if (u_getIntPropertyValue(at, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) == 0 && !e.Starters.contains(before) &&
            !e.Joining.contains(before))
            break;
        keep = start;
    }
    return keep;
}

// The text's length at once where it ends in an ASCII character that
// changes nothing (the common case).
inline size_t StablePrefix(const Collators& c, std::string_view s)
{
    if (s.empty())
        return 0;
    const auto last = static_cast<unsigned char>(s.back());
    return last < 0x80 && c.CutKeeps[last] ? s.size() : StablePrefixOfRest(c, s);
}

std::shared_ptr<const Collators> MakeCollators(const std::string& name)
{
    icu::Locale loc(name.c_str());
    if (loc.isBogus())
        return nullptr;
    auto c = std::make_shared<Collators>();
    c->Name = name;
    UErrorCode status = U_ZERO_ERROR;
    c->Sensitive.reset(icu::Collator::createInstance(loc, status));
    if (U_FAILURE(status) || !c->Sensitive)
        return nullptr;
    c->Sensitive->setStrength(icu::Collator::TERTIARY);
    c->Insensitive.reset(c->Sensitive->clone());
    if (!c->Insensitive)
        return nullptr;
    c->Insensitive->setStrength(icu::Collator::SECONDARY);
    icu::UnicodeSet contractions;
    const bool listed = ContractionsOf(*c->Sensitive, contractions);
    MakePrimaryTable(*c->Sensitive, listed ? &contractions : nullptr, c->Primaries);
    MakeCutKeeps(*c->Sensitive, listed ? &contractions : nullptr, c->CutKeeps);
    return c;
}

struct CollationState {
    std::mutex Lock;
    std::shared_ptr<const Collators> Current;
    std::atomic<uint64_t> Generation {1};
};

CollationState& State()
{
    static CollationState state;
    return state;
}

// The collators in use.  Each thread keeps its own reference and takes the
// lock only after SetCollationLocale changed the generation, so the hot
// path of comparisons is a single atomic load.
const Collators& CurrentCollators()
{
    struct Cache {
        uint64_t Generation = 0;
        std::shared_ptr<const Collators> Value;
    };
    thread_local Cache cache;
    CollationState& st = State();
    uint64_t gen = st.Generation.load(std::memory_order_acquire);
    if (cache.Generation != gen || !cache.Value) {
        std::lock_guard<std::mutex> g(st.Lock);
        if (!st.Current)
            st.Current = MakeCollators("de");
        cache.Value = st.Current;
        cache.Generation = st.Generation.load(std::memory_order_relaxed);
    }
    return *cache.Value;
}

int Collate(const Collators& c, const icu::Collator& coll, std::string_view a, std::string_view b)
{
    // Both strengths compare base letters first: a difference there, or
    // the weights of one text beginning the other's, is the answer.
    if (a == b)
        return 0;
    int order = 0, shorter = 0;
    if (c.Primaries.Usable && ComparePrimaries(c.Primaries, a, b, order, shorter) && (order != 0 || shorter != 0))
        return order != 0 ? order : shorter;
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = coll.compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                          icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status))
        return CompareStr(a, b);
    if (r == UCOL_EQUAL)
        return 0;
    return r == UCOL_LESS ? -1 : 1;
}

}  // namespace

bool SetCollationLocale(const std::string& icuLocale)
{
    auto c = MakeCollators(icuLocale.empty() ? "de" : icuLocale);
    if (!c)
        return false;
    CollationState& st = State();
    std::lock_guard<std::mutex> g(st.Lock);
    st.Current = std::move(c);
    st.Generation.fetch_add(1, std::memory_order_release);
    return true;
}

uint64_t CollationGeneration()
{
    return State().Generation.load(std::memory_order_acquire);
}

std::string CollationLocale()
{
    return CurrentCollators().Name;
}

int AnsiCompareStr(std::string_view a, std::string_view b)
{
    const Collators& c = CurrentCollators();
    return Collate(c, *c.Sensitive, a, b);
}
int AnsiCompareText(std::string_view a, std::string_view b)
{
    const Collators& c = CurrentCollators();
    return Collate(c, *c.Insensitive, a, b);
}
bool ComparePrimaryWeights(std::string_view a, std::string_view b, int& order, int& shorter)
{
    const Collators& c = CurrentCollators();
    return c.Primaries.Usable && ComparePrimaries(c.Primaries, a, b, order, shorter);
}
const uint32_t* SinglePrimaryWeights()
{
    const Collators& c = CurrentCollators();
    return c.Primaries.Usable ? c.Primaries.SingleWeights.data() : nullptr;
}
size_t CollationStablePrefix(std::string_view text)
{
    return StablePrefix(CurrentCollators(), text);
}
bool ComparePrimaryWeightsOfCut(std::string_view a, bool cutA, std::string_view b, bool cutB, int& order, int& shorter)
{
    const Collators& c = CurrentCollators();
    if (!c.Primaries.Usable)
        return false;
    if (cutA)
        a = a.substr(0, StablePrefix(c, a));
    if (cutB)
        b = b.substr(0, StablePrefix(c, b));
    return ComparePrimaries(c.Primaries, a, b, order, shorter);
}
const bool* CutKeepingAsciiEnds()
{
    return CurrentCollators().CutKeeps.data();
}
bool AnsiSameStr(std::string_view a, std::string_view b)
{
    return a == b || AnsiCompareStr(a, b) == 0;
}
bool AnsiSameText(std::string_view a, std::string_view b)
{
    return AnsiCompareText(a, b) == 0;
}

// --- searching and editing ------------------------------------------------------

size_t Pos(std::string_view sub, std::string_view s)
{
    return PosEx(sub, s, 1);
}

size_t PosEx(std::string_view sub, std::string_view s, size_t offset)
{
    if (sub.empty() || offset < 1 || offset > s.size())
        return 0;
    size_t p = s.find(sub, offset - 1);
    return p == std::string_view::npos ? 0 : p + 1;
}

namespace {

// Simple case folding of the character at s[i] (advancing i); a byte that
// is not UTF-8 folds to itself, offset so it never equals a code point.
UChar32 FoldAt(std::string_view s, size_t& i)
{
    size_t start = i;
    char32_t c;
    if (DecodeValid(s, i, c))
        return u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT);
    i = start + 1;
    return 0x110000 + static_cast<unsigned char>(s[start]);
}

}  // namespace

size_t FindNoCase(std::string_view s, std::string_view sub, size_t from, size_t* matchLength)
{
    if (sub.empty())
        return std::string_view::npos;
    for (size_t start = from; start < s.size();) {
        size_t i = start, j = 0;
        bool match = true;
        while (j < sub.size()) {
            if (i >= s.size() || FoldAt(s, i) != FoldAt(sub, j)) {
                match = false;
                break;
            }
        }
        if (match) {
            if (matchLength)
                *matchLength = i - start;
            return start;
        }
        // Next character start.
        size_t next = start;
        DecodeUtf8(s, next);
        start = next;
    }
    return std::string_view::npos;
}

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags)
{
    if (oldPattern.empty())
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t hit, len = oldPattern.size();
        if (flags & rfIgnoreCase) {
            hit = FindNoCase(s, oldPattern, pos, &len);
        } else {
            hit = s.find(oldPattern, pos);
        }
        if (hit == std::string_view::npos)
            break;
        out.append(s.substr(pos, hit - pos));
        out.append(newPattern);
        pos = hit + len;
        if (!(flags & rfReplaceAll))
            break;
    }
    if (pos < s.size())
        out.append(s.substr(pos));
    return out;
}

std::string Copy(std::string_view s, long long index, long long count)
{
    if (index < 1)
        index = 1;
    if (count <= 0 || index > static_cast<long long>(s.size()))
        return {};
    return std::string(s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count)));
}

void Delete(std::string& s, long long index, long long count)
{
    if (index < 1 || index > static_cast<long long>(s.size()) || count <= 0)
        return;
    s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void Insert(std::string_view sub, std::string& s, long long index)
{
    if (index < 1)
        index = 1;
    if (index > static_cast<long long>(s.size()))
        index = static_cast<long long>(s.size()) + 1;
    s.insert(static_cast<size_t>(index - 1), sub);
}

namespace {
bool IsBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}
}  // namespace

std::string TrimLeft(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && IsBlankOrControl(s[i]))
        ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s)
{
    size_t n = s.size();
    while (n > 0 && IsBlankOrControl(s[n - 1]))
        --n;
    return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s)
{
    size_t i = 0, n = s.size();
    while (i < n && IsBlankOrControl(s[i]))
        ++i;
    while (n > i && IsBlankOrControl(s[n - 1]))
        --n;
    return std::string(s.substr(i, n - i));
}

std::string StringOfChar(char c, long long count)
{
    return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string();
}

std::string AnsiQuotedStr(std::string_view s, char quote)
{
    std::string out;
    out.reserve(s.size() + 2);
    out += quote;
    for (char c : s) {
        out += c;
        if (c == quote)
            out += quote;
    }
    out += quote;
    return out;
}

std::string QuotedStr(std::string_view s)
{
    return AnsiQuotedStr(s, '\'');
}

std::string AnsiDequotedStr(std::string_view s, char quote)
{
    if (s.empty() || s[0] != quote)
        return std::string(s);
    std::string out;
    size_t i = 1;
    while (i < s.size()) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                out += quote;
                i += 2;
                continue;
            }
            return out;  // closing quote; anything after it is dropped
        }
        out += s[i++];
    }
    return out;  // no closing quote: the rest of the text
}

std::string IntToHex(uint64_t value, int digits)
{
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(value));
    std::string s(buf, static_cast<size_t>(n));
    if (digits > 0 && static_cast<int>(s.size()) < digits)
        s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
    return s;
}

std::string IntToHex(int32_t value, int digits)
{
    return IntToHex(static_cast<uint64_t>(static_cast<uint32_t>(value)), digits);
}
std::string IntToHex(int64_t value, int digits)
{
    return IntToHex(static_cast<uint64_t>(value), digits);
}

}  // namespace rtl
