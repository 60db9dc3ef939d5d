/*
 * Keeps a set of record bits and turns it into record numbers, visibility tests and steps forward
 * or back over the visible records. TDIZRecordBits holds the set as a list of bit numbers while
 * few are set and moves it to a bit array once the list grows too long. TDIZRecordBitmap maps a
 * record ID or an index position to a bit through LTable, asks the set, and maps the answer back.
 * The list is sorted only when something reads it. Bits of an index-based bitmap stand for index
 * positions, so a changed record discards them all.
 */
#include "engine/storage/record_bitmap.h"

#include <algorithm>
#include <limits>

#include "engine/base/error_codes.h"
#include "engine/storage/storage_support.h"
#include "platform/rtl/exceptions.h"

namespace engine {

namespace {
constexpr int64_t MaxBits = std::numeric_limits<int32_t>::max();

[[noreturn]] void RaiseInvalidBit(int32_t code, int32_t bitNo, int32_t count)
{
    throw EDIZException(code, "Invalid bit no = %d, number of bits = %d", {bitNo, count});
}
}  // namespace

// --- the set bits ----------------------------------------------------------------------------

void TDIZRecordBits::SetSize(int32_t size)
{
    // Size 0 is the step that returns a dense set to the list form; a dense set shrunk to any
    // other size stays dense.
    if (size == 0) {
        FBits.SetSize(0);
        FList.clear();
        FListSorted = true;
        FDense = false;
        FSize = 0;
        return;
    }
    if (FDense) {
        FBits.SetSize(size);
        return;
    }
    if (size < 0)
        throw rtl::EInvalidArgument("Invalid bit array size " + std::to_string(size));
    // Bits at or past the new size are dropped, so they don't reappear when the set grows again.
    // The list must be sorted first, since the cut is found by binary search.
    if (size < FSize) {
        SortList();
        FList.erase(std::lower_bound(FList.begin(), FList.end(), size), FList.end());
    }
    FSize = size;
}

// Const because the readers call it, yet it rewrites the list in place. Afterwards the list is
// ascending without duplicates, which the binary searches, the counts and the positions in the
// list all rely on.
void TDIZRecordBits::SortList() const
{
    if (FListSorted)
        return;
    std::sort(FList.begin(), FList.end());
    FList.erase(std::unique(FList.begin(), FList.end()), FList.end());
    FListSorted = true;
}

// Works from an unsorted list with duplicates too, since setting a bit twice changes nothing.
void TDIZRecordBits::MakeDense()
{
    FBits.SetSize(FSize);
    for (int32_t bit : FList)
        FBits.SetBit(bit, true);
    FList.clear();
    FList.shrink_to_fit();
    FListSorted = true;
    FDense = true;
}

int32_t TDIZRecordBits::NonZeroBitCount() const
{
    if (FDense)
        return FBits.NonZeroBitCount();
    SortList();
    return int32_t(FList.size());
}

bool TDIZRecordBits::GetBit(int32_t bitNo) const
{
    if (FDense)
        return FBits.GetBit(bitNo);
    if (bitNo < 0 || bitNo >= FSize)
        RaiseInvalidBit(ec::GetBitInvalidBitNo, bitNo, FSize);
    SortList();
    return std::binary_search(FList.begin(), FList.end(), bitNo);
}

void TDIZRecordBits::SetBit(int32_t bitNo, bool value)
{
    if (FDense) {
        FBits.SetBit(bitNo, value);
        return;
    }
    if (bitNo < 0 || bitNo >= FSize)
        RaiseInvalidBit(ec::SetBitInvalidBitNo, bitNo, FSize);
    // With the list sorted and free of duplicates, erasing one entry is enough to clear the bit.
    if (!value) {
        SortList();
        auto at = std::lower_bound(FList.begin(), FList.end(), bitNo);
        if (at != FList.end() && *at == bitNo)
            FList.erase(at);
        return;
    }
    // A fill in the order of the bits appends; one in another order (an
    // index's) is sorted once, when the bits are read.
    if (FListSorted && !FList.empty() && bitNo <= FList.back()) {
        // Only a repeat of the highest bit is caught here. Setting 5, 9, 7, 9 leaves the list as
        // 5, 9, 7, 9 and unsorted, and SortList later reduces it to 5, 7, 9.
        if (bitNo == FList.back())
            return;
        FListSorted = false;
    }
    FList.push_back(bitNo);
    // Duplicates count towards the limit at first, so the list is sorted and measured again before
    // the switch to dense.
    if (int64_t(FList.size()) > std::max<int64_t>(SparseMinimum, FSize / SparseShare)) {
        SortList();
        if (int64_t(FList.size()) > std::max<int64_t>(SparseMinimum, FSize / SparseShare))
            MakeDense();
    }
}

void TDIZRecordBits::SetAllBits()
{
    if (!FDense)
        MakeDense();
    FBits.SetAllBits();
}

// Without restart the search excludes curBitNo itself, which need not be a set bit. foundBitNo is
// left untouched when the list holds nothing further.
bool TDIZRecordBits::Find(bool restart, bool goForward, int32_t curBitNo, int32_t& foundBitNo) const
{
    if (FDense)
        return FBits.Find(restart, goForward, curBitNo, foundBitNo);
    SortList();
    if (FList.empty())
        return false;
    size_t at = 0;
    if (restart) {
        // FLastFound is only a hint. The list may have changed since, so it counts only if its
        // entry still equals curBitNo.
        at = goForward ? 0 : FList.size() - 1;
    } else if (FLastFound < FList.size() && FList[FLastFound] == curBitNo) {
        // A step from the bit found last: its neighbour in the list.
        if (goForward ? FLastFound + 1 >= FList.size() : FLastFound == 0)
            return false;
        at = goForward ? FLastFound + 1 : FLastFound - 1;
    } else {
        // Computed in 64 bits so that a step from the largest or smallest int32_t can't overflow.
        // With bits 3, 8, 20 and curBitNo 10, forward looks from 11 and finds 20, backward looks
        // from 9 and finds 8.
        const int64_t bit = int64_t(curBitNo) + (goForward ? 1 : -1);
        if (bit < 0 || bit >= FSize)
            return false;
        if (goForward) {
            at = size_t(std::lower_bound(FList.begin(), FList.end(), int32_t(bit)) - FList.begin());
            if (at == FList.size())
                return false;
        } else {
            at = size_t(std::upper_bound(FList.begin(), FList.end(), int32_t(bit)) - FList.begin());
            if (at == 0)
                return false;
            --at;
        }
    }
    FLastFound = at;
    foundBitNo = FList[at];
    return true;
}

int32_t TDIZRecordBits::GetBitNoByBitPosition(int32_t bitPosition) const
{
    if (FDense)
        return FBits.GetBitNoByBitPosition(bitPosition);
    SortList();
    if (bitPosition < 0 || bitPosition >= int32_t(FList.size()))
        RaiseInvalidBit(ec::GetRecordIDByRecNoInvalidBitPosition, bitPosition, int32_t(FList.size()));
    return FList[size_t(bitPosition)];
}

// Counts the set bits up to and including bitNo, less one. With bits 3, 8, 20, bit 10 gives 1 and
// bit 2 gives -1.
int32_t TDIZRecordBits::GetBitPositionByBitNo(int32_t bitNo) const
{
    if (FDense)
        return FBits.GetBitPositionByBitNo(bitNo);
    if (bitNo < 0 || bitNo >= FSize)
        RaiseInvalidBit(ec::GetBitPositionByBitNoInvalidBitNo, bitNo, FSize);
    SortList();
    return int32_t(std::upper_bound(FList.begin(), FList.end(), bitNo) - FList.begin()) - 1;
}

// --- the record bitmap -----------------------------------------------------------------------

TDIZRecordBitmap::TDIZRecordBitmap(TDIZBitmapTable* table) : LTable(table)
{
    if (!table)
        RaiseDIZ(ec::RecordBitmapNilPointer, NilPointerMessage);
}

void TDIZRecordBitmap::SetSize(int64_t size)
{
    if (size < 0 || size > MaxBits)
        throw rtl::EIntOverflow("Integer overflow");
    FBitmap.SetSize(int32_t(size));
}

void TDIZRecordBitmap::SetIndexBased(bool v, int32_t indexID)
{
    FIndexBased = v;
    FIndexID = v ? indexID : -1;
    FIndexRangeExceeded = false;
}

// Reads the index state according to FIndexBased and FIndexID, so SetIndexBased has to come first.
void TDIZRecordBitmap::SetTableState(int32_t v)
{
    FTableState = v;
    FIndexState = FIndexBased && FIndexID != -1 ? LTable->IndexState(FIndexID) : -1;
}

bool TDIZRecordBitmap::Outdated() const
{
    if (LTable->TableState() != FTableState)
        return true;
    return FIndexBased && FIndexID != -1 && LTable->IndexState(FIndexID) != FIndexState;
}

// May throw EIntOverflow for a position whose number doesn't fit; the callers each turn that into
// their own "not there" result.
int64_t TDIZRecordBitmap::BitOf(int32_t indexID, const TDIZKeyPath& position) const
{
    return position.GetBitmapRecNoByIndexPosition(LTable->GetMaxEntriesPerPage(indexID));
}

// Record numbers start at 1. A hidden bit gets the number it would have if it were visible: with
// bits 3, 8, 20, bit 8 gives 2, while bit 10 gives 3, the same as bit 20.
int64_t TDIZRecordBitmap::RecNoOfBit(int64_t bitNo) const
{
    if (bitNo < 0 || bitNo >= FBitmap.Size())
        return -1;
    int32_t b = int32_t(bitNo);
    int64_t upTo = int64_t(FBitmap.GetBitPositionByBitNo(b)) + 1;  // set bits 0 .. b
    int64_t before = upTo - (FBitmap.GetBit(b) ? 1 : 0);
    return before + 1;
}

int64_t TDIZRecordBitmap::GetRecNoByRecordID(const TDIZPageItemID& recordID) const
{
    return RecNoOfBit(LTable->RecordIDToBitNo(recordID));
}

int64_t TDIZRecordBitmap::GetRecNoByIndexPos(int32_t indexID, const TDIZKeyPath& position) const
{
    int64_t b = 0;
    try {
        b = BitOf(indexID, position);
    } catch (const rtl::EIntOverflow&) {
        return -1;
    }
    return RecNoOfBit(b);
}

TDIZPageItemID TDIZRecordBitmap::GetRecordIDByRecNo(int64_t recNo) const
{
    if (recNo < 1 || recNo > GetRecordCount())
        RaiseDIZ(ec::GetRecordIDByRecNoInvalidBitPosition, "Invalid bit position");
    // Record numbers count from 1, bit positions from 0.
    return LTable->BitNoToRecordID(FBitmap.GetBitNoByBitPosition(int32_t(recNo - 1)));
}

void TDIZRecordBitmap::GetIndexPosByRecNo(int32_t indexID, int64_t recNo, TDIZKeyPath& position) const
{
    if (recNo < 1 || recNo > GetRecordCount())
        RaiseDIZ(ec::GetRecordIDByRecNoInvalidBitPosition, "Invalid bit position");
    position.FillItemsByBitmapRecNo(FBitmap.GetBitNoByBitPosition(int32_t(recNo - 1)),
                                    LTable->GetMaxEntriesPerPage(indexID));
}

bool TDIZRecordBitmap::IsRecordVisible(const TDIZPageItemID& recordID) const
{
    int64_t b = LTable->RecordIDToBitNo(recordID);
    return b >= 0 && b < FBitmap.Size() && FBitmap.GetBit(int32_t(b));
}

bool TDIZRecordBitmap::IsRecordVisible(int32_t indexID, const TDIZKeyPath& position) const
{
    int64_t b = 0;
    try {
        b = BitOf(indexID, position);
    } catch (const rtl::EIntOverflow&) {
        return false;
    }
    return b >= 0 && b < FBitmap.Size() && FBitmap.GetBit(int32_t(b));
}

void TDIZRecordBitmap::SetBit(int64_t bitNo, bool value)
{
    if (bitNo >= FBitmap.Size()) {
        if (!value)
            return;  // beyond the bitmap a record is hidden already
        // Grows to just past the bit. Callers keep bitNo below MaxBits, so the new size stays
        // within what SetSize accepts.
        SetSize(bitNo + 1);
    }
    FBitmap.SetBit(int32_t(bitNo), value);
}

void TDIZRecordBitmap::SetRecord(const TDIZPageItemID& recordID, bool value)
{
    if (FIndexBased) {
        // A changed record moves index positions: the bitmap is built again.
        Clear();
        return;
    }
    int64_t b = LTable->RecordIDToBitNo(recordID);
    if (b < 0 || b >= MaxBits)
        throw rtl::EIntOverflow("Integer overflow");
    SetBit(b, value);
}

void TDIZRecordBitmap::SetPosition(int32_t indexID, const TDIZKeyPath& position, bool value)
{
    int64_t b = -1;
    try {
        b = BitOf(indexID, position);
    } catch (const rtl::EIntOverflow&) {
        b = -1;
    }
    if (b < 0 || b >= MaxBits) {
        // Never cut the number to 32 bits: that would be another record.
        Clear();
        // Set after Clear, which leaves this flag alone; SetIndexBased resets it.
        FIndexRangeExceeded = true;
        return;
    }
    SetBit(b, value);
}

// Leaves the index settings and the remembered states as they are.
void TDIZRecordBitmap::Clear()
{
    FActive = false;
    FBitmap.SetSize(0);
}

bool TDIZRecordBitmap::FindRecord(bool restart, bool goForward, const TDIZPageItemID& current,
                                  TDIZPageItemID& found) const
{
    int64_t b = restart ? 0 : LTable->RecordIDToBitNo(current);
    // Keeps the later cast to int32_t in range; a bit this high is past the end of the bitmap
    // anyway.
    if (b > MaxBits)
        b = MaxBits;
    int32_t foundBit = -1;
    // A current record past the end has nothing after it, and the one before it is the last set
    // bit, found by a backward restart. Passing b on to Find would miss it, because the list form
    // rejects a start beyond its size.
    if (!restart && b >= FBitmap.Size()) {
        if (goForward || FBitmap.Size() == 0)
            return false;
        if (!FBitmap.Find(true, false, 0, foundBit))
            return false;
    } else if (!FBitmap.Find(restart, goForward, int32_t(b), foundBit)) {
        return false;
    }
    found = LTable->BitNoToRecordID(foundBit);
    return true;
}

bool TDIZRecordBitmap::FindRecord(bool restart, bool goForward, const TDIZKeyPath& current, TDIZKeyPath& found,
                                  int32_t indexID) const
{
    int64_t b = 0;
    if (!restart) {
        try {
            b = BitOf(indexID, current);
        } catch (const rtl::EIntOverflow&) {
            return false;
        }
    }
    int32_t foundBit = -1;
    // The same treatment of a position past the end as for record IDs; it also ensures that b fits
    // int32_t in the cast below.
    if (!restart && b >= FBitmap.Size()) {
        if (goForward || FBitmap.Size() == 0 || !FBitmap.Find(true, false, 0, foundBit))
            return false;
    } else if (!FBitmap.Find(restart, goForward, int32_t(b), foundBit)) {
        return false;
    }
    found.FillItemsByBitmapRecNo(foundBit, LTable->GetMaxEntriesPerPage(indexID));
    return true;
}

}  // namespace engine
