/*
 * Tests the three digest classes through the THash interface. Fixed answers and the Crypto++
 * implementations serve as independent references, for input given at once and in pieces. Further
 * tests cover a message whose bit count exceeds 32 bits, and the encode, decode and calculate
 * actions of the protection chain.
 */
#include "engine/codec/hashes.h"

#include <gtest/gtest.h>

// Must stand before md4.h is included: Crypto++ then provides the Weak namespace through which
// ReferenceDigest reaches MD4.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/md4.h>
#include <crypto++/ripemd.h>

#include <random>
#include <string>
#include <vector>

#include "engine/codec/byte_utils.h"
#include "engine/codec/string_formats.h"

namespace engine {
namespace {

// The string formats are registered around each test, because CalcString and DigestStr turn
// digests into text through them.
class HashTest : public ::testing::Test {
protected:
    void SetUp() override { AddStringFormatClasses(); }
    void TearDown() override { RemoveStringFormatClasses(); }
};

std::string Hex(const std::string& bytes)
{
    return EncodeFormattedText(bytes, fmtHEX);
}

// Returns the raw digest bytes, which match what fmtCOPY gives, not hex text.
template <class Ref> std::string Reference(const std::string& data)
{
    Ref ref;
    std::string out(ref.DigestSize(), '\0');
    ref.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(out.data()),
                        reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size());
    return out;
}

std::string ReferenceDigest(const THashClass& c, const std::string& data)
{
    // Class() returns the same object each time, so comparing addresses is enough. Whatever is not
    // matched falls through to RIPEMD-256; a further class in kClasses needs its own branch here.
    if (&c == &THash_MD4::Class())
        return Reference<CryptoPP::Weak::MD4>(data);
    if (&c == &THash_RipeMD128::Class())
        return Reference<CryptoPP::RIPEMD128>(data);
    return Reference<CryptoPP::RIPEMD256>(data);
}

const THashClass* const kClasses[] = {&THash_MD4::Class(), &THash_RipeMD128::Class(), &THash_RipeMD256::Class()};

TEST_F(HashTest, KnownAnswers)
{
    // The length is passed explicitly, so the vector needs no terminator and may contain zero
    // bytes.
    const std::string vector(reinterpret_cast<const char*>(SelfTestVector()), kSelfTestVectorSize);
    struct Case {
        const THashClass& cls;
        std::string input;
        const char* digest;
    } cases[] = {
        {THash_MD4::Class(), "abc", "A448017AAF21D8525FC10AE87AA6729D"},
        {THash_RipeMD128::Class(), "abc", "C14A12199C66E4BA84636B0F69144C77"},
        {THash_RipeMD256::Class(), "abc", "AFBD6E228B9D8CBBCEF5CA2D03E6DBA10AC0BC7DCBE4680E1E42D2E975459B65"},
        {THash_MD4::Class(), vector, "25EABFCC8CC96FD92DCF7EBD7F877C7C"},
        {THash_RipeMD128::Class(), vector, "CFA032CFD08F873A78DF13E7EBCD980F"},
        {THash_RipeMD256::Class(), vector, "C3B1D7ACA89A477A38D36D39EF00FB45FC4EC31A7121DB9E1C76C5DE998818C2"},
        {THash_MD4::Class(), "", "31D6CFE0D16AE931B73C59D7E0C089C0"},
        {THash_RipeMD128::Class(), "", "CDF26213A150DC3ECB610F18F6B38B46"},
        {THash_RipeMD256::Class(), "", "02BA4C4E5F8ECD1877FC52D64D30E37A2D9774FB1E5D026380AE0168E3C5522D"},
        // 56 bytes: the length no longer fits the block, Done adds a second one.
        {THash_RipeMD256::Class(), std::string(56, 'a'),
         "D210E3E343F73334320D4B8F28FC8079CA06F30F0BA6F7BAA8928A707AC45593"},
    };
    for (const auto& c : cases) {
        // All cases share one EXPECT line; the trace tells which class and input length failed.
        SCOPED_TRACE(std::string(c.cls.ClassName) + " over " + std::to_string(c.input.size()) + " bytes");
        EXPECT_EQ(THash::CalcString(c.cls, c.input, nullptr, fmtHEX), c.digest);
    }
}

TEST_F(HashTest, SelfTestsAndSizes)
{
    EXPECT_EQ(THash_MD4::Class().DigestKeySize, 16);
    EXPECT_EQ(THash_RipeMD128::Class().DigestKeySize, 16);
    EXPECT_EQ(THash_RipeMD256::Class().DigestKeySize, 32);
    for (const THashClass* c : kClasses)
        EXPECT_TRUE(THash::SelfTest(*c)) << c->ClassName;
}

// Every length across the padding boundaries and a few blocks, in one call
// and fed in pieces, against the reference library.
TEST_F(HashTest, MatchesReferenceAtEveryLengthAndPiecing)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string data(300, '\0');
    for (auto& ch : data)
        ch = char(rng());
    for (const THashClass* c : kClasses) {
        // Lengths 0 to 300 pass the padding limit at 55 and 56 bytes several times, up to four
        // whole blocks and 44 bytes.
        for (std::size_t len = 0; len <= data.size(); ++len) {
            const std::string input = data.substr(0, len);
            const std::string expected = ReferenceDigest(*c, input);
            ASSERT_EQ(THash::CalcString(*c, input, nullptr, fmtCOPY), expected) << c->ClassName << " " << len;
            // Single bytes pass through every fill level of the buffer, and 64 uses the direct
            // path for whole blocks. With 63, the second call completes a block with one byte and
            // buffers the other 62; with 65, one byte is left over after the first block.
            for (int piece : {1, 63, 64, 65}) {
                auto h = c->Create(nullptr);
                h->Init();
                // For length 0 the loop never runs, so Done directly after Init is covered too.
                for (std::size_t pos = 0; pos < len; pos += std::size_t(piece))
                    h->Calc(input.data() + pos, int(std::min<std::size_t>(std::size_t(piece), len - pos)));
                h->Done();
                ASSERT_EQ(std::string(reinterpret_cast<char*>(h->DigestKey()), std::size_t(c->DigestKeySize)), expected)
                    << c->ClassName << " " << len << " in pieces of " << piece;
            }
        }
    }
}

// The bit length appended by Done is formed from a 64-bit byte count, so
// inputs of 512 MiB and more still give the published digest.
TEST_F(HashTest, InputOver512MiBGivesPublishedDigest)
{
    const std::string block(1 << 20, 'x');
    auto h = THash_MD4::Class().Create(nullptr);
    CryptoPP::Weak::MD4 ref;
    h->Init();
    // 512 times 1 MiB is 2^29 bytes, or 2^32 bits. With the extra byte the bit count is 2^32 + 8,
    // so the length field holds 8 in its low word and 1 in its high word; a 32-bit count would
    // lose the latter.
    for (int i = 0; i < 512; ++i) {
        h->Calc(block.data(), int(block.size()));
        ref.Update(reinterpret_cast<const CryptoPP::byte*>(block.data()), block.size());
    }
    h->Calc("y", 1);
    ref.Update(reinterpret_cast<const CryptoPP::byte*>("y"), 1);
    h->Done();
    std::string expected(16, '\0');
    ref.Final(reinterpret_cast<CryptoPP::byte*>(expected.data()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h->DigestKey()), 16), expected);
}

TEST_F(HashTest, ProtectionActions)
{
    std::string plain = "Rechnung 2026-0042 ueber 1.234,56 EUR, faellig in 30 Tagen.";
    // As a keystream the digest chain encodes and decodes back.
    auto enc = THash_RipeMD256::Class().Create(nullptr);
    // CodeBuffer works in place, so the plain text is kept for comparison. Its 59 bytes take one
    // full 32-byte keystream piece and a partial one of 27.
    std::string data = plain;
    enc->CodeBuffer(data.data(), int(data.size()), paEncode);
    EXPECT_NE(data, plain);
    auto dec = THash_RipeMD256::Class().Create(nullptr);
    // A separate object decodes, which shows that the keystream depends on no state left in the
    // encoder.
    dec->CodeBuffer(data.data(), int(data.size()), paDecode);
    EXPECT_EQ(data, plain);

    // paCalc digests the buffer without changing it.
    auto calc = THash_RipeMD128::Class().Create(nullptr);
    data = plain;
    calc->CodeBuffer(data.data(), int(data.size()), paCalc);
    EXPECT_EQ(data, plain);
    // The digest can be read at once, because FinishAction calls Done for paCalc.
    EXPECT_EQ(calc->DigestStr(fmtHEX), THash::CalcString(THash_RipeMD128::Class(), plain, nullptr, fmtHEX));

    // An attached protection takes part but does not change a digest.
    auto withChain = THash::CalcString(THash_MD4::Class(), plain, THash_RipeMD128::Class().Create(nullptr), fmtHEX);
    EXPECT_EQ(withChain, THash::CalcString(THash_MD4::Class(), plain, nullptr, fmtHEX));
}

}  // namespace
}  // namespace engine
