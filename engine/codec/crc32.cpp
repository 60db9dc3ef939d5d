#include "engine/codec/crc32.h"

#include <zlib.h>

namespace engine {

// zlib's crc32 is the same reflected 0xEDB88320 register with an inversion
// before and after, so inverting around it gives the engine's value at
// zlib's speed.
uint32_t CalculateCRC32(uint32_t CRC, const void* Buffer, int64_t Size) {
    if (Buffer == nullptr || Size <= 0) return CRC;
    return ~uint32_t(crc32_z(~CRC & 0xFFFFFFFFu, static_cast<const Bytef*>(Buffer), z_size_t(Size)));
}

}  // namespace engine
