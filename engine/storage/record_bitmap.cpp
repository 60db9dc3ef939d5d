#include "engine/storage/record_bitmap.h"

#include <limits>

#include "engine/base/error_codes.h"
#include "engine/storage/storage_support.h"
#include "platform/rtl/exceptions.h"

namespace engine {

namespace {
constexpr int64_t MaxBits = std::numeric_limits<int32_t>::max();
}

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

int64_t TDIZRecordBitmap::BitOf(int32_t indexID, const TDIZKeyPath& position) const
{
    return position.GetBitmapRecNoByIndexPosition(LTable->GetMaxEntriesPerPage(indexID));
}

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
        FIndexRangeExceeded = true;
        return;
    }
    SetBit(b, value);
}

void TDIZRecordBitmap::Clear()
{
    FActive = false;
    FBitmap.SetSize(0);
}

bool TDIZRecordBitmap::FindRecord(bool restart, bool goForward, const TDIZPageItemID& current,
                                  TDIZPageItemID& found) const
{
    int64_t b = restart ? 0 : LTable->RecordIDToBitNo(current);
    if (b > MaxBits)
        b = MaxBits;
    int32_t foundBit = -1;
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
