/*
 * Checks the bit array against values worked out by hand, a brute-force model and stream bytes
 * that are cut or damaged on purpose. The array keeps a running count of its set bits beside the
 * buffer, and selection, ranking and searching rely on the two agreeing, so the tests compare
 * count and visible bits after changes. Fixed cases aim at leftover bits in the last byte, random
 * ones at the shortcuts that skip whole words and bytes. The array tests need the engine memory
 * manager created first and expect nothing allocated at the end; the raw buffer functions at the
 * close work on plain memory without it.
 */
#include "engine/base/bits_array.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace {

using engine::EDIZException;
using engine::TDIZBitsArray;

EDIZException Raised(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e;
    }
    ADD_FAILURE() << "no EDIZException raised";
    return EDIZException(0, "none");
}

// SetSize allocates through the manager and the destructor releases through it, so the manager has
// to outlive the arrays. Those local to a test body are gone by the time TearDown reads the count.
class BitsArray : public ::testing::Test {
protected:
    void SetUp() override { engine::CreateEngineMemoryManager(); }
    void TearDown() override
    {
        EXPECT_EQ(engine::EngineMemoryManager->TotalMemAllocated(), 0);
        engine::FreeEngineMemoryManager();
    }
};

std::vector<uint8_t> Saved(const TDIZBitsArray& bits)
{
    rtl::TMemoryStream stream;
    bits.SaveToStream(stream);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
    // Writing leaves the position at the end, so it goes back to the start before the bytes are
    // read.
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

TEST_F(BitsArray, SelectAndRankOfTheWorkedExample)
{
    TDIZBitsArray bits;
    bits.SetSize(10);
    for (int b : {1, 4, 9})
        bits.SetBit(b, true);
    EXPECT_EQ(bits.NonZeroBitCount(), 3);
    EXPECT_EQ(bits.GetBitNoByBitPosition(0), 1);
    EXPECT_EQ(bits.GetBitNoByBitPosition(1), 4);
    EXPECT_EQ(bits.GetBitNoByBitPosition(2), 9);
    // Three set bits allow the positions 0 to 2. The "number of bits" in this message is the count
    // of set bits, 3, not the size 10.
    EXPECT_EQ(Raised([&] { bits.GetBitNoByBitPosition(3); }).Message(),
              "Invalid bit no = 3, number of bits = 3 - Native error: 10428");
    EXPECT_EQ(bits.GetBitPositionByBitNo(4), 1);
    EXPECT_EQ(bits.GetBitPositionByBitNo(5), 1);  // a clear bit: the set bit before it
    // Rank counts the set bits up to and including the given one, less one: none here, so 0 - 1 =
    // -1.
    EXPECT_EQ(bits.GetBitPositionByBitNo(0), -1);
    EXPECT_EQ(Raised([&] { bits.GetBitPositionByBitNo(10); }).Message(),
              "Invalid bit no = 10, number of bits = 10 - Native error: 10429");
    // Size 10 and set-bit count 3 take four bytes each, lowest first. Bits 1 and 4 make 2 + 16 =
    // 0x12, and bit 9 is bit 1 of the second byte, 0x02.
    EXPECT_EQ(Saved(bits), (std::vector<uint8_t> {0x0A, 0, 0, 0, 0x03, 0, 0, 0, 0x12, 0x02}));

    EXPECT_EQ(Raised([&] { bits.GetBit(10); }).NativeError, 10394);
    EXPECT_EQ(Raised([&] { bits.SetBit(10, true); }).NativeError, 10395);
    EXPECT_EQ(Raised([&] { bits.GetBit(-1); }).NativeError, 10394);
}

TEST_F(BitsArray, AllBitsSetAndEmpty)
{
    TDIZBitsArray bits;
    bits.SetSize(10);
    bits.SetAllBits();
    EXPECT_EQ(bits.Bits()[0], 0xFF);
    // Only bits 8 and 9 of this byte belong to the array; the six above them are set as well
    // because whole bytes are filled.
    EXPECT_EQ(bits.Bits()[1], 0xFF);
    for (int k = 0; k < 10; ++k) {
        // With as many set bits as bits, both functions return their argument without reading the
        // buffer.
        EXPECT_EQ(bits.GetBitNoByBitPosition(k), k);
        EXPECT_EQ(bits.GetBitPositionByBitNo(k), k);
    }
    bits.SetSize(0);
    EXPECT_EQ(bits.Bits(), nullptr);
    EXPECT_EQ(bits.NonZeroBitCount(), 0);
    // An empty array is saved as its two counts alone, eight zero bytes with no bits after them.
    EXPECT_EQ(Saved(bits), std::vector<uint8_t>(8, 0));
    // A start value no search could produce, to show that a failed search leaves the output
    // untouched.
    int32_t found = -7;
    EXPECT_FALSE(bits.FindBit(false, found));
    EXPECT_FALSE(bits.Find(true, true, 0, found));
    EXPECT_EQ(found, -7);
}

// The bits that a grown array shows must be the bits it counts.
TEST_F(BitsArray, GrowingAfterSetAllBitsOrAShrinkBringsNoStaleBitsBack)
{
    TDIZBitsArray bits;
    bits.SetSize(10);
    bits.SetAllBits();  // whole bytes: bits 10..15 are set in the buffer too
    int32_t found = -1;
    // The search starts at bit 10, finds it set in the buffer and gives up because it lies at or
    // beyond the size.
    EXPECT_FALSE(bits.Find(false, true, 9, found));  // none of them is found
    EXPECT_TRUE(bits.Find(true, false, 0, found));
    EXPECT_EQ(found, 9);
    // Eleven bits still fit into two bytes, so nothing is reallocated and the old second byte
    // stays. Growing must clear it from bit 10 on.
    bits.SetSize(11);
    EXPECT_FALSE(bits.GetBit(10));
    EXPECT_EQ(bits.NonZeroBitCount(), 10);
    // If a leftover bit 10 had survived, SetBit would find the value already there and leave the
    // count at 10.
    bits.SetBit(10, true);
    EXPECT_EQ(bits.NonZeroBitCount(), 11);

    bits.SetSize(12);
    bits.SetBit(11, true);
    bits.SetSize(9);  // keeps the byte that holds bits 9..11
    // All twelve bits were set; shrinking counts the remaining ones anew and gives 9.
    EXPECT_EQ(bits.NonZeroBitCount(), 9);
    bits.SetSize(16);  // the same byte count: nothing reallocated
    for (int b = 9; b < 16; ++b)
        EXPECT_FALSE(bits.GetBit(b)) << b;
    EXPECT_EQ(bits.NonZeroBitCount(), 9);
    // Bit 15 is clear, and nine set bits lie before it: 9 - 1 = 8.
    EXPECT_EQ(bits.GetBitPositionByBitNo(15), 8);
}

// A model of the array as a plain vector<bool>.
struct Model {
    std::vector<bool> bits;
    // Counted afresh on each call, so it cannot drift as a running count could.
    int Count() const { return static_cast<int>(std::count(bits.begin(), bits.end(), true)); }
};

// A failed ASSERT leaves only this function, not the test that called it, so a caller that loops
// has to check HasFatalFailure itself.
void ExpectSame(const TDIZBitsArray& bits, const Model& model)
{
    const int size = static_cast<int>(model.bits.size());
    ASSERT_EQ(bits.Size(), size);
    ASSERT_EQ(bits.NonZeroBitCount(), model.Count());
    int setSoFar = 0;
    for (int b = 0; b < size; ++b) {
        ASSERT_EQ(bits.GetBit(b), model.bits[static_cast<size_t>(b)]) << b;
        if (model.bits[static_cast<size_t>(b)]) {
            ASSERT_EQ(bits.GetBitNoByBitPosition(setSoFar), b);
            // Raised before the rank is compared, because rank includes the bit itself.
            ++setSoFar;
        }
        ASSERT_EQ(bits.GetBitPositionByBitNo(b), setSoFar - 1) << b;
    }
    // Find from every start, both ways, against a linear scan of the model.
    for (int cur = -1; cur <= size; ++cur) {
        for (bool forward : {true, false}) {
            int expected = -1;
            for (int b = forward ? cur + 1 : cur - 1; b >= 0 && b < size; b += forward ? 1 : -1)
                if (model.bits[static_cast<size_t>(b)]) {
                    expected = b;
                    break;
                }
            int32_t found = -1;
            bool any = bits.Find(false, forward, cur, found);
            ASSERT_EQ(any, expected >= 0) << cur << (forward ? " forward" : " backward");
            if (any) {
                ASSERT_EQ(found, expected);
            }
        }
    }
    for (bool value : {true, false}) {
        int expected = -1;
        for (int b = 0; b < size && expected < 0; ++b)
            if (model.bits[static_cast<size_t>(b)] == value)
                expected = b;
        int32_t found = -1;
        ASSERT_EQ(bits.FindBit(value, found), expected >= 0);
        if (expected >= 0) {
            ASSERT_EQ(found, expected);
        }
    }
}

TEST_F(BitsArray, AgreesWithABruteForceModelUnderRandomEdits)
{
    // The fixed seed repeats the same edits on each run.
    std::mt19937 random(20110630);
    for (int round = 0; round < 40; ++round) {
        TDIZBitsArray bits;
        Model model;
        for (int step = 0; step < 60; ++step) {
            int op = static_cast<int>(random() % 10);
            int size = static_cast<int>(model.bits.size());
            // Of ten values, 0 to 4 set or clear a bit, 5 to 7 resize, 8 sets all bits and 9 makes
            // a round trip through a stream. While the array is empty there is no bit to edit, so
            // 0 to 4 resize as well.
            if (op < 5 && size > 0) {
                int b = static_cast<int>(random() % static_cast<unsigned>(size));
                bool v = random() % 3 != 0;
                bits.SetBit(b, v);
                model.bits[static_cast<size_t>(b)] = v;
            } else if (op < 8) {
                // Sizes run from 0 to 69, so they include the released buffer and lie on both
                // sides of the 64 bits handled as one word.
                int newSize = static_cast<int>(random() % 70);
                bits.SetSize(newSize);
                model.bits.resize(static_cast<size_t>(newSize), false);
            } else if (op == 8) {
                bits.SetAllBits();
                model.bits.assign(model.bits.size(), true);
            } else {
                rtl::TMemoryStream stream;
                bits.SaveToStream(stream);
                stream.SetPosition(0);
                TDIZBitsArray copy;
                copy.LoadFromStream(stream);
                ExpectSame(copy, model);
            }
            ExpectSame(bits, model);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(BitsArray, SelectAndRankOverManyWordsAgreeWithTheModel)
{
    std::mt19937 random(7);
    // 63, 64 and 65 lie around one whole word. 4099 is 512 bytes and three bits, so many words are
    // skipped before a last byte that is only partly used.
    for (int32_t size : {63, 64, 65, 1000, 4099}) {
        for (int density : {1, 50, 99}) {
            TDIZBitsArray bits;
            bits.SetSize(size);
            std::vector<int32_t> setBits;
            for (int32_t b = 0; b < size; ++b)
                if (static_cast<int>(random() % 100) < density) {
                    bits.SetBit(b, true);
                    setBits.push_back(b);
                }
            ASSERT_EQ(bits.NonZeroBitCount(), static_cast<int32_t>(setBits.size()));
            for (size_t k = 0; k < setBits.size(); ++k)
                ASSERT_EQ(bits.GetBitNoByBitPosition(static_cast<int32_t>(k)), setBits[k]) << size << "/" << density;
            size_t before = 0;
            for (int32_t b = 0; b < size; ++b) {
                // Advances to the number of set bits up to b. It never moves back, so the expected
                // ranks cost one pass over the list.
                while (before < setBits.size() && setBits[before] <= b)
                    ++before;
                ASSERT_EQ(bits.GetBitPositionByBitNo(b), static_cast<int32_t>(before) - 1) << size << "/" << b;
            }
        }
    }
}

TEST_F(BitsArray, StreamRoundTripAndShortOrDamagedStreams)
{
    TDIZBitsArray bits;
    bits.SetSize(20);
    for (int b : {0, 7, 8, 19})
        bits.SetBit(b, true);
    std::vector<uint8_t> bytes = Saved(bits);
    // 4 + 4 bytes for the counts and 3 for twenty bits.
    ASSERT_EQ(bytes.size(), 11u);

    // Cut after k bytes: each item fails with its own read code.
    for (size_t k = 0; k < bytes.size(); ++k) {
        rtl::TMemoryStream cut;
        cut.WriteBuffer(bytes.data(), static_cast<int64_t>(k));
        cut.SetPosition(0);
        TDIZBitsArray loaded;
        // From k = 8 on both counts are there but at most two of the three bytes of bits. The load
        // compares the needed bytes with the rest of the stream and refuses before it allocates.
        int expected = k < 4 ? 10401 : k < 8 ? 10426 : 10402;
        EXPECT_EQ(Raised([&] { loaded.LoadFromStream(cut); }).NativeError, expected) << k;
    }

    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
        // The first size reads as -1. The second is 2147483647, the largest 32-bit value, which
        // would need 268435456 bytes where one is left.
        int code;
    } damaged[] = {
        {"negative size", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 10401},
        {"size beyond the stream", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0xFF}, 10402},
    };
    for (const Damage& d : damaged) {
        rtl::TMemoryStream stream;
        stream.WriteBuffer(d.bytes.data(), static_cast<int64_t>(d.bytes.size()));
        stream.SetPosition(0);
        TDIZBitsArray loaded;
        EXPECT_EQ(Raised([&] { loaded.LoadFromStream(stream); }).NativeError, d.code) << d.what;
        // Both sizes are refused before SetSize is called, so the array keeps the state it had.
        EXPECT_EQ(loaded.Size(), 0) << d.what;
    }

    // A wrong set-bit count in the stream is not trusted: the bits decide.
    std::vector<uint8_t> wrongCount = {0x0A, 0, 0, 0, 0x09, 0, 0, 0, 0xFF, 0xFF};
    rtl::TMemoryStream stream;
    stream.WriteBuffer(wrongCount.data(), static_cast<int64_t>(wrongCount.size()));
    stream.SetPosition(0);
    TDIZBitsArray loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Size(), 10);
    EXPECT_EQ(loaded.NonZeroBitCount(), 10);
    loaded.SetSize(16);
    // The six bits beyond the size were cleared while loading, so growing over them adds no set
    // bit.
    EXPECT_EQ(loaded.NonZeroBitCount(), 10);
    EXPECT_FALSE(loaded.GetBit(12));
}

/// A stream that takes at most `limit` bytes.
class ShortStream : public rtl::TMemoryStream {
public:
    explicit ShortStream(int64_t limit) : FLimit(limit) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // With a limit of 3, a four-byte write at position 0 stores three bytes and returns 3.
        // Past the limit the room is held at 0 instead of going negative.
        int64_t room = std::max<int64_t>(0, FLimit - Position());
        return rtl::TMemoryStream::Write(buffer, std::min(count, room));
    }

private:
    int64_t FLimit;
};

TEST_F(BitsArray, EachItemIsWrittenWithItsOwnCode)
{
    TDIZBitsArray bits;
    bits.SetSize(12);
    bits.SetBit(3, true);
    struct Case {
        int64_t limit;
        int code;
    } cases[] = {{0, 10398}, {3, 10398}, {4, 10427}, {7, 10427}, {8, 10400}, {9, 10400}};
    for (const Case& c : cases) {
        ShortStream stream(c.limit);
        EDIZException e = Raised([&] { bits.SaveToStream(stream); });
        EXPECT_EQ(e.NativeError, c.code) << c.limit;
        EXPECT_NE(e.Message().find("Cannot write to stream. Position = "), std::string::npos);
    }
}

// Bit n is bit n mod 8 of byte n div 8: bit 23 is the top bit of byte 2, 0x80, and clearing bit 12
// takes 0x10 from byte 1, leaving 0xEF.
TEST(BitsInBuffer, SetAndTestSingleBits)
{
    uint8_t buffer[3] = {0, 0xFF, 0};
    engine::SetBitInBuffer(true, 0, buffer);
    engine::SetBitInBuffer(true, 23, buffer);
    engine::SetBitInBuffer(false, 12, buffer);
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 0xEF);
    EXPECT_EQ(buffer[2], 0x80);
    EXPECT_TRUE(engine::IsBitSetInBuffer(0, buffer));
    EXPECT_FALSE(engine::IsBitSetInBuffer(12, buffer));
    EXPECT_TRUE(engine::IsBitSetInBuffer(13, buffer));
    EXPECT_TRUE(engine::IsBitSetInBuffer(23, buffer));
    EXPECT_FALSE(engine::IsBitSetInBuffer(22, buffer));
}

}  // namespace
