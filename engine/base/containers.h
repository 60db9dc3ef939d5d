// Small containers the engine's layers share: a growable integer array,
// the block-header table of a compressed BLOB stream and a cursor's cached
// index position.
#pragma once

#include "engine/base/engine_types.h"
#include "engine/base/file_records.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

// Growable array of 32-bit integers.  The allocation grows by a step that
// doubles from the default step up to the maximum step (or straight to the
// new size when that is larger), and shrinks to exactly the new size only
// when more than the shrink step would be freed; size 0 releases it.
// Places outside the array raise EListError "List index out of bounds (%d)".
class TDIZIntegerArray {
public:
    TDIZIntegerArray(int32_t size, int32_t defaultAllocBy, int32_t maximumAllocBy);

    void SetSize(int32_t newSize);
    int32_t ItemCount() const { return FItemCount; }
    int32_t AllocItemCount() const { return FAllocItemCount; }
    int32_t AllocBy() const { return FAllocBy; }
    int32_t DeAllocBy() const { return FDeAllocBy; }
    int32_t MaxAllocBy() const { return FMaxAllocBy; }

    int32_t* Items() { return FItems.data(); }
    const int32_t* Items() const { return FItems.data(); }
    int32_t& operator[](int32_t itemNo);
    int32_t operator[](int32_t itemNo) const;

    void Append(int32_t value);
    // itemNo at or beyond the last place appends.
    void Insert(int32_t itemNo, int32_t value);
    void Delete(int32_t itemNo);
    bool IsValueExists(int32_t value) const { return IndexOf(value) >= 0; }
    int32_t IndexOf(int32_t value) const;  // -1 when absent
    void Assign(const TDIZIntegerArray& source);
    // Moves the value at itemNo so that it stands before the value that was
    // at newItemNo (newItemNo = ItemCount moves it to the end); neighbours
    // swap.
    void MoveTo(int32_t itemNo, int32_t newItemNo);
    // Copies count values from itemNo on into dest; nothing when empty.
    void CopyTo(int32_t* dest, int32_t itemNo, int32_t count) const;

private:
    void CheckIndex(int32_t itemNo, int32_t limit) const;

    std::vector<int32_t> FItems;  // AllocItemCount entries
    int32_t FItemCount = 0;
    int32_t FAllocBy;
    int32_t FDeAllocBy;
    int32_t FMaxAllocBy;
    int32_t FAllocItemCount = 0;
};

// The block headers of one compressed BLOB stream with the uncompressed
// stream position at which each block begins (ascending).
class TDIZCompressedStreamBlockHeadersArray {
public:
    TDIZCompressedStreamBlockHeadersArray() = default;

    void SetSize(int64_t newSize);
    void AppendItem(const TDIZCompressedStreamBlockHeader& value, int64_t pos);
    // The number of the last block whose start position is not above pos;
    // 0 when the array is empty or pos lies before the first block.
    int64_t FindPosition(int64_t pos) const;

    int64_t ItemCount() const { return FItemCount; }
    int64_t AllocItemCount() const { return FAllocItemCount; }
    TDIZCompressedStreamBlockHeader& Items(int64_t i) { return FItems.at(static_cast<size_t>(i)); }
    int64_t& Positions(int64_t i) { return FPositions.at(static_cast<size_t>(i)); }
    const TDIZCompressedStreamBlockHeader& Items(int64_t i) const { return FItems.at(static_cast<size_t>(i)); }
    int64_t Positions(int64_t i) const { return FPositions.at(static_cast<size_t>(i)); }

private:
    std::vector<TDIZCompressedStreamBlockHeader> FItems;
    std::vector<int64_t> FPositions;
    int64_t FAllocBy = 10;
    int64_t FDeAllocBy = 10;
    int64_t FMaxAllocBy = 10000;
    int64_t FAllocItemCount = 0;
    int64_t FItemCount = 0;
};

// The storage engine's B-tree path object; the storage engine defines it
// and tells the cache how to make and free one.  A cache frees its path
// with the factory it was made by, also when the factory was set again
// since.
class TDIZKeyPath;
struct TDIZKeyPathFactory {
    TDIZKeyPath* (*Create)() = nullptr;
    void (*Free)(TDIZKeyPath*) = nullptr;
};
void SetKeyPathFactory(TDIZKeyPathFactory factory);

// A cursor's cache of the last position found in an index.
class TDIZIndexPositionCache {
public:
    TDIZIndexPositionCache();
    ~TDIZIndexPositionCache();
    TDIZIndexPositionCache(const TDIZIndexPositionCache&) = delete;
    TDIZIndexPositionCache& operator=(const TDIZIndexPositionCache&) = delete;

    TDIZKeyPath* Position = nullptr;  // owned; none until storage registers its factory
    int32_t IndexID = -1;
    TDIZPageItemID RecordID {};
    int32_t TableState = -1;
    // The table's count of commits and rollbacks when the position was
    // taken (see the disk table); another count drops the position.
    uint64_t ViewGeneration = 0;

private:
    void (*FFree)(TDIZKeyPath*) = nullptr;
};

}  // namespace engine
