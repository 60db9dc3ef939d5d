#include "engine/storage/key_path.h"

#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/tblcoll.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/containers.h"
#include "engine/base/data_types.h"
#include "engine/base/error_codes.h"
#include "engine/base/value_compare.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/file_format.h"
#include "engine/storage/storage_support.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"

namespace engine {

using enum TDIZBaseFieldType;

namespace {

bool IsWide(TDIZBaseFieldType t)
{
    return t == bftWideChar || t == bftWideVarchar;
}

// The collator of the runtime at primary strength, made once per thread
// and locale (null when none can be made), with the primary weights of
// the last left-hand text it was asked for: a search compares one key
// with many, so those are worked out once per key.
struct PrimaryCollation {
    std::string Locale;
    std::unique_ptr<icu::Collator> Collator;
    std::unique_ptr<icu::CollationElementIterator> Elements;
    icu::UnicodeString Text;
    bool HasLeft = false;
    std::string LeftText;
    std::vector<int32_t> LeftWeights;
};

bool NextPrimary(PrimaryCollation& c, int32_t& weight, UErrorCode& status);

PrimaryCollation* Primary()
{
    thread_local PrimaryCollation cache;
    thread_local uint64_t generation = 0;
    const uint64_t now = rtl::CollationGeneration();
    if (cache.Collator && generation == now)
        return &cache;
    generation = now;
    std::string locale = rtl::CollationLocale();
    if (!cache.Collator || cache.Locale != locale) {
        cache.Elements.reset();
        cache.HasLeft = false;
        UErrorCode status = U_ZERO_ERROR;
        cache.Collator.reset(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
        if (U_FAILURE(status) || !cache.Collator) {
            cache.Collator.reset();
            return nullptr;
        }
        cache.Collator->setStrength(icu::Collator::PRIMARY);
        if (auto* rules = dynamic_cast<icu::RuleBasedCollator*>(cache.Collator.get()))
            cache.Elements.reset(rules->createCollationElementIterator(icu::UnicodeString()));
        cache.Locale = locale;
    }
    return &cache;
}

// Whether two texts have the same base letters.
bool PrimaryEqual(std::string_view a, std::string_view b)
{
    // Identical texts are equal to any collation, at every strength.
    if (a == b)
        return true;
    PrimaryCollation* c = Primary();
    if (!c)
        return true;  // without a collator every tie goes to the full keys
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = c->Collator->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                                  icu::StringPiece(b.data(), int32_t(b.size())), status);
    return U_FAILURE(status) || r == UCOL_EQUAL;
}

// Starts the element iterator on a text.
bool StartElements(PrimaryCollation& c, std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    c.Text = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    c.Elements->setText(c.Text, status);
    return U_SUCCESS(status);
}

// The next primary weight of the iterator's text, ignorable characters
// left out: false at its end; status tells a failure.
bool NextPrimary(PrimaryCollation& c, int32_t& weight, UErrorCode& status)
{
    for (int32_t e = c.Elements->next(status); U_SUCCESS(status) && e != icu::CollationElementIterator::NULLORDER;
         e = c.Elements->next(status)) {
        weight = icu::CollationElementIterator::primaryOrder(e);
        if (weight != 0)
            return true;
    }
    return false;
}

// The primary weights of the left-hand text (kept for the next call with
// the same text); null on failure.
const std::vector<int32_t>* LeftWeights(PrimaryCollation& c, std::string_view text)
{
    if (c.HasLeft && c.LeftText == text)
        return &c.LeftWeights;
    c.HasLeft = false;
    c.LeftWeights.clear();
    if (!StartElements(c, text))
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    for (int32_t w = 0; NextPrimary(c, w, status);)
        c.LeftWeights.push_back(w);
    if (U_FAILURE(status))
        return nullptr;
    c.LeftText.assign(text);
    c.HasLeft = true;
    return &c.LeftWeights;
}

// The units of a string part's value area before its terminator.
int32_t PartUnits(TDIZBaseFieldType type, const uint8_t* v, int32_t areaSize)
{
    if (IsWide(type)) {
        int32_t units = 0;
        for (int32_t i = 0; i + 1 < areaSize && (v[i] | v[i + 1]) != 0; i += 2)
            ++units;
        return units;
    }
    const void* end = areaSize > 0 ? std::memchr(v, 0, size_t(areaSize)) : nullptr;
    return end ? int32_t(static_cast<const uint8_t*>(end) - v) : std::max(areaSize, 0);
}

// The first byte in which a and b differ, n when none does.
int32_t FirstDifference(const uint8_t* a, const uint8_t* b, int32_t n)
{
    int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            uint64_t x = 0, y = 0;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y)
                return i + std::countr_zero(x ^ y) / 8;
        }
    }
    for (; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return n;
}

// The collation's tables of plain ASCII (rtl::SinglePrimaryWeights and
// rtl::CutKeepingAsciiEnds) as this thread last fetched them, fetched
// again once the collation changed: nearly every comparison of cut texts
// asks for them, and a fetch goes through the collators' shared state.
struct AsciiTables {
    uint64_t Generation = 0;
    const uint32_t* SingleWeights = nullptr;
    const bool* CutKeeps = nullptr;
    // Every printable character (space to tilde) has a weight of its own.
    bool PrintableSingle = false;
};

const AsciiTables& CurrentAsciiTables()
{
    thread_local AsciiTables tables;
    const uint64_t now = rtl::CollationGeneration();
    if (tables.Generation != now) {
        tables.SingleWeights = rtl::SinglePrimaryWeights();
        tables.CutKeeps = rtl::CutKeepingAsciiEnds();
        tables.PrintableSingle = tables.SingleWeights != nullptr;
        for (int c = 0x20; c <= 0x7E && tables.PrintableSingle; ++c)
            tables.PrintableSingle = tables.SingleWeights[c] != 0;
        tables.Generation = now;
    }
    return tables;
}

// Whether none of the eight bytes at v lies below a space or above a tilde.
bool EightPrintable(const uint8_t* v)
{
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t x = 0;
    std::memcpy(&x, v, 8);
    const uint64_t belowSpace = (x - ones * 0x20) & ~x & highs;
    const uint64_t aboveTilde = ((x + ones) | x) & highs;
    return (belowSpace | aboveTilde) == 0;
}

// Whether the first n bytes of v all have a weight of their own in the
// table of single weights.  Where every printable character has one,
// eight bytes at a time are passed when all are printable (the last eight
// may overlap those before); the bytes from the first other eight on are
// looked up.
bool SingleUpTo(const AsciiTables& tables, const uint8_t* v, int32_t n)
{
    int32_t i = 0;
    if (tables.PrintableSingle && n >= 8) {
        while (i + 8 <= n && EightPrintable(v + i))
            i += 8;
        if (i < n && i + 8 > n && EightPrintable(v + n - 8))
            i = n;
    }
    for (; i < n; ++i)
        if (tables.SingleWeights[v[i]] == 0)
            return false;
    return true;
}

// Cuts both texts to their first n characters, n the character count of
// the shorter one (an invalid byte counts as one character, as in
// rtl::Utf8Length and rtl::Utf8Left).
void CutToCommonLength(std::string_view& a, std::string_view& b)
{
    auto step = [](std::string_view s, size_t i) -> size_t {
        if (static_cast<unsigned char>(s[i]) < 0x80)
            return 1;
        return rtl::Utf8Left(s.substr(i), 1).size();
    };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        i += step(a, i);
        j += step(b, j);
    }
    a = a.substr(0, i);
    b = b.substr(0, j);
}

// The text of a string part's value area (bytes up to the terminator).
std::string PartText(TDIZBaseFieldType type, const uint8_t* v, int32_t areaSize, int32_t& units)
{
    if (IsWide(type)) {
        std::u16string w;
        for (int32_t i = 0; i + 1 < areaSize; i += 2) {
            char16_t c = char16_t(v[i] | (v[i + 1] << 8));
            if (c == 0)
                break;
            w.push_back(c);
        }
        units = int32_t(w.size());
        return rtl::Utf16ToUtf8(w);
    }
    int32_t n = 0;
    while (n < areaSize && v[n] != 0)
        ++n;
    units = n;
    return std::string(reinterpret_cast<const char*>(v), size_t(n));
}

// Whether the order of two texts, one of them or both cut (cut1, cut2),
// may differ from the order of their whole values.  The texts' common
// character prefix holding the same base letters leaves it open.  So do
// base letters of a cut text that begin those of the other, or that both
// texts share: whatever follows the cut may then order them.  Elsewhere
// the first base letter that differs orders the texts and their values
// alike.  Printable ASCII has one base letter per character (no letter
// expands, none is ignored), so there the common character prefix tells
// all; elsewhere one character may stand for two base letters (ß for ss)
// or for none, and the collation's own weights are compared.
bool PrimaryPrefixesAgree(std::string_view a, std::string_view b, bool cut1, bool cut2)
{
    const size_t n = std::min(a.size(), b.size());
    // One text begins the other, up to a whole last character.
    if (a.substr(0, n) == b.substr(0, n) && (n == 0 || static_cast<unsigned char>(a[n - 1]) < 0x80))
        return true;
    // Latin texts by the runtime's table of the collation's weights: a
    // weight that differs decides (the common character prefix then
    // differs too); the weights of a cut text beginning the other's, or
    // the same weights, leave it open, and so does a common character
    // prefix of the same weights.
    int order = 0, shorter = 0;
    if (rtl::ComparePrimaryWeights(a, b, order, shorter)) {
        if (order != 0)
            return false;
        if (shorter == 0 || (shorter < 0 ? cut1 : cut2))
            return true;
        std::string_view ca = a, cb = b;
        CutToCommonLength(ca, cb);
        if (rtl::ComparePrimaryWeights(ca, cb, order, shorter))
            return order == 0 && shorter == 0;
        return PrimaryEqual(ca, cb);
    }
    std::string_view ca = a, cb = b;
    CutToCommonLength(ca, cb);
    if (PrimaryEqual(ca, cb))
        return true;
    PrimaryCollation* c = Primary();
    if (!c || !c->Elements)
        return true;  // the full keys decide
    const std::vector<int32_t>* wa = LeftWeights(*c, a);
    if (!wa || !StartElements(*c, b))
        return true;
    // The weights of b against those of a, up to the first that differs.
    UErrorCode status = U_ZERO_ERROR;
    size_t i = 0;
    for (int32_t w = 0; NextPrimary(*c, w, status); ++i) {
        if (i == wa->size())
            return cut1;  // a's weights begin b's
        if ((*wa)[i] != w)
            return false;
    }
    if (U_FAILURE(status))
        return true;
    return i == wa->size() ? true : cut2;
}

// The part of a text whose weights are those of its value: all of it
// when it is whole, else what its cut cannot change (see
// rtl::CollationStablePrefix).
std::string_view KnownOfCut(std::string_view text, bool cut)
{
    return cut ? text.substr(0, rtl::CollationStablePrefix(text)) : text;
}

}  // namespace

int TDIZBTreeKeyRef::CompareReferences(const uint8_t* r1, const uint8_t* r2, int32_t size)
{
    if (size == 6) {
        int32_t p1 = GetI32(r1), p2 = GetI32(r2);
        if (p1 != p2)
            return p1 < p2 ? -1 : 1;
        uint16_t i1 = GetU16(r1 + 4), i2 = GetU16(r2 + 4);
        return i1 == i2 ? 0 : (i1 < i2 ? -1 : 1);
    }
    for (int32_t i = 0; i < size; ++i)
        if (r1[i] != r2[i])
            return r1[i] < r2[i] ? -1 : 1;
    return 0;
}

void TDIZBTreeKeyRef::SetNumberKeys()
{
    // The short key holds these values whole, as the record does, and
    // CompareShortKeys orders them as CompareNumberKeys does.
    FNumberKeys = !FParts.empty() && std::all_of(FParts.begin(), FParts.end(), [](const TDIZKeyPart& p) {
        switch (p.DataType) {
        case bftSignedInt32:
        case bftDate:
        case bftTime:
        case bftSignedInt64:
        case bftDouble:
        case bftCurrency:
            return p.AddedSize == 0;
        default:
            return false;
        }
    });
}

int TDIZBTreeKeyRef::CompareEntries(const uint8_t* key1, const uint8_t* reference1, const uint8_t* key2,
                                    const uint8_t* reference2, int32_t sessionID)
{
    int c = CompareShortKeys(key1, key2, false, sessionID, reference1, reference2);
    return c != 0 ? c : CompareReferences(reference1, reference2, FReferenceSize);
}

// ---------------------------------------------------------------------------

void TDIZRecordKeyRef::SetPartCount(int32_t count)
{
    TDIZBTreeKeyRef::SetPartCount(count);
    FCompareLengths.assign(size_t(count), -1);
}

void TDIZRecordKeyRef::Assign(const TDIZIndexDef& indexDef, const TDIZBaseFieldManager& fieldManager,
                              TDIZRecordSource* records)
{
    const TDIZFieldDefs& defs = fieldManager.FieldDefs();
    std::vector<TDIZKeyPart> parts;
    int32_t shortOffset = 0, fullOffset = 0;
    for (int32_t i = 0; i < indexDef.ColumnCount(); ++i) {
        const TDIZIndexColumn& col = indexDef.GetColumn(i);
        int32_t fieldNo = defs.GetDefNumberByName(col.FieldName);
        if (fieldNo < 0)
            RaiseDIZ(ec::AssignCannotFindIndex, "Cannot find index field '%s'", {col.FieldName});
        const TDIZFieldDef* def = defs.GetFieldDef(fieldNo);
        if (IsBlobBaseFieldType(def->BaseFieldType()))
            RaiseDIZ(ec::AssignCannotIndexBlob,
                     "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please use "
                     "CAST(blob_field, string) function to convert BLOB field to a string expression before "
                     "indexing.",
                     {col.FieldName});
        TDIZKeyPart p;
        p.OffsetInShortKeyBuffer = shortOffset;
        p.OffsetInFullKeyBuffer = fullOffset;
        p.OffsetInRecordBuffer = def->MemoryOffset();
        p.FieldNo = fieldNo;
        p.DataType = def->BaseFieldType();
        p.Descending = col.Descending;
        p.CaseInsensitive = col.CaseInsensitive;
        p.FullSize = def->MemoryDataSize() + 1;
        // Only strings are shortened; MaxIndexedSize counts bytes of a
        // narrow value and UTF-16 units of a wide one (0: no limit).
        int32_t cutBytes = IsWide(p.DataType) ? 2 * col.MaxIndexedSize : col.MaxIndexedSize;
        int32_t terminator = IsWide(p.DataType) ? 2 : 1;
        if (IsStringBaseFieldType(p.DataType) && col.MaxIndexedSize > 0 &&
            cutBytes + terminator < def->MemoryDataSize()) {
            p.AddedSize = 2;
            p.ShortSize = cutBytes + 3;
        } else {
            p.ShortSize = def->MemoryDataSize() + 1;
        }
        shortOffset = rtl::CheckedAdd(shortOffset, p.ShortSize);
        fullOffset = rtl::CheckedAdd(fullOffset, p.FullSize);
        parts.push_back(p);
    }
    SetPartCount(int32_t(parts.size()));
    FParts = std::move(parts);
    FCompareFieldCount = PartCount();
    FShortKeySize = shortOffset;
    FFullKeySize = fullOffset;
    FHasCutParts = std::any_of(FParts.begin(), FParts.end(), [](const TDIZKeyPart& p) { return p.AddedSize != 0; });
    SetNumberKeys();
    FInPlaceParts.clear();
    for (const TDIZKeyPart& p : FParts) {
        TInPlacePart& q = FInPlaceParts.emplace_back();
        q.KeyOffset = p.OffsetInShortKeyBuffer;
        q.RecordOffset = p.OffsetInRecordBuffer;
        q.Size = p.ShortSize - 1;
        q.NullByte = p.FieldNo / 8;
        q.NullMask = uint8_t(1u << (p.FieldNo % 8));
        q.Kind = p.AddedSize != 0                     ? TInPlacePart::Cut
                 : !IsStringBaseFieldType(p.DataType) ? TInPlacePart::Number
                 : IsWide(p.DataType)                 ? TInPlacePart::WideText
                                                      : TInPlacePart::NarrowText;
    }
    FReferenceSize = 6;
    LRecords = records;
    FMemoryRecordSize = fieldManager.MemoryRecordBufferSize();
    FLeftRecord.clear();
    FLeftFullKeyMade = false;
}

void TDIZRecordKeyRef::MakeShortKeyFromRecordBuffer(const uint8_t* rec, uint8_t* key)
{
    if (FHasCutParts) {
        FLeftRecord.assign(rec, rec + std::max(FMemoryRecordSize, 0));
        FLeftFullKeyMade = false;
    }
    for (const TDIZKeyPart& p : FParts) {
        uint8_t* out = key + p.OffsetInShortKeyBuffer;
        int32_t room = p.ShortSize - p.AddedSize - 1;
        if (IsFieldNull(rec, p.FieldNo)) {
            out[0] = 1;
            continue;
        }
        out[0] = 0;
        const uint8_t* value = rec + p.OffsetInRecordBuffer;
        CheckValueFits(p, value);
        if (p.AddedSize == 0) {
            std::memcpy(out + 1, value, size_t(room));
            continue;
        }
        std::memset(out + 1, 0, size_t(room + p.AddedSize));
        if (IsWide(p.DataType)) {
            int32_t units = 0;
            while (units < room / 2 && (value[2 * units] | value[2 * units + 1]) != 0)
                ++units;
            if (units > 0 && units == room / 2) {
                // Never keep half a surrogate pair.
                char16_t last = char16_t(value[2 * units - 2] | (value[2 * units - 1] << 8));
                if ((last & 0xFC00) == 0xD800)
                    --units;
            }
            std::memcpy(out + 1, value, size_t(units) * 2);
        } else {
            size_t len = 0;
            while (len < size_t(room) + 4 && value[len] != 0)
                ++len;
            size_t n = rtl::Utf8PrefixBytes(std::string_view(reinterpret_cast<const char*>(value), len), size_t(room));
            std::memcpy(out + 1, value, n);
        }
    }
}

bool TDIZRecordKeyRef::ShortKeyHasRecordBytes(const uint8_t* rec, const uint8_t* key) const
{
    if (FInPlaceParts.size() != FParts.size())
        return false;
    for (size_t i = 0; i < FInPlaceParts.size(); ++i) {
        const TInPlacePart& q = FInPlaceParts[i];
        const uint8_t* in = key + q.KeyOffset;
        // A null part is its null byte alone (the making leaves the bytes
        // behind it as they were).
        if (rec[q.NullByte] & q.NullMask) {
            if (in[0] != 1)
                return false;
            continue;
        }
        // A shortened part's bytes depend on where the value was cut.
        if (in[0] != 0 || q.Kind == TInPlacePart::Cut)
            return false;
        const uint8_t* value = rec + q.RecordOffset;
        if (!SameBytes(in + 1, value, size_t(q.Size)))
            return false;
        // Bytes that differ are left to the making, which checks them; a
        // narrow text of the key's bytes ends where it holds a zero.
        if (q.Kind == TInPlacePart::WideText ||
            (q.Kind == TInPlacePart::NarrowText && !std::memchr(value, 0, size_t(q.Size))))
            CheckValueFits(FParts[i], value);
    }
    return true;
}

void TDIZRecordKeyRef::CheckValueFits(const TDIZKeyPart& p, const uint8_t* value)
{
    if (!IsStringBaseFieldType(p.DataType))
        return;
    const int32_t area = p.FullSize - 1;
    bool terminated = false;
    if (IsWide(p.DataType)) {
        for (int32_t i = 0; i + 1 < area && !terminated; i += 2)
            terminated = (value[i] | value[i + 1]) == 0;
    } else {
        terminated = std::memchr(value, 0, size_t(std::max(area, 0))) != nullptr;
    }
    // A text without its terminator (a damaged record) would be read past
    // its field and past the key.
    if (!terminated)
        RaiseDIZ(ec::CheckValueFitsInvalidRecordData, "Invalid record data for index key. FieldNo=%d",
                 {int64_t(p.FieldNo)});
}

void TDIZRecordKeyRef::MakeFullKeyFromRecordBuffer(const uint8_t* rec, uint8_t* key) const
{
    for (const TDIZKeyPart& p : FParts) {
        uint8_t* out = key + p.OffsetInFullKeyBuffer;
        if (IsFieldNull(rec, p.FieldNo)) {
            out[0] = 1;
            continue;
        }
        out[0] = 0;
        CheckValueFits(p, rec + p.OffsetInRecordBuffer);
        std::memcpy(out + 1, rec + p.OffsetInRecordBuffer, size_t(p.FullSize - 1));
    }
}

void TDIZRecordKeyRef::MakeFullKeyFromRecordID(const uint8_t* reference, uint8_t* key, int32_t sessionID)
{
    TDIZPageItemID id;
    id.PageNo = GetI32(reference);
    id.PageItemNo = GetU16(reference + 4);
    if (FStoredRecord && id == FStoredID) {
        MakeFullKeyFromRecordBuffer(FStoredRecord, key);
        return;
    }
    std::vector<uint8_t>& rec = FRecordScratch;
    rec.assign(size_t(std::max(FMemoryRecordSize, 1)), 0);
    ++FFullKeyReads;
    if (!LRecords || !LRecords->ReadRecord(sessionID, id, rec.data()))
        RaiseDIZ(ec::MakeFullKeyFromRecordIDCannotRetrieveRecord, "Cannot retrieve record for index");
    MakeFullKeyFromRecordBuffer(rec.data(), key);
}

void TDIZRecordKeyRef::SetPartialCompare(const uint8_t* rec, bool partialCompare)
{
    FCompareLengths.assign(FParts.size(), -1);
    if (!partialCompare)
        return;
    for (size_t i = 0; i < FParts.size(); ++i) {
        const TDIZKeyPart& p = FParts[i];
        if (!IsStringBaseFieldType(p.DataType) || IsFieldNull(rec, p.FieldNo))
            continue;
        int32_t units = 0;
        PartText(p.DataType, rec + p.OffsetInRecordBuffer, p.FullSize - 1, units);
        FCompareLengths[i] = units;  // bytes of a narrow value, units of a wide one
    }
}

namespace {

// -1, 0 or 1 as two stored whole numbers, dates or times compare; 2 for a
// value of another type.
int CompareStoredWholeNumbers(TDIZBaseFieldType type, const uint8_t* a, const uint8_t* b)
{
    switch (type) {
    case TDIZBaseFieldType::bftSignedInt32:
    case TDIZBaseFieldType::bftDate:
    case TDIZBaseFieldType::bftTime:
        return CompareStored<int32_t>(a, b);
    case TDIZBaseFieldType::bftSignedInt64:
        return CompareStored<int64_t>(a, b);
    default:
        return 2;
    }
}

}  // namespace

int TDIZRecordKeyRef::ComparePart(const TDIZKeyPart& part, const uint8_t* v1, const uint8_t* v2, bool null1, bool null2,
                                  int32_t length, int32_t area) const
{
    // Whole numbers, dates, times and narrow texts without the general
    // comparison's dispatch (the same answer: it compares them so).
    if (!null1 && !null2) {
        int c = CompareStoredWholeNumbers(part.DataType, v1, v2);
        if (c == 2) {
            switch (part.DataType) {
            case TDIZBaseFieldType::bftDouble:
            case TDIZBaseFieldType::bftCurrency:
                c = CompareStored<double>(v1, v2);  // a NaN is equal to all, as the value comparison has it
                break;
            case TDIZBaseFieldType::bftChar:
            case TDIZBaseFieldType::bftVarchar:
            case TDIZBaseFieldType::bftBytes:
                c = CompareNarrowTexts(v1, area, v2, area, length, part.CaseInsensitive);
                break;
            default:
                break;
            }
        }
        if (c != 2)
            return part.Descending ? -c : c;
    }
    TDIZCompareValuesArgs a;
    a.Size1 = area;
    a.Size2 = area;
    a.Value1 = v1;
    a.Value2 = v2;
    a.DataType1 = part.DataType;
    a.DataType2 = part.DataType;
    a.IsNull1 = null1;
    a.IsNull2 = null2;
    a.Length = length;
    a.CaseInsensitive = part.CaseInsensitive;
    int c = CompareValuesSign(a);
    return part.Descending ? -c : c;
}

bool TDIZRecordKeyRef::Undecided(const TDIZKeyPart& part, const uint8_t* v1, const uint8_t* v2) const
{
    int32_t area = part.ShortSize - 1;
    int32_t room = part.ShortSize - part.AddedSize - 1;
    const bool wide = IsWide(part.DataType);
    // A narrow prefix is cut before a character that does not fit (up to 3
    // bytes short of the room), a wide one before half a surrogate pair.
    int32_t full = wide ? room / 2 - 1 : room - 3;
    int32_t u1 = PartUnits(part.DataType, v1, area), u2 = PartUnits(part.DataType, v2, area);
    if (u1 < full && u2 < full)
        return false;  // both values are whole
    const bool cut1 = u1 >= full, cut2 = u2 >= full;
    if (!wide) {
        std::string_view s1(reinterpret_cast<const char*>(v1), size_t(u1));
        std::string_view s2(reinterpret_cast<const char*>(v2), size_t(u2));
        return PrimaryPrefixesAgree(KnownOfCut(s1, cut1), KnownOfCut(s2, cut2), cut1, cut2);
    }
    std::string s1 = PartText(part.DataType, v1, area, u1);
    std::string s2 = PartText(part.DataType, v2, area, u2);
    return PrimaryPrefixesAgree(KnownOfCut(s1, cut1), KnownOfCut(s2, cut2), cut1, cut2);
}

bool TDIZRecordKeyRef::CompareCutNarrowText(const TDIZKeyPart& part, const uint8_t* v1, const uint8_t* v2,
                                            int32_t length, int& order, bool& open) const
{
    if (part.DataType != TDIZBaseFieldType::bftChar && part.DataType != TDIZBaseFieldType::bftVarchar)
        return false;
    const int32_t area = part.ShortSize - 1;
    const int32_t full = part.ShortSize - part.AddedSize - 1 - 3;  // see Undecided
    if (length < 0) {
        // Most texts of a search differ from the key early, in a letter or
        // digit of plain ASCII after a common part of such characters:
        // those bytes decide at once, as the weight table orders them.
        // (Equal areas are decided below.)
        const int32_t m = FirstDifference(v1, v2, area);
        const AsciiTables& tables = CurrentAsciiTables();
        if (const uint32_t* w = m < area ? tables.SingleWeights : nullptr) {
            const uint32_t w1 = w[v1[m]], w2 = w[v2[m]];
            // The byte after the difference has a weight of its own, or
            // the text ends there; where it may have been cut there, only
            // when nothing that followed could change the last byte's.
            auto endsOrSingle = [&](const uint8_t* v) {
                return m + 1 >= area || (v[m + 1] == 0 ? m + 1 < full || tables.CutKeeps[v[m]] : w[v[m + 1]] != 0);
            };
            if (w1 != 0 && w2 != 0 && w1 != w2 && endsOrSingle(v1) && endsOrSingle(v2) && SingleUpTo(tables, v1, m)) {
                order = w1 < w2 ? -1 : 1;
                if (part.Descending)
                    order = -order;
                open = false;
                return true;
            }
        }
    }
    const int32_t u1 = PartUnits(part.DataType, v1, area), u2 = PartUnits(part.DataType, v2, area);
    std::string_view s1(reinterpret_cast<const char*>(v1), size_t(u1));
    std::string_view s2(reinterpret_cast<const char*>(v2), size_t(u2));
    if (s1 == s2) {
        // The same bytes: equal, and open when cut.
        order = 0;
        open = u1 >= full;
        return true;
    }
    if (length >= 0) {
        s1 = s1.substr(0, rtl::Utf8PrefixBytes(s1, size_t(length)));
        s2 = s2.substr(0, rtl::Utf8PrefixBytes(s2, size_t(length)));
    }
    // A base letter that differs inside both short texts orders them as
    // their values (at either strength) and leaves nothing open; of a text
    // that may go on past the cut, only what the cut cannot change counts.
    const bool cut1 = u1 >= full && s1.size() == size_t(u1), cut2 = u2 >= full && s2.size() == size_t(u2);
    int shorter = 0;
    if (!rtl::ComparePrimaryWeightsOfCut(s1, cut1, s2, cut2, order, shorter) || order == 0)
        return false;
    if (part.Descending)
        order = -order;
    open = false;
    return true;
}

int TDIZRecordKeyRef::CompareShortKeys(const uint8_t* key1, const uint8_t* key2, bool mayUseFullKeys, int32_t sessionID,
                                       const uint8_t* reference1, const uint8_t* reference2)
{
    for (int32_t i = 0; i < FCompareFieldCount; ++i) {
        const TDIZKeyPart& p = FParts[size_t(i)];
        const uint8_t* v1 = key1 + p.OffsetInShortKeyBuffer;
        const uint8_t* v2 = key2 + p.OffsetInShortKeyBuffer;
        bool null1 = v1[0] == 1, null2 = v2[0] == 1;
        // Whole numbers, dates and times of two values in place, as
        // ComparePart orders them (the most common keys of all).
        if (p.AddedSize == 0 && !null1 && !null2) {
            const int c = CompareStoredWholeNumbers(p.DataType, v1 + 1, v2 + 1);
            if (c != 2) {
                if (c != 0)
                    return p.Descending ? -c : c;
                continue;
            }
        }
        int32_t length = FCompareLengths[size_t(i)];
        int32_t cap = IsWide(p.DataType) ? (p.ShortSize - p.AddedSize - 1) / 2 : p.ShortSize - p.AddedSize - 1;
        if (p.AddedSize != 0 && length > cap)
            length = cap;
        int c = 0;
        bool open = false;
        if (p.AddedSize == 0 || null1 || null2) {
            c = ComparePart(p, v1 + 1, v2 + 1, null1, null2, length, p.ShortSize - 1);
        } else if (!CompareCutNarrowText(p, v1 + 1, v2 + 1, length, c, open)) {
            c = ComparePart(p, v1 + 1, v2 + 1, null1, null2, length, p.ShortSize - 1);
            open = Undecided(p, v1 + 1, v2 + 1);
        }
        if (open) {
            if (mayUseFullKeys && reference2) {
                FFullKey1.resize(size_t(FFullKeySize));
                FFullKey2.resize(size_t(FFullKeySize));
                // The left side from the record the key was made from; a key
                // read from the tree from its record.
                const uint8_t* left = nullptr;
                if (!FLeftRecord.empty()) {
                    if (!FLeftFullKeyMade) {
                        FLeftFullKey.resize(size_t(FFullKeySize));
                        MakeFullKeyFromRecordBuffer(FLeftRecord.data(), FLeftFullKey.data());
                        FLeftFullKeyMade = true;
                    }
                    left = FLeftFullKey.data();
                } else if (reference1) {
                    MakeFullKeyFromRecordID(reference1, FFullKey1.data(), sessionID);
                    left = FFullKey1.data();
                }
                if (left) {
                    MakeFullKeyFromRecordID(reference2, FFullKey2.data(), sessionID);
                    return CompareFullKeys(left, FFullKey2.data());
                }
            }
            // Without both full keys the cut part leaves the keys equal: a
            // later part must not order them against their values.
            return 0;
        }
        if (c != 0)
            return c;
    }
    return 0;
}

int TDIZRecordKeyRef::CompareEntries(const uint8_t* key1, const uint8_t* reference1, const uint8_t* key2,
                                     const uint8_t* reference2, int32_t sessionID)
{
    // Both sides are entries of the tree: the record a key was made from
    // last is neither of them.
    struct KeepLeftRecord {
        std::vector<uint8_t>& Record;
        std::vector<uint8_t> Kept;
        explicit KeepLeftRecord(std::vector<uint8_t>& r) : Record(r), Kept(std::move(r)) { Record.clear(); }
        ~KeepLeftRecord() { Record = std::move(Kept); }
    } keep(FLeftRecord);
    int c = CompareShortKeys(key1, key2, true, sessionID, reference1, reference2);
    return c != 0 ? c : CompareReferences(reference1, reference2, FReferenceSize);
}

int TDIZRecordKeyRef::CompareRecordBuffers(const uint8_t* record1, const uint8_t* record2, int32_t fieldCount) const
{
    for (int32_t i = 0; i < fieldCount; ++i) {
        const TDIZKeyPart& p = FParts[size_t(i)];
        const uint8_t* v1 = record1 + p.OffsetInRecordBuffer;
        const uint8_t* v2 = record2 + p.OffsetInRecordBuffer;
        const bool null1 = IsFieldNull(record1, p.FieldNo), null2 = IsFieldNull(record2, p.FieldNo);
        if (!null1)
            CheckValueFits(p, v1);
        if (!null2)
            CheckValueFits(p, v2);
        int c = ComparePart(p, v1, v2, null1, null2, FCompareLengths[size_t(i)], p.FullSize - 1);
        if (c != 0)
            return c;
    }
    return 0;
}

int TDIZRecordKeyRef::CompareFullKeys(const uint8_t* key1, const uint8_t* key2)
{
    for (int32_t i = 0; i < FCompareFieldCount; ++i) {
        const TDIZKeyPart& p = FParts[size_t(i)];
        const uint8_t* v1 = key1 + p.OffsetInFullKeyBuffer;
        const uint8_t* v2 = key2 + p.OffsetInFullKeyBuffer;
        int c = ComparePart(p, v1 + 1, v2 + 1, v1[0] == 1, v2[0] == 1, FCompareLengths[size_t(i)], p.FullSize - 1);
        if (c != 0)
            return c;
    }
    return 0;
}

// ---------------------------------------------------------------------------

TDIZPageKeyRef::TDIZPageKeyRef()
{
    TDIZKeyPart p;
    p.ShortSize = 4;
    p.FullSize = 4;
    p.DataType = bftSignedInt32;
    FParts.push_back(p);
    FShortKeySize = 4;
    FFullKeySize = 4;
    FReferenceSize = 2;
    FCompareFieldCount = 1;
}

int TDIZPageKeyRef::CompareShortKeys(const uint8_t* key1, const uint8_t* key2, bool, int32_t, const uint8_t*,
                                     const uint8_t*)
{
    return CompareFullKeys(key1, key2);
}

int TDIZPageKeyRef::CompareFullKeys(const uint8_t* key1, const uint8_t* key2)
{
    int32_t a = GetI32(key1), b = GetI32(key2);
    return a == b ? 0 : (a < b ? -1 : 1);
}

// ---------------------------------------------------------------------------

void TDIZKeyPath::AddItem(int32_t pageNo, int32_t entryNo, int32_t entryCount)
{
    if (ItemNo < 0 || ItemNo >= MaxLevels)
        RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
    Items[size_t(ItemNo)] = {pageNo, entryNo, entryCount};
    ++ItemNo;
    ++Count;
}

void TDIZKeyPath::DeleteLastItem()
{
    if (Count > 0) {
        --Count;
        --ItemNo;
    }
}

bool TDIZKeyPath::PageExists(int32_t pageNo) const
{
    for (int32_t i = 0; i < Count; ++i)
        if (Items[size_t(i)].PageNo == pageNo)
            return true;
    return false;
}

int TDIZKeyPath::Compare(const TDIZKeyPath& other) const
{
    if (Count != other.Count)
        RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
    for (int32_t i = 0; i < Count; ++i) {
        const TDIZKeyPathItem& a = Items[size_t(i)];
        const TDIZKeyPathItem& b = other.Items[size_t(i)];
        if (a.PageNo != b.PageNo)
            RaiseDIZ(ec::CompareInvalidIndexKey, "Invalid index key path");
        if (b.EntryNo > a.EntryNo)
            return -1;
        if (b.EntryNo < a.EntryNo)
            return 1;
    }
    return 0;
}

double TDIZKeyPath::GetApproxRecNoInPercents() const
{
    int64_t below = 0, all = 1;
    for (int32_t i = Count - 1; i >= 0; --i) {
        const TDIZKeyPathItem& it = Items[size_t(i)];
        if (it.EntryCount <= 0)
            return 0.0;  // a path of entry numbers only has no size
        below = rtl::CheckedAdd(below, rtl::CheckedMul(int64_t(it.EntryNo), all));
        all = rtl::CheckedMul(all, int64_t(it.EntryCount));
    }
    return double(below) / double(all);
}

int64_t TDIZKeyPath::GetBitmapRecNoByIndexPosition(int32_t maxEntriesPerPage) const
{
    int64_t base = int64_t(maxEntriesPerPage) + 1;
    int64_t result = 0, power = 1;
    for (int32_t i = 0; i < Count; ++i) {
        const TDIZKeyPathItem& it = Items[size_t(Count - 1 - i)];
        result = rtl::CheckedAdd(result, rtl::CheckedMul(int64_t(it.EntryNo) + 1, power));
        if (i + 1 < Count)
            power = rtl::CheckedMul(power, base);
    }
    return result;
}

void TDIZKeyPath::FillItemsByBitmapRecNo(int64_t recordNo, int32_t maxEntriesPerPage)
{
    Clear();
    int64_t base = int64_t(maxEntriesPerPage) + 1;
    if (recordNo <= 0 || base < 2)
        return;
    int32_t digits[MaxLevels];
    int32_t n = 0;
    while (recordNo > 0) {
        if (n >= MaxLevels)
            RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
        digits[n++] = int32_t(recordNo % base);
        recordNo /= base;
    }
    for (int32_t i = n - 1; i >= 0; --i)
        AddItem(-1, digits[i] - 1, 0);
}

std::string IndexCollationIdentity()
{
    // Making a collator costs more than a table open should pay each time:
    // the identity is kept for the locale it was made for.
    static std::mutex mutex;
    static std::string cachedLocale, cachedIdentity;
    std::string locale = rtl::CollationLocale();
    std::lock_guard guard(mutex);
    if (!cachedIdentity.empty() && cachedLocale == locale)
        return cachedIdentity;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
    char version[U_MAX_VERSION_STRING_LENGTH] = "unknown";
    if (U_SUCCESS(status) && c) {
        UVersionInfo info;
        c->getVersion(info);
        u_versionToString(info, version);
    }
    cachedLocale = locale;
    cachedIdentity = locale + "/" + version;
    return cachedIdentity;
}

bool IndexCollationMatches(std::string_view storedIdentity)
{
    return storedIdentity == IndexCollationIdentity();
}

bool IndexDependsOnCollation(const TDIZIndexDef& indexDef, const TDIZFieldDefs& fieldDefs)
{
    for (int32_t i = 0; i < indexDef.ColumnCount(); ++i) {
        const TDIZFieldDef* field = fieldDefs.GetFieldDefByName(indexDef.GetColumn(i).FieldName);
        if (field && IsStringBaseFieldType(field->BaseFieldType()))
            return true;
    }
    return false;
}

namespace {
constexpr char kCollationTag[4] = {'I', 'C', 'O', 'L'};
}

void WriteIndexCollationRecord(rtl::TStream& stream, std::string_view identity)
{
    if (identity.empty())
        return;
    if (identity.size() > 0xFFFF)
        RaiseDIZ(ec::RebuildDatabaseFileNotEnoughSpace, "Invalid index collation record in the metadata of the table");
    uint8_t head[6];
    std::memcpy(head, kCollationTag, 4);
    const uint16_t n = uint16_t(identity.size());
    head[4] = uint8_t(n & 0xFF);
    head[5] = uint8_t(n >> 8);
    stream.WriteBuffer(head, 6);
    stream.WriteBuffer(identity.data(), int64_t(identity.size()));
}

std::string ReadIndexCollationRecord(rtl::TStream& stream)
{
    const int64_t left = stream.Size() - stream.Position();
    if (left < 6)
        return {};
    uint8_t head[6];
    stream.ReadBuffer(head, 6);
    if (std::memcmp(head, kCollationTag, 4) != 0)
        return {};
    const int64_t n = int64_t(head[4]) | (int64_t(head[5]) << 8);
    if (n == 0 || n > left - 6)
        RaiseDIZ(ec::RebuildDatabaseFileNotEnoughSpace, "Invalid index collation record in the metadata of the table");
    std::string identity(size_t(n), '\0');
    stream.ReadBuffer(identity.data(), n);
    return identity;
}

void RegisterKeyPathFactory()
{
    TDIZKeyPathFactory factory;
    factory.Create = [] { return new TDIZKeyPath(); };
    factory.Free = [](TDIZKeyPath* path) { delete path; };
    SetKeyPathFactory(factory);
}

}  // namespace engine
