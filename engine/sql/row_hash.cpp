/*
 * Turns typed column values into key hashes, compares such values for equality, and maintains an
 * open-addressed slot table with optional chains of rows sharing a key. A key hash is built one
 * column at a time through Add, which passes the running hash along and refuses values it cannot
 * hash or whose kind differs from the column's earlier ones. Hashing and SameKeyValue must agree:
 * two values of one kind that compare equal have to give the same hash, so a change to one side
 * needs the matching change in the other.
 */
#include "engine/sql/row_hash.h"

#include "engine/base/engine_types.h"
#include "engine/base/value_compare.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

namespace engine {

using enum TDIZBaseFieldType;

namespace {

// Shared by the integer types, so integers of different widths can meet in one column; other
// values use their type number as kind.
constexpr int IntegerKind = -2;

// Every step is reversible, so distinct inputs stay distinct while their differences spread into
// the low bits that pick a slot.
uint64_t Mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

template <typename T> bool Read(const TDIZVariant& v, T& out)
{
    // A buffer shorter than the target leaves out untouched, so callers see their initial value.
    if (v.DataSize() < static_cast<int32_t>(sizeof out))
        return false;
    std::memcpy(&out, v.pData(), sizeof out);
    return true;
}

// A text's bytes up to its terminator (a zero unit of its width).
std::string_view TextBytes(const TDIZVariant& v, size_t unit)
{
    const auto* p = reinterpret_cast<const char*>(v.pData());
    // The limit counts whole units: 7 bytes of two-byte text give 3 units, and the odd byte is
    // ignored.
    const size_t limit = v.DataSize() > 0 ? static_cast<size_t>(v.DataSize()) / unit : 0;
    if (unit == 1) {
        const void* end = std::memchr(p, 0, limit);
        return std::string_view(p, end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - p) : limit);
    }
    size_t n = 0;
    while (n < limit && !(p[n * unit] == 0 && p[n * unit + 1] == 0))
        ++n;
    return std::string_view(p, n * unit);
}

// The hash of a narrow text's bytes up to its terminator (or the end of
// its buffer), read eight at a time: the same text gives the same hash in
// buffers of any size.
uint64_t NarrowTextHash(const uint8_t* p, size_t limit)
{
    constexpr uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
    uint64_t h = 0x243f6a8885a308d3ULL;
    size_t i = 0;
    for (; i + 8 <= limit; i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, p + i, sizeof w);
        // The lowest byte marked is the first zero one (the marks above it
        // may be false).
        const uint64_t zero = (w - Ones) & ~w & Highs;
        if (zero != 0) {
            const int n = std::countr_zero(zero) / 8;
            // Keeps the n bytes before the terminator. With n = 3 the mask is 0xFFFFFF; n = 0 is
            // handled apart because a shift by 64 is undefined.
            w = n == 0 ? 0 : w & (~uint64_t(0) >> (64 - 8 * n));
            return Mix(h ^ w ^ ((uint64_t(i) + uint64_t(n)) << 56));
        }
        h = Mix(h ^ w);
    }
    // The tail must produce the same word and length as the early return above. "abc" gives w =
    // 0x636261 and length 3 on either path. At most 7 bytes remain, so the top byte is free for
    // the length, of which the low 8 bits are kept.
    uint64_t w = 0;
    size_t n = 0;
    for (; i + n < limit && p[i + n] != 0; ++n)
        w |= uint64_t(p[i + n]) << (8 * n);
    return Mix(h ^ w ^ ((uint64_t(i) + uint64_t(n)) << 56));
}

// Two narrow texts (each up to its terminator or the end of its buffer)
// are equal.
bool SameNarrowText(const TDIZVariant& a, const TDIZVariant& b)
{
    const uint8_t* x = a.pData();
    const uint8_t* y = b.pData();
    const size_t nx = x != nullptr && a.DataSize() > 0 ? static_cast<size_t>(a.DataSize()) : 0;
    const size_t ny = y != nullptr && b.DataSize() > 0 ? static_cast<size_t>(b.DataSize()) : 0;
    for (size_t i = 0;; ++i) {
        // Past its end a buffer reads as zero, so "ab" filling 2 bytes equals "ab" with a
        // terminator in 10. A null pointer counts as empty text, and the loop ends at the latest
        // just past the longer buffer.
        const uint8_t cx = i < nx ? x[i] : 0, cy = i < ny ? y[i] : 0;
        if (cx != cy)
            return false;
        if (cx == 0)
            return true;
    }
}

bool IsWide(TDIZBaseFieldType type)
{
    return type == bftWideChar || type == bftWideVarchar;
}

// The hash of a value that is no null; false when it cannot be hashed.
bool ValueHash(const TDIZVariant& v, int& kind, uint64_t& out)
{
    const TDIZBaseFieldType type = v.DataType();
    if (IsIntegerCompareType(type)) {
        kind = IntegerKind;
        out = static_cast<uint64_t>(RawIntegerValue(v));
        return true;
    }
    kind = static_cast<int>(type);
    switch (type) {
    case bftDouble:
    case bftCurrency: {
        double x = 0;
        // NaN is refused because it never equals itself. The hash is taken from the bits, so both
        // zeros, which compare equal, must first become one pattern.
        if (!Read(v, x) || std::isnan(x))
            return false;
        if (x == 0)
            x = 0;  // -0 is 0
        std::memcpy(&out, &x, sizeof out);
        return true;
    }
    case bftSingle: {
        float x = 0;
        if (!Read(v, x) || std::isnan(x))
            return false;
        const double d = x == 0 ? 0.0 : double(x);
        std::memcpy(&out, &d, sizeof out);
        return true;
    }
    case bftDate:
    case bftTime: {
        int32_t x = 0;
        if (!Read(v, x))
            return false;
        out = static_cast<uint64_t>(static_cast<int64_t>(x));
        return true;
    }
    case bftDateTime: {
        TDIZDateTime x;
        if (!Read(v, x))
            return false;
        // Date fills the high half and time the low one; going through uint32_t keeps a negative
        // time from spreading its sign into the date. Date 1 and time 5 give 0x0000000100000005.
        out = (static_cast<uint64_t>(static_cast<uint32_t>(x.Date)) << 32) | static_cast<uint32_t>(x.Time);
        return true;
    }
    case bftChar:
    case bftVarchar:
    case bftWideChar:
    case bftWideVarchar:
        if (v.pData() == nullptr)
            return false;
        if (IsWide(type))
            out = std::hash<std::string_view>()(TextBytes(v, 2));
        else
            out = NarrowTextHash(v.pData(), v.DataSize() > 0 ? static_cast<size_t>(v.DataSize()) : 0);
        return true;
    case bftLogical:
        out = v.AsBoolean() ? 1 : 2;
        return true;
    default:
        return false;
    }
}

}  // namespace

int64_t RawIntegerValue(const TDIZVariant& v)
{
    const void* p = v.pData();
    const TDIZBaseFieldType type = v.DataType();
    const int32_t width = type == bftSignedInt8 || type == bftUnsignedInt8     ? 1
                          : type == bftSignedInt16 || type == bftUnsignedInt16 ? 2
                          : type == bftSignedInt64                             ? 8
                                                                               : 4;
    // The value is loaded directly only when the buffer holds the type's full width; otherwise the
    // variant's own conversion decides.
    if (p == nullptr || v.DataSize() < width || !IsIntegerCompareType(type))
        return v.AsInt64();
    return LoadIntegerValue(p, type);
}

// Folds one column into the running hash. On false the hash is unchanged, but kinds recorded for
// earlier columns of the same row remain.
bool TDIZKeyKinds::Add(size_t column, const TDIZVariant& value, uint64_t& hash)
{
    uint64_t h = 0x5bd1e995;
    if (!value.IsNull()) {
        int kind = Unset;
        if (!ValueHash(value, kind, h))
            return false;
        // The first non-null value fixes the column's kind. Nulls skip this and hash to a
        // constant, so they fit a column of any kind.
        int& seen = FKinds[column];
        if (seen == Unset)
            seen = kind;
        else if (seen != kind)
            return false;
    }
    // The previous hash goes into the mix, so the result depends on the order in which columns are
    // added.
    hash = Mix(hash ^ h) + column;
    return true;
}

// Two nulls count as equal here, unlike in an SQL comparison. The type of a alone picks the
// comparison, so both values should be of one kind, as Add enforces per column.
bool SameKeyValue(const TDIZVariant& a, const TDIZVariant& b)
{
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    const TDIZBaseFieldType type = a.DataType();
    if (IsIntegerCompareType(type))
        return RawIntegerValue(a) == RawIntegerValue(b);
    switch (type) {
    case bftDouble:
    case bftCurrency: {
        double x = 0, y = 0;
        Read(a, x);
        Read(b, y);
        return x == y;
    }
    case bftSingle: {
        float x = 0, y = 0;
        Read(a, x);
        Read(b, y);
        return x == y;
    }
    case bftDate:
    case bftTime: {
        int32_t x = 0, y = 0;
        Read(a, x);
        Read(b, y);
        return x == y;
    }
    case bftDateTime: {
        TDIZDateTime x, y;
        Read(a, x);
        Read(b, y);
        return x == y;
    }
    case bftChar:
    case bftVarchar:
    case bftWideChar:
    case bftWideVarchar:
        if (!IsWide(type))
            return SameNarrowText(a, b);
        return TextBytes(a, 2) == TextBytes(b, 2);
    case bftLogical:
        return a.AsBoolean() == b.AsBoolean();
    default:
        return false;
    }
}

TDIZKeyTable::TDIZKeyTable(size_t expected, bool chained) : FChained(chained)
{
    size_t slots = 16;
    // The count stays a power of two so that a mask can replace the modulo. For 100 expected keys
    // it reaches 256; the upper bound also stops the doubling for huge estimates.
    while (slots < expected * 2 && slots < (size_t(1) << 40))
        slots *= 2;
    // Most operators meet far fewer keys than rows: start small and grow.
    slots = std::min<size_t>(slots, size_t(1) << 16);
    // A slot holding -1 is empty.
    FSlotKey.assign(slots, -1);
    FSlotHash.assign(slots, 0);
    FMask = slots - 1;
}

// Appends a row to its key's chain. FLastRow must already hold an earlier, different row for the
// key: rows 3, 7 and 9 give FNext[3] = 7 and FNext[7] = 9.
void TDIZKeyTable::Chain(size_t key, int64_t row)
{
    if (!FChained)
        return;
    const auto last = static_cast<size_t>(FLastRow[key]);
    // Space is made for the previous row only, so a chain's last row may lie beyond the end of
    // FNext, which a reader must treat as the end of the chain.
    if (FNext.size() <= last)
        FNext.resize(std::max(last + 1, FNext.size() * 2), -1);
    FNext[last] = row;
    FLastRow[key] = row;
}

// Doubles the slots and places each key again from its stored hash, without reading key values.
// Key numbers do not change, so FLastRow stays valid.
void TDIZKeyTable::Grow()
{
    const size_t slots = FSlotKey.size() * 2;
    std::vector<int64_t> keys(slots, -1);
    std::vector<uint64_t> hashes(slots, 0);
    const size_t mask = slots - 1;
    for (size_t i = 0; i < FSlotKey.size(); ++i) {
        if (FSlotKey[i] < 0)
            continue;
        // One more hash bit now counts: hash 0x13 moves from home slot 3 of 16 to 19 of 32.
        // Collisions step to the next slot, and the doubled size guarantees a free one.
        size_t j = FSlotHash[i] & mask;
        while (keys[j] >= 0)
            j = (j + 1) & mask;
        keys[j] = FSlotKey[i];
        hashes[j] = FSlotHash[i];
    }
    // The old arrays are replaced only after both new ones are filled, so a failed allocation
    // leaves the table as it was.
    FSlotKey.swap(keys);
    FSlotHash.swap(hashes);
    FMask = mask;
}

}  // namespace engine
