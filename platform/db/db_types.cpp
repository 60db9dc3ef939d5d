/*
 * Supplies the dataset layer's shared helpers: field type names in both directions, error raising
 * and message filling, splitting of name lists, and the comparison and hashed lookup of names.
 * SameNameFull sets the rule for equal names, and the keys TNameIndex hashes must agree with it.
 * Umlaut keys do so only under a suitable German collation, so KeysHold and UmlautCollation check
 * that before the table is used; otherwise a name is kept aside or compared one by one. Grow keeps
 * free slots in the table, which the probing loops need in order to end.
 */
#include "platform/db/db_types.h"

#include "platform/db/component.h"
#include "platform/rtl/strings.h"

#include <array>

namespace data {

namespace {

// Indexed by ordinal, so the order must follow TFieldType exactly; ftWideMemo, for instance, is
// entry 39. A surplus name fails to compile, but a forgotten one at the end would silently leave
// an empty entry.
constexpr std::array<std::string_view, FieldTypeCount> kFieldTypeNames = {
    "ftUnknown",    "ftString",          "ftSmallint",      "ftInteger",     "ftWord",         "ftBoolean",
    "ftFloat",      "ftCurrency",        "ftBCD",           "ftDate",        "ftTime",         "ftDateTime",
    "ftBytes",      "ftVarBytes",        "ftAutoInc",       "ftBlob",        "ftMemo",         "ftGraphic",
    "ftFmtMemo",    "ftParadoxOle",      "ftDBaseOle",      "ftTypedBinary", "ftCursor",       "ftFixedChar",
    "ftWideString", "ftLargeint",        "ftADT",           "ftArray",       "ftReference",    "ftDataSet",
    "ftOraBlob",    "ftOraClob",         "ftVariant",       "ftInterface",   "ftIDispatch",    "ftGuid",
    "ftTimeStamp",  "ftFMTBcd",          "ftFixedWideChar", "ftWideMemo",    "ftOraTimeStamp", "ftOraInterval",
    "ftLongWord",   "ftShortint",        "ftByte",          "ftExtended",    "ftConnection",   "ftParams",
    "ftStream",     "ftTimeStampOffset", "ftObject",        "ftSingle"};

}  // namespace

std::string_view FieldTypeName(TFieldType type)
{
    return static_cast<size_t>(type) < kFieldTypeNames.size() ? kFieldTypeNames[type] : std::string_view();
}

// Case matters here, unlike with field names. On failure type keeps the value the caller gave it.
bool FieldTypeFromName(std::string_view name, TFieldType& type)
{
    for (size_t i = 0; i < kFieldTypeNames.size(); ++i)
        if (kFieldTypeNames[i] == name) {
            type = static_cast<TFieldType>(i);
            return true;
        }
    return false;
}

// ftBytes and ftVarBytes do not count as blobs. A new enumerator falls into the default branch
// until it is listed here.
bool IsBlobFieldType(TFieldType t)
{
    switch (t) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo:
        return true;
    default:
        return false;
    }
}

bool IsEditState(TDataSetState s)
{
    return s == dsEdit || s == dsInsert;
}

void DatabaseError(const std::string& message, const TComponent* component)
{
    if (component && !component->Name().empty())
        throw rtl::EDatabaseError(component->Name() + ": " + message);
    throw rtl::EDatabaseError(message);
}

// Msg("Field '%s' not found", {"Id"}) gives "Field 'Id' not found". A "%s" left without an
// argument stays in the text, and surplus arguments are ignored. Only text is scanned, so a "%s"
// inside an argument is not replaced.
std::string Msg(std::string_view text, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto it = args.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && it != args.end()) {
            out += *it++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool SameNameFull(std::string_view a, std::string_view b)
{
    // ASCII letters compare by their upper case, byte by byte, up to the
    // first byte of a longer character; from there (names with umlauts)
    // the runtime's case rules decide ("Größe" and "GRÖSSE" are different
    // names there too, "größe" and "GRÖßE" the same).  A mismatch before
    // that byte is a mismatch for those rules as well.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 0x80 || y >= 0x80)
            return rtl::AnsiSameText(a, b);
        if (x != y && rtl::AsciiUpper(char(x)) != rtl::AsciiUpper(char(y)))
            return false;
    }
    // One name is now a prefix of the other. An ASCII tail makes them different, as with "Name"
    // and "Name1"; a tail with a longer character is left to the runtime's rules.
    const std::string_view rest = a.size() > common ? a.substr(common) : b.substr(common);
    for (char c : rest)
        if (static_cast<unsigned char>(c) >= 0x80)
            return rtl::AnsiSameText(a, b);
    return rest.empty();
}

namespace {

// The key of the umlaut or ß whose bytes begin at name[i] (i is moved to
// its last byte), 0 for any other character.  The keys are the Latin-1
// codes of the capitals (ẞ is the collation's equal of ß); none of them is
// a printable ASCII code.
int UmlautKey(std::string_view name, size_t& i)
{
    // Reads past the end as 0, so a character cut off at the end of the name gets no key instead
    // of running over the buffer.
    const auto at = [&name](size_t k) { return k < name.size() ? static_cast<unsigned char>(name[k]) : 0; };
    if (at(i) == 0xC3) {
        int key = 0;
        switch (at(i + 1)) {
        case 0x84:  // Ä
        case 0xA4:  // ä
            key = 0xC4;
            break;
        case 0x96:  // Ö
        case 0xB6:  // ö
            key = 0xD6;
            break;
        case 0x9C:  // Ü
        case 0xBC:  // ü
            key = 0xDC;
            break;
        case 0x9F:  // ß
            key = 0xDF;
            break;
        default:
            return 0;
        }
        // Stops on the last byte, not behind it, because the loop in KeyOfRest advances i once
        // more.
        i += 1;
        return key;
    }
    if (at(i) == 0xE1 && at(i + 1) == 0xBA && at(i + 2) == 0x9E) {  // ẞ
        i += 2;
        return 0xDF;
    }
    return 0;
}

}  // namespace

// The mixing step and the ASCII range must match those in KeyOf, or equal names would land on
// different hashes. "größe" and "GRÖßE" agree because ö and Ö both enter as 0xD6. hash is written
// only on success, while umlauts may already be set when false is returned.
bool TNameIndex::KeyOfRest(std::string_view name, size_t i, uint32_t h, uint32_t& hash, bool& umlauts)
{
    for (; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c < 0x7f) {
            h = (h ^ static_cast<unsigned char>(rtl::AsciiUpper(static_cast<char>(c)))) * 16777619u;
            continue;
        }
        const int key = UmlautKey(name, i);
        if (key == 0)
            return false;
        h = (h ^ static_cast<uint32_t>(key)) * 16777619u;
        umlauts = true;
    }
    hash = h;
    return true;
}

bool TNameIndex::KeysHold(bool umlauts) const
{
    if (!umlauts && FUmlautCollation == 0)
        return true;
    const uint64_t collation = UmlautCollation();
    // An index without umlauts accepts any suitable collation; one that has them accepts only the
    // generation they were added under. After a change even a plain ASCII name is refused, since
    // the new rules might equate it with an umlaut name in the table.
    return collation != 0 && (FUmlautCollation == 0 || FUmlautCollation == collation);
}

uint64_t TNameIndex::UmlautCollation()
{
    // Checked once for each collation: German, and its umlauts and ß are
    // letters of their own whose capitals compare equal to them.
    struct Checked {
        uint64_t Generation = 0;
        bool Holds = false;
    };
    // Kept per thread, so no lock is needed. A negative result is remembered as well, until the
    // generation changes.
    thread_local Checked checked;
    const uint64_t generation = rtl::CollationGeneration();
    if (checked.Generation != generation) {
        const std::string locale = rtl::CollationLocale();
        // Accepts "de", "de_AT" or "de-CH", but not "de_DE@collation=phonebook" or
        // "de-DE-u-co-phonebk", whose options can change how umlauts compare.
        bool holds =
            locale == "de" || ((locale.rfind("de_", 0) == 0 || locale.rfind("de-", 0) == 0) &&
                               locale.find('@') == std::string::npos && locale.find("-u-") == std::string::npos);
        struct Probe {
            const char* A;
            const char* B;
            bool Same;
        };
        static constexpr Probe probes[] = {
            {"ä", "Ä", true},   {"ö", "Ö", true},   {"ü", "Ü", true},   {"ß", "ẞ", true},  {"ä", "a", false},
            {"ä", "ae", false}, {"ö", "o", false},  {"ö", "oe", false}, {"ü", "u", false}, {"ü", "ue", false},
            {"ß", "s", false},  {"ß", "ss", false}, {"ß", "sz", false}, {"ä", "ö", false}, {"aß", "Aẞ", true}};
        // The locale's name alone is not relied on: the comparison must equate the pairs marked
        // true and keep apart those marked false. After the first failure no further pair is
        // compared.
        for (const Probe& probe : probes)
            holds = holds && rtl::AnsiSameText(probe.A, probe.B) == probe.Same;
        checked = {generation, holds};
    }
    return checked.Holds ? generation : 0;
}

// Asks for two slots per name, as Add does: 20 names need 40 slots, which Grow rounds up to 64.
void TNameIndex::Reserve(size_t count)
{
    if (count * 2 > FSlots.size())
        Grow(count * 2);
}

void TNameIndex::Grow(size_t atLeast)
{
    // The size must be a power of two, because hash & mask picks the slot and the mask is size -
    // 1.
    size_t size = 16;
    while (size < atLeast)
        size *= 2;
    std::vector<Slot> old(size);
    // After the swap old holds the filled slots and FSlots the empty ones.
    old.swap(FSlots);
    const size_t mask = size - 1;
    for (const Slot& slot : old) {
        if (slot.PlacePlusOne == 0)
            continue;
        // The stored hash suffices to place a slot again, so no name is read. Nor is a check for
        // duplicates needed, as Add has kept repeated names out.
        size_t i = slot.Hash & mask;
        while (FSlots[i].PlacePlusOne != 0)
            i = (i + 1) & mask;
        FSlots[i] = slot;
    }
}

// Order and repetitions are kept, and blanks inside a name stay. "A;B; C" gives A, B and C; an
// empty text or ";;" gives an empty list.
std::vector<std::string> SplitNames(std::string_view names)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string_view::npos)
            end = names.size();
        std::string_view part = names.substr(start, end - start);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
            part.remove_suffix(1);
        if (!part.empty())
            out.emplace_back(part);
        // After the last part this lies beyond names.size(), which ends the loop.
        start = end + 1;
    }
    return out;
}

}  // namespace data
