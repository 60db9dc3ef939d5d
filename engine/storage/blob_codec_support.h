// Test helpers: a value compressed block by block and back, through the
// codec's compressed BLOB stream (kept apart from the metadata headers).
#pragma once

#include <cstdint>
#include <vector>

namespace records_test {

struct CompressedValue {
    std::vector<uint8_t> Bytes;  // the stream's stored bytes
    int64_t NumBlocks = 0;
    int64_t Size = 0;
};

// algorithm: the ordinal of the compression algorithm (0 none, 1 zlib).
CompressedValue Compress(const std::vector<uint8_t>& plain, uint8_t algorithm, uint8_t mode, int32_t blockSize);
std::vector<uint8_t> Decompress(const CompressedValue& value, uint8_t algorithm, uint8_t mode, int32_t blockSize);

}  // namespace records_test
