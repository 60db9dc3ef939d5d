#include "platform/db/db_types.h"

#include "platform/db/component.h"
#include "platform/rtl/strings.h"

#include <array>

namespace data {

namespace {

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

bool FieldTypeFromName(std::string_view name, TFieldType& type)
{
    for (size_t i = 0; i < kFieldTypeNames.size(); ++i)
        if (kFieldTypeNames[i] == name) {
            type = static_cast<TFieldType>(i);
            return true;
        }
    return false;
}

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
    const std::string_view rest = a.size() > common ? a.substr(common) : b.substr(common);
    for (char c : rest)
        if (static_cast<unsigned char>(c) >= 0x80)
            return rtl::AnsiSameText(a, b);
    return rest.empty();
}

void TNameIndex::Reserve(size_t count)
{
    if (count * 2 > FSlots.size())
        Grow(count * 2);
}

void TNameIndex::Grow(size_t atLeast)
{
    size_t size = 16;
    while (size < atLeast)
        size *= 2;
    std::vector<Slot> old(size);
    old.swap(FSlots);
    const size_t mask = size - 1;
    for (const Slot& slot : old) {
        if (slot.PlacePlusOne == 0)
            continue;
        size_t i = slot.Hash & mask;
        while (FSlots[i].PlacePlusOne != 0)
            i = (i + 1) & mask;
        FSlots[i] = slot;
    }
}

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
        start = end + 1;
    }
    return out;
}

}  // namespace data
