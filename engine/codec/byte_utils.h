// Small byte-buffer helpers shared by the ciphers, the hashes and the text
// formats.  All arithmetic is modulo 2^32 on unsigned types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// Dest[i] := A[i] xor B[i] for Size bytes; Dest may be A or B.
void XorBlocks(const void* A, const void* B, int Size, void* Dest);

// 0 when the Size bytes are equal, else P1's byte minus P2's byte at the
// first place where they differ.
int CompareBytes(const void* P1, const void* P2, int Size);

// Byte order of a 32-bit word reversed.
inline std::uint32_t ReverseWordBytes(std::uint32_t Value)
{
    return __builtin_bswap32(Value);
}
// Reverses the byte order of Count 32-bit words from Source into Dest
// (Dest may be Source).
void ReverseWordBytesBuffer(const void* Source, void* Dest, int Count);

inline std::uint32_t RotateLeft32(std::uint32_t Value, unsigned Shift)
{
    Shift &= 31;
    return Shift ? (Value << Shift) | (Value >> (32 - Shift)) : Value;
}
inline std::uint32_t RotateRight32(std::uint32_t Value, unsigned Shift)
{
    Shift &= 31;
    return Shift ? (Value >> Shift) | (Value << (32 - Shift)) : Value;
}

// CRC-16/ARC update (reflected polynomial 0xA001, no inversion).  A null
// buffer or Size <= 0 leave CRC unchanged.
std::uint16_t CalculateCRC16(std::uint16_t CRC, const void* Buffer, int Size);

// The 32 bytes every cipher and hash self test runs over.
const std::uint8_t* SelfTestVector();
constexpr int kSelfTestVectorSize = 32;

// The part of a class name after its first "_" ("TCipher_Rijndael" ->
// "Rijndael"); the whole name when it has none.
std::string ClassNameTail(const std::string& ClassName);

// Seed of the time-based scrambler: milliseconds of the wall-clock day
// xor both halves of the monotonic clock in nanoseconds.
std::uint32_t ClockSeed();

// Overwrites Size bytes with a stream drawn from Seed mixed with the data
// (a linear congruential step per byte); returns the final seed.
std::uint32_t ScrambleBuffer(void* Buffer, int Size, std::uint32_t Seed);

// Overwrites Size bytes with ScrambleBuffer seeded by ClockSeed().
void ScrambleBufferByClock(void* Buffer, int Size);

// Narrows a byte count to the 32-bit sizes of the cipher, hash and format
// calls; raises rtl::EIntOverflow above 2 GiB - 1.
int CheckedByteCount(std::size_t Size);

// Little- and big-endian loads and stores of 32-bit words.
inline std::uint32_t LoadLE32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
inline std::uint32_t LoadBE32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

}  // namespace engine
