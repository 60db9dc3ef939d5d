// Keys of the B-tree indexes and positions in them.
//
// A key reference describes how the keys of one tree are laid out and
// compared.  Record indexes build their keys from the indexed columns of a
// record (TDIZRecordKeyRef); page indexes use one 32-bit page number
// (TDIZPageKeyRef).
//
// Short key (stored in index entries): per part one null byte (1 = null,
// 0 = a value follows), then the value bytes.  A string part whose column
// indexes fewer characters than the field holds is shortened: it keeps the
// first MaxIndexedSize bytes of a narrow (UTF-8) value, cut before a
// character that would not fit, or the first MaxIndexedSize UTF-16 units
// of a wide value, followed by a zero terminator (2 bytes).  Other parts
// keep the whole value.  Full key (built on demand, never stored): the null
// byte and the whole memory value of every part.
//
// Order: parts in column order, each by the engine's value comparison
// (strings by the collation, nulls first, descending parts reversed).
// Where a shortened part cannot decide (the stored prefixes agree at the
// collation's primary strength and one of them may have been cut) the
// full keys decide, read from the records; without them the keys count as
// equal, so a cut prefix never orders two records against their values.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_types.h"
#include "engine/base/metadata.h"

namespace engine {

class TDIZBaseFieldManager;

// Whether two runs of bytes are the same; runs of up to 16 bytes as two
// words each that may overlap (asked for every record of a walk, a call of
// memcmp would cost more than the bytes).
inline bool SameBytes(const uint8_t* a, const uint8_t* b, size_t size)
{
    auto same = [](const uint8_t* x, const uint8_t* y, auto word) {
        decltype(word) u, v;
        std::memcpy(&u, x, sizeof u);
        std::memcpy(&v, y, sizeof v);
        return u == v;
    };
    if (size > 16)
        return std::memcmp(a, b, size) == 0;
    if (size >= 8)
        return same(a, b, uint64_t()) && same(a + size - 8, b + size - 8, uint64_t());
    if (size >= 4)
        return same(a, b, uint32_t()) && same(a + size - 4, b + size - 4, uint32_t());
    if (size >= 2)
        return same(a, b, uint16_t()) && same(a + size - 2, b + size - 2, uint16_t());
    return size == 0 || a[0] == b[0];
}

// -1, 0 or 1 as the numbers of type T stored at a and b compare (a NaN is
// equal to all).
template <typename T> int CompareStored(const uint8_t* a, const uint8_t* b)
{
    T x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : y < x ? 1 : 0;
}

// Reads a record in memory layout for the full-key comparisons of an index.
class TDIZRecordSource {
public:
    virtual ~TDIZRecordSource() = default;
    // False when the session sees no record with that identifier.
    virtual bool ReadRecord(int32_t sessionID, const TDIZPageItemID& recordID, uint8_t* memRecordBuffer) = 0;
};

struct TDIZKeyPart {
    int32_t OffsetInShortKeyBuffer = 0;
    int32_t OffsetInFullKeyBuffer = 0;
    int32_t OffsetInRecordBuffer = 0;
    int32_t FieldNo = 0;
    int32_t ShortSize = 0;
    int32_t FullSize = 0;
    int32_t AddedSize = 0;
    TDIZBaseFieldType DataType = TDIZBaseFieldType::bftUnknown;
    bool Descending = false;
    bool CaseInsensitive = false;
};

using TDIZKeyBuffer = std::vector<uint8_t>;

class TDIZBTreeKeyRef {
public:
    virtual ~TDIZBTreeKeyRef() = default;

    int32_t ShortKeySize() const { return FShortKeySize; }
    int32_t FullKeySize() const { return FFullKeySize; }
    uint16_t ReferenceSize() const { return FReferenceSize; }
    void SetReferenceSize(uint16_t v) { FReferenceSize = v; }
    bool KeyIsReference() const { return FKeyIsReference; }
    int32_t CompareFieldCount() const { return FCompareFieldCount; }
    // A part is cut to a prefix in the short keys: ties of short keys may
    // need the full keys.
    bool HasCutParts() const { return FHasCutParts; }
    // Every part is a whole number, date, time, float or currency value
    // (never cut): CompareNumberKeys can order two short keys.
    bool NumberKeys() const { return FNumberKeys; }
    // Two short keys of NumberKeys as CompareShortKeys orders them: -1, 0
    // or 1, or 2 where a compared part is null in either (CompareShortKeys
    // then decides).  Inline: the searches of a tree call it for every
    // entry they look at.
    int CompareNumberKeys(const uint8_t* key1, const uint8_t* key2) const
    {
        for (int32_t i = 0; i < FCompareFieldCount; ++i) {
            const TDIZKeyPart& p = FParts[size_t(i)];
            const uint8_t* v1 = key1 + p.OffsetInShortKeyBuffer;
            const uint8_t* v2 = key2 + p.OffsetInShortKeyBuffer;
            if (v1[0] != 0 || v2[0] != 0)
                return 2;
            int c = 0;
            switch (p.DataType) {
            case TDIZBaseFieldType::bftSignedInt64:
                c = CompareStored<int64_t>(v1 + 1, v2 + 1);
                break;
            case TDIZBaseFieldType::bftDouble:
            case TDIZBaseFieldType::bftCurrency:
                c = CompareStored<double>(v1 + 1, v2 + 1);  // a NaN is equal to all
                break;
            default:
                c = CompareStored<int32_t>(v1 + 1, v2 + 1);
                break;
            }
            if (c != 0)
                return p.Descending ? -c : c;
        }
        return 0;
    }
    // CompareShortKeys as a search of a tree asks it of each entry it
    // looks at: keys of NumberKeys compared inline first.
    int CompareInSearch(const uint8_t* key, const uint8_t* entry, bool mayUseFullKeys, int32_t sessionID,
                        const uint8_t* entryReference)
    {
        if (FNumberKeys) {
            const int c = CompareNumberKeys(key, entry);
            if (c != 2)
                return c;
        }
        return CompareShortKeys(key, entry, mayUseFullKeys, sessionID, nullptr, entryReference);
    }
    void SetCompareFieldCount(int32_t v) { FCompareFieldCount = v; }
    int32_t PartCount() const { return int32_t(FParts.size()); }
    virtual void SetPartCount(int32_t count) { FParts.resize(size_t(count)); }
    const TDIZKeyPart& Part(int32_t i) const { return FParts[size_t(i)]; }

    TDIZKeyBuffer AllocShortKeyBuffer() const { return TDIZKeyBuffer(size_t(FShortKeySize), 0); }
    TDIZKeyBuffer AllocFullKeyBuffer() const { return TDIZKeyBuffer(size_t(FFullKeySize), 0); }

    // -1, 0, 1.  reference1/2 are the records' identifiers (null: unknown);
    // with mayUseFullKeys and reference2 an undecided shortened part is
    // decided by the full keys: the left one from the record the left key
    // was made from (record keys), else read by reference1.
    virtual int CompareShortKeys(const uint8_t* key1, const uint8_t* key2, bool mayUseFullKeys, int32_t sessionID,
                                 const uint8_t* reference1, const uint8_t* reference2) = 0;
    virtual int CompareFullKeys(const uint8_t* key1, const uint8_t* key2) = 0;
    // The order of two entries stored in a tree: by their keys, equal keys
    // by their references.  Record keys whose short keys cannot decide (a
    // cut text) are decided by the full keys of both records, read by their
    // references in the session's view (20170 when one cannot be read).
    virtual int CompareEntries(const uint8_t* key1, const uint8_t* reference1, const uint8_t* key2,
                               const uint8_t* reference2, int32_t sessionID);
    // Size 6: record identifiers (page signed, then item unsigned); other
    // sizes bytewise unsigned.
    static int CompareReferences(const uint8_t* reference1, const uint8_t* reference2, int32_t size);

protected:
    // Whether every part is of a type CompareNumberKeys orders.
    void SetNumberKeys();

    int32_t FShortKeySize = 0;
    int32_t FFullKeySize = 0;
    uint16_t FReferenceSize = 0;
    bool FKeyIsReference = false;
    bool FHasCutParts = false;
    bool FNumberKeys = false;
    int32_t FCompareFieldCount = 0;
    std::vector<TDIZKeyPart> FParts;
};

class TDIZRecordKeyRef : public TDIZBTreeKeyRef {
public:
    TDIZRecordKeyRef() = default;

    // The parts of the index's columns.  20043 for a column that names no
    // field, 20295 for a BLOB column.  records may be null (no full keys
    // are then available: 20170 when one is needed).
    void Assign(const TDIZIndexDef& indexDef, const TDIZBaseFieldManager& fieldManager, TDIZRecordSource* records);

    void SetPartCount(int32_t count) override;

    // Also keeps a copy of the record (when a part is shortened): the left
    // side's full key of the comparisons that follow.
    void MakeShortKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer);
    // Whether key (a short key, as an entry holds it) has the bytes the
    // short key made from the record would have, told without making it:
    // true means the two keys are equal; false tells nothing (the key is
    // then made and compared).  A text without its terminator never holds:
    // where its bytes are the key's, 20310 is raised as the making raises
    // it.  The left record stays as it was.
    bool ShortKeyHasRecordBytes(const uint8_t* recordBuffer, const uint8_t* key) const;
    // Forgets that record: undecided shortened parts then count as equal.
    void ClearLeftRecord()
    {
        FLeftRecord.clear();
        FLeftFullKeyMade = false;
    }
    // Takes a copy of a record as that left side.
    void SetLeftRecord(const uint8_t* recordBuffer)
    {
        FLeftRecord.assign(recordBuffer, recordBuffer + std::max(FMemoryRecordSize, 0));
        FLeftFullKeyMade = false;
    }
    void MakeFullKeyFromRecordBuffer(const uint8_t* recordBuffer, uint8_t* keyBuffer) const;
    // 20170 "Cannot retrieve record for index" when the record is not there.
    // The full key of the stored record named below is made from the values
    // given there, without a read.
    void MakeFullKeyFromRecordID(const uint8_t* reference, uint8_t* keyBuffer, int32_t sessionID);
    // The stored values of one record, just read by the caller, which stay
    // in place until ClearStoredRecord: a delete that read the record has
    // its tree's full-key comparisons with that record's own entry answered
    // from them.
    void SetStoredRecord(const TDIZPageItemID& recordID, const uint8_t* recordBuffer)
    {
        FStoredID = recordID;
        FStoredRecord = recordBuffer;
    }
    void ClearStoredRecord() { FStoredRecord = nullptr; }
    // Prefix search: string parts that are not null in recordBuffer compare
    // over the value's length only.  Off again with partialCompare false.
    void SetPartialCompare(const uint8_t* recordBuffer, bool partialCompare);

    int CompareShortKeys(const uint8_t* key1, const uint8_t* key2, bool mayUseFullKeys, int32_t sessionID,
                         const uint8_t* reference1, const uint8_t* reference2) override;
    int CompareFullKeys(const uint8_t* key1, const uint8_t* key2) override;
    // The same order as CompareFullKeys of the two records' full keys, read
    // from the records where they stand (no key is built).
    int CompareRecordBuffers(const uint8_t* record1, const uint8_t* record2) const
    {
        return CompareRecordBuffers(record1, record2, FCompareFieldCount);
    }
    // By the first fieldCount parts, whatever the compare field count.
    int CompareRecordBuffers(const uint8_t* record1, const uint8_t* record2, int32_t fieldCount) const;
    int CompareEntries(const uint8_t* key1, const uint8_t* reference1, const uint8_t* key2, const uint8_t* reference2,
                       int32_t sessionID) override;

    // Full-key record reads so far (a measure for benchmarks and tests).
    int64_t FullKeyReads() const { return FFullKeyReads; }

private:
    // area: the bytes of each value in its key; a text never reaches
    // beyond them, terminated or not.
    int ComparePart(const TDIZKeyPart& part, const uint8_t* v1, const uint8_t* v2, bool null1, bool null2,
                    int32_t length, int32_t area) const;
    bool Undecided(const TDIZKeyPart& part, const uint8_t* v1, const uint8_t* v2) const;
    // A cut part of two values (neither null) decided in one pass where
    // they are narrow texts of the same bytes or a base letter inside both
    // differs (order, and whether the cut leaves it open); false where
    // ComparePart and Undecided must.
    bool CompareCutNarrowText(const TDIZKeyPart& part, const uint8_t* v1, const uint8_t* v2, int32_t length, int& order,
                              bool& open) const;
    // 20310 for a text of a record that does not end inside its field.
    static void CheckValueFits(const TDIZKeyPart& part, const uint8_t* value);

    std::vector<uint8_t> FLeftRecord;
    // The full key of that record, made at its first full-key comparison.
    TDIZKeyBuffer FLeftFullKey;
    bool FLeftFullKeyMade = false;
    // Scratch room of the full-key comparisons, kept from one to the next.
    TDIZKeyBuffer FFullKey1, FFullKey2;
    std::vector<uint8_t> FRecordScratch;
    TDIZRecordSource* LRecords = nullptr;
    TDIZPageItemID FStoredID;
    const uint8_t* FStoredRecord = nullptr;
    int32_t FMemoryRecordSize = 0;
    std::vector<int32_t> FCompareLengths;
    int64_t FFullKeyReads = 0;
    // The parts as ShortKeyHasRecordBytes reads them, laid out once.
    struct TInPlacePart {
        int32_t KeyOffset = 0;  // the part's null byte in the short key
        int32_t RecordOffset = 0;
        int32_t Size = 0;  // value bytes
        int32_t NullByte = 0;
        uint8_t NullMask = 0;
        enum : uint8_t { Number, NarrowText, WideText, Cut } Kind = Number;
    };
    std::vector<TInPlacePart> FInPlaceParts;
};

// One little-endian 32-bit page number; 2-byte leaf references.
class TDIZPageKeyRef : public TDIZBTreeKeyRef {
public:
    TDIZPageKeyRef();
    int CompareShortKeys(const uint8_t* key1, const uint8_t* key2, bool, int32_t, const uint8_t*,
                         const uint8_t*) override;
    int CompareFullKeys(const uint8_t* key1, const uint8_t* key2) override;
};

enum class TDIZKeyPathPosition : uint8_t { kppUnknown, kppOnKey, kppBeforeKey, kppAfterKey, kppBOF, kppEOF };

struct TDIZKeyPathItem {
    int32_t PageNo = -1;
    int32_t EntryNo = 0;
    int32_t EntryCount = 0;
};

// A position in a B-tree: page and entry per level, root first.
class TDIZKeyPath {
public:
    static constexpr int32_t MaxLevels = 32;

    TDIZKeyPath() { Clear(); }
    void Clear()
    {
        Count = 0;
        ItemNo = 0;
    }
    void Assign(const TDIZKeyPath& other) { *this = other; }
    // A tree deeper than MaxLevels raises 20051 "Invalid index key path".
    void AddItem(int32_t pageNo, int32_t entryNo, int32_t entryCount);
    void DeleteLastItem();
    void IncLevel() { ++ItemNo; }
    void DecLevel() { --ItemNo; }
    int32_t CurrentPageNo() const { return Items[size_t(ItemNo)].PageNo; }
    void SetCurrentPageNo(int32_t pageNo) { Items[size_t(ItemNo)].PageNo = pageNo; }
    bool PageExists(int32_t pageNo) const;
    // -1 when this path lies before other; 20051 for paths of different
    // depth, 20052 for paths through different pages.
    int Compare(const TDIZKeyPath& other) const;
    // Relative position in [0, 1); 0 for a path without entry counts.
    double GetApproxRecNoInPercents() const;
    // The position as one number in base maxEntriesPerPage + 1 (digits
    // EntryNo + 1, leaf lowest).  EIntOverflow when it leaves 64 bits.
    int64_t GetBitmapRecNoByIndexPosition(int32_t maxEntriesPerPage) const;
    void FillItemsByBitmapRecNo(int64_t recordNo, int32_t maxEntriesPerPage);

    std::array<TDIZKeyPathItem, MaxLevels> Items {};
    int32_t Count = 0;
    int32_t ItemNo = 0;
    TDIZKeyPathPosition PositionType = TDIZKeyPathPosition::kppUnknown;
    int32_t IndexState = 0;
};

// The identity of the collation that string index order rests on: the
// runtime's collation locale and the ICU collator's version, as
// "<locale>/<version>".  A database records it with its indexes; when the
// identity found at open differs, string indexes are to be rebuilt rather
// than searched in an order they were not built in.
std::string IndexCollationIdentity();
bool IndexCollationMatches(std::string_view storedIdentity);

// Whether the order of the index rests on the collation: one of its
// columns is a text field of fieldDefs.
bool IndexDependsOnCollation(const TDIZIndexDef& indexDef, const TDIZFieldDefs& fieldDefs);

// The collation record of a table's metadata, written after the stores'
// parts: the tag "ICOL", a 16-bit length (little-endian), the identity.
// An empty identity writes nothing.  Reading at the end of the stream (a
// table written before the record existed) or before bytes without the
// tag gives ""; a tagged record that does not fit the stream raises 20303.
void WriteIndexCollationRecord(rtl::TStream& stream, std::string_view identity);
std::string ReadIndexCollationRecord(rtl::TStream& stream);

// Lets the cursor's index position cache make and free key paths; part of
// the storage engine's start-up.
void RegisterKeyPathFactory();

}  // namespace engine
