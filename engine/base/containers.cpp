/*
 * Implements two growing arrays and a cache entry that owns one key path object. Both arrays keep
 * an item count and an allocated count that is never smaller, and route changes of size through
 * SetSize, which asks GrowOrShrink for the new allocation. The block header array pairs each
 * header with a position for searching. The cache gets its object from a factory shared by the
 * whole process, so SetKeyPathFactory has to run before a cache is constructed.
 */
#include "engine/base/containers.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "platform/rtl/checked.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace engine {

namespace {

[[noreturn]] void RaiseListIndex(int64_t itemNo)
{
    throw rtl::EListError("List index out of bounds (" + std::to_string(itemNo) + ")");
}

// The shared growth rule; gives the new allocation.
template <typename Int>
Int GrowOrShrink(Int newSize, Int count, Int alloc, Int& allocBy, Int& deAllocBy, Int maxAllocBy)
{
    if (newSize < 0)
        throw rtl::EListError("List count out of bounds (" + std::to_string(newSize) + ")");
    // Zero gives up the whole allocation whatever the threshold, but leaves both steps as large as
    // they have grown.
    if (newSize == 0)
        return 0;
    if (newSize > alloc) {
        // The step doubles before it is used, up to maxAllocBy: with a step of 10, a limit of 100
        // and 20 places allocated, asking for 21 makes the step 20 and the allocation 40. A
        // request beyond that is met exactly.
        allocBy = std::min(rtl::CheckedMul(allocBy, Int {2}), maxAllocBy);
        Int grown = rtl::CheckedAdd(alloc, allocBy);
        return grown > newSize ? grown : newSize;
    }
    // Storage is given back only when the unused part exceeds a threshold, so small drops do not
    // reallocate. With 100 allocated and a threshold of 10, a drop to 95 keeps 100; a drop to 80
    // allocates 80 and doubles the threshold to 20, within the limit.
    if (newSize < count && alloc - newSize > deAllocBy) {
        deAllocBy = std::min(rtl::CheckedMul(deAllocBy, Int {2}), maxAllocBy);
        return newSize;
    }
    return alloc;
}

TDIZKeyPathFactory KeyPathFactory;

}  // namespace

// --- integer array -----------------------------------------------------------

TDIZIntegerArray::TDIZIntegerArray(int32_t size, int32_t defaultAllocBy, int32_t maximumAllocBy)
    : FAllocBy(defaultAllocBy), FDeAllocBy(defaultAllocBy), FMaxAllocBy(maximumAllocBy)
{
    SetSize(size);
}

void TDIZIntegerArray::SetSize(int32_t newSize)
{
    int32_t alloc = GrowOrShrink(newSize, FItemCount, FAllocItemCount, FAllocBy, FDeAllocBy, FMaxAllocBy);
    if (alloc != FAllocItemCount) {
        FItems.resize(static_cast<size_t>(alloc));
        if (alloc == 0)
            FItems.shrink_to_fit();
        FAllocItemCount = alloc;
    }
    // Places that come into use start at zero, not with values of before.
    if (newSize > FItemCount)
        std::fill(FItems.begin() + FItemCount, FItems.begin() + newSize, 0);
    FItemCount = newSize;
}

void TDIZIntegerArray::CheckIndex(int32_t itemNo, int32_t limit) const
{
    if (itemNo < 0 || itemNo >= limit)
        RaiseListIndex(itemNo);
}

int32_t& TDIZIntegerArray::operator[](int32_t itemNo)
{
    CheckIndex(itemNo, FItemCount);
    return FItems[static_cast<size_t>(itemNo)];
}

int32_t TDIZIntegerArray::operator[](int32_t itemNo) const
{
    CheckIndex(itemNo, FItemCount);
    return FItems[static_cast<size_t>(itemNo)];
}

void TDIZIntegerArray::Append(int32_t value)
{
    SetSize(rtl::CheckedAdd(FItemCount, int32_t {1}));
    FItems[static_cast<size_t>(FItemCount - 1)] = value;
}

void TDIZIntegerArray::Insert(int32_t itemNo, int32_t value)
{
    // A negative place is refused before the size changes; a place past the end is no error and
    // appends.
    if (itemNo < 0)
        RaiseListIndex(itemNo);
    SetSize(rtl::CheckedAdd(FItemCount, int32_t {1}));
    if (itemNo >= FItemCount - 1) {
        FItems[static_cast<size_t>(FItemCount - 1)] = value;
        return;
    }
    auto at = FItems.begin() + itemNo;
    // FItemCount already includes the new place. Inserting at 1 into 5, 7, 9 moves 9 and then 7 up
    // by one; going from the back keeps either from being overwritten before it has moved.
    std::move_backward(at, FItems.begin() + FItemCount - 1, FItems.begin() + FItemCount);
    *at = value;
}

void TDIZIntegerArray::Delete(int32_t itemNo)
{
    CheckIndex(itemNo, FItemCount);
    // The tail shifts down before the size drops, because SetSize may cut the storage to the new
    // count and lose the last item.
    std::move(FItems.begin() + itemNo + 1, FItems.begin() + FItemCount, FItems.begin() + itemNo);
    SetSize(FItemCount - 1);
}

int32_t TDIZIntegerArray::IndexOf(int32_t value) const
{
    for (int32_t i = 0; i < FItemCount; ++i)
        if (FItems[static_cast<size_t>(i)] == value)
            return i;
    return -1;
}

void TDIZIntegerArray::Assign(const TDIZIntegerArray& source)
{
    if (&source == this)
        return;
    SetSize(source.FItemCount);
    std::copy(source.FItems.begin(), source.FItems.begin() + source.FItemCount, FItems.begin());
}

void TDIZIntegerArray::MoveTo(int32_t itemNo, int32_t newItemNo)
{
    CheckIndex(itemNo, FItemCount);
    // The target may equal FItemCount: a move of more than one place to there puts the item last.
    CheckIndex(newItemNo, FItemCount + 1);
    if (itemNo == newItemNo)
        return;
    auto items = FItems.begin();
    if (newItemNo == itemNo + 1 || newItemNo == itemNo - 1) {
        if (newItemNo < FItemCount)
            std::swap(items[itemNo], items[newItemNo]);
        return;
    }
    // Moving down, the item takes the target place: 1, 2, 3, 4 with 3 to 0 gives 4, 1, 2, 3.
    // Moving up, it lands just before the entry that was at the target: 0 to 3 gives 2, 3, 1, 4.
    if (newItemNo < itemNo)
        std::rotate(items + newItemNo, items + itemNo, items + itemNo + 1);
    else
        std::rotate(items + itemNo, items + itemNo + 1, items + newItemNo);
}

void TDIZIntegerArray::CopyTo(int32_t* dest, int32_t itemNo, int32_t count) const
{
    // Tested before the index, so an empty array or a count of 0 copies nothing even when itemNo
    // is out of range.
    if (FItemCount == 0 || count <= 0)
        return;
    CheckIndex(itemNo, FItemCount);
    // Compares by subtraction because itemNo + count could overflow. With 5 items, asking for 4
    // from place 3 exceeds the 2 left, and the error names place 6.
    if (count > FItemCount - itemNo)
        RaiseListIndex(static_cast<int64_t>(itemNo) + count - 1);
    std::copy(FItems.begin() + itemNo, FItems.begin() + itemNo + count, dest);
}

// --- block headers -----------------------------------------------------------

void TDIZCompressedStreamBlockHeadersArray::SetSize(int64_t newSize)
{
    int64_t alloc = GrowOrShrink(newSize, FItemCount, FAllocItemCount, FAllocBy, FDeAllocBy, FMaxAllocBy);
    if (alloc != FAllocItemCount) {
        FItems.resize(static_cast<size_t>(alloc));
        FPositions.resize(static_cast<size_t>(alloc));
        if (alloc == 0) {
            FItems.shrink_to_fit();
            FPositions.shrink_to_fit();
        }
        FAllocItemCount = alloc;
    }
    // Places kept allocated after a shrink still hold old entries, so both arrays are reset for
    // each place that comes into use.
    for (int64_t i = FItemCount; i < newSize; ++i) {
        FItems[static_cast<size_t>(i)] = TDIZCompressedStreamBlockHeader {};
        FPositions[static_cast<size_t>(i)] = 0;
    }
    FItemCount = newSize;
}

// Positions have to be appended in ascending order, since FindPosition does a binary search on
// them.
void TDIZCompressedStreamBlockHeadersArray::AppendItem(const TDIZCompressedStreamBlockHeader& value, int64_t pos)
{
    SetSize(rtl::CheckedAdd(FItemCount, int64_t {1}));
    FItems[static_cast<size_t>(FItemCount - 1)] = value;
    FPositions[static_cast<size_t>(FItemCount - 1)] = pos;
}

// With positions 0, 100 and 250, pos 120 finds 250 as the first later start and answers block 1.
// An empty array or a pos before the first block answers 0, so the caller has to check for those
// itself.
int64_t TDIZCompressedStreamBlockHeadersArray::FindPosition(int64_t pos) const
{
    auto begin = FPositions.begin();
    auto end = begin + FItemCount;
    auto after = std::upper_bound(begin, end, pos);  // the first block starting after pos
    return after == begin ? 0 : (after - begin) - 1;
}

// --- index position cache ----------------------------------------------------

void SetKeyPathFactory(TDIZKeyPathFactory factory)
{
    KeyPathFactory = factory;
}

TDIZIndexPositionCache::TDIZIndexPositionCache()
{
    if (KeyPathFactory.Create != nullptr) {
        Position = KeyPathFactory.Create();
        // Kept with the object, so that a factory set later does not change how this one is
        // released.
        FFree = KeyPathFactory.Free;
    }
}

TDIZIndexPositionCache::~TDIZIndexPositionCache()
{
    if (Position != nullptr && FFree != nullptr)
        FFree(Position);
}

}  // namespace engine
