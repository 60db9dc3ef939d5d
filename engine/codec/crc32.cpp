#include "engine/codec/crc32.h"

#include <array>

namespace engine {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t CalculateCRC32(uint32_t CRC, const void* Buffer, int64_t Size) {
    if (Buffer == nullptr || Size <= 0) return CRC;
    const auto* p = static_cast<const uint8_t*>(Buffer);
    const auto* end = p + Size;
    while (p != end) CRC = kTable[(CRC ^ *p++) & 0xFFu] ^ (CRC >> 8);
    return CRC;
}

}  // namespace engine
