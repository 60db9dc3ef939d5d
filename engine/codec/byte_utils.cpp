/*
 * Byte-level helpers: xor, comparison, byte swapping, a CRC, checked narrowing of sizes and a
 * clock-seeded scrambler. The functions keep no state between calls; the shared data are two
 * constant tables, one of them computed at compile time. A caller who wants a CRC or a scramble to
 * run over several buffers passes the returned value into the next call.
 */
#include "engine/codec/byte_utils.h"

#include "platform/rtl/exceptions.h"

#include <array>
#include <climits>
#include <cstring>
#include <ctime>

namespace engine {

namespace {

// Entry i is what eight shift steps make of the byte i, so that CalculateCRC16 can take a whole
// byte at once. Entry 1 goes 0xA001, 0xF001, 0xD801 and so on to 0xC0C1.
constexpr std::array<std::uint16_t, 256> MakeCRC16Table()
{
    std::array<std::uint16_t, 256> t {};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = std::uint16_t(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? std::uint16_t((c >> 1) ^ 0xA001) : std::uint16_t(c >> 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> kCRC16Table = MakeCRC16Table();

constexpr std::uint8_t kSelfTestVector[kSelfTestVectorSize] = {
    0x30, 0x44, 0xED, 0x6E, 0x45, 0xA4, 0x96, 0xF5, 0xF6, 0x35, 0xA2, 0xEB, 0x3D, 0x1A, 0x5D, 0xD6,
    0xCB, 0x1D, 0x09, 0x82, 0x2D, 0xBD, 0xF5, 0x60, 0xC2, 0xB8, 0x58, 0xA1, 0x91, 0xF9, 0x81, 0xB1};

}  // namespace

void XorBlocks(const void* A, const void* B, int Size, void* Dest)
{
    auto a = static_cast<const std::uint8_t*>(A);
    auto b = static_cast<const std::uint8_t*>(B);
    auto d = static_cast<std::uint8_t*>(Dest);
    for (int i = 0; i < Size; ++i)
        d[i] = std::uint8_t(a[i] ^ b[i]);
}

int CompareBytes(const void* P1, const void* P2, int Size)
{
    auto a = static_cast<const std::uint8_t*>(P1);
    auto b = static_cast<const std::uint8_t*>(P2);
    // The bytes are compared as unsigned, so 0x80 ranks above 0x7F. A Size of 0 or less counts as
    // equal.
    for (int i = 0; i < Size; ++i)
        if (a[i] != b[i])
            return int(a[i]) - int(b[i]);
    return 0;
}

void ReverseWordBytesBuffer(const void* Source, void* Dest, int Count)
{
    auto s = static_cast<const std::uint8_t*>(Source);
    auto d = static_cast<std::uint8_t*>(Dest);
    for (int i = 0; i < Count; ++i) {
        std::uint32_t w;
        // Copying through w allows unaligned buffers, and reading the whole word before writing it
        // lets Dest be Source.
        std::memcpy(&w, s + 4 * i, 4);
        w = __builtin_bswap32(w);
        std::memcpy(d + 4 * i, &w, 4);
    }
}

std::uint16_t CalculateCRC16(std::uint16_t CRC, const void* Buffer, int Size)
{
    if (!Buffer || Size <= 0)
        return CRC;
    auto p = static_cast<const std::uint8_t*>(Buffer);
    for (int i = 0; i < Size; ++i)
        CRC = std::uint16_t((CRC >> 8) ^ kCRC16Table[(CRC ^ p[i]) & 0xFF]);
    return CRC;
}

int CheckedByteCount(std::size_t Size)
{
    // The test comes before the cast, since a larger value would no longer fit an int.
    if (Size > std::size_t(INT_MAX))
        throw rtl::EIntOverflow("Buffer too large: " + std::to_string(Size) + " bytes");
    return int(Size);
}

const std::uint8_t* SelfTestVector()
{
    return kSelfTestVector;
}

std::string ClassNameTail(const std::string& ClassName)
{
    auto pos = ClassName.find('_');
    return pos == std::string::npos ? ClassName : ClassName.substr(pos + 1);
}

std::uint32_t ClockSeed()
{
    timespec wall {}, mono {};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    std::uint32_t msOfDay =
        std::uint32_t((std::uint64_t(wall.tv_sec) % 86400u) * 1000u + std::uint64_t(wall.tv_nsec) / 1000000u);
    // At most 86,399,999 milliseconds fit a day, so msOfDay never wraps; the nanosecond counter
    // needs 64 bits and is folded below.
    std::uint64_t counter = std::uint64_t(mono.tv_sec) * 1000000000u + std::uint64_t(mono.tv_nsec);
    return msOfDay ^ std::uint32_t(counter) ^ std::uint32_t(counter >> 32);
}

std::uint32_t ScrambleBuffer(void* Buffer, int Size, std::uint32_t Seed)
{
    auto p = static_cast<std::uint8_t*>(Buffer);
    for (int i = 0; i < Size; ++i) {
        // The seed takes in the old byte before that byte is replaced. Seed 0 and byte 1 give
        // 134775814, or 0x08088406, so the byte becomes 0x08.
        Seed = (Seed ^ p[i]) * 134775813u + 1u;
        p[i] = std::uint8_t(Seed >> 24);
    }
    return Seed;
}

void ScrambleBufferByClock(void* Buffer, int Size)
{
    ScrambleBuffer(Buffer, Size, ClockSeed());
}

}  // namespace engine
