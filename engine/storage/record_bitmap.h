// The record bitmap of a cursor with a restricted view (filter, range,
// distinct): one bit per possible record, set when the record is in the
// view.  A record-based bitmap numbers the bits by record identifier (the
// table's physical order); an index-based one by the record's position in
// one index (digits EntryNo + 1 in base GetMaxEntriesPerPage + 1), so that
// the n-th set bit is the n-th record in that index's order.
//
// The bits are numbered in 32 bits.  An index position whose number does
// not fit (a deep index) cannot be shown: the bitmap then empties itself,
// becomes inactive and reports IndexRangeExceeded, and the table object
// builds a record-based bitmap instead.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/bits_array.h"
#include "engine/base/cursor.h"
#include "engine/base/engine_types.h"
#include "engine/storage/key_path.h"

namespace engine {

// The set bits of a record bitmap.  While they are few against the size,
// they are kept as a sorted list of their numbers: a view of 30 records of
// a table of 300,000 costs 30 numbers to collect, count and step through
// instead of 300,000 bits to clear and search.  Past SparseShare of the
// size the bits move into a bit array, where they stay until the size is
// set to 0.  The operations are those of the bit array, with its results.
class TDIZRecordBits {
public:
    // At most one set bit in SparseShare of the size (and at least
    // SparseMinimum set bits) stay in the list.
    static constexpr int32_t SparseShare = 32;
    static constexpr int32_t SparseMinimum = 64;

    int32_t Size() const { return FDense ? FBits.Size() : FSize; }
    void SetSize(int32_t size);
    int32_t NonZeroBitCount() const;
    bool GetBit(int32_t bitNo) const;
    void SetBit(int32_t bitNo, bool value);
    void SetAllBits();
    bool Find(bool restart, bool goForward, int32_t curBitNo, int32_t& foundBitNo) const;
    int32_t GetBitNoByBitPosition(int32_t bitPosition) const;
    int32_t GetBitPositionByBitNo(int32_t bitNo) const;
    // The set bits are kept as a list.
    bool Sparse() const { return !FDense; }

private:
    // Bits set out of order wait at the end of the list until it is read.
    void SortList() const;
    void MakeDense();

    TDIZBitsArray FBits;
    mutable std::vector<int32_t> FList;
    mutable bool FListSorted = true;
    // Where Find found its last bit (in a sorted list of distinct bits the
    // place of a value is the same as long as the value is there).
    mutable size_t FLastFound = SIZE_MAX;
    bool FDense = false;
    int32_t FSize = 0;
};

// What the bitmap needs of its table object.
class TDIZBitmapTable {
public:
    virtual ~TDIZBitmapTable() = default;
    virtual int64_t RecordIDToBitNo(const TDIZPageItemID& recordID) = 0;
    virtual TDIZPageItemID BitNoToRecordID(int64_t bitNo) = 0;
    virtual int32_t TableState() = 0;
    virtual int32_t GetMaxEntriesPerPage(int32_t indexID) = 0;
    // Changes whenever the index's tree changes shape (its definition's
    // change counter); positions of another shape mean other records.
    virtual int32_t IndexState(int32_t indexID) = 0;
};

class TDIZRecordBitmap : public TDIZRecordBitmapBase {
public:
    // 10425 "Nil pointer occured" without a table.
    explicit TDIZRecordBitmap(TDIZBitmapTable* table);

    int64_t Size() const { return FBitmap.Size(); }
    // The set bits are few enough to be kept as a list.
    bool Sparse() const { return FBitmap.Sparse(); }
    void SetSize(int64_t size);
    bool Active() const { return FActive; }
    void SetActive(bool v) { FActive = v; }
    bool IndexBased() const { return FIndexBased; }
    // Stamps the index whose positions number the bits (-1: record-based).
    void SetIndexBased(bool v, int32_t indexID = -1);
    int32_t TableState() const { return FTableState; }
    // Stamps the current table (and index) state.
    void SetTableState(int32_t v);
    // The table or the numbering index changed since the bitmap was built.
    bool Outdated() const;
    bool IndexRangeExceeded() const { return FIndexRangeExceeded; }

    int64_t GetRecordCount() const { return FBitmap.NonZeroBitCount(); }
    // RecNo counts visible records from 1; -1 beyond the bitmap.  A hidden
    // record gets the number it would have.
    int64_t GetRecNoByRecordID(const TDIZPageItemID& recordID) const;
    int64_t GetRecNoByIndexPos(int32_t indexID, const TDIZKeyPath& position) const;
    TDIZPageItemID GetRecordIDByRecNo(int64_t recNo) const;
    void GetIndexPosByRecNo(int32_t indexID, int64_t recNo, TDIZKeyPath& position) const;
    bool IsRecordVisible(const TDIZPageItemID& recordID) const;
    bool IsRecordVisible(int32_t indexID, const TDIZKeyPath& position) const;
    void ShowRecord(const TDIZPageItemID& recordID) { SetRecord(recordID, true); }
    void HideRecord(const TDIZPageItemID& recordID) { SetRecord(recordID, false); }
    void ShowRecord(int32_t indexID, const TDIZKeyPath& position) { SetPosition(indexID, position, true); }
    void HideRecord(int32_t indexID, const TDIZKeyPath& position) { SetPosition(indexID, position, false); }
    void SetAllBits() { FBitmap.SetAllBits(); }
    // Inactive and empty.
    void Clear() override;
    bool FindRecord(bool restart, bool goForward, const TDIZPageItemID& current, TDIZPageItemID& found) const;
    bool FindRecord(bool restart, bool goForward, const TDIZKeyPath& current, TDIZKeyPath& found,
                    int32_t indexID) const;

private:
    int64_t BitOf(int32_t indexID, const TDIZKeyPath& position) const;
    int64_t RecNoOfBit(int64_t bitNo) const;
    void SetBit(int64_t bitNo, bool value);
    void SetRecord(const TDIZPageItemID& recordID, bool value);
    void SetPosition(int32_t indexID, const TDIZKeyPath& position, bool value);

    TDIZRecordBits FBitmap;
    TDIZBitmapTable* LTable;
    bool FActive = false;
    bool FIndexBased = false;
    int32_t FIndexID = -1;
    int32_t FTableState = -1;
    int32_t FIndexState = -1;
    bool FIndexRangeExceeded = false;
};

}  // namespace engine
