// The CRC32 kernel against the portable path and a bit-at-a-time reference:
// every length around the kernel's lane sizes, every start alignment, start
// values carried in, and long buffers in pieces.
#include "engine/codec/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace engine {
namespace {

// One bit per step, straight from the definition: reflected 0xEDB88320, no
// inversions.
uint32_t BitwiseCRC32(uint32_t crc, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return crc;
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// The kernels this processor can run.  A kernel it lacks is reported, so a
// pass here is not mistaken for a test of it.
std::vector<TCRC32Kernel> Kernels()
{
    std::vector<TCRC32Kernel> kernels;
    for (const auto k :
         {TCRC32Kernel::Portable, TCRC32Kernel::Carryless128, TCRC32Kernel::Carryless256, TCRC32Kernel::Carryless512}) {
        if (CRC32KernelAvailable(k))
            kernels.push_back(k);
        else
            std::printf("CRC32 kernel %d is not available on this processor: not tested\n", int(k));
    }
    return kernels;
}

TEST(CRC32Kernel, EveryLengthAndAlignmentMatchesThePortablePath)
{
    // Lengths 0-300 cross every threshold and tail length; up to 1,100 the
    // wide kernels also run their main loops several times and all of their
    // shorter loops.  Offsets 0-63 give every alignment of a 512-bit load.
    const std::vector<uint8_t> data = Noise(1100 + 64, 7);
    EXPECT_TRUE(CRC32KernelAvailable(CRC32Kernel()));
    for (const TCRC32Kernel kernel : Kernels()) {
        for (const uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
            for (size_t offset = 0; offset < 64; ++offset) {
                const size_t longest = offset < 16 ? 1100 : 300;
                for (size_t length = 0; length <= longest; ++length) {
                    const uint8_t* p = data.data() + offset;
                    const uint32_t expected = CalculateCRC32Portable(start, p, int64_t(length));
                    ASSERT_EQ(CalculateCRC32With(kernel, start, p, int64_t(length)), expected)
                        << "kernel " << int(kernel) << ", start " << start << ", offset " << offset << ", length "
                        << length;
                    if (kernel == TCRC32Kernel::Portable && offset == 0 && start == 0x12345678u) {
                        ASSERT_EQ(expected, BitwiseCRC32(start, p, length)) << "length " << length;
                    }
                }
            }
        }
    }
    for (size_t length = 0; length <= 300; ++length)
        ASSERT_EQ(CalculateCRC32(1, data.data(), int64_t(length)),
                  CalculateCRC32Portable(1, data.data(), int64_t(length)));
}

TEST(CRC32Kernel, RandomPiecesOfALongBufferGiveTheValueOfTheWhole)
{
    // Long runs through the four-lane loop, at random offsets and lengths,
    // continued piece by piece from random start values.
    const std::vector<uint8_t> data = Noise(1 << 20, 11);
    const uint32_t whole = BitwiseCRC32(0, data.data(), data.size());
    for (const TCRC32Kernel kernel : Kernels()) {
        SCOPED_TRACE(int(kernel));
        EXPECT_EQ(CalculateCRC32With(kernel, 0, data.data(), int64_t(data.size())), whole);
        std::mt19937 rng(5);
        for (int round = 0; round < 200; ++round) {
            const size_t offset = rng() % (data.size() - 1);
            const size_t length = rng() % std::min<size_t>(data.size() - offset, 70000);
            const uint32_t start = uint32_t(rng());
            ASSERT_EQ(CalculateCRC32With(kernel, start, data.data() + offset, int64_t(length)),
                      CalculateCRC32Portable(start, data.data() + offset, int64_t(length)))
                << "offset " << offset << ", length " << length;
        }
        uint32_t pieces = 0;
        for (size_t at = 0; at < data.size();) {
            const size_t n = std::min<size_t>(data.size() - at, 1 + rng() % 5000);
            pieces = CalculateCRC32With(kernel, pieces, data.data() + at, int64_t(n));
            at += n;
        }
        EXPECT_EQ(pieces, whole);
    }
}

TEST(CRC32Kernel, KnownValuesOnEveryPath)
{
    // "abc" from 0, and long runs of zeros and of 0xFF (zeros leave a zero
    // register at 0; the 0xFF run checks the folding constants on a buffer
    // where every bit is set).
    const std::vector<uint8_t> zeros(4096, 0), ones(4096, 0xFF);
    for (const TCRC32Kernel kernel : Kernels()) {
        SCOPED_TRACE(int(kernel));
        EXPECT_EQ(CalculateCRC32With(kernel, 0, "abc", 3), 0xCA6598D0u);
        EXPECT_EQ(CalculateCRC32With(kernel, 7, nullptr, 4096), 7u);
        EXPECT_EQ(CalculateCRC32With(kernel, 0, zeros.data(), int64_t(zeros.size())), 0u);
        EXPECT_EQ(CalculateCRC32With(kernel, 0x89ABCDEFu, zeros.data(), int64_t(zeros.size())),
                  BitwiseCRC32(0x89ABCDEFu, zeros.data(), zeros.size()));
        EXPECT_EQ(CalculateCRC32With(kernel, 0, ones.data(), int64_t(ones.size())),
                  BitwiseCRC32(0, ones.data(), ones.size()));
    }
}

}  // namespace
}  // namespace engine
