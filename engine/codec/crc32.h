// The engine's CRC32: the reflected polynomial 0xEDB88320 driven by a byte
// table, continued from the value passed in, with no initial and no final
// inversion.  Every BLOB block and every page of an encrypted database file
// stores this value, so it must never change.  (Unlike the common CRC-32,
// leading zero bytes do not change it, and an all-zero buffer gives 0.)
#pragma once

#include <cstdint>

namespace engine {

// Continues CRC over Size bytes of Buffer.  A null Buffer or a Size <= 0
// returns CRC unchanged.  On processors with carry-less multiplication long
// buffers go through a folding kernel; the value is the same on every path.
uint32_t CalculateCRC32(uint32_t CRC, const void* Buffer, int64_t Size);

// The same value by the portable path only (no processor extensions).
uint32_t CalculateCRC32Portable(uint32_t CRC, const void* Buffer, int64_t Size);

// The ways of computing it, for tests and benchmarks: the portable path,
// PCLMULQDQ with SSE4.1 on 128-bit registers, VPCLMULQDQ with AVX2 on
// 256-bit and with AVX-512F on 512-bit registers.
enum class TCRC32Kernel { Portable, Carryless128, Carryless512, Carryless256 };

// The kernel CalculateCRC32 uses on this processor (the widest available).
TCRC32Kernel CRC32Kernel();
bool CRC32KernelAvailable(TCRC32Kernel Kernel);
// CalculateCRC32 through the given kernel, which must be available; buffers
// too short for it take the next narrower one.
uint32_t CalculateCRC32With(TCRC32Kernel Kernel, uint32_t CRC, const void* Buffer, int64_t Size);

}  // namespace engine
