// A bit array with a count of its set bits, selection (the n-th set bit)
// and ranking (how many set bits lie up to a bit): the basis of the
// storage engine's record bitmaps.  Bit N is bit N mod 8 (lowest first) of
// byte N div 8.  The buffer comes from EngineMemoryManager.
//
// Stream form (little-endian): bit count (4 bytes), set-bit count (4
// bytes), then ceil(bit count / 8) bytes of bits when the count is above 0.
#pragma once

#include "platform/rtl/streams.h"

#include <cstdint>

namespace engine {

class TDIZBitsArray {
public:
    TDIZBitsArray() = default;
    ~TDIZBitsArray();
    TDIZBitsArray(const TDIZBitsArray&) = delete;
    TDIZBitsArray& operator=(const TDIZBitsArray&) = delete;

    int32_t Size() const { return FBitCount; }
    // Growing keeps the bits and adds clear ones; shrinking drops the bits
    // from the new size on.  0 releases the buffer.  A negative size raises
    // EInvalidArgument.
    void SetSize(int32_t value);
    int32_t NonZeroBitCount() const { return FNonZeroBitCount; }

    // BitNo outside 0 .. Size - 1 raises 10394 / 10395 "Invalid bit no = %d, number of bits = %d".
    bool GetBit(int32_t bitNo) const;
    void SetBit(int32_t bitNo, bool value);
    // Every bit set (the whole bytes of the buffer are 0xFF).
    void SetAllBits();

    // The first bit from 0 that has the value; false when none.
    bool FindBit(bool value, int32_t& bitNo) const;
    // The first set bit from the start in the direction: with restart from
    // bit 0 (forward) or Size - 1 (backward), else from curBitNo + 1 or
    // curBitNo - 1.  False when there is none.
    bool Find(bool restart, bool goForward, int32_t curBitNo, int32_t& foundBitNo) const;

    // Select: the number of the set bit that has bitPosition set bits before
    // it.  bitPosition outside 0 .. NonZeroBitCount - 1 raises 10428.
    int32_t GetBitNoByBitPosition(int32_t bitPosition) const;
    // Rank: the number of set bits among the bits 0 .. bitNo, less one.  For
    // a set bit that is its ordinal among the set bits, for a clear bit the
    // ordinal of the nearest set bit before it (-1 when there is none).
    // bitNo outside 0 .. Size - 1 raises 10429.
    int32_t GetBitPositionByBitNo(int32_t bitNo) const;

    // Codes: write 10398, 10427, 10400 (10399 without a buffer); read 10401,
    // 10426, 10402.  A negative bit count raises 10401, one larger than the
    // rest of the stream can hold 10402 (before anything is allocated); the
    // set-bit count is taken from the bits read.
    void SaveToStream(rtl::TStream& stream) const;
    void LoadFromStream(rtl::TStream& stream);

    const uint8_t* Bits() const { return FBits; }
    static int32_t ByteCount(int32_t bitCount) { return bitCount / 8 + (bitCount % 8 != 0 ? 1 : 0); }

private:
    int32_t CountSetBits(int32_t fromBit, int32_t toBit) const;  // bits fromBit .. toBit - 1
    void ClearBitsFrom(int32_t bitNo);  // up to the end of that byte

    uint8_t* FBits = nullptr;
    int32_t FBitCount = 0;
    int32_t FNonZeroBitCount = 0;
};

// The null flag of field BitNo of a record buffer, and other bits of raw
// buffers: bit BitNo mod 8 of byte BitNo div 8.
bool IsBitSetInBuffer(int32_t bitNo, const void* buffer);
void SetBitInBuffer(bool value, int32_t bitNo, void* buffer);

}  // namespace engine
