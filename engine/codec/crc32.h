// The engine's CRC32: the reflected polynomial 0xEDB88320 driven by a byte
// table, continued from the value passed in, with no initial and no final
// inversion.  Every BLOB block and every page of an encrypted database file
// stores this value, so it must never change.  (Unlike the common CRC-32,
// leading zero bytes do not change it, and an all-zero buffer gives 0.)
#pragma once

#include <cstdint>

namespace engine {

// Continues CRC over Size bytes of Buffer.  A null Buffer or a Size <= 0
// returns CRC unchanged.
uint32_t CalculateCRC32(uint32_t CRC, const void* Buffer, int64_t Size);

}  // namespace engine
