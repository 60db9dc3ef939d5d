// The engine's CRC32: the reflected polynomial 0xEDB88320 driven by a byte
// table, continued from the value passed in, with no initial and no final
// inversion.  Every BLOB block and every page of an encrypted database file
// stores this value, so it must never change.  (Unlike the common CRC-32,
// leading zero bytes do not change it, and an all-zero buffer gives 0.)
#pragma once

#include <cstdint>

namespace engine {

// Continues CRC over Size bytes of Buffer.  A null Buffer or a Size <= 0
// returns CRC unchanged.  On processors with carry-less multiplication
// (PCLMULQDQ and SSE4.1) long buffers go through a folding kernel; the
// value is the same on every path.
uint32_t CalculateCRC32(uint32_t CRC, const void* Buffer, int64_t Size);

// The same value by the portable path only (no processor extensions).
uint32_t CalculateCRC32Portable(uint32_t CRC, const void* Buffer, int64_t Size);

// True when CalculateCRC32 uses the carry-less multiplication kernel on
// this processor.
bool CRC32UsesCarrylessKernel();

}  // namespace engine
