#include "engine/base/bits_array.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/stream_items.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace engine {

namespace {

// Set bits of each byte value.
constexpr std::array<uint8_t, 256> BitsTable = [] {
    std::array<uint8_t, 256> table {};
    for (int b = 0; b < 256; ++b)
        table[static_cast<size_t>(b)] = static_cast<uint8_t>(__builtin_popcount(static_cast<unsigned>(b)));
    return table;
}();

[[noreturn]] void RaiseInvalidBit(int32_t code, int32_t bitNo, int32_t count)
{
    throw EDIZException(code, "Invalid bit no = %d, number of bits = %d", {bitNo, count});
}

}  // namespace

TDIZBitsArray::~TDIZBitsArray()
{
    if (FBits != nullptr && EngineMemoryManager != nullptr) {
        try {
            EngineMemoryManager->FreeAndNillMem(FBits);
        } catch (...) {  // swallowed: a destructor must not raise; the block is released by now or cannot be
        }
    }
}

int32_t TDIZBitsArray::CountSetBits(int32_t fromBit, int32_t toBit) const
{
    int32_t count = 0;
    int32_t bit = fromBit;
    for (; bit < toBit && bit % 8 != 0; ++bit)
        count += IsBitSetInBuffer(bit, FBits);
    // Eight bytes at a time, then whole bytes through the table.
    for (; bit + 64 <= toBit; bit += 64) {
        uint64_t word;
        std::memcpy(&word, FBits + bit / 8, sizeof word);
        count += __builtin_popcountll(word);
    }
    for (; bit + 8 <= toBit; bit += 8)
        count += BitsTable[FBits[bit / 8]];
    for (; bit < toBit; ++bit)
        count += IsBitSetInBuffer(bit, FBits);
    return count;
}

void TDIZBitsArray::ClearBitsFrom(int32_t bitNo)
{
    if (bitNo % 8 != 0)
        FBits[bitNo / 8] &= static_cast<uint8_t>((1u << (bitNo % 8)) - 1);
}

void TDIZBitsArray::SetSize(int32_t value)
{
    if (value < 0)
        throw rtl::EInvalidArgument("Invalid bit array size " + std::to_string(value));
    if (value == FBitCount)
        return;
    if (value == 0) {
        if (FBits != nullptr)
            EngineMemoryManager->FreeAndNillMem(FBits);
        FBitCount = 0;
        FNonZeroBitCount = 0;
        return;
    }
    int32_t oldCount = FBitCount;
    int32_t bytes = ByteCount(value);
    if (FBits == nullptr)
        FBits = static_cast<uint8_t*>(EngineMemoryManager->AllocMem(bytes));
    else if (bytes != ByteCount(oldCount))
        EngineMemoryManager->ReallocMemAndClearTail(FBits, bytes);
    if (value < oldCount) {
        FNonZeroBitCount = CountSetBits(0, value);
    } else if (oldCount > 0) {
        // Bits beyond the old size inside its last byte may still be set
        // (whole-byte SetAllBits, or a shrink that kept the byte); they were
        // not counted, so they must not come back as set bits.
        ClearBitsFrom(oldCount);
    }
    FBitCount = value;
}

bool TDIZBitsArray::GetBit(int32_t bitNo) const
{
    if (bitNo < 0 || bitNo >= FBitCount)
        RaiseInvalidBit(ec::GetBitInvalidBitNo, bitNo, FBitCount);
    return IsBitSetInBuffer(bitNo, FBits);
}

void TDIZBitsArray::SetBit(int32_t bitNo, bool value)
{
    if (bitNo < 0 || bitNo >= FBitCount)
        RaiseInvalidBit(ec::SetBitInvalidBitNo, bitNo, FBitCount);
    if (IsBitSetInBuffer(bitNo, FBits) == value)
        return;
    SetBitInBuffer(value, bitNo, FBits);
    FNonZeroBitCount += value ? 1 : -1;
}

void TDIZBitsArray::SetAllBits()
{
    if (FBitCount == 0)
        return;
    std::memset(FBits, 0xFF, static_cast<size_t>(ByteCount(FBitCount)));
    FNonZeroBitCount = FBitCount;
}

bool TDIZBitsArray::FindBit(bool value, int32_t& bitNo) const
{
    const uint8_t skip = value ? 0x00 : 0xFF;
    for (int32_t bit = 0; bit < FBitCount;) {
        if (bit % 8 == 0 && bit + 8 <= FBitCount && FBits[bit / 8] == skip) {
            bit += 8;
            continue;
        }
        if (IsBitSetInBuffer(bit, FBits) == value) {
            bitNo = bit;
            return true;
        }
        ++bit;
    }
    return false;
}

bool TDIZBitsArray::Find(bool restart, bool goForward, int32_t curBitNo, int32_t& foundBitNo) const
{
    if (FBitCount == 0 || FNonZeroBitCount == 0)
        return false;
    const int64_t byteCount = ByteCount(FBitCount);
    // Up to eight bytes from byte first on as one word (lowest byte first);
    // bytes past the buffer read as clear.
    auto word = [&](int64_t first, int64_t count) {
        uint64_t w = 0;
        std::memcpy(&w, FBits + first, static_cast<size_t>(std::min<int64_t>(count, byteCount - first)));
        return w;
    };
    int64_t bit = restart ? (goForward ? 0 : FBitCount - 1) : static_cast<int64_t>(curBitNo) + (goForward ? 1 : -1);
    if (bit < 0 || bit >= FBitCount)
        return false;
    if (goForward) {
        // Eight bytes at a time from the byte of bit, the bits below it
        // dropped.  Bits past the last one (a byte set whole) end the search.
        for (int64_t byte = bit / 8; byte < byteCount; byte += 8) {
            uint64_t w = word(byte, 8);
            if (byte == bit / 8)
                w &= ~uint64_t(0) << (bit % 8);
            if (w != 0) {
                const int64_t found = byte * 8 + __builtin_ctzll(w);
                if (found >= FBitCount)
                    return false;
                foundBitNo = static_cast<int32_t>(found);
                return true;
            }
        }
        return false;
    }
    // Backward: the eight bytes that end with the byte of bit, the bits
    // above it dropped.
    for (int64_t last = bit / 8; last >= 0; last -= 8) {
        const int64_t first = std::max<int64_t>(0, last - 7);
        uint64_t w = word(first, last - first + 1);
        if (last == bit / 8) {
            const int64_t top = (last - first) * 8 + bit % 8;
            if (top < 63)
                w &= (uint64_t(2) << top) - 1;
        }
        if (w != 0) {
            foundBitNo = static_cast<int32_t>(first * 8 + 63 - __builtin_clzll(w));
            return true;
        }
    }
    return false;
}

int32_t TDIZBitsArray::GetBitNoByBitPosition(int32_t bitPosition) const
{
    if (bitPosition < 0 || bitPosition >= FNonZeroBitCount)
        RaiseInvalidBit(ec::GetRecordIDByRecNoInvalidBitPosition, bitPosition, FNonZeroBitCount);
    if (FNonZeroBitCount == FBitCount)
        return bitPosition;
    int32_t counted = 0;
    int32_t byte = 0;
    const int32_t lastByte = ByteCount(FBitCount) - 1;
    // Skip eight whole bytes at a time while they hold too few set bits.
    while (byte + 8 <= lastByte) {
        uint64_t word;
        std::memcpy(&word, FBits + byte, sizeof word);
        int32_t inWord = __builtin_popcountll(word);
        if (counted + inWord > bitPosition)
            break;
        counted += inWord;
        byte += 8;
    }
    while (byte < lastByte && counted + BitsTable[FBits[byte]] <= bitPosition) {
        counted += BitsTable[FBits[byte]];
        ++byte;
    }
    for (int32_t bit = byte * 8; bit < FBitCount; ++bit)
        if (IsBitSetInBuffer(bit, FBits) && ++counted > bitPosition)
            return bit;
    // Unreachable while the set-bit count matches the bits.
    RaiseInvalidBit(ec::GetRecordIDByRecNoInvalidBitPosition, bitPosition, FNonZeroBitCount);
}

int32_t TDIZBitsArray::GetBitPositionByBitNo(int32_t bitNo) const
{
    if (bitNo < 0 || bitNo >= FBitCount)
        RaiseInvalidBit(ec::GetBitPositionByBitNoInvalidBitNo, bitNo, FBitCount);
    if (FNonZeroBitCount == FBitCount)
        return bitNo;
    return CountSetBits(0, bitNo + 1) - 1;
}

void TDIZBitsArray::SaveToStream(rtl::TStream& stream) const
{
    WriteStreamValue<int32_t>(FBitCount, stream, ec::SaveToStreamWriteBitCount);
    WriteStreamValue<int32_t>(FNonZeroBitCount, stream, ec::SaveToStreamWriteNonZeroBitCount);
    if (FBitCount > 0) {
        if (FBits == nullptr)
            throw EDIZException(ec::SaveToStreamNilPointer, NilPointerMessage);
        WriteStreamItem(FBits, ByteCount(FBitCount), stream, ec::SaveToStreamWriteBits);
    }
}

void TDIZBitsArray::LoadFromStream(rtl::TStream& stream)
{
    int32_t bitCount = ReadStreamValue<int32_t>(stream, ec::BitsArrayLoadFromStreamInvalidBitCount);
    int32_t storedSetBits = ReadStreamValue<int32_t>(stream, ec::LoadFromStreamReadStoredSetBits);
    (void)storedSetBits;  // recounted from the bits themselves below
    // A damaged count must not size a buffer beyond what the stream holds.
    int64_t left = StreamBytesLeft(stream);
    if (bitCount < 0)
        throw EDIZException(ec::BitsArrayLoadFromStreamInvalidBitCount, "Invalid bit count = %d", {bitCount});
    if (ByteCount(bitCount) > left)
        throw EDIZException(ec::BitsArrayLoadFromStreamInvalidBitCount2,
                            "Invalid bit count = %d, bytes left in stream = %d",
                            {bitCount, static_cast<long long>(left)});
    SetSize(0);
    SetSize(bitCount);
    if (bitCount > 0) {
        ReadStreamItem(FBits, ByteCount(bitCount), stream, ec::BitsArrayLoadFromStreamInvalidBitCount2);
        ClearBitsFrom(bitCount);
        FNonZeroBitCount = CountSetBits(0, bitCount);
    }
}

bool IsBitSetInBuffer(int32_t bitNo, const void* buffer)
{
    return (static_cast<const uint8_t*>(buffer)[bitNo / 8] >> (bitNo % 8)) & 1;
}

void SetBitInBuffer(bool value, int32_t bitNo, void* buffer)
{
    uint8_t& byte = static_cast<uint8_t*>(buffer)[bitNo / 8];
    auto mask = static_cast<uint8_t>(1u << (bitNo % 8));
    byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

}  // namespace engine
