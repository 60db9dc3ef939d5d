#include "engine/codec/compressed_blob_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/codec/crc32.h"

namespace engine {
namespace {

using enum TDIZCompressionAlgorithm;

constexpr int64_t kStart = 7;  // the holder's bytes before the BLOB

std::vector<uint8_t> Text(size_t n, unsigned seed = 5)
{
    std::mt19937 rng(seed);
    static const char* words[] = {"Rechnung ", "Artikel ", "Menge ", "19 % ", "EUR ", "\n", "Kunde "};
    std::vector<uint8_t> v;
    while (v.size() < n) {
        std::string w = words[rng() % 7];
        if (rng() % 4 == 0)
            w += std::to_string(rng() % 1000);
        v.insert(v.end(), w.begin(), w.end());
    }
    v.resize(n);
    return v;
}

TDIZBLOBDescriptor Descriptor(TDIZCompressionAlgorithm alg, uint8_t mode, int32_t blockSize = 0)
{
    TDIZBLOBDescriptor d {};
    d.BlockSize = blockSize;
    d.StartPosition = kStart;
    d.CompressionAlgorithm = uint8_t(alg);
    d.CompressionMode = mode;
    return d;
}

std::vector<uint8_t> Bytes(rtl::TStream& s)
{
    std::vector<uint8_t> v(size_t(s.Size()));
    const int64_t pos = s.Position();
    s.Seek(0, rtl::soBeginning);
    s.Read(v.data(), int64_t(v.size()));
    s.Seek(pos, rtl::soBeginning);
    return v;
}

std::vector<uint8_t> ReadAt(TDIZCompressedBLOBStream& b, int64_t at, int64_t n)
{
    std::vector<uint8_t> v(static_cast<size_t>(n));
    b.Seek(at, rtl::soBeginning);
    v.resize(size_t(b.Read(v.data(), n)));
    return v;
}

// Packed record fields are read by value, never bound to a reference.
template <typename T> T Copy(T v)
{
    return v;
}

int32_t CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

class CompressedBLOB : public testing::TestWithParam<TDIZCompressionAlgorithm> {
protected:
    void SetUp() override
    {
        CreateEngineMemoryManager();
        FHolder = std::make_unique<TDIZMemoryStream>();
        FHolder->Write("prefix!", kStart);
    }
    void TearDown() override
    {
        FHolder.reset();
        FreeEngineMemoryManager();
    }
    std::unique_ptr<TDIZMemoryStream> FHolder;
};

INSTANTIATE_TEST_SUITE_P(Algorithms, CompressedBLOB, testing::Values(acaZLIB, acaBZIP, acaPPM), [](const auto& info) {
    return std::string(info.param == acaZLIB ? "ZLIB" : info.param == acaBZIP ? "BZIP" : "PPM");
});

TEST_P(CompressedBLOB, BlocksHeadersAndInPlaceAppend)
{
    const int32_t bs = 4000;
    const std::vector<uint8_t> data = Text(bs * 5 / 2 + 10);
    TDIZCompressedBLOBStream b(*FHolder, Descriptor(GetParam(), 5, bs), true, false);
    ASSERT_EQ(b.Write(data.data(), bs * 5 / 2), bs * 5 / 2);
    ASSERT_EQ(b.BlockCount(), 3);
    EXPECT_EQ(Copy(b.BLOBDescriptor().NumBlocks), 3);
    EXPECT_EQ(Copy(b.BLOBDescriptor().UncompressedSize), bs * 5 / 2);
    const int32_t sizes[] = {bs, bs, bs / 2};
    int64_t at = kStart;
    const std::vector<uint8_t> raw = Bytes(*FHolder);
    for (int i = 0; i < 3; ++i) {
        const auto& h = b.BlockHeader(i);
        EXPECT_EQ(Copy(h.UncompressedSize), sizes[i]);
        EXPECT_EQ(Copy(h.OffsetToNextHeader), 20 + h.CompressedSize);
        EXPECT_EQ(Copy(h.Crc32), CalculateCRC32(0, data.data() + i * bs, sizes[i]));
        EXPECT_EQ(b.BlockPosition(i), at);
        // The header is stored little-endian at the block's position.
        TDIZCompressedStreamBlockHeader stored;
        std::memcpy(&stored, raw.data() + at, 20);
        EXPECT_EQ(Copy(stored.CompressedSize), Copy(h.CompressedSize));
        EXPECT_EQ(Copy(stored.Crc32), Copy(h.Crc32));
        at += h.OffsetToNextHeader;
    }
    EXPECT_EQ(FHolder->Size(), at);
    EXPECT_GT(b.CompressionRate(), 50.0);

    // Appending 10 bytes rewrites the third block only, where it stands.
    const std::vector<uint8_t> before = Bytes(*FHolder);
    ASSERT_EQ(b.Write(data.data() + bs * 5 / 2, 10), 10);
    EXPECT_EQ(b.BlockCount(), 3);
    EXPECT_EQ(Copy(b.BlockHeader(2).UncompressedSize), bs / 2 + 10);
    EXPECT_EQ(b.BlockPosition(2), b.BlockPosition(1) + b.BlockHeader(1).OffsetToNextHeader);
    const std::vector<uint8_t> after = Bytes(*FHolder);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + b.BlockPosition(2), after.begin()));
    EXPECT_EQ(Bytes(b), data);

    // Reopened from the descriptor, every range reads back, across blocks.
    TDIZCompressedBLOBStream r(*FHolder, b.BLOBDescriptor(), false, false);
    EXPECT_EQ(r.Size(), int64_t(data.size()));
    for (int64_t from : {int64_t(0), int64_t(bs - 3), int64_t(2 * bs), int64_t(data.size()) - 1}) {
        const std::vector<uint8_t> piece = ReadAt(r, from, bs + 7);
        const int64_t n = std::min<int64_t>(bs + 7, int64_t(data.size()) - from);
        EXPECT_EQ(piece, std::vector<uint8_t>(data.begin() + from, data.begin() + from + n)) << from;
    }
    EXPECT_TRUE(ReadAt(r, int64_t(data.size()), 10).empty());
    EXPECT_EQ(r.Seek(-50, rtl::soBeginning), 0);
}

// Overwriting inside a compressed BLOB is not possible.  It used to answer
// "0 bytes written", which a caller could take for success and lose the
// user's change; now it raises and leaves everything as it was.
TEST_P(CompressedBLOB, WriteInsideRaisesAndChangesNothing)
{
    const std::vector<uint8_t> data = Text(3000);
    TDIZCompressedBLOBStream b(*FHolder, Descriptor(GetParam(), 1, 1000), true, false);
    b.Write(data.data(), 3000);
    const std::vector<uint8_t> stored = Bytes(*FHolder);
    b.Seek(0, rtl::soBeginning);
    EXPECT_EQ(CodeOf([&] { b.Write("x", 1); }), 10153);
    EXPECT_EQ(b.Size(), 3000);
    EXPECT_EQ(Bytes(*FHolder), stored);
    EXPECT_EQ(CodeOf([&] { WriteStreamBuffer("x", 1, b, 555); }), 10153);
}

TEST_P(CompressedBLOB, WritePastTheEndFillsTheGapWithZeros)
{
    const std::vector<uint8_t> data = Text(2500);
    TDIZCompressedBLOBStream b(*FHolder, Descriptor(GetParam(), 3, 1000), true, false);
    b.Write(data.data(), 2500);
    b.Seek(100, rtl::soEnd);
    ASSERT_EQ(b.Write("z", 1), 1);
    EXPECT_EQ(b.Size(), 2601);
    std::vector<uint8_t> expect = data;
    expect.resize(2600, 0);
    expect.push_back('z');
    EXPECT_EQ(Bytes(b), expect);
    // A size change that grows works the same way.
    b.SetSize(5000);
    EXPECT_EQ(b.BlockCount(), 5);
    expect.resize(5000, 0);
    EXPECT_EQ(Bytes(b), expect);
}

TEST_P(CompressedBLOB, DamageStaysInItsBlock)
{
    const std::vector<uint8_t> data = Text(3000);
    TDIZCompressedBLOBStream b(*FHolder, Descriptor(GetParam(), 5, 1000), true, false);
    b.Write(data.data(), 3000);
    // Flip one bit in the middle of block 2's compressed data.
    const int64_t at = b.BlockPosition(1) + 20 + b.BlockHeader(1).CompressedSize / 2;
    uint8_t byte;
    FHolder->Seek(at, rtl::soBeginning);
    FHolder->Read(&byte, 1);
    byte ^= 0x10;
    FHolder->Seek(at, rtl::soBeginning);
    FHolder->Write(&byte, 1);

    TDIZCompressedBLOBStream r(*FHolder, b.BLOBDescriptor(), false, false);
    const int32_t code = CodeOf([&] { ReadAt(r, 1500, 10); });
    EXPECT_TRUE(code == 10087 || code == 10088 || code == 10089) << code;
    EXPECT_EQ(ReadAt(r, 0, 1000), std::vector<uint8_t>(data.begin(), data.begin() + 1000));
    EXPECT_EQ(ReadAt(r, 2000, 1000), std::vector<uint8_t>(data.begin() + 2000, data.end()));
}

TEST_P(CompressedBLOB, Truncate)
{
    const std::vector<uint8_t> data = Text(3500);
    TDIZCompressedBLOBStream b(*FHolder, Descriptor(GetParam(), 9, 1000), true, false);
    b.Write(data.data(), 3500);
    const int64_t fullLength = FHolder->Size();

    // To a block boundary: blocks are dropped, the holder keeps its length.
    b.SetSize(2000);
    EXPECT_EQ(b.BlockCount(), 2);
    EXPECT_EQ(Copy(b.BLOBDescriptor().NumBlocks), 2);
    EXPECT_EQ(FHolder->Size(), fullLength);
    EXPECT_EQ(Bytes(b), std::vector<uint8_t>(data.begin(), data.begin() + 2000));

    // Inside a block: that block is recompressed and the holder cut after it.
    b.Seek(0, rtl::soEnd);
    b.SetSize(1234);
    EXPECT_EQ(b.Position(), 1234);
    EXPECT_EQ(b.BlockCount(), 2);
    EXPECT_EQ(Copy(b.BlockHeader(1).UncompressedSize), 234);
    EXPECT_EQ(FHolder->Size(), b.BlockPosition(1) + b.BlockHeader(1).OffsetToNextHeader);
    EXPECT_EQ(Copy(b.BLOBDescriptor().UncompressedSize), 1234);

    // Appending goes on from the new end; the reopened BLOB agrees.
    b.Write(data.data() + 1234, 1000);
    std::vector<uint8_t> expect(data.begin(), data.begin() + 2234);
    TDIZCompressedBLOBStream r(*FHolder, b.BLOBDescriptor(), false, false);
    EXPECT_EQ(Bytes(r), expect);
    b.SetSize(0);
    EXPECT_EQ(b.BlockCount(), 0);
    EXPECT_EQ(b.CompressionRate(), 0.0);
}

TEST_P(CompressedBLOB, RepairAcceptsAChainCutShort)
{
    const std::vector<uint8_t> data = Text(3000);
    TDIZCompressedBLOBStream b(*FHolder, Descriptor(GetParam(), 2, 1000), true, false);
    b.Write(data.data(), 3000);
    // Cut in the middle of the third header.
    FHolder->SetSize(b.BlockPosition(2) + 9);
    EXPECT_EQ(CodeOf([&] { TDIZCompressedBLOBStream(*FHolder, b.BLOBDescriptor(), false, false); }), 10082);
    TDIZCompressedBLOBStream r(*FHolder, b.BLOBDescriptor(), false, true);
    EXPECT_EQ(Copy(r.BLOBDescriptor().NumBlocks), 2);
    EXPECT_EQ(Bytes(r), std::vector<uint8_t>(data.begin(), data.begin() + 2000));
}

// The holder stores the block count and the size beside the blocks; a
// count or size that does not match what the blocks hold is damage (the
// value would read shorter or empty), except to a repair, which takes what
// the blocks hold.
TEST_P(CompressedBLOB, ABlockCountOrSizeThatDisagreesWithTheBlocksIsDamage)
{
    const std::vector<uint8_t> data = Text(2500);
    TDIZCompressedBLOBStream b(*FHolder, Descriptor(GetParam(), 2, 1000), true, false);
    b.Write(data.data(), 2500);
    const TDIZBLOBDescriptor stored = b.BLOBDescriptor();
    struct Row {
        const char* What;
        int64_t NumBlocks, UncompressedSize;
        int64_t RepairedSize;
    } rows[] = {
        {"no blocks", 0, 2500, 0},
        {"a block less", 2, 2500, 2000},
        {"a size too small", 3, 2499, 2500},
        {"a size too large", 3, 2600, 2500},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.What);
        TDIZBLOBDescriptor d = stored;
        d.NumBlocks = row.NumBlocks;
        d.UncompressedSize = row.UncompressedSize;
        EXPECT_EQ(CodeOf([&] { TDIZCompressedBLOBStream(*FHolder, d, false, false); }), 10084);
        TDIZCompressedBLOBStream r(*FHolder, d, false, true);
        EXPECT_EQ(r.Size(), row.RepairedSize);
    }
    TDIZCompressedBLOBStream r(*FHolder, stored, false, false);
    EXPECT_EQ(Bytes(r), data);
}

// A read that covers a whole block decodes it straight into the caller's
// buffer; any other read goes through the stream's block buffer.  Both must
// give the source bytes, across block boundaries, and write nothing past the
// bytes they return.
TEST_P(CompressedBLOB, WholeAndPartialBlockReadsGiveTheSameBytes)
{
    const int32_t bs = 1000;
    const std::vector<uint8_t> data = Text(3500, 9);
    TDIZCompressedBLOBStream b(*FHolder, Descriptor(GetParam(), 4, bs), true, false);
    // Written in two pieces, so the last block was refilled once.
    b.Write(data.data(), 3300);
    b.Write(data.data() + 3300, 200);
    TDIZCompressedBLOBStream r(*FHolder, b.BLOBDescriptor(), false, false);

    const struct {
        int64_t at, count;
    } cases[] = {
        {0, 3500},  // every block whole, the last one short
        {0, 1000},  // exactly the first block
        {1000, 2000},  // two whole blocks
        {500, 1000},  // the end of one block and the start of the next
        {999, 2},  // one byte either side of a boundary
        {1, 3499},  // first block in part, the rest whole
        {0, 3499},  // all whole but the last, which stops one byte short
        {3000, 500},  // the short last block whole
        {3200, 1000},  // past the end: cut to the BLOB
        {3500, 10},  // at the end: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.at << ", count " << c.count);
        std::vector<uint8_t> buffer(size_t(c.count) + 16, 0xA5);
        r.Seek(c.at, rtl::soBeginning);
        const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(c.count, 3500 - c.at));
        ASSERT_EQ(r.Read(buffer.data(), c.count), expected);
        EXPECT_EQ(r.Position(), c.at + expected);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + expected, data.begin() + c.at));
        EXPECT_TRUE(std::all_of(buffer.begin() + expected, buffer.end(), [](uint8_t v) { return v == 0xA5; }));
    }
    // Sequential reads in pieces that fall anywhere in the blocks.
    for (const int64_t piece : {1, 333, 1000, 1001, 2500}) {
        r.Seek(0, rtl::soBeginning);
        std::vector<uint8_t> all;
        std::vector<uint8_t> buffer(static_cast<size_t>(piece));
        for (int64_t n; (n = r.Read(buffer.data(), piece)) > 0;)
            all.insert(all.end(), buffer.begin(), buffer.begin() + n);
        EXPECT_EQ(all, data) << "piece " << piece;
    }
}

// Damage gives the same error, message and all, whether the read wants the
// whole block or a part of it.
TEST_P(CompressedBLOB, DamageGivesTheSameErrorOnEveryReadPath)
{
    const std::vector<uint8_t> data = Text(3000);
    TDIZCompressedBLOBStream b(*FHolder, Descriptor(GetParam(), 5, 1000), true, false);
    b.Write(data.data(), 3000);
    const auto patch = [&](int64_t at, uint8_t mask) {
        uint8_t byte;
        FHolder->Seek(at, rtl::soBeginning);
        FHolder->Read(&byte, 1);
        byte ^= mask;
        FHolder->Seek(at, rtl::soBeginning);
        FHolder->Write(&byte, 1);
    };
    const auto failure = [&](int64_t at, int64_t count) {
        TDIZCompressedBLOBStream r(*FHolder, b.BLOBDescriptor(), false, false);
        std::vector<uint8_t> buffer(static_cast<size_t>(count));
        r.Seek(at, rtl::soBeginning);
        try {
            r.Read(buffer.data(), count);
        } catch (const EDIZException& e) {
            return std::to_string(e.NativeError) + ": " + e.what();
        }
        return std::string("no error");
    };
    const struct {
        const char* what;
        int64_t offset;  // from block 2's header
        int32_t code;  // 0: any of the decoding errors
    } damages[] = {
        {"stored CRC32", 8, 10089},
        {"compressed data", 20 + Copy(b.BlockHeader(1).CompressedSize) / 2, 0},
        {"coder header", 21, 10087},  // zlib check bits, bzip2 magic, PPMd variant
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        patch(b.BlockPosition(1) + d.offset, 0x10);
        const std::string whole = failure(1000, 1000), all = failure(0, 3000), part = failure(1500, 10);
        EXPECT_EQ(whole, part);
        EXPECT_EQ(all, part);
        ASSERT_NE(part, "no error");
        const int code = std::stoi(part);
        if (d.code != 0)
            EXPECT_EQ(code, d.code) << part;
        else
            EXPECT_TRUE(code == 10087 || code == 10088 || code == 10089) << part;
        patch(b.BlockPosition(1) + d.offset, 0x10);
        EXPECT_EQ(failure(0, 3000), "no error");
    }
}

class CompressedBLOBCheck : public CompressedBLOB {};

// Descriptors and headers come from the file.  Nonsense in them used to
// divide by zero or size allocations; now it is a coded error.
TEST_F(CompressedBLOBCheck, StoredDescriptorsAndHeadersAreValidated)
{
    const std::vector<uint8_t> data = Text(3000);
    TDIZBLOBDescriptor good;
    {
        TDIZCompressedBLOBStream b(*FHolder, Descriptor(acaZLIB, 6, 1000), true, false);
        b.Write(data.data(), 3000);
        good = b.BLOBDescriptor();
    }
    auto open = [&](const TDIZBLOBDescriptor& d, bool repair = false) {
        return CodeOf([&] { TDIZCompressedBLOBStream(*FHolder, d, false, repair); });
    };
    EXPECT_EQ(open(good), 0);
    TDIZBLOBDescriptor d = good;
    d.BlockSize = 0;
    EXPECT_EQ(open(d), 10084);
    d.BlockSize = -1000;
    EXPECT_EQ(open(d), 10084);
    d = good;
    d.NumBlocks = -1;
    EXPECT_EQ(open(d), 10084);
    d = good;
    d.CompressionAlgorithm = 9;
    EXPECT_EQ(open(d), 10084);
    d = good;
    d.NumBlocks = INT64_MAX;  // runs out of stream, allocates nothing for it
    EXPECT_EQ(open(d), 10082);
    EXPECT_EQ(open(d, true), 0);
    d = good;
    d.BlockSize = 500;  // the stored blocks are larger than that
    EXPECT_EQ(open(d), 10152);

    // Damaged header fields of block 2.
    const int64_t second = 7 + 20 + [&] {
        TDIZCompressedBLOBStream b(*FHolder, good, false, false);
        return b.BlockHeader(0).CompressedSize;
    }();
    const struct {
        size_t offset;
        int64_t value;
        int width;
    } damage[] = {{0, -5, 4}, {4, -1, 4}, {4, 1001, 4}, {12, 19, 8}, {12, int64_t(1) << 40, 8}};
    const std::vector<uint8_t> stored = Bytes(*FHolder);
    for (const auto& c : damage) {
        SCOPED_TRACE(c.offset);
        std::vector<uint8_t> bad = stored;
        std::memcpy(bad.data() + second + c.offset, &c.value, size_t(c.width));
        FHolder->SetSize(0);
        FHolder->Write(bad.data(), int64_t(bad.size()));
        EXPECT_EQ(open(good), 10152);
        TDIZCompressedBLOBStream r(*FHolder, good, false, true);
        EXPECT_EQ(r.Size(), 1000);  // repair keeps the block before the damage
    }
}

TEST_F(CompressedBLOBCheck, WithoutCompressionBytesPassThrough)
{
    const std::vector<uint8_t> data = Text(5000);
    TDIZBLOBDescriptor d = Descriptor(acaNone, 0);
    TDIZCompressedBLOBStream b(*FHolder, d, true, false);
    EXPECT_EQ(b.Write(data.data(), 5000), 5000);
    EXPECT_EQ(b.Size(), 5000);
    EXPECT_EQ(b.CompressionRate(), 0.0);
    std::vector<uint8_t> raw = Bytes(*FHolder);
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + kStart, raw.end()), data);
    b.SetSize(4000);
    EXPECT_EQ(FHolder->Size(), kStart + 4000);
    TDIZBLOBDescriptor stored = b.BLOBDescriptor();
    EXPECT_EQ(Copy(stored.UncompressedSize), 4000);
    TDIZCompressedBLOBStream r(*FHolder, stored, false, false);
    EXPECT_EQ(ReadAt(r, 3990, 100), std::vector<uint8_t>(data.begin() + 3990, data.begin() + 4000));
    stored.UncompressedSize = 4001;
    EXPECT_EQ(CodeOf([&] { TDIZCompressedBLOBStream(*FHolder, stored, false, false); }), 10081);
    stored.StartPosition = -1;
    EXPECT_EQ(CodeOf([&] { TDIZCompressedBLOBStream(*FHolder, stored, false, false); }), 10084);
}

TEST(CompressedBLOBDefaults, BlockSizeByMode)
{
    const int32_t expect[] = {102400, 524288, 524288, 524288, 1048576, 1048576, 1048576, 1572864, 1572864, 1572864};
    for (uint8_t mode = 0; mode <= 9; ++mode)
        EXPECT_EQ(DefaultBLOBBlockSizeForMode(mode), expect[mode]) << int(mode);
    CreateEngineMemoryManager();
    {
        TDIZMemoryStream holder;
        TDIZCompressedBLOBStream b(holder, Descriptor(acaZLIB, 4), true, false);
        EXPECT_EQ(Copy(b.BLOBDescriptor().BlockSize), 1048576);
        EXPECT_EQ(b.FBlockSize, 1048576);
        // 2.5 blocks of the default size, in one write.
        const std::vector<uint8_t> data = Text(1048576 * 5 / 2);
        b.Write(data.data(), int64_t(data.size()));
        EXPECT_EQ(b.BlockCount(), 3);
        EXPECT_EQ(Copy(b.BlockHeader(2).UncompressedSize), 1048576 / 2);
    }
    FreeEngineMemoryManager();
}

}  // namespace
}  // namespace engine
