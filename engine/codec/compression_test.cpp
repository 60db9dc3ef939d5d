/*
 * Checks the buffer compression with GoogleTest: data made from fixed seeds goes through
 * CompressBuffer and back, and the results must match the input, the size rules and the formats
 * that other decoders accept. The Compress helper copies a result into a vector and frees the
 * library block, so the tests handle raw pointers only where they decompress. Further tests feed
 * bad modes, cut or altered streams and wrong size expectations, where the calls must fail. The
 * checksum routine and the name lookup are covered too.
 */
#include "engine/codec/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/codec/crc32.h"

namespace engine {
namespace {

using enum TDIZCompressionAlgorithm;

// Builds text that compresses well by picking from four lines and adding a random number after
// each. The fixed seed yields the same bytes on each run; the last line is cut off where size is
// reached.
std::vector<uint8_t> InvoiceText(size_t size)
{
    static const char* const lines[] = {"Rechnung 2026-0415 Pos. 1 Beratung Stunden 4,00 x 95,00 EUR = 380,00 EUR\n",
                                        "Kunde: Mueller & Soehne GmbH, Hauptstrasse 12, 70173 Stuttgart\n",
                                        "Artikel 10042 Schrauben M6 verzinkt 100 Stueck 12,49 EUR MwSt 19 %\n",
                                        "Zahlbar innerhalb von 14 Tagen ohne Abzug. Bankverbindung DE12 3456\n"};
    std::vector<uint8_t> out;
    std::mt19937 rng(7);
    while (out.size() < size) {
        std::string line = lines[rng() % 4];
        line += std::to_string(rng() % 100000) + "\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> RandomBytes(size_t size, unsigned seed)
{
    std::vector<uint8_t> out(size);
    std::mt19937 rng(seed);
    for (auto& b : out)
        b = uint8_t(rng());
    return out;
}

struct Compressed {
    bool ok = false;
    std::vector<uint8_t> bytes;
};

Compressed Compress(TDIZCompressionAlgorithm alg, uint8_t mode, const std::vector<uint8_t>& in)
{
    void* out = nullptr;
    // Starts at -1 so that the check for 0 after a failure shows that CompressBuffer wrote it.
    int32_t outSize = -1;
    Compressed c;
    c.ok = CompressBuffer(alg, mode, in.data(), int32_t(in.size()), out, outSize);
    if (c.ok)
        c.bytes.assign(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outSize);
    else
        EXPECT_EQ(outSize, 0);
    std::free(out);
    return c;
}

TEST(CRC32, EngineVariantWithoutInversions)
{
    EXPECT_EQ(CalculateCRC32(0, "abc", 3), 0xCA6598D0u);
    // Continuing over pieces gives the value of the whole.
    EXPECT_EQ(CalculateCRC32(CalculateCRC32(0, "a", 1), "bc", 2), 0xCA6598D0u);
    // Leading zero bytes leave it unchanged; nothing to add returns the start.
    const uint8_t zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(CalculateCRC32(0, zeros, 4), 0u);
    EXPECT_EQ(CalculateCRC32(0x1234, nullptr, 10), 0x1234u);
    EXPECT_EQ(CalculateCRC32(0x1234, "abc", 0), 0x1234u);
    EXPECT_EQ(CalculateCRC32(0x1234, "abc", -1), 0x1234u);
    // With the usual inversions around it, it is the common CRC-32.
    const char* text = "The quick brown fox jumps over the lazy dog";
    uint32_t own = ~CalculateCRC32(0xFFFFFFFFu, text, int64_t(std::strlen(text)));
    EXPECT_EQ(own, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text), uInt(std::strlen(text)))));
}

TEST(CompressBuffer, RefusesNothingToDo)
{
    const std::vector<uint8_t> data = InvoiceText(1000);
    EXPECT_FALSE(Compress(acaNone, 5, data).ok);
    EXPECT_FALSE(Compress(acaZLIB, 5, {}).ok);
    // The wrapper raises an exception for this block size and CompressBuffer turns it into false;
    // zlib's level 10 below goes the same way.
    EXPECT_FALSE(Compress(acaBZIP, 0, data).ok);  // bzip2 block size 0
    EXPECT_FALSE(Compress(acaBZIP, 10, data).ok);
    EXPECT_FALSE(Compress(acaZLIB, 10, data).ok);  // zlib level above 9
    EXPECT_FALSE(Compress(acaPPM, 0, data).ok);
    EXPECT_FALSE(Compress(acaPPM, 10, data).ok);
    EXPECT_FALSE(Compress(TDIZCompressionAlgorithm(7), 5, data).ok);
}

TEST(CompressBuffer, RoundTripsEveryAlgorithmAndMode)
{
    const std::vector<uint8_t> text = InvoiceText(300000);
    const std::vector<uint8_t> noise = RandomBytes(20000, 3);
    struct Case {
        TDIZCompressionAlgorithm alg;
        std::vector<int> modes;
    } cases[] = {{acaZLIB, {0, 1, 5, 6, 9}}, {acaBZIP, {1, 5, 9}}, {acaPPM, {1, 2, 5, 9}}};
    for (const auto& c : cases)
        for (int mode : c.modes)
            for (const auto* data : {&text, &noise}) {
                SCOPED_TRACE(testing::Message() << int(c.alg) << " mode " << mode << " size " << data->size());
                Compressed z = Compress(c.alg, uint8_t(mode), *data);
                ASSERT_TRUE(z.ok);
                // Level 0 of zlib stores without compressing and random bytes cannot shrink, so
                // the size limit, 100000 bytes for the text, applies only to the other text cases.
                if (data == &text && mode > 0) {
                    EXPECT_LT(z.bytes.size(), data->size() / 3);
                }
                void* out = nullptr;
                int32_t outSize = int32_t(data->size());
                ASSERT_TRUE(DecompressBuffer(c.alg, z.bytes.data(), int32_t(z.bytes.size()), out, outSize));
                ASSERT_EQ(outSize, int32_t(data->size()));
                EXPECT_EQ(std::memcmp(out, data->data(), data->size()), 0);
                std::free(out);
            }
}

TEST(CompressBuffer, ZlibStreamsCarryTheLevelAndInflateAnywhere)
{
    const std::vector<uint8_t> data = InvoiceText(50000);
    // In the zlib format the top two bits of the second byte hold a class of level rather than the
    // level itself, so 2 and 5 share 0x5E, and 7 and 9 share 0xDA.
    const struct {
        int level;
        uint8_t second;
    } cases[] = {{0, 0x01}, {1, 0x01}, {2, 0x5E}, {5, 0x5E}, {6, 0x9C}, {7, 0xDA}, {9, 0xDA}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Compressed z = Compress(acaZLIB, uint8_t(c.level), data);
        ASSERT_TRUE(z.ok);
        EXPECT_EQ(z.bytes[0], 0x78);
        EXPECT_EQ(z.bytes[1], c.second);
        // zlib's own one-shot inflate decodes it.
        std::vector<uint8_t> back(data.size());
        uLongf backSize = uLongf(back.size());
        ASSERT_EQ(uncompress(back.data(), &backSize, z.bytes.data(), uLong(z.bytes.size())), Z_OK);
        EXPECT_EQ(backSize, data.size());
        EXPECT_EQ(back, data);
    }
}

TEST(CompressBuffer, BzipStreamsDecodeWithTheBzip2Tool)
{
    const std::vector<uint8_t> data = InvoiceText(120000);
    for (int mode : {1, 9}) {
        Compressed z = Compress(acaBZIP, uint8_t(mode), data);
        ASSERT_TRUE(z.ok);
        ASSERT_GE(z.bytes.size(), 4u);
        EXPECT_EQ(std::string(z.bytes.begin(), z.bytes.begin() + 4), "BZh" + std::to_string(mode));
        const std::string path = testing::TempDir() + "ostrafin_bz_" + std::to_string(mode) + ".bz2";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tool opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(z.bytes.data()), std::streamsize(z.bytes.size()));
        // Removes the output of an earlier run, so that the file read below comes from this one.
        // Dropping four characters takes off .bz2, as the tool does when it names its output.
        std::remove((path.substr(0, path.size() - 4)).c_str());
        // Needs bzip2 on the command path. The tool deletes the compressed file itself after
        // success, so only the decoded one is removed below.
        ASSERT_EQ(std::system(("bzip2 -d -f '" + path + "'").c_str()), 0);
        std::ifstream in(path.substr(0, path.size() - 4), std::ios::binary);
        std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(back, data);
        std::remove((path.substr(0, path.size() - 4)).c_str());
    }
}

TEST(DecompressBuffer, DamagedInputAnswersFalse)
{
    const std::vector<uint8_t> data = InvoiceText(200000);
    for (auto alg : {acaZLIB, acaBZIP, acaPPM}) {
        SCOPED_TRACE(int(alg));
        Compressed z = Compress(alg, 5, data);
        ASSERT_TRUE(z.ok);
        // Cut short, with its tail, or garbled in the middle.
        std::vector<uint8_t> cut(z.bytes.begin(), z.bytes.begin() + z.bytes.size() / 2);
        std::vector<uint8_t> garbled = z.bytes;
        // XOR with a nonzero value changes each of the 64 bytes, so the damage is certain; the
        // stream must be long enough to hold them after its first third.
        for (size_t i = garbled.size() / 3; i < garbled.size() / 3 + 64; ++i)
            garbled[i] ^= 0x5A;
        for (const auto* bad : {&cut, &garbled}) {
            // The non-null start value shows that DecompressBuffer itself clears the pointer; it
            // must not be freed or read.
            void* out = reinterpret_cast<void*>(1);
            int32_t outSize = int32_t(data.size());
            EXPECT_FALSE(DecompressBuffer(alg, bad->data(), int32_t(bad->size()), out, outSize));
            EXPECT_EQ(out, nullptr);
        }
    }
    void* out = nullptr;
    int32_t outSize = 10;
    EXPECT_FALSE(DecompressBuffer(acaNone, data.data(), 10, out, outSize));
    EXPECT_FALSE(DecompressBuffer(acaZLIB, data.data(), 0, out, outSize));
    EXPECT_EQ(outSize, 0);
}

// A bzip2 block cut after it has already produced output used to make the
// decompressor grow its buffer for ever: the library keeps answering "ok"
// with no input left and nothing more to give.
TEST(DecompressBuffer, TruncatedBzipBlockEndsWithAnError)
{
    // Random bytes hardly shrink, so half of the compressed stream still holds whole blocks, which
    // produce output before the cut. The 50 bytes end inside the first block, before any output.
    const std::vector<uint8_t> data = RandomBytes(400000, 11);
    Compressed z = Compress(acaBZIP, 1, data);  // several 100k blocks
    ASSERT_TRUE(z.ok);
    for (size_t keep : {z.bytes.size() - 10, z.bytes.size() / 2, size_t(50)}) {
        SCOPED_TRACE(keep);
        void* out = nullptr;
        int32_t outSize = 0;  // no estimate: the increment rule alone
        EXPECT_THROW(BZDecompressBuffer(z.bytes.data(), int32_t(keep), 0, out, outSize), EBZDecompressionError);
        EXPECT_EQ(out, nullptr);
        outSize = int32_t(data.size());
        EXPECT_FALSE(DecompressBuffer(acaBZIP, z.bytes.data(), int32_t(keep), out, outSize));
    }
}

// A result shorter than the caller expects is no success: the caller would
// copy the expected number of bytes out of the shorter buffer.
TEST(DecompressBuffer, ShorterThanExpectedIsRefused)
{
    const std::vector<uint8_t> data = InvoiceText(5000);
    for (auto alg : {acaZLIB, acaBZIP}) {
        Compressed z = Compress(alg, 6, data);
        ASSERT_TRUE(z.ok);
        void* out = nullptr;
        // Both coders decode the 5000 bytes without an error; the refusal comes only from the
        // comparison with 5100.
        int32_t outSize = int32_t(data.size()) + 100;
        EXPECT_FALSE(DecompressBuffer(alg, z.bytes.data(), int32_t(z.bytes.size()), out, outSize));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(outSize, int32_t(data.size()));  // what was produced
        // Without an expected size the result is taken as it comes.
        outSize = 0;
        ASSERT_TRUE(DecompressBuffer(alg, z.bytes.data(), int32_t(z.bytes.size()), out, outSize));
        EXPECT_EQ(outSize, int32_t(data.size()));
        std::free(out);
    }
}

TEST(ZLibDecompressBuffer, FirstBufferFollowsTheEstimate)
{
    // An estimate from 1 to 10,000 is taken as given, with the upper end included. Above that, or
    // at 0, the input size decides: 1000 rounds up to 1024 and 1025 to 1280.
    EXPECT_EQ(ZLibInitialOutputSize(1000, 5000), 5000);
    EXPECT_EQ(ZLibInitialOutputSize(1000, 10000), 10000);
    EXPECT_EQ(ZLibInitialOutputSize(1000, 20000), 1024);
    EXPECT_EQ(ZLibInitialOutputSize(1025, 0), 1280);
    // A small estimate that proves too small still ends with everything.
    const std::vector<uint8_t> data = InvoiceText(100000);
    Compressed z = Compress(acaZLIB, 6, data);
    void* out = nullptr;
    int32_t outSize = 0;
    // The start of 300 bytes cannot hold the 100000, so the loop must enlarge the buffer and keep
    // what was already written each time.
    ZLibDecompressBuffer(z.bytes.data(), int32_t(z.bytes.size()), 300, out, outSize);
    ASSERT_EQ(outSize, int32_t(data.size()));
    EXPECT_EQ(std::memcmp(out, data.data(), data.size()), 0);
    std::free(out);
}

TEST(CompressionAlgorithmFromName, ExactTextsInAnyCase)
{
    // Names are compared whole after upper-casing: blanks are not trimmed, and neither a shortened
    // nor a longer name matches. NONE and an unknown name give the same value, so the result
    // cannot tell them apart.
    const struct {
        const char* name;
        TDIZCompressionAlgorithm alg;
    } cases[] = {{"ZLIB", acaZLIB},  {"zlib", acaZLIB},  {"Bzip", acaBZIP}, {"ppm", acaPPM}, {"NONE", acaNone},
                 {" ZLIB", acaNone}, {"ZLIB ", acaNone}, {"ZLI", acaNone},  {"", acaNone},   {"PPMD", acaNone}};
    for (const auto& c : cases)
        EXPECT_EQ(CompressionAlgorithmFromName(c.name), c.alg) << c.name;
    EXPECT_STREQ(CompressionAlgorithmName(acaBZIP), "BZIP");
}

}  // namespace
}  // namespace engine
